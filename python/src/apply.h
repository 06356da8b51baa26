// SPDX-License-Identifier: Apache-2.0
// Conversion.apply: a numpy picture through the engine's row converters.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "setup.h"

class WorkerPool;

// Converts `picture` (uint8 or uint16, shape (H, W, 3), any strides) into
// `out` when given (same dtype and shape, C-contiguous, writeable; it may
// be `picture` itself) or into a new array, which it returns. The rows are
// shared out over `workers` with the interpreter's lock released.
pybind11::array applyConversion(const ConversionSetup& setup, WorkerPool* workers, const pybind11::array& picture,
                                const pybind11::object& out);
