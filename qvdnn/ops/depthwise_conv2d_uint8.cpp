/*
 * Computes depthwise convolution on uint8 tensors with channels last, accumulating in 32-bit
 * integers and scaling the sums back to uint8. Run checks the tensors, sizes the output and
 * resolves padding, then splits on dilation: undilated layers pack their arguments into
 * DepthwiseQ8Args for the fixed-point code, while dilated ones use a plain loop with a float
 * multiplier. The fixed-point code chooses between a general path, which accumulates row by row,
 * and a 3x3 path, which treats the border and the interior separately. Work is divided by output
 * rows, so threads write to disjoint memory.
 */
#include "qvdnn/ops/depthwise_conv2d_uint8.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "qvdnn/core/quantize.h"
#include "qvdnn/ops/common/quantized_bias.h"
#include "qvdnn/ops/common/requantize.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

namespace {

// Counted in int32 values, so the array each band keeps on its stack takes 8 KB.
constexpr int kAccumulatorSize = 2048;

// Clamping comes before the narrowing cast, which would otherwise wrap: 260 would turn into 4
// instead of 255.
inline uint8_t requantize(int32_t acc, const DepthwiseQ8Args& a) {
  const int32_t v = multiply_by_quantized_multiplier(acc, a.output_multiplier, a.output_right_shift) +
                    a.output_offset;
  return static_cast<uint8_t>(std::clamp(v, a.output_activation_min, a.output_activation_max));
}

// ---- general path ----

// Adds one filter row's taps to the accumulators of output columns
// [out_x_start, out_x_end) of one output row.
void depthwise_q8_accum_row(int stride, int input_depth, int input_width, const uint8_t* input_row,
                            int16_t input_offset, int pad_width, int depth_multiplier,
                            int filter_width, const uint8_t* filter_row, int16_t filter_offset,
                            int out_x_start, int out_x_end, int output_depth, int32_t* acc) {
  // Taps form the outer loop and columns the inner one, so the columns for which a tap lands
  // inside the input are worked out once and the inner loop needs no bounds test.
  for (int filter_x = 0; filter_x < filter_width; ++filter_x) {
    int range_start, range_end;
    if (stride == 1) {
      range_start = pad_width - filter_x;
      range_end = pad_width + input_width - filter_x;
    } else {
      // Division that rounds up. With stride 2, pad 1, input width 5 and filter_x 0 the range is
      // [1, 3): columns 1 and 2 read input 1 and 3, while column 0 would read -1 and column 3
      // would read 5. A start that comes out negative is raised to out_x_start below.
      range_start = (pad_width - filter_x + stride - 1) / stride;
      range_end = (pad_width + input_width - filter_x + stride - 1) / stride;
    }
    const int loop_start = std::max(out_x_start, range_start);
    const int loop_end = std::min(out_x_end, range_end);
    for (int out_x = loop_start; out_x < loop_end; ++out_x) {
      const int in_x = out_x * stride - pad_width + filter_x;
      const uint8_t* in = input_row + in_x * input_depth;
      // The accumulators cover the current chunk only, so columns are counted from its start.
      int32_t* a = acc + (out_x - out_x_start) * output_depth;
      for (int c = 0; c < input_depth; ++c) {
        // The offsets are negated zero points. A byte plus its offset needs a sign and more than 8
        // bits, hence int16 here and a 32-bit product.
        const int16_t iv = static_cast<int16_t>(in[c] + input_offset);
        for (int m = 0; m < depth_multiplier; ++m) {
          const int16_t fv = static_cast<int16_t>(filter_row[c * depth_multiplier + m] + filter_offset);
          // With a depth multiplier of 2, input channel 3 feeds output channels 6 and 7.
          a[c * depth_multiplier + m] += static_cast<int32_t>(iv) * fv;
        }
      }
    }
    // One tap holds output_depth weights. The pointer moves on even when the tap touched no
    // column, or later taps would read the wrong weights.
    filter_row += output_depth;
  }
}

void depthwise_q8_init_acc(int pixels, int output_depth, const int32_t* bias, int32_t* acc) {
  // Each pixel starts from the bias instead of zero, so no separate bias pass is needed. The bias
  // must hold output_depth values.
  for (int p = 0; p < pixels; ++p) std::memcpy(acc + p * output_depth, bias, sizeof(int32_t) * output_depth);
}

// Computes the output rows [y0, y1) of batches [b0, b1). The accumulators are local to the call,
// so bands running at the same time share nothing but read-only data.
void depthwise_q8_rows(const DepthwiseQ8Args& a, int64_t b0, int64_t b1, int64_t bs, int64_t y0,
                       int64_t y1, int64_t ys) {
  // Sizes are stored innermost first: channels, width, height, batch.
  const int in_depth = a.input_dims.sizes[0], in_w = a.input_dims.sizes[1], in_h = a.input_dims.sizes[2];
  const int out_depth = a.output_dims.sizes[0], out_w = a.output_dims.sizes[1], out_h = a.output_dims.sizes[2];
  const int filter_w = a.filter_dims.sizes[1], filter_h = a.filter_dims.sizes[2];
  // Outputs deeper than the fixed accumulator get one pixel per chunk in an
  // accumulator of their own depth.
  const int chunk = std::max(1, kAccumulatorSize / out_depth);
  int32_t stack_acc[kAccumulatorSize];
  std::vector<int32_t> heap_acc;
  int32_t* acc = stack_acc;
  if (out_depth > kAccumulatorSize) {
    heap_acc.resize(static_cast<size_t>(out_depth));
    acc = heap_acc.data();
  }
  for (int64_t b = b0; b < b1; b += bs) {
    for (int64_t out_y = y0; out_y < y1; out_y += ys) {
      // The input row under the first filter row, negative inside the top padding. With pad 1,
      // output row 0 starts at -1, so filter rows begin at 1. Near the bottom, an origin of 2 in
      // an input of height 4 stops a 3-row filter after row 1.
      const int in_y_origin = static_cast<int>(out_y) * a.stride_height - a.pad_height;
      const int filter_y_start = std::max(0, -in_y_origin);
      const int filter_y_end = std::min(filter_h, in_h - in_y_origin);
      uint8_t* out_row = a.output + (b * out_h + out_y) * out_w * out_depth;
      for (int out_x_start = 0; out_x_start < out_w; out_x_start += chunk) {
        const int out_x_end = std::min(out_w, out_x_start + chunk);
        const int pixels = out_x_end - out_x_start;
        // The accumulators are reused between chunks, so they have to be reset to the bias for
        // each one.
        depthwise_q8_init_acc(pixels, out_depth, a.bias, acc);
        for (int filter_y = filter_y_start; filter_y < filter_y_end; ++filter_y) {
          const int in_y = in_y_origin + filter_y;
          depthwise_q8_accum_row(a.stride_width, in_depth, in_w,
                                 a.input + (b * in_h + in_y) * in_w * in_depth,
                                 static_cast<int16_t>(a.input_offset), a.pad_width,
                                 a.depth_multiplier, filter_w,
                                 a.filter + filter_y * filter_w * out_depth,
                                 static_cast<int16_t>(a.filter_offset), out_x_start, out_x_end,
                                 out_depth, acc);
        }
        uint8_t* out = out_row + out_x_start * out_depth;
        // Scaling back waits until all filter rows are summed; rounding partial sums would change
        // the result.
        for (int i = 0; i < pixels * out_depth; ++i) out[i] = requantize(acc[i], a);
      }
    }
  }
}

// ---- 3x3 fast path ----

struct DepthwiseQ8Params {
  // The 3x3 path's view of the arguments, with row sizes worked out in advance. Elements are
  // single bytes, so these sizes also serve as byte steps.
  int64_t input_depth, input_row_size, output_depth, output_row_size, filter_row_size;
  int32_t input_offset, output_offset, filter_offset, output_multiplier;
  int32_t output_activation_min, output_activation_max, output_right_shift;
  int32_t input_width, input_height, stride_width, stride_height, output_width, output_height;
};

// One block of the interior: how many output pixels it yields and how many input pixels that
// takes.
struct DepthwiseQ8ShuffleShape {
  int32_t output_width, output_height, input_width, input_height;
};

// 30 windows of width 3 at stride 1 cover 30 - 1 + 3 = 32 columns.
constexpr DepthwiseQ8ShuffleShape kShuffleStride1 = {30, 1, 32, 3};
// 14 windows at stride 2 cover 13 * 2 + 3 = 29 columns.
constexpr DepthwiseQ8ShuffleShape kShuffleStride2 = {14, 1, 29, 3};
// Has to hold a block of 64 channels: 64 * 32 * 3 = 6144 bytes at stride 1 and 64 * 29 * 3 = 5568
// at stride 2. Enlarging either shape means checking this size again.
constexpr int kShuffleWorkspaceSize = 6400;

// Uses the same formula as the DepthwiseQ8Args overload, so both paths scale and clamp alike.
inline uint8_t requantize(int32_t acc, const DepthwiseQ8Params& p) {
  const int32_t v = multiply_by_quantized_multiplier(acc, p.output_multiplier, p.output_right_shift) +
                    p.output_offset;
  return static_cast<uint8_t>(std::clamp(v, p.output_activation_min, p.output_activation_max));
}

// A window of h x w output pixels for channels [first, end), 8 at a time;
// `input` is the window origin, steps are in bytes.
void depthwise_q8_3x3_through_depth(const uint8_t* input, const uint8_t* filter, const int32_t* bias,
                                    uint8_t* output, int64_t first, int64_t end,
                                    int64_t pixel_step, int64_t row_step, int h, int w,
                                    const DepthwiseQ8Params& p) {
  const int s = p.stride_width;
  // Channels left over after the last full group of 8 are not computed. depthwise_q8_3x3_applies
  // therefore demands a depth that is a multiple of 8, and the callers split it at multiples of
  // 64.
  for (int64_t c = first; c <= end - 8; c += 8) {
    int16_t taps[9][8];
    // The filter offset is added once per channel group, and the taps are then reused for every
    // pixel of the window.
    for (int t = 0; t < 9; ++t)
      for (int k = 0; k < 8; ++k)
        taps[t][k] = static_cast<int16_t>(filter[t * p.output_depth + c + k] + p.filter_offset);
    for (int oy = 0; oy < h; ++oy) {
      for (int ox = 0; ox < w; ++ox) {
        // The input moves by the caller's steps because it may be the packed workspace, while
        // filter and output keep the full depth of the layer.
        const uint8_t* origin = input + oy * s * row_step + ox * s * pixel_step + c;
        uint8_t* out = output + oy * p.output_row_size + ox * p.output_depth + c;
        for (int k = 0; k < 8; ++k) {
          int32_t acc = bias[c + k];
          for (int ky = 0; ky < 3; ++ky)
            for (int kx = 0; kx < 3; ++kx) {
              const int16_t iv =
                  static_cast<int16_t>(origin[ky * row_step + kx * pixel_step + k] + p.input_offset);
              acc += static_cast<int32_t>(iv) * taps[ky * 3 + kx][k];
            }
          out[k] = requantize(acc, p);
        }
      }
    }
  }
}

// Output columns [start_x, end_x) of one interior row; deep or wide rows copy
// blocks of 64 channels into the workspace first.
void depthwise_q8_3x3_row(const uint8_t* input, int start_x, int end_x, const uint8_t* filter,
                          const int32_t* bias, uint8_t* output, const DepthwiseQ8Params& p,
                          const DepthwiseQ8ShuffleShape& shape, uint8_t* workspace) {
  const int s = p.stride_width;
  int out_x = start_x;
  // Narrower and shallower rows skip the copy and are computed straight from the input below.
  if (p.output_depth > 64 || p.input_width >= 151) {
    for (; out_x <= end_x - shape.output_width; out_x += shape.output_width) {
      int64_t d = 0;
      for (; d <= p.output_depth - 64; d += 64) {
        // Packs 64 channels of every input pixel in the block side by side, so the pixel step
        // shrinks from the full depth to 64. Filter, bias and output are not copied, so their
        // pointers advance by d instead.
        uint8_t* dst = workspace;
        for (int r = 0; r < shape.input_height; ++r)
          for (int col = 0; col < shape.input_width; ++col, dst += 64)
            std::memcpy(dst, input + r * p.input_row_size + col * p.input_depth + d, 64);
        depthwise_q8_3x3_through_depth(workspace, filter + d, bias + d, output + d, 0, 64, 64,
                                       64 * shape.input_width, 1, shape.output_width, p);
      }
      // Handles the channels beyond the last 64, directly from the input. A depth of 72 gives one
      // packed block and 8 channels here; a depth of 128 leaves this range empty.
      depthwise_q8_3x3_through_depth(input, filter, bias, output, d, p.output_depth, p.input_depth,
                                     p.input_row_size, 1, shape.output_width, p);
      // Advances by the columns consumed, not by those read: at stride 2 a block reads 29 columns
      // but moves 28, since the next window starts on the last one.
      input += shape.output_width * s * p.input_depth;
      output += shape.output_width * p.output_depth;
    }
  }
  // Columns that do not fill a block. An output of width 2 with padding has no interior columns,
  // so nothing runs.
  if (end_x - out_x >= 1) {
    depthwise_q8_3x3_through_depth(input, filter, bias, output, 0, p.output_depth, p.input_depth,
                                   p.input_row_size, 1, end_x - out_x, p);
  }
}

// One output pixel from `rows` x `cols` input pixels at (in_y, in_x) and the
// taps from (tap_y, tap_x): the taps of the window that fall inside.
void border_pixel(const uint8_t* input, int in_y, int in_x, int rows, int cols, int tap_y, int tap_x,
                  const uint8_t* filter, const int32_t* bias, uint8_t* output, int out_y, int out_x,
                  const DepthwiseQ8Params& p) {
  uint8_t* out = output + out_y * p.output_row_size + out_x * p.output_depth;
  // One index serves input, filter and output because this path accepts only a depth multiplier of
  // 1.
  for (int64_t c = 0; c < p.output_depth; ++c) {
    int32_t acc = bias[c];
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) {
        const int16_t iv = static_cast<int16_t>(
            input[(in_y + i) * p.input_row_size + (in_x + j) * p.input_depth + c] + p.input_offset);
        const int16_t fv =
            static_cast<int16_t>(filter[((tap_y + i) * 3 + tap_x + j) * p.output_depth + c] + p.filter_offset);
        acc += static_cast<int32_t>(iv) * fv;
      }
    out[c] = requantize(acc, p);
  }
}

// Computes the outermost ring of the output for padding 1, where windows hang over the edge:
// corners use 2x2 taps and edges 2x3 or 3x2. The interior is left to depthwise_q8_3x3_row.
void depthwise_q8_3x3_border(const uint8_t* input, const uint8_t* filter, const int32_t* bias,
                             uint8_t* output, const DepthwiseQ8Params& p) {
  const int s = p.stride_width, W = p.input_width, H = p.input_height;
  const int OW = p.output_width, OH = p.output_height;
  // A single input pixel meets only the centre tap. The corner calls below read 2x2 pixels and
  // need at least two rows and two columns.
  if (W == 1 && H == 1) {
    border_pixel(input, 0, 0, 1, 1, 1, 1, filter, bias, output, 0, 0, p);
    return;
  }
  border_pixel(input, 0, 0, 2, 2, 1, 1, filter, bias, output, 0, 0, p);
  // With padding 1, the window of output x starts at s * x - 1, which is s - 1 for x = 1. The loop
  // leaves col at W - 2: for stride 2, W = 5 and OW = 3 it goes from 1 to 3.
  int col = s - 1;
  for (int x = 1; x <= OW - 2; ++x, col += s) border_pixel(input, 0, col, 2, 3, 1, 0, filter, bias, output, 0, x, p);
  border_pixel(input, 0, col, 2, 2, 1, 0, filter, bias, output, 0, OW - 1, p);
  int row = s - 1;
  for (int y = 1; y <= OH - 2; ++y, row += s) {
    border_pixel(input, row, 0, 3, 2, 0, 1, filter, bias, output, y, 0, p);
    border_pixel(input, row, W - 2, 3, 2, 0, 0, filter, bias, output, y, OW - 1, p);
  }
  border_pixel(input, H - 2, 0, 2, 2, 0, 1, filter, bias, output, OH - 1, 0, p);
  // Equals s - 1 for the two strides allowed here, restarting the walk for the bottom edge.
  col = s == 1 ? 0 : 1;
  for (int x = 1; x <= OW - 2; ++x, col += s)
    border_pixel(input, H - 2, col, 2, 3, 0, 0, filter, bias, output, OH - 1, x, p);
  border_pixel(input, H - 2, col, 2, 2, 0, 0, filter, bias, output, OH - 1, OW - 1, p);
}

Status check_depthwise_inputs(const std::string& name, const Tensor* input, const Tensor* filter,
                              const Tensor* bias, const Tensor* output) {
  RETURN_IF_ERROR(check_element_size(name, {input, filter, output}, 1));
  // The bias is checked apart because its elements take 4 bytes, not 1.
  RETURN_IF_ERROR(check_element_size(name, {bias}, 4));
  RETURN_IF_ERROR(check_rank(name, input, "input", 4));
  RETURN_IF_ERROR(check_rank(name, filter, "filter", 4));
  return Status::SUCCESS;
}

}  // namespace

// Reverses a shape so that index 0 is the innermost dimension: {1, 20, 30, 8} becomes sizes {8,
// 30, 20, 1} with strides {1, 8, 240, 4800}. Shorter shapes are filled up with 1, and only the
// last four dimensions of longer ones are kept.
Dims4 make_dims4(const std::vector<index_t>& shape) {
  Dims4 d{{1, 1, 1, 1}, {1, 1, 1, 1}};
  const size_t n = std::min<size_t>(shape.size(), 4);
  for (size_t i = 0; i < n; ++i) d.sizes[i] = static_cast<int32_t>(shape[shape.size() - 1 - i]);
  for (int i = 1; i < 4; ++i) d.strides[i] = d.strides[i - 1] * d.sizes[i - 1];
  return d;
}

// Returns the 1-based position of the first table row that matches, or 23 when none of the 22
// does.
int depthwise_q8_row_kernel(int stride_width, int input_depth, int depth_multiplier) {
  struct Row {
    int stride, depth, multiplier;  // 0: any
  };
  static const Row kRows[] = {{1, 1, 2},  {1, 2, 2},  {1, 4, 2}, {1, 1, 4}, {1, 4, 1},  {1, 4, 4},
                              {1, 8, 1},  {1, 2, 8},  {1, 2, 1}, {1, 12, 1}, {0, 8, 2}, {0, 16, 1},
                              {0, 1, 16}, {0, 1, 20}, {0, 1, 32}, {0, 1, 8}, {0, 8, 1}, {0, 2, 1},
                              {0, 4, 1},  {0, 0, 1},  {0, 0, 2}, {0, 0, 3}};
  // The first ten rows need stride 1, so other strides start after them. Order matters, as exact
  // rows must precede wildcards: depth 8 with multiplier 1 gives 7 at stride 1 and 17 at stride 2.
  for (size_t i = stride_width == 1 ? 0 : 10; i < sizeof(kRows) / sizeof(kRows[0]); ++i) {
    const Row& r = kRows[i];
    if ((r.stride == 0 || r.stride == stride_width) && (r.depth == 0 || r.depth == input_depth) &&
        r.multiplier == depth_multiplier)
      return static_cast<int>(i) + 1;
  }
  return 23;
}

// Decides whether the 3x3 path may run. That path does not test these conditions again, so a
// condition loosened here needs matching support there.
bool depthwise_q8_3x3_applies(const DepthwiseQ8Args& a) {
  const int ic = a.input_dims.sizes[0], W = a.input_dims.sizes[1], H = a.input_dims.sizes[2];
  const int OW = a.output_dims.sizes[1], OH = a.output_dims.sizes[2];
  const int pad = a.pad_width, s = a.stride_width;
  if (a.output_right_shift <= 0 || ic % 8 != 0 || a.pad_width != a.pad_height || (pad != 0 && pad != 1) ||
      a.stride_width != a.stride_height || (s != 1 && s != 2) || a.depth_multiplier != 1 ||
      a.filter_dims.sizes[1] != 3 || a.filter_dims.sizes[2] != 3)
    return false;
  // Origins of the last window in each direction.
  const int x0 = s * (OW - 1) - pad, y0 = s * (OH - 1) - pad;
  // Zero padding on the left does not rule out padding on the right, as an odd total is halved
  // downwards. Width 6 at stride 2 with 3 outputs gives x0 = 4, and 4 + 3 exceeds 6, so the
  // general path takes it.
  if (pad == 0) return x0 + 3 <= W && y0 + 3 <= H;
  // The border places its last windows on the last two input columns and
  // rows, so they must end exactly one past the input.
  return x0 + 3 == W + 1 && y0 + 3 == H + 1 && ((W == 1) == (H == 1));
}

void depthwise_conv_q8_general(ThreadPool* pool, const DepthwiseQ8Args& args) {
  const int batches = args.input_dims.sizes[3], out_h = args.output_dims.sizes[2];
  // The arguments are captured by reference and have to outlive the whole parallel call.
  pool->compute_2d(
      [&args](int64_t b0, int64_t b1, int64_t bs, int64_t y0, int64_t y1, int64_t ys) {
        depthwise_q8_rows(args, b0, b1, bs, y0, y1, ys);
      },
      0, batches, 1, 0, out_h, 1, 0, 0, -1);
}

// Requires depthwise_q8_3x3_applies to have returned true. Batches run one after another; within
// each, the border is computed first on the calling thread and the interior rows are then shared
// out over the pool.
void depthwise_conv_q8_3x3(ThreadPool* pool, const DepthwiseQ8Args& a) {
  DepthwiseQ8Params p;
  p.input_depth = a.input_dims.sizes[0];
  p.input_width = a.input_dims.sizes[1];
  p.input_height = a.input_dims.sizes[2];
  p.input_row_size = p.input_depth * p.input_width;
  p.output_depth = a.output_dims.sizes[0];
  p.output_width = a.output_dims.sizes[1];
  p.output_height = a.output_dims.sizes[2];
  p.output_row_size = p.output_depth * p.output_width;
  p.filter_row_size = p.output_depth * 3;
  p.input_offset = a.input_offset;
  p.output_offset = a.output_offset;
  p.filter_offset = a.filter_offset;
  p.output_multiplier = a.output_multiplier;
  p.output_activation_min = a.output_activation_min;
  p.output_activation_max = a.output_activation_max;
  p.output_right_shift = a.output_right_shift;
  p.stride_width = a.stride_width;
  p.stride_height = a.stride_height;
  const DepthwiseQ8ShuffleShape& shape = p.stride_width == 1 ? kShuffleStride1 : kShuffleStride2;
  const int s = p.stride_width;
  const int batches = a.input_dims.sizes[3];
  for (int b = 0; b < batches; ++b) {
    const uint8_t* input = a.input + b * p.input_height * p.input_row_size;
    uint8_t* output = a.output + b * p.output_height * p.output_row_size;
    int first_row, end_row, start_x, end_x;
    const uint8_t* window;
    if (a.pad_width == 1) {
      depthwise_q8_3x3_border(input, a.filter, a.bias, output, p);
      first_row = 1;
      end_row = p.output_height - 1;
      start_x = 1;
      end_x = p.output_width - 1;
      // Window origin of output pixel (1, 1), which is s * 1 - 1 in both directions. It has to
      // match out_start, which points at the same pixel.
      window = input + (s - 1) * p.input_row_size + (s - 1) * p.input_depth;
    } else {
      first_row = 0;
      end_row = p.output_height;
      start_x = 0;
      end_x = p.output_width;
      window = input;
    }
    uint8_t* out_start = output + first_row * p.output_row_size + start_x * p.output_depth;
    pool->compute_1d(
        [&](int64_t r0, int64_t r1, int64_t rs) {
          for (int64_t r = r0; r < r1; r += rs) {
            // Declared inside the loop body, so rows computed at the same time never share a
            // workspace.
            uint8_t workspace[kShuffleWorkspaceSize];
            // Both pointers already start at first_row, so rows are counted from there.
            depthwise_q8_3x3_row(window + (r - first_row) * s * p.input_row_size, start_x, end_x,
                                 a.filter, a.bias, out_start + (r - first_row) * p.output_row_size, p,
                                 shape, workspace);
          }
        },
        first_row, end_row, 1, 0, -1);
  }
}

void depthwise_conv_q8(ThreadPool* pool, const DepthwiseQ8Args& args) {
  if (depthwise_q8_3x3_applies(args)) {
    depthwise_conv_q8_3x3(pool, args);
  } else {
    depthwise_conv_q8_general(pool, args);
  }
}

// Expects input and output as [batch, height, width, channels] and the filter as [height, width,
// input channels, multiplier]. The early checks have to precede the shape calculation, which
// indexes strides, dilations and dimensions.
Status DepthwiseConv2dOp<uint8_t>::run(OpContext* context) {
  const Tensor* input = this->input(0);
  const Tensor* filter = this->input(1);
  const Tensor* bias = this->num_input() >= 3 ? this->input(2) : nullptr;
  Tensor* output = this->outputs_[0];
  CHECK_NOTNULL(input);
  CHECK_NOTNULL(filter);
  CHECK_NOTNULL(output);
  const std::string& name = operator_def_->name;
  RETURN_IF_ERROR(check_depthwise_inputs(name, input, filter, bias, output));
  RETURN_IF_ERROR(check_requantize_scales(name, input, filter, output));
  RETURN_IF_ERROR(check_window_args(name, strides_, dilations_, paddings_));
  // Restates the filter in OHWI order with one input channel per output: {3, 3, 8, 2} becomes {16,
  // 3, 3, 1}. This makes the computed output depth input channels times multiplier.
  const std::vector<index_t> filter_shape = {filter->dim(2) * filter->dim(3), filter->dim(0),
                                             filter->dim(1), 1};
  std::vector<index_t> output_shape(4);
  std::vector<int> paddings(2);
  // Explicit paddings take precedence; the padding type is used only when there are none.
  if (paddings_.empty()) {
    calc_padding_and_output_size(input->shape().data(), NHWC, filter_shape.data(), OHWI,
                                 dilations_.data(), strides_.data(), padding_type_,
                                 output_shape.data(), paddings.data());
  } else {
    paddings = paddings_;
    calc_output_size(input->shape().data(), NHWC, filter_shape.data(), OHWI, paddings_.data(),
                     dilations_.data(), strides_.data(), FLOOR, output_shape.data());
  }
  RETURN_IF_ERROR(check_window_output(name, output_shape));
  RETURN_IF_ERROR(output->resize(output_shape));
  {
    Tensor::MappingGuard guard(output);
    std::memset(output->mutable_data<uint8_t>(), 0, static_cast<size_t>(output->size()));
  }
  CHECK(output->dim(0) == input->dim(0), "get_input/get_output batch size mismatch");
  if (filter->dim(2) != input->dim(3)) {
    return invalid("filter channels " + std::to_string(filter->dim(2)) +
                   " != " + std::to_string(input->dim(3)));
  }
  const index_t channels = output->dim(3);
  // One bias value is read per output channel, so a longer bias is accepted and a shorter one is
  // not.
  if (bias != nullptr && bias->size() < channels) {
    return invalid("bias holds " + std::to_string(bias->size()) + " values for " +
                   std::to_string(channels) + " output channels");
  }
  const int stride_h = strides_[0], stride_w = strides_[1];
  const int dilation_h = dilations_[0], dilation_w = dilations_[1];
  // paddings holds the total per axis. Half goes before the input, and an odd total leaves the
  // extra one after it: 3 splits into 1 and 2.
  const int pad_top = paddings[0] >> 1, pad_left = paddings[1] >> 1;

  Tensor::MappingGuard input_guard(input), filter_guard(filter), output_guard(output);
  std::unique_ptr<Tensor::MappingGuard> bias_guard;
  if (bias != nullptr) bias_guard = std::make_unique<Tensor::MappingGuard>(bias);
  // Both paths below read one value per channel from this pointer without testing it for null.
  const int32_t* bias_data =
      prepare_quantized_bias(bias, channels, &quantized_bias_, input->scale(), filter->scale());
  const uint8_t* in = input->data<uint8_t>();
  const uint8_t* f = filter->data<uint8_t>();
  uint8_t* out = output->mutable_data<uint8_t>();
  ThreadPool* pool = context->device()->cpu_runtime()->thread_pool();

  // DepthwiseQ8Args is given no dilation, so only undilated layers can take the fixed-point code.
  if (dilation_h == 1 && dilation_w == 1) {
    DepthwiseQ8Args args;
    make_fixed_point_multiplier(input->scale(), filter->scale(), output->scale(),
                                &args.output_multiplier, &args.output_right_shift);
    args.input = in;
    args.input_dims = make_dims4(input->shape());
    // Zero points are stored negated, because the kernels add their offsets.
    args.input_offset = -input->zero_point();
    args.filter = f;
    // The leading 1 fills the batch place, so that after reversal width and height sit at indexes
    // 1 and 2, where the kernels read them.
    args.filter_dims = make_dims4({1, filter->dim(0), filter->dim(1), channels});
    args.filter_offset = -filter->zero_point();
    args.bias = bias_data;
    args.bias_dims = make_dims4({channels});
    args.stride_width = stride_w;
    args.stride_height = stride_h;
    args.pad_width = pad_left;
    args.pad_height = pad_top;
    args.depth_multiplier = static_cast<int32_t>(filter->dim(3));
    args.output_offset = output->zero_point();
    // The full uint8 range, so the clamp only saturates.
    args.output_activation_min = 0;
    args.output_activation_max = 255;
    args.output = out;
    args.output_dims = make_dims4(output->shape());
    depthwise_conv_q8(pool, args);
    return Status::SUCCESS;
  }

  // Dilated layers: a direct loop requantised in float.
  const float real_multiplier = filter->scale() * input->scale() / output->scale();
  const index_t in_h = input->dim(1), in_w = input->dim(2), in_c = input->dim(3);
  const index_t out_h = output->dim(1), out_w = output->dim(2);
  const index_t kh_size = filter->dim(0), kw_size = filter->dim(1), multiplier = filter->dim(3);
  const int32_t z_in = input->zero_point(), z_f = filter->zero_point(), z_out = output->zero_point();
  pool->compute_2d(
      [=](int64_t b0, int64_t b1, int64_t bs, int64_t y0, int64_t y1, int64_t ys) {
        for (int64_t b = b0; b < b1; b += bs) {
          for (int64_t oy = y0; oy < y1; oy += ys) {
            for (index_t ox = 0; ox < out_w; ++ox) {
              for (index_t oc = 0; oc < channels; ++oc) {
                // With multiplier 2, output channel 5 reads input channel 2.
                const index_t c = oc / multiplier;
                int32_t acc = 0;
                for (index_t kh = 0; kh < kh_size; ++kh) {
                  // Taps outside the input are skipped, which has the same effect as padding with
                  // the input zero point. With pad_top 2 and dilation 2, output row 0 skips kh = 0
                  // at row -2 and starts with kh = 1 at row 0.
                  const index_t iy = oy * stride_h - pad_top + kh * dilation_h;
                  if (iy < 0 || iy >= in_h) continue;
                  for (index_t kw = 0; kw < kw_size; ++kw) {
                    const index_t ix = ox * stride_w - pad_left + kw * dilation_w;
                    if (ix < 0 || ix >= in_w) continue;
                    acc += (f[(kh * kw_size + kw) * channels + oc] - z_f) *
                           (in[((b * in_h + iy) * in_w + ix) * in_c + c] - z_in);
                  }
                }
                acc += bias_data[oc];
                // Rounds before the zero point is added and clamps as a float, so the final cast
                // gets a value that fits in a byte.
                const float v = std::round(real_multiplier * static_cast<float>(acc)) + z_out;
                out[((b * out_h + oy) * out_w + ox) * channels + oc] =
                    static_cast<uint8_t>(std::clamp(v, 0.f, 255.f));
              }
            }
          }
        }
      },
      0, output->dim(0), 1, 0, out_h, 1, 0, 0, -1);
  return Status::SUCCESS;
}

// Registers the uint8 variant alone; register_depthwise_conv2d calls this and supplies the traits
// for the shared name.
void add_uint8_depthwise_conv2d(OpRegistry* op_registry) {
  op_registry->register_op("DepthwiseConv2d", DeviceType::CPU, DT_UINT8,
                           make_op_creator<DepthwiseConv2dOp<uint8_t>>());
}

}  // namespace ops
}  // namespace qvd
