/*
 * Checks the 8-bit depthwise convolution at three levels. The fast 3x3 routine must match the
 * general integer routine byte for byte on the same random layers, and the function that admits a
 * layer to the fast routine is probed with one change at a time. The complete operator is then
 * compared with a floating-point calculation, where one output step of difference is allowed.
 * Quantised values stand for scale * (byte - zero point), so operator tests have to set scales on
 * the tensors, the output included, before the run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "qvdnn/core/quantize.h"
#include "qvdnn/ops/depthwise_conv2d_uint8.h"
#include "qvdnn/ops/tests/uint8_test_data.h"
#include "qvdnn/testing/op_tester.h"

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;
using qvd::testing::random_bytes;
using qvd::ops::DepthwiseQ8Args;

namespace {

struct Shape3x3 {
  // The output size is not computed but must agree with the other numbers: 5 rows with stride 2
  // and pad 1 give (5 + 2 - 3) / 2 + 1 = 3.
  int n, h, w, c, stride, pad, oh, ow;
};

// The two integer paths on the same random layer.
struct Layer {
  std::vector<uint8_t> input, filter;
  std::vector<int32_t> bias;
  // The two outputs start with different fill bytes, so a byte that neither routine writes shows
  // up as a difference. Their order matters as well: the second takes its size from the first, and
  // members are initialised in the order of declaration.
  std::vector<uint8_t> out_fast, out_general;
  DepthwiseQ8Args args;

  Layer(const Shape3x3& s, uint32_t seed)
      : input(random_bytes(size_t(s.n * s.h * s.w * s.c), seed)),
        filter(random_bytes(size_t(9 * s.c), seed + 1)),
        bias(size_t(s.c)),
        out_fast(size_t(s.n * s.oh * s.ow * s.c), 0xAA),
        out_general(out_fast.size(), 0x55) {
    std::mt19937 rng(seed + 2);
    // Gives a bias from -10000 to 10000. The cast comes before the subtraction, which would
    // otherwise wrap around in unsigned arithmetic.
    for (auto& b : bias) b = static_cast<int32_t>(rng() % 20001) - 10000;
    args = {};
    args.input_dims = qvd::ops::make_dims4({s.n, s.h, s.w, s.c});
    args.input_offset = -118;
    args.filter_dims = qvd::ops::make_dims4({1, 3, 3, s.c});
    args.filter_offset = -131;
    args.bias_dims = qvd::ops::make_dims4({s.c});
    args.stride_width = args.stride_height = s.stride;
    args.pad_width = args.pad_height = s.pad;
    args.depth_multiplier = 1;
    args.output_offset = 127;
    qvd::make_fixed_point_multiplier(0.02f, 0.05f, 0.6f, &args.output_multiplier, &args.output_right_shift);
    args.output_activation_min = 0;
    args.output_activation_max = 255;
    args.output_dims = qvd::ops::make_dims4({s.n, s.oh, s.ow, s.c});
  }
  // Fills in the data pointers on a copy, leaving the stored arguments without any. The copy
  // borrows the filter and bias of this layer, so the layer must outlive it.
  DepthwiseQ8Args bound(const uint8_t* in, uint8_t* out) const {
    DepthwiseQ8Args a = args;
    a.input = in;
    a.filter = filter.data();
    a.bias = bias.data();
    a.output = out;
    return a;
  }
};

}  // namespace

TEST(DepthwiseConv2dUint8, FastPathEqualsGeneralPathByteForByte) {
  const Shape3x3 shapes[] = {
      {1, 9, 11, 32, 1, 1, 9, 11},   // border and interior
      {2, 5, 7, 16, 2, 1, 3, 4},     // stride 2, odd sizes: pad 1
      {1, 4, 200, 24, 1, 0, 2, 198}, // wide: chunks of 30, nothing shuffled
      {1, 7, 41, 128, 2, 0, 3, 20},  // two shuffled blocks of 64
      {1, 5, 33, 72, 1, 1, 5, 33},   // one shuffled block and 8 channels from the input
      {1, 1, 1, 8, 1, 1, 1, 1},      // centre tap only
      {1, 1, 1, 16, 2, 1, 1, 1},
      {1, 3, 3, 8, 1, 0, 1, 1},
  };
  uint32_t seed = 7;
  qvd::ThreadPool pool(3, qvd::CPU_BIND_NONE);
  pool.init();
  for (const Shape3x3& s : shapes) {
    // A layer uses its seed and the next two for input, filter and bias, so steps of 3 keep the
    // layers from sharing random data.
    Layer l(s, seed += 3);
    const DepthwiseQ8Args fast = l.bound(l.input.data(), l.out_fast.data());
    const DepthwiseQ8Args general = l.bound(l.input.data(), l.out_general.data());
    // Fatal, as the fast routine is only to be called on layers that this test admits.
    ASSERT_TRUE(qvd::ops::depthwise_q8_3x3_applies(fast)) << s.h << "x" << s.w << "x" << s.c;
    qvd::ops::depthwise_conv_q8_3x3(&pool, fast);
    qvd::ops::depthwise_conv_q8_general(&pool, general);
    EXPECT_EQ(l.out_fast, l.out_general) << s.h << "x" << s.w << "x" << s.c << " stride " << s.stride;
  }
}

TEST(DepthwiseConv2dUint8, FastPathTest) {
  Layer base({1, 9, 11, 32, 1, 1, 9, 11}, 1);
  // Works on a copy, so changes do not add up from one check to the next. The arguments have no
  // data pointers here, since the decision rests on sizes and settings alone.
  auto applies = [&](auto change) {
    DepthwiseQ8Args a = base.args;
    change(a);
    return qvd::ops::depthwise_q8_3x3_applies(a);
  };
  EXPECT_TRUE(applies([](DepthwiseQ8Args&) {}));
  // The sizes run opposite to the list given to make_dims4: index 0 is the channels, 1 the width
  // and 2 the height. 12 channels are not a multiple of 8, unlike the counts in the layers above.
  EXPECT_FALSE(applies([](DepthwiseQ8Args& a) { a.input_dims.sizes[0] = a.output_dims.sizes[0] = 12; }));
  EXPECT_FALSE(applies([](DepthwiseQ8Args& a) { a.output_right_shift = 0; }));  // multiplier 0.5
  EXPECT_FALSE(applies([](DepthwiseQ8Args& a) { a.depth_multiplier = 2; }));
  // The width stride stays 1, so this checks unequal strides and not stride 2 as such.
  EXPECT_FALSE(applies([](DepthwiseQ8Args& a) { a.stride_height = 2; }));
  EXPECT_FALSE(applies([](DepthwiseQ8Args& a) { a.pad_width = a.pad_height = 2; }));
  // Stride 2, no padding, one column too few for the last window.
  EXPECT_FALSE(applies([](DepthwiseQ8Args& a) {
    a.stride_width = a.stride_height = 2;
    a.pad_width = a.pad_height = 0;
    // Four output columns at stride 2 start their last window at column 6 and need columns 6 to 8,
    // but a width of 8 ends at column 7. The 9 rows do fit, so only the width is at fault.
    a.input_dims.sizes[1] = 8;
    a.input_dims.sizes[2] = 9;
    a.output_dims.sizes[1] = 4;
    a.output_dims.sizes[2] = 4;
  }));
  // Explicit padding whose last window stays inside the input: the border
  // would place it wrongly.
  EXPECT_FALSE(applies([](DepthwiseQ8Args& a) { a.output_dims.sizes[1] = 10; }));
  // A one-pixel-wide output from a wider input.
  EXPECT_FALSE(applies([](DepthwiseQ8Args& a) {
    // With a pad of 1 the single window covers columns -1 to 1, so it crosses the left border
    // while both input columns are in use.
    a.input_dims.sizes[1] = 2;
    a.output_dims.sizes[1] = 1;
  }));
}

TEST(DepthwiseConv2dUint8, RowKernelChoice) {
  struct Case {
    int stride, depth, multiplier, row;
  };
  // The numbers are compared as they are, so renumbering the row kernels means updating this
  // table. 12 channels get 10 at stride 1 but 20 at stride 2, the same as 7 channels at stride 3.
  const Case cases[] = {{1, 4, 2, 3}, {2, 4, 2, 21}, {1, 12, 1, 10}, {2, 12, 1, 20},
                        {3, 7, 1, 20}, {1, 7, 5, 23}, {2, 1, 20, 14}, {1, 5, 3, 22}};
  for (const Case& c : cases)
    EXPECT_EQ(qvd::ops::depthwise_q8_row_kernel(c.stride, c.depth, c.multiplier), c.row)
        << c.stride << " " << c.depth << " " << c.multiplier;
}

namespace {

struct OpCase {
  index_t n, h, w, c, m, kh, kw;
  int stride, dilation;
  // Totals for height and width, both ends together.
  std::vector<int64_t> paddings;  // empty: SAME
};

}  // namespace

// The operator against the float maths: within one output step, on the
// general, fast, dilated and very deep paths.
TEST(DepthwiseConv2dUint8, OperatorWithinOneStepOfFloat) {
  const OpCase cases[] = {
      {1, 6, 7, 3, 2, 3, 3, 1, 1, {}},
      {2, 7, 6, 4, 2, 3, 2, 2, 1, {}},
      {1, 8, 8, 16, 1, 3, 3, 1, 1, {}},   // fast path
      {1, 9, 9, 16, 1, 3, 3, 2, 1, {}},   // fast path, stride 2
      {1, 7, 7, 3, 1, 3, 3, 1, 2, {}},    // dilated
      {1, 5, 6, 2, 3, 3, 3, 1, 1, {0, 2}},
      {1, 2, 3, 2100, 1, 3, 3, 1, 1, {}},  // deeper than the accumulator
  };
  const float in_scale = 0.04f, f_scale = 0.03f, out_scale = 0.15f;
  const int32_t z_in = 120, z_f = 140, z_out = 100;
  uint32_t seed = 11;
  for (const OpCase& k : cases) {
    const index_t d = k.c * k.m;
    const auto x = random_bytes(size_t(k.n * k.h * k.w * k.c), seed++);
    const auto f = random_bytes(size_t(k.kh * k.kw * d), seed++);
    std::vector<int32_t> bias(static_cast<size_t>(d));
    // Spreads the bias over -200 to 199 without random numbers.
    for (index_t i = 0; i < d; ++i) bias[i] = static_cast<int32_t>((i * 37) % 400) - 200;
    OpTester t(3);
    qvd::ops::register_depthwise_conv2d(t.registry());
    qvd::Tensor* xt = t.add_input<uint8_t>("x", {k.n, k.h, k.w, k.c}, x);
    xt->set_scale(in_scale);
    xt->set_zero_point(z_in);
    qvd::Tensor* ft = t.add_input<uint8_t>("f", {k.kh, k.kw, k.c, k.m}, f, qvd::NONE, true);
    ft->set_scale(f_scale);
    ft->set_zero_point(z_f);
    // The bias is added to products of input and filter, so its scale has to be the product of
    // theirs, 0.04 * 0.03 = 0.0012.
    t.add_input<int32_t>("b", {d}, bias, qvd::NONE, true)->set_scale(in_scale * f_scale);
    // The output tensor is created in advance only to carry its scale and zero point; the operator
    // gives it the real shape, which is checked after the run.
    qvd::Tensor* yt = t.add_input<uint8_t>("y", {0}, {});
    yt->set_scale(out_scale);
    yt->set_zero_point(z_out);
    auto op = t.op("DepthwiseConv2d", "dw").inputs({"x", "f", "b"}).output("y").arg("T", int(qvd::DT_UINT8));
    op.arg("strides", std::vector<int64_t>{k.stride, k.stride})
        .arg("dilations", std::vector<int64_t>{k.dilation, k.dilation})
        .arg("activation", "RELUX")
        .arg("max_limit", 1.f);
    if (!k.paddings.empty()) op.arg("padding_values", k.paddings);
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    // Dilation spreads the taps: three taps at dilation 2 span (3 - 1) * 2 + 1 = 5 pixels.
    const index_t ekh = (k.kh - 1) * k.dilation + 1, ekw = (k.kw - 1) * k.dilation + 1;
    index_t ph, pw, oh, ow;
    if (k.paddings.empty()) {
      // SAME rounds the output size up and pads for what the last window lacks: 9 rows at stride 2
      // give 5 rows and a total padding of 4 * 2 + 3 - 9 = 2.
      oh = (k.h + k.stride - 1) / k.stride;
      ow = (k.w + k.stride - 1) / k.stride;
      ph = std::max<index_t>((oh - 1) * k.stride + ekh - k.h, 0);
      pw = std::max<index_t>((ow - 1) * k.stride + ekw - k.w, 0);
    } else {
      ph = k.paddings[0];
      pw = k.paddings[1];
      oh = (k.h + ph - ekh) / k.stride + 1;
      ow = (k.w + pw - ekw) / k.stride + 1;
    }
    ASSERT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{k.n, oh, ow, d}));
    const auto y = t.values<uint8_t>("y");
    for (index_t b = 0; b < k.n; ++b)
      for (index_t oy = 0; oy < oh; ++oy)
        for (index_t ox = 0; ox < ow; ++ox)
          for (index_t oc = 0; oc < d; ++oc) {
            double acc = bias[oc] * double(in_scale) * f_scale;
            for (index_t ky = 0; ky < k.kh; ++ky)
              for (index_t kx = 0; kx < k.kw; ++kx) {
                // Half of the total padding, rounded down, lies before the first row; an odd
                // remainder goes to the end.
                const index_t iy = oy * k.stride - ph / 2 + ky * k.dilation;
                const index_t ix = ox * k.stride - pw / 2 + kx * k.dilation;
                // Padding counts as a real value of zero, so taps outside the input add nothing.
                if (iy < 0 || iy >= k.h || ix < 0 || ix >= k.w) continue;
                // Each input channel yields m neighbouring outputs, so output channel 5 with m = 2
                // reads input channel 2. The filter's last two dimensions together are indexed by
                // the output channel itself.
                acc += in_scale * (x[((b * k.h + iy) * k.w + ix) * k.c + oc / k.m] - z_in) * double(f_scale) *
                       (f[(ky * k.kw + kx) * d + oc] - z_f);
              }
            // RELUX is not applied: uint8 only clamps to the byte range.
            const double q = std::clamp(acc / out_scale + z_out, 0.0, 255.0);
            ASSERT_NEAR(y[((b * oh + oy) * ow + ox) * d + oc], q, 1.0)
                << "case c=" << k.c << " at " << oy << "," << ox << "," << oc;
          }
  }
}

// A filter for other channels than the input's fails the run.
TEST(DepthwiseConv2dUint8, FilterOfOtherChannelsFailsWithStatus) {
  // The run with 2 channels is the control: it differs from the refused one only in the filter's
  // channel count.
  for (index_t filter_channels : {2, 3}) {
    OpTester t(1);
    qvd::ops::register_depthwise_conv2d(t.registry());
    t.add_input<uint8_t>("x", {1, 5, 5, 2}, std::vector<uint8_t>(50, 7))->set_scale(0.04f);
    t.add_input<uint8_t>("f", {3, 3, filter_channels, 1}, std::vector<uint8_t>(9 * filter_channels, 9), qvd::NONE,
                         true)
        ->set_scale(0.03f);
    t.add_input<uint8_t>("y", {0}, {})->set_scale(0.15f);
    auto op = t.op("DepthwiseConv2d", "dw").input("x").input("f").output("y").arg("T", int(qvd::DT_UINT8));
    op.arg("strides", std::vector<int64_t>{1, 1});
    EXPECT_EQ(t.run(op), filter_channels == 2 ? Status::SUCCESS : Status::INVALID_ARGS) << filter_channels;
  }
}

TEST(DepthwiseConv2dUint8, DilatedPathRoundsHalfAwayFromZero) {
  // One tap in range: acc = 6, r = 0.25, 1.5 rounds to 2.
  OpTester t(1);
  qvd::ops::register_depthwise_conv2d(t.registry());
  qvd::Tensor* xt = t.add_input<uint8_t>("x", {1, 1, 1, 1}, {3});
  xt->set_scale(0.5f);
  // Only the centre tap is set, so the sum is 3 * 2 and the scale factor 0.5 * 0.5 / 1.
  qvd::Tensor* ft = t.add_input<uint8_t>("f", {3, 3, 1, 1}, {0, 0, 0, 0, 2, 0, 0, 0, 0}, qvd::NONE, true);
  ft->set_scale(0.5f);
  qvd::Tensor* yt = t.add_input<uint8_t>("y", {0}, {});
  yt->set_scale(1.f);
  yt->set_zero_point(10);
  auto op = t.op("DepthwiseConv2d", "dw").inputs({"x", "f"}).output("y").arg("T", int(qvd::DT_UINT8));
  op.arg("strides", std::vector<int64_t>{1, 1}).arg("dilations", std::vector<int64_t>{2, 2});
  // The dilated filter spans 5 pixels, so a total padding of 4 puts two on each side and leaves
  // one output with the centre tap on the only input pixel.
  op.arg("padding_values", std::vector<int64_t>{4, 4});
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  // The rounded 2 plus the zero point 10; cutting off the fraction would give 11.
  EXPECT_EQ(t.values<uint8_t>("y"), (std::vector<uint8_t>{12}));
}
