// SPDX-License-Identifier: Apache-2.0
// Limits on the work one file may ask for. A few kilobytes of header can claim
// a picture of billions of pixels, or a progressive JPEG can hold thousands of
// scans that each cost a pass over the whole picture; such files are refused
// before the work starts, as failed files of the batch.
#pragma once

#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <string>

#include <jpeglib.h>

// Scans a progressive JPEG may have; photos have about ten.
constexpr int kMaxProgressiveScans = 500;

// Empty when a width x height picture is within the limit of `maxPixels`
// (0: no limit); otherwise why the file is refused, for "FILE: REASON - skipped".
std::string pixelLimitFault(std::uint32_t width, std::uint32_t height, std::uint64_t maxPixels);

// Makes `monitor` the progress monitor of a created decompress object: it
// stops a JPEG of more than kMaxProgressiveScans scans through the error
// manager (error_exit), so the decoder's usual recovery gives the file up.
// `monitor` lives as long as the decoder; the error manager must be the
// decoder's own (its message table gets the limit's text).
void limitProgressiveScans(j_decompress_ptr cinfo, jpeg_progress_mgr& monitor);
