/*
 * Runs SqrDiffMean, which takes an input and one mean per channel and gives, per channel, the
 * average of the squared differences from that mean. One test checks worked numbers over two runs,
 * the other goes through inputs that do not fit together and the messages they must produce.
 */
#include <gtest/gtest.h>

#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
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
  // Channel 0 differs from 2.5 by 1.5, 0.5, 0.5 and 1.5, so the squares sum to 5 and 5 / 4 = 1.25.
  // Channel 1 differs from 6 by 1 throughout, which gives 1.
  EXPECT_EQ(t.values<float>("y"), (std::vector<float>{1.25f, 1.f}));
  // A second run starts again from zero.
  ASSERT_EQ(t.run_again(), Status::SUCCESS);
  EXPECT_EQ(t.values<float>("y"), (std::vector<float>{1.25f, 1.f}));
}

// A missing mean input is refused when the engine is created, shapes that
// do not pair when the operator runs.
TEST(SqrDiffMean, DamagedModelsFailWithStatus) {
  const struct {
    const char* what;
    std::vector<index_t> x, m;
    bool one_input;
    const char* message;
  } cases[] = {
      {"other channels", {1, 2, 2, 2}, {1, 3, 1, 1}, false, "inputs dims N and C should be the same."},
      {"other batch", {1, 2, 2, 2}, {2, 2, 1, 1}, false, "inputs dims N and C should be the same."},
      {"no means", {1, 2, 2, 2}, {1, 2, 1, 1}, true, "needs 2 inputs, the model gives 1"},
      {"input of rank 2", {2, 4}, {2, 1, 1, 1}, false,
       "SqrDiffMean reads a 4-D input and means of rank 2 or more, not ranks 2 and 4"},
      {"means of rank 1", {1, 2, 2, 2}, {2}, false,
       "SqrDiffMean reads a 4-D input and means of rank 2 or more, not ranks 4 and 1"},
      {"means of shape [N, C]", {1, 2, 2, 2}, {1, 2}, false, ""},
      {"empty means", {1, 2, 2, 2}, {1, 2, 0, 1}, false, "the mean input needs a value per plane"},
      {"good", {1, 2, 2, 2}, {1, 2, 1, 1}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpTester t;
    qvd::ops::register_sqrdiff_mean(t.registry());
    // Both input shapes in the table, {1, 2, 2, 2} and {2, 4}, hold 8 values, so one list serves
    // every row.
    t.add_input<float>("x", c.x, {1, 2, 3, 4, 5, 6, 7, 8});
    t.add_input<float>("m", c.m, {2, 6});
    auto op = t.op("SqrDiffMean", "sdm").input("x");
    // The tensor m exists in every row; leaving it out of the operator's inputs is what makes the
    // mean missing.
    if (!c.one_input) op.input("m");
    op.output("y");
    qvd::test::expect_status(t.check_and_run(op), c.message);
  }
}
