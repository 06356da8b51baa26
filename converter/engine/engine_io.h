// SPDX-License-Identifier: Apache-2.0
// How text leaves the colour engine. The engine never touches stdout, stderr
// or exit() itself: the program installs a handler (the command line prints
// and ends the process, tests record). Without a handler, text goes to
// stdout and a fatal error goes to stderr and ends the process with -1.
#pragma once

#include <string>
#include <string_view>

// Message classes (bits of the verbosity mask).
enum : int {
  MSG_FILES = 1,
  MSG_PROGRESS = 2,
  MSG_DIAG = 4,
  MSG_JPEGINFO = 8,
};

class EngineMessageHandler {
 public:
  virtual ~EngineMessageHandler() = default;
  // Unconditional text for standard output, written as given.
  virtual void write(std::string_view text) = 0;
  // A fatal error; must not return (end the process or throw).
  [[noreturn]] virtual void fatal(std::string_view message) = 0;
};

// Installs the handler (nullptr restores the default); returns the previous one.
EngineMessageHandler* setEngineMessageHandler(EngineMessageHandler* handler);

void engineWrite(std::string_view text);
// The console rule: writes "\n" and the text when mask and verbosity share a bit.
void engineMsg(int mask, int verbosity, std::string_view text);
[[noreturn]] void engineFatal(std::string_view message);

// printf-style formatting into a string of any length.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
