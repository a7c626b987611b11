/*
 * Tests the Softmax operator for float and uint8 tensors, including its logarithm, its refusals
 * and the devices it may be placed on. Float results are compared with a reference computed in
 * double. Uint8 results are compared with the same probabilities scaled to bytes, where the
 * expected rounding depends on whether the row is shorter than 32. The helpers run one operator in
 * a fresh tester and return its output, while the table of refused inputs drives the tester
 * directly to reach the status.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_softmax(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

// Values stay within -scale to scale, so at the scale of 3 used below two entries differ by at
// most 6 and the logarithm of a probability stays finite.
std::vector<float> ramp(size_t n, float scale) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = std::sin(static_cast<float>(i) * 1.7f) * scale;
  return v;
}

// Softmax over n values `stride` apart, in double.
void reference(const std::vector<float>& in, std::vector<double>* out, size_t offset, size_t n,
               size_t stride, bool use_log) {
  // Subtracting the maximum makes the largest exponent 0, so each term is at most 1 and the sum at
  // least 1: large inputs cannot overflow and very negative ones cannot end in 0 / 0.
  double m = -1e300, s = 0;
  for (size_t i = 0; i < n; ++i) m = std::max(m, double(in[offset + i * stride]));
  for (size_t i = 0; i < n; ++i) s += std::exp(in[offset + i * stride] - m);
  for (size_t i = 0; i < n; ++i) {
    const double p = std::exp(in[offset + i * stride] - m) / s;
    (*out)[offset + i * stride] = use_log ? std::log(p) : p;
  }
}

std::vector<float> run_float(const std::vector<index_t>& shape, const std::vector<float>& x, bool use_log) {
  OpTester t(3);
  qvd::ops::register_softmax(t.registry());
  t.add_input<float>("x", shape, x);
  auto op = t.op("Softmax", "sm").input("x").output("y").arg("use_log", use_log);
  EXPECT_EQ(t.run(op), Status::SUCCESS);
  EXPECT_EQ(t.tensor("y")->shape(), shape);
  return t.values<float>("y");
}

}  // namespace

TEST(Softmax, FloatAxisByRank) {
  struct Case {
    std::vector<index_t> shape;
    size_t vectors, n, stride;  // vector v starts at (v / stride) * n * stride + v % stride
  };
  // Rank 4 is normalised over axis 1, ranks 2 and 3 over the last axis. In {2, 3, 1, 2}, vector 3
  // starts at (3 / 2) * 3 * 2 + 3 % 2 = 7 and covers elements 7, 9 and 11.
  const Case cases[] = {
      {{1, 3, 2, 2}, 4, 3, 4},
      {{2, 3, 1, 2}, 4, 3, 2},
      {{2, 5}, 2, 5, 1},
      {{2, 3, 4}, 6, 4, 1},
  };
  for (const Case& c : cases) {
    for (bool use_log : {false, true}) {
      size_t total = 1;
      for (index_t d : c.shape) total *= d;
      const std::vector<float> x = ramp(total, 3.f);
      const std::vector<float> y = run_float(c.shape, x, use_log);
      std::vector<double> want(total);
      for (size_t v = 0; v < c.vectors; ++v)
        reference(x, &want, (v / c.stride) * c.n * c.stride + v % c.stride, c.n, c.stride, use_log);
      ASSERT_EQ(y.size(), total);
      for (size_t i = 0; i < total; ++i) EXPECT_NEAR(y[i], want[i], 1e-5) << i << " log " << use_log;
    }
  }
}

TEST(Softmax, EqualAndVeryNegativeRows) {
  // exp(-1e30) underflows to 0, so a kernel that did not subtract the row maximum first would
  // compute 0 / 0 for the second row. The row around -5000 below probes the same with unequal
  // values.
  const std::vector<float> y = run_float({2, 4}, {7, 7, 7, 7, -1e30f, -1e30f, -1e30f, -1e30f}, false);
  for (float v : y) EXPECT_FLOAT_EQ(v, 0.25f);
  const std::vector<float> l = run_float({1, 4}, {2, 2, 2, 2}, true);
  for (float v : l) EXPECT_NEAR(v, -std::log(4.f), 1e-6);
  const std::vector<float> big = run_float({1, 3}, {-5000, -5001, -5002}, false);
  EXPECT_NEAR(big[0] + big[1] + big[2], 1.f, 1e-6);
}

namespace {

struct Quantised {
  std::vector<uint8_t> values;
  float scale;
  int32_t zero_point;
};

Quantised run_uint8(const std::vector<index_t>& shape, const std::vector<uint8_t>& x, float scale) {
  OpTester t(3);
  qvd::ops::register_softmax(t.registry());
  t.add_input<uint8_t>("x", shape, x)->set_scale(scale);
  auto op = t.op("Softmax", "sm").input("x").output("y").arg("T", static_cast<int>(qvd::DT_UINT8));
  EXPECT_EQ(t.run(op), Status::SUCCESS);
  return {t.values<uint8_t>("y"), t.tensor("y")->scale(), t.tensor("y")->zero_point()};
}

}  // namespace

TEST(Softmax, Uint8EqualRowsByKernel) {
  // Below 32 values the float kernel truncates 255/n; from 32 on the fixed
  // point rounds 256/n.
  struct Case {
    index_t depth;
    uint8_t want;
  };
  // Equal values make each probability 1/n whatever the input byte is. Several depths tell the two
  // roundings apart: at 32, truncating 255/32 = 7.97 would give 7 but 256/32 is 8, and at 100,
  // 2.56 rounds to 3 where truncating 2.55 would give 2.
  for (const Case& c : {Case{1, 255}, Case{2, 127}, Case{16, 15}, Case{31, 8}, Case{32, 8}, Case{64, 4}, Case{100, 3}}) {
    const Quantised q = run_uint8({2, c.depth}, std::vector<uint8_t>(2 * c.depth, 77), 0.05f);
    EXPECT_FLOAT_EQ(q.scale, 1.f / 255) << c.depth;
    EXPECT_EQ(q.zero_point, 0);
    for (uint8_t v : q.values) ASSERT_EQ(v, c.want) << c.depth;
  }
}

TEST(Softmax, Uint8AgainstReference) {
  for (index_t depth : {20, 48}) {
    std::vector<uint8_t> x(static_cast<size_t>(3 * 2 * depth));
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<uint8_t>((i * 37 + i / 5) % 256);
    const float scale = 0.04f;
    const Quantised q = run_uint8({1, 3, 2, depth}, x, scale);
    for (size_t row = 0; row < 6; ++row) {
      std::vector<float> real(depth);
      // No zero point is needed, because adding a constant to a whole row does not change its
      // softmax.
      for (index_t i = 0; i < depth; ++i) real[i] = scale * x[row * depth + i];
      std::vector<double> p(depth);
      reference(real, &p, 0, depth, 1, false);
      for (index_t i = 0; i < depth; ++i) {
        // The depths 20 and 48 lie on either side of the switch at 32. The cap is needed because a
        // probability near 1 rounds to 256, one more than a byte holds.
        const double want = depth < 32 ? std::floor(p[i] * 255) : std::min(255.0, std::round(p[i] * 256));
        EXPECT_NEAR(q.values[row * depth + i], want, 1.0) << depth << " " << row << " " << i;
      }
    }
  }
}

TEST(Softmax, Uint8LargeScaleAndLongRows) {
  // With a scale this large every difference below the maximum is cut off.
  std::vector<uint8_t> x(40, 3);
  x[5] = 200;
  x[9] = 200;
  const Quantised q = run_uint8({1, 40}, x, 100.f);
  // The gap of 197 steps is 19700 in real terms, so the two maxima share the row at 0.5 * 256 =
  // 128 each and the rest vanish.
  for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(q.values[i], (i == 5 || i == 9) ? 128 : 0) << i;
  // A sum the Q12.19 accumulator cannot hold still gives the probabilities.
  const Quantised wide = run_uint8({1, 5000}, std::vector<uint8_t>(5000, 9), 0.1f);
  // Each of the 5000 equal entries adds exp(0) = 1, and twelve integer bits end below 4096. The
  // expected byte is 0 because 256/5000 is about 0.05.
  for (uint8_t v : wide.values) ASSERT_EQ(v, 0);
  std::vector<uint8_t> peaked(5000, 0);
  peaked[0] = 255;
  const Quantised one = run_uint8({1, 5000}, peaked, 1.f);
  // Nearly all the probability falls on this entry, so 256 has to saturate at 255 rather than wrap
  // to 0.
  EXPECT_EQ(one.values[0], 255);
}

// Ranks the kernels do not take, tensors of another element type, a
// quantised scale that is negative or not finite, and a quantised
// logarithm (refused when the engine is created) fail with a status.
TEST(Softmax, DamagedInputsFailWithStatus) {
  const float nan = std::nanf("");
  const struct {
    const char* what;
    // This flag sets the argument T, which asks for the quantised kernel, while uint8_input sets
    // the element type of the tensor. Keeping them apart lets rows pair a kernel with the wrong
    // kind of tensor.
    bool quantized;
    bool uint8_input;
    std::vector<index_t> shape;
    float scale;
    bool use_log;
    Status::Code code;
    const char* message;
  } cases[] = {
      {"float rows", false, false, {2, 5}, 0.f, false, Status::SUCCESS, ""},
      {"uint8 rows", true, true, {2, 3}, 0.1f, false, Status::SUCCESS, ""},
      {"uint8 of scale 0", true, true, {2, 3}, 0.f, false, Status::SUCCESS, ""},
      {"float 1-D", false, false, {4}, 0.f, false, Status::INVALID_ARGS, "1-dimensional softmax is not implemented"},
      {"float 5-D", false, false, {1, 1, 1, 1, 4}, 0.f, false, Status::INVALID_ARGS, "5-dimensional softmax is not implemented"},
      {"float of uint8 values", false, true, {2, 3}, 0.f, false, Status::INVALID_ARGS, "1-byte elements, expected 4"},
      {"uint8 logarithm", true, true, {2, 3}, 0.1f, true, Status::INVALID_ARGS, "QVDNN dose not support quantized logsoftmax yet."},
      {"uint8 3-D", true, true, {2, 3, 4}, 0.1f, false, Status::INVALID_ARGS, "Softmax does not support dim size: 3"},
      {"uint8 of float values", true, false, {2, 3}, 0.1f, false, Status::INVALID_ARGS, "4-byte elements, expected 1"},
      {"uint8 scale NaN", true, true, {2, 40}, nan, false, Status::INVALID_ARGS, "scale nan is not usable"},
      {"uint8 scale negative", true, true, {2, 3}, -0.5f, false, Status::INVALID_ARGS, "is not usable"},
      {"uint8 scale infinite", true, true, {2, 3}, INFINITY, false, Status::INVALID_ARGS, "is not usable"},
  };
  for (const auto& c : cases) {
    OpTester t;
    qvd::ops::register_softmax(t.registry());
    size_t n = 1;
    for (index_t d : c.shape) n *= d;
    if (c.uint8_input) {
      t.add_input<uint8_t>("x", c.shape, std::vector<uint8_t>(n, 7))->set_scale(c.scale);
    } else {
      t.add_input<float>("x", c.shape, std::vector<float>(n, 1.f))->set_scale(c.scale);
    }
    auto op = t.op("Softmax", "sm").input("x").output("y").arg("use_log", c.use_log);
    if (c.quantized) op.arg("T", static_cast<int>(qvd::DT_UINT8));
    const Status status = t.check_and_run(op);
    EXPECT_EQ(status.code(), c.code) << c.what << ": " << status.information();
    EXPECT_NE(status.information().find(c.message), std::string::npos) << c.what << ": " << status.information();
  }
}

TEST(Softmax, DevicePlacerByOutputRank) {
  qvd::OpRegistry registry;
  qvd::ops::register_softmax(&registry);
  qvd::OperatorDef def;
  def.type = "Softmax";
  def.output = {"y"};
  qvd::OpTraitsContext context(nullptr, nullptr);
  // The context receives the address of def once and the loop below edits def in place, so def
  // must outlive it and the expectations rely on those edits being seen.
  context.reset(&def);
  const std::set<qvd::DeviceType> both{qvd::CPU, qvd::GPU}, cpu{qvd::CPU};
  EXPECT_EQ(registry.devices_for("Softmax", &context), both);
  struct Case {
    std::vector<int64_t> shape;
    std::set<qvd::DeviceType> want;
  };
  for (const Case& c : {Case{{2, 5}, both}, Case{{1, 3, 4, 4}, both}, Case{{2, 3, 4}, cpu}, Case{{5}, cpu}}) {
    // Without clearing, the shape of the previous round would stay in front. Placement does not
    // validate: rank 1 is placed on the CPU here, although running a 1-D input is refused in the
    // test above.
    def.output_shape.clear();
    def.output_shape.push_back(std::make_unique<qvd::OutputShape>(qvd::OutputShape{c.shape}));
    EXPECT_EQ(registry.devices_for("Softmax", &context), c.want) << c.shape.size();
  }
}
