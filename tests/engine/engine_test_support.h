// SPDX-License-Identifier: Apache-2.0
// Shared helpers of the engine tests: a handler that records the engine's
// text and turns a fatal error into an exception.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine_io.h"
#include "tinctora.h"

struct EngineFatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class RecordingHandler : public EngineMessageHandler {
 public:
  void write(std::string_view text) override { output.append(text); }
  [[noreturn]] void fatal(std::string_view message) override { throw EngineFatalError(std::string(message)); }
  std::string output;
};

// The built-in spaces, set up as a run without options does it.
inline void setUpBuiltIn(EngineMessageHandler& messages, ColorSpace& in, ColorSpace& out, int verbosity = 0) {
  EngineSettings settings;
  settings.verbosity = verbosity;
  setUpParameters(settings, messages, in, out);
}

// Gives each test a recorder to hand to the engine.
class EngineTest : public ::testing::Test {
 protected:
  EngineMessageHandler& messages() { return recorder_; }
  EngineMessageContext context(int verbosity) { return EngineMessageContext(recorder_, verbosity); }
  std::string& output() { return recorder_.output; }
  std::string takeOutput() {
    std::string text;
    text.swap(recorder_.output);
    return text;
  }
  void setUpBuiltIn(ColorSpace& in, ColorSpace& out, int verbosity = 0) {
    ::setUpBuiltIn(recorder_, in, out, verbosity);
  }

 private:
  RecordingHandler recorder_;
};
