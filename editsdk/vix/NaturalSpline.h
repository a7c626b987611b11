#pragma once
// The natural cubic spline through points sorted by x (second derivatives
// zero at both ends), shared by the tone curves. Point has integer x and y.
#include <algorithm>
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

// Samples the spline through points sorted by x, with no two of one x, into
// a 256-level table: each level clamped to 0..255 and truncated, flat before
// the first point and after the last. Levels outside the table are skipped;
// the level of a lone point keeps what the table held.
template <class Point>
void NaturalSplineTable(const std::vector<Point>& p, unsigned char* table) {
  const size_t n = p.size();
  if (n == 0) return;
  auto put = [table](int v, double value) {
    if (v >= 0 && v <= 255) table[v] = static_cast<unsigned char>(std::clamp(value, 0.0, 255.0));
  };
  const std::vector<double> y2 = NaturalSplineSecondDerivatives(p);
  for (int v = 0; v < std::min<int>(p[0].x, 256); ++v) put(v, p[0].y);
  for (size_t i = 0; i + 1 < n; ++i) {
    const double h = static_cast<double>(p[i + 1].x) - p[i].x;
    for (int v = std::max<int>(p[i].x, 0); v <= std::min<int>(p[i + 1].x, 255); ++v) {
      const double t = (v - static_cast<double>(p[i].x)) / h, a = 1 - t;
      put(v, a * p[i].y + t * p[i + 1].y + h * h / 6 * ((a * a * a - a) * y2[i] + (t * t * t - t) * y2[i + 1]));
    }
  }
  for (int v = std::clamp<int>(p[n - 1].x, -1, 255) + 1; v <= 255; ++v) put(v, p[n - 1].y);
}

}  // namespace VixZT
