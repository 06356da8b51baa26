// SPDX-License-Identifier: Apache-2.0
// Input names from file lists (--files-from, --null) and the end of the
// options (--): parsing, reading and whole runs.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "file_lists.h"
#include "cli_test_support.h"
#include "pipeline_support.h"
#include "process_runner_test_util.h"

namespace {

using pipeline_test::makeJpeg;
using pipeline_test::ScratchDir;
using tinctora_test::parse;

using Names = std::vector<std::string>;

// Checks how input names are gathered from file lists and from arguments after "--", starting at
// the splitting function and ending with a run of the converter itself. The first tests hand text
// straight to splitFileList. The parse tests write their lists to a scratch folder through a
// fixture, then read command lines with parse, or with parseStatus when the status and the error
// text matter. The last test starts the executable inside a scratch folder, feeds it a list on
// standard input and compares output, status and folder contents.
TEST(SplitFileListTest, SplitsLinesOrNulTerminatedNames) {
  struct {
    const char* name;
    // A std::string with an explicit length, since a plain C string would end at the first NUL.
    // The 16 bytes of the "NUL names" row include both closing NULs, so the empty name between
    // them is seen and must be skipped.
    std::string text;
    bool nul;
    Names want;
  } cases[] = {
      {"lines", "a.jpg\nb c.jpg\n", false, {"a.jpg", "b c.jpg"}},
      {"no final break", "a.jpg\nb.jpg", false, {"a.jpg", "b.jpg"}},
      {"empty lines skipped", "\n\na.jpg\n\n", false, {"a.jpg"}},
      {"CRLF lines", "a.jpg\r\nb.jpg\r\n", false, {"a.jpg", "b.jpg"}},
      {"blanks kept", " a.jpg \n", false, {" a.jpg "}},
      {"options and patterns are names", "-v0\n*.jpg\n--\n", false, {"-v0", "*.jpg", "--"}},
      {"empty", "", false, {}},
      {"NUL names", std::string("a\nb.jpg\0c.jpg\r\0\0", 16), true, {"a\nb.jpg", "c.jpg\r"}},
      {"NUL, no final NUL", std::string("a.jpg\0b.jpg", 11), true, {"a.jpg", "b.jpg"}},
  };
  for (const auto& c : cases) {
    // One name is there beforehand, so the comparison shows that splitFileList appends and keeps
    // what earlier arguments gave. Empty text must leave just "kept".
    Names names{"kept"};
    std::string error;
    EXPECT_TRUE(splitFileList(c.text, c.nul, names, error)) << c.name;
    Names want{"kept"};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(names, want) << c.name;
  }
}

// Outside NUL mode a NUL byte makes the split return false, and the error has to point the user to
// --null.
TEST(SplitFileListTest, NulInALineListIsAnError) {
  Names names;
  std::string error;
  EXPECT_FALSE(splitFileList(std::string("a.jpg\0x\n", 8), false, names, error));
  EXPECT_NE(error.find("--null"), std::string::npos) << error;
}

// Reads the command line and returns the status the run ends with (or 1000
// when it goes on), with what went to standard error.
int parseStatus(const Names& args, std::string& err) {
  // The capture must start before the command line is read, because the errors are printed during
  // that call.
  testing::internal::CaptureStderr();
  const int status = commandLineOptions(args).exitStatus.value_or(1000);
  err = testing::internal::GetCapturedStderr();
  return status;
}

TEST(EndOfOptionsTest, LaterArgumentsAreFiles) {
  RunOptions options;
  // Only the first "--" ends the options; the second is a file name. Verbosity 1 shows that "/v3"
  // was not obeyed, and output format 0 that "-a1.jpg" was not read as the -a option.
  options = parse({"-v1", "--", "-a1.jpg", "--", "/v3", "--files-from"});
  EXPECT_EQ(options.fileArgs.size(), 4u);
  EXPECT_EQ(options.fileArgs, (Names{"-a1.jpg", "--", "/v3", "--files-from"}));
  EXPECT_EQ(options.verbosity, 1);
  EXPECT_EQ(options.outputFormat, 0);
}

TEST(EndOfOptionsTest, PatternsAfterItAreStillExpandedButNeverTheListName) {
  ScratchDir dir;
  // Empty files are enough, as expansion looks at names and not at contents.
  for (const char* name : {"-b.jpg", "-a.jpg"}) std::ofstream(dir / name) << "";
  const std::string pattern = (dir / "-*.jpg").string();
  // The same pattern stands here twice: as the value of --files-from it must stay as written, and
  // after "--" it becomes the two matching names in sorted order. "-x*" stands before "--" and so
  // remains an option.
  const Names args = {"--files-from", pattern, "-x*", "--", pattern};
  const Names want = {"--files-from", pattern, "-x*", "--", (dir / "-a.jpg").string(), (dir / "-b.jpg").string()};
  EXPECT_EQ(expandWildcardArguments(args), want);
  // A list named "--" does not end the options.
  EXPECT_EQ(expandWildcardArguments({"--files-from", "--", "-x*"}), (Names{"--files-from", "--", "-x*"}));
}

class FileListParseTest : public testing::Test {
 protected:
  std::string list(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    // Binary mode keeps line breaks and NUL bytes as given. The temporary stream closes at the end
    // of the statement, so the list is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  ScratchDir dir_;
};

TEST_F(FileListParseTest, NamesGoWhereTheListStands) {
  RunOptions options;
  const std::string one = list("one.txt", "1.jpg\n-v0\n");
  // An octal escape takes at most three digits, so "\0002" is a NUL followed by the digit 2. The
  // 16 bytes are two names of 7 characters with a NUL after each.
  const std::string two = list("two.txt", std::string("2 a.jpg\0002\nb.jpg\0", 16));
  options = parse({"a.jpg", "--files-from", one, "b.jpg", "--files-from=" + two, "--null", "-v1", "c.jpg"});
  EXPECT_EQ(options.fileArgs.size(), 6u);
  // --null stands after the first list and still applies to it: its line
  // break is part of one name.
  EXPECT_EQ(options.fileArgs, (Names{"a.jpg", "1.jpg\n-v0\n", "b.jpg", "2 a.jpg", "2\nb.jpg", "c.jpg"}));
  // The "-v0" inside the list is part of a name and never an option, so the -v1 of the command
  // line holds.
  EXPECT_EQ(options.verbosity, 1);

  // Without --null the same list splits at its line breaks, and naming it twice gives its names
  // twice: duplicates are kept. Verbosity stays at its default of 3.
  options = parse({"--files-from", one, "--files-from", one});
  EXPECT_EQ(options.fileArgs.size(), 4u);
  EXPECT_EQ(options.fileArgs, (Names{"1.jpg", "-v0", "1.jpg", "-v0"}));
  EXPECT_EQ(options.verbosity, 3);
}

TEST_F(FileListParseTest, ScreensComeBeforeAnyListIsRead) {
  std::string err;
  // Only standard output is captured here, because parseStatus captures standard error itself and
  // a stream can have just one capture at a time.
  testing::internal::CaptureStdout();
  EXPECT_EQ(parseStatus({"--files-from", (dir_ / "missing.txt").string(), "-version"}, err), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), tinctora_test::readGolden("version.txt"));
  EXPECT_EQ(err, "");
}

TEST_F(FileListParseTest, BadListsEndTheRun) {
  const std::string missing = (dir_ / "missing.txt").string();
  const std::string withNul = list("nul.txt", std::string("a.jpg\0b.jpg\n", 12));
  // A folder can be opened but not read, hence its different message. In the last row the empty
  // value after "=" is a fault, and the following "a.jpg" is not taken as the list's name instead.
  struct {
    Names args;
    std::string err;
  } cases[] = {
      {{"--files-from", missing}, "Error: \n\nCan't open file list: " + missing + " (No such file or directory)\n\n"},
      {{"--files-from", dir_.path().string()}, "Error: \n\nCan't read file list: " + dir_.path().string() +
                                                   " (Is a directory)\n\n"},
      {{"--files-from", withNul}, "Error: \n\nFile list " + withNul +
                                      " holds a NUL character (use --null for NUL-separated names)\n\n"},
      {{"a.jpg", "--files-from"}, "Error: \n\n--files-from needs the name of a file list (- for standard input)\n\n"},
      {{"--files-from=", "a.jpg"}, "Error: \n\n--files-from needs the name of a file list (- for standard input)\n\n"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(parseStatus(c.args, err), -1) << c.args.back();
    EXPECT_EQ(err, c.err);
  }
}

// Whole runs: names that look like options or patterns are converted as
// files, from the command line after "--" and from standard input.
TEST(FileListRunTest, ConvertsNamesAsTheyStand) {
  ScratchDir dir;
  const pipeline_test::Bytes photo = makeJpeg(pipeline_test::JpegFixture{});
  const Names names = {"-a1.jpg", "*.jpg", "line\nbreak.jpg", "plain.jpg"};
  for (const std::string& name : names) pipeline_test::writeFile(dir / name, photo);
  // The length of 21 keeps the embedded NULs: 5 + 1 bytes for "*.jpg" and 14 + 1 for the name with
  // the line break.
  std::ofstream(dir / "list", std::ios::binary) << std::string("*.jpg\0line\nbreak.jpg\0", 21);

  // The list file becomes the program's standard input, which "-" reads. The scratch folder is the
  // working directory, so the bare names resolve there.
  const tinctora_test::ProcessResult r = tinctora_test::runProcess(
      TINCTORA_EXE, {"-v1", "--files-from", "-", "--null", "--", "-a1.jpg"}, dir.path().string(), false,
      (dir / "list").string());
  // The total of 3 is two names from the list plus one after "--", in command line order.
  // "plain.jpg" would raise it if "*.jpg" were expanded.
  EXPECT_EQ(r.out,
            "\n\nProcessing 1 of 3: *.jpg -> *_fixed.jpg\n"
            "\n\nProcessing 2 of 3: line\nbreak.jpg -> line\nbreak_fixed.jpg\n"
            "\n\nProcessing 3 of 3: -a1.jpg -> -a1_fixed.jpg\n"
            "\n\nFinished");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The only new files are the three outputs ("*.jpg" did not match plain.jpg).
  EXPECT_EQ(dir.entries(), (Names{"*.jpg", "*_fixed.jpg", "-a1.jpg", "-a1_fixed.jpg", "line\nbreak.jpg",
                                  "line\nbreak_fixed.jpg", "list", "plain.jpg"}));
}

}  // namespace
