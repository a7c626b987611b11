#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "qvdnn/ops/common/transpose.h"

namespace qvd {
namespace {

// Element (i0, i1, i2, i3) of the output is the input at the permuted index.
std::vector<int32_t> walk(const std::vector<int32_t>& in, const std::vector<int64_t>& shape,
                          const std::vector<int>& dims) {
  const int64_t strides[4] = {shape[1] * shape[2] * shape[3], shape[2] * shape[3], shape[3], 1};
  const int64_t o[4] = {shape[dims[0]], shape[dims[1]], shape[dims[2]], shape[dims[3]]};
  std::vector<int32_t> out;
  for (int64_t i0 = 0; i0 < o[0]; ++i0)
    for (int64_t i1 = 0; i1 < o[1]; ++i1)
      for (int64_t i2 = 0; i2 < o[2]; ++i2)
        for (int64_t i3 = 0; i3 < o[3]; ++i3)
          out.push_back(in[static_cast<size_t>(i0 * strides[dims[0]] + i1 * strides[dims[1]] +
                                               i2 * strides[dims[2]] + i3 * strides[dims[3]])]);
  return out;
}

// Permutations that move only dimensions of 1 are copies, on the caller or
// split over the pool by rows (odd row counts, rows of one value, a last
// short piece); those that move a larger one still permute.
TEST(LayoutCopyTest, UnitDimensionMovesMatchThePermutation) {
  struct Case {
    std::vector<int64_t> shape;
    std::vector<int> dims;
  } cases[] = {
      {{1, 1, 255, 257}, {0, 2, 3, 1}},   // one plane to pixels, split over the pool
      {{1, 257, 255, 1}, {0, 3, 1, 2}},   // one-channel pixels to a plane: rows of one value
      {{1, 1, 7, 9}, {0, 2, 3, 1}},       // small: on the caller
      {{3, 1, 129, 131}, {0, 2, 3, 1}},   // several images
      {{1, 1, 1, 20001}, {0, 2, 3, 1}},   // a row of anchors
      {{1, 20001, 1, 1}, {0, 2, 3, 1}},   // values on 1 x 1 planes, split over the pool
      {{2, 1, 3, 1}, {3, 1, 0, 2}},
      {{1, 2, 1, 3}, {2, 0, 1, 3}},
      {{2, 3, 1, 4}, {1, 0, 2, 3}},       // moves a dimension of 3: a permutation
      {{1, 1, 0, 5}, {0, 2, 3, 1}},
  };
  for (int threads : {1, 3, 4}) {
    ThreadPool pool(threads, CPU_BIND_NONE);
    pool.init();
    for (const Case& c : cases) {
      int64_t n = 1;
      for (int64_t d : c.shape) n *= d;
      std::vector<int32_t> in(static_cast<size_t>(n));
      std::iota(in.begin(), in.end(), 1);
      std::vector<int32_t> out(in.size() + 1, -1);
      ASSERT_EQ(transpose_data(&pool, in.data(), c.shape, c.dims, out.data()), Status::SUCCESS);
      EXPECT_EQ(out.back(), -1) << "wrote past the output";
      out.pop_back();
      EXPECT_EQ(out, walk(in, c.shape, c.dims)) << ::testing::PrintToString(c.shape) << " threads " << threads;
      std::vector<float> fin(in.begin(), in.end()), fout(in.size());
      ASSERT_EQ(transpose_data(&pool, fin.data(), c.shape, c.dims, fout.data()), Status::SUCCESS);
      EXPECT_EQ(std::vector<float>(out.begin(), out.end()), fout);
    }
  }
}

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
