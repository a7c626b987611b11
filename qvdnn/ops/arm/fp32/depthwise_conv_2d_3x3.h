// Depthwise 3 x 3 float convolutions, stride 1 and 2: vector steps inside the
// valid region, a bounds-tested pixel loop on the border (its first tap a
// plain product); no padded copy.
#pragma once

#include <vector>

#include "qvdnn/ops/arm/fp32/conv_2d.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

class DepthwiseConv2dK3x3S1 : public Conv2dBase {
 public:
  DepthwiseConv2dK3x3S1(const std::vector<int>& paddings, int padding_type)
      : Conv2dBase({1, 1}, {1, 1}, paddings, padding_type) {}
  Status compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                 Tensor* output) override;
  Status compute_with_epilogue(const OpContext* context, const Tensor* input, const Tensor* filter,
                               Tensor* output, const Epilogue& epilogue) override;
};

class DepthwiseConv2dK3x3S2 : public Conv2dBase {
 public:
  DepthwiseConv2dK3x3S2(const std::vector<int>& paddings, int padding_type)
      : Conv2dBase({2, 2}, {1, 1}, paddings, padding_type) {}
  Status compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                 Tensor* output) override;
  Status compute_with_epilogue(const OpContext* context, const Tensor* input, const Tensor* filter,
                               Tensor* output, const Epilogue& epilogue) override;
};

// The filter's dimension 1 must be the input's channel count; the kernels
// index the weights by it.
Status check_depthwise_filter(const Tensor* input, const Tensor* filter);

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
