// Dense linear algebra of the homography and the blush fit: row-major arrays
// of doubles (element (i, j) of an r × c matrix at i·c + j), owned and sized
// by the caller; scratch storage lives only inside a call.
#pragma once

#include <cstdint>

namespace QVMakeUpLab {

// An integer pixel point of the solvers (not the global pupil-finder point).
struct MyPoint_tag {
  int32_t x;
  int32_t y;
};

// Maps (x, y) to (a·x + b·y + c, d·x + e·y + f).
struct MyMatrix2x3_tag {
  double a, b, c;
  double d, e, f;
};

// Nine doubles in row order.
struct MyMatrix3x3_tag {
  double h00, h01, h02;
  double h10, h11, h12;
  double h20, h21, h22;
};

// Singular value decomposition a = U·Σ·Vᵀ (Golub–Kahan–Reinsch). On return a
// holds the singular values, descending, on its diagonal (and what is left of
// the superdiagonal above it), u holds U (m × m, vectors as columns) and v
// holds Vᵀ (n × n, row j = the right vector of the j-th largest value).
// Elements within 1e-10 of zero count as zero; eps is the relative size below
// which a bidiagonal element is negligible; ka ≥ max(m, n) + 1. Returns
// max(0, min(m, n − 2)), or −1 when a value needs more than 30 sweeps.
int dluav(double* a, int m, int n, double* u, double* v, double eps, int ka);
// Givens rotation (c, s) with radius *r from x and y; when |x| + |y| < 1e-10
// it gives c = 1, s = 0, r = 0.
void sss(double x, double y, double* c, double* s, double* r);
// Writes the diagonal s and superdiagonal e back into a (m × n, zero
// elsewhere) and transposes the n × n matrix v in place.
void ppp(double* a, const double* s, const double* e, double* v, int m, int n);

// Cholesky solve of A·X = B for a symmetric positive definite m × m A (row
// stride sa); B is m × k with row stride sb and receives X (null: factorise
// only). False, with B untouched, when a pivot falls below
// 4.94065645841247e-30. A keeps L below its diagonal and 1/L(i, i) on it.
bool SolveJacobi(double* A, int sa, int m, double* B, int sb, int k);
// In-place Gauss–Jordan inverse with full pivoting; 0 when singular.
int rinv(double* a, int n);
// 1 and dst = src⁻¹ (adjugate over determinant); 0, dst untouched, when
// |det| < 1e-10.
int HomoMatrixInvert3x3(const double* src, double* dst);
// Inverse of the affine map [a b c; d e f]; the determinant is not tested.
void AffineMatrixIntert2x3(const double* src, double* dst);
// dst (c × r) = srcᵀ (r × c).
void Mxtranspose(const double* src, double* dst, int r, int c);
// P (m × k) = A (m × n) · B (n × k).
void damul(const double* A, const double* B, int m, int n, int k, double* P);
// out = L·M·R.
void MatriMutipleFromDecom(const MyMatrix3x3_tag& M, const MyMatrix3x3_tag& L, const MyMatrix3x3_tag& R,
                           MyMatrix3x3_tag& out);
void array2Matrix(const double* src, MyMatrix3x3_tag& dst);
void Matrix2Array(const MyMatrix3x3_tag& src, double* dst);
// Sums of squares (no square root).
double VectTwo_Norm(const double* v, int n);
double MatrixNorm(const MyMatrix3x3_tag* m);

}  // namespace QVMakeUpLab
