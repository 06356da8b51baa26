// SPDX-License-Identifier: Apache-2.0
// A colour space from a file named on the command line: an ICC profile when
// its content says so, otherwise a text parameter file.
#pragma once

#include <string>

#include "engine_io.h"

struct ColorSpace;

enum class ColorSpaceFileKind { ParameterFile, IccProfile };

// Opens the file (a file that cannot be opened is fatal, as for any parameter
// file) and reads it by its content, not its name: with "acsp" at offset 36
// it is an ICC profile (readIccProfile; one that cannot be used is fatal,
// naming the file and why), otherwise a text parameter file
// (readParameterStream). Returns which of the two it was.
ColorSpaceFileKind readColorSpaceFile(ColorSpace& cs, const std::string& fileName,
                                      const EngineMessageContext& messages);
