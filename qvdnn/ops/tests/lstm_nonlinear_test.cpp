#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_lstm_nonlinear(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

double sigmoid(double x) { return 1 / (1 + std::exp(-x)); }

}  // namespace

// Rows with and without scales against the cell formulas in double.
TEST(LSTMNonlinear, RowsAgainstTheCellFormulas) {
  for (index_t cols : {10, 13}) {
    const index_t c = 2;
    const bool scaled = cols == 13;
    std::vector<float> x(static_cast<size_t>(2 * 3 * cols));
    for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(float(i) * 0.7f);
    const std::vector<float> w = {0.1f, -0.2f, 0.3f, 0.4f, -0.5f, 0.6f};
    OpTester t(2);
    qvd::ops::register_lstm_nonlinear(t.registry());
    t.add_input<float>("x", {2, 3, cols}, x);
    t.add_input<float>("w", {3, c}, w, qvd::NONE, true);
    auto op = t.op("LSTMNonlinear", "l").inputs({"x", "w"}).output("y");
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    ASSERT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{2, 3, 2 * c}));
    const auto y = t.values<float>("y");
    for (index_t r = 0; r < 6; ++r) {
      const float* in = x.data() + r * cols;
      const double s0 = scaled ? in[10] : 1, s1 = scaled ? in[11] : 1, s2 = scaled ? in[12] : 1;
      for (index_t k = 0; k < c; ++k) {
        const double p = in[4 * c + k];
        const double a = sigmoid(in[k] + w[k] * p), b = sigmoid(in[c + k] + w[c + k] * p);
        const double cell = a * s0 * std::tanh(in[2 * c + k]) + b * (p * s1);
        const double d = sigmoid(in[3 * c + k] + w[2 * c + k] * cell);
        EXPECT_NEAR(y[r * 2 * c + k], cell, 1e-5);
        EXPECT_NEAR(y[r * 2 * c + c + k], d * s2 * std::tanh(cell), 1e-5);
      }
    }
  }
}

TEST(LSTMNonlinear, ZeroInputs) {
  OpTester t(1);
  qvd::ops::register_lstm_nonlinear(t.registry());
  t.add_input<float>("x", {1, 5}, {0, 0, 0, 0, 0});
  t.add_input<float>("w", {3, 1}, {0, 0, 0});
  auto op = t.op("LSTMNonlinear", "l").inputs({"x", "w"}).output("y");
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  EXPECT_EQ(t.values<float>("y"), (std::vector<float>{0, 0}));
}

TEST(LSTMNonlinearDeathTest, Checks) {
  auto run = [](std::vector<index_t> x_shape, std::vector<index_t> w_shape, bool two_inputs) {
    OpTester t(1);
    qvd::ops::register_lstm_nonlinear(t.registry());
    t.add_input<float>("x", x_shape, {});
    t.add_input<float>("w", w_shape, {});
    auto op = t.op("LSTMNonlinear", "l").input("x");
    if (two_inputs) op.input("w");
    op.output("y");
    (void)t.run(op);
  };
  EXPECT_DEATH(run({1, 10}, {3, 2}, false), "LSTMNonlinear should have at least 2 inputs.");
  EXPECT_DEATH(run({10}, {3, 2}, true), "The input dim size should >= 2");
  EXPECT_DEATH(run({1, 10}, {6}, true), "The params dim size should be 2");
  EXPECT_DEATH(run({1, 12}, {3, 2}, true), "input_cols == \\(cell_dim \\* 5\\) \\|\\| embed_scales");
  EXPECT_DEATH(run({1, 10}, {3, 3}, true), "params_shape\\[0\\] == 3 && params_shape\\[1\\] == cell_dim");
}
