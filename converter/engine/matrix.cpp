// SPDX-License-Identifier: Apache-2.0
// 3x3 matrix routines. The sums and products are written out one by one so
// that every result is the same, bit for bit, on every build.
#include "matrix.h"

#include <string>

#include "engine_io.h"

namespace {

// Inverts 3x3 matrices by way of the adjugate, and supplies the products, column scaling and
// diagnostic prints used in building colour spaces. An inversion takes the determinant first, then
// the cofactors, transposes them and divides by the determinant. Routines with a destination
// matrix or vector build their result in a local and copy it out last, so the destination may be
// the same object as an input.
inline double at(const Matrix3x3& m, int r, int c) { return m[3 * r + c]; }

// Determinant of the 2x2 minor that leaves out row r and column c; rows and
// columns are kept in ascending order.
double minor(const Matrix3x3& m, int r, int c) {
  // The two indices that remain: leaving out 0 gives 1 and 2, leaving out 1 gives 0 and 2, leaving
  // out 2 gives 0 and 1.
  const int r1 = r == 0 ? 1 : 0;
  const int r2 = r == 2 ? 1 : 2;
  const int c1 = c == 0 ? 1 : 0;
  const int c2 = c == 2 ? 1 : 2;
  return at(m, r1, c1) * at(m, r2, c2) - at(m, r1, c2) * at(m, r2, c1);
}

}  // namespace

double determinant(const Matrix3x3& m) {
  const double b0 = m[4] * m[8] - m[5] * m[7];
  const double b1 = m[3] * m[8] - m[5] * m[6];
  const double b2 = m[3] * m[7] - m[4] * m[6];
  const double p0 = m[0] * b0;
  const double p1 = m[1] * b1;
  const double p2 = m[2] * b2;
  // Expansion along the first row, whose signs run plus, minus, plus.
  return (p0 - p1) + p2;
}

void cofactor(const Matrix3x3& m, Matrix3x3& out) {
  Matrix3x3 result;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // minor() carries no sign, so the checkerboard is applied here: (0, 1) is negated, (1, 1) is
      // not.
      const double sign = ((r + c) % 2 == 0) ? 1.0 : -1.0;
      result[3 * r + c] = sign * minor(m, r, c);
    }
  }
  out = result;
}

void transpose3x3(const Matrix3x3& m, Matrix3x3& out) {
  Matrix3x3 result;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) result[3 * r + c] = m[3 * c + r];
  }
  out = result;
}

int divideBy(Matrix3x3& m, double d) {
  // -0.0 compares equal to 0.0 and is refused too; a NaN is not, and would spread to every
  // element.
  if (d == 0.0) return 0;
  for (double& e : m) e = e / d;
  return 1;
}

void multiplyByTransposeOfVector(const Matrix3x3& m, const Vector3& v, Matrix3x3& out) {
  Matrix3x3 result;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) result[3 * r + c] = m[3 * r + c] * v[c];
  }
  out = result;
}

int invertQuietly(const Matrix3x3& m, Matrix3x3& out) {
  const double d = determinant(m);
  // Only an exact zero is refused: a nearly singular matrix still gets an inverse, with very large
  // elements. After this test divideBy cannot refuse, so its result is not looked at.
  if (d == 0.0) return 0;
  Matrix3x3 cofactors;
  cofactor(m, cofactors);
  Matrix3x3 adjugate;
  transpose3x3(cofactors, adjugate);
  divideBy(adjugate, d);
  out = adjugate;
  return 1;
}

// On failure out keeps what the caller put there; computeConversionMatrices relies on that when it
// passes a zeroed matrix.
int invert(const Matrix3x3& m, Matrix3x3& out, EngineMessageHandler& messages) {
  if (invertQuietly(m, out)) return 1;
  messages.write("Cannot invert a matrix whose determinant is zero!\n");
  return 0;
}

void matrixMultiplyByVector(const Matrix3x3& m, const Vector3& v, Vector3& out) {
  Vector3 result;
  for (int r = 0; r < 3; ++r) {
    result[r] = (m[3 * r] * v[0] + m[3 * r + 1] * v[1]) + m[3 * r + 2] * v[2];
  }
  out = result;
}

void printMatrix(const Matrix3x3& m, EngineMessageHandler& messages) {
  std::string text = "\n";
  for (int r = 0; r < 3; ++r) {
    text += formatText("\n | %0.5lf  %0.5lf  %0.5lf |", m[3 * r], m[3 * r + 1], m[3 * r + 2]);
  }
  text += "\n\n";
  messages.write(text);
}

void printVector(const Vector3& v, EngineMessageHandler& messages) {
  std::string text = "\n";
  for (double e : v) text += formatText("\n | %0.5lf |", e);
  text += "\n\n";
  messages.write(text);
}
