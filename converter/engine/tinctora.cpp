// SPDX-License-Identifier: Apache-2.0
// Colour-space construction: built-in spaces, set-up of a run, the RGB <-> XYZ
// matrices and the diagnostic dumps.
#include "tinctora.h"

#include "colorspace_check.h"
#include "colorspace_file.h"
#include "engine_io.h"

namespace {

// Primaries as X, Y, Z of red, green and blue; the same white for both spaces.
constexpr double kInputPrimaries[3][3] = {
    {0.52858, 0.280212, 0.060455},    // Minolta DiMage 5/7 red
    {0.412567, 0.827759, -0.034973},  // green
    {0.02301, -0.107986, 0.799408},   // blue
};
constexpr double kOutputPrimaries[3][3] = {
    {0.436066, 0.222488, 0.013916},  // sRGB red
    {0.385147, 0.716873, 0.097076},  // green
    {0.143066, 0.060608, 0.714096},  // blue
};
constexpr double kWhitePoint[3] = {0.977203, 0.999985, 0.875504};

void resetCurves(ColorSpace& cs) {
  for (ToneCurve& curve : cs.curves) {
    curve.fill(-1.0);  // not set yet
    curve[0] = 0.0;
    curve[255] = 1.0;
  }
  cs.exactCurves = {};
}

void useBuiltInSpace(ColorSpace& cs, int selector) {
  populateWhitePointVector(cs.whitePointVector);
  populateChromaticityMatrix(cs.chromaticityMatrix, selector);
  populateTransferFunction(cs, dimageCurve);
}

// A space from a file that could not convert (white, black or undefined
// pixels) ends the run before any picture is touched.
void readUsableParameterFile(ColorSpace& cs, const std::string& fileName, const EngineMessageContext& messages) {
  const ColorSpaceFileKind kind = readColorSpaceFile(cs, fileName, messages);
  const std::string fault = colorSpaceFault(cs);
  if (!fault.empty()) {
    const char* what = kind == ColorSpaceFileKind::IccProfile ? "ICC profile " : "Parameter file ";
    messages.fatal(what + fileName + " cannot be used: " + fault);
  }
}

}  // namespace

void initColorSpaces(ColorSpace& in, ColorSpace& out) {
  resetCurves(in);
  resetCurves(out);
}

void setUpParameters(const EngineSettings& settings, EngineMessageHandler& handler, ColorSpace& in, ColorSpace& out) {
  const EngineMessageContext messages(handler, settings.verbosity);
  initColorSpaces(in, out);

  if (settings.inParamFile.empty()) {
    messages.message(MSG_PROGRESS, "No input color space file specified -- using defaults");
    useBuiltInSpace(in, 0);
  } else {
    readUsableParameterFile(in, settings.inParamFile, messages);
  }

  if (settings.outParamFile.empty()) {
    messages.message(MSG_PROGRESS, "No output color space file specified -- using defaults");
    useBuiltInSpace(out, 1);
  } else {
    readUsableParameterFile(out, settings.outParamFile, messages);
  }

  // Exact comparisons: a factor that is not a number counts as a change.
  const double* g = settings.gammaFactor;
  if (g[0] != 1.0 || g[1] != 1.0 || g[2] != 1.0) {
    modifyTransferFunctionRanges(out, g[0], g[1], g[2], messages);
    out.iccProfile.clear();  // the profile no longer describes the space
  }
  const double* s = settings.saturationFactor;
  if (s[0] != 1.0 || s[1] != 1.0 || s[2] != 1.0) {
    adjustChromaticityMatrixCoordinates(out.chromaticityMatrix, out.whitePointVector, s[0], s[1], s[2], messages);
    out.iccProfile.clear();
  }

  computeConversionMatrices(in, handler);
  computeConversionMatrices(out, handler);

  if (messages.shows(MSG_DIAG)) {
    printColorSpace(in, "Input Color Space", handler);
    printColorSpace(out, "Output Color Space", handler);
  }
}

void populateTransferFunction(ColorSpace& cs, const ToneCurve& table) {
  for (ToneCurve& curve : cs.curves) curve = table;
  cs.exactCurves = {};
}

void populateChromaticityMatrix(Matrix3x3& m, int selector) {
  const auto& primaries = selector == 0 ? kInputPrimaries : kOutputPrimaries;
  for (int p = 0; p < 3; ++p) {
    const double X = primaries[p][0];
    const double Y = primaries[p][1];
    const double Z = primaries[p][2];
    const double S = (X + Y) + Z;
    m[p] = X / S;
    m[3 + p] = Y / S;
    m[6 + p] = Z / S;
  }
}

void populateWhitePointVector(Vector3& v) {
  for (int i = 0; i < 3; ++i) v[i] = kWhitePoint[i];
}

void computeConversionMatrices(ColorSpace& cs, EngineMessageHandler& messages) {
  // A singular chromaticity matrix leaves the scales at zero: the space then
  // converts every colour to black instead of failing.
  Matrix3x3 inverseChromaticity = {};
  invert(cs.chromaticityMatrix, inverseChromaticity, messages);
  Vector3 scale;
  matrixMultiplyByVector(inverseChromaticity, cs.whitePointVector, scale);
  multiplyByTransposeOfVector(cs.chromaticityMatrix, scale, cs.conversionMatrix);
  invert(cs.conversionMatrix, cs.inverseConversionMatrix, messages);
}

void printColorSpace(const ColorSpace& cs, const char* title, EngineMessageHandler& messages) {
  messages.write(formatText("\n *** %s: Color Space Information ***\n", title));
  messages.write("\nChromaticity Matrix:\n");
  printMatrix(cs.chromaticityMatrix, messages);
  messages.write("\nWhite Point Vector:\n");
  printVector(cs.whitePointVector, messages);
  messages.write("\nConversion Matrix:\n");
  printMatrix(cs.conversionMatrix, messages);
  messages.write("\nInverse Conversion Matrix:\n");
  printMatrix(cs.inverseConversionMatrix, messages);
  messages.write("\nTonal Reproduction Curve:\n");
  printTransferFunction(cs, messages);
  messages.write("\n\n *** End Color Space Information *** \n");
}

int printTransferFunction(const ColorSpace& cs, EngineMessageHandler& messages) {
  std::string text = "\n";
  for (int i = 0; i < 256; ++i) {
    text += formatText("%d: r=%.4lf   g=%.4lf   b=%.4lf\n", i, cs.curves[0][i], cs.curves[1][i], cs.curves[2][i]);
  }
  messages.write(text);
  return 0;
}
