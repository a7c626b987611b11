/*
 * Builds a natural cubic spline through samples and evaluates it. calCubicSplineCoeffs has
 * caltridiagonalMatrices solve for the second derivatives at the inner knots, then turns them into
 * one cubic per interval, in powers of the distance from the interval's left knot. Both evaluators
 * look up the interval with calInterpolationIndex, so they need those coefficients and the same x
 * vector that produced them. The public steps report trouble by printing or by leaving their
 * outputs alone, not by a return value.
 */
#include "editsdk/makeuplab/CubicSplineInterpolation.h"

#include <cstdio>

namespace QVMakeUpLab {

namespace {
void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}
// A single element does not count as a vector, so the solver needs at least two unknowns, which
// means four samples.
bool isVector(const cv::Mat_<double>& m) { return (m.rows == 1 && m.cols > 1) || (m.cols == 1 && m.rows > 1); }
}  // namespace

void CubicSplineInterpolation::calCubicSplineCoeffs(std::vector<double>& x, std::vector<double>& y,
                                                    CubicSplineCoeffs*& coeffs, int mode, int filter) {
  bool valid = x.size() == y.size() && x.size() >= 2;
  // Strictly rising x keeps each interval width above zero, and the widths are divisors below. A
  // NaN fails the comparison and is rejected too.
  for (size_t i = 1; valid && i < x.size(); ++i) valid = x[i] > x[i - 1];
  if (!valid) {
    say("Data input error!");
    say("Location: CubicSplineInterpolation -> calCubicSplineCoeffs()");
    return;
  }
  // Smoothing works on a copy, so the caller's y stays as it was; fewer than five samples pass
  // through unsmoothed.
  std::vector<double> yy = y;
  if (filter == 1) cubicMedianFilter(yy, 5);

  const int n = static_cast<int>(x.size());
  // The caller owns this object. It stays assigned when a later step returns early, so a non-null
  // pointer does not prove that the spline was computed.
  coeffs = new CubicSplineCoeffs(n - 1);
  std::vector<double> h(n - 1);
  for (int i = 0; i < n - 1; ++i) h[i] = x[i + 1] - x[i];

  const int m = n - 2;
  cv::Mat_<double> sub(1, m), diag(1, m), super(1, m), rhs(1, m), M(1, m);
  for (int r = 0; r < m; ++r) {
    const int i = r + 1;
    // One equation per inner knot. The first sub and the last super entry belong to the end knots,
    // whose second derivative is 0, and do not affect the solution.
    sub(0, r) = h[i - 1];
    diag(0, r) = 2 * (h[i - 1] + h[i]);
    super(0, r) = h[i];
    rhs(0, r) = 6 * ((yy[i + 1] - yy[i]) / h[i] - (yy[i] - yy[i - 1]) / h[i - 1]);
  }
  if (!caltridiagonalMatrices(sub, diag, super, rhs, M)) {
    say("Calculate tridiagonal matrices failed!");
    say("Location: CubicSplineInterpolation -> caltridiagonalMatrices()");
    return;
  }
  if (mode != 0) {
    say("Not define the interpolation mode!");
    return;
  }
  // For x = 0, 1, 2, 3 and y = 0, 1, 0, 1 the right-hand sides are -12 and 12, so S is 0, -4, 4,
  // 0. The first piece then has a = 0, b = 5/3, c = 0 and d = -2/3, which reaches 1 at its right
  // end.
  std::vector<double> S(n, 0.0);
  for (int i = 1; i <= m; ++i) S[i] = M(0, i - 1);
  for (int i = 0; i < n - 1; ++i) {
    coeffs->a[i] = yy[i];
    coeffs->b[i] = (yy[i + 1] - yy[i]) / h[i] - h[i] * (2 * S[i] + S[i + 1]) / 6;
    coeffs->c[i] = S[i] / 2;
    coeffs->d[i] = (S[i + 1] - S[i]) / (6 * h[i]);
  }
}

bool CubicSplineInterpolation::caltridiagonalMatrices(cv::Mat_<double>& sub, cv::Mat_<double>& diag,
                                                      cv::Mat_<double>& super, cv::Mat_<double>& rhs,
                                                      cv::Mat_<double>& x) {
  if (!isVector(sub) || !isVector(diag) || !isVector(super) || !isVector(rhs)) return false;
  const int m = static_cast<int>(diag.total());
  if (static_cast<int>(sub.total()) != m || static_cast<int>(super.total()) != m || static_cast<int>(rhs.total()) != m)
    return false;
  x = cv::Mat_<double>::zeros(1, m);
  // Elimination overwrites these two, so it runs on copies and leaves the caller's matrices
  // intact.
  std::vector<double> c(super.begin(), super.end());
  std::vector<double> d(rhs.begin(), rhs.end());
  auto a = [&](int i) { return sub(i); };
  auto b = [&](int i) { return diag(i); };
  if (b(0) == 0) return false;
  c[0] /= b(0);
  d[0] /= b(0);
  for (int r = 1; r < m; ++r) {
    // There is no pivoting, so a zero pivot ends in failure. The spline's own system has a
    // dominant diagonal, twice the sum of its neighbours.
    const double t = b(r) - a(r) * c[r - 1];
    if (t == 0) return false;
    c[r] /= t;
    d[r] = (d[r] - d[r - 1] * a(r)) / t;
  }
  x(m - 1) = d[m - 1];
  // Back substitution has to run from the last unknown to the first, as each value needs the one
  // after it.
  for (int r = m - 2; r >= 0; --r) x(r) = d[r] - c[r] * x(r + 1);
  return true;
}

int CubicSplineInterpolation::calInterpolationIndex(double value, std::vector<double>& x) {
  const int n = static_cast<int>(x.size());
  if (n >= 2 && value == x[0]) return 0;
  // Intervals are open on the left and closed on the right, which is why the first knot is tested
  // separately. With knots 0, 1, 3 the value 1 gives 0 and 3 gives 1; anything outside gives -1.
  for (int i = 0; i + 1 < n; ++i)
    if (x[i] < value && value <= x[i + 1]) return i;
  return -1;
}

void CubicSplineInterpolation::cubicSplineInterpolation2(CubicSplineCoeffs*& coeffs, std::vector<double>& x,
                                                         double value, double& out) {
  if (!coeffs || x.empty()) return;
  // On failure out keeps its old value. A NaN passes this test but is caught by the index check
  // below.
  if (value < x.front() || value > x.back()) {
    say("The interpolation value is out of range!");
    return;
  }
  const int i = calInterpolationIndex(value, x);
  if (i < 0 || i >= static_cast<int>(coeffs->a.size())) {
    say("Can't find the interpolation range!");
    return;
  }
  const double t = value - x[i];
  out = coeffs->a[i] + coeffs->b[i] * t + coeffs->c[i] * t * t + coeffs->d[i] * t * t * t;
}

void CubicSplineInterpolation::cubicSplineInterpolation(CubicSplineCoeffs*& coeffs, std::vector<double>& x,
                                                        std::vector<double>& outX, std::vector<double>& outY,
                                                        double step) {
  // A step that does not advance would never reach the last sample.
  if (!coeffs || x.size() < 2 || !(step > 0)) return;
  // Results are appended to whatever outX and outY already hold, and the last knot is excluded:
  // from 0 to 1 in steps of 0.25 the samples are 0, 0.25, 0.5 and 0.75.
  for (double v = x.front(); v < x.back(); v += step) {
    const int i = calInterpolationIndex(v, x);
    if (i < 0 || i >= static_cast<int>(coeffs->a.size())) continue;
    const double t = v - x[i];
    outX.push_back(v);
    outY.push_back(coeffs->a[i] + coeffs->b[i] * t + coeffs->c[i] * t * t + coeffs->d[i] * t * t * t);
  }
}

double CubicSplineInterpolation::cubicSort(std::vector<double>& values) {
  const int count = static_cast<int>(values.size());
  for (int i = 0; i < count - 1; ++i)
    for (int j = count - 1; j > i; --j)
      if (values[j - 1] > values[j]) std::swap(values[j - 1], values[j]);
  // The list is left sorted and must not be empty; an even count yields the upper of the two
  // middle values.
  return values[count / 2];
}

void CubicSplineInterpolation::cubicMedianFilter(std::vector<double>& values, int window) {
  const int n = static_cast<int>(values.size());
  const int half = window / 2;
  if (window <= 0 || n < window) return;
  auto median = [&](int from) {
    std::vector<double> w(values.begin() + from, values.begin() + from + window);
    return cubicSort(w);
  };
  // Values are replaced in place from left to right, so each later window already contains medians
  // to its left. Changing the order changes the result.
  for (int i = half; i <= n - half - 1; ++i) values[i] = median(i - half);
  // The ends have no centred window and take the median of the first or last full one. With an odd
  // window, putting its median in place of an entry does not change that median, so the entries at
  // one end come out equal.
  for (int k = 0; k < half; ++k) values[k] = median(0);
  for (int k = n - half; k < n; ++k) values[k] = median(n - window);
}

}  // namespace QVMakeUpLab
