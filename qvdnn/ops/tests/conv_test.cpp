/*
 * Checks float Conv2D and DepthwiseConv2d for two things at once: which kernel class the operator
 * selects and whether its output is right. A ConvCase describes a layer; check_conv runs it on
 * random data, compares the kernel's class name, works out the output size and padding
 * independently, and compares with conv2d_ref plus bias and clamp. Other tests use small inputs
 * with hand-worked results for activations and channel order. The rest cover element types, data
 * orders and malformed definitions, which must return a status. Tensors are NCHW with filters
 * ordered output, input, height, width.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qvdnn/core/registry.h"
#include "qvdnn/ops/conv_2d.h"
#include "qvdnn/ops/depthwise_conv2d.h"
#include "qvdnn/ops/tests/op_tester.h"
#include "qvdnn/ops/tests/reference.h"

namespace qvd {
namespace ops {
namespace test {
namespace {

// The kernel is picked during a run, so call this after a successful one, and on a float Conv2D:
// for another operator class the cast gives null.
std::string conv_kernel(Operator* op) {
  return class_name(dynamic_cast<Conv2DOp<float>*>(op)->kernel());
}

std::string depthwise_kernel(Operator* op) {
  auto* dw = dynamic_cast<DepthwiseConv2dOp<float>*>(op);
  if (dw->kernel_3x3() != nullptr) return class_name(dw->kernel_3x3());
  return class_name(dw->general_kernel());
}

// One layer and the kernel it must select. Non-empty paddings hold the height and width totals,
// both sides together, and take precedence over padding.
struct ConvCase {
  const char* what;
  Shape4 in;
  int64_t oc;  // depthwise: the multiplier
  int64_t kh, kw;
  std::vector<int64_t> strides, dilations, paddings;  // empty dilations: default
  int padding;                                        // -1: default (SAME)
  bool bias;
  const char* activation;
  const char* kernel;
};

// Runs the operator on random data and compares with the reference.
void check_conv(const ConvCase& c, bool depthwise) {
  const int64_t filter_size = c.oc * c.in.c * c.kh * c.kw;
  const std::vector<float> in = random_values(c.in.size(), 1);
  const std::vector<float> filter = random_values(filter_size, 2);
  const int64_t out_c = depthwise ? c.oc * c.in.c : c.oc;
  const std::vector<float> bias = random_values(out_c, 3);
  OpTester t(depthwise ? "DepthwiseConv2d" : "Conv2D");
  t.input("x", {c.in.n, c.in.c, c.in.h, c.in.w}, in);
  t.input("w", {c.oc, c.in.c, c.kh, c.kw}, filter);
  if (c.bias) t.input("b", {out_c}, bias);
  t.arg("strides", c.strides);
  if (!c.dilations.empty()) t.arg("dilations", c.dilations);
  if (!c.paddings.empty()) t.arg("padding_values", c.paddings);
  if (c.padding >= 0) t.arg("padding", c.padding);
  if (c.activation) t.arg("activation", c.activation).arg("max_limit", 0.5f);
  ASSERT_TRUE(t.run() == Status::SUCCESS) << c.what;
  EXPECT_EQ(depthwise ? depthwise_kernel(t.op()) : conv_kernel(t.op()), c.kernel) << c.what;

  const int sh = int(c.strides[0]), sw = int(c.strides[1]);
  const int dh = c.dilations.empty() ? 1 : int(c.dilations[0]);
  const int dw = c.dilations.empty() ? 1 : int(c.dilations[1]);
  // Extent of the dilated window: 3 taps at dilation 2 span 2 * 2 + 1 = 5.
  const int64_t eh = (c.kh - 1) * dh + 1, ew = (c.kw - 1) * dw + 1;
  int64_t oh, ow, ph, pw;
  // Explicit paddings are tried first because they override the mode: the 4x4 depthwise case
  // passes {3, 3} together with VALID and expects 6 + 3 - 4 + 1 = 6 rows, not 3.
  if (!c.paddings.empty()) {
    ph = c.paddings[0];
    pw = c.paddings[1];
    oh = (c.in.h + ph - eh) / sh + 1;
    ow = (c.in.w + pw - ew) / sw + 1;
  } else if (c.padding == VALID) {
    oh = (c.in.h - eh) / sh + 1;
    ow = (c.in.w - ew) / sw + 1;
    ph = pw = 0;
  } else {
    oh = (c.in.h - 1) / sh + 1;
    ow = (c.in.w - 1) / sw + 1;
    // Width 8, kernel 3 and stride 2 give 4 columns and a total padding of 3 * 2 + 3 - 8 = 1. The
    // maximum with 0 covers strides larger than the window, where the last window can end before
    // the input does.
    ph = std::max<int64_t>(0, (oh - 1) * sh + eh - c.in.h);
    pw = std::max<int64_t>(0, (ow - 1) * sw + ew - c.in.w);
  }
  // The reference takes the multiplier for depthwise and 0 for an ordinary convolution. It gets
  // just the leading padding, half the total rounded down, so an odd total has its extra row or
  // column at the end.
  std::vector<float> want =
      conv2d_ref(in, c.in, filter, c.oc, c.kh, c.kw, depthwise ? int(c.oc) : 0, sh, sw, dh, dw,
                 int(ph / 2), int(pw / 2), oh, ow);
  const int64_t plane = oh * ow;
  for (size_t i = 0; i < want.size(); ++i) {
    // i / plane counts channel planes across the batch, and the remainder picks the channel: with
    // 8 output channels, plane 9 is channel 1 of the second image. The bias has to go in before
    // the clamp, or results could leave the range 0 to 0.5.
    if (c.bias) want[i] += bias[(i / plane) % out_c];
    if (c.activation) want[i] = std::min(std::max(want[i], 0.f), 0.5f);
  }
  EXPECT_EQ(t.shape(), (std::vector<index_t>{c.in.n, out_c, oh, ow})) << c.what;
  const std::vector<float> got = t.values();
  ASSERT_EQ(got.size(), want.size()) << c.what;
  for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-5) << c.what << " " << i;
}

TEST(Conv2D, KernelChoiceAndResults) {
  // Several rows sit on either side of a choice. An undilated 3x3 at stride 1 takes Winograd with
  // 8 channels in and out, and the direct kernel when one of the two is 7. With dilation 2 the
  // 8-channel layer goes to Conv2dPatches, as do the 4x4 window and the 1x7 window with strides
  // 1,2.
  const ConvCase cases[] = {
      {"1x1", {1, 5, 6, 7}, 4, 1, 1, {1, 1}, {}, {}, -1, true, nullptr, "Conv2dK1x1"},
      {"3x3 winograd",
       {1, 8, 9, 7},
       8,
       3,
       3,
       {1, 1},
       {},
       {},
       -1,
       true,
       nullptr,
       "Conv2dK3x3Winograd"},
      {"3x3 direct, 7 in",
       {2, 7, 6, 6},
       8,
       3,
       3,
       {1, 1},
       {},
       {},
       -1,
       false,
       "RELUX",
       "Conv2dK3x3S1"},
      {"3x3 direct, 7 out",
       {1, 8, 6, 6},
       7,
       3,
       3,
       {1, 1},
       {},
       {},
       0,
       true,
       nullptr,
       "Conv2dK3x3S1"},
      {"3x3 s2", {1, 3, 9, 8}, 4, 3, 3, {2, 2}, {}, {}, -1, true, nullptr, "Conv2dK3x3S2"},
      {"5x5", {1, 2, 8, 8}, 3, 5, 5, {1, 1}, {}, {}, -1, true, nullptr, "Conv2dK5x5S1"},
      {"7x7 s1", {1, 2, 9, 9}, 2, 7, 7, {1, 1}, {}, {}, -1, false, nullptr, "Conv2dK7x7S1"},
      {"7x7 s2", {1, 2, 9, 9}, 2, 7, 7, {2, 2}, {}, {}, -1, false, nullptr, "Conv2dK7x7S2"},
      {"7x7 s3", {1, 2, 9, 9}, 2, 7, 7, {3, 3}, {}, {}, -1, false, nullptr, "Conv2dK7x7S3"},
      {"1x7", {1, 2, 5, 9}, 2, 1, 7, {1, 1}, {}, {}, -1, false, nullptr, "Conv2dK1x7S1"},
      {"7x1", {1, 2, 9, 5}, 2, 7, 1, {1, 1}, {}, {}, -1, false, nullptr, "Conv2dK7x1S1"},
      {"1x15", {1, 2, 3, 17}, 2, 1, 15, {1, 1}, {}, {}, -1, false, nullptr, "Conv2dK1x15S1"},
      {"15x1", {1, 2, 17, 3}, 2, 15, 1, {1, 1}, {}, {}, -1, false, nullptr, "Conv2dK15x1S1"},
      {"dilated 3x3",
       {1, 8, 9, 9},
       8,
       3,
       3,
       {1, 1},
       {2, 2},
       {},
       -1,
       true,
       nullptr,
       "Conv2dPatches"},
      {"1x7 strides 1,2",
       {1, 2, 5, 9},
       2,
       1,
       7,
       {1, 2},
       {},
       {},
       -1,
       false,
       nullptr,
       "Conv2dPatches"},
      {"explicit paddings",
       {1, 3, 6, 5},
       2,
       3,
       3,
       {1, 1},
       {},
       {3, 1},
       -1,
       true,
       nullptr,
       "Conv2dK3x3S1"},
      {"4x4 general", {1, 3, 7, 7}, 2, 4, 4, {2, 2}, {}, {}, 0, true, nullptr, "Conv2dPatches"},
      {"5x5 s2, bias and RELUX", {1, 3, 12, 11}, 5, 5, 5, {2, 2}, {}, {}, -1, true, "RELUX", "Conv2dPatches"},
      {"2x2 s2", {2, 6, 8, 6}, 4, 2, 2, {2, 2}, {}, {}, 0, true, nullptr, "Conv2dPatches"},
  };
  for (const ConvCase& c : cases) check_conv(c, false);
}

// A fresh operator with 7 input channels takes Conv2dK3x3S1, as the table above shows. Here the
// first run has 8, so Winograd is selected and must be kept, and must still succeed, when the
// second run brings 7.
TEST(Conv2D, KernelChosenOnTheFirstRunStays) {
  OpTester t("Conv2D");
  t.input("x", {1, 8, 5, 5}, random_values(200, 1));
  t.input("w", {8, 8, 3, 3}, random_values(576, 2)).arg("strides", std::vector<int64_t>{1, 1});
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  t.set_input("x", {1, 7, 5, 5}, random_values(175, 1));
  t.set_input("w", {8, 7, 3, 3}, random_values(504, 2));
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_EQ(conv_kernel(t.op()), "Conv2dK3x3Winograd");
}

// T asks for half while the tensors hold floats. A null cast would mean that some other operator
// class had been created; the 1x1 filter then simply doubles the input.
TEST(Conv2D, HalfElementTypeCreatesTheFloatOperator) {
  OpTester t("Conv2D");
  t.input("x", {1, 1, 2, 2}, std::vector<float>{1, 2, 3, 4});
  t.input("w", {1, 1, 1, 1}, std::vector<float>{2}).arg("strides", std::vector<int64_t>{1, 1});
  t.arg("T", int{DT_HALF}).output("output", DT_FLOAT);
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_NE(dynamic_cast<Conv2DOp<float>*>(t.op()), nullptr);
  EXPECT_EQ(t.values(), (std::vector<float>{2, 4, 6, 8}));
}

// T is not given, so the float operator runs. One-byte elements have to be refused both as its
// input and as its output, with the other tensors left as float.
TEST(Conv2D, TensorsOfAnotherElementSizeFailWithStatus) {
  OpTester in_u8("Conv2D");
  in_u8.input("x", {1, 1, 2, 2}, std::vector<uint8_t>{1, 2, 3, 4});
  in_u8.input("w", {1, 1, 1, 1}, std::vector<float>{2}).arg("strides", std::vector<int64_t>{1, 1});
  EXPECT_TRUE(in_u8.run() == Status::INVALID_ARGS);
  OpTester out_u8("Conv2D");
  out_u8.input("x", {1, 1, 2, 2}, std::vector<float>{1, 2, 3, 4}).output("output", DT_UINT8);
  out_u8.input("w", {1, 1, 1, 1}, std::vector<float>{2}).arg("strides", std::vector<int64_t>{1, 1});
  EXPECT_TRUE(out_u8.run() == Status::INVALID_ARGS);
}

// Creating an operator for an unregistered element type ends the process instead of returning a
// status. The expected key joins operator type, device and element type.
TEST(Conv2DDeathTest, UnlistedElementTypeIsFatal) {
  EXPECT_DEATH(
      {
        OpTester t("Deconv2D");
        t.input("x", {1, 1, 2, 2}, std::vector<float>(4)).arg("T", int{DT_INT32});
        (void)t.run();
      },
      "Key not registered: Deconv2D_CPUT_DT_INT32");
}

// The rows take a layer of 2 input and 2 output channels and spoil one property. bias is a length,
// with 0 for no bias, and an empty list leaves its argument out. In the last row a 3x3 window on a
// 2x2 input gives (2 - 3) / 1 + 1 = 0 rows.
TEST(Conv2D, MalformedDefinitionsFailWithStatus) {
  const struct {
    const char* what;
    std::vector<index_t> in, filter;
    std::vector<int64_t> strides, dilations, paddings;
    int64_t bias;
    int padding;
  } cases[] = {
      {"no strides", {1, 2, 4, 4}, {2, 2, 3, 3}, {}, {}, {}, 0, -1},
      {"zero stride", {1, 2, 4, 4}, {2, 2, 3, 3}, {1, 0}, {}, {}, 0, -1},
      {"one dilation", {1, 2, 4, 4}, {2, 2, 3, 3}, {1, 1}, {1}, {}, 0, -1},
      {"one padding value", {1, 2, 4, 4}, {2, 2, 3, 3}, {1, 1}, {}, {2}, 0, -1},
      {"filter channels", {1, 2, 4, 4}, {2, 3, 3, 3}, {1, 1}, {}, {}, 0, -1},
      {"3-D filter", {1, 2, 4, 4}, {2, 2, 3}, {1, 1}, {}, {}, 0, -1},
      {"short bias", {1, 2, 4, 4}, {2, 2, 3, 3}, {1, 1}, {}, {}, 1, -1},
      {"window larger than input", {1, 2, 2, 2}, {2, 2, 3, 3}, {1, 1}, {}, {}, 0, VALID},
  };
  for (const auto& c : cases) {
    index_t ni = 1, nf = 1;
    for (index_t d : c.in) ni *= d;
    for (index_t d : c.filter) nf *= d;
    OpTester t("Conv2D");
    t.input("x", c.in, std::vector<float>(ni, 1)).input("w", c.filter, std::vector<float>(nf, 1));
    if (c.bias) t.input("b", {c.bias}, std::vector<float>(c.bias, 1));
    if (!c.strides.empty()) t.arg("strides", c.strides);
    if (!c.dilations.empty()) t.arg("dilations", c.dilations);
    if (!c.paddings.empty()) t.arg("padding_values", c.paddings);
    if (c.padding >= 0) t.arg("padding", c.padding);
    EXPECT_TRUE(t.run() == Status::INVALID_ARGS) << c.what;
  }
}

// The 3x3 kernels serve equal strides of 1 or 2 without dilation, also with multiplier 2. Uneven
// strides, dilation and the other window sizes here go to the general kernel.
TEST(DepthwiseConv2d, KernelChoiceAndResults) {
  const ConvCase cases[] = {
      {"3x3 s1", {1, 4, 7, 6}, 1, 3, 3, {1, 1}, {}, {}, -1, true, nullptr, "DepthwiseConv2dK3x3S1"},
      {"3x3 s2", {2, 3, 9, 8}, 1, 3, 3, {2, 2}, {}, {}, -1, true, "RELUX", "DepthwiseConv2dK3x3S2"},
      {"3x3 strides 1,2",
       {1, 3, 7, 8},
       1,
       3,
       3,
       {1, 2},
       {},
       {},
       -1,
       true,
       nullptr,
       "DepthwiseConv2dGeneral"},
      {"3x3 dilated",
       {1, 3, 9, 9},
       1,
       3,
       3,
       {1, 1},
       {2, 2},
       {},
       -1,
       false,
       nullptr,
       "DepthwiseConv2dGeneral"},
      {"5x5", {1, 2, 7, 7}, 1, 5, 5, {1, 1}, {}, {}, -1, true, nullptr, "DepthwiseConv2dGeneral"},
      {"1x1 s2",
       {1, 2, 7, 7},
       1,
       1,
       1,
       {2, 2},
       {},
       {},
       -1,
       true,
       nullptr,
       "DepthwiseConv2dGeneral"},
      {"multiplier 2",
       {1, 3, 5, 5},
       2,
       3,
       3,
       {1, 1},
       {},
       {},
       -1,
       true,
       nullptr,
       "DepthwiseConv2dK3x3S1"},
      {"explicit paddings",
       {1, 2, 6, 6},
       1,
       4,
       4,
       {1, 1},
       {},
       {3, 3},
       VALID,
       true,
       nullptr,
       "DepthwiseConv2dGeneral"},
  };
  for (const ConvCase& c : cases) check_conv(c, true);
}

// A layer's own activation, applied after its bias in the store of each
// kernel, in the vector lanes (the first 8 columns) and the tail (the last
// 2). The filters hold one tap at the window's centre, so channel 0 is
// x + 0.5 and channel 1 is 1 - x / 2 over x = -4 .. 3, 8, -6.
TEST(LayerActivations, AfterTheBiasInLanesAndTail) {
  const std::vector<float> x = {-4, -3, -2, -1, 0, 1, 2, 3, 8, -6};
  // Values before the activation: 10 for channel 0, then 10 for channel 1. x = 8 gives 8 + 0.5 =
  // 8.5 in the first and 1 - 4 = -3 in the second.
  const std::vector<float> pre = {-3.5f, -2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f, 3.5f, 8.5f, -5.5f,
                                  3,     2.5f,  2,     1.5f,  1,    0.5f, 0,    -0.5f, -3,  4};
  const struct {
    const char* layer;
    int64_t k;
    std::vector<int64_t> dilations;
    const char* kernel;
  } layers[] = {
      {"Conv2D", 1, {1, 1}, "Conv2dK1x1"},
      {"Conv2D", 3, {1, 1}, "Conv2dK3x3S1"},
      {"Conv2D", 5, {1, 1}, "Conv2dK5x5S1"},
      {"Conv2D", 3, {2, 2}, "Conv2dPatches"},
      {"DepthwiseConv2d", 3, {1, 1}, "DepthwiseConv2dK3x3S1"},
      {"DepthwiseConv2d", 5, {1, 1}, "DepthwiseConv2dGeneral"},
      {"DepthwiseConv2d", 3, {2, 2}, "DepthwiseConv2dGeneral"},
  };
  std::vector<float> tanh_of(pre.size()), sigmoid_of(pre.size());
  for (size_t i = 0; i < pre.size(); ++i) {
    tanh_of[i] = std::tanh(pre[i]);
    sigmoid_of[i] = 1.f / (1.f + std::exp(-pre[i]));
  }
  // Expected results for a limit of 2 and a leaky slope of 0.25: -3.5 becomes -0.875 under
  // LEAKYRELU, and 8.5 becomes 2 under RELUX.
  const struct {
    const char* activation;
    std::vector<float> out;
  } activations[] = {
      {"NOOP", pre},
      {"RELU", {0, 0, 0, 0, 0.5f, 1.5f, 2.5f, 3.5f, 8.5f, 0, 3, 2.5f, 2, 1.5f, 1, 0.5f, 0, 0, 0, 4}},
      {"RELUX", {0, 0, 0, 0, 0.5f, 1.5f, 2, 2, 2, 0, 2, 2, 2, 1.5f, 1, 0.5f, 0, 0, 0, 2}},
      {"LEAKYRELU",
       {-0.875f, -0.625f, -0.375f, -0.125f, 0.5f, 1.5f, 2.5f, 3.5f, 8.5f, -1.375f, 3, 2.5f, 2, 1.5f, 1, 0.5f, 0,
        -0.125f, -0.75f, 4}},
      {"TANH", tanh_of},
      {"SIGMOID", sigmoid_of},
  };
  for (const auto& l : layers) {
    const bool depthwise = l.layer[0] == 'D';
    // The middle of an odd square window in row order: 9 / 2 = 4 for 3x3 and 25 / 2 = 12 for 5x5.
    // Dilation spreads the taps around that centre, so the same expected values hold for the
    // dilated layers.
    const int64_t taps = l.k * l.k, centre = taps / 2;
    std::vector<float> w(static_cast<size_t>(2 * taps), 0.f);
    w[centre] = 1;
    w[taps + centre] = -0.5f;
    for (const auto& a : activations) {
      SCOPED_TRACE(std::string(l.kernel) + " " + a.activation);
      OpTester t(l.layer);
      if (depthwise) {
        // A depthwise filter reads its own input channel, so x is given twice, while Conv2D makes
        // both outputs from one channel. The two filter shapes lay out the same w identically in
        // memory.
        std::vector<float> both = x;
        both.insert(both.end(), x.begin(), x.end());
        t.input("x", {1, 2, 1, 10}, both).input("w", {1, 2, l.k, l.k}, w);
      } else {
        t.input("x", {1, 1, 1, 10}, x).input("w", {2, 1, l.k, l.k}, w);
      }
      t.input("b", {2}, std::vector<float>{0.5f, 1});
      t.arg("strides", std::vector<int64_t>{1, 1}).arg("dilations", l.dilations);
      t.arg("activation", a.activation).arg("max_limit", 2.f).arg("leakyrelu_coefficient", 0.25f);
      ASSERT_TRUE(t.run() == Status::SUCCESS);
      EXPECT_EQ(depthwise ? depthwise_kernel(t.op()) : conv_kernel(t.op()), l.kernel);
      const std::vector<float> got = t.values();
      ASSERT_EQ(got.size(), a.out.size());
      for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], a.out[i], 1e-6) << i;
    }
  }
}

TEST(DepthwiseConv2d, MultiplierOrdersOutputChannelsByInputChannel) {
  // 1 x 1 filter: output channel c * M + m is input channel c times w[m][c],
  // in the direct kernel and in the dilated one.
  for (const int64_t dilation : {1, 2}) {
    OpTester t("DepthwiseConv2d");
    t.input("x", {1, 3, 1, 1}, std::vector<float>{1, 2, 3});
    // Two filters of 3 channels each. Input channel 1 holds 2 and gives 2 x 20 = 40 and 2 x 200 =
    // 400, which sit next to each other in the output.
    t.input("w", {2, 3, 1, 1}, std::vector<float>{10, 20, 30, 100, 200, 300});
    t.arg("strides", std::vector<int64_t>{1, 1}).arg("dilations", std::vector<int64_t>{dilation, dilation});
    ASSERT_TRUE(t.run() == Status::SUCCESS) << dilation;
    EXPECT_EQ(t.values(), (std::vector<float>{10, 100, 40, 400, 90, 900})) << dilation;
  }
}

TEST(DepthwiseConv2d, InputFormats) {
  DefaultOpRegistry registry;
  OperatorDef def;
  def.type = "DepthwiseConv2d";
  def.input = {"x", "w", "b"};
  OpTraitsContext context(nullptr, nullptr);
  context.reset(&def);
  EXPECT_EQ(registry.input_data_orders("DepthwiseConv2d", &context),
            (std::vector<DataOrder>{NONE, OIHW, NONE}));
  // The context was reset to this definition before the argument is added and is not reset again,
  // so the second query has to read the definition as it now stands. Only the order of the data
  // input changes; the filter stays OIHW.
  def.arg.push_back(std::make_unique<Argument>());
  def.arg.back()->name = "order";
  def.arg.back()->i = NHWC;
  EXPECT_EQ(registry.input_data_orders("DepthwiseConv2d", &context),
            (std::vector<DataOrder>{NHWC, OIHW, NONE}));
}

TEST(DepthwiseConv2d, MalformedDefinitionsFailWithStatus) {
  OpTester no_strides("DepthwiseConv2d");
  no_strides.input("x", {1, 2, 4, 4}, std::vector<float>(32, 1));
  no_strides.input("w", {1, 2, 3, 3}, std::vector<float>(18, 1));
  EXPECT_TRUE(no_strides.run() == Status::INVALID_ARGS);
  OpTester short_bias("DepthwiseConv2d");
  short_bias.input("x", {1, 2, 4, 4}, std::vector<float>(32, 1));
  // Multiplier 2 on 2 input channels makes 4 output channels, so a bias of 2 values, one per input
  // channel, is too short.
  short_bias.input("w", {2, 2, 3, 3}, std::vector<float>(36, 1));
  short_bias.input("b", {2}, std::vector<float>(2, 1));
  short_bias.arg("strides", std::vector<int64_t>{1, 1});
  EXPECT_TRUE(short_bias.run() == Status::INVALID_ARGS);
}

}  // namespace
}  // namespace test
}  // namespace ops
}  // namespace qvd
