#include <gtest/gtest.h>

#include <vector>

#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_sum_group(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

std::vector<float> sum_group(const std::vector<index_t>& shape, const std::vector<float>& x,
                             const std::vector<int32_t>& sizes) {
  OpTester t(3);
  qvd::ops::register_sum_group(t.registry());
  t.add_input<float>("x", shape, x);
  t.add_input<int32_t>("s", {static_cast<index_t>(sizes.size())}, sizes);
  auto op = t.op("SumGroup", "sg").inputs({"x", "s"}).output("y");
  EXPECT_EQ(t.run(op), Status::SUCCESS);
  return t.values<float>("y");
}

}  // namespace

TEST(SumGroup, Groups) {
  EXPECT_EQ(sum_group({2, 5}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {2, 3}), (std::vector<float>{3, 12, 13, 27}));
  // Uncovered columns are ignored; long groups go eight at a time.
  std::vector<float> x(2 * 30);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i % 30);
  EXPECT_EQ(sum_group({2, 30}, x, {1, 19, 9}), (std::vector<float>{0, 190, 216, 0, 190, 216}));
  EXPECT_EQ(sum_group({4}, {1, 2, 3, 4}, {4}), (std::vector<float>{10}));
}

TEST(SumGroupDeathTest, Sizes) {
  const std::vector<float> x(5);
  EXPECT_DEATH(sum_group({1, 5}, x, {2, 4}), "size value over-ranged:6<=5");
  EXPECT_DEATH(sum_group({1, 5}, x, {0, 2}), "size value should be > 0");
  EXPECT_DEATH(sum_group({}, {1}, {1}), "SumGroup's input's rank should be >= 1.");
}

