/*
 * Checks the TargetRMSNorm operator, which scales blocks of a row so that their root mean square
 * becomes a target, and on request writes a log value after each block. The helper runs a
 * one-operator model and returns status, shape and values together, so that value tests and
 * refusal tests can share it. The other tests build the model themselves, to compare messages or
 * to run one operator several times on resized input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_target_rms_norm(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

struct NormRun {
  Status status;
  std::vector<index_t> shape;
  std::vector<float> values;
};

NormRun target_rms_norm(const std::vector<index_t>& shape, const std::vector<float>& x, float target, int add_log,
                        int block_dim) {
  OpTester t(3);
  qvd::ops::register_target_rms_norm(t.registry());
  t.add_input<float>("x", shape, x);
  auto op = t.op("TargetRMSNorm", "n").input("x").output("y").arg("target_rms", target).arg("add_log_stddev", add_log)
                .arg("block_dim", block_dim);
  NormRun r{t.check_and_run(op), {}, {}};
  // The output is read only after a success; on failure shape and values stay empty and the status
  // alone tells the result.
  if (r.status == Status::SUCCESS) {
    r.shape = t.tensor("y")->shape();
    r.values = t.values<float>("y");
  }
  return r;
}

}  // namespace

TEST(TargetRMSNorm, RowsBlocksAndLog) {
  NormRun r = target_rms_norm({1, 2}, {3, 4}, 1.f, 0, 0);
  // Block 0 takes the whole row: its rms is sqrt((9 + 16) / 2) = 3.5355, so 3 becomes 3 / 3.5355 =
  // 0.8485.
  EXPECT_NEAR(r.values[0], 0.8485f, 1e-4);
  EXPECT_NEAR(r.values[1], 1.1314f, 1e-4);
  // Blocks of 2 with their log values: [b0, b0, log0, b1, b1, log1].
  r = target_rms_norm({1, 4}, {3, 4, 0, 0}, 2.f, 1, 2);
  EXPECT_EQ(r.shape, (std::vector<index_t>{1, 6}));
  // Target over rms, written as 1 / sqrt(sum / (block * target^2)): 25 / (2 * 4) = 3.125 gives
  // 0.5657.
  const float scale = 1.f / std::sqrt(25.f / 8.f);
  EXPECT_NEAR(r.values[0], 3 * scale, 1e-5);
  // Log of target over scale, which is the log of the block's own rms: ln(2 / 0.5657) = ln(3.5355)
  // = 1.263.
  EXPECT_NEAR(r.values[2], std::log(2.f) - std::log(scale), 1e-5);
  EXPECT_EQ(r.values[3], 0.f);
  // A block of zeros has no rms to divide by; its scale stops at 1000, so the log is ln(2 / 1000)
  // = -6.215 and not minus infinity.
  EXPECT_NEAR(r.values[5], std::log(2.f) - std::log(1000.f), 1e-4);
  // Long rows (quarters and tails) give a root mean square of the target.
  std::vector<float> x(3 * 37);
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(static_cast<float>(i)) * 3;
  r = target_rms_norm({3, 37}, x, 0.5f, 0, 0);
  for (int row = 0; row < 3; ++row) {
    double s = 0;
    for (int i = 0; i < 37; ++i) s += double(r.values[row * 37 + i]) * r.values[row * 37 + i];
    EXPECT_NEAR(std::sqrt(s / 37), 0.5, 1e-5);
  }
}

TEST(TargetRMSNorm, NegativeBlockIsRefused) {
  EXPECT_EQ(target_rms_norm({1, 4}, {1, 2, 3, 4}, 1.f, 0, -2).status, Status::INVALID_ARGS);
}

// Damaged arguments are refused when the engine is created, an input they
// do not fit when the operator runs.
TEST(TargetRMSNorm, DamagedModelsFailWithStatus) {
  const struct {
    const char* what;
    std::vector<index_t> shape;
    float target;
    int64_t block_dim;
    const char* message;
  } cases[] = {
      {"block not dividing the input", {1, 4}, 1.f, 3, "block_dim must divide input_dim!"},
      {"block -1", {1, 4}, 1.f, -1, "TargetRMSNorm block_dim must be >= 0, got -1"},
      {"target rms 0", {1, 4}, 0.f, 0, "Both input dim and target rms should be greater than zero."},
      {"no columns", {2, 0}, 1.f, 0, "Both input dim and target rms should be greater than zero."},
      {"scalar input", {}, 1.f, 0, "TargetRMSNorm's input dim size should be >= 1."},
      {"good", {2, 4}, 1.f, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpTester t(1);
    qvd::ops::register_target_rms_norm(t.registry());
    t.add_input<float>("x", c.shape, {1, 2, 3, 4, 5, 6, 7, 8});
    auto op = t.op("TargetRMSNorm", "n").input("x").output("y");
    op.arg("target_rms", c.target).arg("block_dim", c.block_dim);
    qvd::test::expect_status(t.check_and_run(op), c.message);
  }
}

// The block fixed by the first run stays: a wider input on the next run
// that it does not divide fails that run.
TEST(TargetRMSNorm, BlockOfTheFirstRunStays) {
  OpTester t;
  qvd::ops::register_target_rms_norm(t.registry());
  t.add_input<float>("x", {1, 8}, std::vector<float>(8, 1.f));
  auto op = t.op("TargetRMSNorm", "n").input("x").output("y");
  ASSERT_EQ(t.check_and_run(op), Status::SUCCESS);
  // No block_dim is given, so the first run takes the row width, 8, as the block. 12 leaves a
  // remainder of 4 and fails; 16 holds two blocks and passes, which also shows that a failed run
  // does not spoil the operator for later ones.
  ASSERT_EQ(t.tensor("x")->resize({1, 12}), Status::SUCCESS);
  const Status status = t.run_again();
  EXPECT_EQ(status.code(), Status::INVALID_ARGS);
  EXPECT_NE(status.information().find("block_dim must divide input_dim!"), std::string::npos);
  ASSERT_EQ(t.tensor("x")->resize({2, 16}), Status::SUCCESS);
  EXPECT_EQ(t.run_again(), Status::SUCCESS);
  EXPECT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{2, 16}));
}
