// Direct float convolutions on NCHW data: the strip, 3 x 3, 5 x 5 and 7 x 7
// kernels of fixed size and stride, and the general kernel for any filter,
// stride and dilation. Each adds one input channel at a time into its output
// tile, the taps of a channel in row-major order with fused multiply-adds.
#pragma once

#include <vector>

#include "qvdnn/ops/arm/fp32/conv_2d.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

#define QVD_DIRECT_CONV(Name, sh, sw)                                                     \
  class Name : public Conv2dBase {                                                        \
   public:                                                                                \
    Name(const std::vector<int>& paddings, int padding_type)                              \
        : Conv2dBase({sh, sw}, {1, 1}, paddings, padding_type) {}                         \
    Status compute(const OpContext* context, const Tensor* input, const Tensor* filter,   \
                   Tensor* output) override;                                              \
  };

QVD_DIRECT_CONV(Conv2dK1x7S1, 1, 1)
QVD_DIRECT_CONV(Conv2dK7x1S1, 1, 1)
QVD_DIRECT_CONV(Conv2dK1x15S1, 1, 1)
QVD_DIRECT_CONV(Conv2dK15x1S1, 1, 1)
QVD_DIRECT_CONV(Conv2dK3x3S1, 1, 1)
QVD_DIRECT_CONV(Conv2dK5x5S1, 1, 1)
QVD_DIRECT_CONV(Conv2dK7x7S1, 1, 1)
QVD_DIRECT_CONV(Conv2dK7x7S2, 2, 2)
QVD_DIRECT_CONV(Conv2dK7x7S3, 3, 3)

#undef QVD_DIRECT_CONV

// 3 x 3 stride 2 (the first layer of the networks, on 3 channels): 8-lane
// tiles of 4 output channels by 16 columns that sum every input channel in
// registers, the epilogue in the store.
class Conv2dK3x3S2 : public Conv2dBase {
 public:
  Conv2dK3x3S2(const std::vector<int>& paddings, int padding_type)
      : Conv2dBase({2, 2}, {1, 1}, paddings, padding_type) {}
  Status compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                 Tensor* output) override;
  Status compute_with_epilogue(const OpContext* context, const Tensor* input, const Tensor* filter,
                               Tensor* output, const Epilogue& epilogue) override;
};

class Conv2dGeneral : public Conv2dBase {
 public:
  Conv2dGeneral(const std::vector<int>& strides, const std::vector<int>& dilations,
                const std::vector<int>& paddings, int padding_type)
      : Conv2dBase(strides, dilations, paddings, padding_type) {}
  Status compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                 Tensor* output) override;
};

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
