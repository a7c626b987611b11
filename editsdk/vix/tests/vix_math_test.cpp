/*
 * Exercises the small matrix type and the linear algebra built on it, from products and LU up to
 * homography fitting. Expected numbers are either worked out by hand on tiny inputs or computed by
 * OpenCV from the same data, which is copied across as row-major doubles. Refusals are checked as
 * part of the contract: products and homographies come back empty, while inversion, solving and LU
 * return 0. The random matrices come from cv::randu, which draws on OpenCV's per-thread default
 * generator, so their values depend on earlier draws in the same thread.
 */
#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "editsdk/vix/VixMath.h"

using VixZT::PointT;

namespace {
// Builds a single-channel matrix from values listed row by row. The copy is bounded by the list
// and not by the matrix, so the list must hold exactly r * c values: more would write past the
// buffer, fewer would leave the tail unset.
VixMat<double> mat(uint32_t r, uint32_t c, std::initializer_list<double> v) {
  VixMat<double> m(r, c, 1);
  std::copy(v.begin(), v.end(), m.data);
  return m;
}
}  // namespace

TEST(VixMat, SharingCopyAndRelease) {
  VixMat<double> a = mat(2, 2, {1, 2, 3, 4});
  // Copying the handle shares the buffer, so releasing one handle must leave the values readable
  // through the other; copyTo is the way to get separate storage.
  VixMat<double> b = a;
  EXPECT_EQ(b.data, a.data);
  a.release();
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(b.at(1, 1), 4);
  VixMat<double> c;
  b.copyTo(c);
  EXPECT_NE(c.data, b.data);
  EXPECT_EQ(c.at(1, 0), 3);
  VixMat<double> t;
  VixMat<double> r23 = mat(2, 3, {1, 2, 3, 4, 5, 6});
  VixZT::transpose(r23, t);
  EXPECT_EQ(t.rows, 3u);
  EXPECT_EQ(t.at(2, 1), 6);
  EXPECT_EQ(r23.at(0, 2), 3);
  // This is the matrix times its own transpose, so the diagonal holds squared row lengths: 1 + 4 +
  // 9 = 14 and 16 + 25 + 36 = 77.
  VixMat<double> p = r23 * t;
  EXPECT_EQ(p.at(0, 0), 14);
  EXPECT_EQ(p.at(1, 1), 77);
  VixMat<double> twoChannel(2, 2, 2);
  EXPECT_TRUE((twoChannel * p).empty());
}

TEST(VixMath, HomographyFromSquare) {
  // The unit square maps to a square of side 2 with its corner at (2, 3), so x' = 2x + 2 and y' =
  // 2y + 3; corner (1, 1) lands on (4, 5).
  std::vector<PointT<float>> src = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  std::vector<PointT<float>> dst = {{2, 3}, {4, 3}, {4, 5}, {2, 5}};
  VixMat<double> H = VixZT::findHomography(src, dst, 0);
  ASSERT_FALSE(H.empty());
  const double expect[9] = {2, 0, 2, 0, 2, 3, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(H.data[i], expect[i], 1e-9);
  std::vector<PointT<float>> mapped;
  VixZT::perspectiveTransform(src, mapped, H);
  for (size_t i = 0; i < src.size(); ++i) {
    EXPECT_NEAR(mapped[i].x, dst[i].x, 1e-5);
    EXPECT_NEAR(mapped[i].y, dst[i].y, 1e-5);
  }
  // Three refusals, each reported as an empty matrix: fewer than four pairs, source points that
  // share one x, and the method value 8.
  EXPECT_TRUE(VixZT::findHomography({src.begin(), src.begin() + 3}, {dst.begin(), dst.begin() + 3}, 0).empty());
  EXPECT_TRUE(VixZT::findHomography({{1, 0}, {1, 1}, {1, 2}, {1, 3}}, dst, 0).empty());
  EXPECT_TRUE(VixZT::findHomography(src, dst, 8).empty());
}

// A plain normalised DLT (no refinement): its reprojection error on noisy
// points stays close to OpenCV's refined estimate.
TEST(VixMath, HomographyOnNoisyPointsFitsAsWellAsOpenCv) {
  cv::RNG rng(7);
  std::vector<PointT<float>> s, d;
  std::vector<cv::Point2f> cs, cd;
  const double h[9] = {1.1, 0.05, 12, -0.03, 0.95, -7, 1e-4, -2e-4, 1};
  for (int i = 0; i < 30; ++i) {
    const float x = rng.uniform(0.f, 200.f), y = rng.uniform(0.f, 200.f);
    // With x and y in 0..200 the denominator stays between 0.96 and 1.02, so the division is well
    // behaved for each generated point.
    const double w = h[6] * x + h[7] * y + h[8];
    const float X = static_cast<float>((h[0] * x + h[1] * y + h[2]) / w + rng.gaussian(0.3));
    const float Y = static_cast<float>((h[3] * x + h[4] * y + h[5]) / w + rng.gaussian(0.3));
    s.push_back({x, y});
    d.push_back({X, Y});
    cs.emplace_back(x, y);
    cd.emplace_back(X, Y);
  }
  VixMat<double> H = VixZT::findHomography(s, d, 0);
  cv::Mat ref = cv::findHomography(cs, cd, 0);
  ASSERT_FALSE(H.empty());
  // Root mean square distance in the target plane. It takes a bare pointer to nine row-major
  // doubles so that both libraries' matrices go through the same formula.
  auto rms = [&](const double* m) {
    double e = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      const double w = m[6] * s[i].x + m[7] * s[i].y + m[8];
      const double X = (m[0] * s[i].x + m[1] * s[i].y + m[2]) / w;
      const double Y = (m[3] * s[i].x + m[4] * s[i].y + m[5]) / w;
      e += (X - d[i].x) * (X - d[i].x) + (Y - d[i].y) * (Y - d[i].y);
    }
    return std::sqrt(e / s.size());
  };
  // Noise of 0.3 per axis alone amounts to about 0.3 * √2 = 0.42, so 1.0 catches a bad fit, and
  // the second bound ties the result to the reference.
  EXPECT_LT(rms(H.data), 1.0);
  EXPECT_LT(rms(H.data), 1.2 * rms(ref.ptr<double>()));
}

TEST(VixMath, PerspectiveDenominatorZero) {
  // The zero last row makes w = 0 everywhere while the numerators are not zero (3 + 2 * 4 + 3 = 14
  // for the first x), so the zeros expected below come from the guard and not from the arithmetic.
  VixMat<double> H = mat(3, 3, {1, 2, 3, 4, 5, 6, 0, 0, 0});
  PointT<float> in[2] = {{3, 4}, {5, 6}}, out[2];
  VixZT::perspectiveTransform(in, out, 2, H);
  for (auto p : out) {
    EXPECT_EQ(p.x, 0.f);
    EXPECT_EQ(p.y, 0.f);
  }
}

TEST(VixMath, InvertAndLu) {
  VixMat<double> inv;
  // The determinant is 4 * 6 - 7 * 2 = 10, so the inverse is (6, -7, -2, 4) / 10.
  ASSERT_EQ(VixZT::invert(mat(2, 2, {4, 7, 2, 6}), inv, 0), 1);
  const double e[4] = {0.6, -0.7, -0.2, 0.4};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(inv.data[i], e[i], 1e-12);
  VixMat<double> sing;
  EXPECT_EQ(VixZT::invert(mat(2, 2, {1, 2, 2, 4}), sing, 0), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sing.data[i], 0);
  // Both failures return 0 but differ in the output: a singular input zeroes it, as above, while
  // an unsupported method leaves the caller's matrix untouched.
  VixMat<double> kept = mat(2, 2, {9, 9, 9, 9});
  EXPECT_EQ(VixZT::invert(mat(2, 2, {4, 7, 2, 6}), kept, 1), 0);
  EXPECT_EQ(kept.at(0, 0), 9);

  // larger matrices go through elimination; compare with OpenCV
  cv::Mat a(5, 5, CV_64F);
  cv::randu(a, -1, 1);
  // Lifts the diagonal to 2..4 while the other entries stay within -1..1, which makes a
  // near-singular draw unlikely.
  a += cv::Mat::eye(5, 5, CV_64F) * 3;
  VixMat<double> va(5, 5, 1), vi;
  std::memcpy(va.data, a.ptr<double>(), 25 * sizeof(double));
  ASSERT_EQ(VixZT::invert(va, vi, 0), 1);
  cv::Mat ref = a.inv();
  for (int i = 0; i < 25; ++i) EXPECT_NEAR(vi.data[i], ref.at<double>(i / 5, i % 5), 1e-10);

  // LU returns the sign of its row swaps, or 0 when singular. Strides are in bytes, and a null
  // right-hand side asks for the factorisation alone. Here one swap gives -1; in the next matrix
  // the pivot 2 leaves 2 - 0.5 * 4 = 0.
  double swap[4] = {0, 1, 1, 0};
  EXPECT_EQ(VixZT::LU(swap, 2 * sizeof(double), 2, static_cast<double*>(nullptr), 0, 0), -1);
  float singular[4] = {1, 2, 2, 4};
  EXPECT_EQ(VixZT::LU(singular, 2 * sizeof(float), 2, static_cast<float*>(nullptr), 0, 0), 0);
}

TEST(VixMath, SolveSmallAndLarge) {
  VixMat<double> x;
  // 2x + y = 3 and x + 3y = 5 have determinant 5, giving x = (9 - 5) / 5 and y = (10 - 3) / 5.
  ASSERT_EQ(VixZT::solve(mat(2, 2, {2, 1, 1, 3}), mat(2, 1, {3, 5}), x, 0), 1);
  EXPECT_NEAR(x.at(0, 0), 0.8, 1e-12);
  EXPECT_NEAR(x.at(1, 0), 1.4, 1e-12);
  VixMat<double> none;
  EXPECT_EQ(VixZT::solve(mat(2, 2, {1, 2, 2, 4}), mat(2, 1, {1, 1}), none, 0), 0);

  // Two columns on the right make two systems solved in one call; the answer is 6 x 2, hence i / 2
  // and i % 2 below.
  cv::Mat a(6, 6, CV_64F), b(6, 2, CV_64F);
  cv::randu(a, -1, 1);
  cv::randu(b, -1, 1);
  a += cv::Mat::eye(6, 6, CV_64F) * 2;
  VixMat<double> va(6, 6, 1), vb(6, 2, 1), vx;
  std::memcpy(va.data, a.ptr<double>(), 36 * sizeof(double));
  std::memcpy(vb.data, b.ptr<double>(), 12 * sizeof(double));
  ASSERT_EQ(VixZT::solve(va, vb, vx, 0), 1);
  cv::Mat ref;
  cv::solve(a, b, ref, cv::DECOMP_LU);
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(vx.data[i], ref.at<double>(i / 2, i % 2), 1e-10);
}

TEST(VixMath, EigenOfSymmetricMatrices) {
  VixMat<double> w, v;
  // Eigenvalues come largest first in a column, with the matching vectors as rows: 3 with (1, 1) /
  // √2 and 1 with (1, -1) / √2. A vector's sign is arbitrary, so the checks use a magnitude and
  // the relation between components.
  VixZT::eigen(mat(2, 2, {2, 1, 1, 2}), w, v);
  EXPECT_NEAR(w.at(0, 0), 3, 1e-12);
  EXPECT_NEAR(w.at(1, 0), 1, 1e-12);
  EXPECT_NEAR(std::abs(v.at(0, 0)), 0.70710678, 1e-6);
  EXPECT_NEAR(v.at(0, 0), v.at(0, 1), 1e-9);
  EXPECT_NEAR(v.at(1, 0), -v.at(1, 1), 1e-9);

  cv::Mat a(7, 7, CV_64F);
  cv::randu(a, -1, 1);
  // Adding the transpose makes the random matrix symmetric, as both solvers need. Only eigenvalues
  // are compared, since the vectors may differ in sign.
  a = a + a.t();
  VixMat<double> va(7, 7, 1), vw, vv;
  std::memcpy(va.data, a.ptr<double>(), 49 * sizeof(double));
  VixZT::eigen(va, vw, vv);
  cv::Mat rw, rv;
  cv::eigen(a, rw, rv);
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(vw.at(i, 0), rw.at<double>(i), 1e-9);
}

// Pivots below the threshold (2.22e-14 for double, 1.19e-6 for float) count
// as singular; among equal magnitudes the first row stays the pivot.
TEST(VixMath, LuPivotThresholdsAndTies) {
  struct Case {
    double pivot;
    int sign;
  } doubles[] = {{1e-14, 0}, {3e-14, 1}};
  for (const Case& c : doubles) {
    // The entry below the pivot is 0, so no row swap can replace the small pivot and the threshold
    // alone decides.
    double a[4] = {c.pivot, 0, 0, 1};
    EXPECT_EQ(VixZT::LU(a, 2 * sizeof(double), 2, static_cast<double*>(nullptr), 0, 0), c.sign) << c.pivot;
  }
  struct FCase {
    float pivot;
    int sign;
  } floats[] = {{1e-6f, 0}, {2e-6f, 1}};
  for (const FCase& c : floats) {
    float a[4] = {c.pivot, 0, 0, 1};
    EXPECT_EQ(VixZT::LU(a, 2 * sizeof(float), 2, static_cast<float*>(nullptr), 0, 0), c.sign) << c.pivot;
  }
  // |1| = |-1| in column 0: no swap, sign +1; x + 0y = 1, -x + y = 1 gives (1, 2)
  double tie[4] = {1, 0, -1, 1}, b[2] = {1, 1};
  EXPECT_EQ(VixZT::LU(tie, 2 * sizeof(double), 2, b, sizeof(double), 1), 1);
  EXPECT_DOUBLE_EQ(b[0], 1);
  EXPECT_DOUBLE_EQ(b[1], 2);
  // the larger magnitude below is taken: one swap
  double larger[4] = {1, 0, -2, 1}, c[2] = {1, 1};
  // After the swap the factor is -0.5, leaving 0.5y = 1.5, so y = 3 and x = (1 - 3) / -2 = 1. The
  // right-hand side is overwritten with the solution, in the original order of the unknowns.
  EXPECT_EQ(VixZT::LU(larger, 2 * sizeof(double), 2, c, sizeof(double), 1), -1);
  EXPECT_DOUBLE_EQ(c[0], 1);
  EXPECT_DOUBLE_EQ(c[1], 3);
}

// A determinant-one 3 x 3 matrix with an integer inverse, through the closed
// forms of invert and solve; a tall system through the normal equations.
TEST(VixMath, ClosedFormsAndLeastSquares) {
  const VixMat<double> a = mat(3, 3, {1, 2, 3, 0, 1, 4, 5, 6, 0});
  VixMat<double> inv;
  ASSERT_EQ(VixZT::invert(a, inv, 0), 1);
  const double e[9] = {-24, 18, 5, 20, -15, -4, -5, 4, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(inv.data[i], e[i], 1e-12) << i;
  VixMat<double> sing;
  // The second row is twice the first, so the matrix is singular; method 3 reports this with a
  // zeroed output, just as method 0 does.
  EXPECT_EQ(VixZT::invert(mat(3, 3, {1, 2, 3, 2, 4, 6, 0, 1, 1}), sing, 3), 0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(sing.data[i], 0);

  VixMat<double> x;
  ASSERT_EQ(VixZT::solve(a, mat(3, 1, {1, 2, 3}), x, 0), 1);
  EXPECT_NEAR(x.at(0, 0), 27, 1e-12);
  EXPECT_NEAR(x.at(1, 0), -22, 1e-12);
  EXPECT_NEAR(x.at(2, 0), 6, 1e-12);
  VixMat<double> one;
  ASSERT_EQ(VixZT::solve(mat(1, 1, {4}), mat(1, 1, {2}), one, 3), 1);
  EXPECT_DOUBLE_EQ(one.at(0, 0), 0.5);

  // rows (1, 0), (0, 1), (1, 1) against (1, 2, 4): AᵀA = [[2, 1], [1, 2]],
  // Aᵀb = (5, 6), so x = (4/3, 7/3)
  const VixMat<double> tall = mat(3, 2, {1, 0, 0, 1, 1, 1}), rhs = mat(3, 1, {1, 2, 4});
  // With more rows than columns, method 0 must give the same least-squares answer as 16: (2 * 5 -
  // 6) / 3 and (2 * 6 - 5) / 3.
  for (int method : {0, 16}) {
    VixMat<double> ls;
    ASSERT_EQ(VixZT::solve(tall, rhs, ls, method), 1) << method;
    EXPECT_NEAR(ls.at(0, 0), 4.0 / 3, 1e-12) << method;
    EXPECT_NEAR(ls.at(1, 0), 7.0 / 3, 1e-12) << method;
  }
  VixMat<double> wide;
  // One equation in two unknowns is refused.
  EXPECT_EQ(VixZT::solve(mat(1, 2, {1, 1}), mat(1, 1, {1}), wide, 0), 0);

  VixMat<double> aat, lower = mat(2, 2, {1, 7, 3, 4});
  // The false flag selects A·Aᵀ, which is 3 x 3 here; the other order would be 2 x 2.
  VixZT::mulTransposed(tall, aat, false);
  const double g[9] = {1, 0, 1, 0, 1, 1, 1, 1, 2};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(aat.data[i], g[i]) << i;
  // The flag 1 copies the lower triangle upwards, so the 3 replaces the 7.
  VixZT::completeSymm(lower, 1);
  EXPECT_EQ(lower.at(0, 1), 3);
  EXPECT_EQ(lower.at(1, 0), 3);
}

// The mapping divides only when |w| exceeds the float epsilon 1.19e-7.
TEST(VixMath, PerspectiveDenominatorThreshold) {
  // The origin makes both numerators 1 and the denominator w itself, so the output is 1 / w; the
  // negative case shows that the magnitude is tested.
  for (auto [w, expect] : {std::pair{1e-7, 0.f}, {2e-7, 5e6f}, {-2e-7, -5e6f}}) {
    VixMat<double> H = mat(3, 3, {1, 0, 1, 0, 1, 1, 0, 0, w});
    PointT<float> in[1] = {{0, 0}}, out[1];
    VixZT::perspectiveTransform(in, out, 1, H);
    EXPECT_FLOAT_EQ(out[0].x, expect) << w;
    EXPECT_FLOAT_EQ(out[0].y, expect) << w;
  }
}

// Noisy pairs make the estimate depend on the normalisation: the same
// normalised DLT written out with OpenCV (scales n / Σ|x - mean| per axis and
// set, the smallest eigenvector of the 9 x 9 normal matrix, denormalised and
// scaled to H(2, 2) = 1) gives the same matrix.
TEST(VixMath, HomographyNormalisationAndScale) {
  const std::vector<PointT<float>> s = {{0, 0}, {90, 5}, {100, 80}, {-10, 70}, {40, 30}, {70, 55}};
  const std::vector<PointT<float>> d = {{12, 3}, {130, 9}, {118, 100}, {-2, 95}, {60, 41}, {99, 70}};
  const double n = static_cast<double>(s.size());
  // The four slots are source x, source y, target x and target y. The deviations need finished
  // means, hence the second loop.
  double c[4] = {0, 0, 0, 0}, dev[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < s.size(); ++i) {
    c[0] += s[i].x / n, c[1] += s[i].y / n, c[2] += d[i].x / n, c[3] += d[i].y / n;
  }
  for (size_t i = 0; i < s.size(); ++i) {
    dev[0] += std::abs(s[i].x - c[0]), dev[1] += std::abs(s[i].y - c[1]);
    dev[2] += std::abs(d[i].x - c[2]), dev[3] += std::abs(d[i].y - c[3]);
  }
  const double k[4] = {n / dev[0], n / dev[1], n / dev[2], n / dev[3]};
  cv::Mat M = cv::Mat::zeros(9, 9, CV_64F);
  for (size_t i = 0; i < s.size(); ++i) {
    const double x = k[0] * (s[i].x - c[0]), y = k[1] * (s[i].y - c[1]);
    const double X = k[2] * (d[i].x - c[2]), Y = k[3] * (d[i].y - c[3]);
    // Each pair gives two equations linear in the nine entries, from X * (h6 x + h7 y + h8) = h0 x
    // + h1 y + h2 and the same for Y. Summing the outer products builds the normal matrix without
    // storing the rows.
    cv::Mat lx = (cv::Mat_<double>(1, 9) << x, y, 1, 0, 0, 0, -X * x, -X * y, -X);
    cv::Mat ly = (cv::Mat_<double>(1, 9) << 0, 0, 0, x, y, 1, -Y * x, -Y * y, -Y);
    M += lx.t() * lx + ly.t() * ly;
  }
  cv::Mat values, vectors;
  cv::eigen(M, values, vectors);
  // cv::eigen sorts values in descending order and stores vectors as rows, so row 8 belongs to the
  // smallest.
  const cv::Matx33d h0(vectors.ptr<double>(8));
  const cv::Matx33d invN(1 / k[2], 0, c[2], 0, 1 / k[3], c[3], 0, 0, 1);
  const cv::Matx33d N(k[0], 0, -c[0] * k[0], 0, k[1], -c[1] * k[1], 0, 0, 1);
  // Applied right to left: N normalises a source point, h0 maps it, and invN returns it to target
  // coordinates. The rescaling that follows also removes the eigenvector's arbitrary sign, without
  // which the entries could not be compared.
  cv::Matx33d ref = invN * h0 * N;
  ref *= 1 / ref(2, 2);

  VixMat<double> H = VixZT::findHomography(s, d, 0);
  ASSERT_FALSE(H.empty());
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(H.data[i], ref.val[i], 1e-9 * (1 + std::abs(ref.val[i]))) << i;
}

// Points that share a coordinate have zero total deviation on that axis, so the scale n / Σ|x -
// mean| does not exist. Each case flattens one axis of one set and keeps the other set good, so
// all four axis checks are exercised separately.
TEST(VixMath, HomographyRefusesDegenerateAxes) {
  const std::vector<PointT<float>> good = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const std::vector<PointT<float>> column = {{3, 0}, {3, 1}, {3, 2}, {3, 5}};
  const std::vector<PointT<float>> row = {{0, 4}, {1, 4}, {2, 4}, {7, 4}};
  struct Case {
    const char* what;
    const std::vector<PointT<float>>&src, &dst;
  } cases[] = {
      {"source x", column, good}, {"source y", row, good}, {"target x", good, column}, {"target y", good, row}};
  for (const Case& c : cases) EXPECT_TRUE(VixZT::findHomography(c.src, c.dst, 0).empty()) << c.what;
}
