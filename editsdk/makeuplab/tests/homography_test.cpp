// The homography solver against OpenCV's least-squares fit, its inner
// distances and its refusals.
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include "editsdk/makeuplab/Homography.h"

using namespace QVMakeUpLab;

namespace {

cv::Matx33d toCv(const MyMatrix3x3_tag& m) {
  return {m.h00, m.h01, m.h02, m.h10, m.h11, m.h12, m.h20, m.h21, m.h22};
}

cv::Point2d apply(const cv::Matx33d& H, const MyPoint_tag& p) {
  const cv::Vec3d v = H * cv::Vec3d(p.x, p.y, 1);
  return {v[0] / v[2], v[1] / v[2]};
}

double reprojectionRms(const cv::Matx33d& H, const std::vector<MyPoint_tag>& src, const std::vector<MyPoint_tag>& dst) {
  double sum = 0;
  for (size_t i = 0; i < src.size(); ++i) {
    const cv::Point2d q = apply(H, src[i]);
    sum += (q.x - dst[i].x) * (q.x - dst[i].x) + (q.y - dst[i].y) * (q.y - dst[i].y);
  }
  return std::sqrt(sum / static_cast<double>(src.size()));
}

cv::Matx33d openCvFit(const std::vector<MyPoint_tag>& src, const std::vector<MyPoint_tag>& dst) {
  std::vector<cv::Point2f> a, b;
  for (size_t i = 0; i < src.size(); ++i) {
    a.emplace_back(static_cast<float>(src[i].x), static_cast<float>(src[i].y));
    b.emplace_back(static_cast<float>(dst[i].x), static_cast<float>(dst[i].y));
  }
  return cv::Matx33d(cv::findHomography(a, b, 0));
}

// Solves with standard output captured.
bool solve(MyMatrix3x3_tag* H, MyMatrix3x3_tag* Hinv, const std::vector<MyPoint_tag>& src,
           const std::vector<MyPoint_tag>& dst, std::string* printed = nullptr) {
  ::testing::internal::CaptureStdout();
  const bool ok = HomoMatrix2D_Normal(H, Hinv, src.data(), dst.data(), static_cast<int>(src.size()));
  const std::string out = ::testing::internal::GetCapturedStdout();
  if (printed) *printed = out;
  return ok;
}

const MyMatrix3x3_tag kUnset{9, 9, 9, 9, 9, 9, 9, 9, 9};

}  // namespace

TEST(Homography, TranslatedSquareAndItsTrace) {
  const std::vector<MyPoint_tag> src = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  const std::vector<MyPoint_tag> dst = {{10, 20}, {110, 20}, {110, 120}, {10, 120}};
  MyMatrix3x3_tag H = kUnset, Hinv = kUnset;
  std::string printed;
  ASSERT_TRUE(solve(&H, &Hinv, src, dst, &printed));
  const double h[9] = {H.h00, H.h01, H.h02, H.h10, H.h11, H.h12, H.h20, H.h21, H.h22};
  const double hi[9] = {Hinv.h00, Hinv.h01, Hinv.h02, Hinv.h10, Hinv.h11, Hinv.h12, Hinv.h20, Hinv.h21, Hinv.h22};
  const double expected[9] = {1, 0, 10, 0, 1, 20, 0, 0, 1}, expectedInv[9] = {1, 0, -10, 0, 1, -20, 0, 0, 1};
  for (int i = 0; i < 9; ++i) {
    EXPECT_NEAR(h[i], expected[i], 1e-9) << i;
    EXPECT_NEAR(hi[i], expectedInv[i], 1e-9) << i;
  }
  EXPECT_EQ(printed,
            "1X: 0, 1Y: 0\n2X: 10, 2Y: 20\n1X: 100, 1Y: 0\n2X: 110, 2Y: 20\n"
            "1X: 100, 1Y: 100\n2X: 110, 2Y: 120\n1X: 0, 1Y: 100\n2X: 10, 2Y: 120\n");
}

// Pairs that a perspective map carries exactly onto integers, and the same
// map with noise: both fits are printed with their reprojection RMS.
TEST(Homography, MatchesOpenCVOnExactAndNoisyPairs) {
  const cv::Matx33d truth(1, 0, 0, 0, 1, 0, 0.001, 0, 1);
  std::vector<MyPoint_tag> src, exact;
  for (int x : {0, 250, 1000, 1500, 3000})
    for (int y : {0, 60, 120, 240}) {
      src.push_back({x, y});
      const cv::Point2d q = apply(truth, {x, y});
      exact.push_back({static_cast<int>(std::lround(q.x)), static_cast<int>(std::lround(q.y))});
      ASSERT_NEAR(q.x, exact.back().x, 1e-9);
      ASSERT_NEAR(q.y, exact.back().y, 1e-9);
    }
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> jitter(-2, 2);
  std::vector<MyPoint_tag> noisy = exact;
  for (MyPoint_tag& p : noisy) p.x += jitter(rng), p.y += jitter(rng);

  for (const auto& [name, dst] : {std::pair{"exact", exact}, std::pair{"noisy", noisy}}) {
    SCOPED_TRACE(name);
    MyMatrix3x3_tag H = kUnset, Hinv = kUnset;
    ASSERT_TRUE(solve(&H, &Hinv, src, dst));
    const cv::Matx33d ours = toCv(H), theirs = openCvFit(src, dst);
    const double rmsOurs = reprojectionRms(ours, src, dst), rmsTheirs = reprojectionRms(theirs, src, dst);
    std::printf("homography %s pairs: reprojection RMS %.3g px (ours), %.3g px (cv::findHomography)\n", name,
                rmsOurs, rmsTheirs);
    EXPECT_DOUBLE_EQ(H.h22, 1.0);
    const cv::Matx33d product = ours * toCv(Hinv);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(product.val[i], (i % 4 == 0) ? 1.0 : 0.0, 1e-9);
    if (std::string(name) == "exact") {
      EXPECT_LT(rmsOurs, 1e-6);
      for (int i = 0; i < 9; ++i) EXPECT_NEAR(ours.val[i], truth.val[i], 1e-8 * (1 + std::fabs(truth.val[i]))) << i;
    } else {
      EXPECT_LT(rmsOurs, 1.15 * rmsTheirs + 0.05);
      // Both land on the map that made the pairs.
      for (const MyPoint_tag& p : src) {
        const cv::Point2d a = apply(ours, p), b = apply(theirs, p);
        EXPECT_NEAR(a.x, b.x, 2.0);
        EXPECT_NEAR(a.y, b.y, 2.0);
      }
    }
  }
}

TEST(Homography, RefusesPairsItCannotNormalise) {
  const std::vector<MyPoint_tag> square = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {50, 30}};
  const std::vector<MyPoint_tag> column = {{5, 0}, {5, 40}, {5, 80}, {5, 120}, {5, 7}};
  const std::vector<MyPoint_tag> row = {{0, 9}, {40, 9}, {80, 9}, {120, 9}, {3, 9}};
  struct Case {
    const char* what;
    std::vector<MyPoint_tag> src, dst;
  } cases[] = {
      {"three pairs", {square.begin(), square.begin() + 3}, {square.begin(), square.begin() + 3}},
      {"source on one vertical line", column, square},
      {"target on one horizontal line", square, row},
  };
  for (const Case& c : cases) {
    MyMatrix3x3_tag H = kUnset, Hinv = kUnset;
    EXPECT_FALSE(solve(&H, &Hinv, c.src, c.dst)) << c.what;
    EXPECT_EQ(H.h00, 9) << c.what;
    EXPECT_EQ(H.h22, 9) << c.what;
    EXPECT_EQ(Hinv.h11, 9) << c.what;
  }
}

// Sets that fix one map however narrow they are: the rank test must not
// take them for collinear ones.
TEST(Homography, NarrowButExactSetsAreSolved) {
  struct Case {
    const char* what;
    std::vector<MyPoint_tag> src;
  } cases[] = {
      {"three points one unit off a line", {{0, 0}, {100, 0}, {200, 1}, {0, 100}}},
      {"a sliver of a quadrilateral", {{0, 0}, {400, 0}, {400, 3}, {0, 2}}},
      {"one unit off a line 20000 long", {{0, 0}, {10000, 0}, {20000, 1}, {0, 10000}}},
      {"one unit off a line, five pairs", {{0, 0}, {10000, 0}, {20000, 1}, {0, 10000}, {30000, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<MyPoint_tag> dst;
    for (const MyPoint_tag& p : c.src) dst.push_back({p.x + 3, p.y + 4});
    MyMatrix3x3_tag H = kUnset, Hinv = kUnset;
    ASSERT_TRUE(solve(&H, &Hinv, c.src, dst));
    EXPECT_LT(reprojectionRms(toCv(H), c.src, dst), 1e-3);
  }
}

TEST(Homography, AlgebraicAndSampsonDistancesOfSmallCases) {
  const MyMatrix3x3_tag shift{1, 0, 10, 0, 1, 20, 0, 0, 1};
  const std::vector<MyPoint_tag> src = {{5, 7}, {5, 7}}, dst = {{15, 27}, {16, 25}};
  double e[4], r[2];
  AlgebraicDistance(src.data(), dst.data(), 2, e, shift);
  EXPECT_DOUBLE_EQ(e[0], 0);
  EXPECT_DOUBLE_EQ(e[1], -1);  // first components of both pairs, then the second ones
  EXPECT_DOUBLE_EQ(e[2], 0);
  EXPECT_DOUBLE_EQ(e[3], 2);
  // Orthogonal gradients: the plain sum of squares over |J|² = 2.
  SampsonDistanceSqr(src.data(), dst.data(), 2, shift, r);
  EXPECT_NEAR(r[0], 0, 1e-12);
  EXPECT_NEAR(r[1], (1.0 + 4.0) / 2, 1e-12);

  // A shear makes the gradients meet at θ with cos θ = 0.5 / (1.5·√2): only
  // the cross term is divided by sin θ.
  const MyMatrix3x3_tag shear{1, 0.5, 0, 0, 1, 0, 0, 0, 1};
  const MyPoint_tag s[1] = {{2, 2}}, t[1] = {{2, 1}};
  SampsonDistanceSqr(s, t, 1, shear, r);
  const double d1 = 1 / 1.5, d2 = 1 / std::sqrt(2.0), c = 0.5 / (1.5 * std::sqrt(2.0));
  EXPECT_NEAR(r[0], d1 * d1 + d2 * d2 - 2 * d1 * d2 * c / std::sqrt(1 - c * c), 1e-12);
}

// The refinement's parameters run down the columns: parameter 1 is h10.
TEST(Homography, JacobianColumnsFollowTheColumnOrder) {
  const MyMatrix3x3_tag I{1, 0, 0, 0, 1, 0, 0, 0, 1};
  const MyMatrix3x3_tag G{1.1, 0.2, 3, -0.1, 0.9, -2, 0.001, 0.002, 1};
  const std::vector<MyPoint_tag> src = {{10, 5}, {40, 80}, {90, 20}, {60, 60}, {5, 95}};
  const std::vector<MyPoint_tag> dst = {{14, 2}, {52, 70}, {100, 5}, {70, 48}, {20, 80}};
  const int n = static_cast<int>(src.size());
  std::vector<double> r(n), J(n * 9), moved(n);
  SampsonDistanceSqr(src.data(), dst.data(), n, G, r.data());
  JacobiConstruct(G, src.data(), dst.data(), n, r.data(), J.data(), I, I);
  auto column = [&](double MyMatrix3x3_tag::*entry) {
    MyMatrix3x3_tag g = G;
    g.*entry += 2.5e-06;
    SampsonDistanceSqr(src.data(), dst.data(), n, g, moved.data());
    std::vector<double> out(n);
    for (int i = 0; i < n; ++i) out[i] = (moved[i] - r[i]) / 2.5e-06;
    return out;
  };
  const std::vector<double> dh10 = column(&MyMatrix3x3_tag::h10), dh01 = column(&MyMatrix3x3_tag::h01);
  const std::vector<double> dh21 = column(&MyMatrix3x3_tag::h21);
  double apart = 0;
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(J[i * 9 + 1], dh10[i], 1e-6 * (1 + std::fabs(dh10[i])));
    EXPECT_NEAR(J[i * 9 + 5], dh21[i], 1e-6 * (1 + std::fabs(dh21[i])));
    apart += std::fabs(J[i * 9 + 1] - dh01[i]);
  }
  EXPECT_GT(apart, 1e-3);
}

// Refinement runs on a square moved by (3, 4) from a start that is off by a
// shear, a scale and 0.5 px; the steps were worked through with an
// independent solve of the damped normal equations.
// - R = I, h12 = 4.2: gain ratios 0.626, 0.739 and 0.615, none above 0.75,
//   so μ stays 1; all three trials are accepted, at costs 1.651, 0.509 (not
//   yet below 0.5) and 0.261, which ends the refinement.
// - R = diag(1, 1, c), h12 = 4: the translation column of G is scaled up
//   by 1 / c, which scales the JᵀJ diagonal of h02 and h12 by c². With
//   c = 3e-6 they are 4e-11 and 3e-11 (h22: 5e-9): below 1e-10 they are damped
//   by 1 and barely move (ratios 0.513, 0.817, costs 2.931, 0.805, then 48
//   rejected trials); with c = 1e-5 they are 4e-10 and damped by themselves
//   (ratios 0.713, 0.856, costs 1.731, 0.383).
TEST(Homography, RefinementDampingAndStopRules) {
  const MyMatrix3x3_tag I{1, 0, 0, 0, 1, 0, 0, 0, 1};
  const std::vector<MyPoint_tag> src = {{0, 0}, {20, 0}, {20, 20}, {0, 20}, {10, 5}};
  std::vector<MyPoint_tag> dst;
  for (const MyPoint_tag& p : src) dst.push_back({p.x + 3, p.y + 4});
  struct Case {
    const char* what;
    double h12, c;  // start h12; R = diag(1, 1, c)
    double h[9];
  } cases[] = {
      {"three accepted steps", 4.2, 1,
       {0.9906380059030567, 0.031248235833419274, 3.135974860765912, 0.006197711531499147, 0.9606503521198188,
        4.3633665047589645, 0.00041337348919344045, -0.0006072157655182194, 0.9936678831163857}},
      {"diagonal below 1e-10", 4, 3e-6,
       {0.9881660388758542, 0.026342196450621747, 3.4999999999820255, 0.0071965003158957815, 0.9601751730309526,
        4.000000000007298, 0.0008523061290913094, -0.0005123985087426899, 0.9932517133218193}},
      {"diagonal above 1e-10", 4, 1e-5,
       {0.9912680914609049, 0.0334290873904632, 3.191092200147165, 0.005499429513101379, 0.958098682715955,
        4.170989614307858, 0.0009582636561680902, -0.00045761545272660835, 0.991405211304999}},
  };
  for (const Case& c : cases) {
    const MyMatrix3x3_tag R{1, 0, 0, 0, 1, 0, 0, 0, c.c};
    const MyMatrix3x3_tag start{1, 0.05, 3.5 / c.c, 0, 0.95, c.h12 / c.c, 0.001, 0, 1 / c.c};
    MyMatrix3x3_tag refined;
    LMSolve(start, refined, src.data(), dst.data(), static_cast<int>(src.size()), I, R);
    MyMatrix3x3_tag H;
    MatriMutipleFromDecom(refined, I, R, H);
    const double h[9] = {H.h00, H.h01, H.h02, H.h10, H.h11, H.h12, H.h20, H.h21, H.h22};
    // The scaled-up entries leave about 1e-6 of rounding in the forward differences.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(h[i], c.h[i], 1e-5 * (1 + std::fabs(c.h[i]))) << c.what << " " << i;
  }
}

// Five pairs that no homography fits exactly: the DLT estimate already costs
// 0.0101 < 0.5, its first trial (0.0219) is rejected and the cost stop keeps
// it, so the result is the normalised DLT itself, which depends on the
// normalisation (means over n, deviations over n - 1). Worked out with an
// independent eigen-solve of AᵀA; centring on means over n - 1 moves h02 by
// 1.6e-3 and deviations over n move it by 1.3e-6.
TEST(Homography, NormalisationDecidesTheInexactFit) {
  const std::vector<MyPoint_tag> src = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {50, 30}};
  const std::vector<MyPoint_tag> dst = {{10, 20}, {111, 20}, {110, 121}, {10, 120}, {60, 51}};
  MyMatrix3x3_tag H = kUnset, Hinv = kUnset;
  ASSERT_TRUE(solve(&H, &Hinv, src, dst));
  const double h[9] = {H.h00, H.h01, H.h02, H.h10, H.h11, H.h12, H.h20, H.h21, H.h22};
  const double expected[9] = {1.000004683015031,       0.003279707894962398,  9.887505643681175,
                              -0.0024330427475136207,  1.0150325471962913,    20.168061645721348,
                              -0.00010639152351138647, 0.0001350344059917391, 1.0};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(h[i], expected[i], 1e-8 * (1 + std::fabs(expected[i]))) << i;
}
