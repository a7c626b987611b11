#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_resize_bilinear(OpRegistry*);
void register_resize_bicubic(OpRegistry*);
void register_resize_nearest_neighbor(OpRegistry*);
const float* bicubic_coefficient_table();
}  // namespace qvd::ops

using qvd::Status;
using qvd::testing::OpTester;

namespace {

std::vector<float> randomValues(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.f, 1.f);
  std::vector<float> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

// Bilinear in double with the engine's coordinate rule.
double bilinearRef(const std::vector<float>& p, int H, int W, int y, int x, double sy, double sx) {
  const double fy = sy * y, fx = sx * x;
  const int y0 = std::min(static_cast<int>(fy), H - 1), x0 = std::min(static_cast<int>(fx), W - 1);
  const int y1 = std::min(y0 + 1, H - 1), x1 = std::min(x0 + 1, W - 1);
  const double dy = fy - y0, dx = fx - x0;
  const double top = p[y0 * W + x0] * (1 - dx) + p[y0 * W + x1] * dx;
  const double bot = p[y1 * W + x0] * (1 - dx) + p[y1 * W + x1] * dx;
  return top * (1 - dy) + bot * dy;
}

}  // namespace

TEST(ResizeBilinear, FloatMatchesReference) {
  struct Case { int H, W, OH, OW; bool align; };
  for (auto c : {Case{5, 7, 9, 13, false}, Case{5, 7, 9, 13, true}, Case{8, 8, 3, 5, false}, Case{4, 6, 1, 1, true}}) {
    OpTester t(3);
    qvd::ops::register_resize_bilinear(t.registry());
    const auto in = randomValues(2 * 3 * c.H * c.W, c.H * 31 + c.OW);
    t.add_input<float>("x", {2, 3, c.H, c.W}, in);
    auto op = t.op("ResizeBilinear", "r").input("x").output("y")
                  .arg("size", std::vector<int64_t>{c.OH, c.OW}).arg("align_corners", c.align);
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    ASSERT_EQ(t.tensor("y")->shape(), (std::vector<qvd::index_t>{2, 3, c.OH, c.OW}));
    const auto out = t.values<float>("y");
    auto scale = [&](int in, int o) { return c.align && o > 1 ? (in - 1.0f) / (o - 1.0f) : float(in) / float(o); };
    const double sy = scale(c.H, c.OH), sx = scale(c.W, c.OW);
    for (int pl = 0; pl < 6; ++pl) {
      const std::vector<float> plane(in.begin() + pl * c.H * c.W, in.begin() + (pl + 1) * c.H * c.W);
      for (int y = 0; y < c.OH; ++y)
        for (int x = 0; x < c.OW; ++x)
          EXPECT_NEAR(out[(pl * c.OH + y) * c.OW + x], bilinearRef(plane, c.H, c.W, y, x, sy, sx), 1e-5);
    }
  }
}

// Each interpolation step rounds a + (b - a) * f once, in the 8-lane step
// and in the tail alike. Across a row of 13 from {-1, 2, -1} (rows of one
// sample: no vertical step), columns 2 (a lane) and 8 (the tail) come out
// an ulp off when the product is rounded first; down 2 rows of 13 (columns
// of equal width: no horizontal step), row 1 is 2^-25, not 0.
TEST(ResizeBilinear, OneRoundingPerStepInLanesAndTail) {
  struct Case {
    int H, W, OH, OW;
    std::vector<float> in;
  };
  std::vector<float> rows2x13(13, -1.f);
  rows2x13.insert(rows2x13.end(), 13, 2.f);
  const Case cases[] = {{1, 3, 1, 13, {-1, 2, -1}}, {2, 13, 6, 13, rows2x13}};
  // Taps and fraction of output i of n from an input of m, as the engine
  // places them without aligned corners.
  auto tap = [](int i, int m, int n, int* lo, int* hi) {
    const float v = static_cast<float>(m) / static_cast<float>(n) * static_cast<float>(i);
    *lo = std::min(static_cast<int>(v), m - 1);
    *hi = std::min(*lo + 1, m - 1);
    return v - static_cast<float>(*lo);
  };
  for (const Case& c : cases) {
    OpTester t(3);
    qvd::ops::register_resize_bilinear(t.registry());
    t.add_input<float>("x", {1, 1, c.H, c.W}, c.in);
    auto op = t.op("ResizeBilinear", "r").input("x").output("y")
                  .arg("size", std::vector<int64_t>{c.OH, c.OW});
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    const auto out = t.values<float>("y");
    ASSERT_EQ(out.size(), static_cast<size_t>(c.OH * c.OW));
    for (int y = 0; y < c.OH; ++y) {
      for (int x = 0; x < c.OW; ++x) {
        int y0, y1, x0, x1;
        const float fy = tap(y, c.H, c.OH, &y0, &y1), fx = tap(x, c.W, c.OW, &x0, &x1);
        // One of the steps is empty here; the other's exact value fits a
        // double, so the cast is its one rounding.
        const float a = c.in[y0 * c.W + x0];
        const float b = c.H == 1 ? c.in[y0 * c.W + x1] : c.in[y1 * c.W + x0];
        const float want = static_cast<float>(a + static_cast<double>(b - a) * (c.H == 1 ? fx : fy));
        EXPECT_EQ(out[y * c.OW + x], want) << c.H << " x " << c.W << ": " << y << ", " << x;
      }
    }
  }
}

// The half-pixel extension: output i samples (i + 0.5) * scale - 0.5,
// clamped to the first and last sample; "with_complement" writes 1 - v into
// the first half of the channels and v into the second.
TEST(ResizeBilinear, HalfPixelCentersAndComplement) {
  OpTester t(3);
  qvd::ops::register_resize_bilinear(t.registry());
  t.add_input<float>("x", {1, 1, 2, 2}, {1, 2, 3, 4});
  auto op = t.op("ResizeBilinear", "r").input("x").output("y")
                .arg("size", std::vector<int64_t>{4, 4}).arg("half_pixel_centers", true)
                .arg("with_complement", true);
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  ASSERT_EQ(t.tensor("y")->shape(), (std::vector<qvd::index_t>{1, 2, 4, 4}));
  const std::vector<float> v = {1,   1.25, 1.75, 2,   1.5, 1.75, 2.25, 2.5,
                                2.5, 2.75, 3.25, 3.5, 3,   3.25, 3.75, 4};
  std::vector<float> want;
  for (float x : v) want.push_back(1 - x);
  want.insert(want.end(), v.begin(), v.end());
  EXPECT_EQ(t.values<float>("y"), want);

  // Rows of 9: the complement of the first 8 columns comes from the
  // vector step, of the last from the tail.
  {
    OpTester w(3);
    qvd::ops::register_resize_bilinear(w.registry());
    w.add_input<float>("x", {1, 1, 2, 2}, {0.25f, 0.25f, 0.25f, 0.25f});
    auto wide = w.op("ResizeBilinear", "r").input("x").output("y")
                    .arg("size", std::vector<int64_t>{1, 9}).arg("with_complement", true);
    ASSERT_EQ(w.run(wide), Status::SUCCESS);
    std::vector<float> both(9, 0.75f);
    both.insert(both.end(), 9, 0.25f);
    EXPECT_EQ(w.values<float>("y"), both);
  }

  // Sizes off the vector width, planes split into bands of rows (the last
  // tall enough for bands of both planes on three threads).
  for (auto [H, W, OH, OW] : {std::array<int, 4>{5, 7, 10, 14}, {9, 30, 4, 11}, {1, 3, 37, 1}, {11, 9, 101, 5}}) {
    OpTester u(3);
    qvd::ops::register_resize_bilinear(u.registry());
    const auto in = randomValues(2 * H * W, H * 7 + OW);
    u.add_input<float>("x", {1, 2, H, W}, in);
    auto r = u.op("ResizeBilinear", "r").input("x").output("y")
                 .arg("size", std::vector<int64_t>{OH, OW}).arg("half_pixel_centers", true);
    ASSERT_EQ(u.run(r), Status::SUCCESS);
    const auto out = u.values<float>("y");
    auto at = [](int i, int n, int o) { return std::clamp((i + 0.5) * n / o - 0.5, 0.0, n - 1.0); };
    for (int pl = 0; pl < 2; ++pl)
      for (int y = 0; y < OH; ++y)
        for (int x = 0; x < OW; ++x) {
          const double fy = at(y, H, OH), fx = at(x, W, OW);
          const int y0 = static_cast<int>(fy), x0 = static_cast<int>(fx);
          const int y1 = std::min(y0 + 1, H - 1), x1 = std::min(x0 + 1, W - 1);
          const float* p = in.data() + pl * H * W;
          const double top = p[y0 * W + x0] + (p[y0 * W + x1] - p[y0 * W + x0]) * (fx - x0);
          const double bot = p[y1 * W + x0] + (p[y1 * W + x1] - p[y1 * W + x0]) * (fx - x0);
          EXPECT_NEAR(out[(pl * OH + y) * OW + x], top + (bot - top) * (fy - y0), 1e-5) << y << " " << x;
        }
  }
}

// One operator run again on inputs of other sizes gives, bit for bit, what a
// new operator gives on each: nothing of a run's sizes carries over (the
// height or the width changed alone, or both).
TEST(ResizeBilinear, RunAgainOnOtherInputSizes) {
  for (bool half_pixel : {false, true}) {
    OpTester t(3);
    qvd::ops::register_resize_bilinear(t.registry());
    t.add_input<float>("x", {1, 2, 5, 7}, randomValues(2 * 5 * 7, 1));
    auto op = t.op("ResizeBilinear", "r").input("x").output("y")
                  .arg("size", std::vector<int64_t>{9, 12}).arg("half_pixel_centers", half_pixel);
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    for (auto [H, W] : {std::array<int, 2>{9, 4}, {5, 7}, {5, 3}, {9, 3}, {2, 7}}) {
      const auto in = randomValues(static_cast<size_t>(2 * H * W), H * 13 + W);
      qvd::Tensor* x = t.tensor("x");
      ASSERT_EQ(x->resize({1, 2, H, W}), Status::SUCCESS);
      {
        qvd::TensorMapGuard guard(x);
        std::copy(in.begin(), in.end(), x->mutable_data<float>());
      }
      ASSERT_EQ(t.run_again(), Status::SUCCESS);
      OpTester fresh(3);
      qvd::ops::register_resize_bilinear(fresh.registry());
      fresh.add_input<float>("x", {1, 2, H, W}, in);
      auto again = fresh.op("ResizeBilinear", "r").input("x").output("y")
                       .arg("size", std::vector<int64_t>{9, 12}).arg("half_pixel_centers", half_pixel);
      ASSERT_EQ(fresh.run(again), Status::SUCCESS);
      EXPECT_EQ(t.values<float>("y"), fresh.values<float>("y")) << H << "x" << W << " half pixel " << half_pixel;
    }
  }
}

TEST(ResizeBilinear, EqualSizeCopiesAndUint8Path) {
  OpTester t(2);
  qvd::ops::register_resize_bilinear(t.registry());
  const auto in = randomValues(1 * 2 * 4 * 5, 7);
  t.add_input<float>("x", {1, 2, 4, 5}, in);
  auto same = t.op("ResizeBilinear", "same").input("x").output("y")
                  .arg("size", std::vector<int64_t>{4, 5}).arg("align_corners", true);
  ASSERT_EQ(t.run(same), Status::SUCCESS);
  EXPECT_EQ(t.values<float>("y"), in);

  // NHWC bytes: a horizontal ramp doubles to its midpoints, rounded half away from zero
  t.add_input<uint8_t>("q", {1, 1, 2, 1}, {10, 21});
  auto q = t.op("ResizeBilinear", "q").input("q").output("qo").arg("T", static_cast<int>(qvd::DT_UINT8))
               .arg("size", std::vector<int64_t>{1, 4});
  ASSERT_EQ(t.run(q), Status::SUCCESS);
  EXPECT_EQ(t.values<uint8_t>("qo"), (std::vector<uint8_t>{10, 16, 21, 21}));
}

// NHWC bytes [1, 2, 2, 2] to 3 x 3 with align corners (scale 0.5 both
// ways): channel 0 blends unequal corners, channel 1's midpoints lie at
// .5 and round away from zero (10.5 -> 11, 12.5 -> 13).
TEST(ResizeBilinear, Uint8NhwcAlignCornersRoundsHalvesAway) {
  OpTester t(2);
  qvd::ops::register_resize_bilinear(t.registry());
  t.add_input<uint8_t>("q", {1, 2, 2, 2}, {0, 10, 100, 11, 200, 12, 40, 13});
  auto q = t.op("ResizeBilinear", "q").input("q").output("qo").arg("T", static_cast<int>(qvd::DT_UINT8))
               .arg("size", std::vector<int64_t>{3, 3}).arg("align_corners", true);
  ASSERT_EQ(t.run(q), Status::SUCCESS);
  ASSERT_EQ(t.tensor("qo")->shape(), (std::vector<qvd::index_t>{1, 3, 3, 2}));
  EXPECT_EQ(t.values<uint8_t>("qo"), (std::vector<uint8_t>{0, 10, 50, 11, 100, 11,     //
                                                           100, 11, 85, 12, 70, 12,    //
                                                           200, 12, 120, 13, 40, 13}));
}

TEST(ResizeBilinear, DamagedSizeOrInputFailsWithStatus) {
  auto run = [](std::vector<qvd::index_t> shape, std::vector<int64_t> size, bool bytes = false) {
    OpTester t;
    qvd::ops::register_resize_bilinear(t.registry());
    size_t n = 1;
    for (auto d : shape) n *= d;
    if (bytes) {
      t.add_input<uint8_t>("x", shape, std::vector<uint8_t>(n, 1));  // the float kernel would read past it
    } else {
      t.add_input<float>("x", shape, std::vector<float>(n, 1.f));
    }
    auto op = t.op("ResizeBilinear", "r").input("x").output("y");
    if (!size.empty()) op.arg("size", size);
    return t.run(op);
  };
  const struct {
    std::vector<qvd::index_t> shape;
    std::vector<int64_t> size;
    const char* message;
    bool bytes = false;
  } cases[] = {
      {{1, 1, 2, 2}, {4, 4}, "1-byte elements, expected 4", true},
      {{1, 1, 2, 2}, {}, "\"size\" must be positive"},
      {{1, 1, 2, 2}, {0, 4}, "\"size\" must be positive"},
      {{1, 2, 2}, {4, 4}, "input must be 4-dimensional.3"},
      {{1, 1, 2, 2}, {4}, "\"size\" must hold 2 values"},
  };
  for (const auto& c : cases) {
    const Status status = run(c.shape, c.size, c.bytes);
    EXPECT_EQ(status, Status::INVALID_ARGS) << c.message;
    EXPECT_NE(status.information().find(c.message), std::string::npos) << status.information();
  }
  EXPECT_EQ(run({1, 1, 2, 2}, {4, 4}), Status::SUCCESS);
}

TEST(ResizeBicubic, HalvingPicksSamplesAndFlatStaysFlat) {
  OpTester t(2);
  qvd::ops::register_resize_bicubic(t.registry());
  const auto in = randomValues(1 * 1 * 8 * 8, 3);
  t.add_input<float>("x", {1, 1, 8, 8}, in);
  auto half = t.op("ResizeBicubic", "h").input("x").output("y").arg("size", std::vector<int64_t>{4, 4});
  ASSERT_EQ(t.run(half), Status::SUCCESS);
  const auto y = t.values<float>("y");
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(y[r * 4 + c], in[(2 * r) * 8 + 2 * c]);

  t.add_input<float>("flat", {1, 2, 5, 6}, std::vector<float>(60, 3.5f));
  auto up = t.op("ResizeBicubic", "u").input("flat").output("f").arg("size", std::vector<int64_t>{11, 7});
  ASSERT_EQ(t.run(up), Status::SUCCESS);
  for (float v : t.values<float>("f")) EXPECT_NEAR(v, 3.5f, 1e-5);
}

// Keys' cubic with A = -0.75 at 1/1024 steps: entry 2i weighs a tap at
// distance i/1024, entry 2i + 1 one at 1 + i/1024; the two past the end are
// the weights of k = 1024. Values worked out from the polynomials.
TEST(ResizeBicubic, CoefficientTable) {
  const float* T = qvd::ops::bicubic_coefficient_table();
  const struct {
    int at;
    float want;
  } entries[] = {
      {0, 1},              {1, 0},               // x = 0
      {512, 0.87890625f},  {513, -0.10546875f},  // x = 1/4: 1 - 1.9375 / 16, -0.75 * 0.140625
      {1024, 0.59375f},    {1025, -0.09375f},    // x = 1/2: 1 - 1.625 / 4, -0.75 * 0.125
      {1536, 0.26171875f}, {1537, -0.03515625f}, // x = 3/4: 1 - 1.3125 * 0.5625, -0.75 * 0.046875
      {2048, 0},           {2049, 0},
  };
  for (const auto& e : entries) EXPECT_FLOAT_EQ(T[e.at], e.want) << e.at;
  // The four weights of any fraction sum to 1.
  for (int k = 0; k <= 1024; k += 128)
    EXPECT_NEAR(T[2 * k + 1] + T[2 * k] + T[2 * (1024 - k)] + T[2 * (1024 - k) + 1], 1, 1e-6) << k;
}

// Source positions 0, 0.25, 0.5, ... over 1, 2, 4, 8 along either axis:
// a quarter step weighs the taps base - 1 .. base + 2 by T[513], T[512],
// T[1536], T[1537], a half step by -0.09375, 0.59375, 0.59375, -0.09375,
// the taps clamped to the edge samples. Align corners reaches the same
// positions with 13 outputs.
TEST(ResizeBicubic, QuarterStepWeightsAndEdgeClamp) {
  const std::vector<float> in = {1, 2, 4, 8};
  const std::vector<float> want = {1, 1.15625f, 1.3125f, 1.5625f, 2,     2.41796875f, 2.71875f, 3.16015625f,
                                   4, 5.1171875f, 6.1875f, 7.1640625f, 8, 8.421875f,   8.375f,   8.140625f};
  for (bool align : {false, true})
    for (bool rows : {false, true}) {
      SCOPED_TRACE(std::string(align ? "align " : "") + (rows ? "rows" : "columns"));
      const int64_t n = align ? 13 : 16;
      OpTester t(2);
      qvd::ops::register_resize_bicubic(t.registry());
      t.add_input<float>("x", rows ? std::vector<qvd::index_t>{1, 1, 4, 1} : std::vector<qvd::index_t>{1, 1, 1, 4},
                         in);
      auto op = t.op("ResizeBicubic", "b").input("x").output("y").arg("align_corners", align)
                    .arg("size", rows ? std::vector<int64_t>{n, 1} : std::vector<int64_t>{1, n});
      ASSERT_EQ(t.run(op), Status::SUCCESS);
      const auto y = t.values<float>("y");
      ASSERT_EQ(y.size(), static_cast<size_t>(n));
      for (int64_t i = 0; i < n; ++i) EXPECT_FLOAT_EQ(y[i], want[i]) << i;
    }
}

// The fraction is rounded to 1/1024 ties to even: 1/2048 is k = 0, the
// sample itself; 0.99976 (align corners, scale 2/4097, output 2048) is
// k = 1024, the next sample. An unchanged size copies the input, so an
// infinity does not spread through the zero weights as NaN.
TEST(ResizeBicubic, FractionRoundingAndEqualSizeCopy) {
  {
    OpTester t;
    qvd::ops::register_resize_bicubic(t.registry());
    t.add_input<float>("x", {1, 1, 1, 2}, {0, 1});
    auto op = t.op("ResizeBicubic", "b").input("x").output("y").arg("size", std::vector<int64_t>{1, 4096});
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    EXPECT_EQ(t.values<float>("y")[1], 0);
  }
  {
    OpTester t;
    qvd::ops::register_resize_bicubic(t.registry());
    t.add_input<float>("x", {1, 1, 1, 3}, {5, 7, 20});
    auto op = t.op("ResizeBicubic", "b").input("x").output("y").arg("size", std::vector<int64_t>{1, 4098})
                  .arg("align_corners", true);
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    EXPECT_EQ(t.values<float>("y")[2048], 7);
  }
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> in = {1, 2, 3, 4, inf, 6, 7, 8, 9};
  for (bool align : {false, true}) {
    OpTester t;
    qvd::ops::register_resize_bicubic(t.registry());
    t.add_input<float>("x", {1, 1, 3, 3}, in);
    auto op = t.op("ResizeBicubic", "b").input("x").output("y").arg("size", std::vector<int64_t>{3, 3})
                  .arg("align_corners", align);
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    EXPECT_EQ(t.values<float>("y"), in) << align;
  }
}

// An image without rows or columns has no sample for the output, and the
// kernel reads floats only.
TEST(ResizeBicubic, DamagedInputFailsWithStatus) {
  const struct {
    const char* what;
    std::vector<qvd::index_t> shape;
    bool uint8_input;
    Status::Code code;
    const char* message;
  } cases[] = {
      {"one row", {1, 2, 1, 3}, false, Status::SUCCESS, ""},
      {"no batch", {0, 2, 0, 3}, false, Status::SUCCESS, ""},
      {"no rows", {1, 2, 0, 3}, false, Status::INVALID_ARGS, "the input image has no rows or columns to resize"},
      {"no columns", {1, 2, 3, 0}, false, Status::INVALID_ARGS, "the input image has no rows or columns to resize"},
      {"uint8 input", {1, 2, 1, 3}, true, Status::INVALID_ARGS, "1-byte elements, expected 4"},
  };
  for (const auto& c : cases) {
    OpTester t;
    qvd::ops::register_resize_bicubic(t.registry());
    size_t n = 1;
    for (auto d : c.shape) n *= d;
    if (c.uint8_input) {
      t.add_input<uint8_t>("x", c.shape, std::vector<uint8_t>(n, 1));
    } else {
      t.add_input<float>("x", c.shape, std::vector<float>(n, 1.f));
    }
    auto op = t.op("ResizeBicubic", "r").input("x").output("y").arg("size", std::vector<int64_t>{64, 64});
    const Status status = t.check_and_run(op);
    EXPECT_EQ(status.code(), c.code) << c.what << ": " << status.information();
    EXPECT_NE(status.information().find(c.message), std::string::npos) << c.what << ": " << status.information();
  }
}

TEST(ResizeNearestNeighbor, FloorOrRoundWithAlignCorners) {
  for (bool align : {false, true}) {
    OpTester t;
    qvd::ops::register_resize_nearest_neighbor(t.registry());
    t.add_input<float>("x", {1, 1, 1, 3}, {1, 2, 3});
    t.add_input<int32_t>("s", {2}, {1, 5});
    auto op = t.op("ResizeNearestNeighbor", "n").inputs({"x", "s"}).output("y").arg("align_corners", align);
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    // scale 3/5 floors to 0 0 1 1 2; align scale 2/4 rounds to 0 1 1 2 2
    EXPECT_EQ(t.values<float>("y"), align ? (std::vector<float>{1, 2, 2, 3, 3}) : (std::vector<float>{1, 1, 2, 2, 3}));
  }
  // Rows and columns take their own scales: 4 rows to 2 take rows 0 and 2
  // (scale 2), or 0 and 3 with align corners (scale 3); 2 columns to 4
  // take 0 0 1 1 either way. The input holds 2r + c.
  for (bool align : {false, true}) {
    OpTester t;
    qvd::ops::register_resize_nearest_neighbor(t.registry());
    t.add_input<float>("x", {1, 1, 4, 2}, {0, 1, 2, 3, 4, 5, 6, 7});
    t.add_input<int32_t>("s", {2}, {2, 4});
    auto op = t.op("ResizeNearestNeighbor", "n").inputs({"x", "s"}).output("y").arg("align_corners", align);
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    EXPECT_EQ(t.values<float>("y"),
              align ? (std::vector<float>{0, 0, 1, 1, 6, 6, 7, 7}) : (std::vector<float>{0, 0, 1, 1, 4, 4, 5, 5}));
  }
  // Each of two images of two channels reads and writes its own plane: the
  // input holds 2 * plane + column, each column taken twice.
  {
    OpTester t;
    qvd::ops::register_resize_nearest_neighbor(t.registry());
    t.add_input<float>("x", {2, 2, 1, 2}, {0, 1, 2, 3, 4, 5, 6, 7});
    t.add_input<int32_t>("s", {2}, {1, 4});
    auto op = t.op("ResizeNearestNeighbor", "n").inputs({"x", "s"}).output("y");
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    EXPECT_EQ(t.values<float>("y"), (std::vector<float>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7}));
  }
}

// The size tensor and the image are the model's: sizes that are missing,
// not positive, of another rank or element type or other than the declared
// output's, and images of another rank or without rows, fail with a status.
TEST(ResizeNearestNeighbor, DamagedSizeOrInputFailsWithStatus) {
  struct Case {
    const char* what;
    std::vector<qvd::index_t> shape;
    std::function<void(OpTester&, qvd::testing::OpBuilder&)> size;
    Status::Code code;
    const char* message;
  };
  const auto size = [](std::vector<qvd::index_t> shape, std::vector<int32_t> values) {
    return [=](OpTester& t, qvd::testing::OpBuilder& op) {
      t.add_input<int32_t>("s", shape, values);
      op.input("s").output("y");
    };
  };
  const auto declared = [](std::vector<int32_t> values) {
    return [=](OpTester& t, qvd::testing::OpBuilder& op) {
      t.add_input<int32_t>("s", {2}, values);
      op.input("s").output("y", {1, 1, 4, 6});
    };
  };
  const Case cases[] = {
      {"doubled", {1, 1, 2, 3}, size({2}, {4, 6}), Status::SUCCESS, ""},
      {"the declared size", {1, 1, 2, 3}, declared({4, 6}), Status::SUCCESS, ""},
      {"wider than declared", {1, 1, 2, 3}, declared({4, 1 << 20}), Status::INVALID_ARGS,
       "\"size\" [4, 1048576] is not the declared output's height and width"},
      {"no size", {1, 1, 2, 3}, [](OpTester&, qvd::testing::OpBuilder& op) { op.output("y"); }, Status::INVALID_ARGS,
       "needs 2 inputs"},
      {"3-D image", {1, 2, 3}, size({2}, {4, 6}), Status::INVALID_ARGS, "input must be 4-dimensional"},
      {"2-D size", {1, 1, 2, 3}, size({1, 2}, {4, 6}), Status::INVALID_ARGS, "size must be 1-dimensional"},
      {"one size value", {1, 1, 2, 3}, size({1}, {4}), Status::INVALID_ARGS, "size needs two values"},
      {"zero height", {1, 1, 2, 3}, size({2}, {0, 6}), Status::INVALID_ARGS, "the size 0 x 6 is not positive"},
      {"negative width", {1, 1, 2, 3}, size({2}, {4, -6}), Status::INVALID_ARGS, "the size 4 x -6 is not positive"},
      {"uint8 size",
       {1, 1, 2, 3},
       [](OpTester& t, qvd::testing::OpBuilder& op) {
         t.add_input<uint8_t>("s", {2}, {4, 6});
         op.input("s").output("y");
       },
       Status::INVALID_ARGS, "1-byte elements, expected 4"},
      {"no columns", {1, 1, 2, 0}, size({2}, {4, 6}), Status::INVALID_ARGS, "no rows or columns to resize"},
  };
  for (const Case& c : cases) {
    OpTester t;
    qvd::ops::register_resize_nearest_neighbor(t.registry());
    size_t n = 1;
    for (auto d : c.shape) n *= d;
    t.add_input<float>("x", c.shape, std::vector<float>(n, 1.f));
    auto op = t.op("ResizeNearestNeighbor", "n").input("x");
    c.size(t, op);
    const Status status = t.check_and_run(op);
    EXPECT_EQ(status.code(), c.code) << c.what << ": " << status.information();
    EXPECT_NE(status.information().find(c.message), std::string::npos) << c.what << ": " << status.information();
  }
}
