/*
 * Checks the numeric kernels against values worked out by hand or by a slow reference: floats to
 * 8-bit codes and back, scales turned into integer multipliers, half floats, and axis permutation.
 * Kernels that run on a thread pool are given sizes that leave a remainder, so the block code and
 * the tail code have to agree. Several outputs are filled beforehand with a value that cannot be a
 * right answer, so a skipped element shows up. Refused arguments are checked by the message the
 * process dies with.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "qvdnn/core/quantize.h"
#include "qvdnn/ops/common/transpose.h"
#include "qvdnn/utils/half.h"
#include "qvdnn/utils/math.h"

namespace qvd {
namespace {

TEST(QuantizeTest, RoundingAndSaturationInBlocksAndTail) {
  ThreadPool pool(3, CPU_BIND_NONE);
  pool.init();
  QuantizeHelper q(&pool);
  // Each value maps to value / 0.5 + 128. 0.25 gives 128.5 and rounds up to 129, -64.5 gives -1
  // and is clamped to 0, and 64.0 gives 256 and is clamped to 255.
  const std::vector<float> values{0.0f, 0.25f, -64.5f, 64.0f, 1000.f, -1000.f};
  const std::vector<uint8_t> expected{128, 129, 0, 255, 255, 0};
  // 32 copies fill two pool blocks; 6 more land in the tail.
  std::vector<float> in;
  std::vector<uint8_t> want;
  for (int r = 0; r < 6; ++r) {
    in.insert(in.end(), values.begin(), values.end());
    want.insert(want.end(), expected.begin(), expected.end());
  }
  // 7 is none of the expected codes, so an element the kernel leaves unwritten fails the
  // comparison.
  std::vector<uint8_t> out(in.size(), 7);
  q.quantize(in.data(), static_cast<index_t>(in.size()), 0.5f, 128, out.data());
  EXPECT_EQ(out, want);

  // Fifteen values fall short of one block of 16, so the tail code alone produces them.
  std::vector<uint8_t> tail(15, 7);
  std::vector<float> fifteen(15, 0.25f);
  q.quantize(fifteen.data(), 15, 0.5f, 128, tail.data());
  EXPECT_EQ(tail, std::vector<uint8_t>(15, 129));
  // With a count of zero the output pointer must not be touched; here it is null.
  q.quantize(fifteen.data(), 0, 0.5f, 128, nullptr);

  // A zero scale has no finite reciprocal. The rule is that each code becomes 0, not the zero
  // point 10 and not the 255 that an infinite quotient would saturate to.
  std::vector<uint8_t> zero_scale(20, 7);
  std::vector<float> twenty(20, 3.f);
  q.quantize(twenty.data(), 20, 0.f, 10, zero_scale.data());
  EXPECT_EQ(zero_scale, std::vector<uint8_t>(20, 0));
}

// One reciprocal, then one fused multiply-add per value. With scale 0.1f
// the reciprocal rounds to exactly 10: -12.05000019 x 10 + 128 = 7.4999981
// gives 7, where a rounded product (-120.5) would give 8; -7.75000048 x 10
// + 128 = 50.4999952 gives 50, where dividing by 0.1f (-77.4999924) would
// give 51.
TEST(QuantizeTest, ReciprocalAndFusedMultiplyAdd) {
  ThreadPool pool(3, CPU_BIND_NONE);
  pool.init();
  QuantizeHelper q(&pool);
  // Both literals spell out the exact decimal value of a float, so reading them adds no rounding
  // and the result depends on the kernel's arithmetic alone.
  const float a = -12.05000019073486328125f;  // 0xc140cccd
  const float b = -7.750000476837158203125f;  // 0xc0f80001
  std::vector<float> in;
  std::vector<uint8_t> want;
  for (int r = 0; r < 9; ++r) {  // one block of 16, a tail of 2
    in.insert(in.end(), {a, b});
    want.insert(want.end(), {7, 50});
  }
  std::vector<uint8_t> out(in.size());
  q.quantize(in.data(), static_cast<index_t>(in.size()), 0.1f, 128, out.data());
  EXPECT_EQ(out, want);
}

// Each value alone: one pool block of 16 copies and one copy in the tail
// must give the same code.
TEST(QuantizeTest, RoundingNearTheClampsInBlocksAndTail) {
  ThreadPool pool(3, CPU_BIND_NONE);
  pool.init();
  QuantizeHelper q(&pool);
  struct Case {
    float value, scale;
    int32_t zero_point;
    uint8_t want;
  };
  const Case cases[] = {
      {63.0f, 0.5f, 128, 254},   // 254 stays below the top clamp
      {63.5f, 0.5f, 128, 255},
      {-0.75f, 0.5f, 128, 127},  // 126.5 rounds up
      {0.2f, 0.5f, 128, 128},    // 128.4
      {0.3f, 0.5f, 128, 129},    // 128.6
      {-63.5f, 0.5f, 128, 1},    // 1 stays above the bottom clamp
      {-64.0f, 0.5f, 128, 0},
      {-0.2f, 1.f, 0, 0},
      {0.6f, 1.f, 0, 1},
      {3.f, 2.f, 0, 2},          // 1.5 rounds up
      {10.f, 1.f, 250, 255},
      {-10.f, 1.f, 5, 0},
  };
  for (const Case& c : cases) {
    std::vector<float> in(17, c.value);
    std::vector<uint8_t> out(in.size(), 7);
    q.quantize(in.data(), static_cast<index_t>(in.size()), c.scale, c.zero_point, out.data());
    EXPECT_EQ(out, std::vector<uint8_t>(in.size(), c.want)) << c.value << " / " << c.scale << " + " << c.zero_point;
  }
}

TEST(QuantizeTest, Dequantize) {
  ThreadPool pool(3, CPU_BIND_NONE);
  pool.init();
  QuantizeHelper q(&pool);
  std::vector<uint8_t> in(33);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i % 2 ? 255 : 0);
  std::vector<float> out(in.size());
  // The inverse mapping is (code - 128) * 0.5, so 0 gives -64 and 255 gives 63.5. Both are exact
  // in float, which is why the results can be compared for equality.
  q.dequantize(in.data(), static_cast<index_t>(in.size()), 0.5f, 128, out.data());
  for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], i % 2 ? 63.5f : -64.0f);
  std::vector<int32_t> in32{10, -10, 7, 1, 0, 3};
  std::vector<float> out32(in32.size());
  // The same formula on int32 input: (10 - 1) * 2 = 18 and (-10 - 1) * 2 = -22. A value equal to
  // the zero point gives 0.
  q.dequantize_int32(in32.data(), 6, 2.f, 1, out32.data());
  EXPECT_EQ(out32, (std::vector<float>{18, -22, 12, 0, -2, 4}));
}

// The product of the first two scales over the third is written as m / 2^31 * 2^-shift, with m
// from 2^30 up to 2^31. A positive shift therefore divides: 0.5 * 0.5 = 0.25 = 0.5 * 2^-1 gives m
// = 2^30 and shift 1.
TEST(FixedPointMultiplierTest, SplitsIntoQ31AndShift) {
  int32_t m = 0, shift = 0;
  make_fixed_point_multiplier(1.f, 0.5f, 1.f, &m, &shift);
  EXPECT_EQ(m, 1073741824);
  EXPECT_EQ(shift, 0);
  make_fixed_point_multiplier(0.5f, 0.5f, 1.f, &m, &shift);
  EXPECT_EQ(m, 1073741824);
  EXPECT_EQ(shift, 1);
  make_fixed_point_multiplier(1.f, 3.f, 1.f, &m, &shift);  // 3 = 0.75 * 2^2
  EXPECT_EQ(m, 1610612736);
  EXPECT_EQ(shift, -2);
  make_fixed_point_multiplier(1.f, 1.f, 4.f, &m, &shift);  // the output scale divides
  EXPECT_EQ(m, 1073741824);
  EXPECT_EQ(shift, 1);
  make_fixed_point_multiplier(2.f, 3.f, 0.5f, &m, &shift);  // 12 = 0.75 * 2^4
  EXPECT_EQ(m, 1610612736);
  EXPECT_EQ(shift, -4);
  make_fixed_point_multiplier(0.1f, 0.2f, 0.05f, &m, &shift);  // about 0.4
  // 0.4 is 0.8 * 2^-1, and 0.8 * 2^31 is about 1717986918. The scales are not exact in float, and
  // floats of this size lie 128 apart, so the tolerance allows two such steps.
  EXPECT_NEAR(m, 1717986918, 256);
  EXPECT_EQ(shift, 1);
  EXPECT_DEATH(make_fixed_point_multiplier(0.f, 1.f, 1.f, &m, &shift), "real_multiplier > 0.f");
  // The product 1e60 is beyond the float range, so there is no finite multiplier to split.
  EXPECT_DEATH(make_fixed_point_multiplier(1e30f, 1e30f, 1.f, &m, &shift), "real_multiplier");
}

TEST(HalfTest, ExactConversions) {
  EXPECT_EQ(half_to_float(0x3C00), 1.0f);
  EXPECT_EQ(half_to_float(0xC000), -2.0f);
  // The smallest subnormal half, 2^-24. The next two lines take the largest finite half and the
  // pattern just above it, infinity.
  EXPECT_EQ(half_to_float(0x0001), 5.9604644775390625e-08f);
  EXPECT_EQ(half_to_float(0x7BFF), 65504.f);
  EXPECT_TRUE(std::isinf(half_to_float(0x7C00)));
  // A float holds any half exactly, so the round trip must return the same bits. Steps of 7 sample
  // zero, subnormals and normal numbers, and the bound stops short of infinity.
  for (uint32_t h = 0; h < 0x7C00; h += 7) EXPECT_EQ(float_to_half(half_to_float(static_cast<uint16_t>(h))), h);
}

TEST(TransposeTest, Shapes) {
  EXPECT_EQ(transpose_shape(std::vector<int64_t>{1, 512, 512, 3}, {0, 3, 1, 2}),
            (std::vector<int64_t>{1, 3, 512, 512}));
  EXPECT_DEATH(transpose_shape(std::vector<int64_t>{1, 512, 512, 3}, {0, 1, 2}),
               "Check failed: shape_dims == dst_dims.size\\(\\) \n");
  EXPECT_DEATH(transpose_shape(std::vector<int64_t>{1, 2}, {0, 5}), "transpose dim out of range: 5");
}

// Reference permutation for comparing every path.
template <typename T>
std::vector<T> reference(const std::vector<T>& in, const std::vector<int64_t>& shape, const std::vector<int>& dims) {
  std::vector<int64_t> out_shape = transpose_shape(shape, dims);
  // Row-major strides, built from the last axis backwards: shape {2, 5, 7, 3} gives {105, 21, 3,
  // 1}.
  std::vector<int64_t> in_strides(shape.size(), 1);
  for (int i = static_cast<int>(shape.size()) - 2; i >= 0; --i) in_strides[i] = in_strides[i + 1] * shape[i + 1];
  std::vector<T> out(in.size());
  std::vector<int64_t> idx(shape.size(), 0);
  for (size_t o = 0; o < out.size(); ++o) {
    int64_t src = 0;
    // idx holds the output coordinates. Output axis k runs along input axis dims[k], so its index
    // is multiplied by that input axis's stride.
    for (size_t k = 0; k < idx.size(); ++k) src += idx[k] * in_strides[dims[k]];
    out[o] = in[static_cast<size_t>(src)];
    // Counts idx up like an odometer: the last axis moves fastest, and an axis that reaches its
    // size returns to 0 and carries into the one before it.
    for (int k = static_cast<int>(idx.size()) - 1; k >= 0; --k) {
      if (++idx[k] < out_shape[k]) break;
      idx[k] = 0;
    }
  }
  return out;
}

TEST(TransposeTest, EveryPathMatchesTheReference) {
  ThreadPool pool(3, CPU_BIND_NONE);
  pool.init();
  struct Case {
    std::vector<int64_t> shape;
    std::vector<int> dims;
  } cases[] = {
      {{600, 10}, {1, 0}},          {{512, 512}, {1, 0}},        {{33, 70}, {1, 0}},
      {{2, 5, 7, 3}, {0, 3, 1, 2}},  {{2, 2, 5, 7}, {0, 2, 3, 1}},  {{2, 4, 5, 8}, {0, 2, 1, 3}},
      {{1, 3, 4, 5}, {0, 2, 3, 1}},  {{1, 4, 5, 6}, {0, 3, 1, 2}},  {{2, 3, 4, 5}, {3, 2, 1, 0}},
      {{2, 3, 4, 0}, {0, 2, 1, 3}},
      // Rows of whole vector steps and a remainder (three-channel pixels into
      // planes, two planes into pixels).
      {{2, 5, 19, 3}, {0, 3, 1, 2}}, {{1, 2, 3, 21}, {0, 2, 3, 1}}, {{1, 2, 16, 3}, {0, 3, 1, 2}},
      // Images of many rows, split into several pieces of rows per thread,
      // of a row count no thread count divides.
      {{2, 50, 19, 3}, {0, 3, 1, 2}}, {{2, 2, 50, 21}, {0, 2, 3, 1}},
  };
  for (const Case& c : cases) {
    int64_t n = 1;
    for (int64_t d : c.shape) n *= d;
    std::vector<float> in(static_cast<size_t>(n));
    // Each element gets its own number, so a misplaced one cannot go unnoticed. The largest case
    // has 262144 elements, well below 2^24, so the numbers are exact in float and survive the copy
    // to int32.
    std::iota(in.begin(), in.end(), 0.f);
    std::vector<float> out(in.size(), -1.f);
    ASSERT_EQ(transpose_data(&pool, in.data(), c.shape, c.dims, out.data()), Status::SUCCESS);
    EXPECT_EQ(out, reference(in, c.shape, c.dims)) << ::testing::PrintToString(c.shape);
    std::vector<int32_t> in32(in.begin(), in.end()), out32(in.size());
    ASSERT_EQ(transpose_data(&pool, in32.data(), c.shape, c.dims, out32.data()), Status::SUCCESS);
    EXPECT_EQ(out32, reference(in32, c.shape, c.dims));
  }
}

TEST(TransposeDeathTest, Unsupported) {
  ThreadPool pool(1, CPU_BIND_NONE);
  float buf[8] = {};
  EXPECT_DEATH(transpose_data(&pool, buf, {2, 2, 2}, {0, 2, 1}, buf), "Only support 2D or 4D transpose");
  // In two dimensions the swap is the one permutation accepted; the identity is fatal, not a plain
  // copy.
  EXPECT_DEATH(transpose_data(&pool, buf, {2, 4}, {0, 1}, buf), "Check failed: dst_dims\\[0\\] == 1 && dst_dims\\[1\\] == 0 no need transform");
}

}  // namespace
}  // namespace qvd
