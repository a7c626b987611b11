/*
 * Checks running sums along one axis, forwards or in reverse, with or without the element itself.
 * The helper builds an engine, runs the same operator twice and returns the output of the second
 * run, so each expected vector also covers what the operator keeps between runs. The status test
 * makes its two runs by hand, because it resizes the input between them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_cumsum(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::test::expect_status;
using qvd::testing::OpTester;

namespace {

std::vector<float> cumsum(const std::vector<index_t>& shape, const std::vector<float>& x, int axis, bool exclusive,
                          bool reverse, int has_data_format = 0) {
  OpTester t;
  qvd::ops::register_cumsum(t.registry());
  t.add_input<float>("x", shape, x);
  auto op = t.op("Cumsum", "cs").input("x").output("y").arg("axis", axis).arg("exclusive", exclusive)
                .arg("reverse", reverse).arg("has_data_format", has_data_format);
  EXPECT_EQ(t.run(op), Status::SUCCESS);
  // A second run keeps the normalised axis.
  EXPECT_EQ(t.run_again(), Status::SUCCESS);
  return t.values<float>("y");
}

}  // namespace

TEST(Cumsum, DirectionsAndExclusive) {
  struct Case {
    bool exclusive, reverse;
    std::vector<float> want;
  };
  // The exclusive reverse sum gives each place the total of what follows it: 2 + 3 + 4 = 9, 3 + 4
  // = 7, then 4 and 0.
  for (const Case& c : {Case{false, false, {1, 3, 6, 10}}, Case{true, false, {0, 1, 3, 6}},
                        Case{false, true, {10, 9, 7, 4}}, Case{true, true, {9, 7, 4, 0}}}) {
    EXPECT_EQ(cumsum({4}, {1, 2, 3, 4}, 0, c.exclusive, c.reverse), c.want) << c.exclusive << c.reverse;
  }
}

TEST(Cumsum, AxisChoice) {
  const std::vector<float> x{1, 2, 3, 4, 5, 6};
  // The last axis restarts the sum on each row (4, 4 + 5, 4 + 5 + 6), while axis 0 adds down the
  // columns (1 + 4, 2 + 5, 3 + 6).
  EXPECT_EQ(cumsum({2, 3}, x, -1, false, false), (std::vector<float>{1, 3, 6, 4, 9, 15}));
  EXPECT_EQ(cumsum({2, 3}, x, 0, false, false), (std::vector<float>{1, 2, 3, 5, 7, 9}));
  EXPECT_EQ(cumsum({2, 3}, x, 0, true, true), (std::vector<float>{4, 5, 6, 0, 0, 0}));
  // With a data format, NHWC axis 3 is NCHW dimension 1.
  EXPECT_EQ(cumsum({1, 2, 1, 3}, x, 3, false, false, 1), (std::vector<float>{1, 2, 3, 5, 7, 9}));
  // NHWC rows and columns (axes 1 and 2) are NCHW dimensions 2 and 3.
  EXPECT_EQ(cumsum({1, 1, 2, 3}, x, 1, false, false, 1), (std::vector<float>{1, 2, 3, 5, 7, 9}));
  EXPECT_EQ(cumsum({1, 1, 2, 3}, x, 2, false, false, 1), (std::vector<float>{1, 3, 6, 4, 9, 15}));
}

// An axis the model's input does not have fails with a status, on every
// run (the input's rank may change between runs).
TEST(Cumsum, AxisOutsideTheInputFailsWithStatus) {
  // A negative axis is reported after the rank has been added to it, so -3 on two dimensions reads
  // as -3 + 2 = -1. Axis 2 exists in {1, 2, 3} but not in {6}, so that case fails on its second
  // run only.
  const struct {
    const char* what;
    std::vector<index_t> first, second;
    int axis;
    Status::Code first_code, second_code;
    const char* message;
  } cases[] = {
      {"last axis", {2, 3}, {3, 2}, -1, Status::SUCCESS, Status::SUCCESS, ""},
      {"axis 2 of two", {2, 3}, {2, 3}, 2, Status::INVALID_ARGS, Status::INVALID_ARGS,
       "Expected concatenating axis in the range [-2, 2], but got 2"},
      {"axis -3 of two", {2, 3}, {2, 3}, -3, Status::INVALID_ARGS, Status::INVALID_ARGS, "but got -1"},
      {"rank drops after a run", {1, 2, 3}, {6}, 2, Status::SUCCESS, Status::INVALID_ARGS, "but got 2"},
  };
  for (const auto& c : cases) {
    OpTester t;
    qvd::ops::register_cumsum(t.registry());
    t.add_input<float>("x", c.first, std::vector<float>(6, 1));
    auto op = t.op("Cumsum", "cs").input("x").output("y").arg("axis", c.axis);
    EXPECT_EQ(t.check_and_run(op).code(), c.first_code) << c.what;
    // Both shapes of a case hold six values, so the resize changes the dimensions and not the
    // amount of data.
    ASSERT_EQ(t.tensor("x")->resize(c.second), Status::SUCCESS);
    const Status status = t.run_again();
    expect_status(status, c.second_code, c.message, c.what);
  }
}
