// The refinement's trial loop on exact pairs from a start far off: it keeps
// trying until the cost falls below its stop, past the first few trials.
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/Homography.h"

using namespace QVMakeUpLab;

namespace {

double cost(const MyMatrix3x3_tag& H, const std::vector<MyPoint_tag>& src, const std::vector<MyPoint_tag>& dst) {
  std::vector<double> r(src.size());
  SampsonDistanceSqr(src.data(), dst.data(), static_cast<int>(src.size()), H, r.data());
  return VectTwo_Norm(r.data(), static_cast<int>(r.size()));
}

}  // namespace

// A square moved by (3, 4), refined from the identity: the start costs
// 5 × 12.5² = 781.25; the accepted trials fall by about a factor of ten each,
// with a rejected trial between them, so the cost is still near 1 after five
// trials and only the seventh ends below 0.5.
TEST(HomographyRefinement, RunsUntilTheCostStopFromAFarStart) {
  const MyMatrix3x3_tag I{1, 0, 0, 0, 1, 0, 0, 0, 1};
  const std::vector<MyPoint_tag> src = {{0, 0}, {20, 0}, {20, 20}, {0, 20}, {10, 5}};
  std::vector<MyPoint_tag> dst;
  for (const MyPoint_tag& p : src) dst.push_back({p.x + 3, p.y + 4});
  ASSERT_NEAR(cost(I, src, dst), 781.25, 1e-9);
  MyMatrix3x3_tag refined;
  LMSolve(I, refined, src.data(), dst.data(), static_cast<int>(src.size()), I, I);
  EXPECT_LT(cost(refined, src, dst), 0.5);
}
