/*
 * Runs the float depthwise convolution and registers the operator for both float and uint8. Run
 * validates the tensors, gathers bias, activation, fused residual and fused PReLU slopes into one
 * epilogue, and hands it to a kernel that applies it along with the convolution. A layer whose own
 * activation is PRELU takes a different route, with an empty epilogue and separate passes. Kernels
 * are created on first use and kept for later runs.
 */
#include "qvdnn/ops/depthwise_conv2d.h"

#include <string>
#include <vector>

#include "qvdnn/ops/arm/fp32/depthwise_conv_2d_3x3.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/layer_epilogue.h"
#include "qvdnn/ops/common/placers.h"
#include "qvdnn/ops/common/tensor_checks.h"
#include "qvdnn/ops/depthwise_conv2d_uint8.h"

namespace qvd {
namespace ops {

DepthwiseConv2dOpBase::DepthwiseConv2dOpBase(OpBuildContext* context)
    : ConvPool2dBase(context),
      activation_(string_to_activation_type(get_arg<std::string>("activation", "NOOP"))),
      relux_max_limit_(get_arg<float>("max_limit", 0.0f)),
      leakyrelu_coefficient_(get_arg<float>("leakyrelu_coefficient", 0.0f)) {}

// make_epilogue and fused_inputs receive *this while it is still being built. The base part, with
// the activation settings, is complete by then, but members declared after the one being
// initialised are not.
DepthwiseConv2dOp<float>::DepthwiseConv2dOp(OpBuildContext* context)
    : DepthwiseConv2dOpBase(context),
      activation_kernel_(activation_, relux_max_limit_, leakyrelu_coefficient_),
      epilogue_(make_epilogue(*this)),
      fused_(fused_inputs(*this)) {}

Status DepthwiseConv2dOp<float>::run(OpContext* context) {
  const Tensor* input = this->input(0);
  const Tensor* filter = this->input(1);
  const Tensor* bias = this->num_input() >= 3 ? this->input(2) : nullptr;
  Tensor* output = this->outputs_[0];
  RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, filter, bias, output}, 4));
  CHECK_NOTNULL(input);
  CHECK_NOTNULL(filter);
  CHECK_NOTNULL(output);
  // Each input channel yields filter dim 0 outputs: a multiplier of 2 on 8 channels gives 16. The
  // ranks are not verified yet, so 0 stands in when the dimensions cannot be read.
  const index_t out_channels =
      filter->dim_size() == 4 && input->dim_size() == 4 ? filter->dim(0) * input->dim(1) : 0;
  RETURN_IF_ERROR(check_conv_inputs(operator_def_->name, input, filter, bias, out_channels,
                                    strides_, dilations_, paddings_, padding_type_));
  const index_t kh = filter->dim(2), kw = filter->dim(3);
  const int sh = strides_[0], sw = strides_[1];
  const bool undilated = dilations_[0] == 1 && dilations_[1] == 1;
  const bool k3x3 = kh == 3 && kw == 3 && undilated;
  // A residual the planner fused in, added after the epilogue.
  const Tensor* residual = fused_.residual > 0 ? this->input(fused_.residual) : nullptr;
  // Position 0 is the layer's own input, so only a position above 0 names a fused input.
  const Tensor* alpha = fused_.prelu > 0 ? this->input(fused_.prelu) : nullptr;
  Tensor::MappingGuard residual_guard(unless_mapped(residual, {input, filter, bias, output}));
  Tensor::MappingGuard alpha_guard(unless_mapped(alpha, {input, filter, bias, output, residual}));
  if (activation_ == PRELU) {
    // Not an activation of this layer: the separate pass stops as specified.
    RETURN_IF_ERROR(compute(context, input, filter, output, arm::fp32::Epilogue(), k3x3, sh, sw));
    // The kernel ran with an empty epilogue, so the bias, then the activation, then the residual
    // are applied to the output in that order.
    RETURN_IF_ERROR(bias_add_.compute(context, output, bias, output));
    RETURN_IF_ERROR(activation_kernel_.compute(context, output, output));
    if (alpha != nullptr) return invalid("two PRELU activations");
    return residual ? add_residual(context, residual, output) : Status::SUCCESS;
  }
  // The member epilogue serves as a template; this copy takes the tensors and pointers of the
  // current run, so none of them linger in the operator.
  arm::fp32::Epilogue epilogue = epilogue_;
  epilogue.residual_tensor = residual;
  RETURN_IF_ERROR(bind_prelu(operator_def_->name, alpha, out_channels, &epilogue));
  // The epilogue keeps a raw pointer into the bias, so this guard has to last until compute
  // returns.
  Tensor::MappingGuard bias_guard(bias);
  if (bias != nullptr) epilogue.bias = bias->data<float>();
  return compute(context, input, filter, output, epilogue, k3x3, sh, sw);
}

// Picks the kernel by window and stride. Strides are fixed for the operator's life, so the stride
// 1 and stride 2 kernels can share one slot without being mixed up. A 3x3 window with unequal
// strides, such as 1 and 2, falls through to the general kernel, as do dilated layers. That kernel
// has its own slot, so a filter size that changes between runs does not replace the 3x3 one.
Status DepthwiseConv2dOp<float>::compute(OpContext* context, const Tensor* input, const Tensor* filter,
                                         Tensor* output, const arm::fp32::Epilogue& epilogue, bool k3x3,
                                         int sh, int sw) {
  if (k3x3 && sh == 1 && sw == 1) {
    if (kernel_3x3_ == nullptr)
      kernel_3x3_ = std::make_unique<arm::fp32::DepthwiseConv2dK3x3S1>(paddings_, padding_type_);
    return kernel_3x3_->compute_with_epilogue(context, input, filter, output, epilogue);
  }
  if (k3x3 && sh == 2 && sw == 2) {
    if (kernel_3x3_ == nullptr)
      kernel_3x3_ = std::make_unique<arm::fp32::DepthwiseConv2dK3x3S2>(paddings_, padding_type_);
    return kernel_3x3_->compute_with_epilogue(context, input, filter, output, epilogue);
  }
  if (general_kernel_ == nullptr)
    general_kernel_ = std::make_unique<arm::fp32::DepthwiseConv2dGeneral>(strides_, dilations_, paddings_,
                                                                            padding_type_);
  return general_kernel_->compute_with_epilogue(context, input, filter, output, epilogue);
}

void register_depthwise_conv2d(OpRegistry* op_registry) {
  op_registry->register_op(
      "DepthwiseConv2d", DeviceType::CPU, DT_FLOAT, [](OpBuildContext* context) {
        return std::unique_ptr<Operator>(new DepthwiseConv2dOp<float>(context));
      });
  add_uint8_depthwise_conv2d(op_registry);
  // The traits are registered once under the operator name that both element types share. The
  // validator stops at the first check that fails.
  op_registry->register_traits(OpTraitsBuilder("DepthwiseConv2d")
                                   .set_input_format_selector(depthwise_input_format_selector)
                                   .set_arg_validator([](const OperatorDef& op) -> Status {
                                     RETURN_IF_ERROR(check_input_count(op, 2));
                                     RETURN_IF_ERROR(check_window_args(op, false));
                                     RETURN_IF_ERROR(check_fused_inputs(op));
                                     return check_activation_arg(op, true);
                                   }));
}

}  // namespace ops
}  // namespace qvd
