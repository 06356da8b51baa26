// SPDX-License-Identifier: Apache-2.0
#include "apply.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "worker_pool.h"

namespace py = pybind11;

namespace {

// Rows claimed at a time: enough to keep the shared counter quiet, few
// enough that the threads end together.
constexpr py::ssize_t kRowsPerClaim = 8;

// Where a picture's samples lie: the first one and the step, in bytes, to
// the next row, pixel and channel (any sign).
struct Layout {
  // A char pointer, because the steps count bytes and need not be multiples of the sample size.
  const char* data;
  py::ssize_t height, width, rowStep, pixelStep, channelStep;
};

// The extent in bytes a layout touches: [low, high).
std::pair<std::uintptr_t, std::uintptr_t> extent(const Layout& l, py::ssize_t itemSize) {
  // Each dimension moves one end by its farthest step: a negative one lowers low, a positive one
  // raises high. Two rows of two 8-bit pixels at address 100 with steps 6, 3 and 1 give [100,
  // 112); with a row step of -6 they give [94, 106).
  auto low = reinterpret_cast<std::intptr_t>(l.data), high = low;
  // Each count must be at least 1, since a count of 0 would reach backwards. The caller returns
  // early for empty pictures.
  for (const auto& [count, step] : {std::pair{l.height, l.rowStep}, {l.width, l.pixelStep}, {py::ssize_t{3}, l.channelStep}}) {
    const std::intptr_t reach = static_cast<std::intptr_t>((count - 1) * step);
    (reach < 0 ? low : high) += reach;
  }
  return {static_cast<std::uintptr_t>(low), static_cast<std::uintptr_t>(high + itemSize)};
}

// The calling code and the workers run the same loop, each claiming blocks of rows until none are
// left. The output must be packed, as only its first sample is passed.
template <typename Sample, typename Convert>
void convertRows(const Layout& in, Sample* out, Convert convertRow, WorkerPool* workers) {
  const py::ssize_t rowSamples = in.width * 3;
  // Rows can be read in place only when their samples lie side by side and each row starts aligned
  // for Sample. Gaps between rows or a negative row step do not matter.
  const bool packed = in.channelStep == sizeof(Sample) && in.pixelStep == 3 * sizeof(Sample) &&
                      in.rowStep % static_cast<py::ssize_t>(sizeof(Sample)) == 0 &&
                      reinterpret_cast<std::uintptr_t>(in.data) % alignof(Sample) == 0;
  // This counter and the arguments are captured by reference, so shareWork must not return before
  // all threads have finished with them.
  std::atomic<py::ssize_t> next{0};
  shareWork(workers, [&] {
    // One row of scratch space for each run of the lambda, reused for its rows, so threads do not
    // share it. It stays empty when rows are read in place.
    std::vector<Sample> gathered(packed ? 0 : static_cast<std::size_t>(rowSamples));
    for (;;) {
      // Each claim gets a different block, so no row is converted twice. With 20 rows the claims
      // start at 0, 8 and 16, the last block ends at 20, and a claim of 24 ends the loop.
      const py::ssize_t first = next.fetch_add(kRowsPerClaim);
      if (first >= in.height) return;
      const py::ssize_t last = std::min(first + kRowsPerClaim, in.height);
      for (py::ssize_t y = first; y < last; ++y) {
        const char* row = in.data + y * in.rowStep;
        Sample* dst = out + y * rowSamples;
        const Sample* src = reinterpret_cast<const Sample*>(row);
        if (!packed) {
          // Collects the row's samples side by side. memcpy is used because a sample may lie at an
          // address not aligned for its type.
          for (py::ssize_t x = 0; x < in.width; ++x)
            for (int c = 0; c < 3; ++c)
              std::memcpy(&gathered[static_cast<std::size_t>(3 * x + c)], row + x * in.pixelStep + c * in.channelStep,
                          sizeof(Sample));
          src = gathered.data();
        }
        convertRow(src, dst, static_cast<std::size_t>(in.width));
      }
    }
  });
}

// Returns the caller's own array under a new reference, not a copy, so the result is written where
// the caller asked. The picture must already be known to have three dimensions.
py::array checkedOut(const py::object& out, const py::array& picture) {
  if (!py::isinstance<py::array>(out)) throw py::type_error("out must be a numpy array");
  py::array target = py::reinterpret_borrow<py::array>(out);
  if (!target.dtype().equal(picture.dtype()))
    throw py::type_error("out has dtype " + py::str(target.dtype()).cast<std::string>() + ", the picture " +
                         py::str(picture.dtype()).cast<std::string>());
  // The number of dimensions is tested first, since the comparison reads three entries of the
  // target's shape.
  if (target.ndim() != 3 || !std::equal(picture.shape(), picture.shape() + 3, target.shape()))
    throw py::value_error("out must have the picture's shape");
  // convertRows finds row y at y * width * 3 samples from the start, which holds only for a
  // contiguous target.
  if (!(target.flags() & py::array::c_style)) throw py::value_error("out must be C-contiguous");
  if (!target.writeable()) throw py::value_error("out is read-only");
  return target;
}

}  // namespace

py::array applyConversion(const ConversionSetup& setup, WorkerPool* workers, const py::array& picture,
                          const py::object& out) {
  // Equivalent types, in the machine's own byte order.
  const bool eight = py::isinstance<py::array_t<std::uint8_t>>(picture);
  const bool sixteen = py::isinstance<py::array_t<std::uint16_t>>(picture);
  if (!eight && !sixteen)
    throw py::type_error("the picture must be uint8 or uint16, not " + py::str(picture.dtype()).cast<std::string>());
  // Must come before Layout and checkedOut, which both read three dimensions.
  if (picture.ndim() != 3 || picture.shape(2) != 3)
    throw py::value_error("the picture must have shape (height, width, 3)");
  const Layout in{static_cast<const char*>(picture.data()), picture.shape(0), picture.shape(1), picture.strides(0),
                  picture.strides(1), picture.strides(2)};
  py::array target = out.is_none() ? py::array(picture.dtype(), {in.height, in.width, py::ssize_t{3}})
                                   : checkedOut(out, picture);
  // Leaves before extent, which needs at least one row and one pixel; there is nothing to convert.
  if (in.height == 0 || in.width == 0) return target;
  // A target that overlaps the picture is only safe as the very same
  // packed samples: each row is then read before it is written.
  const Layout outLayout{static_cast<const char*>(target.data()), in.height, in.width, target.strides(0),
                         target.strides(1), target.strides(2)};
  // The ends are exclusive, so arrays that merely touch do not count as overlapping. Whole address
  // ranges are compared, so a target lying in the gaps of the picture is refused even when they
  // share no sample.
  const auto a = extent(in, picture.itemsize()), b = extent(outLayout, picture.itemsize());
  const bool same = in.data == outLayout.data && in.rowStep == outLayout.rowStep &&
                    in.pixelStep == outLayout.pixelStep && in.channelStep == outLayout.channelStep;
  if (a.first < b.second && b.first < a.second && !same)
    throw py::value_error("out overlaps the picture without being the picture itself");

  // Fetched while the interpreter lock is still held, since it works on a Python object.
  void* dst = target.mutable_data();
  {
    // Other Python threads can run during the conversion. Nothing in this block may touch a Python
    // object, so the layout and the target's pointer were taken out beforehand. The lock is taken
    // again at the end of the block, also when an exception leaves it.
    py::gil_scoped_release unlocked;
    if (eight) {
      const PixelConverter& rows = setup.conversion().rows();
      convertRows<std::uint8_t>(
          in, static_cast<std::uint8_t*>(dst),
          [&rows](const std::uint8_t* s, std::uint8_t* d, std::size_t n) { rows.convertRow(s, d, n); }, workers);
    } else {
      const Converter16& rows = setup.sixteen();
      convertRows<std::uint16_t>(
          in, static_cast<std::uint16_t*>(dst),
          [&rows](const std::uint16_t* s, std::uint16_t* d, std::size_t n) { rows.convertRow(s, d, n); }, workers);
    }
  }
  return target;
}
