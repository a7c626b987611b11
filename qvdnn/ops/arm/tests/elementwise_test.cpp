/*
 * Checks the fused multiply-add intrinsics, the Activation kernel and the BiasAdd kernel against
 * values worked out by hand or by a scalar loop. Inputs are filled first, then compute() writes
 * into an empty tensor that it sizes itself. The piecewise-linear and per-channel bias tests
 * repeat the call with the input as its own output, which overwrites the input and so has to come
 * last.
 */
#include <cmath>
#include <vector>

#include "qvdnn/ops/arm/fp32/activation.h"
#include "qvdnn/ops/arm/fp32/bias_add.h"
#include "qvdnn/ops/arm/neon.h"
#include "qvdnn/ops/arm/tests/kernel_harness.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {
namespace {

using testing::KernelEnv;

// The loop is bounded by v alone, so v may not hold more values than shape has elements. EXPECT_EQ
// is used since ASSERT_EQ cannot return from a function with a result.
std::unique_ptr<Tensor> tensor_of(const std::vector<index_t>& shape, const std::vector<float>& v) {
  auto t = testing::empty_tensor();
  EXPECT_EQ(t->resize(shape), Status::SUCCESS);
  for (size_t i = 0; i < v.size(); ++i) t->mutable_data<float>()[i] = v[i];
  return t;
}

TEST(ArmNeonTest, FusedMultiplyAddsFuse) {
  // x * x - x * x rounded once is the rounding error of x * x, not 0.
  const float x = 1.f + 1.f / (1 << 12) + 1.f / (1 << 20);
  // With x = 1 + 2^-12 + 2^-20 the exact square ends in 2^-24 + 2^-31 + 2^-40, over half a float
  // step at 1 (2^-23), so p is rounded up and expected lies just above -2^-24.
  const float p = x * x;
  const float32x4_t vx = vdupq_n_f32(x);
  const float32x4_t vneg = vdupq_n_f32(-p);
  const float expected = std::fma(x, x, -p);
  // Were this 0, a separate multiply and add would pass the checks below as well.
  ASSERT_NE(expected, 0.f);
  EXPECT_EQ(vgetq_lane_f32(vfmaq_f32(vneg, vx, vx), 0), expected);
  EXPECT_EQ(vgetq_lane_f32(vfmaq_n_f32(vneg, vx, x), 1), expected);
  EXPECT_EQ(vgetq_lane_f32(vfmaq_laneq_f32(vneg, vx, vx, 2), 2), expected);
  EXPECT_EQ(vgetq_lane_f32(vfmaq_lane_f32(vneg, vx, vget_low_f32(vx), 1), 3), expected);
}

TEST(ArmActivationTest, PiecewiseLinearOnVectorsAndTail) {
  struct Case {
    int type;
    float limit, coefficient;
    std::vector<float> input, expected;
  };
  // Type 1 zeroes negatives, 2 also caps at limit (7 gives 6), and 6 scales negatives by
  // coefficient (-2 gives -0.2). Ten values leave two over after 4-lane steps, and three do not
  // fill one.
  const Case cases[] = {
      {1, 0, 0, {-1, 2, -3, 4, 5, -6, 7, -8, 9, -10}, {0, 2, 0, 4, 5, 0, 7, 0, 9, 0}},
      {1, 0, 0, {-1, 0.5f, -2}, {0, 0.5f, 0}},
      {2, 6, 0, {-1, 3, 7, 6, -1, 3, 7}, {0, 3, 6, 6, 0, 3, 6}},
      {6, 0, 0.1f, {-2, 2, 0, -1, -2}, {-2 * 0.1f, 2, 0, -0.1f, -2 * 0.1f}},
      {5, 0, 0, {0, 0, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
      {4, 0, 0, {0, 0}, {0, 0}},
  };
  KernelEnv env;
  for (const Case& c : cases) {
    const index_t n = static_cast<index_t>(c.input.size());
    auto in = tensor_of({n}, c.input);
    auto out = testing::empty_tensor();
    Activation act(c.type, c.limit, c.coefficient);
    ASSERT_EQ(act.compute(env.context(), in.get(), out.get()), Status::SUCCESS);
    testing::expect_equal_values(*out, c.expected);
    // In place gives the same and keeps the tensor's buffer.
    const BufferInterface* buffer = in->buffer();
    ASSERT_EQ(act.compute(env.context(), in.get(), in.get()), Status::SUCCESS);
    EXPECT_EQ(in->buffer(), buffer);
    testing::expect_equal_values(*in, c.expected);
  }
}

TEST(ArmActivationTest, NoopCopiesIntoDistinctOutput) {
  KernelEnv env;
  auto in = tensor_of({3}, {1, -2, 3});
  auto out = testing::empty_tensor();
  Activation act(0, 0, 0);
  ASSERT_EQ(act.compute(env.context(), in.get(), out.get()), Status::SUCCESS);
  testing::expect_equal_values(*out, {1, -2, 3});
}

TEST(ArmActivationDeathTest, PreluIsNotComputedHere) {
  testing::use_threadsafe_death_tests();
  KernelEnv env(1);
  auto in = tensor_of({4}, {1, 2, 3, 4});
  Activation act(3, 0, 0);
  EXPECT_DEATH(act.compute(env.context(), in.get(), in.get()), "not implemented");
}

TEST(ArmBiasAddTest, AddsPerChannelOnVectorsAndTail) {
  KernelEnv env;
  auto in = testing::make_tensor({2, 3, 1, 7}, 1);
  auto bias = tensor_of({3}, {1, -2, 0.5f});
  auto out = testing::empty_tensor();
  BiasAdd kernel;
  ASSERT_EQ(kernel.compute(env.context(), in.get(), bias.get(), out.get()), Status::SUCCESS);
  std::vector<float> expected;
  for (index_t i = 0; i < in->size(); ++i) {
    // A channel plane holds 1 x 7 values: i = 30 gives 30 / 7 = 4 and 4 % 3 = 1, channel 1 of the
    // second batch entry, so -2 is added.
    expected.push_back(in->data<float>()[i] + bias->data<float>()[(i / 7) % 3]);
  }
  testing::expect_equal_values(*out, expected);
  ASSERT_EQ(kernel.compute(env.context(), in.get(), bias.get(), in.get()), Status::SUCCESS);
  testing::expect_equal_values(*in, expected);
}

TEST(ArmBiasAddTest, WithoutBiasCopiesExactly) {
  KernelEnv env;
  auto in = testing::make_tensor({1, 2, 3, 3}, 4);
  auto out = testing::empty_tensor();
  BiasAdd kernel;
  ASSERT_EQ(kernel.compute(env.context(), in.get(), nullptr, out.get()), Status::SUCCESS);
  EXPECT_EQ(out->shape(), in->shape());
  EXPECT_EQ(out->dtype(), DT_FLOAT);
  testing::expect_equal_values(*out, testing::values_of(*in));
}

}  // namespace
}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
