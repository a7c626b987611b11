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
  // A window row of eight cells goes to 8 lanes added pairwise: 2^24 and
  // three 1s give 2^24 + 2 there, and 2^24 added in order.
  constexpr float k24 = 16777216.f;
  // (Nine columns: a window over the whole plane takes the plane's pool.)
  const std::vector<float> lanes8 = {k24, 1, 1, 1, 0, 0, 0, 0, 0};
  std::vector<float> rows3x8(24);  // 10 r + c
  for (int i = 0; i < 24; ++i) rows3x8[i] = static_cast<float>(i / 8 * 10 + i % 8);
  std::vector<float> ramp16(16);  // c
  for (int i = 0; i < 16; ++i) ramp16[i] = static_cast<float>(i);
  const PoolCase cases[] = {
      {"avg, a row of eight in lanes", 1, {1, 1, 1, 9}, lanes8, {1, 8}, {1, 1}, {}, {}, 0, -1, {1, 1, 1, 2},
       {(k24 + 2) / 8, 3.f / 8}},
      // rows 0 and 2: (28 + 188) / 16
      {"avg, dilated rows of eight", 1, {1, 1, 3, 8}, rows3x8, {2, 8}, {1, 1}, {}, {2, 1}, 0, -1, {1, 1, 1, 1},
       {13.5f}},
      // eight taps two apart, not a row of eight: (0 + 2 + .. + 14) / 8, (1 + .. + 15) / 8
      {"avg, dilated columns of eight", 1, {1, 1, 1, 16}, ramp16, {1, 8}, {1, 1}, {}, {1, 2}, 0, -1,
       {1, 1, 1, 2}, {7, 8}},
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

// A pool over whole planes sums eight blocks of rows (block b is rows
// b * h / 8 to (b + 1) * h / 8), each in 8 lanes with its last cells added
// after them, then the lanes and the blocks pairwise.
float block_rule_average(const float* plane, index_t h, index_t w) {
  float blocks[8];
  for (index_t b = 0; b < 8; ++b) {
    const float* cells = plane + b * h / 8 * w;
    const index_t n = ((b + 1) * h / 8 - b * h / 8) * w;
    float lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    index_t i = 0;
    for (; i + 8 <= n; i += 8)
      for (int l = 0; l < 8; ++l) lanes[l] += cells[i + l];
    float sum = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
    for (; i < n; ++i) sum += cells[i];
    blocks[b] = sum;
  }
  const float* s = blocks;
  return (((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]))) / static_cast<float>(h * w);
}

TEST(Pooling, WholePlaneAverageAddsBlocksOfRowsPairwise) {
  constexpr float k24 = 16777216.f;  // 2^24: adding 1 to it alone rounds back to it
  std::vector<float> column(64, 0.f);  // 8 x 8: 2^24, then a 1 in each other row
  for (int r = 0; r < 8; ++r) column[r * 8] = r == 0 ? k24 : 1.f;
  std::vector<float> tail(20, 0.f);  // 2 x 10: the row's last two cells come after its lanes
  tail[0] = k24;
  tail[8] = tail[9] = 1.f;
  const struct {
    const char* what;
    std::vector<index_t> shape;
    std::vector<float> in;
    float out;
  } cases[] = {
      // in order, or by lanes over the rows, the 1s would be lost
      {"rows pairwise", {1, 1, 8, 8}, column, (k24 + 6) / 64},
      // added to the lanes, the two 1s would make 2^24 + 2
      {"last cells after the lanes", {1, 1, 2, 10}, tail, k24 / 20},
  };
  for (const auto& c : cases) {
    for (int threads : {1, 4}) {
      OpTester t("Pooling", threads);
      t.input("x", c.shape, c.in).arg("pooling_type", 1);
      t.arg("kernels", std::vector<int64_t>{c.shape[2], c.shape[3]}).arg("strides", std::vector<int64_t>{1, 1});
      t.arg("padding", int{VALID});
      ASSERT_TRUE(t.run() == Status::SUCCESS) << c.what;
      EXPECT_EQ(t.values(), std::vector<float>{c.out}) << c.what << ", " << threads << " threads";
    }
  }
}

// Tall planes split over blocks of rows, small ones over planes, and both
// give the rule's bits on any number of threads.
TEST(Pooling, WholePlaneAverageSameOnAnyThreads) {
  const struct {
    std::vector<index_t> shape;
  } cases[] = {{{1, 3, 64, 64}}, {{2, 3, 33, 40}}, {{1, 20, 16, 16}}, {{1, 1, 128, 12}}};
  for (const auto& c : cases) {
    const index_t h = c.shape[2], w = c.shape[3], planes = c.shape[0] * c.shape[1];
    std::vector<float> in(static_cast<size_t>(planes * h * w));
    for (size_t i = 0; i < in.size(); ++i)
      in[i] = static_cast<float>((i * 7919) % 1000) * (i % 3 == 0 ? 1000.f : 0.001f) - 250.f;
    std::vector<float> want(static_cast<size_t>(planes));
    for (index_t p = 0; p < planes; ++p) want[p] = block_rule_average(in.data() + p * h * w, h, w);
    for (int threads : {1, 3, 4}) {
      OpTester t("Pooling", threads);
      t.input("x", c.shape, in).arg("pooling_type", 1);
      t.arg("kernels", std::vector<int64_t>{h, w}).arg("strides", std::vector<int64_t>{1, 1});
      t.arg("padding", int{VALID});
      ASSERT_TRUE(t.run() == Status::SUCCESS);
      EXPECT_EQ(t.values(), want) << h << " x " << w << ", " << threads << " threads";
    }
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

// Windows wholly in the padding read no cell: the average is the zero
// point (0, as in the float kernel), the maximum the lowest byte.
TEST(Pooling, Uint8WindowsWhollyInPadding) {
  const struct {
    int type;
    uint8_t empty;
  } cases[] = {{1, 3}, {2, 0}};
  for (const auto& c : cases) {
    OpTester t("Pooling");
    t.input("x", {1, 1, 1, 2}, std::vector<uint8_t>{7, 9}).quant("x", 0.5f, 3).arg("T", int{DT_UINT8});
    t.arg("pooling_type", c.type).arg("kernels", std::vector<int64_t>{1, 1});
    t.arg("strides", std::vector<int64_t>{2, 2}).arg("padding_values", std::vector<int64_t>{4, 4});
    ASSERT_TRUE(t.run() == Status::SUCCESS) << c.type;
    EXPECT_EQ(t.shape(), (std::vector<index_t>{1, 3, 3, 2}));
    std::vector<uint8_t> want(18, c.empty);
    want[8] = 7;  // the middle pixel's window is the input
    want[9] = 9;
    EXPECT_EQ(t.values<uint8_t>(), want) << c.type;
  }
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
