/*
 * Checks the parsing of activation names, then runs the Activation, AddN, ArgMax and BatchNorm
 * operators through OpTester and compares the outputs with values worked out in the tests. Each
 * operator test names its inputs and arguments, runs, and reads shapes or values after success.
 * Malformed models are expected to give Status::INVALID_ARGS, while an unknown activation name and
 * PRELU without alpha abort the process. Where rounding or the sign of zero matters, the
 * comparisons are exact or look at the sign bit.
 */
#include "qvdnn/ops/activation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/ops/tests/op_tester.h"

namespace qvd {
namespace ops {
namespace test {
using ::qvd::test::expect_status;
namespace {

TEST(ActivationType, ParsesExactNames) {
  const std::pair<const char*, ActivationType> names[] = {
      {"NOOP", NOOP}, {"RELU", RELU},       {"RELUX", RELUX},         {"PRELU", PRELU},
      {"TANH", TANH}, {"SIGMOID", SIGMOID}, {"LEAKYRELU", LEAKYRELU},
  };
  for (const auto& n : names) EXPECT_EQ(string_to_activation_type(n.first), n.second);
  // Matching is case-sensitive, and an unknown name ends the process instead of returning a
  // status. The death assertion runs the call in a child process, so the other tests go on.
  EXPECT_DEATH(string_to_activation_type("relu"), "Unknown activation type: relu");
}

TEST(Activation, ElementwiseTypes) {
  const std::vector<float> x = {-2, -0.5f, 0, 3, 7};
  // Every case sets both parameters, but limit shows only in RELUX, where 7 is cut to 6, and coeff
  // only in LEAKYRELU, where -0.5 * 0.1 gives -0.05.
  const struct {
    const char* type;
    float limit, coeff;
    std::vector<float> out;
  } cases[] = {
      {"RELU", 0, 0, {0, 0, 0, 3, 7}},
      {"RELUX", 6, 0, {0, 0, 0, 3, 6}},
      {"LEAKYRELU", 0, 0.1f, {-0.2f, -0.05f, 0, 3, 7}},
      {"TANH", 0, 0, {std::tanh(-2.f), std::tanh(-0.5f), 0, std::tanh(3.f), std::tanh(7.f)}},
      {"SIGMOID",
       0,
       0,
       {1 / (1 + std::exp(2.f)), 1 / (1 + std::exp(0.5f)), 0.5f, 1 / (1 + std::exp(-3.f)),
        1 / (1 + std::exp(-7.f))}},
      {"NOOP", 0, 0, x},
  };
  for (const auto& c : cases) {
    OpTester t("Activation");
    t.input("x", {5}, x).arg("activation", c.type).arg("max_limit", c.limit);
    t.arg("leakyrelu_coefficient", c.coeff);
    ASSERT_TRUE(t.run() == Status::SUCCESS) << c.type;
    const std::vector<float> out = t.values();
    ASSERT_EQ(out.size(), c.out.size());
    // The tolerance leaves room for exponentials computed another way than by the standard
    // library. A failure prints the type followed by the index, such as TANH3.
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.out[i], 1e-6) << c.type << i;
  }
}

TEST(Activation, PreluScalesNegativesPerChannel) {
  OpTester t("Activation");
  // Two channels of two values: the first takes slope 0.5, so -2 becomes -1, and the second takes
  // 0.25, so -4 also becomes -1.
  t.input("x", {1, 2, 1, 2}, std::vector<float>{-0.0f, -2, 3, -4});
  t.input("alpha", {2}, std::vector<float>{0.5f, 0.25f}).arg("activation", "PRELU");
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  const std::vector<float> out = t.values();
  // This comparison treats 0 and -0.0 as equal, so the sign of the first value needs its own
  // check.
  EXPECT_EQ(out, (std::vector<float>{0, -1, 3, -1}));
  EXPECT_TRUE(std::signbit(out[0]));  // -0.0 is not negative
}

// Two images of two channels: each image's planes take their channel's
// slope, in the lanes and in the tail.
TEST(Activation, PreluSlopesRepeatForEveryImage) {
  OpTester t("Activation");
  // Each plane holds five values, one more than a vector of four. The third plane, channel 0 of
  // the second image, turns -5 into -2.5 with slope 0.5, and the fourth turns -12 into -3 with
  // 0.25. Counting planes through the whole batch would ask for slopes 2 and 3, which alpha does
  // not have.
  t.input("x", {2, 2, 1, 5},
          std::vector<float>{-2, 1, -4, 3, -6, 2, -8, 4, -2, -1, -1, -3, 5, -5, 7, -4, 6, -12, 0, -8});
  t.input("alpha", {2}, std::vector<float>{0.5f, 0.25f}).arg("activation", "PRELU");
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_EQ(t.values(), (std::vector<float>{-1, 1, -2, 3, -3, 2, -2, 4, -0.5f, -0.25f, -0.5f, -1.5f, 5, -2.5f, 7,
                                            -1, 6, -3, 0, -2}));
}

// Planes of whole vectors and a tail: every lane takes its own channel's
// slope, and -0.0 stays -0.0 in the vector part too.
TEST(Activation, PreluLanesAndTailAgree) {
  OpTester t("Activation");
  // The -0.0 values sit at the start of channel 0 and at the third place of channel 1, both among
  // the first four values of their plane. The plain 0 at index 7 is there to show that a positive
  // zero does not pick up a sign.
  t.input("x", {1, 2, 1, 6}, std::vector<float>{-0.0f, -2, 3, -4, 5, -6, -8, 0, -0.0f, 7, -1, 2});
  t.input("alpha", {2}, std::vector<float>{0.5f, 0.25f}).arg("activation", "PRELU");
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  const std::vector<float> out = t.values();
  EXPECT_EQ(out, (std::vector<float>{0, -1, 3, -2, 5, -3, -2, 0, 0, 7, -0.25f, 2}));
  EXPECT_TRUE(std::signbit(out[0]));
  EXPECT_TRUE(std::signbit(out[8]));
  EXPECT_FALSE(std::signbit(out[7]));
}

// The slopes are per channel of 4-D planes: a damaged model's other rank
// fails the run.
TEST(Activation, PreluOfOtherThanFourDimensionsFailsWithStatus) {
  // Both shapes hold four values and have 2 as their second dimension, which matches alpha, so
  // nothing but the rank can be the reason for the refusal.
  for (const std::vector<index_t>& shape : {std::vector<index_t>{2, 2}, std::vector<index_t>{1, 2, 2}}) {
    OpTester t("Activation");
    t.input("x", shape, std::vector<float>(4, -1.f));
    t.input("alpha", {2}, std::vector<float>{0.5f, 0.25f}).arg("activation", "PRELU");
    EXPECT_TRUE(t.run() == Status::INVALID_ARGS) << shape.size();
  }
}

TEST(Activation, PreluAlphaShorterThanChannelsFailsWithStatus) {
  OpTester t("Activation");
  // The third channel has no slope, and taking one would read past the end of alpha.
  t.input("x", {1, 3, 1, 1}, std::vector<float>{-1, -1, -1});
  t.input("alpha", {2}, std::vector<float>{0.5f, 0.25f}).arg("activation", "PRELU");
  EXPECT_TRUE(t.run() == Status::INVALID_ARGS);
}

// A missing alpha input is caught by a check on the input count that aborts, unlike a wrong alpha
// length or input rank, which return a status. The tester is built inside the death statement, so
// all of its work happens in the child process. The backslashes escape the parentheses for the
// regular expression.
TEST(ActivationDeathTest, PreluNeedsAlpha) {
  EXPECT_DEATH(
      {
        OpTester t("Activation");
        t.input("x", {1, 1, 1, 1}, std::vector<float>{1}).arg("activation", "PRELU");
        (void)t.run();
      },
      "Check failed: this->num_input\\(\\) > 1");
}

TEST(AddN, SumsInInputOrder) {
  OpTester t("AddN");
  t.input("a", {2}, std::vector<float>{1, 2}).input("b", {2}, std::vector<float>{10, 20});
  t.input("c", {2}, std::vector<float>{100, 200});
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_EQ(t.values(), (std::vector<float>{111, 222}));

  // Even a single input is added onto 0 and not copied: 0 + -0.0 is +0.0, so the sign is lost.
  OpTester one("AddN");
  one.input("a", {2}, std::vector<float>{-0.0f, 5});
  ASSERT_TRUE(one.run() == Status::SUCCESS);
  EXPECT_FALSE(std::signbit(one.values()[0]));
}

// Large inputs split over the pool (bands of tall planes, whole small
// ones) and still sum in input order onto 0, on any number of threads.
TEST(AddN, SplitSumsKeepTheInputOrder) {
  const std::vector<std::vector<index_t>> shapes = {{1, 3, 64, 64}, {1, 20, 16, 16}, {9000}};
  for (const auto& shape : shapes) {
    index_t n = 1;
    for (index_t d : shape) n *= d;
    // 2^24, 1, -2^24: in order the 1 is lost, in any other order it is kept
    std::vector<float> a(n), b(n, 1.f), c(n);
    for (index_t i = 0; i < n; ++i) a[i] = i % 2 ? 16777216.f : -0.f, c[i] = -a[i];
    std::vector<float> want(n);
    // Odd elements go 0 + 2^24, then + 1, which rounds back to 2^24, then - 2^24, and end at 0.
    // Even elements go 0 + -0.0 + 1 + 0 and end at 1. The expected output therefore alternates 1,
    // 0, and an operator that added a and c first would give 1 everywhere.
    for (index_t i = 0; i < n; ++i) want[i] = ((0.f + a[i]) + b[i]) + c[i];
    for (int threads : {1, 3, 4}) {
      OpTester t("AddN", threads);
      t.input("a", shape, a).input("b", shape, b).input("c", shape, c);
      ASSERT_TRUE(t.run() == Status::SUCCESS);
      // Exact equality, so neither the thread count nor the place where the work is split may
      // change a single bit of the nonzero sums.
      EXPECT_EQ(t.values(), want) << n << " values, " << threads << " threads";
    }
  }
}

TEST(AddN, MalformedInputsFailWithStatus) {
  // A sum of no inputs has no shape to give its output, so it is refused, as are inputs of three
  // and two values.
  OpTester none("AddN");
  EXPECT_TRUE(none.run() == Status::INVALID_ARGS);
  OpTester shorter("AddN");
  shorter.input("a", {3}, std::vector<float>{1, 2, 3}).input("b", {2}, std::vector<float>{1, 2});
  EXPECT_TRUE(shorter.run() == Status::INVALID_ARGS);
}

// Ties go to the first position: {1, 3, 3, 2} gives 1 and the row {7, 7, 2} gives 0. The searched
// axis disappears from the output shape, so {2, 1, 3} becomes {2, 1} and a 1-D input becomes a
// scalar.
TEST(ArgMax, LastAxis) {
  const struct {
    std::vector<index_t> shape;
    std::vector<float> in;
    bool argmin;
    int64_t axis;
    std::vector<index_t> out_shape;
    std::vector<int32_t> out;
  } cases[] = {
      {{4}, {1, 3, 3, 2}, false, 0, {}, {1}},
      {{4}, {2, 1, 1, 5}, true, 0, {}, {1}},
      {{2, 1, 3}, {0, 9, 1, 7, 7, 2}, false, -1, {2, 1}, {1, 0}},
  };
  for (const auto& c : cases) {
    OpTester t("ArgMax");
    t.input("x", c.shape, c.in).arg("argmin", c.argmin).arg("axis", c.axis);
    t.output("output", DT_INT32);
    ASSERT_TRUE(t.run() == Status::SUCCESS);
    EXPECT_EQ(t.shape(), c.out_shape);
    EXPECT_EQ(t.values<int32_t>(), c.out);
  }
}

TEST(ArgMax, AxisTensor) {
  OpTester t("ArgMax");
  // The axis arrives as a scalar int32 input instead of an argument. Along axis 1 the rows {1, 0}
  // and {0, 1} have their maxima at 0 and 1.
  t.input("x", {2, 2}, std::vector<float>{1, 0, 0, 1}).input("axis", {}, std::vector<int32_t>{1});
  t.output("output", DT_INT32);
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_EQ(t.values<int32_t>(), (std::vector<int32_t>{0, 1}));

  // The same kind of scalar axis input, but stored as float, is refused although its value 0 would
  // be a valid axis here.
  OpTester bad("ArgMax");
  bad.input("x", {2}, std::vector<float>{1, 0}).input("axis", {}, std::vector<float>{0});
  bad.output("output", DT_INT32);
  EXPECT_TRUE(bad.run() == Status::INVALID_ARGS);
}

// What the model gives ArgMax (its arguments, shapes, axis tensor and
// types) fails with a status, never an abort.
TEST(ArgMax, DamagedModelsFailWithStatus) {
  const struct {
    const char* what;
    std::vector<index_t> shape;
    int64_t axis;
    bool keep_dims;
    std::vector<index_t> axis_tensor;  // {-1}: none
    int output_type;
    Status::Code code;
    const char* message;
  } cases[] = {
      {"last axis", {2, 3}, 1, true, {-1}, DT_INT32, Status::SUCCESS, ""},
      {"last axis from a scalar tensor", {2, 3}, 0, true, {}, DT_INT32, Status::SUCCESS, ""},
      {"first of three axes", {2, 2, 2}, 0, true, {-1}, DT_INT32, Status::INVALID_ARGS, "last dimension as axis"},
      {"axis far below", {2, 3}, -7, true, {-1}, DT_INT32, Status::INVALID_ARGS, "last dimension as axis"},
      {"dimensions dropped", {4}, 0, false, {-1}, DT_INT32, Status::INVALID_ARGS, "keep_dims"},
      {"scalar input", {}, 0, true, {-1}, DT_INT32, Status::INVALID_ARGS, "should not be a scalar"},
      {"axis tensor of two values", {2, 3}, 1, true, {2}, DT_INT32, Status::INVALID_ARGS, "scalar axis"},
      {"uint8 output", {2, 3}, 1, true, {-1}, DT_UINT8, Status::INVALID_ARGS, "must be int32"},
  };
  for (const auto& c : cases) {
    index_t n = 1;
    for (index_t d : c.shape) n *= d;
    OpTester t("ArgMax");
    t.input("x", c.shape, std::vector<float>(static_cast<size_t>(n), 1));
    // An empty axis_tensor stands for a scalar tensor holding 1, and {2} for one of two values. In
    // the scalar case the argument says axis 0, which is not the last one of {2, 3}, so success
    // shows that the tensor wins over the argument.
    if (c.axis_tensor.empty()) t.input("axis", {}, std::vector<int32_t>{1});
    if (c.axis_tensor == std::vector<index_t>{2}) t.input("axis", {2}, std::vector<int32_t>{1, 1});
    t.arg("axis", c.axis).arg("keepdims", c.keep_dims);
    t.output("output", c.output_type);
    const Status status = t.run_checked();
    expect_status(status, c.code, c.message, c.what);
  }
}

// With five inputs the scale is divided by sqrt(var + epsilon) = sqrt(3 + 1) = 2, giving (5 - 3) *
// 1 + 1 = 3. With three, scale and offset are used as they are: 5 * 2 + 1 = 11, which RELUX cuts
// to 6, while -5 gives -9 and RELU makes it 0. A mean without a variance changes nothing.
TEST(BatchNorm, FoldsOrUsesStatistics) {
  const struct {
    const char* what;
    int inputs;
    const char* activation;
    float x;
    float out;
  } cases[] = {
      {"raw statistics", 5, "NOOP", 5, 3},
      {"folded", 3, "NOOP", 5, 11},
      {"fourth input ignored", 4, "NOOP", 5, 11},
      {"RELU", 3, "RELU", -5, 0},
      {"RELUX", 3, "RELUX", 5, 6},
  };
  for (const auto& c : cases) {
    OpTester t("BatchNorm");
    t.input("x", {1, 1, 1, 1}, std::vector<float>{c.x});
    t.input("scale", {1}, std::vector<float>{2}).input("offset", {1}, std::vector<float>{1});
    if (c.inputs >= 4) t.input("mean", {1}, std::vector<float>{3});
    if (c.inputs >= 5) t.input("var", {1}, std::vector<float>{3});
    t.arg("epsilon", 1.f).arg("activation", c.activation).arg("max_limit", 6.f);
    ASSERT_TRUE(t.run() == Status::SUCCESS) << c.what;
    EXPECT_EQ(t.values(), std::vector<float>{c.out}) << c.what;
  }
}

// x * scale + offset, and the folded offset - mean * scale, each round once:
// with a = 1 + 2^-12, a * a = 1 + 2^-11 + 2^-24 loses its last bit when
// rounded on its own, and a sum of it with -1 then gives 2^-11.
TEST(BatchNorm, ScaleAndFoldedOffsetRoundOnce) {
  const float a = 1.f + std::ldexp(1.f, -12);
  const float once = std::ldexp(1.f, -11) + std::ldexp(1.f, -24);
  const struct {
    const char* what;
    bool statistics;
    float x, offset, out;
  } cases[] = {
      {"x * scale + offset", false, a, -1, once},
      {"offset - mean * scale", true, 0, 1, -once},
  };
  for (const auto& c : cases) {
    OpTester t("BatchNorm");
    t.input("x", {1, 1, 1, 1}, std::vector<float>{c.x});
    t.input("scale", {1}, std::vector<float>{a}).input("offset", {1}, std::vector<float>{c.offset});
    if (c.statistics) t.input("mean", {1}, std::vector<float>{a}).input("var", {1}, std::vector<float>{0});
    // With a variance of 0 and an epsilon of 1 the divisor is sqrt(1), so scale stays exactly a
    // and the rounding under test comes from the multiply and add alone.
    t.arg("epsilon", 1.f);
    ASSERT_TRUE(t.run() == Status::SUCCESS) << c.what;
    EXPECT_EQ(t.values(), std::vector<float>{c.out}) << c.what;
  }
}

// Leaves epsilon unset and gives a variance of 0, so the output is 1 / sqrt(epsilon) and exposes
// the default: 1e-4 gives 100.
TEST(BatchNorm, DefaultEpsilon) {
  OpTester t("BatchNorm");
  t.input("x", {1, 1, 1, 1}, std::vector<float>{1});
  t.input("scale", {1}, std::vector<float>{1}).input("offset", {1}, std::vector<float>{0});
  t.input("mean", {1}, std::vector<float>{0}).input("var", {1}, std::vector<float>{0});
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_FLOAT_EQ(t.values()[0], 1.f / std::sqrt(1e-4f));
}

TEST(BatchNorm, PerChannelInputsShorterThanChannelsFailWithStatus) {
  OpTester t("BatchNorm");
  t.input("x", {1, 2, 1, 1}, std::vector<float>{1, 2});
  // Only scale is too short for the two channels; offset has both of its values.
  t.input("scale", {1}, std::vector<float>{2}).input("offset", {2}, std::vector<float>{1, 1});
  EXPECT_TRUE(t.run() == Status::INVALID_ARGS);
}

// Shapes and input lists of a damaged model fail with a status.
TEST(BatchNorm, DamagedModelsFailWithStatus) {
  const struct {
    const char* what;
    std::vector<index_t> input;
    std::vector<index_t> scale;
    int inputs;
    std::vector<index_t> var;
    Status::Code code;
    const char* message;
  } cases[] = {
      {"folded", {1, 2, 1, 1}, {2}, 3, {}, Status::SUCCESS, ""},
      {"with statistics", {1, 2, 1, 1}, {2}, 5, {2}, Status::SUCCESS, ""},
      {"3-D input", {1, 1, 1}, {1}, 3, {}, Status::INVALID_ARGS, "input must be 4-dimensional. 3"},
      {"2-D scale", {1, 2, 1, 1}, {1, 2}, 3, {}, Status::INVALID_ARGS, "scale must be 1-dimensional. 2"},
      {"2-D variance", {1, 2, 1, 1}, {2}, 5, {2, 1}, Status::INVALID_ARGS, "var must be 1-dimensional. 2"},
      {"no offset", {1, 2, 1, 1}, {2}, 2, {}, Status::INVALID_ARGS, "needs 3 inputs"},
  };
  for (const auto& c : cases) {
    // Returns as many ones as the shape has elements. The 2-D scale {1, 2} and variance {2, 1}
    // thus carry the same two values as the good cases, and only their rank is wrong.
    auto filled = [](const std::vector<index_t>& shape) {
      index_t n = 1;
      for (index_t d : shape) n *= d;
      return std::vector<float>(static_cast<size_t>(n), 1);
    };
    OpTester t("BatchNorm");
    t.input("x", c.input, filled(c.input)).input("scale", c.scale, filled(c.scale));
    // An inputs count of 2 leaves out the offset, and mean and var come only as a pair.
    if (c.inputs >= 3) t.input("offset", {2}, filled({2}));
    if (c.inputs >= 5) t.input("mean", {2}, filled({2})).input("var", c.var, filled(c.var));
    const Status status = t.run_checked();
    expect_status(status, c.code, c.message, c.what);
  }
}

}  // namespace
}  // namespace test
}  // namespace ops
}  // namespace qvd
