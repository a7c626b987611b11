/*
 * Fits points with a least-squares polynomial in a parameter t, and samples such polynomials back
 * into points. Both directions work on power coefficients, one set for x and one for y. The
 * control-point overloads only convert between Bezier control points and those coefficients, then
 * use the same solver or sampler. Failed fits return -1, while refused sampling leaves the output
 * untouched.
 */
#include <cmath>

#include "editsdk/vix/VixCurve.h"

namespace VixZT {

namespace {

// Samples t evenly over 0 to 1 with both ends included: a count of 5 gives steps of 0.25. A count
// of 1 is refused because the step divides by count - 1.
void sample(const float* cx, const float* cy, PointT<float>* out, int32_t count, int32_t degree) {
  if (count <= 1 || degree < 2 || degree > 8) return;
  const float inv = 1.0f / static_cast<float>(count - 1);
  for (int32_t i = 0; i < count; ++i) {
    const float t = inv * static_cast<float>(i);
    float x = 0, y = 0, p = 1;
    for (int32_t k = 0; k <= degree; ++k) {
      x += cx[k] * p;
      y += cy[k] * p;
      p *= t;
    }
    out[i] = {x, y};
  }
}

}  // namespace

int32_t VixBezierCurveFitting::BezierCurveFitting(const PointT<float>* p, int32_t count, float* cx,
                                                  float* cy, int32_t degree) {
  const int n = degree;
  // The n + 1 unknowns per axis need at least n + 1 points. With n >= 0 this also guarantees count
  // >= 1, so d[count - 1] exists.
  if (n > 8 || n >= count || n < 0) return -1;
  std::vector<float> d(count, 0.f);
  for (int32_t i = 1; i < count; ++i)
    d[i] = d[i - 1] + std::sqrt((p[i].x - p[i - 1].x) * (p[i].x - p[i - 1].x) +
                                (p[i].y - p[i - 1].y) * (p[i].y - p[i - 1].y));
  const float L = d[count - 1];
  const int32_t Lint = static_cast<int32_t>(L);
  // The small addend keeps the division finite when the polyline is shorter than 1 and Lint is 0.
  const float scale = 1.0f / (static_cast<float>(Lint) + 1.1920929e-7f);
  // S[k] sums t^k, while X[k] and Y[k] sum x*t^k and y*t^k. S runs up to 2n because the matrix
  // entry at (j, k) is S[j + k].
  std::vector<double> S(2 * n + 1, 0.0), X(n + 1, 0.0), Y(n + 1, 0.0);
  for (int32_t i = 0; i < count; ++i) {
    const double t = i == 0 ? 0.0 : static_cast<double>(d[i] * scale);
    double pw = 1;
    for (int k = 0; k <= 2 * n; ++k) {
      S[k] += pw;
      if (k <= n) {
        X[k] += p[i].x * pw;
        Y[k] += p[i].y * pw;
      }
      pw *= t;
    }
  }
  // The x and y fits are independent blocks of one system: degree 3 gives an 8 x 8 matrix, with x
  // in rows 0 to 3 and y in rows 4 to 7.
  const uint32_t m = 2 * (n + 1);
  VixMat<double> A(m, m, 1), B(m, 1, 1), sol;
  A.setTo(0);
  for (int j = 0; j <= n; ++j) {
    for (int k = 0; k <= n; ++k) {
      A.at(j, k) = S[j + k];
      A.at(n + 1 + j, n + 1 + k) = S[j + k];
    }
    B.at(j, 0) = X[j];
    B.at(n + 1 + j, 0) = Y[j];
  }
  if (!solve(A, B, sol, DECOMP_LU)) return -1;
  for (int k = 0; k <= n; ++k) {
    cx[k] = static_cast<float>(sol.at(k, 0));
    cy[k] = static_cast<float>(sol.at(n + 1 + k, 0));
  }
  return Lint;
}

int32_t VixBezierCurveFitting::BezierCurveFitting(const PointT<float>* points, int32_t count,
                                                  PointT<float>* ctrl, int32_t degree) {
  if (degree != 2 && degree != 3) return -1;
  float cx[4], cy[4];
  const int32_t r = BezierCurveFitting(points, count, cx, cy, degree);
  if (r < 0) return r;
  // Inverts the Bezier expansion for one axis. Coefficients {0, 2, 0} give P0 = 0, P1 = 0 + 2 / 2
  // = 1 and P2 = 0 - 0 + 2 = 2, a straight line.
  auto toCtrl = [&](const float* c, float PointT<float>::*f) {
    if (degree == 2) {
      const float P0 = c[0], P1 = c[0] + c[1] / 2, P2 = c[2] - P0 + 2 * P1;
      ctrl[0].*f = P0; ctrl[1].*f = P1; ctrl[2].*f = P2;
    } else {
      const float P0 = c[0], P1 = c[0] + c[1] / 3, P2 = (c[2] - 3 * P0 + 6 * P1) / 3;
      const float P3 = c[3] + P0 - 3 * P1 + 3 * P2;
      ctrl[0].*f = P0; ctrl[1].*f = P1; ctrl[2].*f = P2; ctrl[3].*f = P3;
    }
  };
  toCtrl(cx, &PointT<float>::x);
  toCtrl(cy, &PointT<float>::y);
  return r;
}

void VixBezierCurveFitting::BezierInterpolation(const float* cx, const float* cy,
                                                PointT<float>* out, int32_t count, int32_t degree) {
  sample(cx, cy, out, count, degree);
}

void VixBezierCurveFitting::BezierInterpolation(const PointT<float>* P, PointT<float>* out,
                                                int32_t count, int32_t degree) {
  float cx[5], cy[5];
  auto coefs = [&](float PointT<float>::*f, float* c) {
    const float p0 = P[0].*f, p1 = P[1].*f, p2 = P[2].*f;
    if (degree == 2) {
      c[0] = p0; c[1] = 2 * (p1 - p0); c[2] = p0 - 2 * p1 + p2;
    } else if (degree == 3) {
      const float p3 = P[3].*f;
      c[0] = p0; c[1] = 3 * (p1 - p0); c[2] = 3 * (p0 - 2 * p1 + p2); c[3] = p3 - 3 * p2 + 3 * p1 - p0;
    } else {
      const float p3 = P[3].*f, p4 = P[4].*f;
      c[0] = p0; c[1] = 4 * (p1 - p0); c[2] = 6 * (p0 - 2 * p1 + p2);
      c[3] = 4 * (p3 - 3 * p2 + 3 * p1 - p0); c[4] = p0 - 4 * p1 + 6 * p2 - 4 * p3 + p4;
    }
  };
  // Must precede the coefs calls: any degree other than 2 or 3 takes their last branch, which
  // reads P[4] and fills all five coefficients.
  if (degree < 2 || degree > 4) return;
  coefs(&PointT<float>::x, cx);
  coefs(&PointT<float>::y, cy);
  sample(cx, cy, out, count, degree);
}

}  // namespace VixZT
