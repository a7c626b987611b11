/*
 * Enlarges two sets of matching points and fits an affine map between such sets.
 * SetBlushAffMathcPts picks landmark pairs by index, has ConstructPerpendicularPt derive two
 * points from each, and writes them behind the first n entries of both arrays in the same order,
 * so equal indices still match. AffineMatrix2D fits just the n pairs it is given, so derived
 * points count only when the caller adds *count to n.
 */
#include "editsdk/makeuplab/BlushAffineFit.h"

#include <cmath>
#include <utility>
#include <vector>

namespace QVMakeUpLab {

int Distiance(const MyPoint_tag& a, const MyPoint_tag& b) {
  const int dx = a.x - b.x, dy = a.y - b.y;
  return static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

void ConstructPerpendicularPt(MyPoint_tag a, MyPoint_tag b, MyPoint_tag* first, MyPoint_tag* second) {
  const int x1 = a.x, y1 = a.y, x2 = b.x, y2 = b.y;
  const double dx = x1 - x2, dy = y1 - y2;
  const double h = std::sqrt((dx * dx + dy * dy) / 36.0);
  const int mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
  auto put = [](MyPoint_tag* p, double x, double y) { *p = {static_cast<int>(x), static_cast<int>(y)}; };
  // Coincident points also end here: h is 0 and both results are the midpoint.
  if (x1 == x2) {
    put(first, x1 - h, my);
    put(second, x2 + h, my);
    return;
  }
  // A level pair has no finite bisector slope, so it must be handled before the division below.
  if (y1 == y2) {
    put(first, mx, y1 - h);
    put(second, mx, y2 + h);
    return;
  }
  // The bisector y = m·x + o met by the circle of radius h about the midpoint.
  const double m = -1.0 / (dy / dx);
  // For (0, 0) and (36, 48), h is 10, m is -0.75 and o is 37.5; the roots give (10, 30) and (26,
  // 18), and the latter is stored first for its smaller y.
  const double o = my - m * mx;
  const double g = m * m + 1;
  const double p = 2 * m * o - 2 * my * m - 2 * mx;
  const double q = static_cast<double>(mx) * mx + (o - my) * (o - my) - h * h;
  const double root = std::sqrt(p * p - 4 * g * q);
  const double xa = (-p - root) / (2 * g), xb = (-p + root) / (2 * g);
  const double ya = m * xa + o, yb = m * xb + o;
  if (ya < yb) {
    put(first, xa, ya);
    put(second, xb, yb);
  } else {
    put(first, xb, yb);
    put(second, xa, ya);
  }
}

void SetBlushAffMathcPts(MyPoint_tag* tmpl, MyPoint_tag* face, int n, int* count) {
  *count = 0;
  // The pairs below reach index 18 of the painter's layout.
  if (n < 19) return;
  const int A = Distiance(face[18], face[0]);
  const int B = Distiance(face[18], face[9]);
  // The thresholds use integer division: with A = 30, B must exceed 50. At most one of the two
  // flags can be set, which caps the list at 22 pairs.
  const bool leftShort = B > (5 * A) / 3;
  const bool rightShort = A > (5 * B) / 3;
  std::vector<std::pair<int, int>> pairs;
  if (leftShort) pairs.insert(pairs.end(), {{0, 2}, {2, 4}});
  pairs.insert(pairs.end(), {{0, 5}, {0, 6}, {0, 7}, {3, 5}, {3, 6}, {3, 7}, {5, 8}, {6, 7}, {5, 16}, {6, 16}});
  if (rightShort) pairs.insert(pairs.end(), {{9, 11}, {11, 13}});
  pairs.insert(pairs.end(),
               {{9, 14}, {9, 15}, {9, 16}, {12, 14}, {12, 15}, {12, 16}, {14, 17}, {15, 16}, {14, 7}, {15, 7}});
  int next = n;
  for (const auto& [i, j] : pairs) {
    ConstructPerpendicularPt(tmpl[i], tmpl[j], &tmpl[next], &tmpl[next + 1]);
    ConstructPerpendicularPt(face[i], face[j], &face[next], &face[next + 1]);
    next += 2;
  }
  *count = next - n;
}

bool AffineMatrix2D(MyMatrix2x3_tag* forward, MyMatrix2x3_tag* inverse, const MyPoint_tag* src,
                    const MyPoint_tag* dst, int n) {
  if (n < 1) return false;
  const int rows = 2 * n;
  std::vector<double> A(static_cast<size_t>(rows) * 6, 0.0), At(static_cast<size_t>(rows) * 6), t(rows);
  for (int i = 0; i < n; ++i) {
    // Each point fills two rows, x y 1 0 0 0 and 0 0 0 x y 1, so both target coordinates are
    // fitted in one system of six unknowns.
    double* r0 = &A[static_cast<size_t>(2 * i) * 6];
    double* r1 = r0 + 6;
    r0[0] = src[i].x, r0[1] = src[i].y, r0[2] = 1;
    r1[3] = src[i].x, r1[4] = src[i].y, r1[5] = 1;
    t[2 * i] = dst[i].x;
    t[2 * i + 1] = dst[i].y;
  }
  double M[36], p[6];
  Mxtranspose(A.data(), At.data(), rows, 6);
  damul(At.data(), A.data(), 6, rows, 6, M);
  damul(At.data(), t.data(), 6, rows, 1, p);
  // p goes in as the right-hand side and comes out as the coefficients; a pure shift by 5 in x
  // would give 1 0 5 0 1 0.
  if (!SolveJacobi(M, 6, 6, p, 1, 1)) return false;
  double inv[6];
  AffineMatrixIntert2x3(p, inv);
  *forward = {p[0], p[1], p[2], p[3], p[4], p[5]};
  *inverse = {inv[0], inv[1], inv[2], inv[3], inv[4], inv[5]};
  return true;
}

}  // namespace QVMakeUpLab
