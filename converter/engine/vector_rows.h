// SPDX-License-Identifier: Apache-2.0
// The row loop every vector kernel shares: whole groups of pixels straight
// from the row, then the last few through a zero-padded copy, so that no
// group reads or writes past the row's end (rows are converted in place, and
// the bytes after a row belong to the next one or to nobody).
//
// Include it after the kernel file's target pragmas: the loop is then compiled
// for the same instructions as the group it calls, and the group is inlined
// into it instead of being called once per group.
#pragma once

#include <cstddef>
#include <cstring>

// Calls group(from, to) on every `Width` pixels of three samples of the row of
// n pixels `src` into `dst` (which may be `src`); the group converts exactly
// Width pixels.
template <std::size_t Width, typename Sample, typename Group>
inline void forEachPixelGroup(const Sample* src, Sample* dst, std::size_t n, Group&& group) {
  std::size_t i = 0;
  for (; i + Width <= n; i += Width) group(src + 3 * i, dst + 3 * i);
  if (i < n) {
    Sample tail[3 * Width] = {};
    const std::size_t bytes = 3 * (n - i) * sizeof(Sample);
    std::memcpy(tail, src + 3 * i, bytes);
    group(tail, tail);
    std::memcpy(dst + 3 * i, tail, bytes);
  }
}
