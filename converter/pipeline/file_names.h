// SPDX-License-Identifier: Apache-2.0
// The naming rules of a run's files: what an output is called and which
// inputs are read as TIFF. The console program and the front end (which
// shows where each output will be) both take them from here.
#pragma once

#include <string>
#include <string_view>

// Case-insensitive substring search: the position of the first occurrence of
// pattern in text, or std::string::npos. An empty pattern is found at 0.
std::string::size_type stristr(std::string_view text, std::string_view pattern);

// The extension of an output format (".jpg", ".bmp", ".tif"); "" for an
// unknown format.
const char* outputExtension(int format);

// The output name of an input: its name up to the last dot (a folder part
// included), the suffix and the output format's extension.
std::string outputNameFor(const std::string& inputName, const std::string& suffix, int format);

// The output name of an input written into `folder` (empty: beside the
// input, as outputNameFor): the folder, then the rule of outputNameFor applied
// to the input's own name without its folder part.
std::string outputPathFor(const std::string& inputName, const std::string& suffix, int format,
                          const std::string& folder);

// The output name with "-number" before the format's extension
// ("a_fixed.jpg", 2 -> "a_fixed-2.jpg"); at the end when the name does not
// end in that extension.
std::string numberedOutputName(const std::string& outputName, int format, int number);

// The name rule for the input's type: ".tif" anywhere in it, in any case.
bool hasTiffName(const std::string& fileName);
// True when the name has ".png" in it, in any case.
bool hasPngName(const std::string& fileName);
