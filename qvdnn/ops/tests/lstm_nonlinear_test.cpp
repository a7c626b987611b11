/*
 * Tests the LSTM nonlinearity as a registered operator, from input tensors to output shape, values
 * and status. An input row holds five runs of one value per cell (three gates' inputs and the
 * candidate in the order the formulas read them, then the previous state), optionally followed by
 * three scales. The parameters are three rows of one weight per cell, and an output row holds the
 * new states followed by the outputs. The last test feeds shapes that break this layout and
 * expects an error status.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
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
  // With 2 cells, 10 columns are 5 x 2 without scales and 13 are 5 x 2 + 3 with them; the column
  // count alone tells the operator which it has.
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
    // The leading dimensions 2 x 3 are just 6 independent rows; nothing carries over from one row
    // to the next.
    for (index_t r = 0; r < 6; ++r) {
      const float* in = x.data() + r * cols;
      // Each row brings its own three scales, in the columns after the 5 x 2 cell values.
      const double s0 = scaled ? in[10] : 1, s1 = scaled ? in[11] : 1, s2 = scaled ? in[12] : 1;
      for (index_t k = 0; k < c; ++k) {
        // The previous state is the fifth run, columns 8 and 9 here.
        const double p = in[4 * c + k];
        const double a = sigmoid(in[k] + w[k] * p), b = sigmoid(in[c + k] + w[c + k] * p);
        const double cell = a * s0 * std::tanh(in[2 * c + k]) + b * (p * s1);
        // The output gate uses the state just computed, not p, so it must come after cell.
        const double d = sigmoid(in[3 * c + k] + w[2 * c + k] * cell);
        // States come first, then outputs: for row 1, cell 0 the state is at index 4 and the
        // output at 6.
        EXPECT_NEAR(y[r * 2 * c + k], cell, 1e-5);
        EXPECT_NEAR(y[r * 2 * c + c + k], d * s2 * std::tanh(cell), 1e-5);
      }
    }
  }
}

// One cell without scales. Both gates on the state are 0.5, but tanh(0) and the old state are 0,
// so state and output are exactly 0.
TEST(LSTMNonlinear, ZeroInputs) {
  OpTester t(1);
  qvd::ops::register_lstm_nonlinear(t.registry());
  t.add_input<float>("x", {1, 5}, {0, 0, 0, 0, 0});
  t.add_input<float>("w", {3, 1}, {0, 0, 0});
  auto op = t.op("LSTMNonlinear", "l").inputs({"x", "w"}).output("y");
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  EXPECT_EQ(t.values<float>("y"), (std::vector<float>{0, 0}));
}

// A missing parameter input is refused when the engine is created, shapes
// that do not make cells when the operator runs.
TEST(LSTMNonlinear, DamagedModelsFailWithStatus) {
  // The cell count comes from the input's columns, 10 / 5 = 2, and the parameters are measured
  // against it: {3, 3} and {2, 2} each get one dimension wrong.
  const struct {
    const char* what;
    std::vector<index_t> x, w;
    // False leaves the parameter tensor off the op, though it is still added to the tester.
    bool two_inputs;
    const char* message;
  } cases[] = {
      {"no parameters", {1, 10}, {3, 2}, false, "LSTMNonlinear should have at least 2 inputs."},
      {"input of rank 1", {10}, {3, 2}, true, "The input dim size should >= 2"},
      {"parameters of rank 1", {1, 10}, {6}, true, "The params dim size should be 2"},
      {"columns neither 5 nor 5 + 3 a cell", {1, 12}, {3, 2}, true, "the input's 12 columns are not 5 x cells"},
      {"parameters of 3 cells for 2", {1, 10}, {3, 3}, true, "the params need 3 rows of 2 cells, not 3 x 3"},
      {"two rows of parameters", {1, 10}, {2, 2}, true, "the params need 3 rows of 2 cells, not 2 x 2"},
      {"good", {1, 10}, {3, 2}, true, ""},
      {"good, with scales", {2, 13}, {3, 2}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpTester t(1);
    qvd::ops::register_lstm_nonlinear(t.registry());
    // 26 values fill the largest input, 2 x 13, and the 9 below the largest parameters, 3 x 3;
    // smaller shapes leave some over.
    t.add_input<float>("x", c.x, std::vector<float>(26, 0.5f));
    t.add_input<float>("w", c.w, std::vector<float>(9, 0.25f));
    auto op = t.op("LSTMNonlinear", "l").input("x");
    if (c.two_inputs) op.input("w");
    op.output("y");
    qvd::test::expect_status(t.check_and_run(op), c.message);
  }
}
