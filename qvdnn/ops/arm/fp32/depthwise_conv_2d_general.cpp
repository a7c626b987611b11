/*
 * Computes a depthwise convolution for arbitrary kernel sizes, strides and dilations. After the
 * filter check it settles padding and output shape, then either hands the work to depthwise_direct
 * or, when an axis is dilated, sums each output pixel itself. Both ways pass their results through
 * the same bound epilogue.
 */
#include "qvdnn/ops/arm/fp32/depthwise_conv_2d_general.h"

#include <cmath>

#include "qvdnn/ops/arm/fp32/depthwise_conv_2d_3x3.h"
#include "qvdnn/ops/arm/fp32/depthwise_direct.h"
#include "qvdnn/ops/common/conv_pool_2d_util.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

Status DepthwiseConv2dGeneral::compute(const OpContext* context, const Tensor* input,
                                       const Tensor* filter, Tensor* output) {
  return compute_with_epilogue(context, input, filter, output, Epilogue());
}

Status DepthwiseConv2dGeneral::compute_with_epilogue(const OpContext* context, const Tensor* input,
                                                     const Tensor* filter, Tensor* output,
                                                     const Epilogue& epilogue) {
  RETURN_IF_ERROR(check_depthwise_filter(input, filter));
  const std::vector<index_t> in_shape = input->shape();
  const std::vector<index_t> filter_shape = filter->shape();
  // Sized beforehand because the helpers below write through raw pointers.
  std::vector<index_t> out_shape(4);
  std::vector<int> paddings(2);
  // Without explicit paddings the padding type decides them; otherwise the given totals are kept
  // and the output size is rounded down.
  if (paddings_.empty()) {
    calc_nchw_padding_and_output_size(in_shape.data(), filter_shape.data(), dilations_.data(),
                                      strides_.data(), static_cast<Padding>(padding_type_),
                                      out_shape.data(), paddings.data());
  } else {
    paddings = paddings_;
    calc_nchw_output_size(in_shape.data(), filter_shape.data(), paddings_.data(),
                          dilations_.data(), strides_.data(), FLOOR, out_shape.data());
  }
  const index_t ci = in_shape[1];
  out_shape[1] *= ci;
  RETURN_IF_ERROR(output->resize(out_shape));

  Tensor::MappingGuard input_guard(input);
  Tensor::MappingGuard filter_guard(filter);
  Tensor::MappingGuard output_guard(output);
  Epilogue bound = epilogue;
  RETURN_IF_ERROR(bound.bind_residual(output));
  const Epilogue& e = bound;
  const float* in = input->data<float>();
  const float* w = filter->data<float>();
  float* out = output->mutable_data<float>();
  const index_t n = in_shape[0], h = in_shape[2], wi = in_shape[3];
  const index_t kh = filter_shape[2], kw = filter_shape[3], mult = filter_shape[0];
  const index_t co = out_shape[1], oh = out_shape[2], ow = out_shape[3];
  // Half of each total goes before the input; with an odd total the larger part falls at the
  // bottom or right.
  const int top = paddings[0] >> 1, left = paddings[1] >> 1;
  const int sh = strides_[0], sw = strides_[1], dh = dilations_[0], dw = dilations_[1];
  ThreadPool* pool = context->device()->cpu_runtime()->thread_pool();
  if (dh == 1 && dw == 1) {
    DepthwiseShape s;
    s.batch = n;
    s.channels = ci;
    s.multiplier = mult;
    s.in_h = h;
    s.in_w = wi;
    s.out_h = oh;
    s.out_w = ow;
    s.kh = static_cast<int>(kh);
    s.kw = static_cast<int>(kw);
    s.stride_h = sh;
    s.stride_w = sw;
    s.top = top;
    s.left = left;
    // kFromZero starts border sums at 0, as the dilated loop below does, so a zero result has the
    // same sign on both paths.
    depthwise_direct(pool, s, in, w, out, DepthwiseBorder::kFromZero, e);
    return Status::SUCCESS;
  }
  // One task index per output plane, across batches. The epilogue is captured by reference, so
  // bound has to outlive the run.
  pool->compute_1d(
      [=, &e](int64_t start, int64_t end, int64_t step) {
        for (int64_t p = start; p < end; p += step) {
          // Outputs of one input channel are adjacent, while the filter stores all channels of one
          // multiplier index together. With ci = 3 and mult = 2, p = 10 gives b = 1, m = 4, c = 2,
          // k = 0: input plane 5 and filter slice 2.
          const index_t b = p / co, m = p % co;
          const index_t c = m / mult, k = m % mult;
          const float* plane = in + (b * ci + c) * h * wi;
          const float* weights = w + (k * ci + c) * kh * kw;
          float* dst = out + p * oh * ow;
          for (index_t y = 0; y < oh; ++y) {
            for (index_t x = 0; x < ow; ++x) {
              float sum = 0.f;
              for (index_t i = 0; i < kh; ++i) {
                const index_t iy = y * sh - top + i * dh;
                // A skipped tap counts as zero padding: with top = 2, dh = 2 and three filter
                // rows, output row 0 at stride 1 reads rows -2, 0 and 2, and the first is dropped.
                if (iy < 0 || iy >= h) continue;
                for (index_t j = 0; j < kw; ++j) {
                  const index_t ix = x * sw - left + j * dw;
                  if (ix < 0 || ix >= wi) continue;
                  sum = std::fma(plane[iy * wi + ix], weights[i * kw + j], sum);
                }
              }
              // The epilogue gets the channel within the batch, m, not the plane index p, which
              // also counts batches.
              e.put(dst + y * ow + x, sum, static_cast<int>(m));
            }
          }
        }
      },
      0, n * co, 1);
  return Status::SUCCESS;
}

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
