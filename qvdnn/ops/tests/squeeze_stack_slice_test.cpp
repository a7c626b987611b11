#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "qvdnn/ops/tests/op_tester.h"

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

using qvd::ops::test::count;
using qvd::ops::test::seq;

// An input of 0, 1, 2 ... as floats, or of zeros as bytes: the operators
// here copy 4-byte elements.
void add_values(OpTester& t, const std::string& name, const std::vector<index_t>& shape, bool bytes) {
  if (bytes) {
    t.add_input<uint8_t>(name, shape, std::vector<uint8_t>(count(shape)));
  } else {
    t.add_input<float>(name, shape, seq(count(shape)));
  }
}

}  // namespace

TEST(Squeeze, AxesAndViews) {
  struct Case { std::vector<index_t> in; std::vector<int64_t> axis; std::vector<index_t> out; };
  const Case cases[] = {
      {{1, 3, 1, 5}, {}, {3, 5}},     {{1, 3, 1, 5}, {2}, {1, 3, 5}},
      {{1, 3, 1, 5}, {1}, {1, 3, 1, 5}}, {{1, 3, 1, 5}, {-2}, {1, 3, 1, 5}},
      // An empty dimension stays: the view would otherwise claim 8 values.
      {{2, 0, 4}, {}, {2, 0, 4}},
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

// A float squeeze of an input of 1-byte elements would view past its
// buffer; an axis past 32 bits is refused when the engine is created.
TEST(Squeeze, DamagedInputsFailWithStatus) {
  const struct {
    const char* what;
    bool uint8_input;
    std::vector<int64_t> axis;
    Status::Code code;
    const char* message;
  } cases[] = {
      {"float", false, {0}, Status::SUCCESS, ""},
      {"uint8 input", true, {0}, Status::INVALID_ARGS, "tensor y has 4-byte elements, expected 1"},
      {"64-bit axis", false, {int64_t{1} << 33}, Status::INVALID_ARGS, "\"axis\" holds 8589934592"},
  };
  for (const auto& c : cases) {
    OpTester t;
    qvd::ops::register_squeeze(t.registry());
    add_values(t, "x", {1, 4096}, c.uint8_input);
    auto op = t.op("Squeeze", "s").input("x").output("y").arg("axis", c.axis);
    const Status status = t.check_and_run(op);
    EXPECT_EQ(status.code(), c.code) << c.what << ": " << status.information();
    EXPECT_NE(status.information().find(c.message), std::string::npos) << c.what << ": " << status.information();
  }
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

// No axes, a negative or 64-bit one, more than a rank could use (refused
// when the engine is created) and an input of other than 4-byte elements fail with a status.
TEST(Unsqueeze, DamagedAxesFailWithStatus) {
  const struct {
    const char* what;
    bool given;
    std::vector<int64_t> axis;
    bool uint8_input;
    Status::Code code;
    const char* message;
  } cases[] = {
      {"front", true, {0}, false, Status::SUCCESS, ""},
      {"front and back", true, {0, 3}, false, Status::SUCCESS, ""},
      {"1024 axes", true, std::vector<int64_t>(1024, 0), false, Status::SUCCESS, ""},
      {"no axis", false, {}, false, Status::INVALID_ARGS, "\"axis\" is missing"},
      {"empty axis list", true, {}, false, Status::INVALID_ARGS, "Unsqueeze op should have axis values."},
      {"negative axis", true, {-1}, false, Status::INVALID_ARGS, "axis's value should be non-negative: -1"},
      {"64-bit axis", true, {int64_t{1} << 32}, false, Status::INVALID_ARGS, "non-negative: 4294967296"},
      {"1025 axes", true, std::vector<int64_t>(1025, 0), false, Status::INVALID_ARGS, "more than 1024 axes"},
      {"uint8 input", true, {0}, true, Status::INVALID_ARGS, "1-byte elements, expected 4"},
  };
  for (const auto& c : cases) {
    OpTester t;
    qvd::ops::register_unsqueeze(t.registry());
    add_values(t, "x", {3, 4}, c.uint8_input);
    auto op = t.op("Unsqueeze", "u").input("x").output("y");
    if (c.given) op.arg("axis", c.axis);
    const Status status = t.check_and_run(op);
    EXPECT_EQ(status.code(), c.code) << c.what << ": " << status.information();
    EXPECT_NE(status.information().find(c.message), std::string::npos) << c.what << ": " << status.information();
  }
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
  EXPECT_EQ(t.run(mismatched), Status::INVALID_ARGS) << "fewer elements than the first";
  // Another shape of as many elements is read as the first's.
  OpTester same_count;
  qvd::ops::register_stack(same_count.registry());
  same_count.add_input<float>("a", {2, 4}, seq(8));
  same_count.add_input<float>("b", {8}, seq(8));
  auto flat = same_count.op("Stack", "s").inputs({"a", "b"}).output("y");
  ASSERT_EQ(same_count.run(flat), Status::SUCCESS);
  EXPECT_EQ(same_count.tensor("y")->shape(), (std::vector<qvd::index_t>{2, 2, 4}));
}

// An axis the input's rank does not allow, a count of outputs other than
// the unstacked dimension, tensors of other than 4-byte elements and an
// axis past 32 bits (refused when the engine is created) fail with a
// status.
TEST(Stack, DamagedStacksFailWithStatus) {
  struct Case {
    const char* what;
    std::function<qvd::testing::OpBuilder(OpTester&)> build;
    Status::Code code;
    const char* message;
  };
  const auto stack = [](int64_t axis, bool uint8_second = false) {
    return [=](OpTester& t) {
      t.add_input<float>("a", {2, 4}, seq(8));
      add_values(t, "b", {2, 4}, uint8_second);
      return t.op("Stack", "s").inputs({"a", "b"}).output("y").arg("axis", axis);
    };
  };
  const auto unstack = [](int64_t axis, int outputs, bool uint8_input = false) {
    return [=](OpTester& t) {
      add_values(t, "a", {2, 3, 4}, uint8_input);
      auto op = t.op("Unstack", "u").input("a").arg("axis", axis);
      for (int i = 0; i < outputs; ++i) op.output("p" + std::to_string(i));
      return op;
    };
  };
  const Case cases[] = {
      {"stack at the end", stack(2), Status::SUCCESS, ""},
      {"unstack the middle", unstack(1, 3), Status::SUCCESS, ""},
      {"stack past the rank", stack(3), Status::INVALID_ARGS, "axis out of bound."},
      {"stack before the first", stack(-4), Status::INVALID_ARGS, "axis out of bound."},
      {"stack of a uint8 input", stack(0, true), Status::INVALID_ARGS, "1-byte elements, expected 4"},
      {"stack on a 64-bit axis", stack(int64_t{1} << 32), Status::INVALID_ARGS, "\"axis\" = 4294967296 is out of range"},
      {"unstack to too few", unstack(1, 2), Status::INVALID_ARGS, "output size not equal input_shape[axis]"},
      {"unstack past the rank", unstack(3, 2), Status::INVALID_ARGS, "axis out of bound."},
      {"unstack before the first", unstack(-4, 2), Status::INVALID_ARGS, "axis out of bound."},
      {"unstack of a uint8 input", unstack(1, 3, true), Status::INVALID_ARGS, "1-byte elements, expected 4"},
  };
  for (const Case& c : cases) {
    OpTester t;
    qvd::ops::register_stack(t.registry());
    qvd::ops::register_unstack(t.registry());
    auto op = c.build(t);
    const Status status = t.check_and_run(op);
    EXPECT_EQ(status.code(), c.code) << c.what << ": " << status.information();
    EXPECT_NE(status.information().find(c.message), std::string::npos) << c.what << ": " << status.information();
  }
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

// A StridedSlice of 0, 1, 2 ... in the shape `in`, its strides given
// unless empty; the output is still to be named.
qvd::testing::OpBuilder strided_slice(OpTester& t, const std::vector<index_t>& in, const std::vector<int32_t>& begin,
                                      const std::vector<int32_t>& end, const std::vector<int32_t>& strides) {
  qvd::ops::register_strided_slice(t.registry());
  t.add_input<float>("x", in, seq(count(in)));
  t.add_input<int32_t>("b", {static_cast<index_t>(begin.size())}, begin);
  t.add_input<int32_t>("e", {static_cast<index_t>(end.size())}, end);
  auto op = t.op("StridedSlice", "ss").inputs({"x", "b", "e"});
  if (!strides.empty()) {
    t.add_input<int32_t>("s", {static_cast<index_t>(strides.size())}, strides);
    op.input("s");
  }
  return op;
}

}  // namespace

TEST(StridedSlice, Table) {
  const SliceCase cases[] = {
      {{4, 6}, {1, 0}, {3, 6}, {1, 2}, 0, 0, 0, false, {2, 3}, {6, 8, 10, 12, 14, 16}},
      {{5}, {-1}, {0}, {-1}, 0, 0, 0, false, {4}, {4, 3, 2, 1}},
      {{5}, {-1}, {0}, {-1}, 0, 1, 0, false, {5}, {4, 3, 2, 1, 0}},
      {{2, 3, 4}, {1}, {2}, {1}, 0, 0, 1, false, {3, 4}, {}},
      {{5}, {2}, {100}, {1}, 0, 0, 0, false, {3}, {2, 3, 4}},
      {{3, 4}, {1, 0}, {-1, 2}, {}, 0, 0, 0, true, {2, 2}, {4, 5, 8, 9}},
      // A begin mask starts a negative stride at the last index, a positive
      // one at 0; it applies to the dimension of its bit only.
      {{5}, {0}, {0}, {-2}, 1, 0, 0, false, {2}, {4, 2}},
      {{2, 3}, {1, 1}, {2, 3}, {1, 1}, 2, 0, 0, false, {1, 3}, {3, 4, 5}},
      // An end mask with a positive stride ends past the last index.
      {{5}, {1}, {0}, {1}, 0, 1, 0, false, {4}, {1, 2, 3, 4}},
      // A negative stride clamps to [-1, 4]: the whole input reversed.
      {{5}, {100}, {-100}, {-1}, 0, 0, 0, false, {5}, {4, 3, 2, 1, 0}},
      // Negative ends and shrunk begins count from the end.
      {{5}, {1}, {-1}, {1}, 0, 0, 0, false, {3}, {1, 2, 3}},
      {{2, 3}, {-1}, {0}, {1}, 0, 0, 1, false, {3}, {3, 4, 5}},
  };
  for (const auto& c : cases) {
    OpTester t;
    auto op = strided_slice(t, c.in, c.begin, c.end, c.strides);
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

// With "has_data_format" a 4-D input is NCHW while the model's indices and
// masks are NHWC: they are reordered to [n, c, h, w], missing ends are the
// NHWC dimensions, and the masks are converted once, at the first run. The
// input [1, 2, 3, 4] holds 12c + 4h + w. Other ranks are taken as given.
TEST(StridedSlice, DataFormatReordersIndicesAndMasks) {
  const struct {
    const char* what;
    SliceCase c;
  } cases[] = {
      {"strides", {{1, 2, 3, 4}, {0, 1, 0, 1}, {1, 3, 4, 2}, {1, 1, 2, 1}, 0, 0, 0, false, {1, 1, 2, 2},
       {16, 18, 20, 22}}},
      // Height and width (NHWC bits 1 and 2) start at 0 and end at the edge.
      {"height and width masks", {{1, 2, 3, 4}, {0, 2, 3, 1}, {1, 2, 3, 2}, {1, 1, 1, 1}, 0b0110, 0b0110, 0, false,
       {1, 1, 3, 4}, {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}}},
      // The width (NHWC bit 2) alone.
      {"width mask", {{1, 2, 3, 4}, {0, 1, 3, 0}, {1, 2, 4, 1}, {1, 1, 1, 1}, 0b0100, 0, 0, false, {1, 1, 1, 4},
       {4, 5, 6, 7}}},
      // The channel (NHWC bit 3) is shrunk; the batch's end mask stays bit 0.
      {"channel shrunk", {{1, 2, 3, 4}, {0, 0, 2, 1}, {0, 3, 4, 2}, {1, 1, 1, 1}, 0, 0b0001, 0b1000, false,
       {1, 3, 2}, {14, 15, 18, 19, 22, 23}}},
      // The ends of w and c are the input's width 4 and channels 2.
      {"missing ends", {{1, 2, 3, 4}, {0, 1}, {1, 2}, {1, 1}, 0, 0, 0, false, {1, 2, 1, 4},
       {4, 5, 6, 7, 16, 17, 18, 19}}},
      // A size of -1 is taken after the reorder: the width's 4 - 2.
      {"slice", {{1, 2, 3, 4}, {0, 1, 2, 0}, {1, 2, -1, 1}, {}, 0, 0, 0, true, {1, 1, 2, 2}, {6, 7, 10, 11}}},
      {"3-D input", {{2, 3, 4}, {0, 1, 0}, {2, 2, 4}, {1, 1, 1}, 0, 0, 0b010, false, {2, 4},
       {4, 5, 6, 7, 16, 17, 18, 19}}},
  };
  for (const auto& [what, c] : cases) {
    SCOPED_TRACE(what);
    OpTester t;
    auto op = strided_slice(t, c.in, c.begin, c.end, c.strides);
    op.output("y").arg("has_data_format", 1).arg("begin_mask", c.begin_mask).arg("end_mask", c.end_mask)
        .arg("shrink_axis_mask", c.shrink).arg("slice", c.slice);
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(t.tensor("y")->shape(), c.out) << run;
      EXPECT_EQ(t.values<float>("y"), c.values) << run;
      ASSERT_EQ(t.run_again(), Status::SUCCESS);
    }
  }
}

// Index tensors of other ranks or element types, an input the kernel does
// not take, ranges that leave the input or select nothing, a zero stride,
// unsupported masks and a missing end (refused when the engine is created)
// fail with a status; a stride near the int32 limit takes one step.
TEST(StridedSlice, DamagedSlicesFailWithStatus) {
  struct Case {
    const char* what;
    std::vector<index_t> in;
    std::vector<int32_t> begin, end, strides;
    bool slice;
    std::function<void(qvd::testing::OpBuilder&)> more;
    Status::Code code;
    const char* message;
  };
  const auto none = [](qvd::testing::OpBuilder&) {};
  const Case cases[] = {
      {"every other", {6}, {0}, {6}, {2}, false, none, Status::SUCCESS, ""},
      {"a stride near the limit", {5}, {1}, {5}, {2147483647}, false, none, Status::SUCCESS, ""},
      {"nothing selected", {5}, {3}, {3}, {}, false, none, Status::INVALID_ARGS,
       "Expected output_shape[0] larger than 0, but got 0"},
      {"slice size past the end", {3, 4}, {2, 0}, {2, 1}, {}, true, none, Status::INVALID_ARGS,
       "In Slice, expected size[0] in [0, 1], but got2"},
      {"slice size near the limit", {3, 4}, {2, 0}, {2147483647, 1}, {}, true, none, Status::INVALID_ARGS,
       "In Slice, expected size[0] in [0, 1], but got2147483647"},
      {"slice begin past the end", {3, 4}, {2147483647, 0}, {-1, 1}, {}, true, none, Status::INVALID_ARGS,
       "In Slice, expected begin[0] in [0, 3], but got 2147483647"},
      {"slice of fewer values than the rank", {3, 4}, {0}, {1}, {}, true, none, Status::INVALID_ARGS,
       "In slice, begin and size elements num should be equal"},
      {"zero stride", {5}, {0}, {5}, {0}, false, none, Status::INVALID_ARGS, "strides data cannot be 0!"},
      {"fewer ends than begins", {3, 4}, {0, 0}, {1}, {}, false, none, Status::INVALID_ARGS,
       "expected begin, end, and strides to be equal size tensors"},
      {"shrunk index past the end", {5}, {5}, {6}, {1}, false,
       [](qvd::testing::OpBuilder& op) { op.arg("shrink_axis_mask", 1); }, Status::INVALID_ARGS,
       "slice begin indice of dimension '0': 5, is out of bound"},
      {"shrunk index at the limit", {5}, {2147483647}, {0}, {1}, false,
       [](qvd::testing::OpBuilder& op) { op.arg("shrink_axis_mask", 1); }, Status::INVALID_ARGS, "is out of bound"},
      {"5-D input", {1, 1, 1, 1, 2}, {0}, {1}, {}, false, none, Status::INVALID_ARGS,
       "input dims should be an integer in (0, 4]"},
      {"ellipsis mask", {5}, {0}, {5}, {}, false, [](qvd::testing::OpBuilder& op) { op.arg("ellipsis_mask", 1); },
       Status::INVALID_ARGS, "ellipsis_mask and new_axis_mask are not supported yet."},
      {"64-bit end mask", {5}, {0}, {5}, {}, false,
       [](qvd::testing::OpBuilder& op) { op.arg("end_mask", int64_t{1} << 40); }, Status::INVALID_ARGS,
       "\"end_mask\" = 1099511627776 is out of range"},
  };
  for (const Case& c : cases) {
    OpTester t;
    auto op = strided_slice(t, c.in, c.begin, c.end, c.strides);
    op.output("y").arg("slice", c.slice);
    c.more(op);
    const Status status = t.check_and_run(op);
    EXPECT_EQ(status.code(), c.code) << c.what << ": " << status.information();
    EXPECT_NE(status.information().find(c.message), std::string::npos) << c.what << ": " << status.information();
    if (c.code == Status::SUCCESS) {
      EXPECT_EQ(t.values<float>("y").front(), c.begin[0]) << c.what;
    }
  }
  // The index tensors are read as int32 vectors, the input as its type.
  const struct {
    const char* what;
    bool uint8_input;
    std::vector<index_t> begin_shape;
    bool uint8_end, with_end;
    const char* message;
  } tensors[] = {
      {"2-D begin", false, {1, 1}, false, true, "Expected begin, end, and strides to be 1D tensor"},
      {"uint8 end", false, {1}, true, true, "1-byte elements, expected 4"},
      {"uint8 input", true, {1}, false, true, "1-byte elements, expected 4"},
      {"no end", false, {1}, false, false, "needs 3 inputs"},
  };
  for (const auto& c : tensors) {
    OpTester t;
    qvd::ops::register_strided_slice(t.registry());
    add_values(t, "x", {5}, c.uint8_input);
    t.add_input<int32_t>("b", c.begin_shape, {0});
    if (c.uint8_end) {
      t.add_input<uint8_t>("e", {1}, {5});
    } else {
      t.add_input<int32_t>("e", {1}, {5});
    }
    auto op = t.op("StridedSlice", "ss").inputs({"x", "b"});
    if (c.with_end) op.input("e");
    op.output("y");
    const Status status = t.check_and_run(op);
    EXPECT_EQ(status.code(), Status::INVALID_ARGS) << c.what;
    EXPECT_NE(status.information().find(c.message), std::string::npos) << c.what << ": " << status.information();
  }
}
