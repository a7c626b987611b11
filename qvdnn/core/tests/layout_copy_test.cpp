#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "qvdnn/ops/common/transpose.h"

namespace qvd {
namespace {

// A client's tensor in the model's own layout is copied by planes and rows:
// every byte once, whatever the split (rows no thread count divides, fewer
// rows than threads, dimensions of 1 anywhere, elements of other sizes).
TEST(LayoutCopyTest, PlaneCopiesMoveEveryByteOnce) {
  struct Case {
    std::vector<int64_t> shape;
    size_t bytes;
  } cases[] = {
      {{1, 3, 257, 131}, 4}, {{2, 5, 3, 1031}, 4}, {{1, 2, 255, 257, 1}, 4}, {{70001}, 4},
      {{1, 1, 1, 1}, 4},     {{3, 0, 5, 7}, 4},     {{9, 1, 2}, 4},          {{1, 4, 131, 129}, 2},
      {{1, 1, 3, 40000}, 1}, {{1, 3, 4000, 1}, 4},
  };
  for (int threads : {1, 3, 4}) {
    ThreadPool pool(threads, CPU_BIND_NONE);
    pool.init();
    for (const Case& c : cases) {
      size_t n = c.bytes;
      for (int64_t d : c.shape) n *= static_cast<size_t>(d);
      std::vector<uint8_t> in(n), out(n + 64, 0xA5);
      for (size_t k = 0; k < n; ++k) in[k] = static_cast<uint8_t>(k * 7 + k / 251);
      copy_planes(&pool, in.data(), c.shape, c.bytes, out.data());
      EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin()))
          << ::testing::PrintToString(c.shape) << " threads " << threads;
      EXPECT_EQ(std::count(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), 0xA5), 64)
          << "wrote past the output";
    }
  }
}

}  // namespace
}  // namespace qvd
