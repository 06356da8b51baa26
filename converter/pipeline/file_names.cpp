// SPDX-License-Identifier: Apache-2.0
#include "file_names.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "settings.h"

namespace {
// std::tolower takes only unsigned char values and EOF, so where char is signed a byte above 127
// must be cast first.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
}  // namespace

std::string::size_type stristr(std::string_view text, std::string_view pattern) {
  const auto hit = std::search(text.begin(), text.end(), pattern.begin(), pattern.end(),
                               [](char a, char b) { return lower(a) == lower(b); });
  // An empty pattern in an empty text also yields text.end(); the second test keeps that a match
  // at 0.
  if (hit == text.end() && !pattern.empty()) return std::string::npos;
  return static_cast<std::string::size_type>(hit - text.begin());
}

const char* outputExtension(int format) {
  switch (format) {
    case FORMAT_JPEG:
      return ".jpg";
    case FORMAT_BMP:
      return ".bmp";
    case FORMAT_TIFF:
      return ".tif";
    case FORMAT_PNG:
      return ".png";
    default:
      return "";
  }
}

std::string outputNameFor(const std::string& inputName, const std::string& suffix, int format) {
  // The last dot of the whole name, a directory part included.
  const std::string::size_type dot = inputName.rfind('.');
  // Only the last extension goes: "a.b.tif" with "_fixed" and FORMAT_JPEG becomes "a.b_fixed.jpg".
  // A name without a dot is kept whole.
  std::string name = dot == std::string::npos ? inputName : inputName.substr(0, dot);
  name += suffix;
  name += outputExtension(format);
  return name;
}

std::string outputPathFor(const std::string& inputName, const std::string& suffix, int format,
                          const std::string& folder) {
  if (folder.empty()) return outputNameFor(inputName, suffix, format);
  const std::string::size_type slash = inputName.rfind('/');
  // With the folder part cut off first, a dot in a folder's name cannot be taken for the start of
  // the extension.
  const std::string ownName = slash == std::string::npos ? inputName : inputName.substr(slash + 1);
  // folder is not empty here, so back() is valid; "out/" gets no second slash.
  const std::string separator = folder.back() == '/' ? "" : "/";
  return folder + separator + outputNameFor(ownName, suffix, format);
}

std::string numberedOutputName(const std::string& outputName, int format, int number) {
  const std::string_view extension = outputExtension(format);
  // The comparison is case-sensitive: "a.JPG" with FORMAT_JPEG does not match, so number 2 gives
  // "a.JPG-2".
  const std::string::size_type stemLength = outputName.ends_with(extension) && !extension.empty()
                                                ? outputName.size() - extension.size()
                                                : outputName.size();
  // For "a_fixed.jpg" stemLength is 11 - 4 = 7, which splits it into "a_fixed" and ".jpg". When
  // stemLength is the whole size, the second substr is empty.
  return outputName.substr(0, stemLength) + "-" + std::to_string(number) + outputName.substr(stemLength);
}

// This also takes ".tiff", and a name such as "scan.tif.jpg".
bool hasTiffName(const std::string& fileName) { return stristr(fileName, ".tif") != std::string::npos; }

bool hasPngName(const std::string& fileName) { return stristr(fileName, ".png") != std::string::npos; }
