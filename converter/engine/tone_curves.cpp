// SPDX-License-Identifier: Apache-2.0
// Tone reproduction curves: power-law generation, filling of unset entries
// and the brightness adjustment by range. All of it runs on the 256-entry
// tables once per run, never per pixel.
#include <cmath>

#include "engine_io.h"
#include "tinctora.h"

namespace {

inline bool writesCurve(int selector, int channel) { return selector == 0 || selector == channel + 1; }

void interpolateCurve(ToneCurve& t, bool& interpolated) {
  int last = t[0] >= 0.0 ? 0 : -1;
  for (int i = 0; i < 256; ++i) {
    if (t[i] < 0.0 && last < 0) {
      last = i - 1;  // the entry before the gap
      interpolated = true;
    } else if (t[i] > -0.0001 && last >= 0) {
      for (int j = last + 1; j < i; ++j) {
        t[j] = ((i - j) * t[last] + (j - last) * t[i]) / (i - last);
      }
      last = -1;
    }
  }
}

}  // namespace

void getWeights(double x, double& ws, double& wm, double& wh) {
  if (x < 0.5) {
    ws = 1 - (x + x);
    wh = 0;
  } else {
    ws = 0;
    wh = (x - 0.5) * 2;
  }
  wm = 1 - (std::fabs(0.5 - x) * 2);
}

void generateTransferFunctionFromGamma(ColorSpace& cs, double a, double b, double c, double f, int selector,
                                       const EngineMessageContext& messages) {
  messages.message(MSG_DIAG, formatText("Generating tone reproduction curve (%d)", selector));
  // One expression for the entries and for the curve between them, so that
  // the function gives exactly entry i at i / 255.
  const ExactCurve curve = [a, b, c, f](double x) {
    double ws, wm, wh;
    getWeights(x, ws, wm, wh);
    const double p1 = std::pow(x, a * f);
    const double p2 = std::pow(x, b * f);
    const double p3 = std::pow(x, c * f);
    return (p1 * ws + p2 * wm) + p3 * wh;
  };
  for (int channel = 0; channel < 3; ++channel) {
    if (!writesCurve(selector, channel)) continue;
    for (int i = 0; i < 256; ++i) cs.curves[channel][i] = curve(i / 255.0);
    cs.exactCurves[channel] = curve;
  }
  if (messages.shows(MSG_DIAG)) printTransferFunction(cs, messages.handler());
}

void interpolateTransferFunctionPoints(ColorSpace& cs, const EngineMessageContext& messages) {
  bool interpolated = false;
  for (ToneCurve& curve : cs.curves) interpolateCurve(curve, interpolated);
  if (interpolated && messages.shows(MSG_DIAG)) {
    messages.message(MSG_DIAG, "Interpolation performed on tone reproduction curve:");
    printTransferFunction(cs, messages.handler());
  }
}

void modifyTransferFunctionRanges(ColorSpace& cs, double shadows, double midtones, double highlights,
                                  const EngineMessageContext& messages) {
  messages.message(MSG_DIAG,
                   formatText("Adjusting output color space tone reproduction curve:\n   Shadows:%0.3lf   Midtones:%0.3lf"
                              "   Highlights:%0.3lf",
                              shadows, midtones, highlights));
  for (int i = 0; i < 256; ++i) {
    const double x = i / 255.0;
    double ws, wm, wh;
    getWeights(x, ws, wm, wh);
    // The exponent follows the entry's position, not its value.
    const double exponent = (shadows * ws + midtones * wm) + highlights * wh;
    for (ToneCurve& curve : cs.curves) curve[i] = std::pow(curve[i], exponent);
  }
  cs.exactCurves = {};
}
