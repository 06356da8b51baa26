// SPDX-License-Identifier: Apache-2.0
#include "convert16.h"

Row16Kernel avx2Row16Kernel(const Converter16::Tables&) { return nullptr; }
