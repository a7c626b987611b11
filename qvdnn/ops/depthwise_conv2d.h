// DepthwiseConv2d: every input channel convolved with its own filters.
#pragma once

#include <memory>

#include "qvdnn/ops/activation.h"
#include "qvdnn/ops/arm/fp32/activation.h"
#include "qvdnn/ops/arm/fp32/bias_add.h"
#include "qvdnn/ops/arm/fp32/conv_2d.h"
#include "qvdnn/ops/arm/fp32/depthwise_conv_2d_general.h"
#include "qvdnn/ops/common/conv_pool_2d_base.h"
#include "qvdnn/ops/common/layer_epilogue.h"

namespace qvd {
namespace ops {

// Reads the activation settings once, so an operator built on this class for some element type
// need not parse them itself.
class DepthwiseConv2dOpBase : public ConvPool2dBase {
 public:
  explicit DepthwiseConv2dOpBase(OpBuildContext* context);

 protected:
  ActivationType activation_;
  float relux_max_limit_;
  float leakyrelu_coefficient_;
};

// Only declared, so using an element type without a specialisation fails to compile.
template <typename T>
class DepthwiseConv2dOp;

template <>
class DepthwiseConv2dOp<float> : public DepthwiseConv2dOpBase {
 public:
  explicit DepthwiseConv2dOp(OpBuildContext* context);
  Status run(OpContext* context) override;

  // Both accessors return null until a run has needed that kernel; the operator keeps ownership.
  const arm::fp32::Conv2dBase* kernel_3x3() const { return kernel_3x3_.get(); }
  const arm::fp32::DepthwiseConv2dGeneral* general_kernel() const { return general_kernel_.get(); }

 private:
  Status compute(OpContext* context, const Tensor* input, const Tensor* filter, Tensor* output,
                 const arm::fp32::Epilogue& epilogue, bool k3x3, int sh, int sw);

  // Held through the base type because it can be either the stride 1 or the stride 2 kernel.
  std::unique_ptr<arm::fp32::Conv2dBase> kernel_3x3_;
  arm::fp32::BiasAdd bias_add_;
  arm::fp32::Activation activation_kernel_;
  std::unique_ptr<arm::fp32::DepthwiseConv2dGeneral> general_kernel_;
  arm::fp32::Epilogue epilogue_;  // bias and activation, finished in the kernel's store
  // Input positions of the fused residual and PReLU slopes; a value of 0 or below means there is
  // none.
  FusedInputs fused_;
};

void register_depthwise_conv2d(OpRegistry* op_registry);

}  // namespace ops
}  // namespace qvd
