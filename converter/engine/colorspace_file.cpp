// SPDX-License-Identifier: Apache-2.0
#include "colorspace_file.h"

#include <cstdint>
#include <fstream>
#include <istream>
#include <vector>

#include "configparser.h"
#include "engine_io.h"
#include "icc_profile.h"
#include "tinctora.h"

namespace {

// The bytes already read to tell the kind of file, then the rest of the file:
// the text reader sees the file from its start without a seek, so a pipe
// works as before.
class PrefixThenRest : public std::streambuf {
 public:
  PrefixThenRest(std::vector<char>& prefix, std::streambuf* rest) : rest_(rest) {
    setg(prefix.data(), prefix.data(), prefix.data() + prefix.size());
  }

 protected:
  int_type underflow() override { return rest_->sgetc(); }
  int_type uflow() override { return rest_->sbumpc(); }

 private:
  std::streambuf* rest_;
};

// The rest of an ICC profile after its first bytes, up to one byte more than
// a profile may have (so that a larger file is seen to be larger).
void readRest(std::streambuf* file, std::vector<char>& bytes) {
  char chunk[65536];
  while (bytes.size() <= kMaxIccProfileBytes) {
    const std::streamsize got = file->sgetn(chunk, sizeof chunk);
    if (got <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
}

void readIccFile(ColorSpace& cs, const std::string& fileName, std::vector<char>& bytes, std::streambuf* file,
                 const EngineMessageContext& messages) {
  messages.message(MSG_PROGRESS, formatText("Reading ICC profile: %s\n", fileName.c_str()));
  readRest(file, bytes);
  const std::span<const std::uint8_t> profile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  const IccReading reading = readIccProfile(cs, profile);
  if (!reading.error.empty()) messages.fatal("ICC profile " + fileName + " cannot be used: " + reading.error);
  messages.message(MSG_DIAG, formatText("Read ICC profile %s: \"%s\" (%s)", fileName.c_str(),
                                        reading.description.c_str(), reading.details.c_str()));
}

}  // namespace

ColorSpaceFileKind readColorSpaceFile(ColorSpace& cs, const std::string& fileName,
                                      const EngineMessageContext& messages) {
  std::ifstream file(fileName, std::ios::in | std::ios::binary);
  if (!file.is_open()) {
    messages.message(MSG_PROGRESS, formatText("Reading parameter file: %s\n", fileName.c_str()));
    messages.fatal(formatText("\nError: Could not open %s", fileName.c_str()));
  }
  // An ICC profile says so at bytes 36 to 39 of its header.
  std::vector<char> head(40);
  const std::streamsize got = file.rdbuf()->sgetn(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  if (looksLikeIccProfile({reinterpret_cast<const std::uint8_t*>(head.data()), head.size()})) {
    readIccFile(cs, fileName, head, file.rdbuf(), messages);
    return ColorSpaceFileKind::IccProfile;
  }
  messages.message(MSG_PROGRESS, formatText("Reading parameter file: %s\n", fileName.c_str()));
  PrefixThenRest buffer(head, file.rdbuf());
  std::istream text(&buffer);
  readParameterStream(cs, text, messages);
  return ColorSpaceFileKind::ParameterFile;
}
