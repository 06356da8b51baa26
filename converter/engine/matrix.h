// SPDX-License-Identifier: Apache-2.0
// 3x3 matrix routines of the colour engine. Every operation writes its result
// to a separate destination and sums its terms in a fixed order, so results
// are reproducible bit for bit.
#pragma once

#include <array>

class EngineMessageHandler;

using Matrix3x3 = std::array<double, 9>;  // row by row: (r, c) at 3r + c
using Vector3 = std::array<double, 3>;

double determinant(const Matrix3x3& m);
void cofactor(const Matrix3x3& m, Matrix3x3& out);
void transpose3x3(const Matrix3x3& m, Matrix3x3& out);
// Divides every element by d in place; returns 0 and leaves m alone when d == 0.0.
int divideBy(Matrix3x3& m, double d);
// out = m * diag(v)
void multiplyByTransposeOfVector(const Matrix3x3& m, const Vector3& v, Matrix3x3& out);
// Returns 0 and leaves out alone when the determinant is exactly 0.0.
int invertQuietly(const Matrix3x3& m, Matrix3x3& out);
// The same, telling `messages` when the matrix cannot be inverted.
int invert(const Matrix3x3& m, Matrix3x3& out, EngineMessageHandler& messages);
// out[r] = (m(r,0) v[0] + m(r,1) v[1]) + m(r,2) v[2]
void matrixMultiplyByVector(const Matrix3x3& m, const Vector3& v, Vector3& out);

void printMatrix(const Matrix3x3& m, EngineMessageHandler& messages);
void printVector(const Vector3& v, EngineMessageHandler& messages);
