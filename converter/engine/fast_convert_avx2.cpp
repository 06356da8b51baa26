#include "fast_convert.h"

PixelRowKernel avx2RowKernel(const PixelConverter::Tables&) { return nullptr; }
