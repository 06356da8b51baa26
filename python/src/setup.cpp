// SPDX-License-Identifier: Apache-2.0
#include "setup.h"

#include <utility>

#include "engine_io.h"
#include "output_profile.h"
#include "parse_arguments.h"

// The engine's messages start on a line of their own ("\nError: ...").
void EngineTextCapture::fatal(std::string_view message) {
  // Spaces and newlines are trimmed at both ends: "\n bad file \n" is thrown as "bad file". An
  // empty or blank message finds no first character and becomes "failed".
  const auto first = message.find_first_not_of(" \n");
  const auto last = message.find_last_not_of(" \n");
  throw SetupFault(first == std::string_view::npos ? std::string("failed")
                                                   : std::string(message.substr(first, last - first + 1)));
}

ConversionSetup::ConversionSetup(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {
  // Reads the member, since the parameter has already been moved from.
  ParsedArguments parsed = parseArguments(arguments_);
  if (!parsed.fault.empty()) throw SetupFault(parsed.fault);
  if (parsed.screen != Screen::None || !parsed.options.fileArgs.empty() || !parsed.fileLists.empty() ||
      parsed.options.pixelTestMode)
    throw SetupFault("a conversion takes colour options only, no files, lists, screens or test pixels");
  options_ = std::move(parsed.options);
  warnings_ = std::move(parsed.warnings);
  ColorSpace in, out;
  {
    EngineTextCapture capture;
    // A fatal error leaves here as a SetupFault, so the constructor fails and no half-built setup
    // exists.
    setUpParameters(engineSettingsFromOptions(options_), capture, in, out);
    messages_ = capture.text();
  }
  conversion_ = std::make_unique<ColorConversion>(in, out, options_.pushFactor);
}

const Converter16& ConversionSetup::sixteen() const {
  // Threads that arrive during the first build wait for it. If the build throws, the flag stays
  // unset and the next call tries again.
  std::call_once(sixteenOnce_, [this] {
    sixteen_ = std::make_unique<Converter16>(conversion_->in(), conversion_->out(), conversion_->pushFactor());
  });
  return *sixteen_;
}

const std::vector<std::uint8_t>& ConversionSetup::outputProfile(std::string& warning) const {
  std::call_once(profileOnce_, [this] {
    OutputProfile profile = buildOutputProfile(conversion_->out());
    profileWarning_ = profile.warning();
    profile_ = std::move(profile.bytes);
  });
  // Assigned on every call, so each caller gets the warning and not just the one that built the
  // profile.
  warning = profileWarning_;
  return profile_;
}
