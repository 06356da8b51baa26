// SPDX-License-Identifier: Apache-2.0
// Text output of the colour engine: an installable handler, with a default
// that writes to the console and ends the process on a fatal error.
#include "engine_io.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

EngineMessageHandler* currentHandler = nullptr;

void writeStream(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  // A parent reading a pipe must see every piece as soon as it is printed.
  std::fflush(stream);
}

}  // namespace

EngineMessageHandler* setEngineMessageHandler(EngineMessageHandler* handler) {
  EngineMessageHandler* previous = currentHandler;
  currentHandler = handler;
  return previous;
}

void engineWrite(std::string_view text) {
  if (currentHandler) {
    currentHandler->write(text);
  } else {
    writeStream(stdout, text);
  }
}

void engineMsg(int mask, int verbosity, std::string_view text) {
  if ((mask & verbosity) == 0) return;
  std::string line;
  line.reserve(text.size() + 1);
  line += '\n';
  line += text;
  engineWrite(line);
}

void engineFatal(std::string_view message) {
  if (currentHandler) currentHandler->fatal(message);  // never returns
  std::string text = "Error: \n\n";
  text += message;
  text += "\n\n";
  std::fflush(stdout);
  writeStream(stderr, text);
  std::exit(-1);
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
