/*
 * Computes convolutions directly from their definition, with NEON kernels for fixed filter sizes
 * and strides and a general kernel for other shapes. Most classes go through run_direct, which
 * prepares padded working tensors, describes them in a Planes and runs a block kernel over images
 * and groups of output channels. Those kernels add one input channel at a time onto the stored
 * output, so it has to start at zero. Conv2dK3x3S2 has its own driver: it keeps the sums in
 * registers, stores a value once and applies the epilogue in that store.
 */
#include "qvdnn/ops/arm/fp32/conv_2d_direct.h"

#include <algorithm>

#include "qvdnn/ops/arm/neon.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

namespace {

// What one task needs of the working tensors.
struct Planes {
  // Sizes and distances count floats, not bytes, and describe the working tensors, so widths and
  // heights include padding and tile rounding.
  const float* in;
  const float* filter;
  float* out;
  index_t in_channels, out_channels;
  index_t in_width, in_plane, in_batch;
  index_t out_height, out_width, out_plane, out_batch;
  index_t kh, kw;
  int sh, sw, dh, dw;
};

// Tap vector: the inputs that output columns w..w+3 multiply with one
// weight. Strides 2 and 3 de-interleave, reading at most 2 floats past the
// last one used; the padded input's spare bytes cover that.
template <int S>
inline float32x4_t load_tap(const float* p) {
  // Stride 2 loads p[0..7] and keeps 0, 2, 4, 6, one float past the last used; stride 3 loads
  // p[0..11] and keeps 0, 3, 6, 9, two floats past it.
  if constexpr (S == 1) {
    return vld1q_f32(p);
  } else if constexpr (S == 2) {
    return vld2q_f32(p).val[0];
  } else {
    return vld3q_f32(p).val[0];
  }
}

// A block of CB output channels (CB = 4 or 1), one output row of 4 columns
// per tile, filter KH x KW at stride S.
template <int KH, int KW, int S, int CB>
void conv_block(const Planes& p, index_t b, index_t m) {
  const float* in_batch = p.in + b * p.in_batch;
  float* out[CB];
  for (int i = 0; i < CB; ++i) out[i] = p.out + b * p.out_batch + (m + i) * p.out_plane;
  // The sums are reloaded from the output for each input channel and stored back, so the output
  // must hold zeros before the first channel.
  for (index_t c = 0; c < p.in_channels; ++c) {
    const float* in_plane = in_batch + c * p.in_plane;
    const float* w[CB];
    // The filter is laid out by output channel, then input channel, then KH x KW weights in
    // row-major order.
    for (int i = 0; i < CB; ++i) w[i] = p.filter + ((m + i) * p.in_channels + c) * KH * KW;
    for (index_t h = 0; h < p.out_height; ++h) {
      // There is no loop for leftover columns: the working width has to be a multiple of 4, which
      // the tile width given to run_direct asks for.
      for (index_t x = 0; x + 3 < p.out_width; x += 4) {
        float32x4_t acc[CB];
        for (int i = 0; i < CB; ++i) acc[i] = vld1q_f32(out[i] + h * p.out_width + x);
        for (int r = 0; r < KH; ++r) {
          const float* row = in_plane + (h * S + r) * p.in_width + x * S;
          for (int s = 0; s < KW; ++s) {
            const float32x4_t tap = load_tap<S>(row + s);
            for (int i = 0; i < CB; ++i) acc[i] = vfmaq_n_f32(acc[i], tap, w[i][r * KW + s]);
          }
        }
        for (int i = 0; i < CB; ++i) vst1q_f32(out[i] + h * p.out_width + x, acc[i]);
      }
    }
  }
}

// Handles the group of up to four channels that starts at m. With 10 output channels, groups 0 and
// 4 run as blocks of four, and group 8 runs channels 8 and 9 singly.
template <int KH, int KW, int S>
void conv_task(const Planes& p, index_t b, index_t m) {
  if (m + 3 < p.out_channels) {
    conv_block<KH, KW, S, 4>(p, b, m);
  } else {
    for (index_t mm = m; mm < p.out_channels; ++mm) conv_block<KH, KW, S, 1>(p, b, mm);
  }
}

// 3 x 3 stride 1: two output channels by two output rows by four columns;
// each of the four input rows serves both rows and both channels.
template <int CB>
void conv3x3s1_block(const Planes& p, index_t b, index_t m) {
  const float* in_batch = p.in + b * p.in_batch;
  float* out[CB];
  for (int i = 0; i < CB; ++i) out[i] = p.out + b * p.out_batch + (m + i) * p.out_plane;
  const index_t wo = p.out_width;
  for (index_t c = 0; c < p.in_channels; ++c) {
    const float* in_plane = in_batch + c * p.in_plane;
    const float* w[CB];
    for (int i = 0; i < CB; ++i) w[i] = p.filter + ((m + i) * p.in_channels + c) * 9;
    // Rows are taken in pairs with no remainder loop, so the working height must be even; the
    // caller asks for a tile height of 2.
    for (index_t h = 0; h + 1 < p.out_height; h += 2) {
      for (index_t x = 0; x + 3 < wo; x += 4) {
        float32x4_t acc0[CB], acc1[CB];
        for (int i = 0; i < CB; ++i) {
          acc0[i] = vld1q_f32(out[i] + h * wo + x);
          acc1[i] = vld1q_f32(out[i] + (h + 1) * wo + x);
        }
        // Output rows h and h + 1 together need input rows h to h + 3. The first serves only the
        // upper output row, the last only the lower, and the two between serve both, so they are
        // loaded once.
        for (int ir = 0; ir < 4; ++ir) {
          const float* row = in_plane + (h + ir) * p.in_width + x;
          const float32x4_t lo = vld1q_f32(row);
          const float32x4_t hi = vld1q_f32(row + 4);
          // With lo = columns 0..3 and hi = 4..7, the three taps are columns 0..3, 1..4 and 2..5.
          // Columns 6 and 7 are loaded but not used, and the spare bytes after the data cover them
          // at the end of the last row.
          const float32x4_t t[3] = {lo, vextq_f32(lo, hi, 1), vextq_f32(lo, hi, 2)};
          for (int s = 0; s < 3; ++s) {
            for (int i = 0; i < CB; ++i) {
              if (ir < 3) acc0[i] = vfmaq_n_f32(acc0[i], t[s], w[i][ir * 3 + s]);
              // The lower output row sees the same input row one filter row earlier: ir = 2 meets
              // weights 6..8 for row h and weights 3..5 for row h + 1.
              if (ir > 0) acc1[i] = vfmaq_n_f32(acc1[i], t[s], w[i][(ir - 1) * 3 + s]);
            }
          }
        }
        for (int i = 0; i < CB; ++i) {
          vst1q_f32(out[i] + h * wo + x, acc0[i]);
          vst1q_f32(out[i] + (h + 1) * wo + x, acc1[i]);
        }
      }
    }
  }
}

// Any filter, stride and dilation: taps gathered lane by lane.
template <int CB>
void general_block(const Planes& p, index_t b, index_t m) {
  const float* in_batch = p.in + b * p.in_batch;
  float* out[CB];
  for (int i = 0; i < CB; ++i) out[i] = p.out + b * p.out_batch + (m + i) * p.out_plane;
  const index_t taps = p.kh * p.kw;
  for (index_t c = 0; c < p.in_channels; ++c) {
    const float* in_plane = in_batch + c * p.in_plane;
    const float* w[CB];
    for (int i = 0; i < CB; ++i) w[i] = p.filter + ((m + i) * p.in_channels + c) * taps;
    // As in conv_block, the sums build up in the output itself, and the width must be a multiple
    // of 4.
    for (index_t h = 0; h < p.out_height; ++h) {
      for (index_t x = 0; x + 3 < p.out_width; x += 4) {
        float32x4_t acc[CB];
        for (int i = 0; i < CB; ++i) acc[i] = vld1q_f32(out[i] + h * p.out_width + x);
        for (index_t r = 0; r < p.kh; ++r) {
          const float* row = in_plane + (h * p.sh + r * p.dh) * p.in_width;
          for (index_t s = 0; s < p.kw; ++s) {
            const index_t col = x * p.sw + s * p.dw;
            // Reads just the four inputs it uses, so no floats past the last tap are touched. For
            // x = 4, stride 2, s = 1 and dilation 3, col is 11 and the lanes are columns 11, 13,
            // 15 and 17.
            const float lanes[4] = {row[col], row[col + p.sw], row[col + 2 * p.sw],
                                    row[col + 3 * p.sw]};
            const float32x4_t tap = vld1q_f32(lanes);
            for (int i = 0; i < CB; ++i) acc[i] = vfmaq_n_f32(acc[i], tap, w[i][r * p.kw + s]);
          }
        }
        for (int i = 0; i < CB; ++i) vst1q_f32(out[i] + h * p.out_width + x, acc[i]);
      }
    }
  }
}

// Shared driver of the accumulating kernels. `task` gets an image b and the first channel m of a
// group and must cover the channels up to m + channel_step, or up to the last one, because the
// pool advances m by channel_step.
template <typename Task>
Status run_direct(Conv2dBase* base, const OpContext* context, const Tensor* input,
                  const Tensor* filter, Tensor* output, int tile_h, int tile_w,
                  int channel_step, Task task) {
  ConvWorkTensors work;
  // clear_output keeps its default of true here, since the block kernels add to what the output
  // holds.
  RETURN_IF_ERROR(prepare_tiled_conv(base, context, input, filter, output, tile_h, tile_w, &work));
  {
    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard filter_guard(filter);
    Tensor::MappingGuard output_guard(output);
    Planes p;
    p.in = work.in->data<float>();
    p.filter = filter->data<float>();
    p.out = work.out->mutable_data<float>();
    p.in_channels = work.in->dim(1);
    p.in_width = work.in->dim(3);
    p.in_plane = work.in->dim(2) * p.in_width;
    p.in_batch = p.in_channels * p.in_plane;
    p.out_channels = work.out->dim(1);
    p.out_height = work.out->dim(2);
    p.out_width = work.out->dim(3);
    p.out_plane = p.out_height * p.out_width;
    p.out_batch = p.out_channels * p.out_plane;
    p.kh = filter->dim(2);
    p.kw = filter->dim(3);
    p.sh = base->strides()[0];
    p.sw = base->strides()[1];
    p.dh = base->dilations()[0];
    p.dw = base->dilations()[1];
    // Tasks split over images and channel groups, and a group writes only its own output planes,
    // so they need no locking.
    thread_pool(context)->compute_2d(
        [&p, &task](int64_t start0, int64_t end0, int64_t step0, int64_t start1, int64_t end1,
                    int64_t step1) {
          for (int64_t b = start0; b < end0; b += step0) {
            for (int64_t m = start1; m < end1; m += step1) task(p, b, m);
          }
        },
        0, work.in->dim(0), 1, 0, p.out_channels, channel_step);
    // Runs after the kernels and while the tensors are still mapped. Without a padded copy the
    // kernels have written to the caller's output directly.
    if (work.padded_output) Conv2dBase::unpad_output(*work.out, output);
  }
  return Status::SUCCESS;
}

// The kernel takes its filter size and stride from the template arguments, not from Planes, while
// the output shape comes from the base object. The filter tensor and the base's strides must
// therefore agree with KH, KW and S.
template <int KH, int KW, int S>
Status run_fixed(Conv2dBase* base, const OpContext* context, const Tensor* input,
                 const Tensor* filter, Tensor* output) {
  return run_direct(base, context, input, filter, output, 1, 4, 4,
                    [](const Planes& p, index_t b, index_t m) { conv_task<KH, KW, S>(p, b, m); });
}

}  // namespace

Status Conv2dK1x7S1::compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                             Tensor* output) {
  return run_fixed<1, 7, 1>(this, context, input, filter, output);
}

// The column kernels keep four output columns per vector, like the row
// kernels, so their tile is rounded in width.
Status Conv2dK7x1S1::compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                             Tensor* output) {
  return run_fixed<7, 1, 1>(this, context, input, filter, output);
}

Status Conv2dK1x15S1::compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                              Tensor* output) {
  return run_fixed<1, 15, 1>(this, context, input, filter, output);
}

Status Conv2dK15x1S1::compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                              Tensor* output) {
  return run_fixed<15, 1, 1>(this, context, input, filter, output);
}

Status Conv2dK3x3S1::compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                             Tensor* output) {
  // Tiles of two rows by four columns, with channels in pairs; with 7 output channels, 0, 2 and 4
  // start pairs and channel 6 runs alone.
  return run_direct(this, context, input, filter, output, 2, 4, 2,
                    [](const Planes& p, index_t b, index_t m) {
                      if (m + 1 < p.out_channels) {
                        conv3x3s1_block<2>(p, b, m);
                      } else {
                        conv3x3s1_block<1>(p, b, m);
                      }
                    });
}

Status Conv2dK3x3S2::compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                             Tensor* output) {
  return compute_with_epilogue(context, input, filter, output, Epilogue());
}

// Every output value is the sum over input channels, then taps in row-major
// order, of fused multiply-adds onto 0: the order of the channel-by-channel
// kernels, kept in registers.
Status Conv2dK3x3S2::compute_with_epilogue(const OpContext* context, const Tensor* input,
                                           const Tensor* filter, Tensor* output,
                                           const Epilogue& fused) {
  // Its tiles may store into a padded copy of the output: a fused residual
  // and PReLU are applied in a pass of their own afterwards.
  const Epilogue epilogue = fused.without_residual();
  // A tile is 16 columns wide, two vectors of 8, so the working width is rounded up to a multiple
  // of 16: 100 columns become 112.
  constexpr int kChannels = 4, kVectors = 2, kCols = 8 * kVectors;
  ConvWorkTensors work;
  // Its tiles store every value of the (padded) output: nothing to clear.
  RETURN_IF_ERROR(prepare_tiled_conv(this, context, input, filter, output, 1, kCols, &work, false));
  Tensor::MappingGuard input_guard(input);
  Tensor::MappingGuard filter_guard(filter);
  Tensor::MappingGuard output_guard(output);
  const float* in = work.in->data<float>();
  const float* w = filter->data<float>();
  float* out = work.out->mutable_data<float>();
  const index_t batch = work.in->dim(0), ic = work.in->dim(1), iw = work.in->dim(3);
  const index_t in_plane = work.in->dim(2) * iw;
  const index_t oc = work.out->dim(1), oh = work.out->dim(2), ow = work.out->dim(3);
  const index_t out_plane = oh * ow;
  // Rounded up, so 10 output channels give 3 blocks, the last holding 2 channels.
  const index_t blocks = (oc + kChannels - 1) / kChannels;
  ThreadPool* pool = thread_pool(context);
  // Rows first from 8 rows per thread, so a thread reads the input rows the
  // layout change and the padding wrote on it (see ThreadPool::compute_rows);
  // channel blocks are its planes.
  auto body = [&](int64_t r0, int64_t r1, int64_t t0, int64_t t1) {
        for (int64_t t = t0; t < t1; ++t) {
          // Images and channel blocks share one index: with 3 blocks per image, t = 5 is image 1,
          // channels from 8.
          const index_t n = t / blocks, m = (t % blocks) * kChannels;
          const index_t channels = std::min<index_t>(kChannels, oc - m);
          const float* image = in + n * ic * in_plane;
          for (index_t h = r0; h < r1; ++h) {
            for (index_t x = 0; x < ow; x += kCols) {
              // The sums stay here through the whole loop over input channels, which is why
              // nothing is read back from the output and it need not be cleared.
              Vec8 acc[kChannels][kVectors];
              for (auto& row : acc)
                for (Vec8& a : row) a = v8_zero();
              for (index_t c = 0; c < ic; ++c) {
                const float* plane = image + c * in_plane + (2 * h) * iw + 2 * x;
                for (int r = 0; r < 3; ++r) {
                  const float* row = plane + r * iw;
                  for (int s = 0; s < 3; ++s) {
                    // Columns 2x + s, 2x + s + 2, ...: even or odd places of
                    // 16 floats (the odd ones read one float past their last).
                    Vec8 tap[kVectors];
                    for (int u = 0; u < kVectors; ++u) {
                      // s = 0 takes the even places from row, s = 1 the odd places of the same 16
                      // floats, and s = 2 the even places from row + 2.
                      const float* q = row + 16 * u + (s & ~1);
                      tap[u] = (s & 1) ? v8_odd(q) : v8_even(q);
                    }
                    for (int i = 0; i < kChannels; ++i) {
                      // A short last block still runs four accumulators. The missing channels get
                      // weight 0 instead of a read past the filter's end, and their sums are not
                      // stored.
                      const Vec8 wv = v8_set1(i < channels ? w[((m + i) * ic + c) * 9 + r * 3 + s] : 0.f);
                      for (int u = 0; u < kVectors; ++u) acc[i][u] = v8_fma(wv, tap[u], acc[i][u]);
                    }
                  }
                }
              }
              // The channel number goes along with the values so that per-channel parts of the
              // epilogue use the right entry. Columns added by the rounding are finished as well
              // and dropped by unpad_output.
              for (index_t i = 0; i < channels; ++i)
                for (int u = 0; u < kVectors; ++u)
                  epilogue.store(out + (n * oc + m + i) * out_plane + h * ow + x + 8 * u, acc[i][u],
                                 static_cast<int>(m + i));
            }
          }
        }
      };
  pool->compute_rows(body, oh, batch * blocks, kFirstLayerRowsPerThread);
  if (work.padded_output) Conv2dBase::unpad_output(*work.out, output);
  if (fused.residual_tensor != nullptr || fused.post_alpha != nullptr) {
    // Carries only the residual and the PReLU slopes; copying `fused` whole would apply the bias
    // and activation a second time.
    Epilogue add;
    add.residual_tensor = fused.residual_tensor;
    add.post_alpha = fused.post_alpha;
    // Bound to the caller's output, not the working tensor, because this pass runs over the final,
    // unpadded planes.
    RETURN_IF_ERROR(add.bind_residual(output));
    // The output is mapped here already.
    float* finished = output->mutable_data<float>();
    const index_t channels = output->dim(1), plane = output->dim(2) * output->dim(3);
    pool->compute_1d(
        [&](int64_t p0, int64_t p1, int64_t) {
          // Planes are numbered across images, so the remainder gives the channel: with 64
          // channels, plane 70 is channel 6 of image 1.
          for (int64_t p = p0; p < p1; ++p) add.apply(finished + p * plane, plane, static_cast<int>(p % channels));
        },
        0, output->dim(0) * channels, 1);
  }
  return Status::SUCCESS;
}

Status Conv2dK5x5S1::compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                             Tensor* output) {
  return run_fixed<5, 5, 1>(this, context, input, filter, output);
}

Status Conv2dK7x7S1::compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                             Tensor* output) {
  return run_fixed<7, 7, 1>(this, context, input, filter, output);
}

Status Conv2dK7x7S2::compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                             Tensor* output) {
  // Stride 2 steps the rows by two and picks the columns through the de-interleaving load of
  // load_tap.
  return run_fixed<7, 7, 2>(this, context, input, filter, output);
}

Status Conv2dK7x7S3::compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                             Tensor* output) {
  return run_fixed<7, 7, 3>(this, context, input, filter, output);
}

Status Conv2dGeneral::compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                              Tensor* output) {
  // Uses the same 1 x 4 tile and groups of four channels as run_fixed, but filter size, strides
  // and dilations are read from Planes at run time.
  return run_direct(this, context, input, filter, output, 1, 4, 4,
                    [](const Planes& p, index_t b, index_t m) {
                      if (m + 3 < p.out_channels) {
                        general_block<4>(p, b, m);
                      } else {
                        // The last one to three channels run singly, so no output plane or filter
                        // past the last channel is touched.
                        for (index_t mm = m; mm < p.out_channels; ++mm) general_block<1>(p, b, mm);
                      }
                    });
}

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
