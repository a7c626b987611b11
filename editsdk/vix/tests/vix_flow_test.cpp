#include <algorithm>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "editsdk/vix/VixFeature2D.h"

namespace {

cv::Mat texture(int w, int h, unsigned seed) {
  cv::Mat m(h, w, CV_8U);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(m, m, cv::Size(0, 0), 2.0);
  cv::normalize(m, m, 0, 255, cv::NORM_MINMAX);
  return m;
}

// A 20 x 15 ramp f(x) + 2 (y - 7)^2, moved `shift` pixels right (the left
// column repeated): hand-sized tracks step through it by hand.
cv::Mat ramp(int shift) {
  const int F[20] = {10, 11, 13, 17, 24, 35, 50, 68, 88, 108, 126, 141, 152, 160, 165, 168, 170, 171, 171, 171};
  cv::Mat m(15, 20, CV_8U);
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 20; ++x) m.at<uint8_t>(y, x) = static_cast<uint8_t>(F[std::max(x - shift, 0)] + 2 * (y - 7) * (y - 7));
  return m;
}

cv::Mat shifted(const cv::Mat& src, float dx, float dy) {
  cv::Mat M = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy), out;
  cv::warpAffine(src, out, M, src.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT_101);
  return out;
}

}  // namespace

TEST(VixFlow, InvalidConstruction) {
  const VixTermCriteria tc{3, 20, 0.03};
  EXPECT_FALSE(VixOpticalFlowPyrLk(100, 100, VixSize{21, 21}, 9, tc).valid());
  EXPECT_FALSE(VixOpticalFlowPyrLk(100, 100, VixSize{2, 2}, 3, tc).valid());
  EXPECT_FALSE(VixOpticalFlowPyrLk(2, 100, VixSize{5, 5}, 3, tc).valid());
  VixOpticalFlowPyrLk lk(100, 100, VixSize{21, 21}, 3, VixTermCriteria{3, 500, 50});
  ASSERT_TRUE(lk.valid());
  EXPECT_EQ(lk.iterationLimit(), 100);
  EXPECT_DOUBLE_EQ(lk.squaredEpsilon(), 100.0);
  VixOpticalFlowPyrLk defaults(100, 100, VixSize{21, 21}, 3, VixTermCriteria{0, 5, 5});
  EXPECT_EQ(defaults.iterationLimit(), 30);
  EXPECT_DOUBLE_EQ(defaults.squaredEpsilon(), 0.0001);
}

TEST(VixFlow, TracksATranslationLikeOpenCv) {
  const cv::Mat a = texture(160, 120, 3), b = shifted(a, 3.4f, -2.2f);
  VixImg pa(VIX_FMT_GRAY, 160, 120, a.data), pb(VIX_FMT_GRAY, 160, 120, b.data);
  std::vector<VixPoint2D32f> prev = {{50, 40}, {80.5f, 60.25f}, {110, 70}, {70, 90}};
  std::vector<VixPoint2D32f> next(prev.size());
  std::vector<uint8_t> status(prev.size());
  VixOpticalFlowPyrLk lk(160, 120, VixSize{15, 15}, 2, VixTermCriteria{3, 30, 0.01});
  lk.VixCalcOpticalFlowPyrLK(pa, pb, prev.data(), next.data(), status.data(), nullptr, 4, 0);

  std::vector<cv::Point2f> cp, cn;
  for (auto p : prev) cp.emplace_back(p.x, p.y);
  std::vector<uint8_t> cs;
  std::vector<float> err;
  cv::calcOpticalFlowPyrLK(a, b, cp, cn, cs, err, cv::Size(15, 15), 2);
  for (size_t i = 0; i < prev.size(); ++i) {
    ASSERT_EQ(status[i], 1) << i;
    EXPECT_NEAR(next[i].x, prev[i].x + 3.4f, 0.15f);
    EXPECT_NEAR(next[i].y, prev[i].y - 2.2f, 0.15f);
    EXPECT_NEAR(next[i].x, cn[i].x, 0.1f);
    EXPECT_NEAR(next[i].y, cn[i].y, 0.1f);
  }
}

TEST(VixFlow, FlatRegionsAndSelectedPoints) {
  cv::Mat flat(80, 80, CV_8U, cv::Scalar(100));
  VixImg f(VIX_FMT_GRAY, 80, 80, flat.data);
  VixPoint2D32f p{40, 40}, n{0, 0};
  uint8_t st = 9;
  VixOpticalFlowPyrLk lk(80, 80, VixSize{9, 9}, 1, VixTermCriteria{3, 30, 0.01});
  lk.VixCalcOpticalFlowPyrLK(f, f, &p, &n, &st, nullptr, 1, 0);
  EXPECT_EQ(st, 0);  // a degenerate gradient matrix

  const cv::Mat a = texture(80, 80, 4);
  VixImg t(VIX_FMT_GRAY, 80, 80, a.data);
  VixPoint2D32f pts[2] = {{30, 30}, {50, 50}}, out[2];
  uint8_t sel[2] = {0, 0};
  lk.VixCalcOpticalFlowPyrLK(t, t, pts, out, sel, nullptr, 2, 8);
  EXPECT_EQ(sel[0], 0);
  EXPECT_EQ(out[0].x, 30);  // copied, not tracked
  EXPECT_EQ(out[1].y, 50);

  // a window that does not fit the next level leaves a single level
  cv::Mat small = texture(16, 16, 5);
  VixImg s(VIX_FMT_GRAY, 16, 16, small.data);
  VixOpticalFlowPyrLk big(16, 16, VixSize{21, 21}, 3, VixTermCriteria{3, 30, 0.01});
  VixPoint2D32f c{8, 8}, cn;
  uint8_t cs;
  big.VixCalcOpticalFlowPyrLK(s, s, &c, &cn, &cs, nullptr, 1, 0);
  EXPECT_EQ(big.maxLevel(), 0);
  // the next interior is 8 x 8: a window of 8 does not fit it, one of 7 or 4
  // does, and then neither fits 4 x 4
  for (auto [side, top] : {std::pair{8, 0}, {7, 1}, {4, 1}}) {
    VixOpticalFlowPyrLk lk2(16, 16, VixSize{side, side}, 3, VixTermCriteria{3, 30, 0.01});
    lk2.VixCalcOpticalFlowPyrLK(s, s, &c, &cn, &cs, nullptr, 1, 0);
    EXPECT_EQ(lk2.maxLevel(), top) << side;
  }
}

// The patch derivatives are OpenCV's Scharr responses (32 x the gradient);
// the window interpolates them with weights out of 65536 (>> 16), the
// intensity with 5 fractional bits (>> 11), and the sums are scaled by 2^-20.
TEST(VixFlow, PatchDerivativesAndSums) {
  cv::Mat img(8, 8, CV_8U), next(8, 8, CV_8U);
  cv::RNG rng(21);
  rng.fill(img, cv::RNG::UNIFORM, 0, 256);
  rng.fill(next, cv::RNG::UNIFORM, 0, 256);
  cv::Mat sx, sy;
  cv::Scharr(img, sx, CV_16S, 1, 0);
  cv::Scharr(img, sy, CV_16S, 0, 1);
  VixOpticalFlowPyrLk lk(8, 8, VixSize{3, 3}, 0, VixTermCriteria{3, 30, 0.01});
  const uint8_t* patch = img.ptr(2) + 2;  // window pixels (2..4, 2..4), derivatives up to 5
  lk.VixCalcIxIy(patch, 8);
  for (auto [ax, ay] : {std::pair{0, 0}, {64, 192}, {255, 1}}) {
    const int w00 = (256 - ax) * (256 - ay), w01 = ax * (256 - ay), w10 = (256 - ax) * ay, w11 = ax * ay;
    auto mix = [&](const cv::Mat& m, int x, int y, int shift) {
      auto v = [&](int yy, int xx) {
        return m.type() == CV_8U ? int{m.at<uint8_t>(yy, xx)} : int{m.at<int16_t>(yy, xx)};
      };
      return (v(y, x) * w00 + v(y, x + 1) * w01 + v(y + 1, x) * w10 + v(y + 1, x + 1) * w11) >> shift;
    };
    double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
    for (int y = 2; y < 5; ++y)
      for (int x = 2; x < 5; ++x) {
        const int ix = mix(sx, x, y, 16), iy = mix(sy, x, y, 16);
        const int diff = mix(next, x, y, 11) - mix(img, x, y, 11);
        a11 += ix * ix;
        a12 += ix * iy;
        a22 += iy * iy;
        b1 += diff * ix;
        b2 += diff * iy;
      }
    double A11, A12, A22, B1, B2;
    lk.VixCalcIxIyAxx(patch, 8, ax, ay, A11, A12, A22);
    lk.VixCalcBx(next.ptr(2) + 2, 8, ax, ay, B1, B2);
    const double s = 1.0 / (1 << 20);
    EXPECT_DOUBLE_EQ(A11, a11 * s) << ax << "," << ay;
    EXPECT_DOUBLE_EQ(A12, a12 * s) << ax << "," << ay;
    EXPECT_DOUBLE_EQ(A22, a22 * s) << ax << "," << ay;
    EXPECT_DOUBLE_EQ(B1, b1 * s) << ax << "," << ay;
    EXPECT_DOUBLE_EQ(B2, b2 * s) << ax << "," << ay;
  }
}

// A single bright dot of value v under a 5 x 5 window: Ix and Iy are the
// Scharr taps times v, so A11 = A22 = 236 v^2 / 2^20 and A12 = 0, and the
// smaller eigenvalue over the window area is 236 v^2 / (2^20 * 25): 8.1e-5
// for v = 3 (lost), 1.44e-4 for v = 4 (kept); both pass the determinant test.
TEST(VixFlow, MinimumEigenvalueThreshold) {
  for (auto [v, kept] : {std::pair{3, 0}, {4, 1}}) {
    cv::Mat m(40, 40, CV_8U, cv::Scalar(50));
    m.at<uint8_t>(20, 20) = static_cast<uint8_t>(50 + v);
    VixImg img(VIX_FMT_GRAY, 40, 40, m.data);
    VixOpticalFlowPyrLk lk(40, 40, VixSize{5, 5}, 0, VixTermCriteria{3, 30, 0.01});
    VixPoint2D32f p{20, 20}, n{0, 0};
    uint8_t st = 9;
    lk.VixCalcOpticalFlowPyrLK(img, img, &p, &n, &st, nullptr, 1, 0);
    EXPECT_EQ(st, kept) << v;
    EXPECT_FLOAT_EQ(n.x, 20) << v;
  }
}

// Hand-sized tracks on level 0 of a ramp f(x) + 2 (y - 7)^2 whose next frame
// is the ramp moved one pixel right. The row term is symmetric about row 7,
// so for an odd window height A12 = 0 and every step is purely horizontal.
// The expected ends were stepped through by hand from the iteration rule:
// - (8.3, 7), 5 x 5, epsilon 0: ax = floor(76.8 + 0.5) = 77; steps +1.010398,
//   -0.007653, -0.004201, +0.003452; the last two sum to 0.00075 < 0.01 (the
//   previous pair sums to 0.0119, above), so the track steps back by
//   0.003452 / 2 from 9.301998 to 9.300272.
// - the same with epsilon equal to the second step: 0.007653^2 <= epsilon^2
//   ends the track there, at 9.302747.
// - (10, 7), 4 x 5, epsilon 0: half window 1 x 2; steps +1.094118, -0.084926,
//   -0.005970, -0.002696; the last two sum to -0.00867, inside 0.01, and the
//   half step back ends at 11.001874.
// - (10, 7), 4 x 4: half window 1 x 1, an off-centre window with A12 != 0.
// - (8.3, 7.3), 4 x 4, starting at (9.304, 7.303): ax = ay = 77; the first
//   step (-0.003958, -0.004597) is inside 0.01 but the first iteration is
//   never an oscillation; the second (+0.000308, +0.003132) sums with it to
//   (-0.003650, -0.001464), so the track steps back by half of it.
TEST(VixFlow, IterationRulesOnHandSizedTracks) {
  const cv::Mat a = ramp(0), b = ramp(1);
  VixImg pa(VIX_FMT_GRAY, 20, 15, a.data), pb(VIX_FMT_GRAY, 20, 15, b.data);
  struct Case {
    const char* what;
    VixPoint2D32f p;
    VixSize win;
    double epsilon;
    float x, y;
    VixPoint2D32f start = {0, 0};  // the initial estimate when set
  } cases[] = {
      {"oscillation, half step back", {8.3f, 7}, {5, 5}, 0, 9.300271987915039f, 7},
      {"step equal to epsilon stops", {8.3f, 7}, {5, 5}, 0.00765266009609787, 9.302746772766113f, 7},
      {"even window width", {10, 7}, {4, 5}, 0, 11.001873970031738f, 7},
      {"even window", {10, 7}, {4, 4}, 0, 10.999893188476562f, 6.999478816986084f},
      {"first step is no oscillation", {8.3f, 7.3f}, {4, 4}, 0, 9.300195693969727f, 7.29996919631958f,
       {9.304f, 7.303f}},
  };
  for (const Case& c : cases) {
    VixOpticalFlowPyrLk lk(20, 15, c.win, 0, VixTermCriteria{3, 30, c.epsilon});
    VixPoint2D32f n = c.start;
    uint8_t st = 9;
    lk.VixCalcOpticalFlowPyrLK(pa, pb, &c.p, &n, &st, nullptr, 1, c.start.x != 0 ? 1 : 0);
    ASSERT_EQ(st, 1) << c.what;
    EXPECT_FLOAT_EQ(n.x, c.x) << c.what;
    EXPECT_FLOAT_EQ(n.y, c.y) << c.what;
  }
}

// A 20 x 15 level padded by the 5 x 5 window is 30 x 25. A start of the next
// window at jx + 5 - 2 must leave the window and the pixel right of it inside:
// x from -3 to 21 and y from -3 to 16 (the border pixels) still track, one
// more and the point is lost. One iteration, so the first step decides.
TEST(VixFlow, NextWindowMayTouchThePaddedBorder) {
  const cv::Mat a = ramp(0), b = ramp(1);
  VixImg pa(VIX_FMT_GRAY, 20, 15, a.data), pb(VIX_FMT_GRAY, 20, 15, b.data);
  struct Case {
    VixPoint2D32f start;
    uint8_t status;
  } cases[] = {
      {{-3, 7}, 1}, {{-4, 7}, 0}, {{21, 7}, 1}, {{22, 7}, 0},
      {{8, -3}, 1}, {{8, -4}, 0}, {{8, 16}, 1}, {{8, 17}, 0},
  };
  for (const Case& c : cases) {
    VixOpticalFlowPyrLk lk(20, 15, VixSize{5, 5}, 0, VixTermCriteria{1, 1, 0});
    const VixPoint2D32f p{8.3f, 7};
    VixPoint2D32f n = c.start;
    uint8_t st = 9;
    lk.VixCalcOpticalFlowPyrLK(pa, pb, &p, &n, &st, nullptr, 1, 1);
    EXPECT_EQ(st, c.status) << "start " << c.start.x << ", " << c.start.y;
  }
  // The previous window also needs a pixel around it for the derivatives:
  // x from -2 to 20 and y from -2 to 15, one more and the point is lost.
  for (const Case& c : {Case{{-2, 7}, 1}, Case{{-3, 7}, 0}, Case{{20, 7}, 1}, Case{{21, 7}, 0},
                        Case{{8, -2}, 1}, Case{{8, -3}, 0}, Case{{8, 15}, 1}, Case{{8, 16}, 0}}) {
    VixOpticalFlowPyrLk lk(20, 15, VixSize{5, 5}, 0, VixTermCriteria{1, 1, 0});
    VixPoint2D32f n{8, 7};
    uint8_t st = 9;
    lk.VixCalcOpticalFlowPyrLK(pa, pb, &c.start, &n, &st, nullptr, 1, 1);
    EXPECT_EQ(st, c.status) << "previous " << c.start.x << ", " << c.start.y;
  }
}

// A level is built only while the window is narrower and lower than the
// level below it would be: 10 wide halves to 5, not wider than a 5 wide
// window, so no level; 20 gives one (10, then 5), 22 square two (11, 6, then
// 3), 44 square three, the most asked for.
TEST(VixFlow, LevelsStopWhereTheWindowNoLongerFits) {
  struct Case { int w, h; VixSize win; int levels; };
  for (auto c : {Case{10, 40, {5, 3}, 0}, Case{40, 10, {3, 5}, 0}, Case{20, 40, {5, 3}, 1},
                 Case{40, 20, {3, 5}, 1}, Case{11, 11, {5, 5}, 1}, Case{22, 22, {5, 5}, 2},
                 Case{44, 44, {5, 5}, 3}}) {
    cv::Mat m(c.h, c.w, CV_8U);
    cv::randu(m, 0, 256);
    VixImg img(VIX_FMT_GRAY, c.w, c.h, m.data);
    VixOpticalFlowPyrLk lk(c.w, c.h, c.win, 3, VixTermCriteria{3, 30, 0.01});
    const VixPoint2D32f p{c.w / 2.f, c.h / 2.f};
    VixPoint2D32f n{0, 0};
    uint8_t st = 0;
    lk.VixCalcOpticalFlowPyrLK(img, img, &p, &n, &st, nullptr, 1, 0);
    EXPECT_EQ(lk.maxLevel(), c.levels) << c.w << "x" << c.h << ", window " << c.win.width << "x" << c.win.height;
  }
}

// Bit 1 of the criteria's type takes the count (else 30 iterations), bit 2
// the epsilon (else 0.01).
TEST(VixFlow, CriteriaBitsChooseCountAndEpsilon) {
  struct Case { int type, count; double eps; int iterations; double eps2; };
  for (auto c : {Case{1, 7, 0.5, 7, 0.0001}, Case{2, 7, 0.5, 30, 0.25}, Case{3, 7, 0.5, 7, 0.25}}) {
    VixOpticalFlowPyrLk lk(40, 40, VixSize{5, 5}, 1, VixTermCriteria{c.type, c.count, c.eps});
    EXPECT_EQ(lk.iterationLimit(), c.iterations) << c.type;
    EXPECT_DOUBLE_EQ(lk.squaredEpsilon(), c.eps2) << c.type;
  }
}
