#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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
  NormRun r{t.run(op), {}, {}};
  if (r.status == Status::SUCCESS) {
    r.shape = t.tensor("y")->shape();
    r.values = t.values<float>("y");
  }
  return r;
}

}  // namespace

TEST(TargetRMSNorm, RowsBlocksAndLog) {
  NormRun r = target_rms_norm({1, 2}, {3, 4}, 1.f, 0, 0);
  EXPECT_NEAR(r.values[0], 0.8485f, 1e-4);
  EXPECT_NEAR(r.values[1], 1.1314f, 1e-4);
  // Blocks of 2 with their log values: [b0, b0, log0, b1, b1, log1].
  r = target_rms_norm({1, 4}, {3, 4, 0, 0}, 2.f, 1, 2);
  EXPECT_EQ(r.shape, (std::vector<index_t>{1, 6}));
  const float scale = 1.f / std::sqrt(25.f / 8.f);
  EXPECT_NEAR(r.values[0], 3 * scale, 1e-5);
  EXPECT_NEAR(r.values[2], std::log(2.f) - std::log(scale), 1e-5);
  EXPECT_EQ(r.values[3], 0.f);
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

TEST(TargetRMSNormDeathTest, Arguments) {
  EXPECT_DEATH(target_rms_norm({1, 4}, {1, 2, 3, 4}, 1.f, 0, 3), "block_dim must divide input_dim!");
  EXPECT_DEATH(target_rms_norm({1, 4}, {1, 2, 3, 4}, 0.f, 0, 0),
               "Both input dim and target rms should be greater than zero.");
  EXPECT_DEATH(target_rms_norm({}, {1}, 1.f, 0, 0), "TargetRMSNorm's input dim size should be >= 1.");
  // The block fixed by the first run stays.
  auto rerun = [] {
    OpTester t;
    qvd::ops::register_target_rms_norm(t.registry());
    t.add_input<float>("x", {1, 8}, std::vector<float>(8, 1.f));
    auto op = t.op("TargetRMSNorm", "n").input("x").output("y");
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    ASSERT_EQ(t.tensor("x")->resize({1, 12}), Status::SUCCESS);
    t.run_again();
  };
  EXPECT_DEATH(rerun(), "block_dim must divide input_dim!");
}
