/*
 * Runs the operator registered as str_split, which cuts a tensor into equal parts along one axis,
 * with as many parts as the operator has outputs. The split helper covers cases that must succeed
 * and returns the parts, while the table test builds its own operators so that it can look at
 * failures and at a shape change between runs. The last test runs nothing: it asks the registry
 * which devices it offers for a given operator definition.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_split(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

// Splits 0, 1, 2 ... in the given shape and returns one vector per output, in output order. With
// has_data_format set, the axis is an NHWC one although the shape is NCHW. The shape of the first
// part goes to out_shape if it is not null.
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
  // The values are read after this second run, so they also show that running again on the same
  // input leaves the parts right.
  EXPECT_EQ(t.run_again(), Status::SUCCESS);
  std::vector<std::vector<float>> values;
  for (int i = 0; i < outputs; ++i) values.push_back(t.values<float>("y" + std::to_string(i)));
  if (out_shape != nullptr) *out_shape = t.tensor("y0")->shape();
  return values;
}

}  // namespace

TEST(Split, EqualParts) {
  std::vector<index_t> shape;
  // Each of the 4 channels holds 36 values, so a half holds 72 and the second starts at 72.
  auto parts = split({1, 4, 6, 6}, 1, 2, 0, &shape);
  EXPECT_EQ(shape, (std::vector<index_t>{1, 2, 6, 6}));
  std::vector<float> first(72), second(72);
  std::iota(first.begin(), first.end(), 0.f);
  std::iota(second.begin(), second.end(), 72.f);
  EXPECT_EQ(parts[0], first);
  EXPECT_EQ(parts[1], second);
  // NHWC axis 3 is NCHW dimension 1.
  EXPECT_EQ(split({1, 4, 6, 6}, 3, 2, 1), parts);
  // NHWC axes 1 and 2, rows and columns, are NCHW dimensions 2 and 3.
  EXPECT_EQ(split({1, 2, 2, 4}, 1, 2, 1), split({1, 2, 2, 4}, 2, 2));
  EXPECT_EQ(split({1, 2, 2, 4}, 2, 2, 1), split({1, 2, 2, 4}, 3, 2));
  // Rows and columns must give different parts, or the two comparisons above could not tell a
  // swapped axis from a right one.
  EXPECT_NE(split({1, 2, 2, 4}, 2, 2), split({1, 2, 2, 4}, 3, 2));
  // Along the last axis of [2, 6], three ways.
  parts = split({2, 6}, 1, 3);
  // The rows are 0 to 5 and 6 to 11, and the middle third takes columns 2 and 3 of each.
  EXPECT_EQ(parts[1], (std::vector<float>{2, 3, 8, 9}));
}

// An axis the input does not have, a dimension the outputs do not divide,
// one output (refused when the engine is created) or an input whose shape
// changes to such a case on a later run fails with a status.
TEST(Split, DamagedSplitsFailWithStatus) {
  const struct {
    const char* what;
    std::vector<index_t> shape;
    // Kept at 64 bits so that a row can hold 2^40, which would not fit the int the split helper
    // takes.
    int64_t axis;
    int outputs;
    std::vector<index_t> later_shape;  // of a second run, if any
    Status::Code code;
    const char* message;
  } cases[] = {
      {"three ways", {2, 6}, 1, 3, {}, Status::SUCCESS, ""},
      {"three ways, then longer", {2, 6}, 1, 3, {2, 9}, Status::SUCCESS, ""},
      {"not divisible", {1, 5, 2, 2}, 1, 2, {}, Status::INVALID_ARGS, "get_outputs do not split input equally."},
      {"one output", {1, 4, 2, 2}, 1, 1, {}, Status::INVALID_ARGS, "There must be at least two outputs for slicing"},
      {"axis past the rank", {4, 4}, 3, 2, {}, Status::INVALID_ARGS, "axis 3 is not a dimension of the 2-dimensional input"},
      {"negative axis", {4, 4}, -1, 2, {}, Status::INVALID_ARGS, "axis -1 is not a dimension"},
      {"64-bit axis", {4, 4}, int64_t{1} << 40, 2, {}, Status::INVALID_ARGS, "\"axis\" = 1099511627776 is out of range"},
      {"then not divisible", {2, 6}, 1, 3, {2, 7}, Status::INVALID_ARGS, "get_outputs do not split input equally."},
      {"then of lower rank", {2, 6}, 1, 2, {6}, Status::INVALID_ARGS, "axis 1 is not a dimension of the 1-dimensional input"},
  };
  for (const auto& c : cases) {
    OpTester t;
    qvd::ops::register_split(t.registry());
    size_t n = 1;
    for (index_t d : c.shape) n *= d;
    t.add_input<float>("x", c.shape, std::vector<float>(n));
    auto op = t.op("str_split", "s").input("x").arg("axis", c.axis);
    for (int i = 0; i < c.outputs; ++i) op.output("y" + std::to_string(i));
    Status status = t.check_and_run(op);
    // The input is resized in place between the runs, so the second run has to check the axis and
    // the division again: {2, 9} still divides by 3, {2, 7} does not. The first run must succeed,
    // or the row would not test the later shape.
    if (!c.later_shape.empty()) {
      ASSERT_EQ(status, Status::SUCCESS) << c.what;
      ASSERT_EQ(t.tensor("x")->resize(c.later_shape), Status::SUCCESS);
      status = t.run_again();
    }
    EXPECT_EQ(status.code(), c.code) << c.what << ": " << status.information();
    // An empty message is found in any text, so the rows that succeed are decided by their code
    // alone.
    EXPECT_NE(status.information().find(c.message), std::string::npos) << c.what << ": " << status.information();
  }
}

TEST(Split, DevicePlacer) {
  qvd::OpRegistry registry;
  qvd::ops::register_split(&registry);
  qvd::OperatorDef def;
  def.type = "str_split";
  def.output = {"a", "b"};
  qvd::OpTraitsContext context(nullptr, nullptr);
  // The context is set once and def is filled in further below, so the later queries rely on it
  // seeing those changes.
  context.reset(&def);
  const std::set<qvd::DeviceType> both{qvd::CPU, qvd::GPU}, cpu{qvd::CPU};
  EXPECT_EQ(registry.devices_for("str_split", &context), both);
  for (int i = 0; i < 2; ++i)
    def.output_shape.push_back(std::make_unique<qvd::OutputShape>(qvd::OutputShape{{1, 4, 4, 8}}));
  EXPECT_EQ(registry.devices_for("str_split", &context), both);
  // The shapes alone left both devices available; with axis 1 on the 4-D outputs only the CPU
  // remains.
  qvd::testing::OpBuilder(&def).arg("axis", 1);
  EXPECT_EQ(registry.devices_for("str_split", &context), cpu);
}
