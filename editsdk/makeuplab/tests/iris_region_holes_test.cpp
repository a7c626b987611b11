// The dark-region estimate closes a reflection inside the iris that its
// morphology cannot: a bright patch wider than the closing's reach.
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "editsdk/makeuplab/EyeIrisRadiusDetect.h"
#include "editsdk/makeuplab/tests/ByteImages.h"

using namespace QVMakeUpLab;

// A 30 × 24 block of grey 40 on 200 in a 60 × 40 crop with an 8 × 8
// reflection of 200 inside. The closing reaches 3 columns and 2 rows, so the
// patch stays open after it; the hole filling then closes each of its
// columns (a gap of 8 rows, under 3r/2 for the block's radius).
TEST(IrisRegionHoles, AReflectionWiderThanTheClosingIsFilled) {
  const int w = 60, h = 40;
  bytetest::Bytes crop(static_cast<size_t>(w) * h, 200);
  bytetest::fill(crop, w, 10, 8, 30, 24, 40);
  bytetest::fill(crop, w, 21, 12, 8, 8, 200);
  bytetest::Bytes region(crop.size(), 0), iris(crop.size(), 0), removed(crop.size(), 0);
  cv::Mat eye(h, w, CV_8UC1, cv::Scalar(0));
  MyPoint_tag centre{-1, -1};
  int radius = -1;
  EyeRegionEstimate(crop.data(), region.data(), iris.data(), removed.data(), &centre, &radius, w, h, eye);
  ASSERT_GE(radius, 6);
  // The region copy, taken before the closing, still has the patch open.
  EXPECT_EQ(region[static_cast<size_t>(16) * w + 25], 0);
  for (int y = 13; y <= 19; ++y)
    for (int x = 21; x <= 28; ++x) EXPECT_EQ(iris[static_cast<size_t>(y) * w + x], 255) << x << "," << y;
}
