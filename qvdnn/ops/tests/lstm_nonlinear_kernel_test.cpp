/*
 * Calls the LSTM cell kernel directly, without building an operator, and checks the new state and
 * output of each cell. The main test recomputes the cell formulas in double, with and without a
 * previous state and with the scales switched on and off. The second test uses gate values whose
 * results can be worked out by hand, including saturated gates and a count of zero cells.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qvdnn/ops/common/lstm.h"
#include "qvdnn/testing/op_tester.h"

using qvd::testing::OpTester;

namespace {

double sigmoid(double x) { return 1 / (1 + std::exp(-x)); }

// The new cell state c and the cell output m, one value per cell.
struct Cell {
  std::vector<float> c, m;
};

// prev and scales are pointers so that a test can pass null on to the kernel; gates holds four
// runs of n values and weights three rows that start stride apart.
Cell run_kernel(const std::vector<float>& gates, const std::vector<float>* prev, const std::vector<float>* scales,
                const std::vector<float>& weights, int use_scales, int64_t stride, int64_t n) {
  OpTester t(3);
  qvd::OpContext context(t.workspace(), t.device());
  // With these tests' inputs the state stays within 2.5 and the output within 1.5 in magnitude, so
  // a -7 left in either shows a cell the kernel did not write.
  Cell cell{std::vector<float>(n, -7.f), std::vector<float>(n, -7.f)};
  qvd::ops::lstm_nonlinear_kernel(&context, gates.data(), prev != nullptr ? prev->data() : nullptr,
                                  scales != nullptr ? scales->data() : nullptr, weights.data(), use_scales, stride, n,
                                  cell.c.data(), cell.m.data());
  return cell;
}

}  // namespace

TEST(LstmNonlinearKernel, AgainstReference) {
  // The stride exceeds n, so each weight row ends in 2 unused values, and a kernel stepping by n
  // would read wrong weights from the second row on.
  const int64_t n = 9, stride = 11;
  std::vector<float> gates(4 * n), prev(n), weights(3 * stride), scales{0.5f, 2.f, 1.5f};
  for (size_t i = 0; i < gates.size(); ++i) gates[i] = std::sin(static_cast<float>(i)) * 3;
  for (int64_t j = 0; j < n; ++j) prev[j] = std::cos(static_cast<float>(j));
  for (size_t i = 0; i < weights.size(); ++i) weights[i] = std::cos(static_cast<float>(i) * 0.3f);
  for (int use : {0, 1}) {
    // The scales are passed in both rounds; use_scales alone decides whether they apply, and 1
    // stands for no scaling.
    const double si = use ? 0.5 : 1, sf = use ? 2 : 1, so = use ? 1.5 : 1;
    const Cell with = run_kernel(gates, &prev, &scales, weights, use, stride, n);
    const Cell without = run_kernel(gates, nullptr, &scales, weights, use, stride, n);
    for (int64_t j = 0; j < n; ++j) {
      const double p = prev[j];
      // Input and forget gates look at the previous state, each through its own weight row.
      const double i = sigmoid(gates[j] + weights[j] * p), f = sigmoid(gates[n + j] + weights[stride + j] * p);
      double c = i * si * std::tanh(gates[2 * n + j]) + f * p * sf;
      // The output gate looks at the new state instead, so c has to be complete, scales included,
      // before o is computed.
      double o = sigmoid(gates[3 * n + j] + weights[2 * stride + j] * c);
      EXPECT_NEAR(with.c[j], c, 1e-5);
      EXPECT_NEAR(with.m[j], o * so * std::tanh(c), 1e-5);
      // Without a previous state the forget term and the first two weight rows drop out. The third
      // row still counts, because it weighs the new state.
      c = sigmoid(gates[j]) * si * std::tanh(gates[2 * n + j]);
      o = sigmoid(gates[3 * n + j] + weights[2 * stride + j] * c);
      EXPECT_NEAR(without.c[j], c, 1e-5);
      EXPECT_NEAR(without.m[j], o * so * std::tanh(c), 1e-5);
    }
  }
}

TEST(LstmNonlinearKernel, EdgeValues) {
  // Zero gates and weights, state 0.5, scales given but not used.
  const std::vector<float> zeros(4), weights(3), half{0.5f}, scales{3, 3, 3};
  Cell cell = run_kernel(zeros, &half, &scales, weights, 0, 1, 1);
  // sigmoid(0) is 0.5 and tanh(0) is 0, so only the forget term is left: 0.5 * 0.5 = 0.25. Had the
  // scale of 3 been applied, it would be 0.75.
  EXPECT_FLOAT_EQ(cell.c[0], 0.25f);
  EXPECT_FLOAT_EQ(cell.m[0], 0.5f * std::tanh(0.25f));
  cell = run_kernel(zeros, nullptr, nullptr, weights, 0, 1, 1);
  EXPECT_EQ(cell.c[0], 0.f);
  EXPECT_EQ(cell.m[0], 0.f);
  // Saturated gates stay finite: input gate -100 shuts, +100 opens.
  const std::vector<float> closed{-100, 0, 5, 100}, open{100, -1000, 5, 1000};
  cell = run_kernel(closed, nullptr, nullptr, weights, 0, 1, 1);
  EXPECT_NEAR(cell.c[0], 0.f, 1e-30);
  EXPECT_FALSE(std::isnan(cell.m[0]));
  // The forget gate of -1000 drops the state 0.5 and the input gate lets tanh(5) through whole.
  // exp(1000) overflows, so a sigmoid that divided infinity by infinity would give NaN here.
  cell = run_kernel(open, &half, nullptr, weights, 0, 1, 1);
  EXPECT_FLOAT_EQ(cell.c[0], std::tanh(5.f));
  EXPECT_FLOAT_EQ(cell.m[0], std::tanh(std::tanh(5.f)));
  // No cells: nothing written.
  cell = run_kernel(zeros, &half, nullptr, weights, 0, 1, 0);
  EXPECT_TRUE(cell.c.empty());
}
