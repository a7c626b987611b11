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
}
