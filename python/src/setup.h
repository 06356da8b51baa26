// SPDX-License-Identifier: Apache-2.0
// A conversion for the Python module, set up from command-line arguments
// exactly as the tinctora program sets up its run: the options library
// parses them, the engine builds the two colour spaces once. No Python here.
#pragma once

#include <string_view>

#include "engine_io.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert16.h"
#include "run_options.h"
#include "settings.h"

// The arguments or a colour-space file cannot be used (the program's fault
// or fatal error text, without its "Error:" frame).
struct SetupFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ConversionSetup {
 public:
  // Parses `arguments` (options only, as the command line takes them) and
  // sets the colour spaces up. Throws SetupFault.
  explicit ConversionSetup(std::vector<std::string> arguments);
  ConversionSetup(const ConversionSetup&) = delete;
  ConversionSetup& operator=(const ConversionSetup&) = delete;

  const std::vector<std::string>& arguments() const { return arguments_; }
  // The parser's warnings (values outside their range, used as given).
  const std::vector<std::string>& warnings() const { return warnings_; }
  // What set-up printed on standard output (which spaces, diagnostics).
  const std::string& messages() const { return messages_; }
  const RunOptions& options() const { return options_; }
  const ColorConversion& conversion() const { return *conversion_; }
  // The 16-bit converter, built on first use.
  const Converter16& sixteen() const;
  // The output space's ICC profile, built on first use; empty, with the
  // program's warning in `warning`, when no profile describes the space.
  const std::vector<std::uint8_t>& outputProfile(std::string& warning) const;

 private:
  std::vector<std::string> arguments_;
  std::vector<std::string> warnings_;
  std::string messages_;
  RunOptions options_;
  std::unique_ptr<ColorConversion> conversion_;
  mutable std::once_flag sixteenOnce_, profileOnce_;
  mutable std::unique_ptr<Converter16> sixteen_;
  mutable std::vector<std::uint8_t> profile_;
  mutable std::string profileWarning_;
};

// The engine's text of one set-up: kept, and a fatal error thrown as a
// SetupFault, so that the interpreter never exits. Handed to the set-up it
// serves; set-ups on other threads have their own.
class EngineTextCapture final : public EngineMessageHandler {
 public:
  void write(std::string_view text) override { text_ += text; }
  [[noreturn]] void fatal(std::string_view message) override;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};
