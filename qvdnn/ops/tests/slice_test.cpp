#include <gtest/gtest.h>

#include <vector>

#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_slice(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

struct SliceRun {
  std::vector<index_t> shape;
  std::vector<float> values;
};

SliceRun slice(const std::vector<index_t>& shape, std::vector<int64_t> starts, std::vector<int64_t> ends,
               std::vector<int64_t> axes) {
  OpTester t;
  qvd::ops::register_slice(t.registry());
  size_t n = 1;
  for (index_t d : shape) n *= d;
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(i);
  t.add_input<float>("x", shape, x);
  auto op = t.op("Slice", "s").input("x").output("y").arg("starts", starts).arg("ends", ends).arg("axes", axes);
  EXPECT_EQ(t.run(op), Status::SUCCESS);
  return {t.tensor("y")->shape(), t.values<float>("y")};
}

}  // namespace

TEST(Slice, LastAxis) {
  SliceRun r = slice({2, 5}, {1}, {4}, {-1});
  EXPECT_EQ(r.shape, (std::vector<index_t>{2, 3}));
  EXPECT_EQ(r.values, (std::vector<float>{1, 2, 3, 6, 7, 8}));
  r = slice({2, 2, 3}, {0}, {3}, {2});
  EXPECT_EQ(r.values.size(), 12u);
  EXPECT_EQ(slice({2, 5}, {2}, {2}, {1}).shape, (std::vector<index_t>{2, 0}));
}

TEST(SliceDeathTest, Ranges) {
  EXPECT_DEATH(slice({2, 5}, {5}, {5}, {-1}), "The starts and ends caused over range error.");
  EXPECT_DEATH(slice({2, 5}, {0}, {6}, {-1}), "The starts and ends caused over range error.");
  EXPECT_DEATH(slice({2, 5}, {3}, {1}, {-1}), "output_dim should >= 0");
  EXPECT_DEATH(slice({2, 5}, {0}, {2}, {0}), "only support slicing at the last axis.");
  EXPECT_DEATH(slice({2, 5}, {0, 1}, {2, 2}, {-1}), "only support slicing at one axis.");
  EXPECT_DEATH(slice({}, {0}, {1}, {-1}), "The input dim size should >= 1");
}
