// SPDX-License-Identifier: Apache-2.0
#include "colorspace_check.h"

#include <cmath>

namespace {

// Decides whether a colour space can be used by running checks from simple to derived and
// returning the first fault as text, empty meaning none. Curves, primaries and white point are
// tested value by value; only when these pass are the conversion matrices built in local
// variables, so the matrix arithmetic starts from finite primaries and white point. The channel
// and tag names share one index order: red, green, blue.
constexpr const char* kChannel[3] = {"red", "green", "blue"};
constexpr const char* kPrimaryTag[3] = {"rXYZ", "gXYZ", "bXYZ"};

bool allFinite(const Matrix3x3& m) {
  for (double v : m)
    if (!std::isfinite(v)) return false;
  return true;
}

std::string curveFault(const ColorSpace& cs) {
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 256; ++i) {
      if (!std::isfinite(cs.curves[c][i]))
        return std::string("the ") + kChannel[c] + " tone curve holds a value that is not a finite number (entry " +
               std::to_string(i) + ")";
    }
  }
  return {};
}

// Only all three components being zero counts as missing; a single zero passes here and is left to
// the matrix test.
std::string whitePointFault(const Vector3& w) {
  if (!std::isfinite(w[0]) || !std::isfinite(w[1]) || !std::isfinite(w[2]))
    return "the white point (wtpt) is not a finite number";
  if (w[0] == 0.0 && w[1] == 0.0 && w[2] == 0.0) return "the white point (wtpt) is missing or zero";
  return {};
}

// A primary is stored as its chromaticities X/S, Y/S, Z/S (S = X + Y + Z): a
// missing one is a zero column, a zero one or one whose sum is zero is not
// finite.
std::string primaryFault(const Matrix3x3& chromaticity) {
  for (int p = 0; p < 3; ++p) {
    // Each primary is a column of the row-major matrix: green, p = 1, is read from elements 1, 4
    // and 7.
    const double x = chromaticity[p], y = chromaticity[3 + p], z = chromaticity[6 + p];
    const std::string name = std::string("the ") + kChannel[p] + " primary (" + kPrimaryTag[p] + ")";
    // Tested first because zeros are finite and would pass the next test.
    if (x == 0.0 && y == 0.0 && z == 0.0) return name + " is missing";
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
      return name + " is zero, sums to zero or is not a finite number";
  }
  return {};
}

// The steps of computeConversionMatrices, each inversion only after its
// determinant was seen to be usable.
std::string matrixFault(const ColorSpace& cs) {
  const double chromaticityDeterminant = determinant(cs.chromaticityMatrix);
  // NaN never equals zero, so the finiteness test is needed beside the comparison.
  if (chromaticityDeterminant == 0.0 || !std::isfinite(chromaticityDeterminant))
    return "the three primaries are not independent of each other (their matrix cannot be inverted)";
  Matrix3x3 inverseChromaticity = {};
  invertQuietly(cs.chromaticityMatrix, inverseChromaticity);
  Vector3 scale;
  // Solves for how much of each primary adds up to the white point.
  matrixMultiplyByVector(inverseChromaticity, cs.whitePointVector, scale);
  Matrix3x3 conversion = {};
  multiplyByTransposeOfVector(cs.chromaticityMatrix, scale, conversion);
  const double conversionDeterminant = determinant(conversion);
  // Overflow in any step above shows here as an infinity or NaN, before the determinant is
  // compared with zero.
  if (!allFinite(inverseChromaticity) || !allFinite(conversion) || !std::isfinite(conversionDeterminant))
    return "the conversion matrices cannot be built from its primaries and white point (values out of range)";
  if (conversionDeterminant == 0.0)
    return "the conversion matrix cannot be inverted (the white point cannot be made of the primaries)";
  Matrix3x3 inverseConversion = {};
  invertQuietly(conversion, inverseConversion);
  // A tiny non-zero determinant passes the test above, yet dividing by it can still overflow.
  if (!allFinite(inverseConversion))
    return "the conversion matrix cannot be inverted (values out of range)";
  return {};
}

}  // namespace

std::string colorSpaceFault(const ColorSpace& cs) {
  // All three checks run before the loop starts; the list order decides which fault is reported
  // when there are several.
  for (const std::string& fault : {curveFault(cs), primaryFault(cs.chromaticityMatrix),
                                   whitePointFault(cs.whitePointVector)}) {
    if (!fault.empty()) return fault;
  }
  return matrixFault(cs);
}
