/*
 * Builds small Concat graphs and checks the joined values, the output shapes and the statuses
 * returned for refused inputs. A test sets inputs, arguments and quantisation parameters on an
 * OpTester, calls run(), and reads shape(), values() or op() after that. Float inputs to be joined
 * start at different numbers, so the expected output shows which input a value came from. The
 * uint8 tests compare codes after conversion to the output's scale and zero point.
 */
#include "qvdnn/ops/concat.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qvdnn/ops/tests/op_tester.h"

namespace qvd {
namespace ops {
namespace test {
namespace {

std::vector<float> iota(int n, float from) {
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i) v[i] = from + i;
  return v;
}

TEST(Concat, JoinsAlongTheAxis) {
  const struct {
    const char* what;
    int64_t axis;
    int data_format;
    std::vector<index_t> a, b;
    std::vector<index_t> out_shape;
    std::vector<float> out;
  } cases[] = {
      {"axis 0 copies whole inputs", 0, 0, {1, 2}, {2, 2}, {3, 2}, {0, 1, 10, 11, 12, 13}},
      {"axis 1", 1, 0, {2, 1}, {2, 2}, {2, 3}, {0, 10, 11, 1, 12, 13}},
      {"axis -1", -1, 0, {2, 1}, {2, 2}, {2, 3}, {0, 10, 11, 1, 12, 13}},
  };
  // For axis 1, a = {0, 1} is 2 x 1 and b = {10, 11, 12, 13} is 2 x 2, so the output rows are 0,
  // 10, 11 and 1, 12, 13.
  for (const auto& c : cases) {
    index_t na = 1, nb = 1;
    for (index_t d : c.a) na *= d;
    for (index_t d : c.b) nb *= d;
    OpTester t("Concat");
    t.input("a", c.a, iota(na, 0)).input("b", c.b, iota(nb, 10)).arg("axis", c.axis);
    ASSERT_TRUE(t.run() == Status::SUCCESS) << c.what;
    EXPECT_EQ(t.shape(), c.out_shape) << c.what;
    EXPECT_EQ(t.values(), c.out) << c.what;
  }
}

// Axis -1 on rank 4 becomes -1 + 4 = 3 on the first run. The second run uses the same tester, so
// adding the rank again to the stored axis would give 7 and fail.
TEST(Concat, NegativeAxisIsNormalisedOnce) {
  OpTester t("Concat");
  t.input("a", {1, 1, 1, 2}, iota(2, 0)).input("b", {1, 1, 1, 1}, iota(1, 5));
  t.arg("axis", -1);
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_EQ(dynamic_cast<ConcatOpBase*>(t.op())->axis(), 3);
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_EQ(t.values(), (std::vector<float>{0, 1, 5}));
}

TEST(Concat, SingleInputAndDataFormatAxis) {
  OpTester one("Concat");
  one.input("a", {2, 2}, iota(4, 3)).arg("axis", 1);
  ASSERT_TRUE(one.run() == Status::SUCCESS);
  EXPECT_EQ(one.values(), iota(4, 3));

  // With has_data_format set, axis 3 means channels, which these tensors hold in dimension 1, so 8
  // + 2 = 10 channels come out. a fills 8 x 4 x 4 = 128 values, hence index 127 is its last value
  // and 128 is b's first.
  OpTester t("Concat");
  t.input("a", {1, 8, 4, 4}, iota(128, 0)).input("b", {1, 2, 4, 4}, iota(32, 500));
  t.arg("axis", 3).arg("has_data_format", 1);
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_EQ(t.shape(), (std::vector<index_t>{1, 10, 4, 4}));
  const std::vector<float> out = t.values();
  EXPECT_EQ(out[127], 127.f);
  EXPECT_EQ(out[128], 500.f);
}

TEST(Concat, DefaultAxisIsThree) {
  OpTester t("Concat");
  t.input("a", {1, 1, 1, 2}, iota(2, 0)).input("b", {1, 1, 1, 1}, iota(1, 5));
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_EQ(t.shape(), (std::vector<index_t>{1, 1, 1, 3}));
}

TEST(Concat, Int32) {
  OpTester t("Concat");
  t.input("a", {2}, std::vector<int32_t>{1, 2}).input("b", {1}, std::vector<int32_t>{7});
  t.arg("T", int{DT_INT32}).arg("axis", 0);
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_EQ(t.values<int32_t>(), (std::vector<int32_t>{1, 2, 7}));
}

TEST(Concat, Uint8RequantisesMismatchedInputs) {
  OpTester t("Concat");
  // The real value is scale x (code - zero point): 13 gives 1.5 and rounds to 2, 11 gives 0.5 and
  // rounds to 1, 255 gives 122.5 and rounds to 123, 0 gives -5 and clamps to 0. b already has the
  // output's parameters and comes through unchanged.
  t.input("a", {4}, std::vector<uint8_t>{13, 11, 255, 0}).quant("a", 0.5f, 10);
  t.input("b", {2}, std::vector<uint8_t>{200, 3}).quant("b", 1.0f, 0);
  t.arg("T", int{DT_UINT8}).arg("axis", 0).quant("output", 1.0f, 0);
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_EQ(t.values<uint8_t>(), (std::vector<uint8_t>{2, 1, 123, 0, 200, 3}));
}

// Codes one step inside either clamp are kept as they are.
TEST(Concat, Uint8RequantisationKeepsCodesNextToTheClamps) {
  OpTester t("Concat");
  t.input("a", {4}, std::vector<uint8_t>{127, 128, 126, 0}).quant("a", 2.0f, 0);  // 254, 256, 252, 0
  t.input("b", {3}, std::vector<uint8_t>{2, 1, 3}).quant("b", 0.5f, 0);           // 1, 0.5, 1.5
  t.arg("T", int{DT_UINT8}).arg("axis", 0).quant("output", 1.0f, 0);
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_EQ(t.values<uint8_t>(), (std::vector<uint8_t>{254, 255, 252, 0, 1, 1, 2}));
}

TEST(Concat, MismatchedElementTypeFailsWithStatus) {
  OpTester t("Concat");
  t.input("a", {2}, std::vector<float>{1, 2}).input("b", {2}, std::vector<uint8_t>{1, 2});
  t.arg("axis", 0);
  EXPECT_TRUE(t.run() == Status::INVALID_ARGS);
}

// An axis, rank or dimension that a damaged model makes inconsistent fails
// the run with a status and says what differs.
TEST(Concat, InconsistentInputsFailWithStatus) {
  struct Case {
    const char* what;
    std::function<void(OpTester&)> build;
    // Part of the status text. Axis -6 on rank 4 is reported as -6 + 4 = -2, the value after
    // normalising.
    const char* message;
  };
  const Case cases[] = {
      {"axis out of range",
       [](OpTester& t) { t.input("a", {1, 2, 3, 4}, std::vector<float>(24)).arg("axis", -6); },
       "Expected concatenating axis in the range [-4, 4], but got -2"},
      {"other dimension",
       [](OpTester& t) {
         // Without has_data_format, axis 3 stays dimension 3, so the 8 and 2 in dimension 1 would
         // have to match.
         t.input("a", {1, 8, 4, 4}, std::vector<float>(128)).input("b", {1, 2, 4, 4}, std::vector<float>(32));
         t.arg("axis", 3);
       },
       "Dimensions of inputs should equal except axis: 2!=8."},
      {"other rank",
       [](OpTester& t) {
         t.input("a", {2, 2}, std::vector<float>(4)).input("b", {4}, std::vector<float>(4)).arg("axis", 0);
       },
       "Ranks of all input tensors must be same."},
      {"uint8 other dimension",
       [](OpTester& t) {
         // A usable output scale leaves dimension 1, 3 against 2, as the reason for the status.
         t.input("a", {2, 3}, std::vector<uint8_t>(6)).input("b", {2, 2}, std::vector<uint8_t>(4));
         t.arg("T", int{DT_UINT8}).arg("axis", 0).quant("output", 1.0f, 0);
       },
       "Dimensions of inputs should equal except axis."},
      {"uint8 output scale 0",
       [](OpTester& t) { t.input("a", {2}, std::vector<uint8_t>(2)).arg("T", int{DT_UINT8}).arg("axis", 0); },
       "the quantized output's scale is 0"},
  };
  for (const Case& c : cases) {
    OpTester t("Concat");
    c.build(t);
    const Status status = t.run();
    EXPECT_TRUE(status == Status::INVALID_ARGS) << c.what;
    EXPECT_NE(status.information().find(c.message), std::string::npos) << c.what << ": " << status.information();
  }
}

}  // namespace
}  // namespace test
}  // namespace ops
}  // namespace qvd
