// The eye-corner test: the byte filter of its vertical edge kernel and the
// columns whose edges vote.
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/EyeIrisRadiusDetect.h"

using namespace QVMakeUpLab;

// 3 × 3 images of a top row a, a middle row 0 and a bottom row b under the
// kernel 1 2 1 / 0 0 0 / −1 −2 −1: the centre is 4a − 4b held to 0..255, so
// a darker top gives 0, not the size of the step; the border is not written.
TEST(IrisKernelFilter, VerticalStepsAreHeldToBytes) {
  static const int kVertical[9] = {1, 2, 1, 0, 0, 0, -1, -2, -1};
  struct Case {
    const char* what;
    unsigned char a, b, centre;
  } cases[] = {
      {"brighter above", 10, 0, 40},
      {"darker above", 0, 10, 0},
      {"past 255", 255, 0, 255},
      {"flat", 90, 90, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<unsigned char> src = {c.a, c.a, c.a, 0, 0, 0, c.b, c.b, c.b};
    std::vector<unsigned char> dst(9, 7);
    MyKernelFilt(dst.data(), src.data(), kVertical, 3, 3, 3);
    EXPECT_EQ(dst[4], c.centre);
    for (int i : {0, 1, 2, 3, 5, 6, 7, 8}) EXPECT_EQ(dst[i], 7) << i;
  }
}

// 30 × 40, r = 3: near means less than (r + 5)·5/4 = 10 rows from the
// centre row. Each column steps from 200 to 140 over the iris mask, at row 20 (an edge
// at row 19: far) in columns 0 to 6 and 16 to 29, at row 10 (an edge at
// row 9: near) in columns 7 to 15. Only the inner columns of a block reach
// the top filter level, so the columns w/6 = 5 to 5w/6 - 1 = 24 record
// column 5 far, 8 to 14 near and 17 to 24 far: 7 near of 16 is a corner,
// which dropping either end column would undo (7 of 15). With the centre
// at row 29 the 9 far records are exactly 10 rows off, still not near; at
// row 28 they are near and outvote the rest.
TEST(IrisCornerColumns, TheMiddleTwoThirdsVote) {
  const int w = 30, h = 40;
  std::vector<unsigned char> crop(w * h), iris(w * h, 0), removed(w * h, 0);
  for (int x = 0; x < w; ++x) {
    const int step = x >= 7 && x <= 15 ? 10 : 20;
    for (int y = 0; y < h; ++y) {
      crop[static_cast<size_t>(y) * w + x] = y < step ? 200 : 140;
      if (y >= step) iris[static_cast<size_t>(y) * w + x] = 255;
    }
  }
  struct Case {
    int centreRow;
    bool corner;
  } cases[] = {{5, true}, {29, true}, {28, false}};
  for (const Case& c : cases)
    EXPECT_EQ(EyeLocateInCorner(crop.data(), iris.data(), removed.data(), {15, c.centreRow}, 3, w, h, 1), c.corner)
        << c.centreRow;
}
