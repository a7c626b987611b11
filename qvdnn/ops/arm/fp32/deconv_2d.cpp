/*
 * Computes float deconvolutions on NCHW data by scattering: each input value, times the filter
 * window, is added into the output at its stride position. A shared preparation step checks the
 * shapes, sizes the output and, where the full result is larger than the output asked for,
 * supplies a working tensor in scratch memory. The kernels add into that full-size result and the
 * crop at the end copies the wanted part out. Work is split by whole output channels, so tasks do
 * not add into the same plane; only where the stride equals the kernel are planes also cut into
 * bands of rows. Fixed sizes use templates, other windows a table of tap offsets.
 */
#include "qvdnn/ops/arm/fp32/deconv_2d.h"

#include <cmath>
#include <cstring>
#include <string>

#include "qvdnn/ops/arm/fp32/deconv_scatter.h"
#include "qvdnn/ops/arm/fp32/sigmoid.h"
#include "qvdnn/ops/arm/kernel_util.h"
#include "qvdnn/ops/common/conv_pool_2d_util.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

namespace {
Status invalid(const std::string& message) { return Status(Status::INVALID_ARGS, message); }
}  // namespace

// Sizes output to its final shape and sets padded_output only when the full result differs from it
// in height or width. A caller that finds padded_output still null writes straight into output.
// The checks on the shapes come before the resize, so a refused shape leaves output as it was.
Status Deconv2dBase::resize_out_and_pad_out(const OpContext* context, const Tensor* input,
                                            const Tensor* filter, const Tensor* output_shape,
                                            Tensor* output, std::vector<int>* out_pad_size,
                                            std::unique_ptr<Tensor>* padded_output) {
  // The output shape comes from the model: what the shape calculation
  // would stop on is refused here.
  std::vector<index_t> out_shape;
  // Without a shape tensor out_shape stays empty, which the TENSORFLOW branch refuses before it
  // indexes it; for other frameworks the empty vector goes on to the shape calculation.
  if (output_shape != nullptr) {
    if (output_shape->size() != 4 || output_shape->dtype() != DT_INT32) {
      return invalid("output shape should be 4-dims of int32");
    }
    Tensor::MappingGuard guard(output_shape);
    const int32_t* dims = output_shape->data<int32_t>();
    out_shape.assign(dims, dims + 4);
  }
  if (framework_type_ != TENSORFLOW && paddings_.size() < 2) {
    return invalid("deconvolution needs two padding values");
  }
  if (input->dim_size() != 4 || filter->dim_size() != 4) {
    return invalid("deconvolution needs 4-dimensional input and filter");
  }
  if (framework_type_ == TENSORFLOW) {
    if (out_shape.empty()) return invalid("deconv output shape shoud be 4-dims");
    // [N, H, W, C]: the input it reads must be the one given.
    const Padding padding = static_cast<Padding>(padding_type_);
    // At this point index 1 is the height and index 2 the width. After the shape calculation below
    // the same vector is read as NCHW, with the channels at index 1 and height and width at 2 and
    // 3.
    const index_t h = deconv_expected_input(out_shape[1], filter->dim(2), strides_[0], padding);
    const index_t w = deconv_expected_input(out_shape[2], filter->dim(3), strides_[1], padding);
    if (h < 0 || w < 0 || h != input->dim(2) || w != input->dim(3)) {
      return invalid("deconvolution output shape [" + std::to_string(out_shape[1]) + ", " +
                     std::to_string(out_shape[2]) + "] reads a " + std::to_string(h) + " x " +
                     std::to_string(w) + " input, not the " + std::to_string(input->dim(2)) + " x " +
                     std::to_string(input->dim(3)) + " given (padding " + std::to_string(padding_type_) + ")");
    }
  }
  std::vector<index_t> padded_out_shape;
  calc_deconv_shape_and_padding(input->shape(), filter->shape(), strides_,
                                static_cast<Padding>(padding_type_), paddings_,
                                static_cast<int>(group_), &out_shape, nullptr, out_pad_size,
                                &padded_out_shape, framework_type_, NCHW);
  // The crop reads the full-size result; an output larger than it, or with
  // channels the filter does not make, would read past it.
  if (out_shape[1] != padded_out_shape[1] || out_shape[2] > padded_out_shape[2] ||
      out_shape[3] > padded_out_shape[3] || out_shape[2] < 0 || out_shape[3] < 0) {
    return invalid("deconvolution output [" + std::to_string(out_shape[1]) + ", " +
                   std::to_string(out_shape[2]) + ", " + std::to_string(out_shape[3]) +
                   "] does not fit the full result [" + std::to_string(padded_out_shape[1]) +
                   ", " + std::to_string(padded_out_shape[2]) + ", " +
                   std::to_string(padded_out_shape[3]) + "]");
  }
  RETURN_IF_ERROR(output->resize(out_shape));
  // Only height and width can differ here, since unequal channels were refused above. When both
  // match, no working tensor is made and the crop has nothing to do.
  if (padded_out_shape[2] != out_shape[2] || padded_out_shape[3] != out_shape[3]) {
    index_t elements = 1;
    for (index_t d : padded_out_shape) elements *= d;
    const index_t bytes = padded_out_shape.empty() ? 64 : align64(elements * 4);
    ScratchBuffer* scratch = context->device()->scratch_buffer();
    // The buffer is rewound on each such run, so the working tensor made from it serves this run
    // only and must not be kept.
    scratch->rewind();
    RETURN_IF_ERROR(scratch->grow_size(bytes));
    auto padded = std::make_unique<Tensor>(scratch->scratch(bytes), DT_FLOAT);
    padded->reshape(padded_out_shape);
    *padded_output = std::move(padded);
  }
  return Status::SUCCESS;
}

// Copies the window of dst's size out of the full result, row by row. out_pad_size holds totals
// for both sides, and half of each is skipped at the top and left. From a full 5 x 5 plane with
// padding 2 and 2, a 3 x 3 output takes rows and columns 1 to 3, its first value coming from index
// (0 + 1) * 5 + 1 = 6.
void Deconv2dBase::unpad_output(const Tensor& src, const std::vector<int>& out_pad_size,
                                Tensor* dst) {
  // The kernels pass the output itself as src when no working tensor was needed; the result is
  // then already in place.
  if (&src == dst) return;
  const index_t pad_h = out_pad_size[0] / 2, pad_w = out_pad_size[1] / 2;
  const index_t planes = dst->dim(0) * dst->dim(1);
  const index_t oh = dst->dim(2), ow = dst->dim(3);
  const index_t fh = src.dim(2), fw = src.dim(3);
  const float* in = src.data<float>();
  float* out = dst->mutable_data<float>();
  for (index_t p = 0; p < planes; ++p) {
    for (index_t k = 0; k < oh; ++k) {
      // Source rows are fw apart and target rows ow apart, so planes cannot be copied in one piece
      // when the widths differ.
      std::memcpy(out + (p * oh + k) * ow, in + (p * fh + k + pad_h) * fw + pad_w,
                  static_cast<size_t>(ow) * sizeof(float));
    }
  }
}

namespace {

// The full-size working output and the geometry every deconvolution needs.
struct DeconvWork {
  // Total rows and columns to crop, as unpad_output takes them.
  std::vector<int> out_pad;
  // Owns the working tensor, if there is one. It must live until the crop is done, because out
  // then points to it.
  std::unique_ptr<Tensor> padded;
  // Where the kernels write: padded if it is set, otherwise the caller's output.
  Tensor* out = nullptr;
  const float* in = nullptr;
  const float* filter = nullptr;
  float* out_data = nullptr;
  // Images, input channels, input height and width, output channels, full-size output height and
  // width, kernel height and width. They hold no value until prepare succeeds. The row stride of
  // an output plane is fw, not the width of the cropped output.
  index_t n, ci, h, w, co, fh, fw, kh, kw;
};

// Fills work for one run: sizes the tensors first, then picks the target and reads the geometry
// from it, so that co, fh and fw describe the full-size result. An error status leaves work only
// partly filled.
Status prepare(Deconv2dBase* base, const OpContext* context, const Tensor* input,
               const Tensor* filter, const Tensor* output_shape, Tensor* output,
               DeconvWork* work, bool clear_output = true) {
  // Dimension 1 of the filter is the full input channel count in the grouped forms too, whose
  // filters are [Mg, Ci, K, K], so one test serves all the kernels.
  if (filter->dim_size() != 4 || input->dim_size() != 4 || filter->dim(1) != input->dim(1)) {
    return invalid("deconvolution filter must be [out channels, " +
                   std::to_string(input->dim_size() == 4 ? input->dim(1) : 0) + ", kh, kw]");
  }
  RETURN_IF_ERROR(base->resize_out_and_pad_out(context, input, filter, output_shape, output,
                                               &work->out_pad, &work->padded));
  work->out = work->padded ? work->padded.get() : output;
  // The kernels add to what the output holds, so it must start at zero. A caller that passes false
  // has to zero each row itself before scattering into it.
  if (clear_output) work->out->clear();
  work->in = input->data<float>();
  work->filter = filter->data<float>();
  work->out_data = work->out->mutable_data<float>();
  work->n = input->dim(0);
  work->ci = input->dim(1);
  work->h = input->dim(2);
  work->w = input->dim(3);
  work->co = work->out->dim(1);
  work->fh = work->out->dim(2);
  work->fw = work->out->dim(3);
  work->kh = filter->dim(2);
  work->kw = filter->dim(3);
  return Status::SUCCESS;
}

// Scatter of one input plane through a tap-offset map, (i, j) ascending.
void scatter_general(const float* in, index_t h, index_t w, const float* weights,
                     const std::vector<index_t>& map, int sh, int sw, index_t fw, float* plane) {
  const index_t taps = static_cast<index_t>(map.size());
  for (index_t i = 0; i < h; ++i) {
    for (index_t j = 0; j < w; ++j) {
      const float v = in[i * w + j];
      // The output position of the window's first tap. With both strides 2 and fw = 7, input (1,
      // 2) starts at 1 * 2 * 7 + 2 * 2 = 18.
      float* corner = plane + i * sh * fw + j * sw;
      for (index_t k = 0; k < taps; ++k) corner[map[k]] = std::fma(weights[k], v, corner[map[k]]);
    }
  }
}

// Lists each tap's offset from the window's first tap in a plane fw wide, in the row-major order
// of the weights. A 2 x 2 window in a plane of width 5 gives 0, 1, 5, 6. The table is valid only
// for the fw it was built with.
std::vector<index_t> tap_map(index_t kh, index_t kw, index_t fw) {
  std::vector<index_t> map(static_cast<size_t>(kh * kw));
  for (index_t r = 0; r < kh; ++r) {
    for (index_t s = 0; s < kw; ++s) map[r * kw + s] = r * fw + s;
  }
  return map;
}

// The bias and the sigmoid of `finish` on count values of channel c, in the
// order of the separate passes.
void finish_values(float* v, index_t count, const Deconv2dBase::BandFinish& finish, index_t c) {
  // The bias has to come before the sigmoid: the two steps do not commute, so swapping them would
  // change the result.
  if (finish.bias != nullptr) {
    const float b = finish.bias[c];
    for (index_t i = 0; i < count; ++i) v[i] = v[i] + b;
  }
  if (finish.sigmoid) {
    for (index_t i = 0; i < count; ++i) v[i] = sigmoid(v[i]);
  }
}

// Every input channel feeds every output channel; the stride-1 kernels take
// output channels in pairs so that each input vector serves both.
template <int K, int S>
Status deconv_fixed(Deconv2dBase* base, const OpContext* context, const Tensor* input,
                    const Tensor* filter, const Tensor* output_shape, Tensor* output) {
  DeconvWork d;
  // With the stride equal to the kernel each band clears its own rows.
  RETURN_IF_ERROR(prepare(base, context, input, filter, output_shape, output, &d, S != K));
  {
    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard filter_guard(filter);
    Tensor::MappingGuard output_guard(output);
    // The tasks get a pointer because DeconvWork holds a unique_ptr and cannot be copied; d has to
    // outlive the pool run.
    const DeconvWork* p = &d;
    // When the stride equals the kernel, input rows scatter to disjoint
    // output rows: bands of them go to the pool too (a one-channel head
    // would run on one thread). Each output value still sums the input
    // channels in ascending order, so the bits do not depend on the split.
    ThreadPool* pool = thread_pool(context);
    const index_t threads = static_cast<index_t>(pool->thread_count());
    // Aims at about four bands per thread, rounded up. With 100 input rows and 4 threads a band is
    // (100 + 15) / 16 = 7 rows, which makes 15 bands, the last of 2 rows. In the overlapping cases
    // a single band takes all rows, since neighbouring bands would add into the same output rows.
    // The lower bound of 1 keeps the division below from dividing by zero on an empty input.
    const index_t band_rows =
        S == K ? std::max<index_t>(1, (p->h + 4 * threads - 1) / (4 * threads)) : std::max<index_t>(1, p->h);
    const index_t bands = (p->h + band_rows - 1) / band_rows;
    const Deconv2dBase::BandFinish finish = base->band_finish;
    pool->compute_3d(
        [p, band_rows, bands, finish](int64_t s0, int64_t e0, int64_t st0, int64_t s1, int64_t e1, int64_t st1, int64_t r0,
                                      int64_t r1, int64_t) {
          constexpr index_t kk = K * K;
          for (int64_t b = s0; b < e0; b += st0) {
            for (int64_t oc = s1; oc < e1; oc += st1) {
              for (int64_t r = r0; r < r1; ++r) {
                const index_t y0 = r * band_rows, rows = std::min<index_t>(p->h, y0 + band_rows) - y0;
                // The band's first output row is S times its first input row: with S = 2, a band
                // that starts at input row 14 starts at output row 28.
                float* plane0 = p->out_data + (b * p->co + oc) * p->fh * p->fw + y0 * S * p->fw;
                // At stride 1 the channel loop steps by 2, and an odd last channel is done alone:
                // 5 output channels go as 0 and 1, 2 and 3, then 4.
                const bool pair = S == 1 && oc + 1 < p->co;
                index_t count = 0;
                if (S == K) {
                  // This band's output rows, and past the last band any the
                  // input does not reach.
                  const index_t end = r == bands - 1 ? p->fh : std::min<index_t>(p->fh, (y0 + rows) * S);
                  count = (end - y0 * S) * p->fw;
                  std::fill_n(plane0, count, 0.f);
                  if (pair) std::fill_n(plane0 + p->fh * p->fw, count, 0.f);
                }
                // The channel loop lies outside the scatter, so a whole band of one input channel
                // is added before the next one starts. Moving it inward could change the rounding
                // wherever windows overlap.
                for (index_t ic = 0; ic < p->ci; ++ic) {
                  const float* in = p->in + (b * p->ci + ic) * p->h * p->w + y0 * p->w;
                  const float* w0 = p->filter + (oc * p->ci + ic) * kk;
                  if (pair) {
                    // The weights of the next output channel lie ci * K * K floats further on, 27
                    // for 3 input channels and a 3 x 3 kernel.
                    const float* ws[2] = {w0, w0 + p->ci * kk};
                    float* outs[2] = {plane0, plane0 + p->fh * p->fw};
                    scatter_plane<K, S, 2>(in, rows, p->w, ws, outs, p->fw);
                  } else {
                    scatter_plane<K, S, 1>(in, rows, p->w, &w0, &plane0, p->fw);
                  }
                }
                // The band's sums are complete once the channel loop ends, because no other band
                // adds to its rows. Finishing earlier would put later channels on top of the
                // sigmoid. Kernels whose stride differs from K skip this step and leave the plain
                // sums.
                if (S == K && (finish.bias != nullptr || finish.sigmoid)) {
                  finish_values(plane0, count, finish, oc);
                  if (pair) finish_values(plane0 + p->fh * p->fw, count, finish, oc + 1);
                }
              }
            }
          }
        },
        0, d.n, 1, 0, d.co, S == 1 ? 2 : 1, 0, bands, 1, 1, 1, 1, -1);
    // Runs after the pool call, on finished planes; any bias and sigmoid were applied to the
    // full-size result before the crop.
    Deconv2dBase::unpad_output(*d.out, d.out_pad, output);
  }
  return Status::SUCCESS;
}

}  // namespace

// Handles any window and stride, one output plane per task. All input channels of a position are
// added before the next position, whereas deconv_fixed finishes a channel's plane first, so where
// windows overlap the last bits can differ between the two.
Status Deconv2dGeneral::compute(const OpContext* context, const Tensor* input,
                                const Tensor* filter, const Tensor* output_shape,
                                Tensor* output) {
  DeconvWork d;
  RETURN_IF_ERROR(prepare(this, context, input, filter, output_shape, output, &d));
  Tensor::MappingGuard input_guard(input);
  Tensor::MappingGuard filter_guard(filter);
  Tensor::MappingGuard output_guard(output);
  // Built after prepare, because the offsets depend on the width of the full-size result.
  const std::vector<index_t> map = tap_map(d.kh, d.kw, d.fw);
  const int sh = strides_[0], sw = strides_[1];
  const DeconvWork* p = &d;
  thread_pool(context)->compute_2d(
      [p, map, sh, sw](int64_t s0, int64_t e0, int64_t st0, int64_t s1, int64_t e1, int64_t st1) {
        const index_t taps = p->kh * p->kw;
        for (int64_t b = s0; b < e0; b += st0) {
          for (int64_t oc = s1; oc < e1; oc += st1) {
            float* plane = p->out_data + (b * p->co + oc) * p->fh * p->fw;
            for (index_t i = 0; i < p->h; ++i) {
              for (index_t j = 0; j < p->w; ++j) {
                float* corner = plane + i * sh * p->fw + j * sw;
                for (index_t ic = 0; ic < p->ci; ++ic) {
                  const float v = p->in[((b * p->ci + ic) * p->h + i) * p->w + j];
                  const float* w = p->filter + (oc * p->ci + ic) * taps;
                  for (index_t k = 0; k < taps; ++k) {
                    corner[map[k]] = std::fma(w[k], v, corner[map[k]]);
                  }
                }
              }
            }
          }
        }
      },
      0, d.n, 1, 0, d.co, 1);
  unpad_output(*d.out, d.out_pad, output);
  return Status::SUCCESS;
}

// K and S are compile-time constants, and the filter is stepped through in blocks of K x K
// weights, so each class fits only filters of that size and its own stride.
#define QVD_DECONV_FIXED(Name, K, S)                                                     \
  Status Name::compute(const OpContext* context, const Tensor* input, const Tensor* filter, \
                       const Tensor* output_shape, Tensor* output) {                     \
    return deconv_fixed<K, S>(this, context, input, filter, output_shape, output);       \
  }
QVD_DECONV_FIXED(Deconv2dK2x2S1, 2, 1)
QVD_DECONV_FIXED(Deconv2dK2x2S2, 2, 2)
QVD_DECONV_FIXED(Deconv2dK3x3S1, 3, 1)
QVD_DECONV_FIXED(Deconv2dK3x3S2, 3, 2)
QVD_DECONV_FIXED(Deconv2dK4x4S1, 4, 1)
QVD_DECONV_FIXED(Deconv2dK4x4S2, 4, 2)
#undef QVD_DECONV_FIXED

// Grouped forms. Filter [Mg, Ci, K, K]: the weights of output channel oc of
// group g and input channel ic of the group start at ((oc G + g) Cg + ic) K^2.
namespace {

// cg and mg are the input and output channels of one group: 8 inputs and 4 outputs in 2 groups
// give cg = 4 and mg = 2.
struct GroupGeometry {
  index_t groups, cg, mg;
};

// Needs the channel counts that prepare puts in d, so it runs after it. The test for groups <= 0
// stands first because the remainders after it would divide by zero.
Status group_geometry(const DeconvWork& d, index_t groups, bool depthwise, GroupGeometry* g) {
  if (groups <= 0 || d.ci % groups != 0 || d.co % groups != 0) {
    return invalid("invalid input/output channel and group.");
  }
  g->groups = groups;
  g->cg = d.ci / groups;
  g->mg = d.co / groups;
  // Depthwise callers set the group count to the input channels, so mg = 1 means the output has as
  // many channels as the input. The depthwise loops rely on this when they find output planes with
  // ci.
  if (depthwise && g->mg != 1) {
    return invalid("depthwise deconvolution makes one output channel per input channel");
  }
  return Status::SUCCESS;
}

template <int K, int S>
Status grouped_fixed(Deconv2dBase* base, const OpContext* context, const Tensor* input,
                     const Tensor* filter, Tensor* output, bool depthwise) {
  DeconvWork d;
  // No output shape is passed on, so the size comes from the paddings and strides; an operator set
  // to TENSORFLOW gets the invalid status here.
  RETURN_IF_ERROR(prepare(base, context, input, filter, nullptr, output, &d));
  GroupGeometry g;
  RETURN_IF_ERROR(group_geometry(d, base->group(), depthwise, &g));
  Tensor::MappingGuard input_guard(input);
  Tensor::MappingGuard filter_guard(filter);
  Tensor::MappingGuard output_guard(output);
  const DeconvWork* p = &d;
  constexpr index_t kk = K * K;
  if (depthwise) {
    thread_pool(context)->compute_2d(
        [p](int64_t s0, int64_t e0, int64_t st0, int64_t s1, int64_t e1, int64_t st1) {
          for (int64_t b = s0; b < e0; b += st0) {
            for (int64_t c = s1; c < e1; c += st1) {
              const float* in = p->in + (b * p->ci + c) * p->h * p->w;
              // The depthwise filter is [1, Ci, K, K], one window per channel, so channel c starts
              // c * K * K floats in.
              const float* w = p->filter + c * kk;
              float* plane = p->out_data + (b * p->ci + c) * p->fh * p->fw;
              scatter_plane<K, S, 1>(in, p->h, p->w, &w, &plane, p->fw);
            }
          }
        },
        0, d.n, 1, 0, d.ci, 1);
  } else {
    const GroupGeometry gg = g;
    thread_pool(context)->compute_3d(
        [p, gg](int64_t s0, int64_t e0, int64_t st0, int64_t s1, int64_t e1, int64_t st1,
                    int64_t s2, int64_t e2, int64_t st2) {
          for (int64_t b = s0; b < e0; b += st0) {
            for (int64_t grp = s1; grp < e1; grp += st1) {
              for (int64_t oc = s2; oc < e2; oc += st2) {
                // Output channels lie group by group: with mg = 2, the first channel of group 1 is
                // plane 2 of its image.
                float* plane0 =
                    p->out_data + (b * gg.mg * gg.groups + grp * gg.mg + oc) * p->fh * p->fw;
                const bool pair = S == 1 && oc + 1 < gg.mg;
                for (index_t ic = 0; ic < gg.cg; ++ic) {
                  const float* in = p->in + (b * p->ci + grp * gg.cg + ic) * p->h * p->w;
                  // In the filter the group runs faster than oc, unlike in the output planes. With
                  // 2 groups and cg = 4, oc = 1, grp = 1, ic = 2 is window (1 * 2 + 1) * 4 + 2 =
                  // 14, or float 126 for a 3 x 3 kernel.
                  const float* w0 = p->filter + ((oc * gg.groups + grp) * gg.cg + ic) * kk;
                  if (pair) {
                    // The same group's next output channel is one full round of the groups away,
                    // groups * cg = ci windows, while its output plane directly follows.
                    const float* ws[2] = {w0, w0 + p->ci * kk};
                    float* outs[2] = {plane0, plane0 + p->fh * p->fw};
                    scatter_plane<K, S, 2>(in, p->h, p->w, ws, outs, p->fw);
                  } else {
                    scatter_plane<K, S, 1>(in, p->h, p->w, &w0, &plane0, p->fw);
                  }
                }
              }
            }
          }
        },
        0, d.n, 1, 0, g.groups, 1, 0, g.mg, S == 1 ? 2 : 1);
  }
  Deconv2dBase::unpad_output(*d.out, d.out_pad, output);
  return Status::SUCCESS;
}

}  // namespace

// The depthwise forms set group_ from the input before the call, since both the shape calculation
// in prepare and group_geometry read it. The group forms keep the count they were built with.
#define QVD_GROUPED_FIXED(Name, K, S, depthwise)                                         \
  Status Name::compute(const OpContext* context, const Tensor* input, const Tensor* filter, \
                       const Tensor*, Tensor* output) {                                  \
    if (depthwise) group_ = input->dim(1);                                               \
    return grouped_fixed<K, S>(this, context, input, filter, output, depthwise);         \
  }
QVD_GROUPED_FIXED(DepthwiseDeconv2dK3x3S1, 3, 1, true)
QVD_GROUPED_FIXED(DepthwiseDeconv2dK3x3S2, 3, 2, true)
QVD_GROUPED_FIXED(DepthwiseDeconv2dK4x4S1, 4, 1, true)
QVD_GROUPED_FIXED(DepthwiseDeconv2dK4x4S2, 4, 2, true)
QVD_GROUPED_FIXED(GroupDeconv2dK3x3S1, 3, 1, false)
QVD_GROUPED_FIXED(GroupDeconv2dK3x3S2, 3, 2, false)
QVD_GROUPED_FIXED(GroupDeconv2dK4x4S1, 4, 1, false)
QVD_GROUPED_FIXED(GroupDeconv2dK4x4S2, 4, 2, false)
#undef QVD_GROUPED_FIXED

Status DepthwiseDeconv2dGeneral::compute(const OpContext* context, const Tensor* input,
                                         const Tensor* filter, const Tensor*, Tensor* output) {
  // Has to precede prepare, which hands group_ to the shape calculation.
  group_ = input->dim(1);
  DeconvWork d;
  RETURN_IF_ERROR(prepare(this, context, input, filter, nullptr, output, &d));
  GroupGeometry g;
  RETURN_IF_ERROR(group_geometry(d, group_, true, &g));
  Tensor::MappingGuard input_guard(input);
  Tensor::MappingGuard filter_guard(filter);
  Tensor::MappingGuard output_guard(output);
  const std::vector<index_t> map = tap_map(d.kh, d.kw, d.fw);
  const int sh = strides_[0], sw = strides_[1];
  const DeconvWork* p = &d;
  thread_pool(context)->compute_2d(
      [p, map, sh, sw](int64_t s0, int64_t e0, int64_t st0, int64_t s1, int64_t e1, int64_t st1) {
        for (int64_t b = s0; b < e0; b += st0) {
          for (int64_t c = s1; c < e1; c += st1) {
            // Each channel has its own input plane, window and output plane, so tasks share only
            // data they read.
            scatter_general(p->in + (b * p->ci + c) * p->h * p->w, p->h, p->w,
                            p->filter + c * p->kh * p->kw, map, sh, sw, p->fw,
                            p->out_data + (b * p->ci + c) * p->fh * p->fw);
          }
        }
      },
      0, d.n, 1, 0, d.ci, 1);
  unpad_output(*d.out, d.out_pad, output);
  return Status::SUCCESS;
}

// The grouped counterpart of Deconv2dGeneral: a task fills one output plane from the cg input
// channels of its own group, adding position by position, then channel by channel, then tap by
// tap.
Status GroupDeconv2dGeneral::compute(const OpContext* context, const Tensor* input,
                                     const Tensor* filter, const Tensor*, Tensor* output) {
  DeconvWork d;
  RETURN_IF_ERROR(prepare(this, context, input, filter, nullptr, output, &d));
  CHECK(d.ci % group_ == 0 && d.co % group_ == 0, "invalid input/output channel and group.");
  const index_t groups = group_, cg = d.ci / groups, mg = d.co / groups;
  Tensor::MappingGuard input_guard(input);
  Tensor::MappingGuard filter_guard(filter);
  Tensor::MappingGuard output_guard(output);
  const std::vector<index_t> map = tap_map(d.kh, d.kw, d.fw);
  const int sh = strides_[0], sw = strides_[1];
  const DeconvWork* p = &d;
  thread_pool(context)->compute_3d(
      [=](int64_t s0, int64_t e0, int64_t st0, int64_t s1, int64_t e1, int64_t st1, int64_t s2,
          int64_t e2, int64_t st2) {
        const index_t taps = p->kh * p->kw;
        for (int64_t b = s0; b < e0; b += st0) {
          for (int64_t g = s1; g < e1; g += st1) {
            for (int64_t oc = s2; oc < e2; oc += st2) {
              float* plane = p->out_data + ((b * groups + g) * mg + oc) * p->fh * p->fw;
              for (index_t i = 0; i < p->h; ++i) {
                for (index_t j = 0; j < p->w; ++j) {
                  float* corner = plane + i * sh * p->fw + j * sw;
                  for (index_t ic = 0; ic < cg; ++ic) {
                    const float v = p->in[(((b * groups + g) * cg + ic) * p->h + i) * p->w + j];
                    // Indexes the windows as grouped_fixed does, with the group inside oc, but
                    // steps by the real window size in place of a fixed K * K.
                    const float* w = p->filter + ((oc * groups + g) * cg + ic) * taps;
                    for (index_t k = 0; k < taps; ++k) {
                      corner[map[k]] = std::fma(w[k], v, corner[map[k]]);
                    }
                  }
                }
              }
            }
          }
        }
      },
      0, d.n, 1, 0, groups, 1, 0, mg, 1);
  unpad_output(*d.out, d.out_pad, output);
  return Status::SUCCESS;
}

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
