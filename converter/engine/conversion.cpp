// SPDX-License-Identifier: Apache-2.0
// Per-pixel conversion: input curves -> XYZ -> output linear values -> search
// in the output curves. This is the hot path: no allocation, no pow and no
// division per pixel.
#include "curve_search.h"
#include "tinctora.h"

namespace {

// Same arithmetic as matrixMultiplyByVector, visible to the compiler here so
// the per-pixel path can be inlined.
inline void multiply(const Matrix3x3& m, const Vector3& v, Vector3& out) {
  // The grouping (a + b) + c is part of the result: floating-point addition is not associative, so
  // regrouping can change the last bit and tip a value across a curve entry.
  const double r0 = (m[0] * v[0] + m[1] * v[1]) + m[2] * v[2];
  const double r1 = (m[3] * v[0] + m[4] * v[1]) + m[5] * v[2];
  const double r2 = (m[6] * v[0] + m[7] * v[1]) + m[8] * v[2];
  out[0] = r0;
  out[1] = r1;
  out[2] = r2;
}

inline unsigned char searchCurve(const ToneCurve& t, double v) { return sevenStepCurveSearch(t, v); }

// r, g and b carry the input codes in and the output codes back. The three are read into linear
// before the first is overwritten, since each output channel depends on the whole input triple.
inline void convertPixel(const ColorSpace& in, const ColorSpace& out, double pushFactor, unsigned char& r,
                         unsigned char& g, unsigned char& b) {
  Vector3 linear = {in.curves[0][r], in.curves[1][g], in.curves[2][b]};
  Vector3 xyz;
  multiply(in.conversionMatrix, linear, xyz);
  // From here linear holds values of the output space, not the input space.
  multiply(out.inverseConversionMatrix, xyz, linear);
  // A factor of 0.0 means no push rather than black. With 2.0, a linear 0.25 becomes 0.5 before
  // the curve search.
  if (pushFactor > 0.0) {
    linear[0] *= pushFactor;
    linear[1] *= pushFactor;
    linear[2] *= pushFactor;
  }
  r = searchCurve(out.curves[0], linear[0]);
  g = searchCurve(out.curves[1], linear[1]);
  b = searchCurve(out.curves[2], linear[2]);
}

}  // namespace

// This and the four functions below expose the stages of convertPixel one by one; called in the
// order they stand, they follow the same path.
void applyTransferFunction(const ColorSpace& cs, unsigned char r, unsigned char g, unsigned char b, Vector3& out) {
  out[0] = cs.curves[0][r];
  out[1] = cs.curves[1][g];
  out[2] = cs.curves[2][b];
}

void convertRGBToCIE_XYZ(const ColorSpace& in, const Vector3& rgb, Vector3& xyz) {
  matrixMultiplyByVector(in.conversionMatrix, rgb, xyz);
}

void convertCIE_XYZToRGB(const ColorSpace& out, const Vector3& xyz, Vector3& rgb) {
  matrixMultiplyByVector(out.inverseConversionMatrix, xyz, rgb);
}

void multiplyPixelValues(Vector3& v, double factor) {
  // Off at 0.0, for negative factors and for NaN.
  if (factor > 0.0) {
    for (double& e : v) e *= factor;
  }
}

void applyTransferFunctionInverse(const ColorSpace& cs, const Vector3& v, unsigned char& r, unsigned char& g,
                                  unsigned char& b) {
  r = searchCurve(cs.curves[0], v[0]);
  g = searchCurve(cs.curves[1], v[1]);
  b = searchCurve(cs.curves[2], v[2]);
}

void convertColorSpace(const ColorSpace& in, const ColorSpace& out, double pushFactor, const unsigned char* inR,
                       const unsigned char* inG, const unsigned char* inB, unsigned char* outR, unsigned char* outG,
                       unsigned char* outB) {
  // Local copies let the output pointers equal the input pointers.
  unsigned char r = *inR;
  unsigned char g = *inG;
  unsigned char b = *inB;
  convertPixel(in, out, pushFactor, r, g, b);
  *outR = r;
  *outG = g;
  *outB = b;
}

// The count is in pixels, not bytes: 100 pixels read and write 300 bytes. dst may equal src, but a
// dst starting partway into the source row would overwrite pixels not yet read.
void convertColorSpaceRow(const ColorSpace& in, const ColorSpace& out, double pushFactor, const unsigned char* src,
                          unsigned char* dst, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, src += 3, dst += 3) {
    unsigned char r = src[0];
    unsigned char g = src[1];
    unsigned char b = src[2];
    convertPixel(in, out, pushFactor, r, g, b);
    dst[0] = r;
    dst[1] = g;
    dst[2] = b;
  }
}
