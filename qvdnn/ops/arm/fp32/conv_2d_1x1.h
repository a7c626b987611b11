// 1 x 1 stride-1 convolution as one batched matrix product per call.
#pragma once

#include <vector>

#include "qvdnn/ops/arm/fp32/conv_2d.h"
#include "qvdnn/ops/arm/fp32/gemm.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

class Conv2dK1x1 : public Conv2dBase {
 public:
  Conv2dK1x1(const std::vector<int>& paddings, int padding_type)
      : Conv2dBase({1, 1}, {1, 1}, paddings, padding_type), gemm_(false) {}

  Status compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                 Tensor* output) override;

 private:
  Gemm gemm_;
};

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
