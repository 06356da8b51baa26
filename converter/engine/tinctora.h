// SPDX-License-Identifier: Apache-2.0
// Colour spaces, tone curves, adjustments and the per-pixel conversion.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine_io.h"
#include "matrix.h"

using ToneCurve = std::array<double, 256>;  // code value -> linear intensity; < 0 = not set yet

// A curve's value at any position x in [0, 1], where the space defines its
// curve exactly (a "gamma of" line, an ICC curve) rather than by its entries.
// At x = i / 255.0 it gives exactly the table's entry i. Only the 16-bit
// conversion reads between the entries; the 8-bit one never needs it.
using ExactCurve = std::function<double(double)>;

struct ColorSpace {
  ToneCurve curves[3] = {};  // red, green, blue
  // Each curve's own function where it has one; empty where the entries are
  // all there is. Whatever changes a table's entries clears its function.
  std::array<ExactCurve, 3> exactCurves;
  Matrix3x3 chromaticityMatrix = {};
  Vector3 whitePointVector = {};
  Matrix3x3 conversionMatrix = {};         // linear RGB -> XYZ
  Matrix3x3 inverseConversionMatrix = {};  // XYZ -> linear RGB
  // The ICC profile the space was read from, byte for byte, while no
  // adjustment has changed the space; empty otherwise.
  std::vector<std::uint8_t> iccProfile;
};

// What set-up needs from the run's options.
struct EngineSettings {
  std::string inParamFile;   // empty = built-in input space
  std::string outParamFile;  // empty = built-in output space
  double gammaFactor[3] = {1.0, 1.0, 1.0};       // shadows, mid-tones, highlights
  double saturationFactor[3] = {1.0, 1.0, 1.0};  // red, green, blue
  int verbosity = 3;
};

extern const ToneCurve dimageCurve;

// Set-up (once per conversion). Whatever it says goes to `messages`, and
// only there: set-ups on different threads may each pass their own.
void initColorSpaces(ColorSpace& in, ColorSpace& out);
void setUpParameters(const EngineSettings& settings, EngineMessageHandler& messages, ColorSpace& in, ColorSpace& out);
void populateTransferFunction(ColorSpace& cs, const ToneCurve& table);
void populateChromaticityMatrix(Matrix3x3& m, int selector);  // 0 = input primaries, else output
void populateWhitePointVector(Vector3& v);
void computeConversionMatrices(ColorSpace& cs, EngineMessageHandler& messages);

// Tone curves and brightness.
void getWeights(double x, double& ws, double& wm, double& wh);
void generateTransferFunctionFromGamma(ColorSpace& cs, double a, double b, double c, double f, int selector,
                                       const EngineMessageContext& messages);
void interpolateTransferFunctionPoints(ColorSpace& cs, const EngineMessageContext& messages);
void modifyTransferFunctionRanges(ColorSpace& cs, double shadows, double midtones, double highlights,
                                  const EngineMessageContext& messages);

// Saturation.
void adjustChromaticityMatrixCoordinates(Matrix3x3& chromaticity, const Vector3& whitePoint, double fr, double fg,
                                         double fb, const EngineMessageContext& messages);

// Per-pixel conversion, step by step.
void applyTransferFunction(const ColorSpace& cs, unsigned char r, unsigned char g, unsigned char b, Vector3& out);
void convertRGBToCIE_XYZ(const ColorSpace& in, const Vector3& rgb, Vector3& xyz);
void convertCIE_XYZToRGB(const ColorSpace& out, const Vector3& xyz, Vector3& rgb);
void multiplyPixelValues(Vector3& v, double factor);
void applyTransferFunctionInverse(const ColorSpace& cs, const Vector3& v, unsigned char& r, unsigned char& g,
                                  unsigned char& b);
// Reads all three inputs before writing any output, so they may alias.
void convertColorSpace(const ColorSpace& in, const ColorSpace& out, double pushFactor, const unsigned char* inR,
                       const unsigned char* inG, const unsigned char* inB, unsigned char* outR, unsigned char* outG,
                       unsigned char* outB);
// Converts `pixels` interleaved R, G, B triples; gives, pixel for pixel, the
// same codes as convertColorSpace. dst may be the same buffer as src.
void convertColorSpaceRow(const ColorSpace& in, const ColorSpace& out, double pushFactor, const unsigned char* src,
                          unsigned char* dst, std::size_t pixels);

// Diagnostics (standard output through the given handler).
void printColorSpace(const ColorSpace& cs, const char* title, EngineMessageHandler& messages);
int printTransferFunction(const ColorSpace& cs, EngineMessageHandler& messages);
