// SPDX-License-Identifier: Apache-2.0
// Reader of colour-space parameter files (tag-based text).
#pragma once

#include <istream>
#include <string>

#include "engine_io.h"

struct ColorSpace;

// Opens the named file and reads it; a file that cannot be opened is fatal.
void readParameterFile(ColorSpace& cs, const std::string& fileName, const EngineMessageContext& messages);
// Reads an already open stream (after the "Reading parameter file" message and
// the open); interpolates the curves at the end.
void readParameterStream(ColorSpace& cs, std::istream& in, const EngineMessageContext& messages);
