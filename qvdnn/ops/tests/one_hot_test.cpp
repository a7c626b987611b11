#include <gtest/gtest.h>

#include <vector>

#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_one_hot(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

struct OneHotRun {
  std::vector<index_t> shape;
  std::vector<float> values;
};

OneHotRun one_hot(const std::vector<index_t>& shape, const std::vector<float>& x, int depth, int axis,
                  float on = 1.f, float off = 0.f) {
  OpTester t;
  qvd::ops::register_one_hot(t.registry());
  t.add_input<float>("x", shape, x);
  auto op = t.op("OneHot", "oh").input("x").output("y").arg("depth", depth).arg("axis", axis).arg("on_value", on)
                .arg("off_value", off);
  EXPECT_EQ(t.run(op), Status::SUCCESS);
  return {t.tensor("y")->shape(), t.values<float>("y")};
}

}  // namespace

TEST(OneHot, AxesAndValues) {
  OneHotRun r = one_hot({3}, {0, 2, 5}, 3, -1);
  EXPECT_EQ(r.shape, (std::vector<index_t>{3, 3}));
  EXPECT_EQ(r.values, (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0}));
  r = one_hot({3}, {0, 2, 5}, 3, 0);
  EXPECT_EQ(r.values, (std::vector<float>{1, 0, 0, 0, 0, 0, 0, 1, 0}));
  // (r, i, s) set when input (r, s) equals i; 1.5 and -1 match nothing.
  r = one_hot({2, 2}, {1, 0, 2, 1.5f}, 3, 1, 5.f, -1.f);
  EXPECT_EQ(r.shape, (std::vector<index_t>{2, 3, 2}));
  EXPECT_EQ(r.values, (std::vector<float>{-1, 5, 5, -1, -1, -1, -1, -1, -1, -1, 5, -1}));
  r = one_hot({2, 2}, {1, 0, 2, -1}, 3, -1);
  EXPECT_EQ(r.shape, (std::vector<index_t>{2, 2, 3}));
  EXPECT_EQ(r.values, (std::vector<float>{0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(OneHotDeathTest, DepthAndAxis) {
  EXPECT_DEATH(one_hot({3}, {0, 1, 2}, 0, -1), "Check failed: depth_ > 0");
  EXPECT_DEATH(one_hot({3}, {0, 1, 2}, 2, 2), "axis >= 0 && axis <= input->dim_size\\(\\)");
  EXPECT_DEATH(one_hot({3}, {0, 1, 2}, 2, -2), "axis >= 0 && axis <= input->dim_size\\(\\)");
}
