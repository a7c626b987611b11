/*
 * Provides small dense matrix routines and, built on them, the fitting and applying of a
 * plane-to-plane mapping. luImpl does the elimination behind LU, which invert and solve fall back
 * on where their closed forms for sizes up to 3 don't apply. findHomography turns point pairs into
 * a 9 x 9 system and takes its solution from eigen, which runs Jacobi; perspectiveTransform
 * applies the result. Failure shows as a return of 0 or an empty matrix. VixMat counts its step in
 * elements, while LU and Jacobi take bytes, hence the factors of sizeof(double).
 */
#include "editsdk/vix/VixMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VixZT {

namespace {

constexpr double kDblEps = 2.220446049250313e-16;

template <typename T>
T& el(T* base, size_t stepBytes, int r, int c) {
  return *reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(base) + r * stepBytes + c * sizeof(T));
}

// Gaussian elimination with row pivoting, in place. Returns 0 if a pivot is below eps, otherwise
// the sign of the row swaps. B, if given, is overwritten with the solution. The diagonal of A ends
// up holding reciprocal pivots: for rows (0, 2) and (4, 0) it is 0.25 and 0.5 with sign -1, so the
// determinant is -1 / (0.25 * 0.5) = -8. Entries below the diagonal are left as they were, not
// zeroed.
template <typename T>
int luImpl(T* A, size_t astep, int n, T* B, size_t bstep, int m, T eps) {
  int sign = 1;
  for (int i = 0; i < n; ++i) {
    int k = i;
    for (int j = i + 1; j < n; ++j)
      if (std::abs(el(A, astep, j, i)) > std::abs(el(A, astep, k, i))) k = j;
    if (std::abs(el(A, astep, k, i)) < eps) return 0;
    if (k != i) {
      for (int c = i; c < n; ++c) std::swap(el(A, astep, i, c), el(A, astep, k, c));
      if (B)
        for (int c = 0; c < m; ++c) std::swap(el(B, bstep, i, c), el(B, bstep, k, c));
      sign = -sign;
    }
    const T d = -1 / el(A, astep, i, i);
    for (int j = i + 1; j < n; ++j) {
      const T alpha = el(A, astep, j, i) * d;
      for (int c = i + 1; c < n; ++c) el(A, astep, j, c) += alpha * el(A, astep, i, c);
      if (B)
        for (int c = 0; c < m; ++c) el(B, bstep, j, c) += alpha * el(B, bstep, i, c);
    }
    // Stores 1 / pivot, so the back substitution below multiplies instead of dividing.
    el(A, astep, i, i) = -d;
  }
  if (B) {
    // Runs from the last row up, since row i needs the finished solutions of the rows beneath it.
    for (int i = n - 1; i >= 0; --i)
      for (int c = 0; c < m; ++c) {
        T s = el(B, bstep, i, c);
        for (int k = i + 1; k < n; ++k) s -= el(A, astep, i, k) * el(B, bstep, k, c);
        el(B, bstep, i, c) = s * el(A, astep, i, i);
      }
  }
  return sign;
}

double det3(const VixMat<double>& a) {
  return a.at(0, 0) * (a.at(1, 1) * a.at(2, 2) - a.at(1, 2) * a.at(2, 1)) -
         a.at(0, 1) * (a.at(1, 0) * a.at(2, 2) - a.at(1, 2) * a.at(2, 0)) +
         a.at(0, 2) * (a.at(1, 0) * a.at(2, 1) - a.at(1, 1) * a.at(2, 0));
}

// Computes src^T * src if aTa is set, else src * src^T. Just the upper triangle is summed, and
// completeSymm mirrors it. dst is cleared before src is read, so the two must be different
// matrices; a non-empty dst must already be n x n.
template <typename T>
void mulTransposedImpl(const VixMat<T>& src, VixMat<T>& dst, bool aTa) {
  const uint32_t n = aTa ? src.cols : src.rows, inner = aTa ? src.rows : src.cols;
  if (dst.empty()) dst.create(n, n, 1);
  dst.setTo(0);
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = i; j < n; ++j) {
      T s = 0;
      for (uint32_t k = 0; k < inner; ++k)
        s += aTa ? src.at(k, i) * src.at(k, j) : src.at(i, k) * src.at(j, k);
      dst.at(i, j) = s;
    }
  completeSymm(dst, 0);
}

template <typename T>
void transposeImpl(const VixMat<T>& src, VixMat<T>& dst) {
  if (dst.empty()) dst.create(src.cols, src.rows, 1);
  for (uint32_t i = 0; i < src.rows; ++i)
    for (uint32_t j = 0; j < src.cols; ++j) dst.at(j, i) = src.at(i, j);
}

// With lowerToUpper 0 the upper triangle is copied into the lower one, otherwise the reverse. The
// diagonal stays as it is.
template <typename T>
void completeSymmImpl(VixMat<T>& m, int64_t lowerToUpper) {
  for (uint32_t i = 0; i < m.rows; ++i)
    for (uint32_t j = 0; j < m.cols; ++j)
      if ((lowerToUpper == 0 && j < i) || (lowerToUpper != 0 && j > i)) m.at(i, j) = m.at(j, i);
}

}  // namespace

int LU(float* A, size_t astep, int n, float* B, size_t bstep, int m) {
  return luImpl<float>(A, astep, n, B, bstep, m, 1.1920929e-6f);
}
int LU(double* A, size_t astep, int n, double* B, size_t bstep, int m) {
  return luImpl<double>(A, astep, n, B, bstep, m, 2.220446049250313e-14);
}

// Returns 1 on success. A singular matrix gives 0 and a zeroed dst, while a refused method or
// shape gives 0 with dst untouched.
int invert(const VixMat<double>& src, VixMat<double>& dst, int method) {
  if (method != DECOMP_LU && method != DECOMP_CHOLESKY) return 0;
  const uint32_t n = src.cols;
  if (n == 0 || src.rows != n) return 0;
  // An output of another size is refused untouched rather than overrun.
  if (!dst.empty() && (dst.rows != n || dst.cols != n || dst.channels != 1)) return 0;
  if (dst.empty()) dst.create(n, n, 1);
  if (n <= 3) {
    if (n == 1) {
      if (src.at(0, 0) == 0) { dst.setTo(0); return 0; }
      dst.at(0, 0) = 1 / src.at(0, 0);
      return 1;
    }
    if (n == 2) {
      const double d = src.at(0, 0) * src.at(1, 1) - src.at(0, 1) * src.at(1, 0);
      if (d == 0) { dst.setTo(0); return 0; }
      // Taken out before dst is written, so for this size dst may be src itself. Rows (4, 7) and
      // (2, 6) have d = 10 and give (0.6, -0.7) and (-0.2, 0.4).
      const double a = src.at(0, 0), b = src.at(0, 1), c = src.at(1, 0), e = src.at(1, 1);
      dst.at(0, 0) = e / d;
      dst.at(0, 1) = -b / d;
      dst.at(1, 0) = -c / d;
      dst.at(1, 1) = a / d;
      return 1;
    }
    const double d = det3(src);
    if (d == 0) { dst.setTo(0); return 0; }
    const VixMat<double>& a = src;
    // The transposed cofactors over the determinant, collected in r first so that writing dst
    // can't disturb the reads from src.
    double r[3][3];
    r[0][0] = (a.at(1, 1) * a.at(2, 2) - a.at(1, 2) * a.at(2, 1)) / d;
    r[0][1] = (a.at(0, 2) * a.at(2, 1) - a.at(0, 1) * a.at(2, 2)) / d;
    r[0][2] = (a.at(0, 1) * a.at(1, 2) - a.at(0, 2) * a.at(1, 1)) / d;
    r[1][0] = (a.at(1, 2) * a.at(2, 0) - a.at(1, 0) * a.at(2, 2)) / d;
    r[1][1] = (a.at(0, 0) * a.at(2, 2) - a.at(0, 2) * a.at(2, 0)) / d;
    r[1][2] = (a.at(0, 2) * a.at(1, 0) - a.at(0, 0) * a.at(1, 2)) / d;
    r[2][0] = (a.at(1, 0) * a.at(2, 1) - a.at(1, 1) * a.at(2, 0)) / d;
    r[2][1] = (a.at(0, 1) * a.at(2, 0) - a.at(0, 0) * a.at(2, 1)) / d;
    r[2][2] = (a.at(0, 0) * a.at(1, 1) - a.at(0, 1) * a.at(1, 0)) / d;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) dst.at(i, j) = r[i][j];
    return 1;
  }
  dst.setTo(0);
  // Elimination turns the identity on the right-hand side into the inverse. It also destroys its
  // left-hand matrix, hence the copy of src.
  for (uint32_t i = 0; i < n; ++i) dst.at(i, i) = 1;
  VixMat<double> a;
  src.copyTo(a);
  if (!LU(a.data, a.step * sizeof(double), static_cast<int>(n), dst.data, dst.step * sizeof(double), static_cast<int>(n))) {
    dst.setTo(0);
    return 0;
  }
  return 1;
}

// Solves A * X = B, in the least-squares sense if A has more rows than columns. The method just
// decides whether the closed forms may be used; larger systems go through LU whatever it says. A
// singular matrix returns 0: the general path then zeroes X, the closed forms return before
// writing a result to it.
int solve(const VixMat<double>& A, const VixMat<double>& B, VixMat<double>& X, int method) {
  const bool normal = (method & DECOMP_NORMAL) != 0;
  int m = method & ~DECOMP_NORMAL;
  if (m != DECOMP_CHOLESKY && m != DECOMP_SVD && m != DECOMP_EIG) m = A.cols < A.rows ? DECOMP_QR : DECOMP_LU;
  const uint32_t n = A.cols, nb = B.cols;
  if (A.empty() || B.empty() || B.rows != A.rows) return 0;
  if (!X.empty() && (X.rows != n || X.cols != nb || X.channels != 1)) return 0;
  if ((m == DECOMP_LU || m == DECOMP_CHOLESKY) && !normal && A.rows == n && n <= 3 && nb == 1) {
    if (X.empty()) X.create(n, 1, 1);
    if (n == 1) {
      if (A.at(0, 0) == 0) return 0;
      X.at(0, 0) = B.at(0, 0) / A.at(0, 0);
      return 1;
    }
    if (n == 2) {
      const double d = A.at(0, 0) * A.at(1, 1) - A.at(0, 1) * A.at(1, 0);
      if (d == 0) return 0;
      // Both values are read before X is written, so X may be B. For A with rows (2, 1) and (1, 3)
      // and B = (3, 5), d is 5 and X is (0.8, 1.4).
      const double b0 = B.at(0, 0), b1 = B.at(1, 0);
      X.at(0, 0) = (b0 * A.at(1, 1) - A.at(0, 1) * b1) / d;
      X.at(1, 0) = (A.at(0, 0) * b1 - b0 * A.at(1, 0)) / d;
      return 1;
    }
    const double d = det3(A);
    if (d == 0) return 0;
    double x[3];
    // Cramer's rule: column c of a fresh copy of A is replaced by B, and the ratio of determinants
    // is the unknown.
    for (int c = 0; c < 3; ++c) {
      VixMat<double> Ac(3, 3, 1);
      A.copyTo(Ac);
      for (int r = 0; r < 3; ++r) Ac.at(r, c) = B.at(r, 0);
      x[c] = det3(Ac) / d;
    }
    for (int c = 0; c < 3; ++c) X.at(c, 0) = x[c];
    return 1;
  }
  if (X.empty()) X.create(n, nb, 1);
  // With fewer equations than unknowns, A^T * A would be singular.
  if (A.rows < n) return 0;
  // Every decomposition is served by elimination: directly on a square system,
  // through the normal equations on a tall one (the least-squares answer).
  VixMat<double> a, b;
  if (A.rows == n && !normal) {
    A.copyTo(a);
    B.copyTo(b);
  } else {
    // Forms (A^T * A) * X = A^T * B, which is n x n whatever the number of rows in A.
    mulTransposed(A, a, true);
    VixMat<double> at;
    transpose(A, at);
    matMul(at, B, b);
  }
  if (!LU(a.data, a.step * sizeof(double), static_cast<int>(n), b.data, b.step * sizeof(double), static_cast<int>(nb))) {
    X.setTo(0);
    return 0;
  }
  b.copyTo(X);
  return 1;
}

void mulTransposed(const VixMat<double>& s, VixMat<double>& d, bool aTa) { mulTransposedImpl(s, d, aTa); }
void mulTransposed(const VixMat<float>& s, VixMat<float>& d, bool aTa) { mulTransposedImpl(s, d, aTa); }
void transpose(const VixMat<double>& s, VixMat<double>& d) { transposeImpl(s, d); }
void transpose(const VixMat<float>& s, VixMat<float>& d) { transposeImpl(s, d); }
void completeSymm(VixMat<double>& m, int64_t l) { completeSymmImpl(m, l); }
void completeSymm(VixMat<float>& m, int64_t l) { completeSymmImpl(m, l); }

// R is cleared before the products are formed, so it must be neither A nor B.
void matMul(const VixMat<double>& A, const VixMat<double>& B, VixMat<double>& R) {
  if (R.empty()) R.create(A.rows, B.cols, 1);
  R.setTo(0);
  for (uint32_t i = 0; i < A.rows; ++i)
    for (uint32_t j = 0; j < B.cols; ++j) {
      double s = 0;
      for (uint32_t k = 0; k < A.cols; ++k) s += A.at(i, k) * B.at(k, j);
      R.at(i, j) = s;
    }
}

// Diagonalises a symmetric matrix by rotating away its largest off-diagonal entries. It reads and
// destroys the upper triangle of A, puts the eigenvalues in W in descending order and the matching
// eigenvectors in the rows of V, which may be null. buf needs 2 * n ints plus 3 bytes for
// alignment. The result is true even if the iteration cap ends the loop.
bool Jacobi(double* A, size_t astep, double* W, double* V, size_t vstep, int n, uint8_t* buf) {
  astep /= sizeof(double);
  vstep /= sizeof(double);
  int* indR = reinterpret_cast<int*>((reinterpret_cast<uintptr_t>(buf) + 3) & ~static_cast<uintptr_t>(3));
  int* indC = indR + n;
  if (V)
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) V[i * vstep + j] = 0;
      V[i * vstep + i] = 1;
    }
  // the largest off-diagonal magnitude of each row (right of the diagonal)
  // and each column (above it)
  auto rowMax = [&](int k) {
    int m = k + 1;
    double mv = std::abs(A[astep * k + m]);
    for (int i = k + 2; i < n; ++i) {
      const double v = std::abs(A[astep * k + i]);
      if (mv < v) { mv = v; m = i; }
    }
    indR[k] = m;
  };
  auto colMax = [&](int k) {
    int m = 0;
    double mv = std::abs(A[k]);
    for (int i = 1; i < k; ++i) {
      const double v = std::abs(A[astep * i + k]);
      if (mv < v) { mv = v; m = i; }
    }
    indC[k] = m;
  };
  for (int k = 0; k < n; ++k) {
    W[k] = A[(astep + 1) * k];
    if (k < n - 1) rowMax(k);
    if (k > 0) colMax(k);
  }
  if (n > 1)
    for (int iters = 0; iters < n * n * 30; ++iters) {
      // Picks the pivot (k, l), with k < l, from the remembered row and column maxima instead of
      // scanning the whole triangle.
      int k = 0, l = indR[0];
      double mv = std::abs(A[l]);
      for (int i = 1; i < n - 1; ++i) {
        const double v = std::abs(A[astep * i + indR[i]]);
        if (mv < v) { mv = v; k = i; l = indR[i]; }
      }
      for (int i = 1; i < n; ++i) {
        const double v = std::abs(A[astep * indC[i] + i]);
        if (mv < v) { mv = v; k = indC[i]; l = i; }
      }
      const double p = A[astep * k + l];
      if (std::abs(p) <= kDblEps) break;
      // Derives the rotation that zeroes p, with t as the shift between the two eigenvalues. For
      // rows (2, 1) and (1, 2), p is 1 and y is 0, so t is 1 and W becomes 1 and 3.
      double y = (W[l] - W[k]) * 0.5;
      double t = std::abs(y) + std::hypot(p, y);
      double s = std::hypot(p, t);
      const double c = t / s;
      s = p / s;
      t = (p / t) * p;
      if (y < 0) { s = -s; t = -t; }
      A[astep * k + l] = 0;
      W[k] -= t;
      W[l] += t;
      auto rot = [&](double& a0, double& b0) {
        const double a = a0, b = b0;
        a0 = a * c - b * s;
        b0 = a * s + b * c;
      };
      // Three ranges, because the partners of k and l are reached through different index orders
      // when only the upper triangle is kept.
      for (int i = 0; i < k; ++i) rot(A[astep * i + k], A[astep * i + l]);
      for (int i = k + 1; i < l; ++i) rot(A[astep * k + i], A[astep * i + l]);
      for (int i = l + 1; i < n; ++i) rot(A[astep * k + i], A[astep * l + i]);
      if (V)
        for (int i = 0; i < n; ++i) rot(V[vstep * k + i], V[vstep * l + i]);
      // Rows and columns k and l have just changed, so their maxima are searched again.
      for (const int idx : {k, l}) {
        if (idx < n - 1) rowMax(idx);
        if (idx > 0) colMax(idx);
      }
    }
  // descending order by selection
  for (int k = 0; k < n - 1; ++k) {
    int m = k;
    for (int i = k + 1; i < n; ++i)
      if (W[m] < W[i]) m = i;
    if (k != m) {
      std::swap(W[m], W[k]);
      if (V)
        for (int i = 0; i < n; ++i) std::swap(V[vstep * m + i], V[vstep * k + i]);
    }
  }
  return true;
}

void eigen(const VixMat<double>& src, VixMat<double>& values, VixMat<double>& vectors) {
  const int n = static_cast<int>(src.rows);
  // Only a square one-channel source can be decomposed; the copy below reads
  // n values from each of its n rows. Anything else leaves both outputs empty.
  if (src.empty() || src.cols != src.rows || src.channels != 1) {
    values.release();
    vectors.release();
    return;
  }
  // Rows are padded to a multiple of 16 bytes: n = 9 needs 72 and gets 80. The copy is needed
  // because Jacobi overwrites its input.
  const size_t astep = (static_cast<size_t>(n) * sizeof(double) + 15) & ~static_cast<size_t>(15);
  std::vector<uint8_t> abuf(astep * n + 16), scratch(8 * n + 3 + 4);
  double* a = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(abuf.data()) + 15) & ~static_cast<uintptr_t>(15));
  for (int i = 0; i < n; ++i)
    std::memcpy(reinterpret_cast<uint8_t*>(a) + i * astep, &src.data[static_cast<size_t>(i) * src.step], n * sizeof(double));
  // Outputs too small for n results are replaced rather than written past.
  if (vectors.empty() || vectors.rows < src.rows || vectors.step < src.cols) vectors.create(n, n, 1);
  if (values.empty() || values.rows < src.rows) values.create(n, 1, 1);
  std::vector<double> w(n);
  Jacobi(a, astep, w.data(), vectors.data, vectors.step * sizeof(double), n, scratch.data());
  for (int i = 0; i < n; ++i) values.at(i, 0) = w[i];
}

// Fits the 3 x 3 mapping from src to dst by linear least squares over at least four pairs. Returns
// an empty matrix for another method, unequal counts, points without spread along an axis, or a
// result that can't be scaled.
VixMat<double> findHomography(const std::vector<PointT<float>>& src,
                              const std::vector<PointT<float>>& dst, int32_t method) {
  VixMat<double> none;
  if (dst.size() < 4 || method != 0 || src.size() < 4 || src.size() != dst.size()) return none;
  const size_t n = src.size();
  double cx = 0, cy = 0, cX = 0, cY = 0;
  for (size_t i = 0; i < n; ++i) {
    cx += src[i].x;
    cy += src[i].y;
    cX += dst[i].x;
    cY += dst[i].y;
  }
  cx /= n; cy /= n; cX /= n; cY /= n;
  double ax = 0, ay = 0, aX = 0, aY = 0;
  for (size_t i = 0; i < n; ++i) {
    ax += std::abs(src[i].x - cx);
    ay += std::abs(src[i].y - cy);
    aX += std::abs(dst[i].x - cX);
    aY += std::abs(dst[i].y - cY);
  }
  if (ax < kDblEps || ay < kDblEps || aX < kDblEps || aY < kDblEps) return none;
  // Scales each axis to a mean absolute deviation of 1, which keeps the entries of M comparable in
  // size. For x values 0, 0, 100, 100 the centre is 50, ax is 200 and sx is 0.02, so they become
  // -1, -1, 1, 1.
  const double sx = n / ax, sy = n / ay, sX = n / aX, sY = n / aY;
  VixMat<double> M(9, 9, 1);
  M.setTo(0);
  for (size_t i = 0; i < n; ++i) {
    const double x = sx * (src[i].x - cx), y = sy * (src[i].y - cy);
    const double X = sX * (dst[i].x - cX), Y = sY * (dst[i].y - cY);
    // The two equations of a pair, X * (h6 * x + h7 * y + h8) = h0 * x + h1 * y + h2 and the same
    // for Y, with all terms on one side.
    const double Lx[9] = {x, y, 1, 0, 0, 0, -X * x, -X * y, -X};
    const double Ly[9] = {0, 0, 0, x, y, 1, -Y * x, -Y * y, -Y};
    for (int j = 0; j < 9; ++j)
      for (int k = j; k < 9; ++k) M.at(j, k) += Lx[j] * Lx[k] + Ly[j] * Ly[k];
  }
  completeSymm(M, 0);
  VixMat<double> W, V;
  eigen(M, W, V);
  VixMat<double> H0(3, 3, 1), invN(3, 3, 1), N2(3, 3, 1);
  // Eigenvalues come in descending order, so row 8 belongs to the smallest one: the unit vector
  // that violates the equations least.
  for (int i = 0; i < 9; ++i) H0.data[i] = V.at(8, i);
  // Undoes the scaling of dst, while n2 applies that of src, so H works on the original
  // coordinates.
  const double in[9] = {1 / sX, 0, cX, 0, 1 / sY, cY, 0, 0, 1};
  const double n2[9] = {sx, 0, -cx * sx, 0, sy, -cy * sy, 0, 0, 1};
  std::copy(in, in + 9, invN.data);
  std::copy(n2, n2 + 9, N2.data);
  VixMat<double> H = (invN * H0) * N2;
  if (H.at(2, 2) == 0) return none;
  H.scale(1.0 / H.at(2, 2));
  return H;
}

void perspectiveTransform(const PointT<float>* src, PointT<float>* dst, int32_t count,
                          const VixMat<double>& H) {
  // Without a 3 x 3 mapping (an empty result of a failed fit, say) every
  // point lands where a vanishing denominator puts it.
  if (H.empty() || H.rows * H.cols * H.channels < 9) {
    for (int32_t i = 0; i < count; ++i) dst[i] = {0.f, 0.f};
    return;
  }
  // Reads nine values in row order, so the rows of H must follow each other without padding.
  const double* h = H.data;
  for (int32_t i = 0; i < count; ++i) {
    // Copied out before the write, so src and dst may be the same array. With h = (1, 0, 5, 0, 1,
    // 0, 0, 0, 2), the point (3, 4) has w = 2 and maps to (4, 2).
    const double x = src[i].x, y = src[i].y;
    const double w = h[6] * x + h[7] * y + h[8];
    if (std::abs(w) > 1.1920928955078125e-7) {
      const double iw = 1.0 / w;
      dst[i] = {static_cast<float>((h[0] * x + h[1] * y + h[2]) * iw),
                static_cast<float>((h[3] * x + h[4] * y + h[5]) * iw)};
    } else {
      dst[i] = {0.f, 0.f};
    }
  }
}

void perspectiveTransform(const std::vector<PointT<float>>& src, std::vector<PointT<float>>& dst,
                          const VixMat<double>& H) {
  // Overwrites dst before src is read, so they must be different vectors.
  dst.assign(src.size(), PointT<float>{0, 0});
  if (!src.empty()) perspectiveTransform(src.data(), dst.data(), static_cast<int32_t>(src.size()), H);
}

}  // namespace VixZT
