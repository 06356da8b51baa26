// SPDX-License-Identifier: Apache-2.0
// The search of an output curve for the code of a linear value.
#pragma once

// Seven halving steps from the middle, then one correction. For a rising
// curve the result is the largest code whose entry does not exceed v (0 when
// even entry 0 does); a NaN never compares greater, so it walks upwards. The
// steps are followed literally so that curves that do not rise give the same
// codes as well. `Curve` is any array of at least 256 doubles.
template <typename Curve>
inline unsigned char sevenStepCurveSearch(const Curve& t, double v) {
  int index = 128;
  int step = 64;
  do {
    if (t[index] > v) {
      index -= step;
    } else {
      index += step;
    }
    step /= 2;
  } while (step > 0 && index >= 0 && index <= 255);
  if (t[index] > v) index -= 1;
  return static_cast<unsigned char>(index);
}
