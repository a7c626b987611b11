/*
 * Checks the numeric helpers of the makeup code: interpolation, polygon offsetting, grey and blur
 * filters, component labelling, Bezier curves and tone curves. Inputs are small enough to solve by
 * hand, so expected values come from worked fractions, from OpenCV run with the same settings, or
 * from properties such as a curve that must not fall. The tests share no fixture and can run in
 * any order. Within a test the order matters, since reference images and output buffers are reused
 * by later lines. Refused input is checked too, both the returned code and whether the output
 * stayed as it was.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/CubicSplineInterpolation.h"
#include "editsdk/makeuplab/MathUtility.h"
#include "editsdk/makeuplab/PSCurve.h"

using namespace QVMakeUpLab;
using Pts = std::vector<cv::Point_<float>>;
using IPts = std::vector<cv::Point_<int>>;

namespace {

TEST(Lagrange, InterpolatesWithTheDenominatorOffset) {
  const float xs[] = {0, 1, 2}, ys[] = {0, 1, 4};
  // The 2 is the index of the last node, not the number of nodes: all three points take part. With
  // only the first two, the result would be the straight line's 3 instead of about 9.
  const float v = MathUtility::LagrangeInterpolation(xs, ys, 2, 3);
  // Exactly 9 without the 0.00001 in each denominator; it biases the value.
  EXPECT_NEAR(v, 9.0f, 0.001f);
  // The offset shifts the result to about 8.99982, some 0.00018 below 9. That is far more than
  // float spacing near 9, so the inequality is stable.
  EXPECT_NE(v, 9.0f);
  // Terms hand-computed with the offset: 1·(3-0)/(1.00001)·(3-2)/(-0.99999)
  // and 4·(3-0)/(2.00001)·(3-1)/(1.00001).
  const double expected = 1 * (3 / 1.00001) * (1 / -0.99999) + 4 * (3 / 2.00001) * (2 / 1.00001);
  // The tolerance of 1e-4 is tighter than the 1.8e-4 bias, so a version without the offset would
  // fail here.
  EXPECT_NEAR(v, expected, 1e-4);

  Pts one{{2, 5}};
  std::vector<float> q{-3, 0, 10};
  // One point has no slope to follow, so its y of 5 is returned for every query, on either side of
  // x = 2.
  EXPECT_EQ(MathUtility::LagrangePolyFit(one, q), (std::vector<float>{5, 5, 5}));
  Pts line{{0, 1}, {1, 3}};
  EXPECT_NEAR(MathUtility::LagrangePolyFit(line, 2.0f), 5.0f, 1e-3);
  const float inter[] = {0, 1, 1, 3};
  std::vector<float> at2{2};
  // In this overload the 2 counts points, stored as x, y pairs: (0, 1) and (1, 3) lie on y = 1 +
  // 2x, which is 5 at x = 2.
  EXPECT_NEAR(MathUtility::LagrangePolyFit(inter, 2, at2)[0], 5.0f, 1e-3);
  Pts none;
  // Without points the result still has one entry for each query, filled with zeros, so callers
  // can index it by query.
  EXPECT_EQ(MathUtility::LagrangePolyFit(none, q), (std::vector<float>{0, 0, 0}));
}

TEST(PolygonEdge, MovesEverySideByTheDistance) {
  IPts square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // Clockwise on screen (y down): a positive distance moves inwards.
  EXPECT_EQ(MathUtility::PolygonEdgeEx(square, 2), (IPts{{2, 2}, {8, 2}, {8, 8}, {2, 8}}));
  // Sides move, not vertices, so a corner shifts by the distance along both axes: (0, 0) goes to
  // (-2, -2) and the side of 10 grows to 14.
  EXPECT_EQ(MathUtility::PolygonEdgeEx(square, -2), (IPts{{-2, -2}, {12, -2}, {12, 12}, {-2, 12}}));
  IPts reversed(square.rbegin(), square.rend());
  // Reversing the vertex order flips the meaning of the sign, so +2 now moves outwards. The output
  // keeps the order of the input, starting from the moved (0, 10).
  EXPECT_EQ(MathUtility::PolygonEdgeEx(reversed, 2), (IPts{{-2, 12}, {12, 12}, {12, -2}, {-2, -2}}));
}

TEST(DSP, GreyBlurHighPassUsmErodeThreshold) {
  // Both results fit half the sum of the largest and smallest channel, truncated: (200 + 51) / 2 =
  // 125.5 gives 125, and (0 + 1) / 2 gives 0. The usual luma weights would give 124 for the first.
  EXPECT_EQ(DSPUtility::DeSaturation(200, 100, 51), 125);
  EXPECT_EQ(DSPUtility::DeSaturation(0, 0, 1), 0);

  cv::Mat ramp(20, 20, CV_8UC1);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ramp.at<uchar>(y, x) = static_cast<uchar>((x * 37 + y * 11) % 256);
  cv::Mat out = cv::Mat::zeros(20, 20, CV_8UC1);
  EXPECT_EQ(DSPUtility::GaussianBlur(ramp, out, 0.05f), -1);
  // A refused radius must leave the destination alone; it was zeroed beforehand so that any write
  // would show.
  EXPECT_EQ(cv::countNonZero(out), 0);
  EXPECT_EQ(DSPUtility::GaussianBlur(ramp, out, 250.5f), -1);
  // The upper limit is inclusive: 250 passes while 250.5 is refused.
  EXPECT_EQ(DSPUtility::GaussianBlur(ramp, out, 250.0f), 0);
  cv::Mat ref;
  // Size (0, 0) makes OpenCV derive the kernel from sigma, so the match below shows that the
  // radius is used directly as sigma. The result is needed again for the in-place high-pass check.
  cv::GaussianBlur(ramp, ref, cv::Size(0, 0), 1.5, 1.5, cv::BORDER_REFLECT_101);
  EXPECT_EQ(DSPUtility::GaussianBlur(ramp, out, 1.5f), 0);
  EXPECT_EQ(cv::norm(out, ref, cv::NORM_INF), 0);

  cv::Mat grey(8, 8, CV_8UC4, cv::Scalar(90, 90, 90, 33));
  cv::Mat hp;
  EXPECT_EQ(DSPUtility::HighPass(grey, hp, 2.0f), 0);
  // High-pass is source minus blur plus 127. A flat colour equals its own blur, so the colour
  // channels land on 127, while the alpha of 33 is carried over.
  EXPECT_EQ(hp.at<cv::Vec4b>(3, 3), cv::Vec4b(127, 127, 127, 33));
  EXPECT_EQ(DSPUtility::HighPass(cv::Mat(), hp, 2.0f), -1);
  // The destination may be the source itself.
  cv::Mat same = ramp.clone();
  // With source and destination shared, the original pixels must survive until the blur is
  // subtracted. The radius has to stay 1.5 because the expected value uses the reference blur made
  // with that sigma.
  EXPECT_EQ(DSPUtility::HighPass(same, same, 1.5f), 0);
  EXPECT_EQ(same.at<uchar>(5, 5), cv::saturate_cast<uchar>(ramp.at<uchar>(5, 5) - ref.at<uchar>(5, 5) + 127));

  // USM: a flat image with a strong and a weak spike; the alpha is kept.
  cv::Mat flat(15, 15, CV_8UC4, cv::Scalar(100, 100, 100, 77));
  // Channel 0 rises by 100 and channel 1 by only 5, so one pixel exercises both sides of the
  // threshold of 10.
  flat.at<cv::Vec4b>(7, 7) = cv::Vec4b(200, 105, 100, 77);
  cv::Mat sharp, b4;
  ASSERT_EQ(DSPUtility::USM(flat, sharp, 0.5f, 10, 50), 0);
  cv::GaussianBlur(flat, b4, cv::Size(0, 0), 0.5, 0.5);
  const int strong = 200 - b4.at<cv::Vec4b>(7, 7)[0], weak = 105 - b4.at<cv::Vec4b>(7, 7)[1];
  // These two checks guard the setup: the differences from the blur must straddle the threshold,
  // or the expected pixel below would prove nothing.
  ASSERT_GT(strong, 10);
  ASSERT_LE(std::abs(weak), 10);
  // Above the threshold, 50 percent of the difference is added, then truncated. At or below it the
  // value stays, so 105 is unchanged.
  EXPECT_EQ(sharp.at<cv::Vec4b>(7, 7), cv::Vec4b(static_cast<uchar>(200 + 50 * strong / 100.0), 105, 100, 77));
  EXPECT_EQ(DSPUtility::USM(ramp, sharp, 1.0f, 0, 100), -1);  // one channel: refused

  // Erode: radius 1 is a 3 × 3 kernel, 1.5 a 4 × 4 one.
  cv::Mat dot = cv::Mat::zeros(12, 12, CV_8UC1);
  // Erosion shortens a side by the kernel size minus one: 8 - 2 = 6 for radius 1 and 8 - 3 = 5 for
  // radius 1.5. The margin of 2 keeps the block off the image border.
  dot(cv::Rect(2, 2, 8, 8)).setTo(255);
  cv::Mat e1, e15;
  EXPECT_EQ(DSPUtility::Erode(dot, e1, 1.0f), 0);
  EXPECT_EQ(cv::countNonZero(e1), 6 * 6);
  DSPUtility::Erode(dot, e15, 1.5f);
  EXPECT_EQ(cv::countNonZero(e15), 5 * 5);
  cv::Mat full(5, 5, CV_8UC1, cv::Scalar(200)), efull;
  DSPUtility::Erode(full, efull, 1.0f);  // the border never lowers the minimum
  EXPECT_EQ(cv::countNonZero(efull == 200), 25);

  cv::Mat zeros = cv::Mat::zeros(4, 4, CV_8UC1), whites(4, 4, CV_8UC1, cv::Scalar(255));
  for (float r : {0.0f, 0.5f, 1.0f}) EXPECT_EQ(DSPUtility::GetThresholdRatio(zeros, r), 0);
  // The target is 0.3 · 16 = 4.8 pixels, and the running count stays at zero until level 255. A
  // ratio of 0 is already met at level 0, though no pixel has that value.
  EXPECT_EQ(DSPUtility::GetThresholdRatio(whites, 0.3f), 255);
  EXPECT_EQ(DSPUtility::GetThresholdRatio(whites, 0.0f), 0);
  cv::Mat levels(1, 10, CV_8UC1);
  for (int i = 0; i < 10; ++i) levels.at<uchar>(0, i) = static_cast<uchar>(i * 10);
  EXPECT_EQ(DSPUtility::GetThresholdRatio(levels, 0.85f), 80);  // 8.5 pixels reached at the ninth level
  EXPECT_TRUE(DSPUtility::BwLabel(levels, 4).empty());
}

TEST(BwLabel, ConnectivityDecidesDiagonals) {
  struct Case {
    std::vector<std::string> rows;
    int connectivity;
    int components;
  } cases[] = {
      {{"#.", ".#"}, 4, 2},
      {{"#.", ".#"}, 8, 1},
      {{".#", "#."}, 8, 1},  // upper-right neighbour
      {{"#...#", "#...#", "#####"}, 4, 1},  // a U whose arms meet below
      {{"#.#.#", ".....", "#.#.#"}, 8, 6},
      {{"....."}, 4, 0},
  };
  for (const Case& c : cases) {
    const int h = static_cast<int>(c.rows.size()), w = static_cast<int>(c.rows[0].size());
    cv::Mat m(h, w, CV_8UC1);
    // Foreground is 200 here and 1 in the last case, so a non-zero pixel need not be 255 to count.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) m.at<uchar>(y, x) = c.rows[y][x] == '#' ? 200 : 0;
    // The header shares the pixels of m instead of copying them, so m has to outlive it.
    IplImage ipl = cvIplImage(m);
    // Filling with -1 reveals any pixel left unwritten, since background must come back as an
    // explicit 0.
    std::vector<int> labels(w * h, -1);
    EXPECT_EQ(bwlabel(&ipl, c.connectivity, labels.data()), c.components) << c.rows[0];
    // Scanning from the top meets the two arms as separate pieces. They join only in the last row,
    // so the labels must be merged and every foreground pixel must end as 1.
    if (c.rows.size() == 3 && c.rows[0] == "#...#") {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(labels[y * w + x], c.rows[y][x] == '#' ? 1 : 0);
    }
  }
  // Labels are renumbered in order of first appearance.
  cv::Mat two = (cv::Mat_<uchar>(1, 5) << 1, 0, 0, 1, 1);
  IplImage ipl = cvIplImage(two);
  int labels[5];
  EXPECT_EQ(bwlabel(&ipl, 4, labels), 2);
  EXPECT_EQ(std::vector<int>(labels, labels + 5), (std::vector<int>{1, 0, 0, 2, 2}));
}

TEST(EvalLagrange, ValueAndDerivativesOfTheInterpolant) {
  // y = x² through knots 0, 1, 2: value 9, slope 6, curvature 2 at 3.
  const float knots[] = {0, 1, 2}, ys[] = {0, 1, 4};
  float out[3] = {};
  // The second argument is the highest derivative wanted, so out needs one slot more than that:
  // value, slope and curvature.
  ASSERT_EQ(EvalLagrange(3, 2, 2, 1, ys, knots, out), 0);
  EXPECT_NEAR(out[0], 9, 1e-4);
  EXPECT_NEAR(out[1], 6, 1e-4);
  EXPECT_NEAR(out[2], 2, 1e-4);
  const float twice[] = {0, 1, 1};
  float keep[1] = {-7};
  // Two equal knots would make a denominator zero. The call reports 1 and leaves the output
  // untouched, which the -7 shows.
  EXPECT_EQ(EvalLagrange(3, 0, 2, 1, ys, twice, keep), 1);
  EXPECT_EQ(keep[0], -7);
  Pts pts{{0, 0}, {1, 1}, {2, 4}};
  EXPECT_NEAR(EvalLagrange(pts, 3), 9, 1e-4);
}

TEST(Curves, LineInteropAndCurve4) {
  cv::Point_<float> p1(0, 0), p2(10, 5);
  // At x = 4 the line is at 4 · 5 / 10 = 2. The last argument changes from 0 to 1000 without
  // affecting the result.
  for (float y : {0.f, 3.f, 1000.f}) EXPECT_NEAR(LineInterop(p1, p2, 4, y), 2, 1e-3);

  IPts out;
  // With no inner steps only the end point is written.
  curve4(out, 0, 0, 1, 1, 2, 2, 9, 7, 0);
  EXPECT_EQ(out, (IPts{{9, 7}}));
  out.clear();
  // x(t) = 90t + 0.5t³ at t = 1/4, 1/2, 3/4, truncated; then the end point.
  curve4(out, 0, 0, 30, 0, 60, 0, 90.5, 10.9, 3);
  // The y values follow 10.9t³: 0.17, 1.36 and 4.60 become 0, 1 and 4, and the end point 10.9
  // becomes 10. Rounding would give 5 and 11 for the last two.
  EXPECT_EQ(out, (IPts{{22, 0}, {45, 1}, {67, 4}, {90, 10}}));
}

TEST(Bezier, ClosedCurvesThroughPolygons) {
  IPts square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  IPts ex;
  BezierUtility::Bezier3XPolyEx(square, ex, 2);
  // Each side adds its 2 inner points plus its end vertex, so 4 · 3 = 12.
  ASSERT_EQ(ex.size(), 12u);
  EXPECT_EQ(ex[2], square[1]);
  EXPECT_EQ(ex[11], square[0]);  // the first vertex comes last
  // First side: controls (0,0)+0.6·((50,-50)... ): B of vertex 0 = (30, -30),
  // A of vertex 1 = (70, -30) -> points bulge above the side.
  for (int i = 0; i < 2; ++i) EXPECT_LT(ex[i].y, 0);

  IPts poly;
  std::vector<int> steps{3, 3, 3, 3};
  BezierUtility::Bezier3XPoly(square, poly, steps, 0.6f);
  ASSERT_EQ(poly.size(), 16u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(poly[4 * i + 3], square[(i + 1) % 4]);
  // Smoothness 0 puts the controls on the vertices: the sides stay straight.
  IPts straight;
  BezierUtility::Bezier3XPoly(square, straight, steps, 0.0f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(straight[i].y, 0);
  // Shorter steps vectors and repeated vertices stay finite.
  IPts dup{{5, 5}, {5, 5}, {20, 5}}, out;
  // Only the first side has a step count. It adds 2 inner points and its end vertex, and the other
  // two sides add just their end vertices: 3 + 1 + 1 = 5.
  std::vector<int> few{2};
  BezierUtility::Bezier3XPoly(dup, out, few, 0.6f);
  EXPECT_EQ(out.size(), 5u);
  for (const auto& p : out) EXPECT_TRUE(std::abs(p.x) < 100 && std::abs(p.y) < 100);
}

// Fewer than two points leave the identity table, so a lone (40, 90) still maps 40 to 40. Two
// points give a straight line: between (0, 128) and (255, 230), level 128 is 128 + 102 · 128 / 255
// = 179.2, stored as 179. Levels outside the outermost points hold the nearest end value.
TEST(PSCurve, TablesFromControlPoints) {
  struct Case {
    std::vector<std::pair<int, int>> points;
    std::vector<std::pair<int, int>> expect;  // level -> output
  } cases[] = {
      {{}, {{0, 0}, {77, 77}, {255, 255}}},
      {{{40, 90}}, {{0, 0}, {40, 40}, {255, 255}}},
      {{{0, 128}, {255, 230}}, {{0, 128}, {128, 179}, {255, 230}}},
      {{{0, 127}, {64, 127}, {114, 127}, {127, 127}, {140, 140}, {255, 255}},
       {{0, 127}, {64, 127}, {114, 127}, {127, 127}, {140, 140}, {255, 255}, {30, 126}, {90, 128}, {120, 125}}},
      {{{0, 0}, {90, 150}, {255, 255}}, {{0, 0}, {90, 150}, {255, 255}}},
      {{{255, 255}, {0, 0}}, {{0, 0}, {100, 100}, {255, 255}}},
      {{{60, 200}, {60, 10}}, {{0, 200}, {59, 200}, {60, 60}, {61, 200}, {255, 200}}},
      // Worked out in exact fractions: y2 = (0, 3/254, 0), level 64 is 19.906
      // (32 on the straight line), truncated.
      {{{0, 0}, {128, 64}, {255, 255}}, {{32, 8}, {64, 19}, {100, 40}, {200, 161}}},
      // Overshoots clamped: 293.4 at level 20, -208.9 at level 120.
      {{{0, 0}, {100, 250}, {110, 5}, {255, 255}},
       {{10, 150}, {20, 255}, {99, 255}, {105, 128}, {120, 0}, {200, 0}, {250, 182}}},
      {{{50, 20}, {200, 100}}, {{0, 20}, {49, 20}, {50, 20}, {125, 60}, {200, 100}, {201, 100}, {255, 100}}},
  };
  for (const Case& c : cases) {
    PSCurve curve;
    for (auto [x, y] : c.points) curve.AppendPS(x, y);
    const unsigned char* table = curve.MakeCurvePS();
    for (auto [level, value] : c.expect)
      EXPECT_EQ(table[level], value) << "level " << level << " of case with " << c.points.size() << " points";
  }
  PSCurve rising;
  rising.AppendPS(0, 0);
  rising.AppendPS(90, 150);
  rising.AppendPS(255, 255);
  const unsigned char* t = rising.MakeCurvePS();
  // A spline can overshoot between its points, so passing through rising points does not by itself
  // prove that the table rises.
  for (int v = 1; v < 256; ++v) EXPECT_GE(t[v], t[v - 1]) << v;

  // Uneven rows: (0, 0), (1, 2), (3, 1), (6, 4) give y2 = (0, -3, 1.5, 0).
  const std::vector<double> y2 = rising.SecondDerivative({{0, 0}, {1, 2}, {3, 1}, {6, 4}});
  ASSERT_EQ(y2.size(), 4u);
  EXPECT_DOUBLE_EQ(y2[0], 0);
  // The inner rows are 6·M1 + 2·M2 = -15 and 2·M1 + 10·M2 = 9, from gaps 1, 2, 3 and slopes 2,
  // -0.5, 1. M1 = -3 and M2 = 1.5 solve both; the ends are 0 for a natural spline.
  EXPECT_DOUBLE_EQ(y2[1], -3);
  EXPECT_DOUBLE_EQ(y2[2], 1.5);
  EXPECT_DOUBLE_EQ(y2[3], 0);
}

TEST(CubicSpline, NaturalSplineCases) {
  CubicSplineInterpolation s;
  std::vector<double> x{0, 1, 2, 3, 4}, y{1, 3, 5, 7, 9};
  CubicSplineCoeffs* c = nullptr;
  s.calCubicSplineCoeffs(x, y, c, 0, 0);
  ASSERT_NE(c, nullptr);
  // Five samples make four intervals. They lie on y = 1 + 2x, so the slope is 2 throughout and the
  // higher terms vanish.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(c->b[i], 2, 1e-12);
    EXPECT_NEAR(c->c[i], 0, 1e-12);
    EXPECT_NEAR(c->d[i], 0, 1e-12);
  }
  double v = -1;
  s.cubicSplineInterpolation2(c, x, 2.5, v);
  EXPECT_DOUBLE_EQ(v, 6);
  s.cubicSplineInterpolation2(c, x, 0, v);
  EXPECT_DOUBLE_EQ(v, 1);
  EXPECT_EQ(s.calInterpolationIndex(2, x), 1);  // an inner sample belongs to the interval before it
  EXPECT_EQ(s.calInterpolationIndex(-0.5, x), -1);  // below the first sample: no interval
  testing::internal::CaptureStdout();
  v = -1;
  s.cubicSplineInterpolation2(c, x, 4.5, v);
  s.cubicSplineInterpolation2(c, x, -0.1, v);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "The interpolation value is out of range!\nThe interpolation value is out of range!\n");
  // Out-of-range queries only print a message; the output keeps its earlier value, so a caller
  // must initialise it.
  EXPECT_EQ(v, -1);
  std::vector<double> ox, oy;
  s.cubicSplineInterpolation(c, x, ox, oy, 1.5);
  // Sampling starts at the first x and stops before passing the last: the next step would be 4.5,
  // beyond 4.
  EXPECT_EQ(ox, (std::vector<double>{0, 1.5, 3}));
  EXPECT_NEAR(oy[1], 4, 1e-12);
  delete c;

  // A curved case against the second derivatives solved by hand: samples of
  // x³ at 0..3 give M1 = 4.8, M2 = 16.8 for the natural spline.
  std::vector<double> cx{0, 1, 2, 3}, cy{0, 1, 8, 27};
  // The old pointer was just deleted, so it is reset; otherwise the null check below could pass on
  // a stale address.
  c = nullptr;
  s.calCubicSplineCoeffs(cx, cy, c, 0, 0);
  ASSERT_NE(c, nullptr);
  // With unit gaps the rows are 4·M1 + M2 = 36 and M1 + 4·M2 = 72, solved by 4.8 and 16.8. The
  // coefficients are c = M / 2 and d = (M1 - M0) / 6, with M0 = 0.
  EXPECT_NEAR(c->c[1], 4.8 / 2, 1e-12);
  EXPECT_NEAR(c->c[2], 16.8 / 2, 1e-12);
  EXPECT_NEAR(c->d[0], 4.8 / 6, 1e-12);
  delete c;

  std::vector<double> spike{0, 0, 9, 0, 0, 0, 0};
  // The filter works in place. A single 9 is never the median of five values, so it disappears.
  s.cubicMedianFilter(spike, 5);
  EXPECT_EQ(spike, std::vector<double>(7, 0));
  std::vector<double> sorted{3, 1, 2};
  EXPECT_EQ(s.cubicSort(sorted), 2);

  struct Bad {
    std::vector<double> x, y;
    int mode;
    std::string message;
  } bad[] = {
      {{0, 1, 2}, {0, 1}, 0, "Data input error!\nLocation: CubicSplineInterpolation -> calCubicSplineCoeffs()\n"},
      {{0}, {0}, 0, "Data input error!\nLocation: CubicSplineInterpolation -> calCubicSplineCoeffs()\n"},
      {{0, 1, 1, 2}, {0, 1, 2, 3}, 0, "Data input error!\nLocation: CubicSplineInterpolation -> calCubicSplineCoeffs()\n"},
      {{0, 1, 2}, {0, 1, 2}, 0,
       "Calculate tridiagonal matrices failed!\nLocation: CubicSplineInterpolation -> caltridiagonalMatrices()\n"},
      {{0, 1, 2, 3}, {0, 1, 8, 27}, 1, "Not define the interpolation mode!\n"},
  };
  for (Bad& b : bad) {
    // The address 0x1 is only a marker and must not be dereferenced. It tells an untouched pointer
    // from one that was set to null or to a new object.
    CubicSplineCoeffs* kept = reinterpret_cast<CubicSplineCoeffs*>(0x1);
    testing::internal::CaptureStdout();
    s.calCubicSplineCoeffs(b.x, b.y, kept, b.mode, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), b.message);
    if (b.message.rfind("Data", 0) == 0) {
      EXPECT_EQ(kept, reinterpret_cast<CubicSplineCoeffs*>(0x1));  // nothing made
    } else {
      // Past the input check an object is allocated even when the fit fails, with zero
      // coefficients, and the caller must delete it. This assertion comes first because the loops
      // below would otherwise read through the marker.
      ASSERT_NE(kept, reinterpret_cast<CubicSplineCoeffs*>(0x1));
      for (double a : kept->c) EXPECT_EQ(a, 0);
      for (double a : kept->b) EXPECT_EQ(a, 0);
      delete kept;
    }
  }
}

TEST(CubicSpline, ResamplesPointsForwardAndBackward) {
  Pts pts{{0, 0}, {1, 1}, {2, 8}, {3, 27}, {4, 64}};
  std::vector<double> q{0.5, 2}, fwd, bwd;
  CubicSpline(pts, 0, 0, 4, q, fwd, true);
  ASSERT_EQ(fwd.size(), 2u);
  // Only the query on a sample is compared with x³. Between samples the natural spline, whose ends
  // have no curvature, need not equal the cubic.
  EXPECT_NEAR(fwd[1], 8, 1e-9);
  // Backwards the x values fall: the fit refuses them and appends zeros.
  testing::internal::CaptureStdout();
  CubicSpline(pts, 0, 0, 4, q, bwd, false);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Data input error!"), std::string::npos);
  EXPECT_EQ(bwd, (std::vector<double>{0, 0}));
}

}  // namespace
