// The windowed operators through their front ends on shapes the networks do
// not use but a valid model may (sizes around the vector widths and tiles,
// odd channel counts, asymmetric paddings, batches, every fused finish):
// each result within fp32 rounding of a double reference, and the same bits
// on every thread count, as each kernel fixes its order of operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "qvdnn/ops/common/conv_pool_2d_util.h"
#include "qvdnn/ops/tests/op_tester.h"
#include "qvdnn/ops/tests/reference.h"

namespace qvd {
namespace ops {
// Declared here for the resize test, which registers its operator by hand; the declaration has to
// stay in qvd::ops to name the same function.
void register_resize_bilinear(OpRegistry* op_registry);
namespace test {
namespace {

// 1 has to come first: its run fills the values that the later counts are compared with.
const int kThreadCounts[] = {1, 2, 3, 4, 5, 7, 16};

// Runs `run(threads, &values)` on every thread count; the one-thread values
// go to `check`, the others must carry their bits.
template <typename Run, typename Check>
void expect_same_bits_on_all_thread_counts(const Run& run, const Check& check) {
  std::vector<float> first;
  for (int threads : kThreadCounts) {
    std::vector<float> got;
    run(threads, &got);
    // A fatal assertion inside `run` returns from that callable only, so the failure is looked up
    // here; going on would compare or check values that were never filled.
    if (::testing::Test::HasFatalFailure()) return;
    if (threads == 1) {
      check(got);
      first = got;
    } else {
      // Sizes are compared first and fatally, because memcmp reads got.size() floats from both
      // buffers.
      ASSERT_EQ(got.size(), first.size());
      // Bytes and not floats are compared, which is stricter than ==: 0.0 and -0.0 count as
      // different, and a NaN equals another only with the same bits.
      EXPECT_EQ(std::memcmp(got.data(), first.data(), got.size() * sizeof(float)), 0) << threads << " threads";
    }
  }
}

void expect_near(const std::vector<float>& got, const std::vector<double>& want, const std::vector<double>& tol) {
  ASSERT_EQ(got.size(), want.size());
  int reported = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    // The negated <= also catches NaN, for which a comparison is false; writing it as > would let
    // NaN pass. The counter moves only on a bad element, so at most five are printed for a result.
    if (!(std::fabs(got[i] - want[i]) <= tol[i]) && reported++ < 5)
      ADD_FAILURE() << "element " << i << ": " << got[i] << " vs " << want[i];
  }
}

// What follows the product in the layer's store.
enum Finish { kNone, kRelu, kRelux, kLeaky, kHardSwish, kResidual, kPrelu, kInputScale, kInputScaleAndAddend };

struct LayerCase {
  bool depthwise;
  Shape4 in;
  int64_t oc;  // depthwise: the multiplier
  int64_t kh, kw;
  int sh, sw, dh, dw;
  int padding;                    // SAME or VALID, unless paddings are given
  std::vector<int64_t> paddings;  // totals; an odd total leaves one more after the data
  bool bias;
  Finish finish;
};

// Labels a failure with the case's numbers; the finish shows as its place in the enum, from 0 for
// kNone to 8 for kInputScaleAndAddend.
std::string describe(const LayerCase& c) {
  return ::testing::PrintToString(std::vector<int64_t>{c.depthwise, c.in.n, c.in.c, c.in.h, c.in.w, c.oc, c.kh,
                                                       c.kw, c.sh, c.sw, c.dh, c.dw}) +
         " pads " + ::testing::PrintToString(c.paddings) + " finish " + std::to_string(c.finish);
}

// Works out the output shape without asking the operator, computes the expected values and a
// tolerance per element from reference convolutions, then runs the real layer on the thread counts
// above. Shape and finish are thus stated twice, once as arithmetic and once as operator
// arguments, and the two have to be changed together.
void check_layer(const LayerCase& c) {
  SCOPED_TRACE(describe(c));
  // Span of the dilated kernel: 3 taps at dilation 2 reach over (3 - 1) * 2 + 1 = 5 rows.
  const int64_t eh = (c.kh - 1) * c.dh + 1, ew = (c.kw - 1) * c.dw + 1;
  int64_t oh, ow, ph = 0, pw = 0;
  if (!c.paddings.empty()) {
    // Given paddings are totals for both sides: height 11 with 5 rows of padding and a 5-row
    // kernel at stride 1 gives (11 + 5 - 5) / 1 + 1 = 12 rows.
    ph = c.paddings[0];
    pw = c.paddings[1];
    oh = (c.in.h + ph - eh) / c.sh + 1;
    ow = (c.in.w + pw - ew) / c.sw + 1;
  } else if (c.padding == VALID) {
    oh = (c.in.h - eh) / c.sh + 1;
    ow = (c.in.w - ew) / c.sw + 1;
  } else {
    // SAME gives the input size over the stride, rounded up, whatever the kernel: height 10 at
    // stride 3 gives 9 / 3 + 1 = 4.
    oh = (c.in.h - 1) / c.sh + 1;
    ow = (c.in.w - 1) / c.sw + 1;
    // Padding is what the last window lacks: 4 rows at stride 3 with a 4-row kernel need 3 * 3 + 4
    // = 13, so 3 more than the 10 there are. The maximum with 0 covers strides that step over the
    // end of the input without needing padding.
    ph = std::max<int64_t>(0, (oh - 1) * c.sh + eh - c.in.h);
    pw = std::max<int64_t>(0, (ow - 1) * c.sw + ew - c.in.w);
  }
  const int64_t out_c = c.depthwise ? c.oc * c.in.c : c.oc;
  const int64_t plane = oh * ow;
  const std::vector<float> in = random_values(c.in.size(), 7);
  const std::vector<float> filter = random_values(c.oc * c.in.c * c.kh * c.kw, 8);
  const std::vector<float> bias = random_values(out_c, 9);
  const std::vector<float> residual = random_values(c.in.n * out_c * plane, 10);
  const std::vector<float> alpha = random_values(out_c, 11);
  const std::vector<float> scale = random_values(c.in.c, 12);
  const std::vector<float> addend = random_values(c.in.size(), 13);

  // The input as the layer reads it, and |input| and |filter| for the bound.
  const bool scaled = c.finish == kInputScale || c.finish == kInputScaleAndAddend;
  // The reference gets x, with the scale and addend already worked in, while the operator gets the
  // raw `in` and those two as inputs of their own.
  std::vector<float> x = in, abs_x(in.size()), abs_f(filter.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // Data lies as batch, channel, row, column, so i / (h * w) counts planes over the whole batch
    // and the remainder by in.c turns that into a channel. Scaling comes before the addend; the
    // other order would scale the addend too.
    if (scaled) x[i] = in[i] * scale[(i / (c.in.h * c.in.w)) % c.in.c];
    if (c.finish == kInputScaleAndAddend) x[i] = x[i] + addend[i];
    abs_x[i] = std::fabs(x[i]);
  }
  for (size_t i = 0; i < filter.size(); ++i) abs_f[i] = std::fabs(filter[i]);
  const int mult = c.depthwise ? static_cast<int>(c.oc) : 0;
  // Halving rounds down, so a total of 3 puts 1 row before the data and 2 after it.
  const int top = static_cast<int>(ph / 2), left = static_cast<int>(pw / 2);
  const std::vector<float> sum =
      conv2d_ref(x, c.in, filter, c.oc, c.kh, c.kw, mult, c.sh, c.sw, c.dh, c.dw, top, left, oh, ow);
  // The same convolution over absolute values gives the sum of the sizes of the products. Rounding
  // error grows with that and not with the result, which may be near 0 when large products cancel.
  const std::vector<float> magnitude =
      conv2d_ref(abs_x, c.in, abs_f, c.oc, c.kh, c.kw, mult, c.sh, c.sw, c.dh, c.dw, top, left, oh, ow);
  std::vector<double> want(sum.size()), tol(sum.size());
  for (size_t i = 0; i < sum.size(); ++i) {
    const int64_t ch = (i / plane) % out_c;
    double v = sum[i];
    // The bias goes in before the finish, so that activations act on the sum of both.
    if (c.bias) v += bias[ch];
    switch (c.finish) {
      case kRelu: v = std::max(v, 0.0); break;
      // The 0.5 here, the 0.1 of the leaky slope and the 6 and 3 of the hard swish repeat the
      // arguments passed to the operator further down; a change to one side alone fails the case.
      case kRelux: v = std::min(std::max(v, 0.0), 0.5); break;
      case kLeaky: v = v > 0 ? v : 0.1 * v; break;
      // For v = 1 this is 1 / 6 * 4 = 0.667; below -3 the second factor is 0, above 3 it stays at
      // 6 and v comes out unchanged.
      case kHardSwish: v = v / 6 * std::min(std::max(v + 3, 0.0), 6.0); break;
      case kResidual: v += residual[i]; break;
      case kPrelu: v = v >= 0 ? v : alpha[ch] * v; break;
      // kNone needs nothing, and the two input finishes are already contained in x.
      default: break;
    }
    want[i] = v;
    // Rounding of the product's sum, the bias and the finish; the
    // hard-swish doubles a value's error near its cap.
    tol[i] = 2e-5 * (magnitude[i] + 1) * (c.finish == kHardSwish ? 4 : 1);
  }

  expect_same_bits_on_all_thread_counts(
      [&](int threads, std::vector<float>* got) {
        // A new tester for each thread count, so that nothing carries over from one run to the
        // next.
        OpTester t(c.depthwise ? "DepthwiseConv2d" : "Conv2D", threads);
        t.input("x", {c.in.n, c.in.c, c.in.h, c.in.w}, in);
        t.input("w", {c.oc, c.in.c, c.kh, c.kw}, filter);
        // Fused inputs come after the bias, so a layer that has them has one.
        const bool fused = c.finish >= kResidual;
        // Input positions are fixed: x is 0, w is 1, b is 2, and a fused input follows at 3.
        // Without a bias, zeros hold position 2. The test for `fused` relies on the enum's order:
        // finishes from kResidual on bring an input of their own, so a new activation belongs
        // before it.
        if (c.bias || fused) t.input("b", {out_c}, c.bias ? bias : std::vector<float>(out_c, 0.f));
        if (c.finish == kResidual) t.input("r", {c.in.n, out_c, oh, ow}, residual).arg("fused_residual", 3);
        if (c.finish == kPrelu) t.input("a", {out_c}, alpha).arg("fused_prelu", 3);
        if (scaled) t.input("s", {c.in.c}, scale).arg("fused_input_scale", 3);
        // The scale already sits at position 3, so the addend is input 4.
        if (c.finish == kInputScaleAndAddend) t.input("d", {c.in.n, c.in.c, c.in.h, c.in.w}, addend).arg("fused_input_addend", 4);
        t.arg("strides", std::vector<int64_t>{c.sh, c.sw}).arg("dilations", std::vector<int64_t>{c.dh, c.dw});
        if (!c.paddings.empty()) {
          t.arg("padding_values", c.paddings);
        } else {
          t.arg("padding", c.padding);
        }
        if (c.finish == kRelu) t.arg("activation", "RELU");
        if (c.finish == kRelux) t.arg("activation", "RELUX").arg("max_limit", 0.5f);
        if (c.finish == kLeaky) t.arg("activation", "LEAKYRELU").arg("leakyrelu_coefficient", 0.1f);
        if (c.finish == kHardSwish) {
          t.arg("fused_hard_swish", true).arg("fused_hard_swish_scale", 1.f / 6);
          t.arg("fused_hard_swish_shift", 3.f).arg("fused_hard_swish_cap", 6.f);
        }
        // Both assertions leave only this lambda, before `got` is filled; the helper then sees the
        // fatal failure and stops.
        ASSERT_TRUE(t.run_checked() == Status::SUCCESS);
        ASSERT_EQ(t.shape(), (std::vector<index_t>{c.in.n, out_c, oh, ow}));
        *got = t.values();
      },
      [&](const std::vector<float>& got) { expect_near(got, want, tol); });
}

TEST(LayersOnAllThreadCounts, Convolutions) {
  const std::vector<int64_t> none;
  // Rows follow the order of LayerCase: kind, input, oc, kernel, strides, dilations, padding mode,
  // paddings, bias, finish. Where paddings are given, the mode in front of them is not used. They
  // can exceed the input: the depthwise 2 x 3 plane under a 5 x 5 kernel with totals 6 and 5
  // yields 2 + 6 - 5 + 1 = 4 rows and 3 + 5 - 5 + 1 = 4 columns.
  const LayerCase cases[] = {
      // 1 x 1: widths off the 16-column tile, channels off the 6-row panel,
      // the fused squeeze-excite input and an explicit border.
      {false, {1, 7, 5, 17}, 9, 1, 1, 1, 1, 1, 1, VALID, none, true, kInputScale},
      {false, {1, 5, 3, 9}, 17, 1, 1, 1, 1, 1, 1, VALID, none, false, kInputScaleAndAddend},
      {false, {2, 3, 4, 15}, 5, 1, 1, 1, 1, 1, 1, VALID, {3, 1}, true, kRelux},
      {false, {1, 9, 1, 1}, 3, 1, 1, 1, 1, 1, 1, SAME, none, true, kHardSwish},
      // Products large enough to split over the pool.
      {false, {1, 33, 24, 37}, 17, 1, 1, 1, 1, 1, 1, VALID, none, true, kResidual},
      {false, {1, 40, 20, 37}, 19, 1, 1, 1, 1, 1, 1, VALID, none, true, kInputScaleAndAddend},
      // 3 x 3 direct and Winograd, stride 2 (the first layer's kernel).
      {false, {1, 3, 9, 17}, 5, 3, 3, 1, 1, 1, 1, SAME, none, true, kLeaky},
      {false, {2, 9, 7, 13}, 8, 3, 3, 1, 1, 1, 1, SAME, none, true, kResidual},
      {false, {1, 8, 5, 5}, 9, 3, 3, 1, 1, 1, 1, VALID, {3, 5}, false, kPrelu},
      {false, {1, 3, 15, 33}, 7, 3, 3, 2, 2, 1, 1, SAME, none, true, kHardSwish},
      {false, {2, 5, 8, 9}, 3, 3, 3, 2, 2, 1, 1, VALID, {1, 3}, true, kRelu},
      // The other direct kernels, strides 2 and 3, asymmetric borders.
      {false, {1, 3, 11, 10}, 5, 5, 5, 1, 1, 1, 1, VALID, {5, 3}, true, kRelu},
      {false, {1, 2, 13, 9}, 3, 7, 7, 1, 1, 1, 1, SAME, none, false, kResidual},
      {false, {1, 3, 17, 16}, 5, 7, 7, 2, 2, 1, 1, SAME, none, true, kPrelu},
      {false, {1, 2, 16, 17}, 3, 7, 7, 3, 3, 1, 1, VALID, {1, 5}, true, kLeaky},
      {false, {1, 3, 5, 17}, 9, 1, 7, 1, 1, 1, 1, SAME, none, true, kHardSwish},
      {false, {1, 3, 17, 5}, 5, 7, 1, 1, 1, 1, 1, SAME, none, true, kRelux},
      {false, {1, 2, 3, 16}, 3, 1, 15, 1, 1, 1, 1, SAME, none, true, kRelu},
      {false, {1, 2, 16, 3}, 3, 15, 1, 1, 1, 1, 1, SAME, none, false, kNone},
      // Patches: other windows, mixed strides, dilations, a window larger
      // than the input and a one-pixel output.
      {false, {1, 3, 9, 10}, 5, 2, 2, 2, 2, 1, 1, VALID, none, true, kRelu},
      {false, {1, 5, 7, 11}, 3, 3, 5, 1, 3, 1, 1, SAME, none, true, kResidual},
      {false, {1, 3, 9, 9}, 7, 3, 3, 1, 1, 2, 3, SAME, none, true, kPrelu},
      {false, {2, 3, 3, 2}, 5, 4, 4, 1, 1, 1, 1, VALID, {3, 2}, true, kLeaky},
      {false, {1, 7, 5, 5}, 3, 5, 5, 1, 1, 1, 1, VALID, none, false, kHardSwish},
      // Depthwise: 3 x 3 strides 1 and 2, the vector steps of 2 x 2 and 5 x 5,
      // the general loop (stride 3, other sizes, dilations), multipliers.
      {true, {1, 5, 9, 17}, 1, 3, 3, 1, 1, 1, 1, SAME, none, true, kHardSwish},
      {true, {2, 3, 17, 9}, 2, 3, 3, 2, 2, 1, 1, SAME, none, true, kResidual},
      {true, {1, 7, 6, 7}, 1, 3, 3, 1, 1, 1, 1, VALID, {5, 1}, false, kPrelu},
      {true, {1, 3, 15, 16}, 1, 2, 2, 2, 2, 1, 1, VALID, none, true, kRelux},
      {true, {1, 5, 16, 15}, 1, 5, 5, 1, 1, 1, 1, SAME, none, true, kLeaky},
      {true, {1, 9, 17, 17}, 1, 5, 5, 2, 2, 1, 1, VALID, {3, 4}, true, kRelu},
      {true, {1, 3, 10, 13}, 3, 4, 3, 3, 3, 1, 1, SAME, none, true, kResidual},
      {true, {1, 3, 9, 11}, 1, 3, 3, 1, 1, 2, 2, SAME, none, true, kNone},
      {true, {1, 1, 2, 3}, 1, 5, 5, 1, 1, 1, 1, VALID, {6, 5}, true, kPrelu},
      // Tall planes: bands of rows on the pool.
      {true, {1, 3, 131, 19}, 1, 3, 3, 1, 1, 1, 1, SAME, none, true, kRelu},
      {true, {1, 2, 161, 21}, 1, 5, 5, 2, 2, 1, 1, SAME, none, true, kResidual},
      {false, {1, 3, 97, 17}, 4, 3, 3, 2, 2, 1, 1, SAME, none, true, kHardSwish},
  };
  for (const LayerCase& c : cases) check_layer(c);
}

// One pooling to try, filled by position. The round mode counts only together with given paddings;
// the SAME and VALID sizes do not look at it.
struct PoolCase {
  bool max;
  Shape4 in;
  int kh, kw, sh, sw, dh, dw;
  int padding;
  std::vector<int64_t> paddings;  // totals, with the round mode below
  int round_mode;                 // 0 floor, 1 ceil
};

TEST(LayersOnAllThreadCounts, Poolings) {
  const std::vector<int64_t> none;
  const PoolCase cases[] = {
      {false, {1, 3, 9, 17}, 3, 3, 2, 2, 1, 1, SAME, none, 0},
      {true, {2, 5, 7, 9}, 2, 2, 2, 2, 1, 1, VALID, none, 0},
      {false, {1, 3, 11, 40}, 3, 11, 1, 3, 1, 1, VALID, {3, 5}, 1},
      {true, {1, 9, 5, 13}, 3, 3, 3, 3, 1, 1, VALID, {2, 4}, 0},
      {false, {1, 2, 9, 9}, 3, 3, 1, 1, 2, 3, SAME, none, 0},
      {true, {1, 3, 1, 17}, 1, 5, 1, 2, 1, 1, SAME, none, 0},
      {false, {1, 17, 64, 9}, 9, 9, 1, 1, 1, 1, VALID, {5, 5}, 1},
      {true, {1, 7, 100, 31}, 3, 3, 2, 2, 1, 1, SAME, none, 0},
      // Whole planes (the squeeze-excite average), tall enough for rows.
      {false, {1, 5, 64, 40}, 64, 40, 1, 1, 1, 1, VALID, none, 0},
      {false, {2, 9, 7, 13}, 7, 13, 1, 1, 1, 1, VALID, none, 0},
  };
  for (const PoolCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int64_t>{c.max, c.in.n, c.in.c, c.in.h, c.in.w, c.kh, c.kw,
                                                               c.sh, c.sw, c.dh, c.dw}));
    const int64_t eh = (c.kh - 1) * c.dh + 1, ew = (c.kw - 1) * c.dw + 1;
    int64_t oh, ow, ph = 0, pw = 0;
    if (!c.paddings.empty()) {
      ph = c.paddings[0];
      pw = c.paddings[1];
      // Width 40 with padding 5 and an 11-wide window leaves a span of 34; at stride 3, rounding
      // up gives 36 / 3 + 1 = 13 columns, rounding down 34 / 3 + 1 = 12.
      auto size = [&](int64_t span, int s) { return (c.round_mode ? span + s - 1 : span) / s + 1; };
      oh = size(c.in.h + ph - eh, c.sh);
      ow = size(c.in.w + pw - ew, c.sw);
    } else if (c.padding == VALID) {
      oh = (c.in.h - eh) / c.sh + 1;
      ow = (c.in.w - ew) / c.sw + 1;
    } else {
      oh = (c.in.h - 1) / c.sh + 1;
      ow = (c.in.w - 1) / c.sw + 1;
      ph = std::max<int64_t>(0, (oh - 1) * c.sh + eh - c.in.h);
      pw = std::max<int64_t>(0, (ow - 1) * c.sw + ew - c.in.w);
    }
    const std::vector<float> in = random_values(c.in.size(), 21);
    // Cells outside the input are not counted in an average.
    std::vector<double> want, tol;
    for (int64_t p = 0; p < c.in.n * c.in.c; ++p)
      for (int64_t y = 0; y < oh; ++y)
        for (int64_t x = 0; x < ow; ++x) {
          // The maximum starts from the lowest finite float, so that negative inputs can win over
          // it; starting at 0 would hide them.
          double acc = c.max ? -FLT_MAX : 0;
          int cells = 0;
          for (int i = 0; i < c.kh; ++i)
            for (int j = 0; j < c.kw; ++j) {
              // Input cell under tap (i, j): the window starts ph / 2 rows and pw / 2 columns
              // before the data, hence the negative positions at the border.
              const int64_t iy = y * c.sh - ph / 2 + i * c.dh, ix = x * c.sw - pw / 2 + j * c.dw;
              // In that 13-column case the last window starts at 12 * 3 - 2 = 34 and reaches 44,
              // but only columns 34 to 39 exist, so 6 of its 11 columns count.
              if (iy < 0 || iy >= c.in.h || ix < 0 || ix >= c.in.w) continue;
              const double v = in[(p * c.in.h + iy) * c.in.w + ix];
              acc = c.max ? std::max(acc, v) : acc + v;
              ++cells;
            }
          // Dividing by the cells found and not by kh * kw is what leaves the padding out; a
          // window with no cell at all averages to 0 and avoids a division by zero.
          want.push_back(c.max ? acc : cells ? acc / cells : 0);
          // A maximum is one of the inputs unchanged and has to match exactly, while an average is
          // rounded.
          tol.push_back(c.max ? 0 : 1e-6);
        }
    expect_same_bits_on_all_thread_counts(
        [&](int threads, std::vector<float>* got) {
          OpTester t("Pooling", threads);
          t.input("x", {c.in.n, c.in.c, c.in.h, c.in.w}, in);
          // The operator takes 2 for maximum and 1 for average.
          t.arg("pooling_type", c.max ? 2 : 1).arg("kernels", std::vector<int64_t>{c.kh, c.kw});
          t.arg("strides", std::vector<int64_t>{c.sh, c.sw}).arg("dilations", std::vector<int64_t>{c.dh, c.dw});
          if (!c.paddings.empty()) {
            t.arg("padding_values", c.paddings).arg("round_mode", c.round_mode);
          } else {
            t.arg("padding", c.padding);
          }
          ASSERT_TRUE(t.run_checked() == Status::SUCCESS);
          ASSERT_EQ(t.shape(), (std::vector<index_t>{c.in.n, c.in.c, oh, ow}));
          *got = t.values();
        },
        [&](const std::vector<float>& got) { expect_near(got, want, tol); });
  }
}

// One transposed convolution to try, filled by position. The output has f0 * groups channels;
// ungrouped rows set groups to 1, so the same formula serves both operators. A null activation
// means that none is passed.
struct DeconvCase {
  bool grouped;  // DepthwiseDeconv2d with `groups` groups, else Deconv2D
  Shape4 in;
  int64_t f0;  // output channels (per group)
  int groups;
  int64_t kh, kw;
  int sh, sw;
  int64_t crop_h, crop_w;  // Caffe's paddings: totals cut from the full result
  bool bias;
  const char* activation;
};

TEST(LayersOnAllThreadCounts, Deconvolutions) {
  const DeconvCase cases[] = {
      {false, {1, 3, 5, 9}, 5, 1, 2, 2, 1, 1, 1, 0, true, "RELU"},
      {false, {2, 5, 7, 3}, 3, 1, 2, 2, 2, 2, 1, 1, true, "SIGMOID"},  // finished by bands
      {false, {1, 9, 3, 17}, 2, 1, 3, 3, 1, 1, 2, 1, false, nullptr},
      {false, {1, 3, 9, 5}, 7, 1, 3, 3, 2, 2, 1, 2, true, "RELUX"},
      {false, {1, 2, 4, 9}, 3, 1, 4, 4, 1, 1, 3, 0, true, nullptr},
      {false, {1, 5, 6, 7}, 3, 1, 4, 4, 2, 2, 2, 3, true, "SIGMOID"},
      {false, {1, 3, 5, 4}, 2, 1, 5, 3, 3, 2, 4, 1, true, "RELU"},
      {true, {1, 5, 9, 7}, 1, 5, 3, 3, 1, 1, 2, 1, true, nullptr},
      {true, {2, 3, 5, 9}, 1, 3, 4, 4, 2, 2, 1, 3, false, nullptr},
      {true, {1, 6, 4, 5}, 3, 2, 3, 3, 2, 2, 1, 1, true, nullptr},
      {true, {1, 4, 3, 7}, 2, 2, 5, 2, 3, 1, 2, 1, true, nullptr},
  };
  for (const DeconvCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int64_t>{c.grouped, c.in.n, c.in.c, c.in.h, c.in.w, c.f0,
                                                               c.groups, c.kh, c.kw, c.sh, c.sw, c.crop_h, c.crop_w}));
    // Each input cell spreads a whole kernel and neighbours land one stride apart: height 6 at
    // stride 2 with a 4-row kernel covers 5 * 2 + 4 = 14 rows, and a crop of 2 leaves 12.
    const int64_t oh = (c.in.h - 1) * c.sh + c.kh - c.crop_h, ow = (c.in.w - 1) * c.sw + c.kw - c.crop_w;
    const int64_t out_c = c.f0 * c.groups;
    const std::vector<float> in = random_values(c.in.size(), 40);
    const std::vector<float> filter = random_values(c.f0 * c.in.c * c.kh * c.kw, 41);
    const std::vector<float> bias = random_values(out_c, 42);
    std::vector<float> abs_in(in.size()), abs_f(filter.size());
    for (size_t i = 0; i < in.size(); ++i) abs_in[i] = std::fabs(in[i]);
    for (size_t i = 0; i < filter.size(); ++i) abs_f[i] = std::fabs(filter[i]);
    // The crop's smaller half comes off the front: of a total of 3, one column is cut before the
    // result and two after it.
    const int top = static_cast<int>(c.crop_h / 2), left = static_cast<int>(c.crop_w / 2);
    const std::vector<float> sum =
        deconv2d_ref(in, c.in, filter, c.f0, c.groups, c.kh, c.kw, c.sh, c.sw, top, left, oh, ow);
    // As for the convolutions, absolute values give the size that rounding error scales with,
    // element by element.
    const std::vector<float> magnitude =
        deconv2d_ref(abs_in, c.in, abs_f, c.f0, c.groups, c.kh, c.kw, c.sh, c.sw, top, left, oh, ow);
    // A std::string cannot be built from a null pointer, so a missing activation is replaced
    // before the comparisons below.
    const std::string act = c.activation ? c.activation : "";
    std::vector<double> want(sum.size()), tol(sum.size());
    for (size_t i = 0; i < sum.size(); ++i) {
      double v = sum[i] + (c.bias ? bias[(i / (oh * ow)) % out_c] : 0.f);
      if (act == "RELU") v = std::max(v, 0.0);
      if (act == "RELUX") v = std::min(std::max(v, 0.0), 0.5);
      // The sigmoid's slope is at most 1/4 and the clipping finishes have at most 1, so none of
      // them enlarges the error and one tolerance formula does for all.
      if (act == "SIGMOID") v = 1 / (1 + std::exp(-v));
      want[i] = v;
      tol[i] = 2e-5 * (magnitude[i] + 1);
    }
    expect_same_bits_on_all_thread_counts(
        [&](int threads, std::vector<float>* got) {
          OpTester t(c.grouped ? "DepthwiseDeconv2d" : "Deconv2D", threads);
          t.input("x", {c.in.n, c.in.c, c.in.h, c.in.w}, in);
          t.input("w", {c.f0, c.in.c, c.kh, c.kw}, filter);
          // No further input follows the bias here, so it can simply be left out, without the
          // zeros that the fused convolutions need.
          if (c.bias) t.input("b", {out_c}, bias);
          t.arg("strides", std::vector<int64_t>{c.sh, c.sw}).arg("padding_values", std::vector<int64_t>{c.crop_h, c.crop_w});
          if (c.grouped) {
            t.arg("group", c.groups);
          } else {
            t.arg("framework_type", 1);
          }
          // The limit goes along with every activation, but the expected values use its 0.5 for
          // RELUX alone.
          if (c.activation) t.arg("activation", c.activation).arg("max_limit", 0.5f);
          ASSERT_TRUE(t.run_checked() == Status::SUCCESS);
          ASSERT_EQ(t.shape(), (std::vector<index_t>{c.in.n, out_c, oh, ow}));
          *got = t.values();
        },
        [&](const std::vector<float>& got) { expect_near(got, want, tol); });
  }
}

TEST(LayersOnAllThreadCounts, BilinearResizes) {
  struct Case {
    Shape4 in;
    int64_t oh, ow;
    // With `align` the corner samples of input and output coincide; with `half_pixel` positions
    // are measured between pixel centres. The table sets at most one of them in a row.
    bool align, half_pixel;
  };
  const Case cases[] = {
      {{1, 3, 1, 1}, 5, 7, false, false},     // one pixel up
      {{2, 2, 5, 7}, 15, 35, false, true},    // up by odd factors
      {{1, 3, 5, 7}, 15, 21, true, false},
      {{1, 2, 17, 15}, 3, 5, false, false},   // down by odd factors
      {{1, 3, 15, 17}, 5, 3, true, false},
      {{1, 1, 9, 13}, 3, 1, false, true},
      {{1, 1, 7, 9}, 130, 17, false, true},   // tall: bands of rows
      {{1, 5, 3, 2}, 1, 1, true, false},      // one-pixel output
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int64_t>{c.in.n, c.in.c, c.in.h, c.in.w, c.oh, c.ow, c.align,
                                                               c.half_pixel}));
    const std::vector<float> in = random_values(c.in.size(), 50);
    // Source position of output i along a side: scaled, half-pixel shifted
    // and clamped to the first and last sample.
    auto tap = [&](int64_t out, int64_t n, int64_t i, int64_t* lo, int64_t* hi, double* fraction) {
      // Aligned corners divide by out - 1, so a one-pixel side falls back to the plain ratio; its
      // only position is 0 either way, without a division by zero.
      const float scale = c.align && out > 1 ? float(n - 1) / float(out - 1) : float(n) / float(out);
      // Going from 5 to 15 with half pixels, the scale is 1/3: output 4 reads position 4.5 / 3 -
      // 0.5 = 1, output 0 falls at -0.33 and output 14 at 4.33. The arithmetic is done in float
      // and widened afterwards, so its rounding is part of the expected position.
      double pos = c.half_pixel ? double(scale * (float(i) + 0.5f) - 0.5f) : double(scale * float(i));
      // Brings those two back to 0 and 4; a position outside the samples would otherwise give a
      // bad index or a negative fraction.
      pos = std::min(std::max(pos, 0.0), double(n - 1));
      *lo = static_cast<int64_t>(pos);
      *hi = std::min(*lo + 1, n - 1);
      *fraction = pos - double(*lo);
    };
    std::vector<double> want;
    for (int64_t p = 0; p < c.in.n * c.in.c; ++p)
      for (int64_t y = 0; y < c.oh; ++y)
        for (int64_t x = 0; x < c.ow; ++x) {
          int64_t y0, y1, x0, x1;
          double fy, fx;
          tap(c.oh, c.in.h, y, &y0, &y1, &fy);
          tap(c.ow, c.in.w, x, &x0, &x1, &fx);
          const float* s = in.data() + p * c.in.h * c.in.w;
          auto at = [&](int64_t r, int64_t q) { return double(s[r * c.in.w + q]); };
          // Blends along the two rows first and then between them; at the far edge both taps are
          // the same sample, so the blend returns it unchanged.
          const double top = at(y0, x0) + (at(y0, x1) - at(y0, x0)) * fx;
          const double bottom = at(y1, x0) + (at(y1, x1) - at(y1, x0)) * fx;
          want.push_back(top + (bottom - top) * fy);
        }
    // A result is a weighted mean of four samples and not a long sum, so one fixed tolerance
    // replaces the per-element bound used for the convolutions.
    const std::vector<double> tol(want.size(), 4e-6);
    expect_same_bits_on_all_thread_counts(
        [&](int threads, std::vector<float>* got) {
          // Unlike the tester used above, which is given an operator name, this one takes the
          // thread count alone and needs the operator registered before it is built and run.
          qvd::testing::OpTester t(threads);
          register_resize_bilinear(t.registry());
          t.add_input<float>("x", {c.in.n, c.in.c, c.in.h, c.in.w}, in);
          // The size is given as height, then width.
          auto op = t.op("ResizeBilinear", "r").input("x").output("y").arg("size", std::vector<int64_t>{c.oh, c.ow});
          op.arg("align_corners", c.align).arg("half_pixel_centers", c.half_pixel);
          ASSERT_TRUE(t.run(op) == Status::SUCCESS);
          ASSERT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{c.in.n, c.in.c, c.oh, c.ow}));
          *got = t.values<float>("y");
        },
        [&](const std::vector<float>& got) { expect_near(got, want, tol); });
  }
}

}  // namespace
}  // namespace test
}  // namespace ops
}  // namespace qvd
