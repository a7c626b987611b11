// 1 x 1 stride-1 convolution as one matrix product per image: the filter,
// packed once, times the input planes read in place.
#pragma once

#include <vector>

#include "qvdnn/ops/arm/fp32/conv_2d.h"
#include "qvdnn/ops/arm/fp32/gemm_panel.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

class Conv2dK1x1 : public Conv2dBase {
 public:
  Conv2dK1x1(const std::vector<int>& paddings, int padding_type)
      : Conv2dBase({1, 1}, {1, 1}, paddings, padding_type) {}

  Status compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                 Tensor* output) override;
  Status compute_with_epilogue(const OpContext* context, const Tensor* input, const Tensor* filter,
                               Tensor* output, const Epilogue& epilogue) override;
  // The same on the input with its channel c multiplied by input_scale[c]
  // (one value per input channel) and, with an addend (a tensor of the
  // input's shape), that added, without storing the transformed input.
  Status compute_scaled(const OpContext* context, const Tensor* input, const float* input_scale,
                        const Tensor* filter, Tensor* output, const Epilogue& epilogue,
                        const float* input_addend = nullptr);

 private:
  PanelGemm gemm_;
};

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
