// SPDX-License-Identifier: Apache-2.0
// Text output of the colour engine: the console rule and the standard
// handler, which writes to the console and ends the process on a fatal error.
#include "engine_io.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

void writeStream(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  // A parent reading a pipe must see every piece as soon as it is printed.
  std::fflush(stream);
}

class StandardEngineMessages final : public EngineMessageHandler {
 public:
  void write(std::string_view text) override { writeStream(stdout, text); }
  [[noreturn]] void fatal(std::string_view message) override {
    std::string text = "Error: \n\n";
    text += message;
    text += "\n\n";
    std::fflush(stdout);
    writeStream(stderr, text);
    std::exit(-1);
  }
};

}  // namespace

EngineMessageHandler& standardEngineMessages() {
  static StandardEngineMessages handler;
  return handler;
}

bool messageShown(int mask, int verbosity) { return (mask & verbosity) != 0; }

std::string messageLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line += '\n';
  line += text;
  return line;
}

std::string formatText(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list sizing;
  va_copy(sizing, args);
  const int length = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length));
    // C++17 strings own a writable terminator slot at data()[size()].
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  }
  va_end(args);
  return text;
}
