/*
 * Runs the quantize and dequantize operators through OpTester and checks the values they write,
 * together with the scale and zero point held on the quantized tensor. A byte stands for scale *
 * (byte - zero point), and the range picked from float data is stretched to take in 0. The
 * quantize() helper builds a new tester for each call, with no scale set on the output, so the
 * range comes from the data. Tests of a stored or kept scale build their own tester, because they
 * must reach the tensors before or between runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
// Declared by hand, so the signatures must match the definitions or the test will not link.
void register_quantize(OpRegistry*);
void register_dequantize(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::test::expect_status;
using qvd::testing::OpTester;

namespace {

struct Quantized {
  std::vector<uint8_t> q;
  float scale;
  int32_t zero_point;
};

// Only x is added beforehand: y carries no scale from the test, which is what makes the operator
// search x for its range.
Quantized quantize(const std::vector<index_t>& shape, const std::vector<float>& x, bool non_zero) {
  OpTester t(3);
  qvd::ops::register_quantize(t.registry());
  t.add_input<float>("x", shape, x);
  auto op = t.op("quantize", "q").input("x").output("y").arg("T", int(qvd::DT_UINT8)).arg("non_zero", non_zero);
  op.output_type(qvd::DT_UINT8);
  // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void; after a
  // failure the lines below still read y.
  EXPECT_EQ(t.run(op), Status::SUCCESS);
  return {t.values<uint8_t>("y"), t.tensor("y")->scale(), t.tensor("y")->zero_point()};
}

}  // namespace

TEST(Quantize, ChoosesRangeContainingZero) {
  struct Case {
    std::vector<float> x;
    bool non_zero;
    float scale;
    int32_t zero_point;
  };
  // For {-1, 1} the float scale is a little over 2 / 255, so 1 / scale falls just under 127.5 and
  // rounds to 127. With non_zero the same data is spread over 254 steps, 2 / 254 = 0.007874, and
  // the zero point is 127 + 1 = 128, which leaves byte 0 unused.
  const Case cases[] = {
      {{1, 2, 3}, false, 3 * 0.003921569f, 0},
      {{-2, -1}, false, 2 * 0.003921569f, 255},
      {{-1, 1}, false, 0.0078431377f, 127},
      {{-1, 1}, true, 0.0078740167f, 128},
      {{0, 0, 0}, false, 0.f, 0},
      // the one-step widening starts from the data's minimum, not from 0
      {{1, 2, 3}, true, 3 * 0.003921569f, 0},
  };
  for (const Case& c : cases) {
    Quantized r = quantize({static_cast<index_t>(c.x.size())}, c.x, c.non_zero);
    EXPECT_FLOAT_EQ(r.scale, c.scale);
    EXPECT_EQ(r.zero_point, c.zero_point);
  }
  // The largest value takes the top byte: 3 / (3 / 255) = 255. All-zero data has scale 0, so its
  // bytes cannot come from a plain division by the scale.
  EXPECT_EQ(quantize({3}, {1, 2, 3}, false).q.back(), 255);
  EXPECT_EQ(quantize({3}, {0, 0, 0}, false).q, (std::vector<uint8_t>{0, 0, 0}));
}

// Values within 1e-6 of 0 count as 0 when the zero point is chosen, and a
// zero point within 1e-6 of a whole number is not raised to the next one.
// Tiny ranges make the zero point that the other branch would give differ.
TEST(Quantize, ZeroPointLimitsOfOneMillionth) {
  struct Case {
    const char* what;
    std::vector<float> x;
    bool non_zero;
    float scale;
    int32_t zero_point;
  };
  // With non_zero, z is one step more than -min / scale. For -0.009 that is 1 + 0.009 /
  // 0.003972441 = 3.2656, raised to 4; without it, 0.009 / 0.0039569 = 2.27 is simply rounded to
  // 2.
  const Case cases[] = {
      // -min' / scale would round to 79; the minimum is too close to 0
      {"minimum above -1e-6", {-9e-7f, 2e-6f}, false, 1.137255e-8f, 0},
      // -min' / scale would round to 176; the maximum is too close to 0
      {"maximum below 1e-6", {-2e-6f, 9e-7f}, false, 1.137255e-8f, 255},
      // both comparisons are strict: exactly -1e-6 is in neither of the first two
      {"minimum exactly -1e-6", {-1e-6f, 1.f}, false, 0.003921573f, 255},
      // z = 2.0000007: 7e-7 from 2, so rounded
      {"z just within 1e-6 of 2", {-0.00395257166f, 1.f}, true, 0.0039525693f, 2},
      // z = 2.0000012: 1.2e-6 from 2, so raised
      {"z just past 1e-6 from 2", {-0.00395257352f, 1.f}, true, 0.0039525693f, 3},
      // z = 3.2656: raised, not rounded
      {"z well past a whole number", {-0.009f, 1.f}, true, 0.003972441f, 4},
      {"the same range without the rule", {-0.009f, 1.f}, false, (1.f + 0.009f) * 0.003921569f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Quantized r = quantize({static_cast<index_t>(c.x.size())}, c.x, c.non_zero);
    EXPECT_FLOAT_EQ(r.scale, c.scale);
    EXPECT_EQ(r.zero_point, c.zero_point);
  }
}

TEST(Quantize, WithinOneStepOfTheFloatValues) {
  // 37 values: 2 blocks of 16 on the pool and a tail on the caller.
  std::vector<float> x(37);
  // Values run from about -2.5 to 3.5, so the zero point lies well inside the byte range and both
  // signs are covered.
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(float(i) * 0.9f) * 3.f + 0.5f;
  for (bool non_zero : {false, true}) {
    Quantized r = quantize({37}, x, non_zero);
    for (size_t i = 0; i < x.size(); ++i) {
      // The tolerance is a whole step, not half, because a zero point moved to a whole number can
      // push an end of the range past a byte's limits. In the range -0.009 to 1 above, 1 would
      // need 251.73 + 4 = 255.73 and saturates at 255, losing 0.73 of a step.
      EXPECT_NEAR(r.scale * (r.q[i] - r.zero_point), x[i], r.scale) << i;
      if (non_zero) {
        EXPECT_GT(r.q[i], 0);
      }
    }
  }
}

// With no elements there is no minimum or maximum to take; the expected scale and zero point are
// those of all-zero data.
TEST(Quantize, EmptyInputStoresZeroScale) {
  Quantized r = quantize({0, 4}, {}, false);
  EXPECT_TRUE(r.q.empty());
  EXPECT_EQ(r.scale, 0.f);
  EXPECT_EQ(r.zero_point, 0);
}

// The first run leaves its scale on y, and by default the second run finds and keeps it. Only
// find_range_every_time makes the operator look at the changed data again.
TEST(Quantize, KeepsTheFirstRangeUnlessAskedToSearch) {
  for (bool every_time : {false, true}) {
    OpTester t(2);
    qvd::ops::register_quantize(t.registry());
    t.add_input<float>("x", {2}, {-1, 1});
    auto op = t.op("quantize", "q").input("x").output("y").arg("T", int(qvd::DT_UINT8));
    op.output_type(qvd::DT_UINT8).arg("find_range_every_time", every_time);
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    const float first_scale = t.tensor("y")->scale();
    {
      // The inner block ends the guard before run_again(), so x is held only while it is changed.
      qvd::TensorMapGuard g(t.tensor("x"));
      t.tensor("x")->mutable_data<float>()[1] = 4.f;
    }
    ASSERT_EQ(t.run_again(), Status::SUCCESS);
    // The new range is -1 to 4, hence 5 / 255. Under the kept scale of 2 / 255, 4 would need 510 +
    // 127 = 637, far above 255.
    if (every_time) {
      EXPECT_FLOAT_EQ(t.tensor("y")->scale(), 5 * 0.003921569f);
    } else {
      EXPECT_EQ(t.tensor("y")->scale(), first_scale);
      EXPECT_EQ(t.values<uint8_t>("y")[1], 255);  // saturates
    }
  }
}

TEST(Quantize, StoredScaleIsUsed) {
  OpTester t(1);
  qvd::ops::register_quantize(t.registry());
  t.add_input<float>("x", {3}, {-1, 0, 2.5f});
  // Adding y up front, under the name of the operator's output, lets it carry a scale and zero
  // point before the first run.
  qvd::Tensor* y = t.add_input<uint8_t>("y", {3}, {});
  y->set_scale(0.5f);
  y->set_zero_point(10);
  auto op = t.op("quantize", "q").input("x").output("y").arg("T", int(qvd::DT_UINT8));
  op.output_type(qvd::DT_UINT8);
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  // -1 / 0.5 + 10 = 8 and 2.5 / 0.5 + 10 = 15. A range taken from the data would give scale 3.5 /
  // 255 instead.
  EXPECT_EQ(t.values<uint8_t>("y"), (std::vector<uint8_t>{8, 10, 15}));
  EXPECT_EQ(t.tensor("y")->scale(), 0.5f);
}

TEST(Dequantize, Uint8AndInt32) {
  OpTester t(2);
  qvd::ops::register_dequantize(t.registry());
  qvd::Tensor* a = t.add_input<uint8_t>("a", {2}, {255, 128});
  a->set_scale(0.5f);
  a->set_zero_point(128);
  qvd::Tensor* b = t.add_input<int32_t>("b", {2}, {-10, 3});
  b->set_scale(0.25f);
  auto op_a = t.op("dequantize", "da").input("a").output("fa").arg("T", int(qvd::DT_UINT8));
  op_a.output_type(qvd::DT_FLOAT);
  ASSERT_EQ(t.run(op_a), Status::SUCCESS);
  // (255 - 128) * 0.5 = 63.5, and the zero point itself maps to exactly 0.
  EXPECT_EQ(t.values<float>("fa"), (std::vector<float>{63.5f, 0.f}));
  auto op_b = t.op("dequantize", "db").input("b").output("fb").arg("T", int(qvd::DT_INT32));
  op_b.output_type(qvd::DT_FLOAT);
  ASSERT_EQ(t.run(op_b), Status::SUCCESS);
  // No zero point is set on b, and the results are plain products: -10 * 0.25 and 3 * 0.25.
  EXPECT_EQ(t.values<float>("fb"), (std::vector<float>{-2.5f, 0.75f}));
}

TEST(Quantize, TensorsOfAnotherElementSizeAreRefused) {
  OpTester t(1);
  qvd::ops::register_quantize(t.registry());
  qvd::ops::register_dequantize(t.registry());
  // One-byte elements, while quantize reads floats and the dequantize below is told to read int32,
  // both four bytes wide.
  t.add_input<uint8_t>("bytes", {8}, {});
  auto q = t.op("quantize", "q").input("bytes").output("y").arg("T", int(qvd::DT_UINT8));
  q.output_type(qvd::DT_UINT8);
  EXPECT_EQ(t.run(q).code(), Status::INVALID_ARGS);
  auto d = t.op("dequantize", "d").input("bytes").output("z").arg("T", int(qvd::DT_INT32));
  d.output_type(qvd::DT_FLOAT);
  EXPECT_EQ(t.run(d).code(), Status::INVALID_ARGS);
}

// Values and quantisation of a damaged model that leave no defined result
// fail with a status.
TEST(Quantize, DamagedQuantisationFailsWithStatus) {
  // A range from 0 to infinity still has zero point 0, as its minimum is 0. From -infinity the
  // scale is infinite as well, and infinity / infinity is NaN, which no zero point can hold.
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* what;
    bool dequantize;
    std::vector<float> x;  // quantize's input
    int32_t zero_point;    // dequantize's input's
    Status::Code code;
    const char* message;
  } cases[] = {
      {"finite range", false, {-1, 1}, 0, Status::SUCCESS, ""},
      {"up to +inf", false, {0, inf}, 0, Status::SUCCESS, ""},
      {"from -inf", false, {-inf, 1}, 0, Status::INVALID_ARGS, "gives no zero point"},
      {"zero point 128", true, {}, 128, Status::SUCCESS, ""},
      {"zero point 256", true, {}, 256, Status::INVALID_ARGS, "zero point 256 is outside [0, 255]"},
      {"zero point -2^31", true, {}, INT32_MIN, Status::INVALID_ARGS, "is outside [0, 255]"},
  };
  for (const auto& c : cases) {
    OpTester t(1);
    qvd::ops::register_quantize(t.registry());
    qvd::ops::register_dequantize(t.registry());
    if (c.dequantize) {
      qvd::Tensor* a = t.add_input<uint8_t>("a", {2}, {255, 0});
      a->set_scale(0.5f);
      a->set_zero_point(c.zero_point);
    } else {
      t.add_input<float>("a", {static_cast<index_t>(c.x.size())}, c.x);
    }
    auto op = t.op(c.dequantize ? "dequantize" : "quantize", "q").input("a").output("y").arg("T", int(qvd::DT_UINT8));
    op.output_type(c.dequantize ? qvd::DT_FLOAT : qvd::DT_UINT8);
    const Status status = t.check_and_run(op);
    expect_status(status, c.code, c.message, c.what);
  }
}
