#pragma once
// Second derivatives of the natural cubic spline through points sorted by x
// (zero at both ends), shared by the tone curves. Point has integer x and y.
#include <cstddef>
#include <vector>

namespace VixZT {

template <class Point>
std::vector<double> NaturalSplineSecondDerivatives(const std::vector<Point>& p) {
  const size_t n = p.size();
  if (n == 0) return {};
  if (n == 1) return {0.0};
  // Tridiagonal rows (sub a, diagonal b, super c) with the right side r.
  std::vector<double> a(n, 0), b(n, 0), c(n, 0), r(n, 0);
  b[0] = b[n - 1] = 1;
  for (size_t i = 1; i + 1 < n; ++i) {
    a[i] = (p[i].x - p[i - 1].x) / 6.0;
    b[i] = (p[i + 1].x - p[i - 1].x) / 3.0;
    c[i] = (p[i + 1].x - p[i].x) / 6.0;
    r[i] = static_cast<double>(p[i + 1].y - p[i].y) / (p[i + 1].x - p[i].x) -
           static_cast<double>(p[i].y - p[i - 1].y) / (p[i].x - p[i - 1].x);
  }
  for (size_t i = 1; i < n; ++i) {
    const double f = a[i] / b[i - 1];
    b[i] -= f * c[i - 1];
    r[i] -= f * r[i - 1];
  }
  for (size_t i = n - 1; i-- > 0;) r[i] -= c[i] / b[i + 1] * r[i + 1];
  std::vector<double> y2(n);
  for (size_t i = 0; i < n; ++i) y2[i] = r[i] / b[i];
  return y2;
}

}  // namespace VixZT
