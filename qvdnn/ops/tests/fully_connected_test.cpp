/*
 * Runs the FullyConnected operator on small models and compares its output with sums computed in
 * the test or by hand. Each run has its own tester: the operator is registered there, tensors are
 * added by name, the operator is described by those names, and then it runs. One test goes through
 * a helper that returns the output's shape and values; the table test builds float or uint8 models
 * itself and checks the status and a fragment of its message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_fully_connected(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::test::expect_status;
using qvd::testing::OpTester;

namespace {

// Repeatable values of both signs between -2 and 2; different phases keep input, weights and bias
// from being equal. With `n` 0 the result is empty, which the bias row without values relies on.
std::vector<float> wave(size_t n, float phase) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = std::sin(static_cast<float>(i) * 0.7f + phase) * 2;
  return v;
}

struct FcRun {
  std::vector<index_t> shape;
  std::vector<float> values;
};

// A null `bias` leaves the operator with two inputs; otherwise the bias becomes a third,
// one-dimensional input, appended after "x" and "w" because the operator takes its inputs by
// position.
FcRun fully_connected(const std::vector<index_t>& in_shape, const std::vector<float>& x,
                      const std::vector<index_t>& w_shape, const std::vector<float>& w,
                      const std::vector<float>* bias, const char* activation) {
  OpTester t(3);
  qvd::ops::register_fully_connected(t.registry());
  t.add_input<float>("x", in_shape, x);
  t.add_input<float>("w", w_shape, w, qvd::NONE, true);
  auto op = t.op("FullyConnected", "fc").inputs({"x", "w"}).output("y").arg("activation", activation);
  if (bias != nullptr) {
    t.add_input<float>("b", {static_cast<index_t>(bias->size())}, *bias, qvd::NONE, true);
    op.input("b");
  }
  // ASSERT_EQ can't be used in a function that returns a value, so after a failed run the helper
  // still goes on to read "y".
  EXPECT_EQ(t.run(op), Status::SUCCESS);
  return {t.tensor("y")->shape(), t.values<float>("y")};
}

}  // namespace

TEST(FullyConnected, ProductBiasAndActivation) {
  // Two batches of 3 * 2 * 2 = 12 values, five weight rows of 12, and one bias value per row.
  const std::vector<float> x = wave(2 * 12, 0.f), w = wave(5 * 12, 1.f), bias = wave(5, 2.f);
  for (const char* activation : {"NOOP", "RELU"}) {
    // The cast gives both list elements the same pointer type; a bare nullptr beside &bias would
    // not compile.
    for (const std::vector<float>* b : {static_cast<const std::vector<float>*>(nullptr), &bias}) {
      const FcRun r = fully_connected({2, 3, 2, 2}, x, {5, 3, 2, 2}, w, b, activation);
      EXPECT_EQ(r.shape, (std::vector<index_t>{2, 5, 1, 1}));
      for (int n = 0; n < 2; ++n)
        for (int o = 0; o < 5; ++o) {
          double s = b != nullptr ? bias[o] : 0;
          // Batch and weight row are both flattened in channel, height, width order, so output `o`
          // of batch `n` pairs w[o * 12 + k] with x[n * 12 + k].
          for (int k = 0; k < 12; ++k) s += double(w[o * 12 + k]) * x[n * 12 + k];
          // The activation comes after the bias, so a bias can lift a negative product above zero.
          if (std::string(activation) == "RELU") s = std::max(s, 0.0);
          EXPECT_NEAR(r.values[n * 5 + o], s, 1e-5) << activation << " " << n << " " << o;
        }
    }
  }
  const FcRun flat = fully_connected({2, 8, 1, 1}, wave(16, 0.f), {4, 8, 1, 1}, wave(32, 0.f), nullptr, "NOOP");
  EXPECT_EQ(flat.shape, (std::vector<index_t>{2, 4, 1, 1}));
}

// Without "activation" a negative product stays negative.
TEST(FullyConnected, NoActivationByDefault) {
  OpTester t(1);
  qvd::ops::register_fully_connected(t.registry());
  t.add_input<float>("x", {1, 2, 1, 1}, {1, 2});
  // Row {1, -1} gives 1 * 1 - 1 * 2 = -1 and row {2, 1} gives 2 * 1 + 1 * 2 = 4.
  t.add_input<float>("w", {2, 2, 1, 1}, {1, -1, 2, 1}, qvd::NONE, true);
  auto op = t.op("FullyConnected", "fc").inputs({"x", "w"}).output("y");
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  EXPECT_EQ(t.values<float>("y"), (std::vector<float>{-1, 4}));
}

// Shapes, types and quantisation of a damaged model fail with a status.
TEST(FullyConnected, DamagedModelsFailWithStatus) {
  const struct {
    const char* what;
    // Equal element counts are not enough: {1, 3, 2, 2} and {5, 3, 4, 1} both have 12 values per
    // row, yet are refused because height and width differ.
    std::vector<index_t> input, weight;
    int bias;  // values, -1: none
    bool uint8;
    float input_scale, output_scale;
    Status::Code code;
    const char* message;
    // Only the float branch reads this. Shape {4, 0} has the right first dimension but holds no
    // values, so it goes with `bias` 0.
    std::vector<index_t> bias_shape = {};  // empty: {bias}
  } cases[] = {
      {"float", {1, 8, 1, 1}, {4, 8, 1, 1}, 4, false, 0, 0, Status::SUCCESS, ""},
      {"uint8", {1, 8, 1, 1}, {4, 8, 1, 1}, 4, true, 0.5f, 0.25f, Status::SUCCESS, ""},
      {"weights of other rows", {1, 3, 2, 2}, {5, 3, 4, 1}, -1, false, 0, 0, Status::INVALID_ARGS,
       "The shape of get_input: [1, 3, 2, 2]The shape of Weight: [5, 3, 4, 1] don't match."},
      {"bias of five for four rows", {1, 8, 1, 1}, {4, 8, 1, 1}, 5, false, 0, 0, Status::INVALID_ARGS,
       " and shape of Bias: 5 don't match."},
      {"weights of other channels", {1, 2, 2, 2}, {4, 4, 2, 2}, -1, false, 0, 0, Status::INVALID_ARGS,
       "The shape of get_input: [1, 2, 2, 2]The shape of Weight: [4, 4, 2, 2] don't match."},
      {"bias of four rows of no values", {1, 8, 1, 1}, {4, 8, 1, 1}, 0, false, 0, 0, Status::INVALID_ARGS,
       " and shape of Bias: 4 don't match.", {4, 0}},
      {"2-D input", {1, 8}, {4, 8, 1, 1}, -1, false, 0, 0, Status::INVALID_ARGS, "dimensions, not 4"},
      {"uint8 output scale 0", {1, 8, 1, 1}, {4, 8, 1, 1}, -1, true, 0.5f, 0, Status::INVALID_ARGS,
       "give no requantisation factor"},
      {"uint8 input scale 0", {1, 8, 1, 1}, {4, 8, 1, 1}, -1, true, 0, 0.25f, Status::INVALID_ARGS,
       "give no requantisation factor"},
  };
  for (const auto& c : cases) {
    OpTester t;
    qvd::ops::register_fully_connected(t.registry());
    auto count = [](const std::vector<index_t>& s) {
      size_t n = 1;
      for (index_t d : s) n *= d;
      return n;
    };
    if (c.uint8) {
      t.add_input<uint8_t>("x", c.input, std::vector<uint8_t>(count(c.input), 3))->set_scale(c.input_scale);
      // With scales 0.5 and 0.5 and output scale 0.25, input * weight / output is 1. An output
      // scale of 0 would divide by zero, and an input scale of 0 would make the factor 0.
      t.add_input<uint8_t>("w", c.weight, std::vector<uint8_t>(count(c.weight), 2), qvd::NONE, true)->set_scale(0.5f);
      // The output exists before the operator binds it, as in a model.
      t.add_input<uint8_t>("y", {1}, {})->set_scale(c.output_scale);
    } else {
      t.add_input<float>("x", c.input, wave(count(c.input), 0));
      t.add_input<float>("w", c.weight, wave(count(c.weight), 1), qvd::NONE, true);
    }
    auto op = t.op("FullyConnected", "fc").inputs({"x", "w"}).output("y");
    if (c.uint8) op.arg("T", static_cast<int>(qvd::DT_UINT8));
    // Zero still adds a bias tensor, an empty one; only -1 leaves the input out.
    if (c.bias >= 0) {
      if (c.uint8) {
        t.add_input<int32_t>("b", {c.bias}, std::vector<int32_t>(static_cast<size_t>(c.bias), 1), qvd::NONE, true);
      } else {
        const std::vector<index_t> shape = c.bias_shape.empty() ? std::vector<index_t>{c.bias} : c.bias_shape;
        t.add_input<float>("b", shape, wave(static_cast<size_t>(c.bias), 2), qvd::NONE, true);
      }
      op.input("b");
    }
    const Status status = t.check_and_run(op);
    expect_status(status, c.code, c.message, c.what);
  }
}
