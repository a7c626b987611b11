#include <gtest/gtest.h>

#include <vector>

#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_bias_add(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

struct Result {
  Status status;
  std::vector<float> values;
};

Result bias_add(const std::vector<index_t>& shape, const std::vector<float>& x,
                const std::vector<index_t>& bias_shape, const std::vector<float>& bias, int has_data_format) {
  OpTester t(2);
  qvd::ops::register_bias_add(t.registry());
  t.add_input<float>("x", shape, x);
  t.add_input<float>("b", bias_shape, bias);
  auto op = t.op("BiasAdd", "ba").inputs({"x", "b"}).output("y").arg("has_data_format", has_data_format);
  Result r{t.run(op), {}};
  if (r.status == Status::SUCCESS) {
    EXPECT_EQ(t.tensor("y")->shape(), shape);
    r.values = t.values<float>("y");
  }
  return r;
}

}  // namespace

TEST(BiasAdd, LastDimensionOrChannels) {
  EXPECT_EQ(bias_add({2, 3}, {1, 2, 3, 4, 5, 6}, {3}, {10, 20, 30}, 0).values,
            (std::vector<float>{11, 22, 33, 14, 25, 36}));
  // [1, 2, 1, 2]: without a data format the bias runs along the last
  // dimension, with one along dimension 1.
  const std::vector<float> x{1, 2, 3, 4};
  EXPECT_EQ(bias_add({1, 2, 1, 2}, x, {2}, {10, 100}, 0).values, (std::vector<float>{11, 102, 13, 104}));
  EXPECT_EQ(bias_add({1, 2, 1, 2}, x, {2}, {10, 100}, 1).values, (std::vector<float>{11, 12, 103, 104}));
  // Three dimensions ignore the flag.
  EXPECT_EQ(bias_add({1, 2, 2}, x, {2}, {10, 100}, 1).values, (std::vector<float>{11, 102, 13, 104}));
}

TEST(BiasAdd, ShortBiasIsRefused) {
  EXPECT_EQ(bias_add({2, 3}, std::vector<float>(6), {2}, {1, 2}, 0).status, Status::INVALID_ARGS);
  EXPECT_EQ(bias_add({1, 3, 2, 2}, std::vector<float>(12), {2}, {1, 2}, 1).status, Status::INVALID_ARGS);
  EXPECT_EQ(bias_add({}, {1}, {1}, {1}, 0).status, Status::INVALID_ARGS);
}

TEST(BiasAddDeathTest, BiasRank) {
  EXPECT_DEATH(bias_add({2, 3}, std::vector<float>(6), {1, 3}, {1, 2, 3}, 0),
               "Check failed: bias->dim_size\\(\\) == 1 bias must be 1-dimensional. 2");
}
