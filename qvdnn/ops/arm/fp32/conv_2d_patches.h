// Convolutions of any window, stride and dilation as one matrix product per
// image: the input's patches laid out as the rows of a matrix (channel, then
// window row, then column), times the filter packed once. The product sums
// each output over that order with fused multiply-adds onto 0, the order of
// Conv2dGeneral, so it gives the same bits at the speed of the 1 x 1 kernel.
// It pays off where the window steps over its input with little overlap (a
// 2 x 2 stride 2, a 5 x 5 stride 2 first layer, a window as large as its
// input); where the patches would take more than kMaxPatchBytes, the
// general kernel runs instead.
#pragma once

#include <vector>

#include "qvdnn/ops/arm/fp32/conv_2d.h"
#include "qvdnn/ops/arm/fp32/conv_2d_direct.h"
#include "qvdnn/ops/arm/fp32/gemm_panel.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

class Conv2dPatches : public Conv2dBase {
 public:
  // Largest patch matrix, in bytes, that the kernel lays out.
  static constexpr index_t kMaxPatchBytes = index_t(32) << 20;

  Conv2dPatches(const std::vector<int>& strides, const std::vector<int>& dilations,
                const std::vector<int>& paddings, int padding_type)
      : Conv2dBase(strides, dilations, paddings, padding_type),
        general_(strides, dilations, paddings, padding_type) {}

  Status compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                 Tensor* output) override;
  Status compute_with_epilogue(const OpContext* context, const Tensor* input, const Tensor* filter,
                               Tensor* output, const Epilogue& epilogue) override;

 private:
  PanelGemm gemm_;
  Conv2dGeneral general_;
};

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
