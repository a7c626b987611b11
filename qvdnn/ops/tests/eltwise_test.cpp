/*
 * Exercises the float Eltwise operator: what its kinds compute, which operand comes first, how
 * shapes broadcast with and without a data format, and how bad definitions fail. A table of cases
 * is turned into tester calls by fill_eltwise, which leaves out arguments that a case marks as
 * default, so the operator's own defaults are tested too. Other tests cover tensors big enough to
 * be split over threads, weights that must survive a second run, and the int32 result of EQUAL.
 * Bad definitions must return INVALID_ARGS, except that three inputs end the process.
 */
#include "qvdnn/ops/eltwise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qvdnn/ops/tests/op_tester.h"

namespace qvd {
namespace ops {
namespace test {
namespace {

struct Operand {
  std::vector<index_t> shape;
  std::vector<float> values;
};

struct EltwiseCase {
  const char* what;
  int type;
  Operand a;
  Operand b;  // empty shape and values: one input
  std::vector<float> coeff;
  // 0 puts the constant first, or swaps the two inputs when both are present.
  int scalar_index;  // -1: default
  float scalar;      // NaN: default
  // 0 leaves the argument out. With 1, operands are read as batch, channel, height and width, and
  // a one-dimensional second operand gives one value per channel.
  int data_format;
  std::vector<index_t> out_shape;
  // Compared exactly, so a new case needs values whose results float can represent.
  std::vector<float> out;
};

std::vector<float> iota(int n, float from = 1) {
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i) v[i] = from + i;
  return v;
}

void fill_eltwise(OpTester& t, const EltwiseCase& c) {
  t.input("a", c.a.shape, c.a.values);
  if (!c.b.values.empty()) t.input("b", c.b.shape, c.b.values);
  t.arg("type", c.type);
  if (!c.coeff.empty()) t.arg("coeff", c.coeff);
  if (c.scalar_index >= 0) t.arg("scalar_input_index", c.scalar_index);
  // The unset mark has to be tested with isnan, because NaN compares unequal even to itself.
  if (!std::isnan(c.scalar)) t.arg("scalar_input", c.scalar);
  if (c.data_format) t.arg("has_data_format", c.data_format);
}

// Subtraction shows which operand comes first: with index 0, the inputs {1, 2, 3} and {10, 20, 30}
// give 10 - 1 = 9, not -9.
TEST(Eltwise, KindsOperandOrderAndBroadcasts) {
  // With one input and no scalar given, the constant is 1: MUL then copies the input and SUM adds
  // 1.
  const float kDefault = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> a6 = {1, 2, 3, 4, 5, 6};
  // Weights go by place, not by input: with the constant 5 first, {2, 3} gives 2 * 5 + 3 * 1 = 13.
  // Shapes pair from the last dimension, so [2,1,3] with [4,1] gives [2,4,3]. FLOOR_DIV rounds
  // down, so -7 / 2 is -4 and 2 / -7 is -1. With a data format the smaller operand may repeat over
  // the batch, over a channel's plane or along rows: [1,1,2,1] takes 10 from the first row and 20
  // from the second.
  const std::vector<EltwiseCase> cases = {
      {"scalar SUB",
       SUB,
       {{2, 3}, a6},
       {},
       {},
       -1,
       2.5f,
       0,
       {2, 3},
       {-1.5f, -0.5f, 0.5f, 1.5f, 2.5f, 3.5f}},
      {"scalar first SUB",
       SUB,
       {{2, 3}, a6},
       {},
       {},
       0,
       2.5f,
       0,
       {2, 3},
       {1.5f, 0.5f, -0.5f, -1.5f, -2.5f, -3.5f}},
      {"default scalar MUL copies", MUL, {{2, 3}, a6}, {}, {}, -1, kDefault, 0, {2, 3}, a6},
      {"default scalar SUM adds 1", SUM, {{3}, {1, 2, 3}}, {}, {}, -1, kDefault, 0, {3}, {2, 3, 4}},
      {"tail SUB",
       SUB,
       {{2, 3}, a6},
       {{3}, {1, 1, 2}},
       {},
       -1,
       kDefault,
       0,
       {2, 3},
       {0, 1, 1, 3, 4, 4}},
      {"tail SUB swapped",
       SUB,
       {{3}, {1, 1, 2}},
       {{2, 3}, a6},
       {},
       -1,
       kDefault,
       0,
       {2, 3},
       {0, -1, -1, -3, -4, -4}},
      {"general [2,1,3] x [4,1]",
       SUM,
       {{2, 1, 3}, a6},
       {{4, 1}, {10, 20, 30, 40}},
       {},
       -1,
       kDefault,
       0,
       {2, 4, 3},
       {11, 12, 13, 21, 22, 23, 31, 32, 33, 41, 42, 43,
        14, 15, 16, 24, 25, 26, 34, 35, 36, 44, 45, 46}},
      // One value per channel (or per image and channel) of 4-D operands
      // without a data format: the general walk's element pairs.
      {"per-channel [2,2,1,3] x [1,2,1,1]",
       SUB,
       {{2, 2, 1, 3}, iota(12)},
       {{1, 2, 1, 1}, {1, 10}},
       {},
       -1,
       kDefault,
       0,
       {2, 2, 1, 3},
       {0, 1, 2, -6, -5, -4, 6, 7, 8, 0, 1, 2}},
      {"per-channel swapped [1,2,1,1] x [2,2,1,3]",
       SUB,
       {{1, 2, 1, 1}, {1, 10}},
       {{2, 2, 1, 3}, iota(12)},
       {},
       -1,
       kDefault,
       0,
       {2, 2, 1, 3},
       {0, -1, -2, 6, 5, 4, -6, -7, -8, 0, -1, -2}},
      {"per-image channel [2,2,1,3] x [2,2,1,1]",
       MUL,
       {{2, 2, 1, 3}, iota(12)},
       {{2, 2, 1, 1}, {1, 10, 100, 1000}},
       {},
       -1,
       kDefault,
       0,
       {2, 2, 1, 3},
       {1, 2, 3, 40, 50, 60, 700, 800, 900, 10000, 11000, 12000}},
      {"general [2,3] x [2,1]",
       MUL,
       {{2, 3}, a6},
       {{2, 1}, {2, 10}},
       {},
       -1,
       kDefault,
       0,
       {2, 3},
       {2, 4, 6, 40, 50, 60}},
      {"two inputs, index 0",
       SUB,
       {{3}, {1, 2, 3}},
       {{3}, {10, 20, 30}},
       {},
       0,
       kDefault,
       0,
       {3},
       {9, 18, 27}},
      {"weighted SUM",
       SUM,
       {{3}, {1, 2, 3}},
       {{3}, {10, 20, 30}},
       {2, 3},
       -1,
       kDefault,
       0,
       {3},
       {32, 64, 96}},
      {"weighted SUM, constant first", SUM, {{2}, {1, 2}}, {}, {2, 3}, 0, 5.f, 0, {2}, {13, 16}},
      {"CLIP", CLIP, {{4}, {-2, 3, 6, 9}}, {}, {0, 6}, -1, kDefault, 0, {4}, {0, 3, 6, 6}},
      {"FLOOR_DIV", FLOOR_DIV, {{2}, {7, -7}}, {{2}, {2, 2}}, {}, -1, kDefault, 0, {2}, {3, -4}},
      {"FLOOR_DIV swapped",
       FLOOR_DIV,
       {{2}, {7, -7}},
       {{2}, {2, 2}},
       {},
       0,
       kDefault,
       0,
       {2},
       {0, -1}},
      {"DIV by zero",
       DIV,
       {{2}, {1, -1}},
       {{2}, {0, 0}},
       {},
       -1,
       kDefault,
       0,
       {2},
       {INFINITY, -INFINITY}},
      {"MIN", MIN, {{3}, {1, 5, 3}}, {{3}, {2, 4, 3}}, {}, -1, kDefault, 0, {3}, {1, 4, 3}},
      {"MAX", MAX, {{3}, {1, 5, 3}}, {{3}, {2, 4, 3}}, {}, -1, kDefault, 0, {3}, {2, 5, 3}},
      {"NEG", NEG, {{2}, {1, -2}}, {}, {}, -1, kDefault, 0, {2}, {-1, 2}},
      {"ABS", ABS, {{2}, {1, -2}}, {}, {}, -1, kDefault, 0, {2}, {1, 2}},
      {"SQUARED_DIFF",
       SQUARED_DIFF,
       {{2}, {1, 5}},
       {{2}, {4, 2}},
       {},
       -1,
       kDefault,
       0,
       {2},
       {9, 9}},
      {"POW", POW, {{2}, {2, 3}}, {{2}, {3, 2}}, {}, -1, kDefault, 0, {2}, {8, 9}},
      {"channel, [C]",
       SUB,
       {{1, 2, 1, 2}, {1, 2, 3, 4}},
       {{2}, {1, 2}},
       {},
       -1,
       kDefault,
       1,
       {1, 2, 1, 2},
       {0, 1, 1, 2}},
      {"channel, per batch",
       SUM,
       {{2, 2, 1, 1}, {1, 2, 3, 4}},
       {{2, 2, 1, 1}, {10, 20, 30, 40}},
       {},
       -1,
       kDefault,
       1,
       {2, 2, 1, 1},
       {11, 22, 33, 44}},
      {"channel, shared [1,C,1,1]",
       SUM,
       {{2, 2, 1, 2}, iota(8)},
       {{1, 2, 1, 1}, {10, 20}},
       {},
       -1,
       kDefault,
       1,
       {2, 2, 1, 2},
       {11, 12, 23, 24, 15, 16, 27, 28}},
      {"data format, whole planes over the batch",
       SUM,
       {{2, 2, 1, 2}, iota(8)},
       {{1, 2, 1, 2}, {10, 20, 30, 40}},
       {},
       -1,
       kDefault,
       1,
       {2, 2, 1, 2},
       {11, 22, 33, 44, 15, 26, 37, 48}},
      {"data format, whole planes over the batch, first operand broadcast",
       SUB,
       {{1, 2, 1, 2}, {10, 20, 30, 40}},
       {{2, 2, 1, 2}, iota(8)},
       {},
       -1,
       kDefault,
       1,
       {2, 2, 1, 2},
       {9, 18, 27, 36, 5, 14, 23, 32}},
      {"data format, rows of a plane",
       SUB,
       {{1, 1, 2, 2}, iota(4)},
       {{1, 1, 2, 1}, {10, 20}},
       {},
       -1,
       kDefault,
       1,
       {1, 1, 2, 2},
       {-9, -8, -17, -16}},
      {"data format, constant",
       MUL,
       {{1, 1, 1, 2}, {1, 2}},
       {},
       {},
       -1,
       3.f,
       1,
       {1, 1, 1, 2},
       {3, 6}},
  };
  for (const EltwiseCase& c : cases) {
    OpTester t("Eltwise");
    fill_eltwise(t, c);
    ASSERT_TRUE(t.run() == Status::SUCCESS) << c.what;
    EXPECT_EQ(t.shape(), c.out_shape) << c.what;
    EXPECT_EQ(t.values(), c.out) << c.what;
  }
}

// Tensors large enough for the pool: planes cut into one band per thread,
// and planes too small for bands handed out whole; every element once.
TEST(Eltwise, LargeTensorsSplitOverThePool) {
  // These give five planes of 1640 elements, 1200 planes of 4, and three planes that are a single
  // row of 3000, so the last cannot be divided by height.
  const std::vector<std::vector<index_t>> shapes = {{1, 5, 40, 41}, {2, 600, 2, 2}, {1, 3, 1, 3000}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(::testing::PrintToString(shape));
    const index_t n = shape[0] * shape[1] * shape[2] * shape[3], channels = shape[1], plane = shape[2] * shape[3];
    std::vector<float> a(n), b(n), per_channel(channels);
    for (index_t i = 0; i < n; ++i) {
      // The periods 97 and 89 are prime, so a pair of values recurs only after 8633 elements and a
      // misplaced block shows up. Steps of 0.25 and 0.5 are exact in float, which allows the
      // equality checks below.
      a[i] = static_cast<float>(i % 97) * 0.25f - 3.f;
      b[i] = static_cast<float>(i % 89) * 0.5f + 1.f;
    }
    for (index_t c = 0; c < channels; ++c) per_channel[c] = static_cast<float>(c % 7) - 2.5f;
    // The numbers must be the same with and without a data format, since the shapes are 4-D either
    // way.
    for (int format : {0, 1}) {
      OpTester sum("Eltwise", 4);
      sum.input("a", shape, a).input("b", shape, b).arg("type", SUB);
      if (format) sum.arg("has_data_format", 1);
      ASSERT_TRUE(sum.run() == Status::SUCCESS);
      OpTester scaled("Eltwise", 4);
      scaled.input("a", shape, a).input("s", {1, channels, 1, 1}, per_channel).arg("type", MUL);
      if (format) scaled.arg("has_data_format", 1);
      ASSERT_TRUE(scaled.run() == Status::SUCCESS);
      const std::vector<float> d = sum.values(), m = scaled.values();
      ASSERT_EQ(d.size(), a.size());
      ASSERT_EQ(m.size(), a.size());
      for (index_t i = 0; i < n; ++i) {
        ASSERT_EQ(d[i], a[i] - b[i]) << i;
        // The channel comes from the plane number: in {2, 600, 2, 2}, element 2406 lies in plane
        // 601, which is channel 1 of the second image.
        ASSERT_EQ(m[i], a[i] * per_channel[(i / plane) % channels]) << i;
      }
    }
  }
}

TEST(Eltwise, WeightedSumKeepsItsCoefficientsAcrossRuns) {
  // The second run swaps the operands; the weights stay with P and Q.
  OpTester t("Eltwise");
  t.input("a", {3}, std::vector<float>{1, 2, 3}).input("b", {3}, std::vector<float>{10, 20, 30});
  t.arg("type", SUM).arg("coeff", std::vector<float>{2, 3});
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  // With one element left, a becomes the operand that is broadcast, on the same operator that
  // already ran once.
  t.set_input("a", {1}, std::vector<float>{1});
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  // The first value is 2 * 1 + 3 * 10 = 32; weights that moved with the swap would give 3 * 1 + 2
  // * 10 = 23.
  EXPECT_EQ(t.values(), (std::vector<float>{32, 62, 92}));
}

TEST(Eltwise, EqualWritesInt32) {
  // Comparison follows the IEEE rules: 0.0 equals -0.0 and NaN does not equal itself, hence the 1
  // and 0 that end the result.
  const std::vector<std::pair<std::vector<float>, std::vector<float>>> cases = {
      {{1, 2, 0.0f, NAN}, {1, 3, -0.0f, NAN}}};
  OpTester t("Eltwise");
  t.input("a", {4}, cases[0].first).input("b", {4}, cases[0].second);
  t.arg("type", EQUAL).output("output", DT_INT32);
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_EQ(t.values<int32_t>(), (std::vector<int32_t>{1, 0, 1, 0}));
}

TEST(Eltwise, MalformedDefinitionsFailWithStatus) {
  {
    // One coefficient would leave the second weight unread.
    OpTester t("Eltwise");
    t.input("a", {2}, std::vector<float>{1, 2})
        .arg("type", SUM)
        .arg("coeff", std::vector<float>{2});
    EXPECT_TRUE(t.run() == Status::INVALID_ARGS);
  }
  {
    // EQUAL into a one-byte output would write past its buffer.
    OpTester t("Eltwise");
    t.input("a", {2}, std::vector<float>{1, 2}).arg("type", EQUAL).output("output", DT_UINT8);
    EXPECT_TRUE(t.run() == Status::INVALID_ARGS);
  }
  {
    OpTester t("Eltwise");
    // A dimension of 0 meets one of 1. The 1 would otherwise stretch to the other size, yet these
    // operands are refused.
    t.input("a", {2, 0}, std::vector<float>{}).input("b", {2, 1}, std::vector<float>{1, 2});
    t.arg("type", SUM);
    EXPECT_TRUE(t.run() == Status::INVALID_ARGS);
  }
  // Operands that do not broadcast: tail dimensions, and with a data format
  // channels that differ, an operand that is not 4-D or planes of other sizes.
  struct Shapes {
    // In the last pair, planes of 2 x 4 and 4 x 2 hold eight elements each, so comparing counts
    // alone would accept them. {2, 3} with an empty b is a single operand that is not 4-D.
    std::vector<index_t> a, b;
    int data_format;
  } shapes[] = {
      {{2, 3}, {4, 3}, 0},
      {{1, 8, 1, 1}, {1, 4, 1, 1}, 1},
      {{2, 3}, {}, 1},
      {{1, 3, 4, 4}, {1, 3, 2, 2}, 1},
      {{1, 2, 2, 4}, {1, 2, 4, 2}, 1},
  };
  for (const Shapes& c : shapes) {
    OpTester t("Eltwise");
    index_t na = 1, nb = 1;
    for (index_t d : c.a) na *= d;
    for (index_t d : c.b) nb *= d;
    t.input("a", c.a, std::vector<float>(static_cast<size_t>(na), 1.f));
    if (!c.b.empty()) t.input("b", c.b, std::vector<float>(static_cast<size_t>(nb), 1.f));
    t.arg("type", SUM);
    if (c.data_format) t.arg("has_data_format", c.data_format);
    EXPECT_TRUE(t.run() == Status::INVALID_ARGS);
  }
}

// A kind the operands' layout cannot compute, or a clip without a range,
// fails the run with a status (a damaged model's type, coefficients or
// shapes); more than two inputs stop the operator, as the engine refuses
// them when it is created.
TEST(Eltwise, KindsTheLayoutCannotComputeFailWithStatus) {
  // A type below 0 leaves the argument out; the first case shows that the operator then reports
  // kind 13.
  auto run = [](int type, const Operand& a, const Operand& b, int data_format,
                const std::vector<float>& coeff) {
    OpTester t("Eltwise");
    t.input("a", a.shape, a.values);
    if (!b.values.empty()) t.input("b", b.shape, b.values);
    if (type >= 0) t.arg("type", type);
    if (data_format) t.arg("has_data_format", data_format);
    if (!coeff.empty()) t.arg("coeff", coeff);
    return t.run();
  };
  const Operand a6 = {{2, 3}, {1, 2, 3, 4, 5, 6}};
  // The table's rows run the operator while it is built. A clip range needs two values with the
  // first strictly below the second, so {3, 3} is refused as well as {6, 0}.
  const struct {
    const char* what;
    Status status;
    const char* message;
  } cases[] = {
      {"no type", run(-1, a6, {}, 0, {}), "Eltwise op not support type 13"},
      {"NEG over a general broadcast", run(NEG, {{2, 1, 3}, a6.values}, {{4, 1}, {1, 2, 3, 4}}, 0, {}),
       "Eltwise op not support type 6"},
      {"CLIP over a channel broadcast", run(CLIP, {{1, 2, 1, 2}, {1, 2, 3, 4}}, {{2}, {1, 2}}, 1, {0, 6}),
       "Eltwise op not support type 12"},
      {"CLIP range reversed", run(CLIP, a6, {}, 0, {6, 0}), "Clip's min/max values are not correct."},
      {"CLIP range empty", run(CLIP, a6, {}, 0, {3, 3}), "Clip's min/max values are not correct."},
      {"CLIP of one value", run(CLIP, a6, {}, 0, {1}), "Clip's min/max values are not correct."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.status == Status::INVALID_ARGS) << c.what;
    EXPECT_NE(c.status.information().find(c.message), std::string::npos) << c.what << ": " << c.status.information();
  }
  // The same two kinds succeed on a single input with a proper range, so the failures above come
  // from the range or the layout, not from the kind.
  EXPECT_TRUE(run(CLIP, a6, {}, 0, {2, 5}) == Status::SUCCESS);
  EXPECT_TRUE(run(NEG, a6, {}, 0, {}) == Status::SUCCESS);
}

// EXPECT_DEATH runs the block in a child process and matches the message against its stderr. The
// block has to end the process: merely returning a status would fail the test.
TEST(EltwiseDeathTest, ThreeInputsStop) {
  EXPECT_DEATH(
      {
        OpTester t("Eltwise");
        t.input("a", {1}, std::vector<float>{1})
            .input("b", {1}, std::vector<float>{1})
            .input("c", {1}, std::vector<float>{1});
        (void)t.run();
      },
      "Element-Wise does not support 3 or higher inputs");
}

}  // namespace
}  // namespace test
}  // namespace ops
}  // namespace qvd
