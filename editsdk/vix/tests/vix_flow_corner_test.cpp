#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "editsdk/vix/VixFeature2D.h"

// A point is kept while the smaller eigenvalue of its gradient matrix over the
// window area reaches 1e-4. A dot of height u alone gives Scharr sums
// A11 = A22 = 236 u² / 2^20 and A12 = 0, so 236 u² / (2^20 · 25) under a 5 × 5
// window: 8.1e-5 for u = 3 (lost), 1.44e-4 for u = 4 (kept).
//
// On a plane 50 + αx + βy the Scharr responses are 32α and 32β everywhere, and
// the dot's own responses sum to zero against them and against each other, so
// the matrix is 25 · 1024 · [α² αβ; αβ β²] + 236 u² · I: the plane adds only
// along its gradient and the smaller eigenvalue stays the dot's. A strong
// gradient does not hide a weak corner.
//
// With two levels the dot is first halved by the 1 4 6 4 1 kernel, which
// truncates: over a background of 50 a dot of d adds ⌊36 d / 256⌋ at its
// centre and ⌊6 d / 256⌋ beside it, so d = 8 leaves a dot of 1 (9.0e-6: lost
// on level 1 though kept on level 0), d = 28 one of 3 (lost) and d = 29 one of
// 4 (kept), with nothing beside them.
TEST(VixFlowCorner, SmallerEigenvalueOnPlanesAndHalvedDots) {
  struct Case {
    const char* what;
    int alpha, beta, dot, levels;
    uint8_t kept;
  } cases[] = {
      {"dot 3 on a diagonal plane", 1, 1, 3, 0, 0},
      {"dot 4 on a diagonal plane", 1, 1, 4, 0, 1},
      {"dot 3 on a steeper plane", 2, 1, 3, 0, 0},
      {"dot 4 on a steeper plane", 2, 1, 4, 0, 1},
      {"dot 8, one level", 0, 0, 8, 0, 1},
      {"dot 8, halved once", 0, 0, 8, 1, 0},
      {"dot 28, halved once", 0, 0, 28, 1, 0},
      {"dot 29, halved once", 0, 0, 29, 1, 1},
  };
  for (const Case& c : cases) {
    cv::Mat m(40, 40, CV_8U);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) m.at<uint8_t>(y, x) = static_cast<uint8_t>(50 + c.alpha * x + c.beta * y);
    m.at<uint8_t>(20, 20) = static_cast<uint8_t>(m.at<uint8_t>(20, 20) + c.dot);
    VixImg img(VIX_FMT_GRAY, 40, 40, m.data);
    VixOpticalFlowPyrLk lk(40, 40, VixSize{5, 5}, c.levels, VixTermCriteria{3, 30, 0.01});
    VixPoint2D32f p{20, 20}, n{0, 0};
    uint8_t st = 9;
    lk.VixCalcOpticalFlowPyrLK(img, img, &p, &n, &st, nullptr, 1, 0);
    ASSERT_EQ(lk.maxLevel(), c.levels) << c.what;
    EXPECT_EQ(st, c.kept) << c.what;
    if (c.kept) {
      EXPECT_FLOAT_EQ(n.x, 20) << c.what;
      EXPECT_FLOAT_EQ(n.y, 20) << c.what;
    }
  }
}
