// SPDX-License-Identifier: Apache-2.0
// Saturation: moves the primaries along the line through the white point.
#include "engine_io.h"
#include "tinctora.h"

// Scales each primary's distance from the white point in the x, y plane by its own factor,
// changing the matrix in place. The white is first reduced from XYZ to x, y. setUpParameters calls
// this before computeConversionMatrices, which has to see the moved primaries.
void adjustChromaticityMatrixCoordinates(Matrix3x3& chromaticity, const Vector3& whitePoint, double fr, double fg,
                                         double fb, const EngineMessageContext& messages) {
  const double S = (whitePoint[0] + whitePoint[1]) + whitePoint[2];
  const double wx = whitePoint[0] / S;
  const double wy = whitePoint[1] / S;

  if (messages.shows(MSG_DIAG)) printMatrix(chromaticity, messages.handler());
  messages.message(MSG_DIAG,
                   formatText("Adjusting color space chromaticity matrix by factors:\n%.3lf  %.3lf  %.3lf", fr, fg, fb));

  const double factors[3] = {fr, fg, fb};
  for (int c = 0; c < 3; ++c) {
    const double f = factors[c];
    // Factor 1 keeps x and 0 gives the white's: x 0.64, white 0.31 and factor 1.2 give 0.706.
    const double x = f * chromaticity[c] + wx * (1 - f);
    const double y = f * chromaticity[3 + c] + (1 - f) * wy;
    chromaticity[c] = x;
    chromaticity[3 + c] = y;
    // Keeps the column's sum at 1.
    chromaticity[6 + c] = 1 - (x + y);
  }

  if (messages.shows(MSG_DIAG)) printMatrix(chromaticity, messages.handler());
}
