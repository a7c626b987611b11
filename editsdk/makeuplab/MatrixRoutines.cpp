/*
 * Solves and inverts small dense matrices, and decomposes a matrix by Householder reduction
 * followed by shifted QR sweeps. The decomposition takes its rotations from sss and ends in ppp,
 * which writes the result over the destroyed input. The Cholesky solve and the full-pivot inverse
 * also work in place, so a failure can leave their input partly overwritten. The 3 × 3 struct
 * helpers copy into flat arrays so that the general product and norm serve them too. No state
 * outlives a call. Failure is -1 from the decomposition, false from the Cholesky solve and 0 from
 * the inverses that test for singularity.
 */
#include "editsdk/makeuplab/MatrixRoutines.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace QVMakeUpLab {

namespace {
// What the decomposition and the rotations take for zero.
constexpr double kTiny = 1e-10;
// Sweeps one singular value may take.
constexpr int kSweeps = 30;
}  // namespace

// The result satisfies c·x + s·y = r and c·y − s·x = 0, which is how the sweeps cancel an element:
// (3, 4) gives c = 0.6, s = 0.8, r = 5.
void sss(double x, double y, double* c, double* s, double* r) {
  // Leaves early so that the divisions by t below never see a zero radius.
  if (std::fabs(x) + std::fabs(y) < kTiny) {
    *c = 1.0;
    *s = 0.0;
    *r = 0.0;
    return;
  }
  const double t = std::sqrt(x * x + y * y);
  *c = x / t;
  *s = y / t;
  *r = t;
}

// The arrays s and e must not overlap a, which is cleared first, and need at least min(m, n)
// entries.
void ppp(double* a, const double* s, const double* e, double* v, int m, int n) {
  std::fill(a, a + static_cast<size_t>(m) * n, 0.0);
  const int q = std::min(m, n);
  for (int i = 0; i < q; ++i) {
    a[i * n + i] = s[i];
    // In a wide matrix the last row still has a column to its right, so e[m - 1] is written as
    // well.
    if (i + 1 < n) a[i * n + i + 1] = e[i];
  }
  // Visits just the pairs above the diagonal; going over all pairs would swap each one twice and
  // undo the transpose.
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) std::swap(v[i * n + j], v[j * n + i]);
}

// Reduces a to bidiagonal form, builds U and V from the stored reflectors, then shrinks the active
// order p by one for each value that converges. V holds its vectors as columns until ppp
// transposes it at the end. Non-positive dimensions also return -1, before anything is written.
int dluav(double* a, int m, int n, double* u, double* v, double eps, int ka) {
  if (m <= 0 || n <= 0) return -1;
  // A wide matrix gives a bidiagonal of order m + 1, so the arrays need one entry more than m; a
  // smaller ka is raised to fit.
  const size_t len = static_cast<size_t>(std::max(ka, std::max(m, n) + 1));
  std::vector<double> s(len, 0.0), e(len, 0.0), work(len, 0.0);
  auto A = [&](int i, int j) -> double& { return a[static_cast<size_t>(i) * n + j]; };
  auto U = [&](int i, int j) -> double& { return u[static_cast<size_t>(i) * m + j]; };
  auto V = [&](int i, int j) -> double& { return v[static_cast<size_t>(i) * n + j]; };

  // Householder reduction to upper bidiagonal form: columns from the left,
  // rows from the right; the reflectors are kept for U and V.
  const int nct = std::min(m - 1, n);
  const int nrt = std::max(0, std::min(n - 2, m));
  const int lu = std::max(nct, nrt);
  for (int l = 0; l < lu; ++l) {
    if (l < nct) {
      double sum = 0;
      for (int i = l; i < m; ++i) sum += A(i, l) * A(i, l);
      s[l] = std::sqrt(sum);
      if (std::fabs(s[l]) > kTiny) {
        // Taking the sign of the diagonal element makes the scaled one non-negative, so adding 1
        // cannot cancel and the later divisor A(l, l) is at least 1. A column (3, 4) gives s = 5,
        // then (0.6, 0.8), then the reflector (1.6, 0.8); the stored value becomes -5.
        if (std::fabs(A(l, l)) > kTiny) s[l] = std::copysign(s[l], A(l, l));
        for (int i = l; i < m; ++i) A(i, l) /= s[l];
        A(l, l) += 1.0;
      }
      s[l] = -s[l];
    }
    for (int j = l + 1; j < n; ++j) {
      if (l < nct && std::fabs(s[l]) > kTiny) {
        double t = 0;
        for (int i = l; i < m; ++i) t += A(i, l) * A(i, j);
        t = -t / A(l, l);
        for (int i = l; i < m; ++i) A(i, j) += t * A(i, l);
      }
      // e collects row l after the left reflector has acted on it; the right reflector is built
      // from this copy.
      e[j] = A(l, j);
    }
    if (l < nct)
      for (int i = l; i < m; ++i) U(i, l) = A(i, l);
    if (l < nrt) {
      double sum = 0;
      for (int i = l + 1; i < n; ++i) sum += e[i] * e[i];
      e[l] = std::sqrt(sum);
      if (std::fabs(e[l]) > kTiny) {
        if (std::fabs(e[l + 1]) > kTiny) e[l] = std::copysign(e[l], e[l + 1]);
        for (int i = l + 1; i < n; ++i) e[i] /= e[l];
        e[l + 1] += 1.0;
      }
      e[l] = -e[l];
      // Applies the right reflector to the rows below l in two passes: work gathers the product of
      // those rows with e, then each column subtracts its share.
      if (l + 1 < m && std::fabs(e[l]) > kTiny) {
        for (int i = l + 1; i < m; ++i) work[i] = 0;
        for (int j = l + 1; j < n; ++j)
          for (int i = l + 1; i < m; ++i) work[i] += e[j] * A(i, j);
        for (int j = l + 1; j < n; ++j) {
          const double t = -e[j] / e[l + 1];
          for (int i = l + 1; i < m; ++i) A(i, j) += t * work[i];
        }
      }
      for (int i = l + 1; i < n; ++i) V(i, l) = e[i];
    }
  }

  // The bidiagonal of order p.
  int p = std::min(n, m + 1);
  // No left reflector was made for this column, so its diagonal value is still in the matrix.
  if (nct < n) s[nct] = A(nct, nct);
  // For n > m the bidiagonal has one row more than the matrix, and that row is zero.
  if (m < p) s[p - 1] = 0.0;
  if (nrt + 1 < p) e[nrt] = A(nrt, p - 1);
  // The sweeps rely on e[p - 1] being zero. It stays so as p shrinks, because e[p - 2] is set to
  // exactly zero before its value counts as converged.
  e[p - 1] = 0.0;

  // U (all m columns) and V from the reflectors.
  for (int j = nct; j < m; ++j) {
    for (int i = 0; i < m; ++i) U(i, j) = 0.0;
    U(j, j) = 1.0;
  }
  // Runs backwards so that each reflector meets only the columns already built to its right.
  // Column l holds the reflector itself until then, and is turned into a column of U only after
  // its last use.
  for (int l = nct - 1; l >= 0; --l) {
    if (std::fabs(s[l]) > kTiny) {
      for (int j = l + 1; j < m; ++j) {
        double t = 0;
        for (int i = l; i < m; ++i) t += U(i, l) * U(i, j);
        t = -t / U(l, l);
        for (int i = l; i < m; ++i) U(i, j) += t * U(i, l);
      }
      for (int i = l; i < m; ++i) U(i, l) = -U(i, l);
      U(l, l) += 1.0;
      for (int i = 0; i < l; ++i) U(i, l) = 0.0;
    } else {
      for (int i = 0; i < m; ++i) U(i, l) = 0.0;
      U(l, l) = 1.0;
    }
  }
  // The same backward build, but a right reflector starts one row lower, so its pivot is V(l + 1,
  // l).
  for (int l = n - 1; l >= 0; --l) {
    if (l < nrt && std::fabs(e[l]) > kTiny) {
      for (int j = l + 1; j < n; ++j) {
        double t = 0;
        for (int i = l + 1; i < n; ++i) t += V(i, l) * V(i, j);
        t = -t / V(l + 1, l);
        for (int i = l + 1; i < n; ++i) V(i, j) += t * V(i, l);
      }
    }
    for (int i = 0; i < n; ++i) V(i, l) = 0.0;
    V(l, l) = 1.0;
  }

  // Implicit-shift QR sweeps on the bidiagonal until every superdiagonal
  // element is negligible.
  auto rotateColumns = [](auto&& M, int rows, int j, int k, double c, double sn) {
    for (int i = 0; i < rows; ++i) {
      const double t = c * M(i, j) + sn * M(i, k);
      M(i, k) = -sn * M(i, j) + c * M(i, k);
      M(i, j) = t;
    }
  };
  const int pp = p - 1;
  int budget = kSweeps;
  bool failed = false;
  while (p > 0 && !failed) {
    int k;
    // Looks upwards for the nearest negligible superdiagonal element; k ends at -1 if there is
    // none, and the active block starts at k + 1.
    for (k = p - 2; k >= 0; --k) {
      if (std::fabs(e[k]) <= kTiny || std::fabs(e[k]) <= eps * (std::fabs(s[k]) + std::fabs(s[k + 1]))) {
        e[k] = 0.0;
        break;
      }
    }
    int kase;
    // The last value is cut off from the rest, so it has converged. With p = 1 the search never
    // runs and k = -1 matches as well.
    if (k == p - 2) {
      kase = 4;
    } else {
      int ks;
      // Within the block, a negligible diagonal value decides the case: none gives a QR sweep, one
      // at the end gives case 1, one inside gives case 2 and moves the split there.
      for (ks = p - 1; ks > k; --ks) {
        const double t = std::fabs(e[ks]) + (ks != k + 1 ? std::fabs(e[ks - 1]) : 0.0);
        if (std::fabs(s[ks]) <= kTiny || std::fabs(s[ks]) <= eps * t) {
          s[ks] = 0.0;
          break;
        }
      }
      if (ks == k) {
        kase = 3;
      } else if (ks == p - 1) {
        kase = 1;
      } else {
        kase = 2;
        k = ks;
      }
    }
    // From here k is the first index of the block to work on; in case 4 it is p - 1, the converged
    // value.
    ++k;
    double c, sn, t;
    switch (kase) {
      case 1: {  // a negligible last value: chase e(p − 2) out
        double f = e[p - 2];
        e[p - 2] = 0.0;
        for (int j = p - 2; j >= k; --j) {
          sss(s[j], f, &c, &sn, &t);
          s[j] = t;
          if (j != k) {
            f = -sn * e[j - 1];
            e[j - 1] = c * e[j - 1];
          }
          // Only V changes here, since these rotations combine columns of the bidiagonal; case 2
          // combines rows and so changes U.
          rotateColumns(V, n, j, p - 1, c, sn);
        }
        break;
      }
      case 2: {  // a negligible value inside: split there
        double f = e[k - 1];
        e[k - 1] = 0.0;
        for (int j = k; j < p; ++j) {
          sss(s[j], f, &c, &sn, &t);
          s[j] = t;
          f = -sn * e[j];
          e[j] = c * e[j];
          rotateColumns(U, m, j, k - 1, c, sn);
        }
        break;
      }
      case 3: {  // one sweep with the shift of the trailing 2 × 2 block
        // Once the sweeps for this value are used up the loop ends, yet ppp still stores the
        // unfinished values and superdiagonal.
        if (budget == 0) {
          failed = true;
          break;
        }
        --budget;
        // Cannot be zero: reaching this case means that the diagonal values of the block all
        // exceed kTiny. Scaling keeps the squares below in range.
        const double scale = std::max({std::fabs(s[p - 1]), std::fabs(s[p - 2]), std::fabs(e[p - 2]),
                                       std::fabs(s[k]), std::fabs(e[k])});
        const double sp = s[p - 1] / scale, spm1 = s[p - 2] / scale, epm1 = e[p - 2] / scale;
        const double sk = s[k] / scale, ek = e[k] / scale;
        const double b = ((spm1 + sp) * (spm1 - sp) + epm1 * epm1) / 2.0;
        const double cc = (sp * epm1) * (sp * epm1);
        double shift = 0.0;
        // Giving the root the sign of b avoids cancellation in b + shift: b = 3, cc = 16 gives a
        // root of 5 and a shift of 16 / 8 = 2. When both are negligible the shift stays 0, which
        // avoids 0 / 0.
        if (std::fabs(b) > kTiny || std::fabs(cc) > kTiny) {
          shift = std::sqrt(b * b + cc);
          if (b < 0.0) shift = -shift;
          shift = cc / (b + shift);
        }
        double f = (sk + sp) * (sk - sp) + shift;
        double g = sk * ek;
        // Each step rotates two columns, which puts an unwanted element below the diagonal, then
        // two rows, which pushes it above and one place on; f and g carry it until it leaves the
        // block.
        for (int j = k; j < p - 1; ++j) {
          sss(f, g, &c, &sn, &t);
          // At j = k there is no element to the left within the block, and e[-1] would be outside
          // the array when k = 0.
          if (j != k) e[j - 1] = t;
          f = c * s[j] + sn * e[j];
          e[j] = c * e[j] - sn * s[j];
          g = sn * s[j + 1];
          s[j + 1] = c * s[j + 1];
          rotateColumns(V, n, j, j + 1, c, sn);
          sss(f, g, &c, &sn, &t);
          s[j] = t;
          f = c * e[j] + sn * s[j + 1];
          s[j + 1] = -sn * e[j] + c * s[j + 1];
          g = sn * e[j + 1];
          e[j + 1] = c * e[j + 1];
          // U has only m columns, so the last step of a bidiagonal of order m + 1 has no column j
          // + 1 to rotate.
          if (j < m - 1) rotateColumns(U, m, j, j + 1, c, sn);
        }
        e[p - 2] = f;
        break;
      }
      case 4: {  // converged: positive, then moved up into descending order
        if (s[k] < 0.0) {
          s[k] = -s[k];
          for (int i = 0; i <= pp; ++i) V(i, k) = -V(i, k);
        }
        // The values beyond k are already in descending order, so one pass of swaps inserts the
        // new one: 5 before 7, 3 gives 7, 5, 3. The vectors move with their values.
        while (k < pp && s[k] < s[k + 1]) {
          std::swap(s[k], s[k + 1]);
          if (k < n - 1)
            for (int i = 0; i < n; ++i) std::swap(V(i, k), V(i, k + 1));
          if (k < m - 1)
            for (int i = 0; i < m; ++i) std::swap(U(i, k), U(i, k + 1));
          ++k;
        }
        budget = kSweeps;
        --p;
        break;
      }
    }
  }
  ppp(a, s.data(), e.data(), v, m, n);
  return failed ? -1 : nrt;
}

// Reads only the lower triangle and the diagonal of A. For A = [4 2; 2 5] and B = (8, 12) the
// factor is stored as 0.5, 1, 0.5; the forward pass gives (4, 4) and the backward pass X = (1, 2).
bool SolveJacobi(double* A, int sa, int m, double* B, int sb, int k) {
  auto a = [&](int i, int j) -> double& { return A[static_cast<size_t>(i) * sa + j]; };
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < i; ++j) {
      double sum = a(i, j);
      for (int t = 0; t < j; ++t) sum -= a(i, t) * a(j, t);
      // Multiplies where a textbook divides, since the diagonal already holds the reciprocal of
      // L(j, j).
      a(i, j) = sum * a(j, j);
    }
    double pivot = a(i, i);
    for (int t = 0; t < i; ++t) pivot -= a(i, t) * a(i, t);
    if (pivot < 4.94065645841247e-30) return false;
    a(i, i) = 1.0 / std::sqrt(pivot);
  }
  if (!B) return true;
  for (int col = 0; col < k; ++col) {
    auto b = [&](int i) -> double& { return B[static_cast<size_t>(i) * sb + col]; };
    for (int i = 0; i < m; ++i) {
      double sum = b(i);
      for (int t = 0; t < i; ++t) sum -= a(i, t) * b(t);
      b(i) = sum * a(i, i);
    }
    // Solves with the transpose of L, read as a(t, i) from the lower triangle; it runs upwards
    // because each unknown needs those after it.
    for (int i = m - 1; i >= 0; --i) {
      double sum = b(i);
      for (int t = i + 1; t < m; ++t) sum -= a(t, i) * b(t);
      b(i) = sum * a(i, i);
    }
  }
  return true;
}

int rinv(double* a, int n) {
  auto A = [&](int i, int j) -> double& { return a[static_cast<size_t>(i) * n + j]; };
  std::vector<int> rows(static_cast<size_t>(n)), cols(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    double d = 0.0;
    for (int i = k; i < n; ++i)
      for (int j = k; j < n; ++j)
        if (std::fabs(A(i, j)) > d) {
          d = std::fabs(A(i, j));
          rows[k] = i;
          cols[k] = j;
        }
    // True when the largest remaining element is too small to change 1.0, about 1e-16, whatever
    // the scale of the matrix. The array is then left partly reduced.
    if (d + 1.0 == 1.0) return 0;
    if (rows[k] != k)
      for (int j = 0; j < n; ++j) std::swap(A(k, j), A(rows[k], j));
    if (cols[k] != k)
      for (int i = 0; i < n; ++i) std::swap(A(i, k), A(i, cols[k]));
    A(k, k) = 1.0 / A(k, k);
    for (int j = 0; j < n; ++j)
      if (j != k) A(k, j) *= A(k, k);
    // Needs column k as it was before this step, so that column is rewritten only in the loop
    // after this one.
    for (int i = 0; i < n; ++i)
      if (i != k)
        for (int j = 0; j < n; ++j)
          if (j != k) A(i, j) -= A(i, k) * A(k, j);
    for (int i = 0; i < n; ++i)
      if (i != k) A(i, k) = -A(i, k) * A(k, k);
  }
  // Undoes the swaps last to first with the roles exchanged: a column swap of the input becomes a
  // row swap of the inverse. For [0 2; 4 0] the row swap is undone on the columns, giving [0 0.25;
  // 0.5 0].
  for (int k = n - 1; k >= 0; --k) {
    if (cols[k] != k)
      for (int j = 0; j < n; ++j) std::swap(A(k, j), A(cols[k], j));
    if (rows[k] != k)
      for (int i = 0; i < n; ++i) std::swap(A(i, k), A(i, rows[k]));
  }
  return 1;
}

int HomoMatrixInvert3x3(const double* s, double* d) {
  const double det = s[0] * (s[4] * s[8] - s[5] * s[7]) - s[1] * (s[3] * s[8] - s[5] * s[6]) +
                     s[2] * (s[3] * s[7] - s[4] * s[6]);
  if (det > -1e-10 && det < 1e-10) return 0;
  const double q = 1.0 / det;
  // The cofactors are listed already transposed, and the local array lets d be the same storage as
  // s.
  const double out[9] = {(s[4] * s[8] - s[5] * s[7]) * q, (s[2] * s[7] - s[1] * s[8]) * q,
                         (s[1] * s[5] - s[2] * s[4]) * q, (s[5] * s[6] - s[3] * s[8]) * q,
                         (s[0] * s[8] - s[2] * s[6]) * q, (s[2] * s[3] - s[0] * s[5]) * q,
                         (s[3] * s[7] - s[4] * s[6]) * q, (s[1] * s[6] - s[0] * s[7]) * q,
                         (s[0] * s[4] - s[1] * s[3]) * q};
  std::copy(out, out + 9, d);
  return 1;
}

void AffineMatrixIntert2x3(const double* src, double* dst) {
  const double a = src[0], b = src[1], c = src[2], d = src[3], e = src[4], f = src[5];
  const double q = 1.0 / (a * e - b * d);
  // The last column is the translation taken back through the inverse linear part: x' = 2x + 6, y'
  // = 4y + 8 gives x = 0.5x' − 3, y = 0.25y' − 2. Source and destination may be the same array.
  const double out[6] = {e * q, -b * q, (b * f - c * e) * q, -d * q, a * q, (c * d - a * f) * q};
  std::copy(out, out + 6, dst);
}

// The arrays must not overlap, because elements are written while others are still to be read. In
// a 2 × 3 source, element (0, 1) moves from index 1 to index 2.
void Mxtranspose(const double* src, double* dst, int r, int c) {
  for (int i = 0; i < r; ++i)
    for (int j = 0; j < c; ++j) dst[static_cast<size_t>(j) * r + i] = src[static_cast<size_t>(i) * c + j];
}

// P must not overlap A or B: its first element is stored while the first row of A is still needed.
void damul(const double* A, const double* B, int m, int n, int k, double* P) {
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < k; ++j) {
      double sum = 0.0;
      for (int t = 0; t < n; ++t) sum += A[static_cast<size_t>(i) * n + t] * B[static_cast<size_t>(t) * k + j];
      P[static_cast<size_t>(i) * k + j] = sum;
    }
}

void array2Matrix(const double* src, MyMatrix3x3_tag& dst) {
  dst = {src[0], src[1], src[2], src[3], src[4], src[5], src[6], src[7], src[8]};
}

void Matrix2Array(const MyMatrix3x3_tag& s, double* dst) {
  const double v[9] = {s.h00, s.h01, s.h02, s.h10, s.h11, s.h12, s.h20, s.h21, s.h22};
  std::copy(v, v + 9, dst);
}

// Works on local copies, so out may be the same object as any of the inputs.
void MatriMutipleFromDecom(const MyMatrix3x3_tag& M, const MyMatrix3x3_tag& L, const MyMatrix3x3_tag& R,
                           MyMatrix3x3_tag& out) {
  double m[9], l[9], r[9], lm[9], lmr[9];
  Matrix2Array(M, m);
  Matrix2Array(L, l);
  Matrix2Array(R, r);
  damul(l, m, 3, 3, 3, lm);
  damul(lm, r, 3, 3, 3, lmr);
  array2Matrix(lmr, out);
}

// The vector (3, 4) gives 25, so limits compared with this result, or with MatrixNorm, must be
// squared too.
double VectTwo_Norm(const double* v, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += v[i] * v[i];
  return sum;
}

double MatrixNorm(const MyMatrix3x3_tag* m) {
  double v[9];
  Matrix2Array(*m, v);
  return VectTwo_Norm(v, 9);
}

}  // namespace QVMakeUpLab
