/*
 * Tests operators that permute, view or report shapes, and some that compute a tensor from a
 * shape. The usual path is to register the operator, add the input tensors, build the operator
 * with its arguments, run it and compare the output's shape or values. Where an operator shares
 * its input's buffer, the tests compare addresses or write to the input after the run. Damaged
 * models sit in tables and go through check_and_run, which yields a status to compare by code and
 * message. A new OpTester is made for each table row, so nothing carries over between rows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_transpose(OpRegistry*);
void register_reshape(OpRegistry*);
void register_shape(OpRegistry*);
}  // namespace qvd::ops

using qvd::Status;
using qvd::test::expect_status;
using qvd::testing::OpTester;

namespace {

// A value equals its flat index, so an output value tells which input position it came from.
std::vector<float> iota(size_t n) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), 0.f);
  return v;
}

}  // namespace

TEST(Transpose, NchwToNhwcAndBack) {
  OpTester t(3);
  qvd::ops::register_transpose(t.registry());
  t.add_input<float>("x", {1, 3, 4, 5}, iota(60));
  // Entry i of "dims" names the input dimension that becomes output dimension i, so {0, 2, 3, 1}
  // turns {1, 3, 4, 5} into {1, 4, 5, 3}.
  auto a = t.op("transpose", "to_nhwc").input("x").output("y").arg("dims", std::vector<int64_t>{0, 2, 3, 1});
  ASSERT_EQ(t.run(a), Status::SUCCESS);
  EXPECT_EQ(t.tensor("y")->shape(), (std::vector<qvd::index_t>{1, 4, 5, 3}));
  const auto y = t.values<float>("y");
  // A channel holds 4 * 5 = 20 values, so the input element at (c, h, w) is c * 20 + h * 5 + w.
  // For h = 1, w = 2, c = 2 the output index is 7 * 3 + 2 = 23 and the value 47.
  for (int h = 0; h < 4; ++h)
    for (int w = 0; w < 5; ++w)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(y[(h * 5 + w) * 3 + c], c * 20 + h * 5 + w);
  // {0, 3, 1, 2} is the inverse of the first permutation, so applying it to "y" has to restore the
  // input value for value.
  auto b = t.op("transpose", "back").input("y").output("z").arg("dims", std::vector<int64_t>{0, 3, 1, 2});
  ASSERT_EQ(t.run(b), Status::SUCCESS);
  EXPECT_EQ(t.values<float>("z"), iota(60));

  t.add_input<float>("m", {6, 7}, iota(42));
  auto c = t.op("transpose", "2d").input("m").output("mt").arg("dims", std::vector<int64_t>{1, 0});
  ASSERT_EQ(t.run(c), Status::SUCCESS);
  EXPECT_EQ(t.tensor("mt")->shape(), (std::vector<qvd::index_t>{7, 6}));
  // Index 1 is row 0, column 1 of the 7 x 6 result, which is row 1, column 0 of the 6 x 7 input,
  // at flat index 7.
  EXPECT_EQ(t.values<float>("mt")[1], 7);
}

// A permutation of other than 2 or 4 entries, one that repeats or leaves
// the dimensions, the 2-D identity (all refused when the engine is
// created), an input of another rank or element type fail with a status.
TEST(Transpose, DamagedPermutationsFailWithStatus) {
  const struct {
    std::vector<qvd::index_t> shape;
    // 64-bit, so that a row can hold 3 << 32 = 12884901888. Its low 32 bits are 0, and the
    // expected message names the full number, so the entry must not be narrowed before it is
    // checked.
    std::vector<int64_t> dims;
    bool uint8_input;
    Status::Code code;
    const char* message;
  } cases[] = {
      {{1, 2, 3, 4}, {0, 3, 1, 2}, false, Status::SUCCESS, ""},
      {{2, 3}, {1, 0}, false, Status::SUCCESS, ""},
      {{2, 3, 4}, {0, 2, 1}, false, Status::INVALID_ARGS, "rank should be 2 or 4"},
      {{1, 2, 3, 4}, {1, 0}, false, Status::INVALID_ARGS, "a 2-dimensional permutation of a 4-dimensional input"},
      {{2, 3}, {0, 2, 3, 1}, false, Status::INVALID_ARGS, "a 4-dimensional permutation of a 2-dimensional input"},
      {{1, 2, 3, 4}, {0, 1, 1, 3}, false, Status::INVALID_ARGS, "invalid permutation entry 1"},
      {{1, 2, 3, 4}, {0, 1, 2, 7}, false, Status::INVALID_ARGS, "invalid permutation entry 7"},
      {{1, 2, 3, 4}, {0, 1, 2, 4}, false, Status::INVALID_ARGS, "invalid permutation entry 4"},
      {{1, 2, 3, 4}, {0, 1, 2, -1}, false, Status::INVALID_ARGS, "invalid permutation entry -1"},
      {{1, 2, 3, 4}, {0, 1, 2, int64_t{3} << 32}, false, Status::INVALID_ARGS, "\"dims\" holds 12884901888"},
      {{2, 3}, {0, 1}, false, Status::INVALID_ARGS, "no need transform"},
      {{}, {}, false, Status::INVALID_ARGS, "rank should be 2 or 4"},
      {{2, 3}, {1, 0}, true, Status::INVALID_ARGS, "1-byte elements, expected 4"},
  };
  for (const auto& c : cases) {
    OpTester t;
    qvd::ops::register_transpose(t.registry());
    // With no dimensions the product stays 1, so the rank-0 row still supplies one value.
    size_t n = 1;
    for (auto d : c.shape) n *= d;
    if (c.uint8_input) {
      t.add_input<uint8_t>("x", c.shape, std::vector<uint8_t>(n));
    } else {
      t.add_input<float>("x", c.shape, iota(n));
    }
    auto op = t.op("transpose", "t").input("x").output("y").arg("dims", c.dims);
    const Status status = t.check_and_run(op);
    EXPECT_EQ(status.code(), c.code) << c.message << ": " << status.information();
    EXPECT_NE(status.information().find(c.message), std::string::npos) << status.information();
  }
}

namespace {

struct ReshapeCase {
  std::vector<qvd::index_t> in;
  // The requested shape, as the values of the operator's second input: -1 stands for whatever size
  // is left, and 0 copies the input's dimension at the same position.
  std::vector<int32_t> shape;
  std::vector<qvd::index_t> out;
};

}  // namespace

TEST(Reshape, ShapesAndBorrowedBuffer) {
  // For {2, 3, 4}, the request {0, -1} copies the 2 and infers 24 / 2 = 12. For the empty input
  // {0, 5}, the request {-1, 5} infers 0 / 5 = 0, so inferring works on an empty tensor as long as
  // the other sizes are not zero.
  const ReshapeCase cases[] = {
      {{2, 3, 4}, {-1}, {24}},
      {{2, 3, 4}, {0, -1}, {2, 12}},
      {{2, 3, 4}, {2, 0, 4}, {2, 3, 4}},
      {{0, 5}, {-1, 5}, {0, 5}},
  };
  for (const auto& c : cases) {
    OpTester t;
    qvd::ops::register_reshape(t.registry());
    size_t n = 1;
    for (auto d : c.in) n *= d;
    t.add_input<float>("x", c.in, iota(n));
    t.add_input<int32_t>("s", {static_cast<qvd::index_t>(c.shape.size())}, c.shape);
    auto op = t.op("reshape", "r").inputs({"x", "s"}).output("y");
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    EXPECT_EQ(t.tensor("y")->shape(), c.out);
    // The output views the input's buffer instead of copying it. Addresses are compared just for
    // inputs that hold elements, as an empty tensor has no values to share.
    if (n) {
      EXPECT_EQ(t.tensor("y")->raw_data(), t.tensor("x")->raw_data());
    }
  }
}

TEST(Reshape, DataFormatPermutesOnlyWeightShapes) {
  for (bool weight : {true, false}) {
    OpTester t;
    qvd::ops::register_reshape(t.registry());
    t.add_input<float>("x", {1, 3, 8, 8}, iota(192));
    // The last argument decides the outcome: held as a weight, the shape {1, 8, 8, 3} is reordered
    // to {1, 3, 8, 8}, and as an ordinary input it is taken as written. Both shapes hold 192
    // elements, so the reshape itself is valid either way.
    t.add_input<int32_t>("s", {4}, {1, 8, 8, 3}, qvd::NONE, weight);
    auto op = t.op("reshape", "r").inputs({"x", "s"}).output("y").arg("has_data_format", 1);
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    EXPECT_EQ(t.tensor("y")->shape(), weight ? (std::vector<qvd::index_t>{1, 3, 8, 8})
                                             : (std::vector<qvd::index_t>{1, 8, 8, 3}));
  }
}

// A shape of more elements than the input would read past it; one of fewer
// views the first values.
TEST(Reshape, MoreElementsAreRefusedFewerViewTheFirst) {
  for (const bool more : {true, false}) {
    OpTester t;
    qvd::ops::register_reshape(t.registry());
    t.add_input<float>("x", {2, 3}, iota(6));
    // 4 * 4 = 16 elements exceed the 6 of the input, while 2 * 2 = 4 fit and show the values 0 to
    // 3.
    t.add_input<int32_t>("s", {2}, more ? std::vector<int32_t>{4, 4} : std::vector<int32_t>{2, 2});
    auto op = t.op("reshape", "r").inputs({"x", "s"}).output("y");
    if (more) {
      EXPECT_EQ(t.run(op), Status::INVALID_ARGS);
      continue;
    }
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    EXPECT_EQ(t.tensor("y")->shape(), (std::vector<qvd::index_t>{2, 2}));
    EXPECT_EQ(t.values<float>("y"), (std::vector<float>{0, 1, 2, 3}));
  }
}

// Shapes the input cannot take, a shape tensor with fewer values than it
// claims or of another element type, an output of another element type,
// and no shape tensor (refused when the engine is created) fail with a
// status.
TEST(Reshape, MalformedShapesFailWithStatus) {
  struct Case {
    const char* what;
    std::vector<qvd::index_t> in;
    std::vector<int32_t> shape;
    Status::Code code;
    const char* message;
  };
  // {6, 0} on a rank-1 input has no dimension 1 to copy. {-1, 0} on {3, 0} copies a 0, which
  // leaves nothing to divide by when inferring. {-1, 2} on 7 elements would infer 3 and drop one,
  // so it is refused, although an explicit smaller shape is accepted.
  const Case cases[] = {
      {"one inferred", {2, 3}, {-1, 3}, Status::SUCCESS, ""},
      {"empty, kept", {0, 5}, {0, 5}, Status::SUCCESS, ""},
      {"two inferred", {2, 3}, {-1, -1}, Status::INVALID_ARGS, "Only one input size may be -1"},
      {"negative", {2, 3}, {-2, 3}, Status::INVALID_ARGS, "Shape must be non-negative: -2"},
      {"copied dimension past the rank", {6}, {6, 0}, Status::INVALID_ARGS, "dims:0 out of input dims' range."},
      {"inferred beside a zero", {3, 0}, {-1, 0}, Status::INVALID_ARGS, "Cannot infer shape if there is zero shape size."},
      {"inferred, not dividing", {7}, {-1, 2}, Status::INVALID_ARGS, "get_input size not match reshaped tensor size"},
      {"one element more", {2, 3}, {7}, Status::INVALID_ARGS, "reshape of 6 elements to 7"},
      // Three dimensions of 2^31 - 1 multiply past 64 bits; beside a zero
      // they would give later operators an empty tensor whose sizes do.
      {"huge, inferred", {6}, {-1, 2147483647, 2147483647, 2147483647}, Status::INVALID_ARGS,
       "elements to more than 2^31 - 1"},
      {"huge beside a zero", {0}, {0, 2147483647, 2147483647, 2147483647}, Status::INVALID_ARGS,
       "elements to more than 2^31 - 1"},
  };
  for (const Case& c : cases) {
    OpTester t;
    qvd::ops::register_reshape(t.registry());
    // A zero dimension makes the product 0, so the empty inputs are given no values.
    size_t n = 1;
    for (auto d : c.in) n *= d;
    t.add_input<float>("x", c.in, iota(n));
    t.add_input<int32_t>("s", {static_cast<qvd::index_t>(c.shape.size())}, c.shape);
    auto op = t.op("reshape", "r").inputs({"x", "s"}).output("y");
    const Status status = t.check_and_run(op);
    EXPECT_EQ(status.code(), c.code) << c.what << ": " << status.information();
    EXPECT_NE(status.information().find(c.message), std::string::npos) << c.what << ": " << status.information();
  }
  // Tensors the operator reads or views as other elements, and a missing shape.
  const struct {
    const char* what;
    // The callback adds the shape tensor and wires the inputs and output itself, because the rows
    // differ in all of these; the loop supplies just "x".
    std::function<void(OpTester&, qvd::testing::OpBuilder&)> build;
    const char* message;
  } tensors[] = {
      {"shape claims more values than it holds",
       [](OpTester& t, qvd::testing::OpBuilder& op) {
         // The first dimension announces 4 entries, but 4 * 0 = 0 values exist, so the count has
         // to be checked before the entries are read.
         t.add_input<int32_t>("s", {4, 0}, {});
         op.inputs({"x", "s"}).output("y");
       },
       "the shape holds 0 values, not 4"},
      {"shape claims one value it does not hold",
       [](OpTester& t, qvd::testing::OpBuilder& op) {
         t.add_input<int32_t>("s", {1, 0}, {});
         op.inputs({"x", "s"}).output("y");
       },
       "the shape holds 0 values, not 1"},
      {"uint8 shape",
       [](OpTester& t, qvd::testing::OpBuilder& op) {
         t.add_input<uint8_t>("s", {2}, {3, 2});
         op.inputs({"x", "s"}).output("y");
       },
       "1-byte elements, expected 4"},
      {"uint8 output",
       [](OpTester& t, qvd::testing::OpBuilder& op) {
         t.add_input<int32_t>("s", {1}, {6});
         // The shape {6} fits the 2 x 3 input, so the output type is the one thing wrong: 4-byte
         // elements cannot be viewed as bytes.
         op.inputs({"x", "s"}).output("y").output_type(qvd::DT_UINT8);
       },
       "1-byte elements, expected 4"},
      {"no shape", [](OpTester&, qvd::testing::OpBuilder& op) { op.input("x").output("y"); }, "needs 2 inputs"},
  };
  for (const auto& c : tensors) {
    OpTester t;
    qvd::ops::register_reshape(t.registry());
    t.add_input<float>("x", {2, 3}, iota(6));
    auto op = t.op("reshape", "r");
    c.build(t, op);
    const Status status = t.check_and_run(op);
    EXPECT_EQ(status.code(), Status::INVALID_ARGS) << c.what;
    EXPECT_NE(status.information().find(c.message), std::string::npos) << c.what << ": " << status.information();
  }
}

TEST(Shape, DimensionsInOrderOrNhwc) {
  OpTester t;
  qvd::ops::register_shape(t.registry());
  // No values are passed for this tensor, as the result depends on its dimensions alone.
  t.add_input<float>("img", {1, 3, 224, 224}, {}, qvd::NCHW);
  t.add_input<float>("v", {2, 5, 7}, {});
  t.add_input<float>("s", {}, {1.f});
  // With has_data_format set, the dimensions of a 4-D NCHW tensor are reported in NHWC order: {1,
  // 3, 224, 224} becomes {1, 224, 224, 3}.
  auto a = t.op("Shape", "a").input("img").output("a").output_type(qvd::DT_INT32).arg("has_data_format", 1);
  ASSERT_EQ(t.run(a), Status::SUCCESS);
  EXPECT_EQ(t.values<int32_t>("a"), (std::vector<int32_t>{1, 224, 224, 3}));
  // The same argument has no effect on a 3-D tensor, whose dimensions come out in stored order.
  auto b = t.op("Shape", "b").input("v").output("b").output_type(qvd::DT_INT32).arg("has_data_format", 1);
  ASSERT_EQ(t.run(b), Status::SUCCESS);
  EXPECT_EQ(t.values<int32_t>("b"), (std::vector<int32_t>{2, 5, 7}));
  // A rank-0 input has no dimensions to list, and the output is expected to be of rank 0 too.
  auto c = t.op("Shape", "c").input("s").output("c").output_type(qvd::DT_INT32);
  ASSERT_EQ(t.run(c), Status::SUCCESS);
  EXPECT_TRUE(t.tensor("c")->shape().empty());  // A 4-D tensor already stored NHWC keeps its order.
  t.add_input<float>("pixels", {1, 224, 224, 3}, {}, qvd::NHWC);
  auto d = t.op("Shape", "d").input("pixels").output("d").output_type(qvd::DT_INT32).arg("has_data_format", 1);
  ASSERT_EQ(t.run(d), Status::SUCCESS);
  EXPECT_EQ(t.values<int32_t>("d"), (std::vector<int32_t>{1, 224, 224, 3}));
}

// The output type is the model's: bytes cannot hold the int32 dimensions.
TEST(Shape, OutputOfBytesFailsWithStatus) {
  OpTester t;
  qvd::ops::register_shape(t.registry());
  t.add_input<float>("img", {1, 3, 224, 224}, {});
  auto op = t.op("Shape", "a").input("img").output("a").output_type(qvd::DT_UINT8);
  expect_status(t.check_and_run(op), Status::INVALID_ARGS, "1-byte elements", "bytes");
}

namespace qvd::ops {
void register_expand_dims(OpRegistry*);
void register_identity(OpRegistry*);
void register_fill(OpRegistry*);
void register_infer_conv2d_shape(OpRegistry*);
}  // namespace qvd::ops

TEST(ExpandDims, AxesAndSharedBuffer) {
  struct Case { int axis; std::vector<qvd::index_t> out; };
  // The axis is a position in the output, which has one dimension more than the input. For rank 2,
  // axis 2 appends the 1, and -1 resolves to -1 + 3 = 2, the same place.
  for (auto c : {Case{0, {1, 2, 3}}, Case{2, {2, 3, 1}}, Case{-1, {2, 3, 1}}}) {
    OpTester t;
    qvd::ops::register_expand_dims(t.registry());
    t.add_input<float>("x", {2, 3}, iota(6));
    auto op = t.op("ExpandDims", "e").input("x").output("y").arg("axis", c.axis);
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    EXPECT_EQ(t.tensor("y")->shape(), c.out);
    // The same address shows that the operator changes the shape without copying values.
    EXPECT_EQ(t.tensor("y")->raw_data(), t.tensor("x")->raw_data());
  }
}

TEST(ExpandDims, AxisDefaultsToFront) {
  OpTester t;
  qvd::ops::register_expand_dims(t.registry());
  t.add_input<float>("x", {2, 3}, iota(6));
  auto op = t.op("ExpandDims", "e").input("x").output("y");
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  EXPECT_EQ(t.tensor("y")->shape(), (std::vector<qvd::index_t>{1, 2, 3}));
}

// A negative axis is resolved on the first run and kept: a later input of
// another rank gets the 1 at the same position.
TEST(ExpandDims, ANegativeAxisIsResolvedOnce) {
  OpTester t;
  qvd::ops::register_expand_dims(t.registry());
  t.add_input<float>("x", {2, 3}, iota(6));
  auto op = t.op("ExpandDims", "e").input("x").output("y").arg("axis", -1);
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  EXPECT_EQ(t.tensor("y")->shape(), (std::vector<qvd::index_t>{2, 3, 1}));
  // The first run turned -1 into 2, so {2, 3, 4} becomes {2, 3, 1, 4}. Resolving -1 again for rank
  // 3 would give position 3 and {2, 3, 4, 1}.
  t.add_input<float>("x", {2, 3, 4}, iota(24));
  // The kept axis belongs to the operator of the first run, so this test must rerun that one and
  // not build another.
  ASSERT_EQ(t.run_again(), Status::SUCCESS);
  EXPECT_EQ(t.tensor("y")->shape(), (std::vector<qvd::index_t>{2, 3, 1, 4}));
}

// An axis the model's input does not have fails with a status.
TEST(ExpandDims, AxisOutsideTheInputFailsWithStatus) {
  // For rank 2 the last valid position is 2. A negative axis is reported after resolving it, so -4
  // appears in the message as -4 + 3 = -1, while 3 appears unchanged.
  const struct {
    int axis;
    Status::Code code;
    const char* message;
  } cases[] = {
      {2, Status::SUCCESS, ""},
      {3, Status::INVALID_ARGS, "axis is out of bound: 3"},
      {-4, Status::INVALID_ARGS, "axis is out of bound: -1"},
  };
  for (const auto& c : cases) {
    OpTester t;
    qvd::ops::register_expand_dims(t.registry());
    t.add_input<float>("x", {2, 3}, iota(6));
    auto op = t.op("ExpandDims", "e").input("x").output("y").arg("axis", c.axis);
    const Status status = t.check_and_run(op);
    expect_status(status, c.code, c.message, std::to_string(c.axis));
  }
}

TEST(Identity, SharesTheInput) {
  OpTester t;
  qvd::ops::register_identity(t.registry());
  t.add_input<int32_t>("x", {4}, {1, 2, 3, 4});
  auto op = t.op("Identity", "i").input("x").output("y").arg("T", static_cast<int>(qvd::DT_INT32));
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  {
    // The inner block ends the guard's lifetime right after the write, before the output is read.
    qvd::Tensor::MappingGuard g(t.tensor("x"));
    t.tensor("x")->mutable_data<int32_t>()[2] = 30;
  }
  // The operator is not run again, so the 30 written to "x" can show up in "y" only through a
  // shared buffer.
  EXPECT_EQ(t.values<int32_t>("y"), (std::vector<int32_t>{1, 2, 30, 4}));
}

TEST(Fill, ValueEverywhere) {
  OpTester t;
  qvd::ops::register_fill(t.registry());
  t.add_input<int32_t>("s", {2}, {2, 3});
  t.add_input<float>("v", {1}, {7.5f});
  auto op = t.op("Fill", "f").inputs({"s", "v"}).output("y");
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  EXPECT_EQ(t.values<float>("y"), std::vector<float>(6, 7.5f));
  // A shape without entries describes a rank-0 tensor, which holds one value, not none.
  t.add_input<int32_t>("empty", {0}, {});
  auto one = t.op("Fill", "one").inputs({"empty", "v"}).output("z");
  ASSERT_EQ(t.run(one), Status::SUCCESS);
  EXPECT_EQ(t.values<float>("z"), std::vector<float>(1, 7.5f));
}

// The shape tensor, the input list and the types of a damaged model fail
// with a status; a shape beyond the declared output is not allocated.
TEST(Fill, DamagedModelsFailWithStatus) {
  // A 0 in the shape is refused here, unlike in reshape, where it copies an input dimension.
  const struct {
    const char* what;
    std::vector<qvd::index_t> shape_dims;
    std::vector<int32_t> shape;
    bool float_shape;
    int inputs;
    // The output shape stated in the model limits what the shape tensor may request: the last row
    // asks for 1000 * 1000 values against 2 * 3 declared.
    std::vector<int64_t> declared;
    Status::Code code;
    const char* message;
    // Placed last with a default, so that just the row about an empty value tensor has to spell it
    // out.
    std::vector<qvd::index_t> value_dims = {1};
  } cases[] = {
      {"2 x 3", {2}, {2, 3}, false, 2, {2, 3}, Status::SUCCESS, ""},
      {"value of no element", {2}, {2, 3}, false, 2, {}, Status::INVALID_ARGS, "Fill needs a value", {0}},
      {"zero dimension", {2}, {2, 0}, false, 2, {}, Status::INVALID_ARGS, "Shape must be non-negative: 0"},
      {"2-D shape", {1, 2}, {2, 3}, false, 2, {}, Status::INVALID_ARGS, "Shape must be 1-D"},
      {"float shape", {2}, {2, 3}, true, 2, {}, Status::INVALID_ARGS, "the shape must be int32"},
      {"no value", {2}, {2, 3}, false, 1, {}, Status::INVALID_ARGS, "needs 2 inputs"},
      {"a million past the declared 6", {2}, {1000, 1000}, false, 2, {2, 3}, Status::INVALID_ARGS,
       "larger than the declared"},
  };
  for (const auto& c : cases) {
    OpTester t;
    qvd::ops::register_fill(t.registry());
    if (c.float_shape) {
      // The numbers stay the same and only their type changes, so the refusal comes from the
      // element type and not from the requested sizes.
      t.add_input<float>("s", c.shape_dims, std::vector<float>(c.shape.begin(), c.shape.end()));
    } else {
      t.add_input<int32_t>("s", c.shape_dims, c.shape);
    }
    t.add_input<float>("v", c.value_dims, std::vector<float>(c.value_dims[0], 1.f));
    auto op = t.op("Fill", "f").input("s");
    // The tensor "v" exists in either case; leaving it off the operator is what makes the input
    // missing.
    if (c.inputs == 2) op.input("v");
    op.output("y", c.declared);  // none declared: no dimensions
    const Status status = t.check_and_run(op);
    expect_status(status, c.code, c.message, c.what);
  }
}

TEST(InferConv2dShape, PaddingRules) {
  struct Case { int padding; std::vector<int64_t> values; std::vector<int32_t> expect; };
  // Padding 1 rounds 224 / 2 up to 112. Padding 0 fits the 3-wide kernel inside the image: (224 -
  // 3) / 2 + 1 = 110 + 1 = 111 in integer arithmetic. The row with {2, 2} expects 112, which
  // matches (224 + 2 - 3) / 2 + 1.
  for (auto c : {Case{1, {}, {1, 112, 112, 32}}, Case{0, {}, {1, 111, 111, 32}}, Case{1, {2, 2}, {1, 112, 112, 32}}}) {
    OpTester t;
    qvd::ops::register_infer_conv2d_shape(t.registry());
    t.add_input<float>("x", {1, 224, 224, 3}, {}, qvd::NHWC);
    // The kernel lists output channels, input channels and then the two spatial sizes, so its 32
    // becomes the output's channel count and its first 3 has to match the input's channels.
    auto op = t.op("InferConv2dShape", "s").input("x").output("y").output_type(qvd::DT_INT32)
                  .arg("padding", c.padding).arg("kernels", std::vector<int64_t>{32, 3, 3, 3})
                  .arg("strides", std::vector<int64_t>{2, 2}).arg("has_data_format", 1);
    if (!c.values.empty()) op.arg("padding_values", c.values);
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    EXPECT_EQ(t.values<int32_t>("y"), c.expect);
  }
  OpTester t;
  qvd::ops::register_infer_conv2d_shape(t.registry());
  // For an NCHW input the result keeps the channels second, {1, 32, 112, 112}. Padding is not
  // given here, and 112 shows that the default is the rule that rounds up.
  t.add_input<float>("x", {1, 3, 224, 224}, {}, qvd::NCHW);
  auto op = t.op("InferConv2dShape", "s").input("x").output("y").output_type(qvd::DT_INT32)
                .arg("kernels", std::vector<int64_t>{32, 3, 3, 3}).arg("strides", std::vector<int64_t>{2, 2})
                .arg("has_data_format", 1);
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  EXPECT_EQ(t.values<int32_t>("y"), (std::vector<int32_t>{1, 32, 112, 112}));
  // Two entries give the channels but no spatial sizes, so the operator is refused.
  auto shortKernels = t.op("InferConv2dShape", "k").input("x").output("z").output_type(qvd::DT_INT32)
                          .arg("kernels", std::vector<int64_t>{32, 3});
  EXPECT_EQ(t.run(shortKernels), Status::INVALID_ARGS);
}

// Without "padding" and "strides": SAME with unit strides keeps the
// spatial size (5 x 7 stays 5 x 7).
TEST(InferConv2dShape, DefaultsKeepTheSpatialSize) {
  OpTester t;
  qvd::ops::register_infer_conv2d_shape(t.registry());
  t.add_input<float>("x", {1, 5, 7, 3}, {}, qvd::NHWC);
  // has_data_format is left out as well, and the NHWC input still yields its channels last. The 4
  // comes from the kernel's first entry.
  auto op = t.op("InferConv2dShape", "s").input("x").output("y").output_type(qvd::DT_INT32)
                .arg("kernels", std::vector<int64_t>{4, 3, 3, 3});
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  EXPECT_EQ(t.values<int32_t>("y"), (std::vector<int32_t>{1, 5, 7, 4}));
}

// Arguments, shapes and types of a damaged model fail with a status (the
// arguments when the engine is created).
TEST(InferConv2dShape, DamagedModelsFailWithStatus) {
  // The first row is the valid baseline, and the others change one thing in it: the input's rank,
  // the kernel's input channels (5 against 3), a padding rule other than 0 and 1, the kernel list
  // or the output type.
  const struct {
    const char* what;
    std::vector<qvd::index_t> input;
    std::vector<int64_t> kernels;
    int padding;
    int output_type;
    Status::Code code;
    const char* message;
  } cases[] = {
      {"same padding", {1, 8, 8, 3}, {4, 3, 3, 3}, 1, qvd::DT_INT32, Status::SUCCESS, ""},
      {"3-D input", {8, 8, 3}, {4, 3, 3, 3}, 1, qvd::DT_INT32, Status::INVALID_ARGS, "must be 4-dimensional"},
      {"kernel of other channels", {1, 8, 8, 3}, {4, 5, 3, 3}, 1, qvd::DT_INT32, Status::INVALID_ARGS,
       "different number of input channels between input and kernel"},
      {"padding rule 2", {1, 8, 8, 3}, {4, 3, 3, 3}, 2, qvd::DT_INT32, Status::INVALID_ARGS, "not implemented"},
      {"no kernels", {1, 8, 8, 3}, {}, 1, qvd::DT_INT32, Status::INVALID_ARGS, "kernels need 4 values"},
      {"uint8 output", {1, 8, 8, 3}, {4, 3, 3, 3}, 1, qvd::DT_UINT8, Status::INVALID_ARGS, "1-byte elements"},
  };
  for (const auto& c : cases) {
    OpTester t;
    qvd::ops::register_infer_conv2d_shape(t.registry());
    t.add_input<float>("x", c.input, {}, qvd::NHWC);
    auto op = t.op("InferConv2dShape", "s").input("x").output("y").output_type(static_cast<qvd::DataType>(c.output_type))
                  .arg("padding", c.padding).arg("strides", std::vector<int64_t>{2, 2});
    // The row without kernels drops the argument altogether instead of passing an empty list.
    if (!c.kernels.empty()) op.arg("kernels", c.kernels);
    const Status status = t.check_and_run(op);
    expect_status(status, c.code, c.message, c.what);
  }
}
