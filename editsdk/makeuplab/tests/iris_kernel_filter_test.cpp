// The byte filter the eye-corner test runs its vertical edge kernel with.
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
