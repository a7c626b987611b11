#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "qvdnn/ops/common/conv_pool_2d_util.h"
#include "qvdnn/ops/tests/op_tester.h"

namespace qvd {
namespace ops {
namespace test {
namespace {

struct PoolCase {
  const char* what;
  int type;  // 0: default (average)
  std::vector<index_t> in_shape;
  std::vector<float> in;
  std::vector<int64_t> kernels, strides, paddings, dilations;
  int padding;     // -1: default
  int round_mode;  // -1: default
  std::vector<index_t> out_shape;
  std::vector<float> out;
};

TEST(Pooling, FloatWindows) {
  const std::vector<float> p3 = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const PoolCase cases[] = {
      {"avg, explicit padding cut by border",
       1,
       {1, 1, 3, 3},
       p3,
       {2, 2},
       {2, 2},
       {1, 1},
       {},
       -1,
       0,
       {1, 1, 2, 2},
       {3, 4.5f, 7.5f, 9}},
      {"round mode 1 adds a window",
       1,
       {1, 1, 3, 3},
       p3,
       {2, 2},
       {2, 2},
       {0, 0},
       {},
       -1,
       1,
       {1, 1, 2, 2},
       {3, 4.5f, 7.5f, 9}},
      {"round mode defaults to up",
       1,
       {1, 1, 3, 3},
       p3,
       {2, 2},
       {2, 2},
       {0, 0},
       {},
       -1,
       -1,
       {1, 1, 2, 2},
       {3, 4.5f, 7.5f, 9}},
      {"round mode 0", 1, {1, 1, 3, 3}, p3, {2, 2}, {2, 2}, {0, 0}, {}, -1, 0, {1, 1, 1, 1}, {3}},
      {"max, SAME default",
       2,
       {1, 1, 3, 3},
       p3,
       {3, 3},
       {2, 2},
       {},
       {},
       -1,
       -1,
       {1, 1, 2, 2},
       {5, 6, 8, 9}},
      {"max, VALID",
       2,
       {1, 2, 2, 2},
       {1, 5, 3, 2, -1, -4, -3, -2},
       {2, 2},
       {1, 1},
       {},
       {},
       0,
       -1,
       {1, 2, 1, 1},
       {5, -1}},
      {"average is the default",
       0,
       {1, 1, 2, 2},
       {1, 2, 3, 4},
       {2, 2},
       {1, 1},
       {},
       {},
       0,
       -1,
       {1, 1, 1, 1},
       {2.5f}},
      {"dilated max", 2, {1, 1, 3, 3}, p3, {2, 2}, {1, 1}, {}, {2, 2}, 0, -1, {1, 1, 1, 1}, {9}},
      {"max window wholly in padding",
       2,
       {1, 1, 1, 1},
       {7},
       {1, 1},
       {2, 2},
       {4, 4},
       {},
       -1,
       1,
       {1, 1, 3, 3},
       {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX, 7, -FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}},
      // The average of no cells is 0 rather than 0 / 0.
      {"avg window wholly in padding",
       1,
       {1, 1, 1, 1},
       {7},
       {1, 1},
       {2, 2},
       {4, 4},
       {},
       -1,
       1,
       {1, 1, 3, 3},
       {0, 0, 0, 0, 7, 0, 0, 0, 0}},
  };
  for (const PoolCase& c : cases) {
    OpTester t("Pooling");
    t.input("x", c.in_shape, c.in).arg("kernels", c.kernels).arg("strides", c.strides);
    if (c.type) t.arg("pooling_type", c.type);
    if (!c.paddings.empty()) t.arg("padding_values", c.paddings);
    if (!c.dilations.empty()) t.arg("dilations", c.dilations);
    if (c.padding >= 0) t.arg("padding", c.padding);
    if (c.round_mode >= 0) t.arg("round_mode", c.round_mode);
    ASSERT_TRUE(t.run() == Status::SUCCESS) << c.what;
    EXPECT_EQ(t.shape(), c.out_shape) << c.what;
    EXPECT_EQ(t.values(), c.out) << c.what;
  }
}

TEST(Pooling, Uint8) {
  // NHWC 1 x 2 x 2 x 2, channels interleaved.
  const std::vector<uint8_t> in = {1, 10, 2, 20, 2, 30, 1, 41};
  const struct {
    int type;
    std::vector<int64_t> kernels, strides;
    std::vector<index_t> out_shape;
    std::vector<uint8_t> out;
  } cases[] = {
      {1, {2, 2}, {1, 1}, {1, 1, 1, 2}, {2, 25}},  // (6 + 2) / 4, (101 + 2) / 4
      {2, {2, 2}, {1, 1}, {1, 1, 1, 2}, {2, 41}},
      {1, {1, 2}, {1, 1}, {1, 2, 1, 2}, {2, 15, 2, 36}},
  };
  for (const auto& c : cases) {
    OpTester t("Pooling");
    t.input("x", {1, 2, 2, 2}, in).quant("x", 0.25f, 7).arg("T", int{DT_UINT8});
    t.arg("pooling_type", c.type).arg("kernels", c.kernels).arg("strides", c.strides);
    t.arg("padding", int{VALID});
    ASSERT_TRUE(t.run() == Status::SUCCESS);
    EXPECT_EQ(t.shape(), c.out_shape);
    EXPECT_EQ(t.values<uint8_t>(), c.out);
    EXPECT_EQ(t.tensor()->scale(), 0.25f);
    EXPECT_EQ(t.tensor()->zero_point(), 7);
  }
}

TEST(Pooling, Uint8MaxUsesOnlyCellsInsideTheInput) {
  OpTester t("Pooling");
  t.input("x", {1, 2, 2, 1}, std::vector<uint8_t>{5, 9, 3, 4}).arg("T", int{DT_UINT8});
  t.arg("pooling_type", 2).arg("kernels", std::vector<int64_t>{2, 2});
  t.arg("strides", std::vector<int64_t>{1, 1});  // SAME: windows cut at the bottom and right
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_EQ(t.values<uint8_t>(), (std::vector<uint8_t>{9, 9, 4, 4}));
}

TEST(Pooling, MalformedArgumentsFailWithStatus) {
  const std::vector<std::vector<int64_t>> bad_kernels = {{}, {2}, {0, 2}};
  for (const auto& k : bad_kernels) {
    OpTester t("Pooling");
    t.input("x", {1, 1, 2, 2}, std::vector<float>(4, 1)).arg("strides", std::vector<int64_t>{1, 1});
    if (!k.empty()) t.arg("kernels", k);
    EXPECT_TRUE(t.run() == Status::INVALID_ARGS);
  }
  OpTester no_strides("Pooling");
  no_strides.input("x", {1, 1, 2, 2}, std::vector<float>(4, 1));
  no_strides.arg("kernels", std::vector<int64_t>{2, 2});
  EXPECT_TRUE(no_strides.run() == Status::INVALID_ARGS);
  OpTester too_big("Pooling");
  too_big.input("x", {1, 1, 2, 2}, std::vector<float>(4, 1)).arg("padding", int{VALID});
  too_big.arg("kernels", std::vector<int64_t>{3, 3}).arg("strides", std::vector<int64_t>{1, 1});
  EXPECT_TRUE(too_big.run() == Status::INVALID_ARGS);
}

TEST(PoolingDeathTest, FatalChecks) {
  auto run = [](int type, bool u8, std::vector<int64_t> dilations) {
    OpTester t("Pooling");
    if (u8) {
      t.input("x", {1, 2, 2, 1}, std::vector<uint8_t>(4, 1)).arg("T", int{DT_UINT8});
    } else {
      t.input("x", {1, 1, 2, 2}, std::vector<float>(4, 1));
    }
    t.arg("pooling_type", type).arg("kernels", std::vector<int64_t>{1, 1});
    t.arg("strides", std::vector<int64_t>{1, 1}).arg("dilations", dilations);
    (void)t.run();
  };
  EXPECT_DEATH(run(0, false, {1, 1}), "not implemented");
  EXPECT_DEATH(run(3, true, {1, 1}), "not implemented");
  EXPECT_DEATH(run(1, true, {2, 2}), "Quantized pooling does not support dilation > 1 yet.");
}

}  // namespace
}  // namespace test
}  // namespace ops
}  // namespace qvd
