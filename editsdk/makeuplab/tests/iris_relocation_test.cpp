// The iris centre relocation's neighbourhood grid: which cells it covers,
// the radius a cell needs to count, and when the grid wins over the start.
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/EyeIrisRadiusDetect.h"

using namespace QVMakeUpLab;

namespace {

constexpr int kW = 70, kH = 70;

struct Pick {
  MyPoint_tag c;
  int r;
  double score;
};

// The grid best by the rule: the standard search with band 20 over columns
// x - 5 .. x + 4 and rows y - 5 .. y + 4 in row order; a cell counts when its
// radius exceeds 3·r0/4 and its score is strictly the best so far above 0.
Pick gridBest(const std::vector<unsigned char>& crop, MyPoint_tag start, int r0) {
  Pick best{start, r0, 0};
  for (int y = start.y - 5; y < start.y + 5; ++y)
    for (int x = start.x - 5; x < start.x + 5; ++x) {
      double s = 0;
      int r = 0;
      IntegrConvolution_NoExpand(&s, &r, crop.data(), kW, kH, {x, y}, r0, 20, 0);
      if (s > best.score && r > 3 * r0 / 4) best = {{x, y}, r, s};
    }
  return best;
}

TEST(IrisRelocation, GridBestWhenNoRingCandidateIsOnTheMask) {
  // A dark disc of radius 10 centred at (37, 35), just right of the grid
  // around the start (32, 35), whose strongest cells lie in column 37. Only
  // the start is on the mask, so no ring candidate is scored and the grid
  // alone decides.
  std::vector<unsigned char> crop(kW * kH, 200), mask(kW * kH, 0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if ((x - 37) * (x - 37) + (y - 35) * (y - 35) <= 100) crop[static_cast<size_t>(y) * kW + x] = 40;
  const MyPoint_tag start{32, 35};
  mask[static_cast<size_t>(start.y) * kW + start.x] = 255;
  // The three reference radii need radii above 7, 9 and 10: each picks
  // another cell, and none picks column 37.
  std::vector<Pick> picks;
  for (int r0 : {10, 13, 14}) {
    SCOPED_TRACE(r0);
    const Pick want = gridBest(crop, start, r0);
    ASSERT_GT(want.score, 0);
    EXPECT_LT(want.c.x, 37);
    for (const Pick& p : picks) EXPECT_FALSE(p.c.x == want.c.x && p.c.y == want.c.y);
    picks.push_back(want);
    bool found = false;
    MyPoint_tag c{-1, -1};
    int r = -1;
    ReLocateCenterAndItgIris(crop.data(), mask.data(), kW, kH, start, r0, 0, &found, &c, &r, 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(c.x, want.c.x);
    EXPECT_EQ(c.y, want.c.y);
    EXPECT_EQ(r, want.r);
    // A start score as high as the grid best keeps the start and r0.
    ReLocateCenterAndItgIris(crop.data(), mask.data(), kW, kH, start, r0, want.score, &found, &c, &r, 0);
    EXPECT_EQ(c.x, start.x);
    EXPECT_EQ(c.y, start.y);
    EXPECT_EQ(r, r0);
  }
}

}  // namespace
