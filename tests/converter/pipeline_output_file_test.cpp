// Outputs appear whole under their name or not at all.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "output_file.h"
#include "pipeline_support.h"

namespace pipeline_test {
namespace {

void writeThrough(OutputFile& out, const std::string& text) {
  std::FILE* stream = out.openStream("wb");
  ASSERT_NE(stream, nullptr);
  std::fputs(text.c_str(), stream);
  ASSERT_EQ(std::fclose(stream), 0);
}

std::string contents(const fs::path& path) {
  const Bytes b = readFile(path);
  return std::string(b.begin(), b.end());
}

TEST(OutputFile, OldFileStaysUntilTheNewOneIsCommitted) {
  ScratchDir dir;
  writeFile(dir / "o.jpg", Bytes{'o', 'l', 'd'});
  chmod((dir / "o.jpg").c_str(), 0640);
  {
    OutputFile out((dir / "o.jpg").string());
    ASSERT_TRUE(out.create());
    EXPECT_EQ(fs::path(out.tempPath()).parent_path(), dir.path());
    writeThrough(out, "new");
    EXPECT_EQ(contents(dir / "o.jpg"), "old");
    ASSERT_TRUE(out.commit());
  }
  EXPECT_EQ(contents(dir / "o.jpg"), "new");
  EXPECT_EQ(fs::status(dir / "o.jpg").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"o.jpg"});
}

TEST(OutputFile, UncommittedDataVanishesAlsoWhenUnwinding) {
  ScratchDir dir;
  writeFile(dir / "kept.tif", Bytes{'o', 'l', 'd'});
  try {
    OutputFile out((dir / "kept.tif").string());
    ASSERT_TRUE(out.create());
    writeThrough(out, "partial");
    throw 42;
  } catch (int) {
  }
  {
    OutputFile out((dir / "fresh.tif").string());
    ASSERT_TRUE(out.create());
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"kept.tif"});
  EXPECT_EQ(contents(dir / "kept.tif"), "old");
}

TEST(OutputFile, SymbolicLinkKeepsPointingAtTheRewrittenFile) {
  ScratchDir dir;
  fs::create_directory(dir / "real");
  writeFile(dir / "real" / "t.jpg", Bytes{'o'});
  fs::create_symlink(dir / "real" / "t.jpg", dir / "link.jpg");
  OutputFile out((dir / "link.jpg").string());
  ASSERT_TRUE(out.create());
  writeThrough(out, "via link");
  ASSERT_TRUE(out.commit());
  EXPECT_TRUE(fs::is_symlink(dir / "link.jpg"));
  EXPECT_EQ(contents(dir / "real" / "t.jpg"), "via link");
}

TEST(OutputFile, FolderNamesAndMissingFoldersCannotBeCreated) {
  ScratchDir dir;
  fs::create_directory(dir / "d.jpg");
  EXPECT_FALSE(OutputFile((dir / "d.jpg").string()).create());
  EXPECT_FALSE(OutputFile((dir / "none" / "x.jpg").string()).create());
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"d.jpg"});
}

}  // namespace
}  // namespace pipeline_test
