/*
 * Checks uint8 Conv2D against a double-precision convolution written out in the test, then the way
 * the uint8 product operators refuse unusable scales, and last the fixed-point requantisation
 * helpers against hand-worked numbers. run_conv turns a Layer and its codes into a graph, sets the
 * scales and zero points on the tensors before the run, and returns the output bytes with their
 * shape. The float comparison converts codes to real values, sums the products, and maps the sum
 * back to output codes. Model errors are expected as a status, while dilation is expected to end
 * the process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "qvdnn/ops/common/requantize.h"
#include "qvdnn/ops/tests/uint8_test_data.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_conv_2d(OpRegistry*);
void register_depthwise_conv2d(OpRegistry*);
void register_matmul(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;
using qvd::testing::random_bytes;

namespace {

// One convolution with NHWC input and an OHWI filter. paddings holds a total for height and one
// for width, both sides together; half of it, rounded down, goes before the input.
struct Layer {
  index_t n, h, w, ic, oc, kh, kw;
  int stride;
  std::vector<int64_t> paddings;  // empty: SAME
  float in_scale, filter_scale, out_scale;
  int32_t in_zero, filter_zero, out_zero;
  bool with_bias;
};

struct Result {
  std::vector<uint8_t> y;
  std::vector<index_t> shape;
};

// A failed run is recorded with EXPECT and the result is still returned, since gtest's ASSERT
// macros cannot be used in a function that returns a value.
Result run_conv(const Layer& l, const std::vector<uint8_t>& x, const std::vector<uint8_t>& f,
                const std::vector<int32_t>& bias, float bias_scale) {
  OpTester t(3);
  qvd::ops::register_conv_2d(t.registry());
  qvd::Tensor* xt = t.add_input<uint8_t>("x", {l.n, l.h, l.w, l.ic}, x);
  xt->set_scale(l.in_scale);
  xt->set_zero_point(l.in_zero);
  qvd::Tensor* ft = t.add_input<uint8_t>("f", {l.oc, l.kh, l.kw, l.ic}, f, qvd::OHWI, true);
  ft->set_scale(l.filter_scale);
  ft->set_zero_point(l.filter_zero);
  qvd::Tensor* bt = t.add_input<int32_t>("b", {l.oc}, bias, qvd::NONE, true);
  bt->set_scale(bias_scale);
  // The output tensor is created up front so that its scale and zero point are in place when the
  // operator runs. The shape {1} is provisional: the run replaces it with the real one.
  qvd::Tensor* yt = t.add_input<uint8_t>("y", {1}, {});
  yt->set_scale(l.out_scale);
  yt->set_zero_point(l.out_zero);
  auto op = t.op("Conv2D", "conv").input("x").input("f");
  if (l.with_bias) op.input("b");
  op.output("y").arg("T", int(qvd::DT_UINT8)).arg("strides", std::vector<int64_t>{l.stride, l.stride});
  if (!l.paddings.empty()) op.arg("padding_values", l.paddings);
  EXPECT_EQ(t.run(op), Status::SUCCESS);
  return {t.values<uint8_t>("y"), t.tensor("y")->shape()};
}

}  // namespace

// Against the float maths of the same convolution: within one output step.
TEST(Conv2DUint8, WithinOneStepOfFloat) {
  const Layer layers[] = {
      {1, 5, 6, 3, 4, 3, 3, 1, {}, 0.05f, 0.02f, 0.1f, 120, 130, 100, true},
      {2, 7, 5, 4, 3, 3, 3, 2, {}, 0.03f, 0.01f, 0.02f, 10, 200, 128, true},
      {1, 4, 4, 8, 5, 1, 1, 1, {}, 0.04f, 0.03f, 0.05f, 128, 128, 0, false},
      {1, 3, 3, 2, 2, 1, 1, 1, {2, 2}, 0.04f, 0.03f, 0.05f, 77, 128, 9, true},  // padded 1x1
      {1, 6, 6, 3, 2, 5, 5, 1, {1, 3}, 0.02f, 0.02f, 0.01f, 128, 100, 128, true},
      {1, 4, 5, 3, 3, 3, 3, 1, {}, 0.2f, 0.2f, 0.01f, 128, 128, 128, true},  // multiplier 4
  };
  // Advances twice per layer, so input and filter get different seeds. The failure text prints the
  // value after that: 3 means the first layer, 5 the second.
  uint32_t seed = 1;
  for (const Layer& l : layers) {
    const auto x = random_bytes(static_cast<size_t>(l.n * l.h * l.w * l.ic), seed++);
    const auto f = random_bytes(static_cast<size_t>(l.oc * l.kh * l.kw * l.ic), seed++);
    std::vector<int32_t> bias(static_cast<size_t>(l.oc));
    for (index_t o = 0; o < l.oc; ++o) bias[o] = static_cast<int32_t>(o * 97 - 150);
    // Bias scale twice the accumulator's: the operator rescales it.
    const float bias_scale = 2 * l.in_scale * l.filter_scale;
    const Result r = run_conv(l, x, f, bias, bias_scale);
    // Total SAME padding is the last window's start plus the kernel size, less the input size.
    // Height 7, kernel 3 and stride 2 give 6 / 2 * 2 + 3 - 7 = 2, with 4 output rows.
    const index_t ph = l.paddings.empty() ? std::max<index_t>((l.h - 1) / l.stride * l.stride + l.kh - l.h, 0) : l.paddings[0];
    const index_t pw = l.paddings.empty() ? std::max<index_t>((l.w - 1) / l.stride * l.stride + l.kw - l.w, 0) : l.paddings[1];
    const index_t oh = l.paddings.empty() ? (l.h + l.stride - 1) / l.stride : (l.h + ph - l.kh) / l.stride + 1;
    const index_t ow = l.paddings.empty() ? (l.w + l.stride - 1) / l.stride : (l.w + pw - l.kw) / l.stride + 1;
    ASSERT_EQ(r.shape, (std::vector<index_t>{l.n, oh, ow, l.oc}));
    for (index_t b = 0; b < l.n; ++b)
      for (index_t y = 0; y < oh; ++y)
        for (index_t xo = 0; xo < ow; ++xo)
          for (index_t o = 0; o < l.oc; ++o) {
            double acc = l.with_bias ? bias[o] * double(bias_scale) : 0;
            for (index_t ky = 0; ky < l.kh; ++ky)
              for (index_t kx = 0; kx < l.kw; ++kx) {
                const index_t iy = y * l.stride - ph / 2 + ky, ix = xo * l.stride - pw / 2 + kx;
                // Padding counts as real zero and adds nothing to the sum, so in codes it
                // corresponds to in_zero, not to 0.
                if (iy < 0 || iy >= l.h || ix < 0 || ix >= l.w) continue;
                for (index_t c = 0; c < l.ic; ++c) {
                  const double xv = l.in_scale * (x[((b * l.h + iy) * l.w + ix) * l.ic + c] - l.in_zero);
                  const double fv = l.filter_scale * (f[((o * l.kh + ky) * l.kw + kx) * l.ic + c] - l.filter_zero);
                  acc += xv * fv;
                }
              }
            // Left unrounded: the tolerance of 1.0 leaves room for rounding to a whole code, up to
            // 0.5, plus fixed-point error. The clamp applies the limits of the output byte.
            const double q = std::clamp(acc / l.out_scale + l.out_zero, 0.0, 255.0);
            const uint8_t got = r.y[((b * oh + y) * ow + xo) * l.oc + o];
            ASSERT_NEAR(got, q, 1.0) << "layer " << seed << " at " << b << "," << y << "," << xo << "," << o;
          }
  }
}

TEST(Conv2DUint8, SaturatesAtBothEnds) {
  // One input pixel, 1x1 filter: +-100 real units far outside the output range.
  Layer l{1, 1, 2, 1, 1, 1, 1, 1, {}, 1.f, 0.5f, 1.f, 0, 0, 128, false};
  // Pixel 255 gives 255 x (255 x 0.5) = 32512.5, which clamps to 255; pixel 0 gives 0 and lands on
  // the output zero point 128. With filter zero point 255 and filter code 0 the product becomes
  // -32512.5 and clamps to 0.
  const Result r = run_conv(l, {255, 0}, {255}, {0}, 1.f);
  EXPECT_EQ(r.y, (std::vector<uint8_t>{255, 128}));
  Layer neg = l;
  neg.filter_zero = 255;
  EXPECT_EQ(run_conv(neg, {255, 0}, {0}, {0}, 1.f).y, (std::vector<uint8_t>{0, 128}));
}

// The filter is the model's: input channels other than the input's fail the
// run instead of reading past the input's pixels.
TEST(Conv2DUint8, FilterOfOtherInputChannelsFailsWithStatus) {
  // One channel is the control that must succeed. With two, the filter's data still fits its own
  // shape, so the mismatch with the input is what fails.
  for (index_t filter_channels : {1, 2}) {
    OpTester t(1);
    qvd::ops::register_conv_2d(t.registry());
    t.add_input<uint8_t>("x", {1, 4, 4, 1}, std::vector<uint8_t>(16, 3))->set_scale(1.f);
    t.add_input<uint8_t>("f", {1, 3, 3, filter_channels}, std::vector<uint8_t>(9 * filter_channels, 2), qvd::OHWI,
                         true)
        ->set_scale(0.5f);
    t.add_input<uint8_t>("y", {0}, {})->set_scale(1.f);
    auto op = t.op("Conv2D", "conv").input("x").input("f").output("y").arg("T", int(qvd::DT_UINT8));
    op.arg("strides", std::vector<int64_t>{1, 1});
    EXPECT_EQ(t.run(op), filter_channels == 1 ? Status::SUCCESS : Status::INVALID_ARGS) << filter_channels;
  }
}

// The scales are the model's: a product whose requantisation factor
// (input x filter / output scale) is not a positive finite number fails the
// run, in each uint8 product kernel, instead of stopping the process.
TEST(Uint8Products, ScalesWithoutARequantisationFactorFailWithStatus) {
  // The first row's factor is 1 x 0.5 / 1 = 0.5. An output scale of 1e-45f is stored as about
  // 1.4e-45 and would give some 3.6e44, above the float maximum of about 3.4e38. Ordered
  // comparisons with NaN are false, so a test for factor <= 0 alone would not catch the last row.
  struct Scales {
    float in, filter, out;
    Status::Code expected;
  } scales[] = {
      {1.f, 0.5f, 1.f, Status::SUCCESS},
      {1.f, 0.5f, 0.f, Status::INVALID_ARGS},
      {0.f, 0.5f, 1.f, Status::INVALID_ARGS},
      {-1.f, 0.5f, 1.f, Status::INVALID_ARGS},
      {1.f, 0.5f, 1e-45f, Status::INVALID_ARGS},  // the factor overflows
      {std::nanf(""), 0.5f, 1.f, Status::INVALID_ARGS},
  };
  // "MatMul vector" is a label, not an operator type: it runs MatMul with a one-column second
  // input.
  for (const char* type : {"Conv2D", "DepthwiseConv2d", "MatMul", "MatMul vector"}) {
    for (const Scales& sc : scales) {
      SCOPED_TRACE(std::string(type) + " " + std::to_string(sc.in) + " " + std::to_string(sc.out));
      OpTester t(1);
      qvd::ops::register_conv_2d(t.registry());
      qvd::ops::register_depthwise_conv2d(t.registry());
      qvd::ops::register_matmul(t.registry());
      const std::string kind = type;
      if (kind == "Conv2D") {
        t.add_input<uint8_t>("x", {1, 4, 4, 1}, std::vector<uint8_t>(16, 3))->set_scale(sc.in);
        t.add_input<uint8_t>("f", {1, 3, 3, 1}, std::vector<uint8_t>(9, 2), qvd::OHWI, true)->set_scale(sc.filter);
      } else if (kind == "DepthwiseConv2d") {
        t.add_input<uint8_t>("x", {1, 4, 4, 1}, std::vector<uint8_t>(16, 3))->set_scale(sc.in);
        t.add_input<uint8_t>("f", {3, 3, 1, 1}, std::vector<uint8_t>(9, 2), qvd::NONE, true)->set_scale(sc.filter);
      } else {
        t.add_input<uint8_t>("x", {2, 2}, {1, 2, 3, 4})->set_scale(sc.in);
        const qvd::index_t cols = kind == "MatMul" ? 2 : 1;
        t.add_input<uint8_t>("f", {2, cols}, std::vector<uint8_t>(2 * cols, 2))->set_scale(sc.filter);
      }
      t.add_input<uint8_t>("y", {0}, {})->set_scale(sc.out);
      auto op = t.op(kind == "MatMul vector" ? "MatMul" : type, "op").input("x").input("f").output("y");
      op.arg("T", int(qvd::DT_UINT8));
      if (kind.rfind("MatMul", 0) != 0) op.arg("strides", std::vector<int64_t>{1, 1});
      EXPECT_EQ(t.run(op).code(), sc.expected);
    }
  }
}

// Dilation stops the process rather than returning a status, so the run happens in the child
// process of EXPECT_DEATH, whose error output is matched against the text.
TEST(Conv2DUint8DeathTest, DilationIsFatal) {
  OpTester t(1);
  qvd::ops::register_conv_2d(t.registry());
  t.add_input<uint8_t>("x", {1, 4, 4, 1}, {})->set_scale(1.f);
  t.add_input<uint8_t>("f", {1, 3, 3, 1}, {}, qvd::OHWI, true)->set_scale(0.5f);
  auto op = t.op("Conv2D", "conv").input("x").input("f").output("y").arg("T", int(qvd::DT_UINT8));
  op.arg("strides", std::vector<int64_t>{1, 1}).arg("dilations", std::vector<int64_t>{2, 2});
  EXPECT_DEATH(t.run(op), "Quantization convolution does not support dilation > 1 yet.");
}

// Hand-worked requantisation steps: each row pins one rounding or clamp rule.
TEST(Requantize, DoublingHighMulRoundsAndSaturates) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    int32_t a, b, want;
  };
  const Case cases[] = {
      {1 << 30, 1 << 30, 1 << 29},  // 0.5 x 0.5 in Q31
      {3, 1 << 30, 2},              // 1.5 rounds up
      {-3, 1 << 30, -1},            // -1.5 rounds up too
      {-13, 1 << 28, -2},           // -1.625 rounds down
      {5, 1 << 28, 1},              // 0.625
      {3, 1 << 28, 0},              // 0.375
      {kMin, kMin, kMax},           // the one product that overflows
      {kMin, kMax, -kMax},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qvd::ops::saturating_rounding_doubling_high_mul(c.a, c.b), c.want) << c.a << " x " << c.b;
}

// Halves differ here from the multiply above: -5 / 2 = -2.5 gives -3, not -2. The last row is just
// under 1 and rounds to 1; adding half the divisor to the value first would overflow 32 bits.
TEST(Requantize, DivideByPowerOfTwoRoundsHalvesAwayFromZero) {
  struct Case {
    int32_t x;
    int exponent;
    int32_t want;
  };
  const Case cases[] = {
      {7, 0, 7},   {5, 1, 3},   {-5, 1, -3}, {5, 2, 1},   {6, 2, 2},   {7, 2, 2},
      {-5, 2, -1}, {-6, 2, -2}, {-7, 2, -2}, {-9, 3, -1}, {-12, 3, -2}, {12, 3, 2},
      {std::numeric_limits<int32_t>::max(), 31, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qvd::ops::rounding_divide_by_pot(c.x, c.exponent), c.want) << c.x << " >> " << c.exponent;
}

TEST(Requantize, MultiplierShiftAndOutputClamp) {
  // multiplier is a Q31 fraction, 1 << 30 being 0.5, and right_shift divides by a further power of
  // two. A negative shift scales before the multiply: 3 x 4 x 0.5 = 6, whereas rounding 1.5 to 2
  // first would give 8.
  struct Case {
    int32_t acc, multiplier, right_shift, offset;
    int32_t scaled;   // before the offset
    uint8_t result;  // after the offset and clamp
  };
  const Case cases[] = {
      {100, 1 << 30, 2, 10, 13, 23},     // 100 x 0.5 / 4 = 12.5
      {-100, 1 << 30, 2, 10, -13, 0},    // -12.5 away from zero, clamped
      {-100, 1 << 30, 2, 13, -13, 0},    // exactly zero
      {-100, 1 << 30, 2, 14, -13, 1},
      {100, 1 << 30, 3, 0, 6, 6},        // 6.25
      {3, 1 << 30, -2, 0, 6, 6},         // a negative shift scales up
      {3, 1 << 30, 0, 100, 2, 102},      // 1.5
      {500, 1 << 30, 0, 5, 250, 255},    // exactly 255
      {500, 1 << 30, 0, 6, 250, 255},    // over 255
      {500, 1 << 30, 0, 4, 250, 254},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qvd::ops::multiply_by_quantized_multiplier(c.acc, c.multiplier, c.right_shift), c.scaled)
        << c.acc;
    EXPECT_EQ(qvd::ops::requantize_to_uint8(c.acc, c.multiplier, c.right_shift, c.offset), c.result)
        << c.acc << " + " << c.offset;
  }
}
