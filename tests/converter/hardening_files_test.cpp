// SPDX-License-Identifier: Apache-2.0
// Inputs and outputs that are not what a photo folder usually holds: folders,
// FIFOs, empty and foreign files, files and folders without access, odd and
// very long names. Whatever happens, the input stays as it was and no partial
// or temporary file is left behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hardening_support.h"

namespace hardening_test {
namespace {

// The 24 x 16 picture used as the readable input here. OddNames compares the decoded output's
// width with this 24, so a change of the fixture's width must be carried over there.
Bytes smallJpeg() {
  JpegFixture fixture;
  fixture.width = 24;
  fixture.height = 16;
  return makeJpeg(fixture);
}

// --- Inputs that are not regular files -------------------------------------

struct SpecialInput {
  // Goes into the failure text of a hang. The test's name is built from fifo and the position in
  // the list instead, so blanks are fine here.
  const char* label;
  const char* name;
  bool fifo;  // otherwise a folder
  // Ends in a blank because the test appends the name directly.
  const char* fatalMessage;
};

class NotARegularFile : public ::testing::TestWithParam<SpecialInput> {};

TEST_P(NotARegularFile, IsRefusedAtOnceWithoutWaitingOrCreatingAnything) {
  const SpecialInput& p = GetParam();
  ScratchDir dir;
  // ASSERT_EQ expands to an if/else of its own; gtest guards against the ambiguity, so the else
  // below still belongs to p.fifo.
  if (p.fifo)
    ASSERT_EQ(mkfifo((dir / p.name).c_str(), 0644), 0);
  else
    fs::create_directory(dir / p.name);
  writeFile(dir / "later.jpg", smallJpeg());

  Conditions c;
  c.timeoutSeconds = 60;  // a FIFO opened for reading would wait for a writer forever
  const HostileRun run = runHostile({"-v1", p.name, "later.jpg"}, dir.path(), c);
  // Asserted before the other checks, so that a hang is reported as a hang and not as a wrong
  // status.
  ASSERT_FALSE(run.timedOut) << "hung on " << p.label;
  EXPECT_EQ(run.status, 1);
  // Two texts are expected for the one file: the reason, and the message that differs between JPEG
  // and TIFF names.
  EXPECT_TRUE(contains(run.err, std::string(p.name) + " is not a regular file\n")) << run.err;
  EXPECT_TRUE(contains(run.err, std::string("Error: \n\n") + p.fatalMessage + p.name + "\n\n")) << run.err;
  // Only this file fails: the one after it is converted.
  EXPECT_TRUE(endsWith(run.err, std::string("1 of 2 files failed\n  ") + p.name + "\n")) << run.err;
  // Vectors compare in order and the list is alphabetical, so the name of a new case has to sort
  // after later_fixed.jpg, as photo, pipe and scan do. A list of three also rules out an output or
  // temporary file for the refused name.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"later.jpg", "later_fixed.jpg", p.name}));
}

// The generator reads odd positions as TIFF, so the cases must keep alternating JPEG, TIFF: index
// 2 gives FifoJpeg and index 3 FifoTiff. Out of step, the names would be wrong or collide, and
// gtest rejects duplicates.
INSTANTIATE_TEST_SUITE_P(
    Hardening, NotARegularFile,
    ::testing::Values(SpecialInput{"folder named like a JPEG", "photo.jpg", false, "Can't open input file: "},
                      SpecialInput{"folder named like a TIFF", "scan.tif", false, "Can't open TIFF input file: "},
                      SpecialInput{"FIFO named like a JPEG", "pipe.jpg", true, "Can't open input file: "},
                      SpecialInput{"FIFO named like a TIFF", "pipe.tif", true, "Can't open TIFF input file: "}),
    [](const auto& info) { return std::string(info.param.fifo ? "Fifo" : "Folder") + (info.index % 2 ? "Tiff" : "Jpeg"); });

// --- Empty and foreign content ---------------------------------------------

TEST(HardeningContent, EmptyOrForeignJpegIsSkippedAndTheBatchGoesOn) {
  ScratchDir dir;
  writeFile(dir / "empty.jpg", {});
  const std::string text = "Just some words, not a picture.\n";
  writeFile(dir / "words.jpg", Bytes(text.begin(), text.end()));
  writeFile(dir / "good.jpg", smallJpeg());
  const HostileRun run = runHostile({"-v1", "empty.jpg", "words.jpg", "good.jpg"}, dir.path());
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(contains(run.err, "empty.jpg: Empty input file - skipped")) << run.err;
  // Failed files are expected in the order of the command line, and good.jpg must not be among
  // them.
  EXPECT_TRUE(endsWith(run.err, "2 of 3 files failed\n  empty.jpg\n  words.jpg\n")) << run.err;
  EXPECT_TRUE(contains(run.err, "Not a JPEG file")) << run.err;
  EXPECT_TRUE(endsWith(run.out, "\nFinished"));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"empty.jpg", "good.jpg", "good_fixed.jpg", "words.jpg"}));
  EXPECT_TRUE(readFile(dir / "empty.jpg").empty());
}

TEST(HardeningContent, EmptyOrForeignTiffIsSkippedWithoutOutput) {
  // Nothing at all; a valid little-endian TIFF header whose first directory offset is 0x7fffffff,
  // far beyond the file's 8 bytes; and the start of another file format. All three must end in the
  // same message.
  for (const Bytes& content : {Bytes{}, Bytes{'I', 'I', 42, 0, 0xff, 0xff, 0xff, 0x7f}, Bytes{'%', 'P', 'D', 'F'}}) {
    ScratchDir dir;
    writeFile(dir / "scan.tif", content);
    const HostileRun run = runHostile({"-v1", "scan.tif"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "Error: \n\nCan't open TIFF input file: scan.tif\n\n")) << run.err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"scan.tif"});
    EXPECT_EQ(readFile(dir / "scan.tif"), content);
  }
}

// --- No access -------------------------------------------------------------

TEST(HardeningAccess, UnreadableInputIsSkippedAndCreatesNothing) {
  ScratchDir dir;
  openToEveryone(dir.path());
  fs::permissions(dir.path(), fs::perms::all);  // writable by everyone: only the file itself refuses
  writeFile(dir / "locked.jpg", smallJpeg());
  // Has to follow writeFile, which could not open the file for an ordinary user once no permission
  // is left.
  fs::permissions(dir / "locked.jpg", fs::perms::none);
  Conditions c;
  // Mode bits do not hold back root, so a run with root's rights would read the file and the test
  // would fail.
  c.unprivileged = true;
  const HostileRun run = runHostile({"-v1", "locked.jpg"}, dir.path(), c);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.err, "Error: \n\nCan't open input file: locked.jpg\n\n")) << run.err;
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"locked.jpg"});
}

struct ReadOnlyCase {
  const char* format;
  const char* output;
  bool onStdout;        // the BMP writer reports on standard output
  const char* message;  // text on standard error, or on standard output
};

class ReadOnlyFolder : public ::testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnlyFolder, OutputIsRefusedAndTheFolderStaysAsItWas) {
  const ReadOnlyCase& p = GetParam();
  ScratchDir dir;
  openToEveryone(dir.path());
  fs::create_directory(dir / "ro");
  writeFile(dir / "ro" / "a.jpg", smallJpeg());
  fs::permissions(dir / "ro" / "a.jpg", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Read and execute without write: the input can still be found and opened, but no entry can be
  // added to the folder. This comes after a.jpg is written, since creating it needs the write
  // permission.
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const Bytes before = readFile(dir / "ro" / "a.jpg");
  Conditions c;
  c.unprivileged = true;
  const HostileRun run = runHostile({"-v1", p.format, "ro/a.jpg"}, dir.path(), c);
  EXPECT_EQ(run.status, 1);  // the file failed
  if (p.onStdout)
    EXPECT_TRUE(contains(run.out, p.message)) << run.out;
  else
    EXPECT_TRUE(contains(run.err, p.message)) << run.err;
  // Directory iteration has no defined order, which does not matter here because a single entry is
  // expected.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir / "ro")) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(readFile(dir / "ro" / "a.jpg"), before);
  // Removing a.jpg needs write permission on its folder, so an ordinary user could not clean up
  // without this. The checks above are EXPECTs, not ASSERTs, so this line is reached even when one
  // of them fails.
  fs::permissions(dir / "ro", fs::perms::owner_all, fs::perm_options::add);
}

// The index in the test's name equals the digit of the -a option as long as the cases stay in this
// order.
INSTANTIATE_TEST_SUITE_P(
    Hardening, ReadOnlyFolder,
    ::testing::Values(ReadOnlyCase{"-a0", "ro/a_fixed.jpg", false, "Error: \n\nCan't open output file: ro/a_fixed.jpg\n\n"},
                      // The BMP writer reports on standard output and the batch goes on.
                      ReadOnlyCase{"-a1", "ro/a_fixed.bmp", true, "Error opening file ro/a_fixed.bmp\n"},
                      ReadOnlyCase{"-a2", "ro/a_fixed.tif", false, "Error: \n\nCan't open output file: ro/a_fixed.tif\n\n"}),
    [](const auto& info) { return std::string("Format") + std::to_string(info.index); });

TEST(HardeningOutputName, AFolderOfTheOutputsNameIsLeftAlone) {
  for (const char* format : {"-a0", "-a2"}) {
    ScratchDir dir;
    writeFile(dir / "a.jpg", smallJpeg());
    const std::string output = std::string("a_fixed") + (format[2] == '0' ? ".jpg" : ".tif");
    fs::create_directory(dir / output);
    // An empty folder could be removed and replaced by a plain file; the content shows that this
    // folder was neither replaced nor emptied.
    writeFile(dir / output / "inside.txt", Bytes{'k', 'e', 'e', 'p'});
    const HostileRun run = runHostile({"-v1", format, "a.jpg"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "Error: \n\nCan't open output file: " + output + "\n\n")) << run.err;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.jpg", output}));
    EXPECT_EQ(readFile(dir / output / "inside.txt"), (Bytes{'k', 'e', 'e', 'p'}));
  }
}

// --- Names -----------------------------------------------------------------

struct OddName {
  // Becomes the test's name, so it must be unique and hold no blanks or punctuation.
  const char* label;
  std::string input;
  std::string output;
};

class OddNames : public ::testing::TestWithParam<OddName> {};

TEST_P(OddNames, ConvertBesideTheInputUnderTheExpectedName) {
  const OddName& p = GetParam();
  ScratchDir dir;
  const Bytes jpeg = smallJpeg();
  writeFile(dir / p.input, jpeg);
  const HostileRun run = runHostile({"-v1", p.input}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  // The names are expected byte for byte, with no quoting or escaping, even for the newline and
  // the bytes that are not UTF-8.
  EXPECT_TRUE(contains(run.out, "Processing 1 of 1: " + p.input + " -> " + p.output + "\n")) << run.out;
  // The input comes first in sorted order because '.' sorts before '_'.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{p.input, p.output}));
  EXPECT_EQ(readFile(dir / p.input), jpeg);
  EXPECT_EQ(decodeJpeg(dir / p.output).width, 24u);
}

// The longest case is exact: 245 characters plus the 10 of "_fixed.jpg" give 255, the usual limit
// for one file name on Linux. One more and the output could not be created.
INSTANTIATE_TEST_SUITE_P(
    Hardening, OddNames,
    ::testing::Values(OddName{"Blanks", "my holiday  photo .jpg", "my holiday  photo _fixed.jpg"},
                      OddName{"Quotes", "say \"cheese\" it's.jpg", "say \"cheese\" it's_fixed.jpg"},
                      OddName{"Newline", "two\nlines.jpg", "two\nlines_fixed.jpg"},
                      OddName{"NotUtf8", "caf\xe9 \xff\xfe.jpg", "caf\xe9 \xff\xfe_fixed.jpg"},
                      OddName{"ShellCharacters", "$(x) `y` *?[a].jpg", "$(x) `y` *?[a]_fixed.jpg"},
                      OddName{"LongestThatFits", std::string(245, 'n') + ".jpg", std::string(245, 'n') + "_fixed.jpg"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(HardeningNames, OutputNameTooLongForTheFileSystemIsSkippedCleanly) {
  // 251 characters fit; with "_fixed" the output's name would have 257.
  ScratchDir dir;
  const std::string input = std::string(247, 'l') + ".jpg";
  writeFile(dir / input, smallJpeg());
  const HostileRun run = runHostile({"-v1", input, "unreached.jpg"}, dir.path());
  EXPECT_EQ(run.status, 1);
  // Checks just the end of the message, the output's full name and a blank line, and leaves the
  // wording before it open.
  EXPECT_TRUE(contains(run.err, std::string(247, 'l') + "_fixed.jpg\n\n")) << run.err;
  EXPECT_EQ(dir.entries(), std::vector<std::string>{input});
}

TEST(HardeningNames, PathLongerThanTheSystemTakesIsSkippedCleanly) {
  // Twenty nested folders of 230 characters each: about 4,600 characters,
  // made and removed through descriptors since no single path reaches them.
  ScratchDir dir;
  // 230 is well below the limit for a single name, so it is the length of the whole path that is
  // refused.
  const std::string part(230, 'd');
  // folders[0] is the scratch folder and folders[i + 1] lies inside folders[i]. They stay open
  // until the clean-up, which needs each parent's descriptor.
  std::vector<int> folders{open(dir.path().c_str(), O_RDONLY | O_DIRECTORY)};
  std::string relative;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(mkdirat(folders.back(), part.c_str(), 0755), 0);
    folders.push_back(openat(folders.back(), part.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(folders.back(), 0);
    relative += part + "/";
  }
  const Bytes jpeg = smallJpeg();
  const int file = openat(folders.back(), "deep.jpg", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(write(file, jpeg.data(), jpeg.size()), static_cast<ssize_t>(jpeg.size()));
  close(file);
  relative += "deep.jpg";
  // Guards the premise: 20 x 231 characters plus the 8 of "deep.jpg" make 4,628, above Linux's
  // path limit of 4,096. With a shorter path the test would prove nothing.
  ASSERT_GT(relative.size(), 4096u);

  const HostileRun run = runHostile({"-v1", relative}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.err, "Error: \n\nCan't open input file: " + relative + "\n\n")) << run.err.substr(0, 200);

  // Nothing but the input at the bottom.
  std::vector<std::string> bottom;
  // closedir also closes the descriptor that fdopendir took over, so it gets a duplicate; the
  // original is still needed for unlinkat below.
  if (DIR* d = fdopendir(dup(folders.back()))) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") bottom.emplace_back(e->d_name);
    closedir(d);
  }
  EXPECT_EQ(bottom, std::vector<std::string>{"deep.jpg"});
  // Removes whatever was found, even an unexpected file, since a folder must be empty before it
  // can be removed.
  for (const std::string& name : bottom) unlinkat(folders.back(), name.c_str(), 0);
  // From the deepest folder up, i = 20 down to 1: each is empty by the time its parent's
  // descriptor is used to remove it. Index 0, the scratch folder, is closed but not removed here.
  for (std::size_t i = folders.size() - 1; i > 0; --i) {
    close(folders[i]);
    unlinkat(folders[i - 1], part.c_str(), AT_REMOVEDIR);
  }
  close(folders[0]);
}

}  // namespace
}  // namespace hardening_test
