/*
 * Runs the batch-norm operator through OpTester and compares its output with a double-precision
 * model, hand-worked numbers or expected status messages. Values are read as rows of block_dim,
 * and each column of a block is normalised over the rows, or in test mode multiplied by a scale
 * and shifted by an offset. Each test registers the operator in its tester's registry, adds the
 * input tensors, builds the op and only then runs it. One test also runs the same op again on new
 * shapes, to pin what it keeps between runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_kaldi_batch_norm(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

// Columns of `block`-value rows normalised by their own mean and variance.
std::vector<double> reference(const std::vector<float>& x, index_t block, double epsilon, double rms) {
  // Rows are counted over the whole tensor, whatever its rank: shape {4, 6} with block 3 has 24
  // values and so 8 rows.
  const index_t rows = static_cast<index_t>(x.size()) / block;
  std::vector<double> y(x.size());
  for (index_t j = 0; j < block; ++j) {
    double s = 0, q = 0;
    for (index_t r = 0; r < rows; ++r) {
      s += x[r * block + j];
      q += double(x[r * block + j]) * x[r * block + j];
    }
    // Variance is the mean of the squares less the square of the mean. Rounding can leave that
    // slightly below zero for a near-constant column, so it is clamped before epsilon is added and
    // the root in the next step stays real.
    const double m = s / rows, v = std::max(q / rows - m * m, 0.0) + epsilon;
    // Dividing the variance by rms squared multiplies the result by rms: for rms 2 the root halves
    // and the output doubles.
    for (index_t r = 0; r < rows; ++r) y[r * block + j] = (x[r * block + j] - m) / std::sqrt(v / (rms * rms));
  }
  return y;
}

}  // namespace

// The three cases give 8 rows of 3, 6 rows of 8 (block taken from the last dimension) and 18 rows
// of 1.
TEST(KaldiBatchNorm, StatisticsPerBlockColumn) {
  struct Case {
    std::vector<index_t> shape;
    int block_dim;
    float target_rms;
  };
  const Case cases[] = {{{4, 6}, 3, 1.f}, {{2, 3, 8}, -1, 2.f}, {{9, 2}, 1, 0.5f}};
  for (const Case& c : cases) {
    index_t n = 1;
    for (index_t d : c.shape) n *= d;
    std::vector<float> x(static_cast<size_t>(n));
    // With block 3 the added i % 3 is constant down a column, 0, 1 or 2, so the columns have
    // clearly different means, and mixing them up would show.
    for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(float(i) * 1.3f) * 3.f + float(i % 3);
    OpTester t(3);
    qvd::ops::register_kaldi_batch_norm(t.registry());
    t.add_input<float>("x", c.shape, x);
    auto op = t.op("KaldiBatchNorm", "bn").input("x").output("y").arg("block_dim", c.block_dim);
    op.arg("target_rms", c.target_rms);
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    // A block_dim of -1 stands for the last dimension, 8 for shape {2, 3, 8}; the model needs the
    // real number.
    const index_t block = c.block_dim == -1 ? c.shape.back() : c.block_dim;
    // The op is given no epsilon, so 0.001 here has to equal the operator's default.
    const auto want = reference(x, block, 0.001, c.target_rms);
    const auto y = t.values<float>("y");
    for (size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(y[i], want[i], 1e-4) << i;
  }
}

TEST(KaldiBatchNorm, ConstantColumnAndKeptBlock) {
  OpTester t(2);
  qvd::ops::register_kaldi_batch_norm(t.registry());
  t.add_input<float>("x", {3, 2}, {5, 1, 5, 2, 5, 3});
  auto op = t.op("KaldiBatchNorm", "bn").input("x").output("y");
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  const auto y = t.values<float>("y");
  // Indices 0 and 2 are the constant column in rows 0 and 1. 5 - 5 is exactly 0 before any
  // scaling, hence the exact comparison.
  EXPECT_EQ(y[0], 0.f);
  EXPECT_EQ(y[2], 0.f);
  // The block found on the first run (2) stays: 4 values are two blocks.
  t.workspace()->get_tensor("x")->resize({1, 4});
  // Only the shape is checked after this rerun; the values are checked after the next one, on
  // known input.
  ASSERT_EQ(t.run_again(), Status::SUCCESS);
  EXPECT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{1, 4}));
  // As blocks of 2 the rows {0, 0} and {2, 2} give each column mean 1 and
  // variance 1; one block of 4 would be a single row normalised to zeros.
  t.add_input<float>("x", {1, 4}, {0, 0, 2, 2});
  ASSERT_EQ(t.run_again(), Status::SUCCESS);
  const auto kept = t.values<float>("y");
  // Mean 1, variance 1 and the default epsilon 0.001 turn 0 and 2 into -1 and +1 over sqrt(1.001).
  const float one = 1 / std::sqrt(1.001f);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(kept[i], i < 2 ? -one : one, 1e-6) << i;
}

// A column of +-1/32 has variance 1/1024, the size of the default epsilon
// 0.001: the output is (1/32) / sqrt(1/1024 + epsilon) times the target
// rms, 1 by default.
TEST(KaldiBatchNorm, DefaultEpsilonAndTargetRms) {
  const struct {
    const char* what;
    float epsilon;  // 0: not given
    float target_rms;  // 0: not given
    // Magnitude of the output; its sign follows the input's and alternates by row.
    double want;
  } cases[] = {
      {"defaults", 0, 0, 0.7029019463944166},
      {"epsilon 0.5", 0.5f, 0, 0.044151078568834795},
      {"target rms 2", 0, 2, 2 * 0.7029019463944166},
  };
  for (const auto& c : cases) {
    OpTester t(2);
    qvd::ops::register_kaldi_batch_norm(t.registry());
    // 1/32 is exact in binary, so the alternating column has a mean of exactly 0.
    const float a = 1.f / 32;
    t.add_input<float>("x", {4, 1}, {a, -a, a, -a});
    auto op = t.op("KaldiBatchNorm", "bn").input("x").output("y");
    // Zero only marks a value as not given: the argument is then left off the op, so that the
    // operator's own default is what gets tested.
    if (c.epsilon != 0) op.arg("epsilon", c.epsilon);
    if (c.target_rms != 0) op.arg("target_rms", c.target_rms);
    ASSERT_EQ(t.run(op), Status::SUCCESS) << c.what;
    const auto y = t.values<float>("y");
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(y[r], r % 2 ? -c.want : c.want, 1e-6) << c.what << " " << r;
  }
}

// In test mode no statistics are taken: y = x * s + o per block column. Each row of 4 is two
// blocks of 2, so 1 gives 1 * 2 + 0.5 = 2.5, 2 gives 2 * -1 + 1 = -1, and 3 starts again at the
// first column with 6.5. All these values are exact in float, so they are compared for equality.
TEST(KaldiBatchNorm, TestModeScaleAndOffset) {
  OpTester t(2);
  qvd::ops::register_kaldi_batch_norm(t.registry());
  t.add_input<float>("x", {2, 4}, {1, 2, 3, 4, 5, 6, 7, 8});
  t.add_input<float>("s", {2}, {2, -1}, qvd::NONE, true);
  t.add_input<float>("o", {2}, {0.5f, 1}, qvd::NONE, true);
  auto op = t.op("KaldiBatchNorm", "bn").inputs({"x", "s", "o"}).output("y").arg("block_dim", 2).arg("test_mode", 1);
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  EXPECT_EQ(t.values<float>("y"), (std::vector<float>{2.5f, -1, 6.5f, -3, 10.5f, -5, 14.5f, -7}));
}

// Damaged arguments are refused when the engine is created, shapes that do
// not fit them when the operator runs.
TEST(KaldiBatchNorm, DamagedModelsFailWithStatus) {
  struct Case {
    const char* what;
    std::vector<index_t> shape;
    int block_dim;
    float target_rms;
    int inputs;  // 1, or 2 and 3 with test mode's scale and offset
    std::vector<index_t> scale;
    // Text expected in the failure; empty in the rows that should succeed.
    const char* message;
    std::vector<index_t> offset = {};  // empty: the scale's tensor
  };
  // Most test-mode rows use one tensor as both scale and offset, which can't tell whether each
  // length is checked. The two "one short" rows give them different lengths for that reason.
  const Case cases[] = {
      {"block not dividing the columns", {4, 6}, 4, 1.f, 1, {},
       "the input's 6 columns are no multiple of block_dim 4"},
      {"block 0", {4, 6}, 0, 1.f, 1, {}, "block_dim must be positive or -1, got 0"},
      {"target rms 0", {4, 6}, -1, 0.f, 1, {}, "target_rms must be positive"},
      {"input of rank 1", {6}, -1, 1.f, 1, {}, "KaldiBatchNorm's input's rank must >= 2."},
      {"no columns", {4, 0}, -1, 1.f, 1, {}, "the input's last dimension is 0"},
      {"test mode without an offset", {2, 3}, -1, 1.f, 2, {3}, "KaldiBatchNorm should have 3 inputs"},
      {"scale of other than block values", {4, 6}, 3, 1.f, 3, {4}, "scale and offset need block_dim 3 values, not 4"},
      {"scale of rank 2", {4, 6}, 3, 1.f, 3, {1, 3}, "scale must be 1-dimensional. 2"},
      {"scale one short", {4, 6}, 3, 1.f, 3, {2}, "need block_dim 3 values, not 2 and 3", {3}},
      {"offset one short", {4, 6}, 3, 1.f, 3, {3}, "need block_dim 3 values, not 3 and 2", {2}},
      {"good", {4, 6}, 3, 1.f, 1, {}, ""},
      {"good test mode", {4, 6}, 3, 1.f, 3, {3}, ""},
  };
  for (const Case& c : cases) {
    // The trace puts the row's label on a failure reported inside expect_status, which is not
    // handed the label itself.
    SCOPED_TRACE(c.what);
    OpTester t(1);
    qvd::ops::register_kaldi_batch_norm(t.registry());
    // 24 values fill the largest shape, 4 x 6; the smaller shapes are given more values than they
    // hold.
    t.add_input<float>("x", c.shape, std::vector<float>(24, 1.f));
    t.add_input<float>("s", c.scale, {1, 2, 3, 4});
    t.add_input<float>("o", c.offset, {1, 2, 3, 4});
    auto op = t.op("KaldiBatchNorm", "bn").input("x");
    if (c.inputs > 1) op.input("s");
    // Inputs are attached one at a time so that a row can stop at two and leave the offset out.
    if (c.inputs > 2) op.input(c.offset.empty() ? "s" : "o");
    // Test mode follows from the input count: one input means normalising, more than one means
    // scale and offset are expected.
    op.output("y").arg("block_dim", c.block_dim).arg("test_mode", c.inputs > 1).arg("target_rms", c.target_rms);
    qvd::test::expect_status(t.check_and_run(op), c.message);
  }
}
