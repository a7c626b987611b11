// Depthwise float convolution for any filter, stride, dilation and channel
// multiplier. Undilated ones take the vector kernels of depthwise_direct;
// dilated ones a bounds-tested loop nest over the pool's threads.
#pragma once

#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/core/tensor.h"
#include "qvdnn/ops/arm/fp32/epilogue.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

class DepthwiseConv2dGeneral {
 public:
  DepthwiseConv2dGeneral(const std::vector<int>& strides, const std::vector<int>& dilations,
                         const std::vector<int>& paddings, int padding_type)
      : strides_(strides), dilations_(dilations), paddings_(paddings), padding_type_(padding_type) {}

  Status compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                 Tensor* output);
  Status compute_with_epilogue(const OpContext* context, const Tensor* input, const Tensor* filter,
                               Tensor* output, const Epilogue& epilogue);

 private:
  std::vector<int> strides_;
  std::vector<int> dilations_;
  std::vector<int> paddings_;
  int padding_type_;
};

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
