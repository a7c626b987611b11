#include "qvdnn/ops/arm/fp32/depthwise_conv_2d_3x3.h"

#include <cmath>
#include <string>

#include "qvdnn/ops/arm/neon.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

Status check_depthwise_filter(const Tensor* input, const Tensor* filter) {
  if (filter->dim_size() != 4 || input->dim_size() != 4 || filter->dim(1) != input->dim(1)) {
    return Status(Status::INVALID_ARGS,
                  "depthwise filter must be [multiplier, " + std::to_string(input->dim(1)) +
                      ", kh, kw]");
  }
  return Status::SUCCESS;
}

namespace {

struct Plane {
  const float* in;
  const float* w;
  float* out;
  index_t h, w_in, oh, ow;
  int top, left;
};

// One pixel with every tap tested against the input's edges.
inline void bounded(const Plane& p, index_t r, index_t c, int stride) {
  const index_t y0 = r * stride - p.top, x0 = c * stride - p.left;
  float sum = 0.f;
  bool first = true;
  for (int i = 0; i < 3; ++i) {
    const index_t y = y0 + i;
    if (y < 0 || y >= p.h) continue;
    for (int j = 0; j < 3; ++j) {
      const index_t x = x0 + j;
      if (x < 0 || x >= p.w_in) continue;
      const float v = p.in[y * p.w_in + x];
      sum = first ? p.w[i * 3 + j] * v : std::fma(p.w[i * 3 + j], v, sum);
      first = false;
    }
  }
  p.out[r * p.ow + c] = sum;
}

void plane_s1(const Plane& p, const index_t* range) {
  const index_t h_start = range[0], h_stop = range[1], w_start = range[2], w_stop = range[3];
  index_t r = 0;
  for (; r < h_start; ++r) {
    for (index_t c = 0; c < p.ow; ++c) bounded(p, r, c, 1);
  }
  for (; r + 1 < h_stop; r += 2) {
    for (index_t c = 0; c < w_start; ++c) {
      bounded(p, r, c, 1);
      bounded(p, r + 1, c, 1);
    }
    index_t c = w_start;
    for (; c + 3 < w_stop; c += 4) {
      const index_t y0 = r - p.top, x0 = c - p.left;
      float* out0 = p.out + r * p.ow + c;
      float* out1 = out0 + p.ow;
      float32x4_t acc0 = vld1q_f32(out0), acc1 = vld1q_f32(out1);
      // Three overlapping loads per input row: nothing past the last used
      // value. Row i feeds filter row i of the upper output row and filter
      // row i - 1 of the lower one.
      for (int i = 0; i < 4; ++i) {
        const float* row = p.in + (y0 + i) * p.w_in + x0;
        const float32x4_t t0 = vld1q_f32(row), t1 = vld1q_f32(row + 1), t2 = vld1q_f32(row + 2);
        if (i < 3) {
          acc0 = vfmaq_n_f32(acc0, t0, p.w[i * 3]);
          acc0 = vfmaq_n_f32(acc0, t1, p.w[i * 3 + 1]);
          acc0 = vfmaq_n_f32(acc0, t2, p.w[i * 3 + 2]);
        }
        if (i > 0) {
          acc1 = vfmaq_n_f32(acc1, t0, p.w[i * 3 - 3]);
          acc1 = vfmaq_n_f32(acc1, t1, p.w[i * 3 - 2]);
          acc1 = vfmaq_n_f32(acc1, t2, p.w[i * 3 - 1]);
        }
      }
      vst1q_f32(out0, acc0);
      vst1q_f32(out1, acc1);
    }
    for (; c < p.ow; ++c) {
      bounded(p, r, c, 1);
      bounded(p, r + 1, c, 1);
    }
  }
  for (; r < p.oh; ++r) {
    for (index_t c = 0; c < p.ow; ++c) bounded(p, r, c, 1);
  }
}

void plane_s2(const Plane& p, const index_t* range) {
  const index_t h_start = range[0], h_stop = range[1], w_start = range[2], w_stop = range[3];
  index_t r = 0;
  for (; r < h_start; ++r) {
    for (index_t c = 0; c < p.ow; ++c) bounded(p, r, c, 2);
  }
  for (; r < h_stop; ++r) {
    for (index_t c = 0; c < w_start; ++c) bounded(p, r, c, 2);
    index_t c = w_start;
    for (; c + 3 < w_stop; c += 4) {
      const index_t y0 = 2 * r - p.top, x0 = 2 * c - p.left;
      float* out = p.out + r * p.ow + c;
      float32x4_t acc = vld1q_f32(out);
      for (int i = 0; i < 3; ++i) {
        const float* row = p.in + (y0 + i) * p.w_in + x0;
        const float32x4x2_t eo = vld2q_f32(row);
        // Elements 2, 4, 6, 8: only element 8 is read beyond the pair.
        const float32x4_t t2 = vextq_f32(eo.val[0], vld1q_dup_f32(row + 8), 1);
        acc = vfmaq_n_f32(acc, eo.val[0], p.w[i * 3]);
        acc = vfmaq_n_f32(acc, eo.val[1], p.w[i * 3 + 1]);
        acc = vfmaq_n_f32(acc, t2, p.w[i * 3 + 2]);
      }
      vst1q_f32(out, acc);
    }
    for (; c < p.ow; ++c) bounded(p, r, c, 2);
  }
  for (; r < p.oh; ++r) {
    for (index_t c = 0; c < p.ow; ++c) bounded(p, r, c, 2);
  }
}

Status depthwise_3x3(Conv2dBase* base, const OpContext* context, const Tensor* input,
                     const Tensor* filter, Tensor* output, int stride) {
  RETURN_IF_ERROR(check_depthwise_filter(input, filter));
  std::vector<index_t> out_shape;
  std::vector<int> paddings;
  base->calc_output_shape(input->shape(), filter->shape(), &out_shape, &paddings);
  const index_t ci = input->dim(1);
  out_shape[1] *= ci;
  RETURN_IF_ERROR(output->resize(out_shape));
  output->clear();
  std::vector<index_t> range;
  base->calc_valid_output_range(out_shape, paddings, &range);

  Tensor::MappingGuard input_guard(input);
  Tensor::MappingGuard filter_guard(filter);
  Tensor::MappingGuard output_guard(output);
  const float* in = input->data<float>();
  const float* w = filter->data<float>();
  float* out = output->mutable_data<float>();
  const index_t n = input->dim(0), h = input->dim(2), wi = input->dim(3);
  const index_t co = out_shape[1], oh = out_shape[2], ow = out_shape[3];
  const index_t m = co / ci;
  const int top = paddings[0] / 2, left = paddings[1] / 2;
  thread_pool(context)->compute_2d(
      [=, &range](int64_t s0, int64_t e0, int64_t st0, int64_t s1, int64_t e1, int64_t st1) {
        for (int64_t b = s0; b < e0; b += st0) {
          for (int64_t o = s1; o < e1; o += st1) {
            const index_t c = o / m, k = o % m;
            Plane p{in + (b * ci + c) * h * wi, w + (k * ci + c) * 9, out + (b * co + o) * oh * ow,
                    h, wi, oh, ow, top, left};
            if (stride == 1) {
              plane_s1(p, range.data());
            } else {
              plane_s2(p, range.data());
            }
          }
        }
      },
      0, n, 1, 0, co, 1);
  return Status::SUCCESS;
}

}  // namespace

Status DepthwiseConv2dK3x3S1::compute(const OpContext* context, const Tensor* input,
                                      const Tensor* filter, Tensor* output) {
  return depthwise_3x3(this, context, input, filter, output, 1);
}

Status DepthwiseConv2dK3x3S2::compute(const OpContext* context, const Tensor* input,
                                      const Tensor* filter, Tensor* output) {
  return depthwise_3x3(this, context, input, filter, output, 2);
}

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
