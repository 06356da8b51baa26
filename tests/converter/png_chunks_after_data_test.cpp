// SPDX-License-Identifier: Apache-2.0
// Text and eXIf chunks that follow a PNG's picture data: an output PNG carries
// them as it carries those before the data, written before its own data, and
// they are held to the same limits.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "png_support.h"

namespace pipeline_test {
namespace {

struct Chunk {
  std::string type;
  Bytes whole;  // length, type, data and CRC
};

std::vector<Chunk> chunksOf(const Bytes& png) {
  std::vector<Chunk> chunks;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t size = static_cast<std::size_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    chunks.push_back({std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                  png.begin() + static_cast<std::ptrdiff_t>(at + 8)),
                      Bytes(png.begin() + static_cast<std::ptrdiff_t>(at),
                            png.begin() + static_cast<std::ptrdiff_t>(at + 12 + size))});
    at += 12 + size;
  }
  return chunks;
}

// The file with its chunks of the types in `moved` taken from before the
// picture's data to just before its end, in their order.
Bytes withChunksAfterData(const Bytes& png, const std::vector<std::string>& moved) {
  const auto isMoved = [&](const Chunk& c) {
    return std::find(moved.begin(), moved.end(), c.type) != moved.end();
  };
  Bytes out(png.begin(), png.begin() + 8), tail;
  for (const Chunk& c : chunksOf(png)) {
    if (c.type == "IEND") {
      out.insert(out.end(), tail.begin(), tail.end());
    } else if (isMoved(c)) {
      tail.insert(tail.end(), c.whole.begin(), c.whole.end());
      continue;
    }
    out.insert(out.end(), c.whole.begin(), c.whole.end());
  }
  return out;
}

// The types of the chunks before the first IDAT and after the last.
std::pair<std::vector<std::string>, std::vector<std::string>> typesAroundData(const Bytes& png) {
  std::vector<std::string> before, after;
  bool seenData = false;
  for (const Chunk& c : chunksOf(png)) {
    if (c.type == "IDAT") {
      seenData = true;
      after.clear();
    } else if (c.type != "IEND") {
      (seenData ? after : before).push_back(c.type);
    }
  }
  return {before, after};
}

bool has(const std::vector<std::string>& types, const char* type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

TEST(PngChunksAfterData, AreCarriedBeforeTheOutputsData) {
  const Bytes exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
  struct Case {
    const char* name;
    int colourType, bitDepth;
    bool interlaced;
    std::vector<std::string> moved;  // the chunk types that follow the data
    std::vector<std::string> args;
  };
  const std::vector<std::string> all = {"tEXt", "zTXt", "iTXt", "eXIf"};
  const Case cases[] = {
      {"RGB, all after", PNG_COLOR_TYPE_RGB, 8, false, all, {}},
      {"RGB, the texts after, eXIf before", PNG_COLOR_TYPE_RGB, 8, false, {"tEXt", "zTXt", "iTXt"}, {}},
      {"RGB, eXIf and iTXt after", PNG_COLOR_TYPE_RGB, 8, false, {"eXIf", "iTXt"}, {}},
      {"RGBA, all after", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, all, {}},
      {"interlaced, all after", PNG_COLOR_TYPE_RGB, 8, true, all, {}},
      {"16-bit at 16 bits, all after", PNG_COLOR_TYPE_RGB, 16, false, all, {"--depth", "16"}},
      {"none after", PNG_COLOR_TYPE_RGB, 8, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PngFixture fx;
    fx.colourType = c.colourType;
    fx.bitDepth = c.bitDepth;
    fx.interlaced = c.interlaced;
    fx.texts = {{0, "Title", "a lake"}, {1, "Comment", std::string(300, 'z')}, {2, "Author", "Åsa"}};
    fx.exif = exif;
    writePng(dir / "made.png", fx);
    const Bytes input = withChunksAfterData(readFile(dir / "made.png"), c.moved);
    for (const std::string& type : c.moved) ASSERT_TRUE(has(typesAroundData(input).second, type.c_str())) << type;
    writeFile(dir / "in.png", input);

    std::vector<std::string> args = {"-v0", "-a3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("in.png");
    const RunResult run = runTinctora(args, dir.path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    const DecodedPng out = readPng(dir / "in_fixed.png");
    EXPECT_EQ(out.exif, exif);
    std::vector<std::string> texts;
    for (const auto& [key, text] : out.texts) texts.push_back(key + "=" + text.substr(0, 8));
    std::vector<std::string> expected = {"Title=a lake", "Comment=zzzzzzzz", "Author=Åsa"};
    // Those before the data come first, then those after, each in file order.
    std::stable_partition(expected.begin(), expected.end(), [&](const std::string& t) {
      const char* type = t.starts_with("Title") ? "tEXt" : t.starts_with("Comment") ? "zTXt" : "iTXt";
      return !has(c.moved, type);
    });
    EXPECT_EQ(texts, expected);
    const auto [before, after] = typesAroundData(readFile(dir / "in_fixed.png"));
    for (const char* type : {"tEXt", "zTXt", "iTXt", "eXIf"}) EXPECT_TRUE(has(before, type)) << type;
    EXPECT_TRUE(after.empty());
  }
}

}  // namespace
}  // namespace pipeline_test
