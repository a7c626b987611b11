#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "editsdk/vix/VixAlg.h"
#include "editsdk/vix/VixCurve.h"
#include "editsdk/vix/VixPyramid.h"
#include "editsdk/vix/VixZT.h"

using VixZT::PointT;

TEST(VixCurve, MakeCurveEndPoints) {
  uint8_t lut[256];
  VixZT::makeCurve(nullptr, 0, lut);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(lut[i], i);

  PointT<int32_t> mid{128, 64};
  VixZT::makeCurve(&mid, 1, lut);
  EXPECT_EQ(lut[0], 0);
  EXPECT_EQ(lut[128], 64);
  EXPECT_EQ(lut[255], 255);
  for (int i = 1; i < 256; ++i) EXPECT_GE(lut[i], lut[i - 1]);  // this spline is monotone

  PointT<int32_t> start{0, 30};
  VixZT::makeCurve(&start, 1, lut);
  EXPECT_EQ(lut[0], 30);

  // a steep curve overshoots and is clamped
  PointT<int32_t> steep[2] = {{100, 250}, {110, 5}};
  VixZT::makeCurve(steep, 2, lut);
  for (int i = 0; i < 256; ++i) {
    EXPECT_GE(lut[i], 0);
    EXPECT_LE(lut[i], 255);
  }
  EXPECT_EQ(lut[100], 250);
  EXPECT_EQ(lut[110], 5);
}

TEST(VixCurve, EqualXKeepsTheFirstAppended) {
  VixZT::TCurve c;
  c.Append(0, 0);
  c.Append(100, 50);
  c.Append(100, 200);
  c.Append(255, 255);
  c.MakeCurve();
  EXPECT_EQ(c.output()[100], 50);
  VixZT::TCurve one;
  one.Append(10, 10);
  one.MakeCurve();
  for (int i = 0; i < 256; ++i) EXPECT_EQ(one.output()[i], i);
}

// Levels worked out from the spline formula in exact fractions: the h² / 6
// term bends the line, values are truncated, overshoots are clamped.
TEST(VixCurve, SplineLevels) {
  struct Level {
    int in, out;
  };
  const struct Case {
    std::vector<PointT<int32_t>> points;
    std::vector<Level> levels;
  } cases[] = {
      // through (0, 0), (128, 64), (255, 255): y2 = (0, 3/254, 0); level 64 is
      // 19.906 (32 on the straight line).
      {{{128, 64}}, {{32, 8}, {64, 19}, {100, 40}, {200, 161}}},
      // through (0, 0), (100, 250), (110, 5), (255, 255): 293.4 at level 20,
      // -208.9 at level 120, 128.93 at level 105.
      {{{100, 250}, {110, 5}}, {{10, 150}, {20, 255}, {99, 255}, {105, 128}, {120, 0}, {200, 0}, {250, 182}}},
  };
  uint8_t lut[256];
  for (const Case& c : cases) {
    VixZT::makeCurve(c.points.data(), static_cast<int32_t>(c.points.size()), lut);
    for (const Level& l : c.levels) EXPECT_EQ(lut[l.in], l.out) << "level " << l.in;
  }

  // Without the automatic end points the table is flat outside the points.
  VixZT::TCurve two;
  two.Append(50, 20);
  two.Append(200, 100);
  two.MakeCurve();
  for (int i = 0; i <= 50; ++i) ASSERT_EQ(two.output()[i], 20) << i;
  EXPECT_EQ(two.output()[125], 60);
  for (int i = 200; i < 256; ++i) ASSERT_EQ(two.output()[i], 100) << i;

  // (0, 0), (1, 2), (3, 1), (6, 4): the uneven rows give y2 = (0, -3, 1.5, 0).
  const std::vector<double> y2 = two.SecondDerivative({{0, 0}, {1, 2}, {3, 1}, {6, 4}});
  ASSERT_EQ(y2.size(), 4u);
  EXPECT_DOUBLE_EQ(y2[0], 0);
  EXPECT_DOUBLE_EQ(y2[1], -3);
  EXPECT_DOUBLE_EQ(y2[2], 1.5);
  EXPECT_DOUBLE_EQ(y2[3], 0);
}

TEST(VixCurve, PolynomialFit) {
  VixZT::VixBezierCurveFitting f;
  PointT<float> line[3] = {{0, 0}, {3, 4}, {6, 8}};
  float cx[3], cy[3];
  EXPECT_EQ(f.BezierCurveFitting(line, 3, cx, cy, 2), 10);
  PointT<float> out[2];
  f.BezierInterpolation(cx, cy, out, 2, 2);
  EXPECT_NEAR(out[0].x, 0, 1e-4);
  EXPECT_NEAR(out[1].x, 6, 1e-4);
  EXPECT_NEAR(out[1].y, 8, 1e-4);

  // Length 2.5 divided by its whole part 2: t = 0, 0.5, 1.25, so x = 2t and
  // the last point sits past t = 1.
  PointT<float> frac[3] = {{0, 0}, {1, 0}, {2.5f, 0}};
  EXPECT_EQ(f.BezierCurveFitting(frac, 3, cx, cy, 2), 2);
  EXPECT_NEAR(cx[0], 0, 1e-4);
  EXPECT_NEAR(cx[1], 2, 1e-4);
  EXPECT_NEAR(cx[2], 0, 1e-4);
  f.BezierInterpolation(cx, cy, out, 2, 2);
  EXPECT_NEAR(out[1].x, 2, 1e-4);

  PointT<float> five[5] = {{0, 0}, {1, 1}, {2, 4}, {3, 9}, {4, 16}};
  float c9[10], d9[10];
  EXPECT_EQ(f.BezierCurveFitting(five, 5, c9, d9, 5), -1);
  EXPECT_EQ(f.BezierCurveFitting(five, 5, c9, d9, 9), -1);

  // a parabola fitted with degree 3 control points samples back onto itself
  std::vector<PointT<float>> arc;
  for (int i = 0; i <= 20; ++i) arc.push_back({static_cast<float>(i), 0.05f * i * i});
  PointT<float> ctrl[4];
  ASSERT_GE(f.BezierCurveFitting(arc.data(), 21, ctrl, 3), 0);
  EXPECT_EQ(f.BezierCurveFitting(arc.data(), 21, ctrl, 5), -1);
  std::vector<PointT<float>> back(50);
  f.BezierInterpolation(ctrl, back.data(), 50, 3);
  for (const auto& p : back) EXPECT_NEAR(p.y, 0.05f * p.x * p.x, 0.3f);
}

// Control points from a straight fit, and sampling from control points of
// each degree: ctrl rows are Bernstein coefficients of t, t^2, t^3 and t^4,
// so the samples at t = 0, 1/4, ..., 1 are those powers.
TEST(VixCurve, ControlPointsOfEachDegree) {
  VixZT::VixBezierCurveFitting f;
  // A line of length 15 in steps of 5: t = 0, 1/3, 2/3, 1 and x = 9t, y = 12t.
  PointT<float> line[4] = {{0, 0}, {3, 4}, {6, 8}, {9, 12}};
  const struct {
    int degree;
    std::vector<float> x;
  } fits[] = {{2, {0, 4.5f, 9}}, {3, {0, 3, 6, 9}}};
  for (const auto& c : fits) {
    PointT<float> ctrl[4];
    ASSERT_EQ(f.BezierCurveFitting(line, 4, ctrl, c.degree), 15) << c.degree;
    for (size_t i = 0; i < c.x.size(); ++i) {
      EXPECT_NEAR(ctrl[i].x, c.x[i], 1e-3) << "degree " << c.degree << ", point " << i;
      EXPECT_NEAR(ctrl[i].y, c.x[i] * 4 / 3, 1e-3) << "degree " << c.degree << ", point " << i;
    }
  }

  const struct {
    int degree, xPower, yPower;
    std::vector<PointT<float>> ctrl;
  } samples[] = {
      {2, 1, 2, {{0, 0}, {0.5f, 0}, {1, 1}}},
      {3, 1, 2, {{0, 0}, {1 / 3.f, 0}, {2 / 3.f, 1 / 3.f}, {1, 1}}},
      {3, 3, 2, {{0, 0}, {0, 0}, {0, 1 / 3.f}, {1, 1}}},
      {4, 1, 2, {{0, 0}, {0.25f, 0}, {0.5f, 1 / 6.f}, {0.75f, 0.5f}, {1, 1}}},
      {4, 3, 4, {{0, 0}, {0, 0}, {0, 0}, {0.25f, 0}, {1, 1}}},
  };
  for (const auto& c : samples) {
    PointT<float> out[5];
    f.BezierInterpolation(c.ctrl.data(), out, 5, c.degree);
    for (int i = 0; i < 5; ++i) {
      const float t = 0.25f * float(i);
      EXPECT_NEAR(out[i].x, std::pow(t, float(c.xPower)), 1e-5) << "degree " << c.degree << ", t " << t;
      EXPECT_NEAR(out[i].y, std::pow(t, float(c.yPower)), 1e-5) << "degree " << c.degree << ", t " << t;
    }
  }
}

TEST(VixPyramid, DownSample161) {
  VixPyrSampler s(16, 16, PYR_DOWN_161);
  std::vector<uint8_t> flat(8 * 7, 77), out(4 * 4, 0);
  s.DownSample(flat.data(), 8, 7, 8, out.data(), 4);
  for (uint8_t v : out) EXPECT_EQ(v, 77);

  // rows are 10..60; the vertical pass of identical rows keeps the horizontal sums / 8
  std::vector<uint8_t> row6 = {10, 20, 30, 40, 50, 60, 10, 20, 30, 40, 50, 60};
  std::vector<uint8_t> half(3 * 1);
  s.DownSample(row6.data(), 6, 2, 6, half.data(), 3);
  EXPECT_EQ(half[0], (90 * 8) >> 6);
  EXPECT_EQ(half[1], (240 * 8) >> 6);
  EXPECT_EQ(half[2], (400 * 8) >> 6);

  // odd width mirrors p(3) around p(4); odd height repeats row 4
  std::vector<uint8_t> p(25);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) p[y * 5 + x] = static_cast<uint8_t>(10 * x + y);
  std::vector<uint8_t> h3(9);
  s.DownSample(p.data(), 5, 5, 5, h3.data(), 3);
  auto H = [&](int r, int k) {
    const int c = 2 * k, l = c ? c - 1 : 0, rr = c + 1 < 5 ? c + 1 : 3;
    return p[r * 5 + l] + 6 * p[r * 5 + c] + p[r * 5 + rr];
  };
  EXPECT_EQ(h3[5], (H(1, 2) + 6 * H(2, 2) + H(3, 2)) >> 6);
  EXPECT_EQ(h3[8], (H(3, 2) + 6 * H(4, 2) + H(4, 2)) >> 6);

  // 0 0 255 as a lone column repeats its last row, (8·0 + 48·255 + 8·255) >> 6
  // = 223; as a lone row it mirrors the last column, (0 + 6·255 + 0)·8 >> 6 = 191.
  const uint8_t ramp[3] = {0, 0, 255};
  struct Case {
    int w, h;
    uint8_t want[2];
  } cases[] = {{1, 3, {0, 223}}, {3, 1, {0, 191}}};
  for (const Case& c : cases) {
    uint8_t got[2] = {7, 7};
    s.DownSample(ramp, c.w, c.h, c.w, got, 1);
    EXPECT_EQ(got[0], c.want[0]) << c.w << "x" << c.h;
    EXPECT_EQ(got[1], c.want[1]) << c.w << "x" << c.h;
  }
}

TEST(VixPyramid, DownSample14641FollowsPyrDown) {
  cv::Mat src(33, 47, CV_8U);
  cv::randu(src, 0, 256);
  VixPyrSampler s(47, 33, PYR_DOWN_14641);
  cv::Mat out(17, 24, CV_8U);
  s.DownSample(src.ptr(), 47, 33, static_cast<int>(src.step), out.ptr(), static_cast<int>(out.step));
  cv::Mat ref;
  cv::pyrDown(src, ref, cv::Size(24, 17), cv::BORDER_REPLICATE);
  cv::Mat diff;
  cv::absdiff(out, ref, diff);
  double mx;
  cv::minMaxLoc(diff(cv::Rect(1, 1, 22, 15)), nullptr, &mx);
  EXPECT_LE(mx, 1.0);  // OpenCV rounds, this sampler truncates

  // Edges repeat the end pixel: 10 20 30 40 50 sums to 11*10 + 4*20 + 30 = 220,
  // 480 and 30 + 4*40 + 11*50 = 740; a single row or column weighs them by 16
  // and the >> 8 truncates (13.75 -> 13, 46.25 -> 46).
  const uint8_t line[5] = {10, 20, 30, 40, 50};
  uint8_t row[3] = {0, 0, 0}, col[3] = {0, 0, 0};
  s.DownSample(line, 5, 1, 5, row, 3);
  s.DownSample(line, 1, 5, 1, col, 1);
  const uint8_t expect[3] = {13, 30, 46};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(row[i], expect[i]) << i;
    EXPECT_EQ(col[i], expect[i]) << i;
  }
}

TEST(VixPyramid, UpSample161) {
  VixPyrSampler s(8, 8, PYR_DOWN_161);
  const uint8_t src[2] = {10, 21};
  uint8_t out[8];
  s.UpSample(src, 2, 1, 2, out, 4, 2, 4);
  const uint8_t expect[8] = {10, 15, 21, 21, 10, 15, 21, 21};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expect[i]) << i;

  VixPyrSampler g(8, 8, PYR_DOWN_14641);
  const uint8_t flat[4] = {90, 90, 90, 90};
  uint8_t up[16];
  g.UpSample(flat, 2, 2, 2, up, 4, 4, 4);
  for (uint8_t v : up) EXPECT_EQ(v, 90);
}

// 2 x 2 sources doubled to 4 x 4, worked out from the row and column rules;
// every value shows the truncation of its shift.
TEST(VixPyramid, UpSampleSmallCases) {
  VixPyrSampler lin(8, 8, PYR_DOWN_161);
  const uint8_t a[4] = {10, 21, 30, 41};
  uint8_t out[16];
  lin.UpSample(a, 2, 2, 2, out, 4, 4, 4);
  const uint8_t bilinear[16] = {10, 15, 21, 21, 20, 25, 31, 31, 30, 35, 41, 41, 30, 35, 41, 41};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], bilinear[i]) << i;

  // rows G = 90 120 150 160 and 250 280 310 320; even rows (7, 1) and (1, 7)
  // over 64, odd rows (1, 1) over 16 and the last one 1 over 8
  VixPyrSampler g(8, 8, PYR_DOWN_14641);
  const uint8_t b[4] = {10, 20, 30, 40};
  g.UpSample(b, 2, 2, 2, out, 4, 4, 4);
  const uint8_t binomial[16] = {13, 17, 21, 22, 21, 25, 28, 30, 28, 32, 36, 37, 31, 35, 38, 40};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], binomial[i]) << i;
}

TEST(VixPyramid, LevelCountsAndBorrowedBase) {
  VixIntegralPyramidu8 p(128, 300, 7, nullptr, 0, nullptr, nullptr, PYR_DOWN_161);
  ASSERT_EQ(p.levelCount(), 5);
  const int widths[5] = {128, 64, 32, 16, 8};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p.level(i)->width, widths[i]);
  VixIntegralPyramidu8 tiny(4, 100, 3, nullptr, 0, nullptr, nullptr, PYR_DOWN_161);
  EXPECT_EQ(tiny.levelCount(), 0);
  tiny.generatePyramid();
  // odd sides round up: 21 x 13 gives 11 x 7 (13, 6 and then 3 < 5: two levels)
  VixIntegralPyramidu8 odd(21, 13, 5, nullptr, 0, nullptr, nullptr, PYR_DOWN_161);
  ASSERT_EQ(odd.levelCount(), 2);
  EXPECT_EQ(odd.level(1)->width, 11);
  EXPECT_EQ(odd.level(1)->height, 7);

  std::vector<uint8_t> buf(20 * 20, 40);
  VixIntegralPyramidu8 wrap(20, 20, 3, buf.data(), 0, nullptr, nullptr, PYR_DOWN_161);
  ASSERT_EQ(wrap.levelCount(), 3);
  std::fill(buf.begin(), buf.end(), 200);
  wrap.generatePyramid();
  EXPECT_EQ(wrap.level(0)->planes[0][0], 200);
  EXPECT_EQ(wrap.level(2)->planes[0][0], 200);
  EXPECT_EQ(wrap.level(2)->width, 5);
}

TEST(VixAlg, IntegralImages) {
  const uint8_t p[4] = {1, 2, 3, 4};
  uint32_t t[9];
  VixIntegral(p, t, 2, 2);
  const uint32_t e[9] = {0, 0, 0, 0, 1, 3, 0, 4, 10};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(t[i], e[i]);

  cv::Mat a(13, 17, CV_8U), b(13, 17, CV_8U), d, ref;
  cv::randu(a, 0, 256);
  cv::randu(b, 0, 256);
  cv::absdiff(a, b, d);
  cv::integral(d, ref, CV_32S);
  std::vector<uint32_t> out(14 * 18);
  IntegralADSumC1<uint32_t>(a.ptr(), b.ptr(), out.data(), 17, 13, 17);
  for (int i = 0; i < 14 * 18; ++i) EXPECT_EQ(static_cast<int>(out[i]), ref.at<int>(i / 18, i % 18));
}

TEST(VixAlg, MirrorBorders) {
  std::vector<uint8_t> buf(36);
  for (int i = 0; i < 36; ++i) buf[i] = static_cast<uint8_t>(i * 3 + 1);
  VixMakeBorderU8(buf.data(), 6, 6, 6, 1, 1);
  for (int y = 0; y < 6; ++y) EXPECT_EQ(buf[y * 6 + 0], buf[y * 6 + 2]);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(buf[x], buf[12 + x]);
  EXPECT_EQ(buf[0], buf[2 * 6 + 2]);

  cv::Mat src(5, 7, CV_8U);
  cv::randu(src, 0, 256);
  cv::Mat ref;
  cv::copyMakeBorder(src, ref, 3, 3, 2, 2, cv::BORDER_REFLECT_101);
  cv::Mat dst(11, 11, CV_8U, cv::Scalar(0));
  VixCopyMakeBorderU8(src.ptr(), 7, 5, 7, dst.ptr(), 11, 11, 11);
  EXPECT_EQ(cv::countNonZero(dst != ref), 0);
  cv::Mat odd(10, 11, CV_8U, cv::Scalar(9));
  VixCopyMakeBorderU8(src.ptr(), 7, 5, 7, odd.ptr(), 11, 10, 11);
  EXPECT_EQ(cv::countNonZero(odd != 9), 0);
}

TEST(VixAlg, AbsDiff) {
  const uint8_t a[3] = {10, 200, 5}, b[3] = {30, 100, 5};
  uint8_t o[3] = {1, 1, 1};
  VixAbsDiff(a, b, o, 3);
  EXPECT_EQ(o[0], 20);
  EXPECT_EQ(o[1], 100);
  EXPECT_EQ(o[2], 0);
  uint8_t keep[3] = {1, 1, 1};
  VixAbsDiff(nullptr, b, keep, 3);
  EXPECT_EQ(keep[0], 1);
}
