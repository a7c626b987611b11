#include <gtest/gtest.h>

#include <numeric>

#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_squeeze(OpRegistry*);
void register_unsqueeze(OpRegistry*);
void register_stack(OpRegistry*);
void register_unstack(OpRegistry*);
void register_strided_slice(OpRegistry*);
}  // namespace qvd::ops

using qvd::Status;
using qvd::index_t;
using qvd::testing::OpTester;

namespace {

std::vector<float> seq(size_t n) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), 0.f);
  return v;
}

size_t count(const std::vector<index_t>& s) {
  size_t n = 1;
  for (auto d : s) n *= d;
  return n;
}

}  // namespace

TEST(Squeeze, AxesAndViews) {
  struct Case { std::vector<index_t> in; std::vector<int64_t> axis; std::vector<index_t> out; };
  const Case cases[] = {
      {{1, 3, 1, 5}, {}, {3, 5}},     {{1, 3, 1, 5}, {2}, {1, 3, 5}},
      {{1, 3, 1, 5}, {1}, {1, 3, 1, 5}}, {{1, 3, 1, 5}, {-2}, {1, 3, 1, 5}},
      {{2, 0, 4}, {}, {2, 4}},
  };
  for (const auto& c : cases) {
    OpTester t;
    qvd::ops::register_squeeze(t.registry());
    t.add_input<float>("x", c.in, seq(count(c.in)));
    auto op = t.op("Squeeze", "s").input("x").output("y");
    if (!c.axis.empty()) op.arg("axis", c.axis);
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    EXPECT_EQ(t.tensor("y")->shape(), c.out);
    EXPECT_EQ(t.tensor("y")->raw_data(), t.tensor("x")->raw_data());
  }
  // NHWC height and width of an NCHW tensor, remembered across runs
  OpTester t;
  qvd::ops::register_squeeze(t.registry());
  t.add_input<float>("x", {8, 16, 1, 1}, seq(128), qvd::NCHW);
  auto op = t.op("Squeeze", "s").input("x").output("y").arg("axis", std::vector<int64_t>{1, 2}).arg("has_data_format", 1);
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  EXPECT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{8, 16}));
  ASSERT_EQ(t.run_again(), Status::SUCCESS);
  EXPECT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{8, 16}));
}

TEST(Unsqueeze, InsertsInOrder) {
  for (auto axis : {std::vector<int64_t>{0, 3}, std::vector<int64_t>{2, 0}}) {
    OpTester t;
    qvd::ops::register_unsqueeze(t.registry());
    t.add_input<float>("x", {3, 4}, seq(12));
    auto op = t.op("Unsqueeze", "u").input("x").output("y").arg("axis", axis);
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    EXPECT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{1, 3, 4, 1}));
    EXPECT_EQ(t.values<float>("y"), seq(12));
  }
  OpTester t;
  qvd::ops::register_unsqueeze(t.registry());
  t.add_input<float>("x", {3, 4}, seq(12));
  auto far = t.op("Unsqueeze", "u").input("x").output("y").arg("axis", std::vector<int64_t>{5});
  EXPECT_EQ(t.run(far), Status::INVALID_ARGS);
}

TEST(UnsqueezeDeathTest, Axes) {
  auto run = [](std::vector<int64_t> axis) {
    OpTester t;
    qvd::ops::register_unsqueeze(t.registry());
    t.add_input<float>("x", {3, 4}, seq(12));
    auto op = t.op("Unsqueeze", "u").input("x").output("y");
    if (!axis.empty()) op.arg("axis", axis);
    t.run(op);
  };
  EXPECT_DEATH(run({}), "Unsqueeze op should have axis values.");
  EXPECT_DEATH(run({-1}), "axis's value should be non-negative.");
}

TEST(Stack, AxesAndRoundTrip) {
  struct Case { int axis; std::vector<index_t> out; };
  for (auto c : {Case{0, {3, 2, 4}}, Case{1, {2, 3, 4}}, Case{-1, {2, 4, 3}}, Case{2, {2, 4, 3}}, Case{-3, {3, 2, 4}}}) {
    OpTester t;
    qvd::ops::register_stack(t.registry());
    qvd::ops::register_unstack(t.registry());
    for (int i = 0; i < 3; ++i) {
      std::vector<float> v = seq(8);
      for (auto& x : v) x += 100 * i;
      t.add_input<float>("x" + std::to_string(i), {2, 4}, v);
    }
    auto op = t.op("Stack", "s").inputs({"x0", "x1", "x2"}).output("y").arg("axis", c.axis);
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    EXPECT_EQ(t.tensor("y")->shape(), c.out);
    auto un = t.op("Unstack", "u").input("y").output("a").output("b").output("c").arg("axis", c.axis);
    ASSERT_EQ(t.run(un), Status::SUCCESS);
    EXPECT_EQ(t.values<float>("b"), t.values<float>("x1"));
    EXPECT_EQ(t.values<float>("c"), t.values<float>("x2"));
  }
  OpTester t;
  qvd::ops::register_stack(t.registry());
  t.add_input<float>("a", {2, 4}, seq(8));
  t.add_input<float>("b", {2, 3}, seq(6));
  auto mismatched = t.op("Stack", "s").inputs({"a", "b"}).output("y");
  EXPECT_EQ(t.run(mismatched), Status::INVALID_ARGS);
}

TEST(StackDeathTest, Bounds) {
  auto stack = [](int axis) {
    OpTester t;
    qvd::ops::register_stack(t.registry());
    t.add_input<float>("a", {2, 4}, seq(8));
    auto op = t.op("Stack", "s").input("a").output("y").arg("axis", axis);
    t.run(op);
  };
  EXPECT_DEATH(stack(3), "axis out of bound.");
  EXPECT_DEATH(stack(-4), "axis out of bound.");
  EXPECT_DEATH(
      {
        OpTester t;
        qvd::ops::register_unstack(t.registry());
        t.add_input<float>("a", {2, 3, 4}, seq(24));
        auto op = t.op("Unstack", "u").input("a").output("p").output("q").arg("axis", 1);
        t.run(op);
      },
      "output size not equal input_shape\\[axis\\]");
}

namespace {

struct SliceCase {
  std::vector<index_t> in;
  std::vector<int32_t> begin, end, strides;
  int begin_mask, end_mask, shrink;
  bool slice;
  std::vector<index_t> out;
  std::vector<float> values;
};

}  // namespace

TEST(StridedSlice, Table) {
  const SliceCase cases[] = {
      {{4, 6}, {1, 0}, {3, 6}, {1, 2}, 0, 0, 0, false, {2, 3}, {6, 8, 10, 12, 14, 16}},
      {{5}, {-1}, {0}, {-1}, 0, 0, 0, false, {4}, {4, 3, 2, 1}},
      {{5}, {-1}, {0}, {-1}, 0, 1, 0, false, {5}, {4, 3, 2, 1, 0}},
      {{2, 3, 4}, {1}, {2}, {1}, 0, 0, 1, false, {3, 4}, {}},
      {{5}, {2}, {100}, {1}, 0, 0, 0, false, {3}, {2, 3, 4}},
      {{3, 4}, {1, 0}, {-1, 2}, {}, 0, 0, 0, true, {2, 2}, {4, 5, 8, 9}},
  };
  for (const auto& c : cases) {
    OpTester t;
    qvd::ops::register_strided_slice(t.registry());
    t.add_input<float>("x", c.in, seq(count(c.in)));
    t.add_input<int32_t>("b", {static_cast<index_t>(c.begin.size())}, c.begin);
    t.add_input<int32_t>("e", {static_cast<index_t>(c.end.size())}, c.end);
    auto op = t.op("StridedSlice", "ss").inputs({"x", "b", "e"});
    if (!c.strides.empty()) {
      t.add_input<int32_t>("s", {static_cast<index_t>(c.strides.size())}, c.strides);
      op.input("s");
    }
    op.output("y").arg("begin_mask", c.begin_mask)
                  .arg("end_mask", c.end_mask).arg("shrink_axis_mask", c.shrink).arg("slice", c.slice);
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    EXPECT_EQ(t.tensor("y")->shape(), c.out);
    if (!c.values.empty()) {
      EXPECT_EQ(t.values<float>("y"), c.values);
    } else {
      const auto y = t.values<float>("y");
      EXPECT_EQ(y.front(), 12);
      EXPECT_EQ(y.back(), 23);
    }
  }
}

TEST(StridedSliceDeathTest, Errors) {
  auto run = [](std::vector<index_t> in, std::vector<int32_t> b, std::vector<int32_t> e, bool slice) {
    OpTester t;
    qvd::ops::register_strided_slice(t.registry());
    t.add_input<float>("x", in, seq(count(in)));
    t.add_input<int32_t>("b", {static_cast<index_t>(b.size())}, b);
    t.add_input<int32_t>("e", {static_cast<index_t>(e.size())}, e);
    auto op = t.op("StridedSlice", "ss").inputs({"x", "b", "e"}).output("y").arg("slice", slice);
    t.run(op);
  };
  EXPECT_DEATH(run({5}, {3}, {3}, false), "Expected output_shape\\[0\\] larger than 0, but got 0");
  EXPECT_DEATH(run({3, 4}, {2, 0}, {2, 1}, true), "In Slice, expected size\\[0\\] in \\[0, 1\\], but got2");
}

TEST(StridedSlice, NhwcMasksBecomeNchwOnce) {
  OpTester t;
  qvd::ops::register_strided_slice(t.registry());
  t.add_input<float>("x", {1, 2, 3, 4}, seq(24), qvd::NCHW);
  // NHWC begin [0, 1, 1, 0] / end [1, 2, 3, 2] with height and width taken whole by the masks
  t.add_input<int32_t>("b", {4}, {0, 1, 1, 0});
  t.add_input<int32_t>("e", {4}, {1, 2, 3, 2});
  auto op = t.op("StridedSlice", "ss").inputs({"x", "b", "e"}).output("y").arg("has_data_format", 1)
                .arg("begin_mask", 0b0110).arg("end_mask", 0b0110);
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  // NCHW: channels 0..1 of 2, all 3 rows, all 4 columns
  EXPECT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{1, 2, 3, 4}));
  ASSERT_EQ(t.run_again(), Status::SUCCESS);
  EXPECT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{1, 2, 3, 4}));
}
