// Moving least squares against a per-point reference in double precision,
// and the cases whose answers are known exactly.
#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "editsdk/makeuplab/MLS.h"

using namespace QVMakeUpLab;
using Pt = cv::Point_<float>;
using C = std::complex<double>;

namespace {

enum Variant { kAffine, kSimilarity, kRigid };
const char* const kNames[] = {"affine", "similarity", "rigid"};

cv::Mat run(Variant v, const std::vector<Pt>& p, const std::vector<Pt>& q, const std::vector<Pt>& pts) {
  switch (v) {
    case kAffine: return MLS::MLSD2DpointsDefAffine(p, q, pts);
    case kSimilarity: return MLS::MLSD2DpointsDefXXX(p, q, pts);
    case kRigid: return MLS::MLSD2DpointsDefRigid(p, q, pts);
  }
  return {};
}

// One point by the closed forms: affine (v - p*)ᵀ (Σ w p̂ p̂ᵀ)⁻¹ Σ w p̂ q̂ᵀ + q*;
// similarity q* + v̂ · Σ w conj(p̂) q̂ / Σ w |p̂|² in complex numbers; rigid the
// same direction at the length |v̂|. A weight is 0 on its control point.
Pt reference(Variant variant, const std::vector<Pt>& p, const std::vector<Pt>& q, Pt v) {
  std::vector<double> w;
  double sw = 0;
  C ps(0), qs(0);
  for (size_t i = 0; i < p.size(); ++i) {
    const double d2 = std::pow(p[i].x - double(v.x), 2) + std::pow(p[i].y - double(v.y), 2);
    w.push_back(d2 == 0 ? 0 : 1 / (d2 * d2));
    sw += w.back();
    ps += w.back() * C(p[i].x, p[i].y);
    qs += w.back() * C(q[i].x, q[i].y);
  }
  if (sw != 0) {
    ps /= sw;
    qs /= sw;
  } else {
    ps = qs = 0;
  }
  const C vh = C(v.x, v.y) - ps;
  C f;
  if (variant == kAffine) {
    double m11 = 0, m12 = 0, m22 = 0, n11 = 0, n12 = 0, n21 = 0, n22 = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      const C ph = C(p[i].x, p[i].y) - ps, qh = C(q[i].x, q[i].y) - qs;
      m11 += w[i] * ph.real() * ph.real();
      m12 += w[i] * ph.real() * ph.imag();
      m22 += w[i] * ph.imag() * ph.imag();
      n11 += w[i] * ph.real() * qh.real();
      n12 += w[i] * ph.real() * qh.imag();
      n21 += w[i] * ph.imag() * qh.real();
      n22 += w[i] * ph.imag() * qh.imag();
    }
    const double det = m11 * m22 - m12 * m12;
    const double i11 = det ? m22 / det : 0, i12 = det ? -m12 / det : 0, i22 = det ? m11 / det : 0;
    const double s0 = vh.real() * i11 + vh.imag() * i12, s1 = vh.real() * i12 + vh.imag() * i22;
    f = C(s0 * n11 + s1 * n21, s0 * n12 + s1 * n22) + qs;
  } else {
    C num(0);
    double mu = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      const C ph = C(p[i].x, p[i].y) - ps, qh = C(q[i].x, q[i].y) - qs;
      num += w[i] * std::conj(ph) * qh;
      mu += w[i] * std::norm(ph);
    }
    const C dir = vh * num;
    if (variant == kSimilarity)
      f = (mu ? dir / mu : C(0)) + qs;
    else
      f = (std::abs(dir) ? dir * (std::abs(vh) / std::abs(dir)) : C(0)) + qs;
  }
  return Pt(static_cast<float>(f.real()), static_cast<float>(f.imag()));
}

std::vector<Pt> columns(const cv::Mat& m) {
  std::vector<Pt> out;
  for (int i = 0; i < m.cols; ++i) out.emplace_back(m.at<float>(0, i), m.at<float>(1, i));
  return out;
}

// Control points of an eye-like ring and a lopsided target.
const std::vector<Pt> kP = {{100, 100}, {140, 90}, {180, 100}, {190, 130}, {150, 150}, {110, 140}};
const std::vector<Pt> kQ = {{95, 104}, {143, 80}, {190, 98}, {196, 140}, {148, 160}, {100, 139}};

std::vector<Pt> gridPoints() {
  std::vector<Pt> v;
  for (int y = 60; y <= 180; y += 20)
    for (int x = 70; x <= 220; x += 25) v.emplace_back(static_cast<float>(x), static_cast<float>(y));
  v.push_back(kP[2]);               // on a control point
  v.emplace_back(140.5f, 90.25f);   // next to one
  v.emplace_back(1000, -500);       // far away
  return v;
}

TEST(MLS, MatchesTheReference) {
  const std::vector<Pt> v = gridPoints();
  for (Variant variant : {kAffine, kSimilarity, kRigid}) {
    SCOPED_TRACE(kNames[variant]);
    const cv::Mat out = run(variant, kP, kQ, v);
    ASSERT_EQ(out.rows, 2);
    ASSERT_EQ(out.cols, static_cast<int>(v.size()));
    ASSERT_EQ(out.type(), CV_32F);
    const std::vector<Pt> got = columns(out);
    for (size_t i = 0; i < v.size(); ++i) {
      const Pt want = reference(variant, kP, kQ, v[i]);
      const double tol = 2e-3 * (1 + std::abs(want.x) / 100 + std::abs(want.y) / 100);
      EXPECT_NEAR(got[i].x, want.x, tol) << i;
      EXPECT_NEAR(got[i].y, want.y, tol) << i;
    }
  }
  // The matrix form of the similarity is the list form.
  cv::Mat V(2, static_cast<int>(v.size()), CV_32F), out;
  for (size_t i = 0; i < v.size(); ++i) {
    V.at<float>(0, static_cast<int>(i)) = v[i].x;
    V.at<float>(1, static_cast<int>(i)) = v[i].y;
  }
  MLS::MLSD2DpointsDefXXX(kP, kQ, V, out);
  EXPECT_EQ(cv::norm(out, run(kSimilarity, kP, kQ, v), cv::NORM_INF), 0);
}

TEST(MLS, KnownAnswers) {
  auto moved = [](const std::vector<Pt>& p, const std::function<Pt(Pt)>& f) {
    std::vector<Pt> q;
    for (const Pt& x : p) q.push_back(f(x));
    return q;
  };
  const auto shift = [](Pt x) { return x + Pt(7, -3); };
  const auto quarter = [](Pt x) { return Pt(-x.y, x.x); };  // 90° about the origin
  const std::vector<Pt> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  struct Case {
    const char* what;
    std::vector<Pt> p, q, v;
    std::function<Pt(Pt)> expected;
    std::vector<Variant> variants;
  } cases[] = {
      {"q = p leaves every point", kP, kP, gridPoints(), [](Pt x) { return x; }, {kAffine, kSimilarity, kRigid}},
      {"a shift moves every point by it", kP, moved(kP, shift), gridPoints(), shift, {kAffine, kSimilarity, kRigid}},
      {"a quarter turn turns every point", kP, moved(kP, quarter), gridPoints(), quarter,
       {kAffine, kSimilarity, kRigid}},
      // Weight 0 from the control point it sits on; the other three, not on
      // one line, still carry it by the shift.
      {"a point on a control point", square, moved(square, shift), {{10, 0}, {0, 10}}, shift,
       {kAffine, kSimilarity, kRigid}},
      {"rigid: a point on its centroid goes to q*", {{-1, 0}, {1, 0}}, {{2, 3}, {4, 7}}, {{0, 0}},
       [](Pt) { return Pt(3, 5); }, {kRigid}},
      {"affine: control points on one horizontal give q*", {{-1, 0}, {1, 0}}, {{2, 3}, {4, 7}}, {{0, 0}, {0, 5}},
       [](Pt) { return Pt(3, 5); }, {kAffine}},
  };
  for (const Case& c : cases)
    for (Variant variant : c.variants) {
      SCOPED_TRACE(std::string(c.what) + ", " + kNames[variant]);
      const std::vector<Pt> got = columns(run(variant, c.p, c.q, c.v));
      ASSERT_EQ(got.size(), c.v.size());
      for (size_t i = 0; i < c.v.size(); ++i) {
        const Pt want = c.expected(c.v[i]);
        EXPECT_NEAR(got[i].x, want.x, 2e-3 * (1 + std::abs(want.x) / 100)) << i;
        EXPECT_NEAR(got[i].y, want.y, 2e-3 * (1 + std::abs(want.y) / 100)) << i;
      }
    }
}

TEST(MLS, NothingToMoveOrNothingToCarry) {
  for (Variant variant : {kAffine, kSimilarity, kRigid}) {
    SCOPED_TRACE(kNames[variant]);
    const cv::Mat none = run(variant, kP, kQ, {});
    EXPECT_EQ(none.rows, 2);
    EXPECT_EQ(none.cols, 0);
    // Without control points (or with unequal lists) nothing moves.
    const cv::Mat still = run(variant, {}, {}, {{3, 4}});
    EXPECT_EQ(columns(still), (std::vector<Pt>{{3, 4}}));
    EXPECT_EQ(columns(run(variant, kP, {{1, 1}}, {{3, 4}})), (std::vector<Pt>{{3, 4}}));
  }
  cv::Mat out;
  MLS::MLSD2DpointsDefXXX(kP, kQ, cv::Mat(2, 0, CV_32F), out);
  EXPECT_EQ(out.cols, 0);
}

TEST(MLS, WeightsOfTheArrayForm) {
  const float p[] = {0, 0, 1, 1}, v[] = {3, 4, 1, 1};
  float* w = PrecomputeWeights(p, 2, v, 2, 2);
  EXPECT_FLOAT_EQ(w[0], 1.0f / 625);  // 1 / (3² + 4²)²
  EXPECT_FLOAT_EQ(w[1], 1.0f / 4);
  EXPECT_FLOAT_EQ(w[2], 1.0f / 169);
  EXPECT_EQ(w[3], 0);  // on its control point
  delete[] w;
  // The matrix form: 1 / d⁴, 0 on the control point.
  cv::Mat P = (cv::Mat_<float>(2, 2) << 0, 1, 0, 1), V = (cv::Mat_<float>(2, 2) << 3, 1, 4, 1), W;
  PrecomputeWeights(P, V, 2, W);
  EXPECT_FLOAT_EQ(W.at<float>(0, 0), 1.0f / 625);
  EXPECT_FLOAT_EQ(W.at<float>(1, 0), 1.0f / 169);
  EXPECT_EQ(W.at<float>(1, 1), 0);
}

}  // namespace

// The steps one by one on p = (0, 0), (2, 0), (0, 2), q = (1, 1), (3, 2),
// (0, 4), v = (1, 1) and hand-picked weights 1, 3, 2 (fractions worked out
// by hand): p* = (1, 2/3), q* = (5/3, 5/2), v̂ = (0, 1/3), μ = 34/3.
TEST(MLS, StepsOnAHandWorkedCase) {
  const cv::Mat P = (cv::Mat_<float>(2, 3) << 0, 2, 0, 0, 0, 2), Q = (cv::Mat_<float>(2, 3) << 1, 3, 0, 1, 2, 4);
  const cv::Mat V = (cv::Mat_<float>(2, 1) << 1, 1), W = (cv::Mat_<float>(3, 1) << 1, 3, 2);
  auto expectColumn = [](const cv::Mat& m, double x, double y) {
    ASSERT_EQ(m.rows, 2);
    ASSERT_EQ(m.cols, 1);
    EXPECT_NEAR(m.at<float>(0, 0), x, 1e-6);
    EXPECT_NEAR(m.at<float>(1, 0), y, 1e-6);
  };
  cv::Mat pStar, qStar;
  PrecomputeWCentroids(P, W, pStar);
  PrecomputeWCentroids(Q, W, qStar);
  expectColumn(pStar, 1, 2.0 / 3);
  expectColumn(qStar, 5.0 / 3, 2.5);

  // Affine: m11 = 6, m12 = -4, m22 = 16/3, det = 16; A = -1/6, 0, 1/6.
  const cv::Mat A = PrecomputeAffine(P, V, W);
  ASSERT_EQ(A.rows, 3);
  const double wantA[] = {-1.0 / 6, 0, 1.0 / 6};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(A.at<float>(i, 0), wantA[i], 1e-6) << i;
  expectColumn(PointsTransformAffine(W, A, Q), 1.5, 3);

  // The four entries of each A_i: (p̂·v̂, p̂·v̂⊥, p̂⊥·v̂, p̂⊥·v̂⊥) times W_i.
  const double wantTA[3][4] = {{-2.0 / 9, -1.0 / 3, 1.0 / 3, -2.0 / 9},
                               {-2.0 / 3, 1, -1, -2.0 / 3},
                               {8.0 / 9, -2.0 / 3, 2.0 / 3, 8.0 / 9}};
  auto expectTypeA = [&](const std::vector<_typeA>& got, double scale) {
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      const cv::Mat* e[] = {&got[i].a11, &got[i].a12, &got[i].a21, &got[i].a22};
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(e[k]->at<float>(0, 0), wantTA[i][k] * scale, 1e-6) << i << "," << k;
    }
  };
  std::vector<_typeA> similarity;
  PrecomputeXXX(P, V, W, similarity);
  expectTypeA(similarity, 3.0 / 34);
  cv::Mat moved;
  PointsTransformXXX(W, similarity, Q, moved);
  expectColumn(moved, 53.0 / 34, 99.0 / 34);

  const _typeRigid rigid = PrecomputeRigid(P, V, W);
  expectTypeA(rigid.A, 1);
  EXPECT_NEAR(rigid.normof_v_Pstar.at<float>(0, 0), 1.0 / 3, 1e-6);
  // f⃗ = Σ q̂ᵢᵀ Aᵢ = (-11/9, 14/3), |f⃗| = √1885 / 9, stretched to |v̂| = 1/3.
  const double len = std::sqrt(1885.0) / 9;
  expectColumn(PointsTransformRigid(W, rigid, Q), 5.0 / 3 - 11.0 / 9 / 3 / len, 2.5 + 14.0 / 3 / 3 / len);
}
