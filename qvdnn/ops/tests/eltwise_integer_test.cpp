/*
 * Runs the Eltwise operator on int32 and on quantized uint8 tensors and pins down where its
 * results differ from plain float maths. Two helpers build a one-operator tester from the
 * operands, run it and hand back the output, so many cases are just inputs and expected values.
 * The int32 tests fix the overflow, rounding and scalar rules. The uint8 tests compare with the
 * dequantized sum or difference, then cover refused setups and saturation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_eltwise(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

std::vector<int32_t> run_int32(int type, const std::vector<int32_t>& a, const std::vector<int32_t>& b,
                               std::vector<float> coeff = {}) {
  OpTester t(2);
  qvd::ops::register_eltwise(t.registry());
  t.add_input<int32_t>("a", {static_cast<index_t>(a.size())}, a);
  t.add_input<int32_t>("b", {static_cast<index_t>(b.size())}, b);
  auto op = t.op("Eltwise", "e").inputs({"a", "b"}).output("y").arg("T", int(qvd::DT_INT32)).arg("type", type);
  if (!coeff.empty()) op.arg("coeff", coeff);
  EXPECT_EQ(t.run(op), Status::SUCCESS);
  return t.values<int32_t>("y");
}

}  // namespace

// Plain sums, differences and products wrap modulo 2^32: 2147483647 + 1 gives INT32_MIN and 65536
// * 65536 gives 0. The squared difference of kind 8 saturates instead, so 100000 squared gives
// INT32_MAX.
TEST(EltwiseInt32, KindArithmetic) {
  struct Case {
    int type;
    std::vector<int32_t> a, b;
    // Coefficients move a sum into float maths: 0.5 * 3 + 0.5 * 4 = 3.5 is cut to 3, and 16777217,
    // which a float cannot hold, comes back as 16777216. Without them the sum stays in integers.
    std::vector<float> coeff;
    std::vector<int32_t> want;
  };
  // Division of kind 3 cuts toward zero, so -7 / 2 is -3. A zero divisor gives 0 and INT32_MIN /
  // -1 gives INT32_MIN; both would be undefined as a plain C++ division.
  const Case cases[] = {
      {0, {2147483647, 5}, {1, -7}, {}, {INT32_MIN, -2}},
      {0, {3, -3}, {4, -4}, {0.5f, 0.5f}, {3, -3}},
      {0, {16777217, 1}, {0, 0}, {1, 1}, {16777216, 1}},
      {1, {INT32_MIN, 5}, {1, 7}, {}, {INT32_MAX, -2}},
      {2, {65536, -3}, {65536, 4}, {}, {0, -12}},
      {3, {7, -7, 5, INT32_MIN}, {2, 2, 0, -1}, {}, {3, -3, 0, INT32_MIN}},
      {11, {-7, 7}, {2, 0}, {}, {-3, 0}},
      {4, {3, -9}, {-1, 4}, {}, {-1, -9}},
      {5, {3, -9}, {-1, 4}, {}, {3, 4}},
      {8, {3, 0}, {7, 100000}, {}, {16, INT32_MAX}},
      {9, {2, 2, -2}, {10, -1, 3}, {}, {1024, 0, -8}},
      {10, {4, 4}, {4, 5}, {}, {1, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(run_int32(c.type, c.a, c.b, c.coeff), c.want) << "type " << c.type;
}

TEST(EltwiseInt32, OneInputKindsAndScalar) {
  struct Case {
    int type;
    std::vector<float> coeff;
    float scalar;
    int scalar_index;
    std::vector<int32_t> want;
  };
  const std::vector<int32_t> x = {3, -3, 1, -5};
  // The float scalar is cut to an integer before use: 2.7 becomes 2, so 3 - 2.7 yields 1 rather
  // than 0. Index 0 puts the scalar first, giving 2 - 3 = -1. Clipping to -0.5 and 2.5 ends at 0
  // and 2.
  const Case cases[] = {
      {6, {}, 1.f, 1, {-3, 3, -1, 5}},
      {7, {}, 1.f, 1, {3, 3, 1, 5}},
      {12, {-0.5f, 2.5f}, 1.f, 1, {2, 0, 1, 0}},
      {1, {}, 2.7f, 1, {1, -5, -1, -7}},
      {1, {}, 2.7f, 0, {-1, 5, 1, 7}},
      {1, {}, -2.7f, 1, {5, -1, 3, -3}},
  };
  for (const Case& c : cases) {
    OpTester t(2);
    qvd::ops::register_eltwise(t.registry());
    t.add_input<int32_t>("x", {4}, x);
    auto op = t.op("Eltwise", "e").input("x").output("y").arg("T", int(qvd::DT_INT32)).arg("type", c.type);
    op.arg("scalar_input", c.scalar).arg("scalar_input_index", c.scalar_index);
    if (!c.coeff.empty()) op.arg("coeff", c.coeff);
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    EXPECT_EQ(t.values<int32_t>("y"), c.want) << "type " << c.type;
  }
}

TEST(EltwiseInt32, BroadcastsLikeFloat) {
  OpTester t(2);
  qvd::ops::register_eltwise(t.registry());
  t.add_input<int32_t>("a", {2, 3}, {1, 2, 3, 4, 5, 6});
  // The three values are reused for each row of a, so the second row starts with 4 - 10 = -6.
  t.add_input<int32_t>("b", {3}, {10, 20, 30});
  auto op = t.op("Eltwise", "e").inputs({"a", "b"}).output("y").arg("T", int(qvd::DT_INT32)).arg("type", 1);
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  EXPECT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{2, 3}));
  EXPECT_EQ(t.values<int32_t>("y"), (std::vector<int32_t>{-9, -18, -27, -6, -15, -24}));
}

namespace {

struct Q8 {
  std::vector<index_t> shape0, shape1;
  // A stored byte q stands for scale * (q - zero point); so and zo belong to the output.
  float s0, s1, so;
  int32_t z0, z1, zo;
};

std::vector<uint8_t> run_uint8(int type, const Q8& q, const std::vector<uint8_t>& a,
                               const std::vector<uint8_t>& b) {
  OpTester t(3);
  qvd::ops::register_eltwise(t.registry());
  qvd::Tensor* at = t.add_input<uint8_t>("a", q.shape0, a);
  at->set_scale(q.s0);
  at->set_zero_point(q.z0);
  qvd::Tensor* bt = t.add_input<uint8_t>("b", q.shape1, b);
  bt->set_scale(q.s1);
  bt->set_zero_point(q.z1);
  // The output is created up front, with no elements, so that its scale and zero point are in
  // place before the run. The run must then give it the first input's shape.
  qvd::Tensor* yt = t.add_input<uint8_t>("y", {0}, {});
  yt->set_scale(q.so);
  yt->set_zero_point(q.zo);
  auto op = t.op("Eltwise", "e").inputs({"a", "b"}).output("y").arg("T", int(qvd::DT_UINT8)).arg("type", type);
  EXPECT_EQ(t.run(op), Status::SUCCESS);
  EXPECT_EQ(t.tensor("y")->shape(), q.shape0);
  return t.values<uint8_t>("y");
}

}  // namespace

TEST(EltwiseUint8, EqualScalesAreExact) {
  // With zero point 128, the bytes 130 and 140 mean 1 and 6 at scale 0.5; their sum is stored as 7
  // / 0.5 + 128 = 142. Results outside the byte range clamp, as 0 + 0 does here: -256 + 128
  // becomes 0.
  const Q8 half{{2}, {2}, 0.5f, 0.5f, 0.5f, 128, 128, 128};
  EXPECT_EQ(run_uint8(0, half, {130, 0}, {140, 0}), (std::vector<uint8_t>{142, 0}));
  EXPECT_EQ(run_uint8(1, half, {130, 255}, {140, 0}), (std::vector<uint8_t>{118, 255}));
  const Q8 unit{{2}, {2}, 1.f, 1.f, 1.f, 0, 0, 0};
  EXPECT_EQ(run_uint8(0, unit, {100, 1}, {200, 2}), (std::vector<uint8_t>{255, 3}));
  EXPECT_EQ(run_uint8(1, unit, {10, 20}, {20, 10}), (std::vector<uint8_t>{0, 10}));
  Q8 centred = unit;
  centred.zo = 128;
  EXPECT_EQ(run_uint8(1, centred, {10, 20}, {20, 10}), (std::vector<uint8_t>{118, 138}));
}

// Grouped and single-element paths (13 = 8 + 5, and a scalar) against the
// float maths: within one output step.
TEST(EltwiseUint8, WithinOneStepOfFloat) {
  const Q8 cases[] = {
      {{13}, {13}, 0.05f, 0.02f, 0.08f, 120, 3, 100},
      {{3, 37}, {3, 37}, 0.01f, 0.04f, 0.03f, 255, 128, 50},
      {{}, {}, 0.3f, 0.1f, 0.2f, 7, 200, 128},
  };
  uint32_t seed = 3;
  for (const Q8& q : cases) {
    // A shape without dimensions leaves n at 1, which is the scalar case.
    size_t n = 1;
    for (index_t d : q.shape0) n *= static_cast<size_t>(d);
    std::mt19937 rng(seed++);
    std::vector<uint8_t> a(n), b(n);
    for (size_t i = 0; i < n; ++i) {
      a[i] = static_cast<uint8_t>(rng());
      b[i] = static_cast<uint8_t>(rng());
    }
    for (int type : {0, 1}) {
      const auto y = run_uint8(type, q, a, b);
      ASSERT_EQ(y.size(), n);
      for (size_t i = 0; i < n; ++i) {
        const double x0 = q.s0 * (a[i] - q.z0), x1 = q.s1 * (b[i] - q.z1);
        // The expected value stays unrounded: for 162.5 both 162 and 163 pass, so the check does
        // not fix a rounding rule.
        const double want = std::clamp((type == 0 ? x0 + x1 : x0 - x1) / q.so + q.zo, 0.0, 255.0);
        EXPECT_NEAR(y[i], want, 1.0) << i;
      }
    }
  }
}

// What the uint8 kernel cannot do, a damaged model may still ask of it:
// the run fails with a status.
TEST(EltwiseUint8, RefusedConfigurationsFailWithStatus) {
  auto run = [](std::vector<index_t> s1, bool two_inputs, int type, float out_scale) {
    OpTester t(1);
    qvd::ops::register_eltwise(t.registry());
    t.add_input<uint8_t>("a", {2, 3}, {})->set_scale(1.f);
    t.add_input<uint8_t>("b", s1, {})->set_scale(1.f);
    t.add_input<uint8_t>("y", {0}, {})->set_scale(out_scale);
    auto op = t.op("Eltwise", "e");
    if (two_inputs) {
      op.inputs({"a", "b"});
    } else {
      op.input("a");
    }
    op.output("y").arg("T", int(qvd::DT_UINT8)).arg("type", type);
    return t.run(op);
  };
  // The runs happen while this table is built; the loop only inspects their statuses.
  const struct {
    Status status;
    const char* message;
  } cases[] = {
      {run({7}, true, 0, 1.f), "input0 and input1 must have the same size."},
      {run({2, 3}, false, 0, 1.f), "Quantized Elementwise don't support broadcast now."},
      {run({2, 3}, true, 2, 1.f), "Quantized Elementwise only support SUM and SUB now."},
      {run({2, 3}, true, 13, 1.f), "Quantized Elementwise only support SUM and SUB now."},
      {run({2, 3}, true, 0, 0.f), "the quantized output's scale is 0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.status, Status::INVALID_ARGS) << c.message;
    EXPECT_NE(c.status.information().find(c.message), std::string::npos) << c.status.information();
  }
  EXPECT_EQ(run({2, 3}, true, 1, 1.f), Status::SUCCESS);
  EXPECT_EQ(run({3, 2}, true, 1, 1.f), Status::SUCCESS) << "equal counts pair in storage order";
}

// An output scale far finer than the inputs' takes results past 16 bits: both
// paths saturate (200 + 140 at 0.01 is 34000, white; 200 - 140 is 6000, white;
// 140 - 200 is black), the eight-at-a-time one as the one-element tail does.
TEST(EltwiseUint8, ResultsPastSixteenBitsSaturate) {
  // Eleven elements make one group of eight and a tail of three, so both paths see the same
  // values. Cut to signed 16 bits, 34000 would turn into -31536 and clamp to 0 instead of 255.
  const Q8 fine{{11}, {11}, 1.f, 1.f, 0.01f, 0, 0, 0};
  const std::vector<uint8_t> a(11, 200), b(11, 140);
  EXPECT_EQ(run_uint8(0, fine, a, b), std::vector<uint8_t>(11, 255));
  EXPECT_EQ(run_uint8(1, fine, a, b), std::vector<uint8_t>(11, 255));
  EXPECT_EQ(run_uint8(1, fine, b, a), std::vector<uint8_t>(11, 0));
}
