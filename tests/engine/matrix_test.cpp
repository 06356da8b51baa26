// SPDX-License-Identifier: Apache-2.0
#include <cmath>
#include <limits>

#include "engine_test_support.h"
#include "matrix.h"

namespace {

using MatrixTest = EngineTest;

// Exercises the 3x3 matrix and vector routines with small inputs whose results can be worked out
// by hand, so most comparisons are exact. Matrices are nine doubles stored row by row, which is
// why the product loop reads row r, column k at 3 * r + k. The calls that can refuse, invert and
// divideBy, return 1 when done and 0 when refused, and a refusal must leave the target as it was.
// Printed text goes through messages() and is read back with output() or takeOutput().
TEST_F(MatrixTest, DeterminantOfKnownMatrices) {
  EXPECT_EQ(determinant({2, 0, 0, 0, 3, 0, 0, 0, 4}), 24.0);
  // Along the first row: 1 * (50 - 48) - 2 * (40 - 42) + 3 * (32 - 35) = 2 + 4 - 9 = -3.
  EXPECT_EQ(determinant({1, 2, 3, 4, 5, 6, 7, 8, 10}), -3.0);
  // The second row is twice the first, so the rows are dependent; the singular inversion test uses
  // the same matrix.
  EXPECT_EQ(determinant({1, 2, 3, 2, 4, 6, 7, 8, 9}), 0.0);
}

TEST_F(MatrixTest, InvertsWithUnitDeterminantExactly) {
  // det = 1, so the adjugate is the inverse and every step is exact.
  const Matrix3x3 m = {1, 2, 3, 0, 1, 4, 5, 6, 0};
  Matrix3x3 inv;
  ASSERT_EQ(invert(m, inv, messages()), 1);
  // This is the transpose of the cofactors expected further down: their first row, -24, 20, -5, is
  // the first column here.
  const Matrix3x3 expected = {-24, 18, 5, 20, -15, -4, -5, 4, 1};
  EXPECT_EQ(inv, expected);
  EXPECT_EQ(output(), "");
}

TEST_F(MatrixTest, InverseTimesMatrixIsIdentity) {
  const Matrix3x3 m = {0.64, 0.3, 0.15, 0.33, 0.6, 0.06, 0.03, 0.1, 0.79};
  Matrix3x3 inv;
  ASSERT_EQ(invert(m, inv, messages()), 1);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += m[3 * r + k] * inv[3 * k + c];
      EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-14);
    }
  }
}

TEST_F(MatrixTest, SingularMatrixLeavesDestinationAndPrintsOnStandardOutput) {
  // Nines make even a partial write to the destination show up in the comparison.
  Matrix3x3 out = {9, 9, 9, 9, 9, 9, 9, 9, 9};
  const Matrix3x3 before = out;
  EXPECT_EQ(invert({1, 2, 3, 2, 4, 6, 7, 8, 9}, out, messages()), 0);
  EXPECT_EQ(out, before);
  EXPECT_EQ(output(), "Cannot invert a matrix whose determinant is zero!\n");
}

TEST_F(MatrixTest, DivideByZeroLeavesMatrix) {
  Matrix3x3 m = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(divideBy(m, 0.0), 0);
  EXPECT_EQ(m, (Matrix3x3{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Divides the same matrix again, so this half also relies on the refused call having changed
  // nothing.
  EXPECT_EQ(divideBy(m, 2.0), 1);
  EXPECT_EQ(m, (Matrix3x3{0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5}));
}

TEST_F(MatrixTest, CofactorTransposeAndProducts) {
  Matrix3x3 cof;
  cofactor({1, 2, 3, 0, 1, 4, 5, 6, 0}, cof);
  EXPECT_EQ(cof, (Matrix3x3{-24, 20, -5, 18, -15, 4, 5, -4, 1}));

  Matrix3x3 t = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  transpose3x3(t, t);  // in place is allowed
  EXPECT_EQ(t, (Matrix3x3{1, 4, 7, 2, 5, 8, 3, 6, 9}));

  Matrix3x3 scaled;
  // The vector scales columns, not rows: the first row 1, 2, 3 becomes 1 * 10, 2 * 100, 3 * 1000.
  multiplyByTransposeOfVector({1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 100, 1000}, scaled);
  EXPECT_EQ(scaled, (Matrix3x3{10, 200, 3000, 40, 500, 6000, 70, 800, 9000}));

  Vector3 v = {1, 10, 100};
  // Source and destination are the same vector, so its old values must be read before they are
  // overwritten. The first row gives 1 + 20 + 300 = 321.
  matrixMultiplyByVector({1, 2, 3, 4, 5, 6, 7, 8, 9}, v, v);
  EXPECT_EQ(v, (Vector3{321, 654, 987}));
}

TEST_F(MatrixTest, SumsLeftToRight) {
  // (1e16 + 1) + -1e16 is 0 in double; any other order would give 1 or 2.
  Vector3 out;
  matrixMultiplyByVector({1e16, 1, -1e16, 0, 0, 0, 0, 0, 0}, {1, 1, 1}, out);
  EXPECT_EQ(out[0], 0.0);
}

TEST_F(MatrixTest, DumpFormats) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Covers the awkward values: 0.000004 rounds to zero at five decimals, negative zero keeps its
  // sign, and nan prints as a word.
  printMatrix({1, -2.5, 0.000004, 123.456789, 0, -0.0, nan, 1e6, 0.333333}, messages());
  EXPECT_EQ(takeOutput(),
            "\n"
            "\n | 1.00000  -2.50000  0.00000 |"
            "\n | 123.45679  0.00000  -0.00000 |"
            "\n | nan  1000000.00000  0.33333 |"
            "\n\n");
  printVector({0.977203, -1, 2}, messages());
  EXPECT_EQ(takeOutput(), "\n\n | 0.97720 |\n | -1.00000 |\n | 2.00000 |\n\n");
}

}  // namespace
