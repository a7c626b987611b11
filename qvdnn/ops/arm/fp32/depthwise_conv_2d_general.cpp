#include "qvdnn/ops/arm/fp32/depthwise_conv_2d_general.h"

#include <cmath>

#include "qvdnn/ops/arm/fp32/depthwise_conv_2d_3x3.h"
#include "qvdnn/ops/common/conv_pool_2d_util.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

Status DepthwiseConv2dGeneral::compute(const OpContext*, const Tensor* input,
                                       const Tensor* filter, Tensor* output) {
  RETURN_IF_ERROR(check_depthwise_filter(input, filter));
  const std::vector<index_t> in_shape = input->shape();
  const std::vector<index_t> filter_shape = filter->shape();
  std::vector<index_t> out_shape(4);
  std::vector<int> paddings(2);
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
  const float* in = input->data<float>();
  const float* w = filter->data<float>();
  float* out = output->mutable_data<float>();
  const index_t n = in_shape[0], h = in_shape[2], wi = in_shape[3];
  const index_t kh = filter_shape[2], kw = filter_shape[3], mult = filter_shape[0];
  const index_t co = out_shape[1], oh = out_shape[2], ow = out_shape[3];
  const int top = paddings[0] >> 1, left = paddings[1] >> 1;
  const int sh = strides_[0], sw = strides_[1], dh = dilations_[0], dw = dilations_[1];
  for (index_t b = 0; b < n; ++b) {
    for (index_t m = 0; m < co; ++m) {
      const index_t c = m / mult, k = m % mult;
      const float* plane = in + (b * ci + c) * h * wi;
      const float* weights = w + (k * ci + c) * kh * kw;
      float* dst = out + (b * co + m) * oh * ow;
      for (index_t y = 0; y < oh; ++y) {
        for (index_t x = 0; x < ow; ++x) {
          float sum = 0.f;
          for (index_t i = 0; i < kh; ++i) {
            const index_t iy = y * sh - top + i * dh;
            if (iy < 0 || iy >= h) continue;
            for (index_t j = 0; j < kw; ++j) {
              const index_t ix = x * sw - left + j * dw;
              if (ix < 0 || ix >= wi) continue;
              sum = std::fma(plane[iy * wi + ix], weights[i * kw + j], sum);
            }
          }
          dst[y * ow + x] = sum;
        }
      }
    }
  }
  return Status::SUCCESS;
}

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
