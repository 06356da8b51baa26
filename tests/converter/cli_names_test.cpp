// SPDX-License-Identifier: Apache-2.0
// Output names, input types, the substring search and wildcard expansion.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_test_support.h"
#include "file_names.h"

namespace {

// Checks how command line names become the names and types of files to convert, and which
// arguments count as patterns or options. Each row of the name table goes through parse,
// fileJobFor and warnOfUnknownInputType, and the resulting job and console text are compared with
// the row. The substring search and the option test are called directly with small tables. The
// wildcard tests need real files, so their fixture makes a temporary folder before each test and
// removes it afterwards.
const std::string kTypeWarning =
    "\n\n***Warning: Cannot determine file type from file extension \n"
    "(use .jpg or .tif as input).  Assuming that this is a JPEG file***";

struct NameCase {
  std::vector<std::string> options;
  const char* input;
  const char* output;
  // 0 stands both for a JPEG name and for an unknown one, which is treated as JPEG; only the
  // warning tells the two apart.
  int inputFormat;
  bool warns;
};

// Readable test names in CTest listings.
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

// The type is searched for in the whole name, so "a.tif.jpg" and "x.tifjpeg" count as TIFF (2).
// The output name is cut at the last dot, then gets suffix and extension: "a.b.c.JpEg" with
// "-f.new" and "-a2" becomes "a.b.c" + ".new" + ".tif". An empty -f leaves the usual "_fixed".
const NameCase kNameCases[] = {
    {{}, "a.jpg", "a_fixed.jpg", 0, false},
    {{}, "IMG.JPEG", "IMG_fixed.jpg", 0, false},
    {{"-a2"}, "scan.tiff", "scan_fixed.tif", 2, false},
    {{"-a1"}, "dir/b.TIF", "dir/b_fixed.bmp", 2, false},
    {{"-a3"}, "shot.PNG", "shot_fixed.png", 3, false},
    // The last dot of the whole name counts, a directory part included.
    {{}, "/photos.2001/img", "/photos_fixed.jpg", 0, true},
    {{}, "noext", "noext_fixed.jpg", 0, true},
    {{}, "a.tif.jpg", "a.tif_fixed.jpg", 2, false},
    {{}, "a.bmp", "a_fixed.jpg", 0, true},
    {{"-fX"}, "x.jpeg", "xX.jpg", 0, false},
    {{"-f"}, "pic.Jpg", "pic_fixed.jpg", 0, false},
    {{"-a2", "-f.new"}, "a.b.c.JpEg", "a.b.c.new.tif", 0, false},
    {{}, ".jpg", "_fixed.jpg", 0, false},
    {{}, "", "_fixed.jpg", 0, true},
    {{}, "x.tifjpeg", "x_fixed.jpg", 2, false},
};

class NameTest : public testing::TestWithParam<NameCase> {};

TEST_P(NameTest, NamesOutputAndDetectsType) {
  const NameCase& c = GetParam();
  std::vector<std::string> args = c.options;
  // A file placed first gives the tested name index 1, so a fileJobFor that ignored its index
  // would fail.
  args.emplace_back("other.jpg");
  args.emplace_back(c.input);
  const RunOptions options = tinctora_test::parse(args);
  const FileJob job = fileJobFor(options, 1);
  testing::internal::CaptureStdout();
  warnOfUnknownInputType(job);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(job.inputName, c.input);
  EXPECT_EQ(job.outputName, c.output);
  EXPECT_EQ(job.inputFormat, c.inputFormat);
  EXPECT_EQ(out, c.warns ? kTypeWarning : "");
}

INSTANTIATE_TEST_SUITE_P(Files, NameTest, testing::ValuesIn(kNameCases));

TEST(NameTest, UnknownFormatGetsNoExtension) {
  // Format 4 is accepted by the parser but has no extension, so the name ends after the suffix.
  EXPECT_EQ(fileJobFor(tinctora_test::parse({"-a4", "pic.jpg"}), 0).outputName, "pic_fixed");
}

TEST(NameTest, LongNamesAreKeptWhole) {
  // The stem has 5002 characters and the output name 6006. No file is opened, so limits of the
  // file system play no part.
  const std::string stem = "/" + std::string(3000, 'd') + "/" + std::string(2000, 'f');
  const FileJob job = fileJobFor(tinctora_test::parse({"-f" + std::string(1000, 'x'), stem + ".jpg"}), 0);
  EXPECT_EQ(job.inputName, stem + ".jpg");
  EXPECT_EQ(job.outputName, stem + std::string(1000, 'x') + ".jpg");
}

// The result is a position, or npos when nothing matches. In "A.JPG.jpg" the first match is at 1,
// not at 5, and an empty pattern is found at 0 even in empty text.
TEST(StristrTest, FindsFirstOccurrenceInAnyCase) {
  struct {
    const char* text;
    const char* pattern;
    std::string::size_type position;
  } cases[] = {
      {"photo.TIF", ".tif", 5},  {"A.JPG.jpg", ".jpg", 1}, {"abc", "abcd", std::string::npos},
      {"abc", "", 0},            {"", "", 0},              {"", "a", std::string::npos},
      {"x.tiFF", ".TIFF", 1},    {"aaab", "AAB", 1},       {"no match", ".jpeg", std::string::npos},
  };
  for (const auto& c : cases) EXPECT_EQ(stristr(c.text, c.pattern), c.position) << c.text << " / " << c.pattern;
}

// A scratch folder with a few files, removed afterwards.
class WildcardTest : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place with the name of the
    // folder it creates.
    char name[] = "/tmp/tinctora-cli-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    // One file is really called "x*.jpg", so a pattern can also be the exact name of a file.
    for (const char* file : {"b.jpg", "a.jpg", "c.tif", "x*.jpg", "xa.jpg"}) std::ofstream(dir_ + "/" + file) << "";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(WildcardTest, ExpandsPatternsSortedAndKeepsTheRest) {
  // "?.jpg" gives a.jpg and b.jpg but not xa.jpg, as "?" stands for one character. "x*.jpg" stays
  // single although xa.jpg matches too, because a file of that very name exists. A pattern without
  // a match is kept, and c.tif appears twice since duplicates are not removed.
  const std::vector<std::string> args = {
      "-v1",  path("?.jpg"), path("nomatch*.jpg"), path("x*.jpg"), "-?", path("*.tif"), path("c.tif"),
      "/v*"};
  const std::vector<std::string> want = {
      "-v1",           path("a.jpg"), path("b.jpg"), path("nomatch*.jpg"), path("x*.jpg"), "-?", path("c.tif"),
      path("c.tif"), "/v*"};
  EXPECT_EQ(expandWildcardArguments(args), want);
}

// An option's value is never a pattern: "1?" stays "1?" beside a file "12".
TEST_F(WildcardTest, LeavesOptionValuesAlone) {
  std::ofstream(path("12")) << "";
  const std::string pattern = path("1?");
  // The first pattern is the option's value and stays; the second, the same text, stands as a file
  // and is expanded to "12".
  EXPECT_EQ(expandWildcardArguments({"--max-pixels", pattern, pattern}),
            (std::vector<std::string>{"--max-pixels", pattern, path("12")}));
  EXPECT_EQ(expandWildcardArguments({"--max-pixels=" + pattern}), (std::vector<std::string>{"--max-pixels=" + pattern}));
  // After "--" it is a file like any other.
  EXPECT_EQ(expandWildcardArguments({"--", "--max-pixels", pattern}),
            (std::vector<std::string>{"--", "--max-pixels", path("12")}));
}

TEST(OptionArgumentTest, TellsOptionsFromFiles) {
  // Options may start with "/" as absolute paths do, so that character alone does not decide:
  // "/v3" and "/?" are options, "/tmp" and "/a/b.jpg" are files. A dash counts only at the start,
  // and an empty argument is a file.
  struct {
    const char* arg;
    bool option;
  } cases[] = {
      {"-v3", true},  {"-", true},          {"/", true},        {"/v3", true},  {"/?", true},
      {"/tmp", false}, {"/a/b.jpg", false}, {"a.jpg", false},   {"", false},    {"v-3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isOptionArgument(c.arg), c.option) << c.arg;
}

}  // namespace
