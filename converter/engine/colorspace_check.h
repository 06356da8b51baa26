// SPDX-License-Identifier: Apache-2.0
// Whether a colour space (typically one read from a parameter file) can be
// used for conversion at all.
#pragma once

#include <string>

#include "tinctora.h"

// Empty when the space can be used; otherwise what is wrong with it, in words
// a user can act on. Looks at the curves, the primaries and the white point,
// and builds the space's conversion matrices on the side (the space itself is
// left alone, nothing is printed) to see that they exist and can be inverted.
std::string colorSpaceFault(const ColorSpace& cs);
