#include <gtest/gtest.h>

#include <vector>

#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_sqrdiff_mean(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

TEST(SqrDiffMean, PerChannel) {
  OpTester t;
  qvd::ops::register_sqrdiff_mean(t.registry());
  t.add_input<float>("x", {1, 2, 2, 2}, {1, 2, 3, 4, 5, 5, 7, 7});
  t.add_input<float>("m", {1, 2, 1, 1}, {2.5f, 6});
  auto op = t.op("SqrDiffMean", "sdm").inputs({"x", "m"}).output("y");
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  EXPECT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{1, 2, 1, 1}));
  EXPECT_EQ(t.values<float>("y"), (std::vector<float>{1.25f, 1.f}));
  // A second run starts again from zero.
  ASSERT_EQ(t.run_again(), Status::SUCCESS);
  EXPECT_EQ(t.values<float>("y"), (std::vector<float>{1.25f, 1.f}));
}

TEST(SqrDiffMeanDeathTest, Dims) {
  OpTester t;
  qvd::ops::register_sqrdiff_mean(t.registry());
  t.add_input<float>("x", {1, 2, 2, 2}, {});
  t.add_input<float>("m", {1, 3, 1, 1}, {});
  auto op = t.op("SqrDiffMean", "sdm").inputs({"x", "m"}).output("y");
  EXPECT_DEATH(t.run(op), "inputs dims N and C should be the same.");
}
