#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_dynamic_lstm(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

struct Layer {
  int out_delay, cell_delay, out_offset, out_dim;
  bool bias_a, bias_b;
  float scale;
};

constexpr index_t kB = 2, kT = 6, kD = 3, kC = 2, kA = 4 * kC, kO = 4;

std::vector<float> wave(size_t n, float f, float a) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = std::sin(float(i) * f + 0.3f) * a;
  return v;
}

double sigmoid(double x) { return 1 / (1 + std::exp(-x)); }

// The layer in double, frame by frame, with explicit histories.
std::vector<double> reference(const Layer& l, const std::vector<float>& x, const std::vector<float>& wa,
                              const std::vector<float>& p, const std::vector<float>& wb,
                              const std::vector<float>& ba, const std::vector<float>& bb) {
  std::vector<double> y(static_cast<size_t>(kB * kT * kO));
  const double s = std::fabs(double(l.scale) - 1) >= 1e-6 ? l.scale : 1.0;
  for (index_t b = 0; b < kB; ++b) {
    std::vector<std::vector<double>> cells(kT), fed(kT);
    for (index_t t = 0; t < kT; ++t) {
      std::vector<double> in(static_cast<size_t>(kD + l.out_dim), 0.0);
      for (index_t d = 0; d < kD; ++d) in[d] = x[(b * kT + t) * kD + d];
      if (t + l.out_delay >= 0)
        for (int k = 0; k < l.out_dim; ++k) in[kD + k] = fed[t + l.out_delay][k];
      std::vector<double> g(kA);
      for (index_t h = 0; h < kA; ++h) {
        double sum = l.bias_a ? ba[h] : 0;
        for (index_t w = 0; w < kD + l.out_dim; ++w) sum += wa[h * (kD + l.out_dim) + w] * in[w];
        g[h] = sum;
      }
      const bool has_prev = t + l.cell_delay >= 0;
      std::vector<double> cell(kC), m(kC);
      for (index_t k = 0; k < kC; ++k) {
        const double prev = has_prev ? cells[t + l.cell_delay][k] : 0;
        const double a = sigmoid(g[k] + p[k] * prev), f = sigmoid(g[kC + k] + p[kC + k] * prev);
        cell[k] = a * std::tanh(g[2 * kC + k]) + f * prev;
        const double o = sigmoid(g[3 * kC + k] + p[2 * kC + k] * cell[k]);
        m[k] = o * std::tanh(cell[k]);
        cell[k] *= s;
      }
      cells[t] = cell;
      std::vector<double> out(kO);
      for (index_t h = 0; h < kO; ++h) {
        double sum = l.bias_b ? bb[h] : 0;
        for (index_t w = 0; w < kC; ++w) sum += wb[h * kC + w] * m[w];
        out[h] = sum;
        y[(b * kT + t) * kO + h] = sum;
      }
      fed[t].resize(static_cast<size_t>(l.out_dim));
      for (int k = 0; k < l.out_dim; ++k) fed[t][k] = out[l.out_offset + k] * s;
    }
  }
  return y;
}

}  // namespace

TEST(DynamicLSTM, AgainstFrameByFrameReference) {
  const Layer layers[] = {
      {-1, -1, 0, 2, true, true, 1.f},
      {-2, -3, 1, 3, true, true, 0.5f},
      {-1, -2, 2, 2, false, true, 1.0000005f},
      {-3, -1, 0, 4, false, false, 2.f},
  };
  for (const Layer& l : layers) {
    const auto x = wave(kB * kT * kD, 0.7f, 1.f);
    const auto wa = wave(size_t(kA * (kD + l.out_dim)), 1.3f, 0.6f);
    const auto p = wave(3 * kC, 2.1f, 0.5f);
    const auto wb = wave(kO * kC, 0.9f, 0.8f);
    const auto ba = wave(kA, 1.7f, 0.2f), bb = wave(kO, 0.4f, 0.3f);
    OpTester t(3);
    qvd::ops::register_dynamic_lstm(t.registry());
    t.add_input<float>("x", {kB, kT, kD}, x);
    t.add_input<float>("wa", {kA, kD + l.out_dim}, wa, qvd::NONE, true);
    t.add_input<float>("p", {3, kC}, p, qvd::NONE, true);
    t.add_input<float>("wb", {kO, kC}, wb, qvd::NONE, true);
    t.add_input<float>("ba", {kA}, ba, qvd::NONE, true);
    t.add_input<float>("bb", {kO}, bb, qvd::NONE, true);
    auto op = t.op("DynamicLSTM", "lstm").inputs({"x", "wa", "p", "wb"});
    if (l.bias_a) op.input("ba");
    if (l.bias_b) op.input("bb");
    op.output("y").arg("prev_out_delay", l.out_delay).arg("prev_cell_delay", l.cell_delay);
    op.arg("prev_out_offset", l.out_offset).arg("prev_out_dim", l.out_dim).arg("prev_cell_dim", int(kC));
    op.arg("bias_a", int(l.bias_a)).arg("bias_b", int(l.bias_b)).arg("scale", l.scale);
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    ASSERT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{kB, kT, kO}));
    const auto want = reference(l, x, wa, p, wb, ba, bb);
    const auto y = t.values<float>("y");
    for (size_t i = 0; i < y.size(); ++i) ASSERT_NEAR(y[i], want[i], 1e-5) << "delays " << l.out_delay << "," << l.cell_delay << " at " << i;
    // Nothing is carried over: a second run gives the same frames.
    ASSERT_EQ(t.run_again(), Status::SUCCESS);
    EXPECT_EQ(t.values<float>("y"), y);
  }
}

TEST(DynamicLSTMDeathTest, Checks) {
  auto run = [](int out_delay, int cell_delay, int inputs, int wa_rows) {
    OpTester t(1);
    qvd::ops::register_dynamic_lstm(t.registry());
    t.add_input<float>("x", {1, 2, kD}, {});
    t.add_input<float>("wa", {wa_rows, kD + 2}, {});
    t.add_input<float>("p", {3, kC}, {});
    t.add_input<float>("wb", {kO, kC}, {});
    t.add_input<float>("ba", {kA}, {});
    auto op = t.op("DynamicLSTM", "lstm");
    if (inputs == 3) {
      op.inputs({"x", "wa", "p"});
    } else {
      op.inputs({"x", "wa", "p", "wb"});
    }
    if (inputs >= 5) op.input("ba");
    op.output("y").arg("prev_out_delay", out_delay).arg("prev_cell_delay", cell_delay);
    op.arg("prev_out_dim", 2).arg("prev_cell_dim", int(kC));
    (void)t.run(op);
  };
  EXPECT_DEATH(run(0, -1, 5, int(kA)), "prev_cell_delay_ < 0 && prev_out_delay_ < 0");
  EXPECT_DEATH(run(-1, 1, 5, int(kA)), "prev_cell_delay_ < 0 && prev_out_delay_ < 0");
  EXPECT_DEATH(run(-1, -1, 5, int(kA)), "The second affine needs a bias input.");
  EXPECT_DEATH(run(-1, -1, 4, int(kA)), "The first affine needs a bias input.");
  EXPECT_DEATH(run(-1, -1, 3, int(kA)), "DynamicLSTM has at least four inputs.");
}
