#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <vector>

#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_split(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

std::vector<std::vector<float>> split(const std::vector<index_t>& shape, int axis, int outputs,
                                      int has_data_format = 0, std::vector<index_t>* out_shape = nullptr) {
  OpTester t;
  qvd::ops::register_split(t.registry());
  size_t n = 1;
  for (index_t d : shape) n *= d;
  std::vector<float> x(n);
  std::iota(x.begin(), x.end(), 0.f);
  t.add_input<float>("x", shape, x);
  auto op = t.op("str_split", "s").input("x").arg("axis", axis).arg("has_data_format", has_data_format);
  for (int i = 0; i < outputs; ++i) op.output("y" + std::to_string(i));
  EXPECT_EQ(t.run(op), Status::SUCCESS);
  EXPECT_EQ(t.run_again(), Status::SUCCESS);
  std::vector<std::vector<float>> values;
  for (int i = 0; i < outputs; ++i) values.push_back(t.values<float>("y" + std::to_string(i)));
  if (out_shape != nullptr) *out_shape = t.tensor("y0")->shape();
  return values;
}

}  // namespace

TEST(Split, EqualParts) {
  std::vector<index_t> shape;
  auto parts = split({1, 4, 6, 6}, 1, 2, 0, &shape);
  EXPECT_EQ(shape, (std::vector<index_t>{1, 2, 6, 6}));
  std::vector<float> first(72), second(72);
  std::iota(first.begin(), first.end(), 0.f);
  std::iota(second.begin(), second.end(), 72.f);
  EXPECT_EQ(parts[0], first);
  EXPECT_EQ(parts[1], second);
  // NHWC axis 3 is NCHW dimension 1.
  EXPECT_EQ(split({1, 4, 6, 6}, 3, 2, 1), parts);
  // Along the last axis of [2, 6], three ways.
  parts = split({2, 6}, 1, 3);
  EXPECT_EQ(parts[1], (std::vector<float>{2, 3, 8, 9}));
}

TEST(SplitDeathTest, Outputs) {
  EXPECT_DEATH(split({1, 5, 2, 2}, 1, 2), "get_outputs do not split input equally.");
  EXPECT_DEATH(split({1, 4, 2, 2}, 1, 1), "There must be at least two outputs for slicing");
  EXPECT_DEATH(split({4, 4}, 3, 2), "Dim out of range");
}

TEST(Split, DevicePlacer) {
  qvd::OpRegistry registry;
  qvd::ops::register_split(&registry);
  qvd::OperatorDef def;
  def.type = "str_split";
  def.output = {"a", "b"};
  qvd::OpTraitsContext context(nullptr, nullptr);
  context.reset(&def);
  const std::set<qvd::DeviceType> both{qvd::CPU, qvd::GPU}, cpu{qvd::CPU};
  EXPECT_EQ(registry.devices_for("str_split", &context), both);
  for (int i = 0; i < 2; ++i)
    def.output_shape.push_back(std::make_unique<qvd::OutputShape>(qvd::OutputShape{{1, 4, 4, 8}}));
  EXPECT_EQ(registry.devices_for("str_split", &context), both);
  qvd::testing::OpBuilder(&def).arg("axis", 1);
  EXPECT_EQ(registry.devices_for("str_split", &context), cpu);
}
