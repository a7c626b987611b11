/*
 * Checks when prepare_quantized_bias() returns the bias tensor's own data and when it returns
 * rescaled values instead. The target scale is the product of the two scale arguments, here 0.5 *
 * 0.25 = 0.125.
 */
#include "qvdnn/ops/common/quantized_bias.h"

#include <gtest/gtest.h>

#include <vector>

#include "qvdnn/core/allocator.h"

namespace qvd {
namespace ops {
namespace {

TEST(PrepareQuantizedBias, ZerosWithoutBias) {
  std::vector<int32_t> cache = {7};
  const int32_t* b = prepare_quantized_bias(nullptr, 3, &cache, 0.5f, 0.25f);
  EXPECT_EQ(std::vector<int32_t>(b, b + 3), (std::vector<int32_t>{7, 0, 0}));
  b = prepare_quantized_bias(nullptr, 1, &cache, 0.5f, 0.25f);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(PrepareQuantizedBias, InPlaceOrRescaled) {
  Tensor bias(get_cpu_allocator(), DT_INT32);
  ASSERT_TRUE(bias.resize({3}) == Status::SUCCESS);
  int32_t* data = bias.mutable_data<int32_t>();
  data[0] = 3;
  data[1] = -5;
  data[2] = 10;
  std::vector<int32_t> cache;
  bias.set_scale(0.125f + 5e-7f);  // within 1e-6 of 0.5 * 0.25
  // Compares pointers, not contents: a matching scale must cause no copy.
  EXPECT_EQ(prepare_quantized_bias(&bias, 3, &cache, 0.5f, 0.25f), data);
  bias.set_scale(0.25f);  // twice the product: doubled
  const int32_t* b = prepare_quantized_bias(&bias, 3, &cache, 0.5f, 0.25f);
  EXPECT_EQ(std::vector<int32_t>(b, b + 3), (std::vector<int32_t>{6, -10, 20}));
  bias.set_scale(0.1875f);  // 1.5 times: halves round away from zero
  // The factor is 0.1875 / 0.125 = 1.5, so 3 becomes 4.5 and then 5, while -5 becomes -7.5 and
  // then -8.
  b = prepare_quantized_bias(&bias, 3, &cache, 0.5f, 0.25f);
  EXPECT_EQ(std::vector<int32_t>(b, b + 3), (std::vector<int32_t>{5, -8, 15}));
}

}  // namespace
}  // namespace ops
}  // namespace qvd
