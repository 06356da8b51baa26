// SPDX-License-Identifier: Apache-2.0
// How text leaves the colour engine. The engine never touches stdout, stderr
// or exit() itself: whoever sets a conversion up hands it a handler (the
// command line prints and ends the run, the preview keeps the fault, tests
// record), and the engine passes it down the set-up's calls. There is no
// handler for the process, so set-ups on several threads, each with its own
// handler, never see each other's text.
#pragma once

#include <cstdlib>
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

// A handler for programs with nothing of their own to do with the text: it
// goes to standard output, and a fatal error goes to standard error and ends
// the process with -1. It holds no state.
EngineMessageHandler& standardEngineMessages();

// The console rule: "\n" and the text when mask and verbosity share a bit.
bool messageShown(int mask, int verbosity);
std::string messageLine(std::string_view text);

// What one set-up says and to whom: its handler and its verbosity, handed
// down by reference through the set-up's calls.
class EngineMessageContext {
 public:
  EngineMessageContext(EngineMessageHandler& handler, int verbosity) : handler_(&handler), verbosity_(verbosity) {}

  EngineMessageHandler& handler() const { return *handler_; }
  int verbosity() const { return verbosity_; }
  bool shows(int mask) const { return messageShown(mask, verbosity_); }

  void write(std::string_view text) const { handler_->write(text); }
  // Written by the console rule (see messageLine).
  void message(int mask, std::string_view text) const {
    if (shows(mask)) handler_->write(messageLine(text));
  }
  [[noreturn]] void fatal(std::string_view message) const {
    handler_->fatal(message);
    std::abort();  // a handler that returns breaks its contract: stop, never go on
  }

 private:
  EngineMessageHandler* handler_;
  int verbosity_;
};

// printf-style formatting into a string of any length.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
