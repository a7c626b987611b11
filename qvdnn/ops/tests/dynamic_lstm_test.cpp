/*
 * Checks the DynamicLSTM operator in two ways: its numbers against a slow double-precision model,
 * and its refusal of layers whose arguments or shapes do not fit. Both tests feed sine-generated
 * tensors through a fresh tester, which has the operator registered before one is built. The
 * numeric test passes identical vectors to the operator and to the reference, compares the outputs
 * value by value and then runs once more. The refusal test starts from a small valid layer,
 * damages it and looks at the resulting status.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_dynamic_lstm(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

struct Layer {
  // Delays are negative frame offsets: -2 reads what was stored two frames earlier. The outputs
  // from out_offset up to out_offset + out_dim are fed back and must stay within kO, so offset 1
  // with 3 values takes outputs 1 to 3.
  int out_delay, cell_delay, out_offset, out_dim;
  bool bias_a, bias_b;
  float scale;
};

// kA holds four blocks of kC affine results, here 8 rows. Keep that ratio when changing kC,
// because the reference indexes g by block.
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
  // A scale closer to 1 than 1e-6 counts as exactly 1, so 1.0000005f leaves the histories
  // unscaled.
  const double s = std::fabs(double(l.scale) - 1) >= 1e-6 ? l.scale : 1.0;
  for (index_t b = 0; b < kB; ++b) {
    // Histories are built anew for each batch entry, so nothing recorded for the first reaches the
    // second.
    std::vector<std::vector<double>> cells(kT), fed(kT);
    for (index_t t = 0; t < kT; ++t) {
      std::vector<double> in(static_cast<size_t>(kD + l.out_dim), 0.0);
      for (index_t d = 0; d < kD; ++d) in[d] = x[(b * kT + t) * kD + d];
      // Until enough frames exist, the fed-back part of the input stays zero. With a delay of -2,
      // frames 0 and 1 see zeros and frame 2 reads fed[0].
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
        // Block 0 of g gates the new value, block 1 the old cell, block 2 is the candidate and
        // block 3 gates the output. Rows 0 and 1 of p weigh the previous cell, while row 2 weighs
        // the cell just computed, so the output gate has to come after it.
        const double a = sigmoid(g[k] + p[k] * prev), f = sigmoid(g[kC + k] + p[kC + k] * prev);
        cell[k] = a * std::tanh(g[2 * kC + k]) + f * prev;
        const double o = sigmoid(g[3 * kC + k] + p[2 * kC + k] * cell[k]);
        m[k] = o * std::tanh(cell[k]);
        // Scaled only after m is taken: this frame's output uses the unscaled cell, later frames
        // read the scaled one.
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
      // Only the fed-back copy is scaled; y keeps the plain sums.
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
      {-7, -9, 0, 2, true, true, 1.f},  // delays past the six frames: nothing is fed back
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
    // Biases are appended by position, so with bias_a off and bias_b on, bb becomes the fifth
    // input instead of the sixth.
    if (l.bias_a) op.input("ba");
    if (l.bias_b) op.input("bb");
    op.output("y").arg("prev_out_delay", l.out_delay).arg("prev_cell_delay", l.cell_delay);
    op.arg("prev_out_offset", l.out_offset).arg("prev_out_dim", l.out_dim).arg("prev_cell_dim", int(kC));
    op.arg("bias_a", int(l.bias_a)).arg("bias_b", int(l.bias_b)).arg("scale", l.scale);
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    ASSERT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{kB, kT, kO}));
    const auto want = reference(l, x, wa, p, wb, ba, bb);
    const auto y = t.values<float>("y");
    // The index is flat, (b * kT + t) * kO + h, so a failure at 30 means batch 1, frame 1, output
    // 2.
    for (size_t i = 0; i < y.size(); ++i) ASSERT_NEAR(y[i], want[i], 1e-5) << "delays " << l.out_delay << "," << l.cell_delay << " at " << i;
    // Nothing is carried over: a second run gives the same frames.
    ASSERT_EQ(t.run_again(), Status::SUCCESS);
    EXPECT_EQ(t.values<float>("y"), y);
  }
}

// A damaged layer: delays, dimensions and inputs the arguments ask for are
// refused when the engine is created, shapes that do not fit when it runs.
TEST(DynamicLSTM, DamagedModelsFailWithStatus) {
  struct Def {
    int64_t out_delay = -1, cell_delay = -1, out_offset = 0, out_dim = 2, cell_dim = kC;
    size_t inputs = 6;
    std::vector<index_t> x{1, 2, kD}, wa{kA, kD + 2}, p{3, kC}, wb{kO, kC}, ba{kA}, bb{kO};
  };
  struct Case {
    const char* what;
    std::function<void(Def&)> damage;
    const char* message;
  };
  // The slice bound is probed on both sides: offset 2 plus 2 values ends exactly at 4 outputs,
  // offset 3 would need 5. Adding 2 to 2147483647 overflows 32 bits, so that case needs a check
  // that does not wrap.
  const Case cases[] = {
      {"output delay 0", [](Def& d) { d.out_delay = 0; }, "prev_cell_delay and prev_out_delay must be negative"},
      {"cell delay 1", [](Def& d) { d.cell_delay = 1; }, "prev_cell_delay and prev_out_delay must be negative"},
      {"cell delay 0", [](Def& d) { d.cell_delay = 0; }, "prev_cell_delay and prev_out_delay must be negative"},
      {"no fed-back output", [](Def& d) { d.out_dim = 0; }, "prev_out_dim and prev_cell_dim must be positive"},
      {"fed-back slice past the outputs", [](Def& d) { d.out_offset = 2147483647; }, "lies past the 4 outputs"},
      {"fed-back slice before the outputs", [](Def& d) { d.out_offset = -1; }, "\"prev_out_offset\" must not be negative"},
      {"fed-back slice one past the outputs", [](Def& d) { d.out_offset = 3; }, "lies past the 4 outputs"},
      {"fed-back slice of the last outputs", [](Def& d) { d.out_offset = 2; }, ""},
      {"first bias one short", [](Def& d) { d.ba = {kA - 1}; }, "first affine bias too short"},
      {"second bias one short", [](Def& d) { d.bb = {kO - 1}; }, "second affine bias too short"},
      {"four cells", [](Def& d) {
         // A new cell count has to change all of these together: 4 * 4 = 16 gate rows and biases,
         // and 4 columns in p and wb. bb stays, since it follows the outputs.
         d.cell_dim = 4, d.wa = {16, kD + 2}, d.p = {3, 4}, d.wb = {kO, 4}, d.ba = {16};
       }, ""},
      {"three inputs", [](Def& d) { d.inputs = 3; }, "DynamicLSTM has at least four inputs."},
      {"no first bias", [](Def& d) { d.inputs = 4; }, "The first affine needs a bias input."},
      {"no second bias", [](Def& d) { d.inputs = 5; }, "The second affine needs a bias input."},
      {"input of rank 1", [](Def& d) { d.x = {kD}; }, "Dynamic LSTM Cell's input dim size should be >= 2."},
      {"first weights too deep", [](Def& d) { d.wa = {kA, kD + 3}; },
       "affine_a's input_dim:5!=affine_a's weights' depth:6"},
      {"gates not five cells", [](Def& d) { d.wa = {kA - 1, kD + 2}; }, "are not five cell dimensions"},
      {"two rows of parameters", [](Def& d) { d.p = {2, kC}; }, "lstm params rows:2"},
      {"second weights too deep", [](Def& d) { d.wb = {kO, kC + 1}; },
       "affine_b's input_dim:2!=affine_b's weights' depth:3"},
      {"good", [](Def&) {}, ""},
  };
  const char* names[] = {"x", "wa", "p", "wb", "ba", "bb"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Def d;
    c.damage(d);
    OpTester t(1);
    qvd::ops::register_dynamic_lstm(t.registry());
    auto count = [](const std::vector<index_t>& shape) {
      index_t n = 1;
      for (index_t v : shape) n *= v;
      return static_cast<size_t>(n);
    };
    t.add_input<float>("x", d.x, wave(count(d.x), 0.7f, 1.f));
    t.add_input<float>("wa", d.wa, wave(count(d.wa), 1.3f, 0.6f));
    t.add_input<float>("p", d.p, wave(count(d.p), 2.1f, 0.5f));
    t.add_input<float>("wb", d.wb, wave(count(d.wb), 0.9f, 0.8f));
    t.add_input<float>("ba", d.ba, wave(count(d.ba), 1.7f, 0.2f));
    t.add_input<float>("bb", d.bb, wave(count(d.bb), 0.4f, 0.3f));
    auto op = t.op("DynamicLSTM", "lstm");
    // Takes the first names in order, so 4 drops both biases and 5 only the second. bias_a and
    // bias_b are not set here, yet those cases expect a complaint about a bias, so both must
    // default to on.
    for (size_t i = 0; i < d.inputs; ++i) op.input(names[i]);
    op.output("y").arg("prev_out_delay", d.out_delay).arg("prev_cell_delay", d.cell_delay);
    op.arg("prev_out_offset", d.out_offset).arg("prev_out_dim", d.out_dim).arg("prev_cell_dim", d.cell_dim);
    qvd::test::expect_status(t.check_and_run(op), c.message);
  }
}
