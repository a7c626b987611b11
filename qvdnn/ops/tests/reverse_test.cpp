#include <gtest/gtest.h>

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

ReverseRun reverse(const std::vector<index_t>& shape, const std::vector<float>& x,
                   const std::vector<index_t>& axis_shape, const std::vector<int32_t>& axis) {
  OpTester t;
  qvd::ops::register_reverse(t.registry());
  t.add_input<float>("x", shape, x);
  t.add_input<int32_t>("a", axis_shape, axis);
  auto op = t.op("Reverse", "rev").inputs({"x", "a"}).output("y");
  ReverseRun r{t.run(op), {}};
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
  EXPECT_EQ(reverse({3, 1, 2}, x, {1}, {0}).values, (std::vector<float>{5, 6, 3, 4, 1, 2}));
}

TEST(Reverse, EmptyAxisListIsRefused) { EXPECT_EQ(reverse({2, 3}, std::vector<float>(6), {0}, {}).status, Status::INVALID_ARGS); }

TEST(ReverseDeathTest, Axis) {
  const std::vector<float> x(6);
  EXPECT_DEATH(reverse({2, 3}, x, {1}, {2}), "axis must be in the range \\[-rank\\(input\\), rank\\(input\\)\\)");
  EXPECT_DEATH(reverse({2, 3}, x, {1}, {-3}), "axis must be in the range");
  EXPECT_DEATH(reverse({2, 3}, x, {}, {1}), "Only support reverse in one axis now");
}
