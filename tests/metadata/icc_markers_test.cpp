// SPDX-License-Identifier: Apache-2.0
// ICC profiles in JPEG APP2 markers: splitting, joining, and where the new
// markers go among those carried over from the input.
#include <gtest/gtest.h>

#include <string>

#include "icc_markers.h"
#include "metadata_test_support.h"

namespace {

// Builds marker lists by hand, passes them through iccProfileMarkers, joinIccProfile and
// markersWithProfile, and compares the results as short text labels. patterned supplies repeatable
// profile bytes, textMarker the neighbouring markers, and describe turns a list into strings, so
// that order and numbering are checked in one comparison. Profiles are joined again and compared
// byte for byte, and libjpeg-turbo's own joining serves as an independent reference. The last test
// needs the shared photos and is skipped without them; the others make all their input themselves.
constexpr int kApp0 = 0xE0, kApp1 = 0xE1, kApp2 = 0xE2, kApp8 = 0xE8, kApp13 = 0xED, kApp14 = 0xEE, kCom = 0xFE;

// The values depend on position and seed alone, so a failure repeats exactly. With seed 7 they
// begin 0, 17, 33: (0 + 7) >> 3, (131 + 7) >> 3, (262 + 7) >> 3. Different seeds let a test tell
// the old profile from the new one.
Bytes patterned(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 131 + seed) >> 3);
  return bytes;
}

// Copies by the string's length, so zero bytes survive if the caller gives a length, as in
// std::string("JFIF\0", 5); a plain literal would stop at the zero.
JpegMarker textMarker(int code, const std::string& text) { return {code, Bytes(text.begin(), text.end())}; }

// What a marker list looks like at a glance: "APP0 JFIF", "ICC 1/2" and so on.
std::vector<std::string> describe(const std::vector<JpegMarker>& markers) {
  std::vector<std::string> names;
  for (const JpegMarker& m : markers) {
    // Tested before the code is looked at, because APP2 also carries other data: an "FPXR" marker
    // has to come out as "APP2 FPXR".
    if (isIccMarker(m)) {
      // Byte 12 is the sequence number and byte 13 the count, after the 12 bytes of "ICC_PROFILE"
      // and its zero. Both are read unchecked, so an ICC marker passed in here must hold at least
      // 14 bytes.
      names.push_back("ICC " + std::to_string(m.data[12]) + "/" + std::to_string(m.data[13]));
    } else {
      // COM is named separately because its code is no APPn: 0xFE - 0xE0 would give "APP30". The
      // text is cut to four bytes, or fewer if the marker is shorter, so "Photoshop" reads "Phot"
      // and "c" stays "c".
      names.push_back((m.code == kCom ? std::string("COM") : "APP" + std::to_string(m.code - kApp0)) + " " +
                      std::string(m.data.begin(), m.data.begin() + std::min<std::size_t>(4, m.data.size())));
    }
  }
  return names;
}

TEST(IccMarkers, ProfileOfTwoMarkersSplitsAtTheLimitAndJoinsBack) {
  // 1000 bytes more than one marker holds, so the second marker is partly filled and its size
  // shows where the split fell.
  const Bytes profile = patterned(kIccChunkMaxBytes + 1000, 7);
  const std::vector<JpegMarker> chunks = iccProfileMarkers(profile);
  ASSERT_EQ(describe(chunks), (std::vector<std::string>{"ICC 1/2", "ICC 2/2"}));
  EXPECT_EQ(chunks[0].data.size(), kJpegMarkerMaxData);
  // The 14 bytes are the header that each piece repeats: signature, sequence number and count.
  EXPECT_EQ(chunks[1].data.size(), 14u + 1000u);
  EXPECT_EQ(joinIccProfile(chunks), profile);

  // libjpeg-turbo reads the same profile from a file carrying the markers.
  const Bytes jpeg = encodeJpeg(8, 8, Bytes(8 * 8 * 3, 128), 90, chunks);
  const auto header = readJpegHeader(jpeg);
  ASSERT_TRUE(header);
  // An empty optional differs from any byte vector, so this also fails when libjpeg-turbo finds no
  // profile.
  EXPECT_EQ(header->iccProfile, profile);

  // One marker exactly full, and none at all.
  EXPECT_EQ(describe(iccProfileMarkers(patterned(kIccChunkMaxBytes, 1))), std::vector<std::string>{"ICC 1/1"});
  EXPECT_TRUE(iccProfileMarkers({}).empty());
}

TEST(IccMarkers, InputProfileOfTwoMarkersIsReplacedWhereItStood) {
  const Bytes oldProfile = patterned(kIccChunkMaxBytes + 300, 3);
  std::vector<JpegMarker> old = iccProfileMarkers(oldProfile);
  const std::vector<JpegMarker> carried = {textMarker(kApp0, std::string("JFIF\0", 5)),
                                           textMarker(kApp1, std::string("Exif\0\0", 6)), old[0], old[1],
                                           textMarker(kApp13, "Photoshop 3.0"), textMarker(kCom, "note")};
  // The other markers around the two pieces must not disturb the join.
  EXPECT_EQ(joinIccProfile(carried), oldProfile);

  const Bytes newProfile = patterned(500, 9);
  // The flag is false, yet a profile is written: it matters only for an input without one. The 500
  // new bytes fit one marker, which takes the place of the first old piece, and the second piece
  // disappears.
  const std::vector<JpegMarker> written = markersWithProfile(carried, newProfile, false);
  EXPECT_EQ(describe(written),
            (std::vector<std::string>{"APP0 JFIF", "APP1 Exif", "ICC 1/1", "APP13 Phot", "COM note"}));
  EXPECT_EQ(joinIccProfile(written), newProfile);

  // No profile to give: the input's, now wrong, goes.
  EXPECT_EQ(describe(markersWithProfile(carried, {}, true)),
            (std::vector<std::string>{"APP0 JFIF", "APP1 Exif", "APP13 Phot", "COM note"}));
}

TEST(IccMarkers, InputWithoutProfileGetsOneAfterItsJfifAndExifOnlyWhenAsked) {
  const Bytes profile = patterned(400, 5);
  struct Case {
    std::vector<JpegMarker> carried;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{}, {"ICC 1/1"}},  // a TIFF input: the encoder's own JFIF comes before
      {{textMarker(kApp1, std::string("Exif\0\0", 6)), textMarker(kApp2, "FPXR"), textMarker(kApp2, "FPXR")},
       {"APP1 Exif", "ICC 1/1", "APP2 FPXR", "APP2 FPXR"}},
      {{textMarker(kApp13, "Photoshop"), textMarker(kApp1, std::string("Exif\0\0", 6)), textMarker(kCom, "c")},
       {"APP13 Phot", "APP1 Exif", "ICC 1/1", "COM c"}},
      {{textMarker(kCom, "first"), textMarker(kApp14, "Adobe")}, {"ICC 1/1", "COM firs", "APP14 Adob"}},
      {{textMarker(kApp1, std::string("Exif\0\0", 6)), textMarker(kApp0, std::string("JFIF\0", 5)),
        textMarker(kApp0, std::string("JFXX\0", 5)), textMarker(kApp8, "SPIFF")},
       {"APP1 Exif", "APP0 JFIF", "APP0 JFXX", "ICC 1/1", "APP8 SPIF"}},
  };
  for (const Case& c : cases) {
    // The profile goes after the last APP0 or APP1 wherever that stands, even behind an APP13, and
    // to the front when there is neither.
    EXPECT_EQ(describe(markersWithProfile(c.carried, profile, true)), c.expected);
    EXPECT_EQ(markersWithProfile(c.carried, profile, false).size(), c.carried.size());
  }
}

TEST(IccMarkers, MarkersThatDisagreeJoinToNothing) {
  const std::vector<JpegMarker> two = iccProfileMarkers(patterned(kIccChunkMaxBytes + 10, 1));
  // Takes the marker by value, so the pieces in `two` stay intact for the rows that follow.
  auto withHeader = [](JpegMarker m, int sequence, int count) {
    m.data[12] = static_cast<std::uint8_t>(sequence);
    m.data[13] = static_cast<std::uint8_t>(count);
    return m;
  };
  // 13 bytes: the 12 of the signature and a sequence number of 1, but no count.
  const JpegMarker truncated = textMarker(kApp2, std::string("ICC_PROFILE\0\1", 13));
  const std::vector<std::vector<JpegMarker>> broken = {
      {},                                            // no profile
      {two[0]},                                      // second piece missing
      {two[0], two[0]},                              // first piece twice
      {withHeader(two[0], 0, 2), two[1]},            // sequence number 0
      {two[0], withHeader(two[1], 3, 2)},            // number above the count
      {two[0], withHeader(two[1], 2, 3)},            // counts differ
      {withHeader(two[0], 1, 0)},                    // count 0
      {truncated},                                   // header cut short
  };
  for (std::size_t i = 0; i < broken.size(); ++i) EXPECT_FALSE(joinIccProfile(broken[i])) << "case " << i;
  // Out of order in the file is still one profile.
  EXPECT_TRUE(joinIccProfile({two[1], textMarker(kCom, "between"), two[0]}));
  // Any marker with the signature counts as the input's profile and is replaced.
  EXPECT_EQ(describe(markersWithProfile({truncated}, patterned(10, 1), false)), std::vector<std::string>{"ICC 1/1"});
}

TEST(IccMarkers, RealFilesProfilesJoinAsLibjpegTurboJoinsThem) {
  SKIP_WITHOUT_TESTDATA();
  for (const char* name : {"icc_7_app2_chunks_progressive_444.jpg", "fujifilm_jfif_exif_xmp_icc_adobe.jpg",
                           "canon_a5_exif_first_app0_to_app15_com_trailer.jpg"}) {
    const auto header = readJpegHeader(readFile(sharedTestData() / "jpeg" / name));
    ASSERT_TRUE(header) << name;
    // Without this, two empty results would compare equal below and the test would pass without
    // joining anything.
    ASSERT_TRUE(header->iccProfile) << name;
    EXPECT_EQ(joinIccProfile(header->markers), header->iccProfile) << name;

    const Bytes profile = patterned(700, 2);
    const std::vector<JpegMarker> written = markersWithProfile(header->markers, profile, false);
    EXPECT_EQ(joinIccProfile(written), profile) << name;
    // The written list should have the old size less its ICC markers plus one. Moving the ICC
    // count to the left avoids a subtraction: with seven of them, written + 7 == old + 1.
    EXPECT_EQ(written.size() + std::count_if(header->markers.begin(), header->markers.end(), isIccMarker),
              header->markers.size() + 1)
        << name;
  }
  const auto seven = readJpegHeader(readFile(sharedTestData() / "jpeg" / "icc_7_app2_chunks_progressive_444.jpg"));
  EXPECT_EQ(describe(markersWithProfile(seven->markers, patterned(10, 1), false)),
            (std::vector<std::string>{"APP0 JFIF", "ICC 1/1"}));
}

}  // namespace
