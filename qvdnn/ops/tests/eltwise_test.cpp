#include "qvdnn/ops/eltwise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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
  int scalar_index;  // -1: default
  float scalar;      // NaN: default
  int data_format;
  std::vector<index_t> out_shape;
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
  if (!std::isnan(c.scalar)) t.arg("scalar_input", c.scalar);
  if (c.data_format) t.arg("has_data_format", c.data_format);
}

TEST(Eltwise, KindsOperandOrderAndBroadcasts) {
  const float kDefault = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> a6 = {1, 2, 3, 4, 5, 6};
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

TEST(Eltwise, WeightedSumKeepsItsCoefficientsAcrossRuns) {
  // The second run swaps the operands; the weights stay with P and Q.
  OpTester t("Eltwise");
  t.input("a", {3}, std::vector<float>{1, 2, 3}).input("b", {3}, std::vector<float>{10, 20, 30});
  t.arg("type", SUM).arg("coeff", std::vector<float>{2, 3});
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  t.set_input("a", {1}, std::vector<float>{1});
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_EQ(t.values(), (std::vector<float>{32, 62, 92}));
}

TEST(Eltwise, EqualWritesInt32) {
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
    t.input("a", {2, 0}, std::vector<float>{}).input("b", {2, 1}, std::vector<float>{1, 2});
    t.arg("type", SUM);
    EXPECT_TRUE(t.run() == Status::INVALID_ARGS);
  }
}

TEST(EltwiseDeathTest, FatalChecks) {
  auto run = [](int type, const Operand& a, const Operand& b, int data_format,
                const std::vector<float>& coeff) {
    OpTester t("Eltwise");
    t.input("a", a.shape, a.values);
    if (!b.values.empty()) t.input("b", b.shape, b.values);
    if (type >= 0) t.arg("type", type);
    if (data_format) t.arg("has_data_format", data_format);
    if (!coeff.empty()) t.arg("coeff", coeff);
    (void)t.run();
  };
  const Operand a6 = {{2, 3}, {1, 2, 3, 4, 5, 6}};
  EXPECT_DEATH(run(-1, a6, {}, 0, {}), "Eltwise op not support type 13");
  EXPECT_DEATH(run(SUB, a6, {{4, 3}, std::vector<float>(12, 1)}, 0, {}),
               "only support tail dimensions broadcast");
  EXPECT_DEATH(run(NEG, {{2, 1, 3}, a6.values}, {{4, 1}, {1, 2, 3, 4}}, 0, {}),
               "Eltwise op not support type 6");
  EXPECT_DEATH(run(CLIP, a6, {}, 0, {6, 0}), "Clip's min/max values are not correct.");
  EXPECT_DEATH(run(CLIP, a6, {}, 0, {3, 3}), "Clip's min/max values are not correct.");
  EXPECT_DEATH(run(CLIP, a6, {}, 0, {1}), "Clip's min/max values are not correct.");
  EXPECT_DEATH(run(CLIP, {{1, 2, 1, 2}, {1, 2, 3, 4}}, {{2}, {1, 2}}, 1, {0, 6}),
               "Eltwise op not support type 12");
  EXPECT_DEATH(run(SUM, {{1, 8, 1, 1}, std::vector<float>(8, 1)},
                   {{1, 4, 1, 1}, std::vector<float>(4, 1)}, 1, {}),
               "only support broadcast channel dimension");
  EXPECT_DEATH(run(SUM, a6, {}, 1, {}), "only support broadcast channel dimension");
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
