#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>

#include "editsdk/vix/VixFeature2D.h"

// A 20 x 15 level padded by the 5 x 5 window is 30 x 25. A start of the next
// window at jx + 5 - 2 must leave the window and the pixel right of it inside:
// x from -3 to 21 and y from -3 to 16 (the border pixels) still track, one
// more and the point is lost. One iteration, so the first step decides.
TEST(VixFlow, NextWindowMayTouchThePaddedBorder) {
  const int F[20] = {10, 11, 13, 17, 24, 35, 50, 68, 88, 108, 126, 141, 152, 160, 165, 168, 170, 171, 171, 171};
  cv::Mat a(15, 20, CV_8U), b(15, 20, CV_8U);
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 20; ++x) {
      a.at<uint8_t>(y, x) = static_cast<uint8_t>(F[x] + 2 * (y - 7) * (y - 7));
      b.at<uint8_t>(y, x) = static_cast<uint8_t>(F[std::max(x - 1, 0)] + 2 * (y - 7) * (y - 7));
    }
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
