/*
 * Runs the Reverse operator in small models built with OpTester. A helper wires a float tensor and
 * an int32 axis tensor into one operator, runs it and hands back the status together with the
 * output values, which the first two tests compare. The last test has to vary the axis tensor's
 * rank, type and presence, so it builds the model itself through a callback per case and compares
 * the status code and a piece of the message.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_reverse(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

struct ReverseRun {
  Status status;
  std::vector<float> values;
};

// The values stay empty unless the run succeeds, so a test that compares nothing but values still
// fails when the operator is refused.
ReverseRun reverse(const std::vector<index_t>& shape, const std::vector<float>& x,
                   const std::vector<index_t>& axis_shape, const std::vector<int32_t>& axis) {
  OpTester t;
  qvd::ops::register_reverse(t.registry());
  t.add_input<float>("x", shape, x);
  t.add_input<int32_t>("a", axis_shape, axis);
  auto op = t.op("Reverse", "rev").inputs({"x", "a"}).output("y");
  ReverseRun r{t.check_and_run(op), {}};
  if (r.status == Status::SUCCESS) {
    EXPECT_EQ(t.tensor("y")->shape(), shape);
    r.values = t.values<float>("y");
  }
  return r;
}

}  // namespace

TEST(Reverse, Axes) {
  const std::vector<float> x{1, 2, 3, 4, 5, 6};
  EXPECT_EQ(reverse({2, 3}, x, {1}, {1}).values, (std::vector<float>{3, 2, 1, 6, 5, 4}));
  EXPECT_EQ(reverse({2, 3}, x, {1}, {-1}).values, (std::vector<float>{3, 2, 1, 6, 5, 4}));
  EXPECT_EQ(reverse({2, 3}, x, {1}, {0}).values, (std::vector<float>{4, 5, 6, 1, 2, 3}));
  // Only the first axis of a longer list counts.
  EXPECT_EQ(reverse({2, 3}, x, {2}, {0, 1}).values, (std::vector<float>{4, 5, 6, 1, 2, 3}));
  // A step along axis 0 of {3, 1, 2} spans 2 values, so the pairs {1, 2}, {3, 4}, {5, 6} change
  // places while the order inside a pair stays.
  EXPECT_EQ(reverse({3, 1, 2}, x, {1}, {0}).values, (std::vector<float>{5, 6, 3, 4, 1, 2}));
}

TEST(Reverse, EmptyAxisListIsRefused) { EXPECT_EQ(reverse({2, 3}, std::vector<float>(6), {0}, {}).status, Status::INVALID_ARGS); }

// An axis the input does not have, an axis tensor of another rank or
// element type, or no axis tensor at all fails with a status.
TEST(Reverse, DamagedAxisFailsWithStatus) {
  struct Case {
    const char* what;
    std::function<void(OpTester&, qvd::testing::OpBuilder&)> build;
    Status::Code code;
    const char* message;
  };
  // The inner lambda captures by copy because it runs later, in the loop, when these parameters no
  // longer exist.
  const auto axis = [](std::vector<index_t> shape, std::vector<int32_t> values) {
    return [=](OpTester& t, qvd::testing::OpBuilder& op) {
      t.add_input<int32_t>("a", shape, values);
      op.input("a");
    };
  };
  // For the 2 x 3 input the valid axes are -2 to 1: -2 means axis 0 and swaps the rows, while 2
  // and -3 are the nearest values outside on either side.
  const Case cases[] = {
      {"first axis from the end", axis({1}, {-2}), Status::SUCCESS, ""},
      {"axis past the rank", axis({1}, {2}), Status::INVALID_ARGS, "axis must be in the range [-rank(input), rank(input))"},
      {"axis before the first", axis({1}, {-3}), Status::INVALID_ARGS, "axis must be in the range"},
      {"axis far before the first", axis({1}, {-2147483647 - 1}), Status::INVALID_ARGS, "axis must be in the range"},
      {"scalar axis tensor", axis({}, {1}), Status::INVALID_ARGS, "Only support reverse in one axis now"},
      {"uint8 axis tensor",
       [](OpTester& t, qvd::testing::OpBuilder& op) {
         t.add_input<uint8_t>("a", {1}, {1});
         op.input("a");
       },
       Status::INVALID_ARGS, "1-byte elements, expected 4"},
      {"no axis tensor", [](OpTester&, qvd::testing::OpBuilder&) {}, Status::INVALID_ARGS, "needs 2 inputs"},
  };
  for (const Case& c : cases) {
    OpTester t;
    qvd::ops::register_reverse(t.registry());
    t.add_input<float>("x", {2, 3}, std::vector<float>{1, 2, 3, 4, 5, 6});
    auto op = t.op("Reverse", "rev").input("x").output("y");
    // Runs after "x" is wired, so the axis becomes input 1; the last case adds nothing and leaves
    // the operator with one input.
    c.build(t, op);
    const Status status = t.check_and_run(op);
    EXPECT_EQ(status.code(), c.code) << c.what << ": " << status.information();
    // An empty message is found at position 0 of any string, so the SUCCESS case passes here.
    EXPECT_NE(status.information().find(c.message), std::string::npos) << c.what << ": " << status.information();
    if (c.code == Status::SUCCESS) {
      EXPECT_EQ(t.values<float>("y"), (std::vector<float>{4, 5, 6, 1, 2, 3})) << c.what;
    }
  }
}
