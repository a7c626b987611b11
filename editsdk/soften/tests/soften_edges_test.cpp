#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <functional>

#include "editsdk/soften/orvixSoften.h"

// The skin map's refinement mirrors its windows about the edge pixel: a lone
// column at x = 1 counts twice in a window that reaches past x = 0. Planes of
// 40 × 40, the same in every row, so only the horizontal pass shows.
TEST(SoftenRefineMask, WindowsMirrorAboutTheEdgePixel) {
  const auto column1 = [](int v) { return [=](int x) { return x == 1 ? v : 0; }; };
  struct Case {
    const char* name;
    std::function<int(int)> skin, feature;
    int x, expect;
  };
  const Case cases[] = {
      // mean of F = 2 · 255 / 15 = 34 up to x = 6, so (49152 + 64 · 34) · 255 >> 16 = 199
      // (repeating the edge would count the column once: 17, 195)
      {"feature mean", [](int) { return 255; }, column1(255), 3, 199},
      // S = 191 at x = 1 only; the 1 4 6 4 1 smoothing at x = 0 sees it at -1
      // and 1: 191 · 8 / 16 = 95.5, at x = 1 at -1 and 1 again: 191 · 7 / 16 = 83.6
      {"smoothing at x 0", column1(255), [](int) { return 0; }, 0, 96},
      {"smoothing at x 1", column1(255), [](int) { return 0; }, 1, 84},
      {"smoothing inside", column1(255), [](int) { return 0; }, 2, 48},
  };
  const int n = 40;
  for (const Case& c : cases) {
    cv::Mat s(n, n, CV_8U), f(n, n, CV_8U);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        s.at<uint8_t>(y, x) = static_cast<uint8_t>(c.skin(x));
        f.at<uint8_t>(y, x) = static_cast<uint8_t>(c.feature(x));
      }
    softenInternal si;
    si.refineMask(s.data, f.data, n, n);
    for (int y : {0, n / 2, n - 1}) EXPECT_EQ(s.at<uint8_t>(y, c.x), c.expect) << c.name << ", row " << y;
  }
}

// The jaw line needs seven outline points; with fewer the mask is left as is.
TEST(SoftenJawLine, DrawnFromSevenPointsOn) {
  for (auto [points, drawn] : {std::pair{7, true}, {6, false}}) {
    const int n = 256;
    cv::Mat rgb(n, n, CV_8UC3, cv::Scalar(150, 120, 100)), skin(n / 2, n / 2, CV_8U, cv::Scalar(255));
    cv::Mat mask(n / 2, n / 2, CV_8U, cv::Scalar(0));
    keyPts_t k;
    for (int i = 0; i < points; ++i) k.faceOutline.outlinePts.emplace_back(40 + 30 * i, 200);
    k.leftEye.startPt = {40, 100};
    k.leftEye.endPt = {160, 100};
    k.rightEye.startPt = {140, 100};
    k.rightEye.endPt = {260, 100};
    VixImg img(VIX_FMT_RGB, n, n, rgb.data), sk(VIX_FMT_GRAY, n / 2, n / 2, skin.data);
    VixImg fm(VIX_FMT_GRAY, n / 2, n / 2, mask.data);
    ASSERT_TRUE(skinSoftenDirect(&img, &img, &sk, &fm, &k, 500));
    EXPECT_EQ(cv::countNonZero(mask) > 0, drawn) << points << " points";
    EXPECT_EQ(mask.at<uint8_t>(100, 70) > 0, drawn) << points << " points";
  }
}
