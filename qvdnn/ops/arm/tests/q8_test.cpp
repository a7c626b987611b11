/*
 * Checks the quantised elementwise and matrix-vector kernels against integer arithmetic worked out
 * in the tests. A byte q stands for scale * (q - zero point); tensors are built with both values
 * set, and an output that is to be requantised needs them before compute runs. The fixed-point
 * helpers are tested first on known numbers, because eltwise_reference is built from the same
 * helpers and would share an error in them. Lengths are chosen so that the eight-lane steps and
 * the scalar tail both run, since the two round differently.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "qvdnn/ops/arm/q8/eltwise.h"
#include "qvdnn/ops/arm/q8/gemv.h"
#include "qvdnn/ops/arm/tests/kernel_harness.h"

namespace qvd {
namespace ops {
namespace arm {
namespace q8 {
namespace {

using testing::KernelEnv;

// Makes a one-dimensional tensor; kernels that need rows and columns get them as arguments to
// compute. The resize is checked with EXPECT because gtest's ASSERT macros return without a value
// and cannot be used in a function that returns one.
std::unique_ptr<Tensor> bytes(const std::vector<uint8_t>& v, float scale, int32_t zero_point) {
  auto t = testing::empty_tensor(DT_UINT8);
  EXPECT_EQ(t->resize({static_cast<index_t>(v.size())}), Status::SUCCESS);
  std::copy(v.begin(), v.end(), t->mutable_data<uint8_t>());
  t->set_scale(scale);
  t->set_zero_point(zero_point);
  return t;
}

TEST(ArmQ8FixedPointTest, Pieces) {
  int32_t m, e;
  // The value is split as m / 2^31 * 2^e with m at least 2^30, so 0.5 is 2^30 with exponent 0, and
  // 2^-20 below is the same m with exponent -19.
  quantize_multiplier(0.5, &m, &e);
  EXPECT_EQ(m, 1 << 30);
  EXPECT_EQ(e, 0);
  quantize_multiplier(1.0 / (1 << 20), &m, &e);
  EXPECT_EQ(m, 1 << 30);
  EXPECT_EQ(e, -19);
  // A fraction that rounds up to 2^31 takes the next exponent instead.
  quantize_multiplier(1.0 - 1e-12, &m, &e);
  // 2^31 does not fit into an int32_t, so the result is 0.5 * 2^1 rather than 1 * 2^0.
  EXPECT_EQ(m, 1 << 30);
  EXPECT_EQ(e, 1);
  // The function returns a * b / 2^31. Here that is 2^62 / 2^31 = 2^31, one more than an int32_t
  // can hold, so it saturates.
  EXPECT_EQ(rounding_doubling_high_mul(INT32_MIN, INT32_MIN), INT32_MAX);
  EXPECT_EQ(rounding_doubling_high_mul(3, 1 << 30), 2);    // 1.5 rounds up
  EXPECT_EQ(rounding_doubling_high_mul(-3, 1 << 30), -1);  // -1.5 rounds toward +inf
  // Halves go away from zero here but upwards in the multiplication above: -2.5 becomes -3 while
  // -1.5 became -1. Results that need both steps depend on which one meets the half.
  EXPECT_EQ(rounding_right_shift(5, 1), 3);                // 2.5 away from zero
  EXPECT_EQ(rounding_right_shift(-5, 1), -3);
  EXPECT_EQ(rounding_right_shift(-4, 1), -2);
}

// The kernel's arithmetic, per position; the vector part shifts the
// rescaled inputs by truncation.
uint8_t eltwise_reference(int type, uint8_t a, uint8_t b, float s0, int32_t z0, float s1,
                          int32_t z1, float so, int32_t zo, bool vector_part) {
  // Dividing by twice the larger scale keeps both input factors at 0.5 or less, so their exponents
  // are never positive and -e is a valid shift. It also leaves room to add the two rescaled inputs
  // without overflow.
  const float twice_max = 2 * std::max(s0, s1);
  int32_t m0, e0, m1, e1, mo, eo;
  quantize_multiplier(static_cast<double>(s0) / twice_max, &m0, &e0);
  quantize_multiplier(static_cast<double>(s1) / twice_max, &m1, &e1);
  // The 1048576 is 2^20 and takes back the shift that rescale applies for precision. With all
  // scales 0.05, an input of 10 above its zero point becomes 5 * 2^20, and the output factor 2^-19
  // brings it back to 10.
  quantize_multiplier(static_cast<double>(twice_max) / (so * 1048576.f), &mo, &eo);
  auto rescale = [&](int32_t x, int32_t m, int32_t e) {
    const int32_t y = rounding_doubling_high_mul(x * (1 << 20), m);
    // The plain shift drops the remainder downwards, the other rounds it: 5 shifted by one gives 2
    // in the vector part and 3 in the tail. Using one form for both would put some positions off
    // by one.
    return vector_part ? (y >> -e) : rounding_right_shift(y, -e);
  };
  const int32_t x0 = rescale(a - z0, m0, e0), x1 = rescale(b - z1, m1, e1);
  int32_t y = rounding_right_shift(rounding_doubling_high_mul(type == 0 ? x0 + x1 : x0 - x1, mo), -eo);
  // Mirrors the 16-bit lanes. With the scales this function is called with, y stays within 200 of
  // zero, so the narrowing keeps its value.
  if (vector_part) y = static_cast<int16_t>(y);
  return static_cast<uint8_t>(std::clamp(y + zo, 0, 255));
}

TEST(ArmQ8EltwiseTest, EqualScalesAddExactly) {
  KernelEnv env;
  std::vector<uint8_t> a, b;
  testing::Values v(3);
  // 21 positions make two steps of eight and a tail of five.
  for (int i = 0; i < 21; ++i) {
    a.push_back(v.next_byte());
    b.push_back(v.next_byte());
  }
  auto in0 = bytes(a, 0.05f, 100), in1 = bytes(b, 0.05f, 100), out = bytes(a, 0.05f, 100);
  Eltwise sum(0);
  ASSERT_EQ(sum.compute(env.context(), in0.get(), in1.get(), out.get()), Status::SUCCESS);
  for (size_t i = 0; i < a.size(); ++i) {
    // With one scale and zero point throughout, (a - 100) + (b - 100) = q - 100, so q = a + b -
    // 100: 150 and 90 give 140. Neither rounding rule may disturb this.
    EXPECT_EQ(out->data<uint8_t>()[i], std::clamp(a[i] + b[i] - 100, 0, 255)) << i;
  }
}

TEST(ArmQ8EltwiseTest, VectorAndScalarPartsFollowTheirRounding) {
  KernelEnv env;
  for (int type : {0, 1}) {
    // 7 is all tail, 8 and 40 have no tail, and 13 has one step followed by five tail positions.
    for (index_t n : {7, 8, 13, 40}) {
      std::vector<uint8_t> a, b;
      testing::Values v(static_cast<uint32_t>(n + type));
      for (index_t i = 0; i < n; ++i) {
        a.push_back(v.next_byte());
        b.push_back(v.next_byte());
      }
      auto in0 = bytes(a, 0.031f, 120), in1 = bytes(b, 0.017f, 3);
      auto out = bytes(std::vector<uint8_t>(static_cast<size_t>(n)), 0.043f, 90);
      Eltwise kernel(type);
      ASSERT_EQ(kernel.compute(env.context(), in0.get(), in1.get(), out.get()), Status::SUCCESS);
      for (index_t i = 0; i < n; ++i) {
        // n - n % 8 is where the last full step ends: for n = 13, positions 0 to 7 follow the
        // vector rounding and 8 to 12 the scalar one.
        const bool vector_part = i < n - n % 8;
        EXPECT_EQ(out->data<uint8_t>()[i],
                  eltwise_reference(type, a[i], b[i], 0.031f, 120, 0.017f, 3, 0.043f, 90,
                                    vector_part))
            << "n " << n << " position " << i;
      }
    }
  }
}

TEST(ArmQ8EltwiseTest, DifferenceClampsAtZero) {
  KernelEnv env;
  // The differences are -10, -20 and 5; with a zero point of 0 the negative ones have no byte and
  // become 0. Three positions run through the scalar tail alone.
  auto in0 = bytes({10, 10, 10}, 0.1f, 0), in1 = bytes({20, 30, 5}, 0.1f, 0);
  auto out = bytes({0, 0, 0}, 0.1f, 0);
  Eltwise sub(1);
  ASSERT_EQ(sub.compute(env.context(), in0.get(), in1.get(), out.get()), Status::SUCCESS);
  EXPECT_EQ(out->data<uint8_t>()[0], 0);
  EXPECT_EQ(out->data<uint8_t>()[1], 0);
  EXPECT_EQ(out->data<uint8_t>()[2], 5);
}

// Scales far apart, on the vector steps and the tail (11 positions): an
// output scale far below the inputs' puts the sum past 16 bits, which
// saturates at 255 instead of wrapping below the zero point; inputs whose
// scales differ a thousandfold are both rescaled against the larger one, so
// neither overflows.
TEST(ArmQ8EltwiseTest, ExtremeScalesOnVectorAndTail) {
  struct Case {
    const char* what;
    int type;
    uint8_t a, b;
    float s0, s1, so;
    int32_t zo;
    uint8_t expected;
  };
  // The first sum is 510 / 0.001 = 510000 output steps and the difference 255000, both far beyond
  // 32767. In the other two the small input adds 0.255 of a step, which rounds away and leaves
  // 200.
  const Case cases[] = {
      {"sum past 16 bits", 0, 255, 255, 1.f, 1.f, 0.001f, 200, 255},
      {"difference past 16 bits", 1, 255, 0, 1.f, 1.f, 0.001f, 200, 255},
      {"200 + 0.255", 0, 200, 255, 1.f, 0.001f, 1.f, 0, 200},
      {"0.255 + 200", 0, 255, 200, 0.001f, 1.f, 1.f, 0, 200},
  };
  KernelEnv env;
  for (const Case& c : cases) {
    auto in0 = bytes(std::vector<uint8_t>(11, c.a), c.s0, 0), in1 = bytes(std::vector<uint8_t>(11, c.b), c.s1, 0);
    auto out = bytes(std::vector<uint8_t>(11), c.so, c.zo);
    Eltwise kernel(c.type);
    ASSERT_EQ(kernel.compute(env.context(), in0.get(), in1.get(), out.get()), Status::SUCCESS);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(out->data<uint8_t>()[i], c.expected) << c.what << " position " << i;
  }
}

TEST(ArmQ8EltwiseDeathTest, OnlySumAndSub) {
  testing::use_threadsafe_death_tests();
  KernelEnv env(1);
  auto in = bytes({1}, 1.f, 0);
  // Type 0 is the sum and 1 the difference. Another type can be constructed; it is compute that
  // stops the process.
  Eltwise mul(2);
  EXPECT_DEATH(mul.compute(env.context(), in.get(), in.get(), in.get()),
               "Quantized Elementwise only support SUM and SUB now.");
}

TEST(ArmQ8GemvTest, ZeroPointCorrectionAndLengths) {
  KernelEnv env;
  {
    // (1 x 2) + (2 x 0) with both zero points 128.
    auto lhs = bytes({129, 130}, 1.f, 128), rhs = bytes({130, 128}, 1.f, 128);
    auto out = testing::empty_tensor(DT_INT32);
    ASSERT_EQ(out->resize({1}), Status::SUCCESS);
    Gemv<int32_t> gemv(false);
    ASSERT_EQ(gemv.compute(env.context(), lhs.get(), rhs.get(), nullptr, 1, 1, 2, false, false,
                           out.get()),
              Status::SUCCESS);
    EXPECT_EQ(out->data<int32_t>()[0], 2);
  }
  // The lengths lie below, at and just past 16, and 35 is two sixteens and three over, so a
  // remainder that is dropped or counted twice changes the sum.
  for (index_t k : {1, 16, 17, 35}) {
    const index_t rows = 5, batch = 2;
    std::vector<uint8_t> l, r;
    testing::Values v(static_cast<uint32_t>(k));
    for (index_t i = 0; i < rows * k; ++i) l.push_back(v.next_byte());
    for (index_t i = 0; i < batch * k; ++i) r.push_back(v.next_byte());
    // The two zero points are far apart, so swapping them or leaving one out of the correction
    // shows in the result.
    auto lhs = bytes(l, 1.f, 7), rhs = bytes(r, 1.f, 201);
    auto bias = testing::empty_tensor(DT_INT32);
    ASSERT_EQ(bias->resize({rows}), Status::SUCCESS);
    for (index_t i = 0; i < rows; ++i) bias->mutable_data<int32_t>()[i] = 1000 * static_cast<int32_t>(i) - 2000;
    auto out = testing::empty_tensor(DT_INT32);
    ASSERT_EQ(out->resize({batch, rows}), Status::SUCCESS);
    Gemv<int32_t> gemv(false);
    // There is one matrix for both batches but a vector for each, which the last two flags, false
    // and true, tell the kernel.
    ASSERT_EQ(gemv.compute(env.context(), lhs.get(), rhs.get(), bias.get(), batch, rows, k, false,
                           true, out.get()),
              Status::SUCCESS);
    for (index_t b = 0; b < batch; ++b) {
      for (index_t h = 0; h < rows; ++h) {
        int32_t expected = bias->data<int32_t>()[h];
        // A term is at most 248 * 201 in size, so even 35 of them and the bias stay far within an
        // int32_t.
        for (index_t i = 0; i < k; ++i) expected += (l[h * k + i] - 7) * (r[b * k + i] - 201);
        EXPECT_EQ(out->data<int32_t>()[b * rows + h], expected) << "K " << k;
      }
    }
  }
}

TEST(ArmQ8GemvTest, RequantisedResultsRoundAndClamp) {
  KernelEnv env;
  // acc = 3004 and -5 with f = 0.1: 300.4 -> 255, -0.5 -> 0; 25 -> 2.5 -> 3.
  auto lhs = bytes({1, 1, 1}, 0.5f, 0), rhs = bytes({1}, 0.2f, 0);
  auto bias = testing::empty_tensor(DT_INT32);
  ASSERT_EQ(bias->resize({3}), Status::SUCCESS);
  // The matrix and vector entries are all 1, so each row adds 1 to its bias. The factor f is 0.5 *
  // 0.2 / 1, the input scales over the output scale.
  const int32_t b[3] = {3003, -6, 24};
  std::copy(b, b + 3, bias->mutable_data<int32_t>());
  auto out = bytes({0, 0, 0}, 1.f, 0);
  Gemv<uint8_t> gemv(true);
  ASSERT_EQ(gemv.compute(env.context(), lhs.get(), rhs.get(), bias.get(), 1, 3, 1, false, false,
                         out.get()),
            Status::SUCCESS);
  EXPECT_EQ(out->data<uint8_t>()[0], 255);
  EXPECT_EQ(out->data<uint8_t>()[1], 0);
  // Rounding a half to the even neighbour would give 2 here.
  EXPECT_EQ(out->data<uint8_t>()[2], 3);
}

// With f = 0.5 and an output zero point of 10: a half rounds away from zero
// before the zero point is added, and the sum is clamped after it.
TEST(ArmQ8GemvTest, RequantisedHalvesRoundAwayFromZeroBeforeTheZeroPoint) {
  KernelEnv env;
  struct Row {
    int32_t bias;  // acc = bias + 1
    uint8_t expected;
  };
  // For bias -6, acc is -5 and half of it -2.5, which rounds to -3 and gives 7; adding the 10
  // first would round 7.5 to 8. For 486, 243.5 becomes 244 and then 254, just under the clamp,
  // while -23 gives -11 + 10 = -1 and is cut to 0.
  const Row rows[] = {{-6, 7}, {4, 13}, {-4, 8}, {-31, 0}, {-21, 0}, {-23, 0}, {489, 255}, {486, 254}, {0, 11}};
  const index_t n = sizeof(rows) / sizeof(rows[0]);
  // An n x 1 matrix of ones times a single 1, so each row's accumulator is its bias plus 1 and f
  // is 0.5 * 1 / 1.
  auto lhs = bytes(std::vector<uint8_t>(static_cast<size_t>(n), 1), 0.5f, 0), rhs = bytes({1}, 1.f, 0);
  auto bias = testing::empty_tensor(DT_INT32);
  ASSERT_EQ(bias->resize({n}), Status::SUCCESS);
  for (index_t i = 0; i < n; ++i) bias->mutable_data<int32_t>()[i] = rows[i].bias;
  auto out = bytes(std::vector<uint8_t>(static_cast<size_t>(n)), 1.f, 10);
  Gemv<uint8_t> gemv(true);
  ASSERT_EQ(gemv.compute(env.context(), lhs.get(), rhs.get(), bias.get(), 1, n, 1, false, false, out.get()),
            Status::SUCCESS);
  for (index_t i = 0; i < n; ++i) EXPECT_EQ(out->data<uint8_t>()[i], rows[i].expected) << "acc " << rows[i].bias + 1;
}

}  // namespace
}  // namespace q8
}  // namespace arm
}  // namespace ops
}  // namespace qvd
