/*
 * Runs float convolution through a kernel chosen on the first run, with bias, activation and fused
 * inputs folded into the kernel's own pass where possible. `run` checks the tensors, creates the
 * kernel if there is none, settles how the fused scale and addend reach it, and fills a per-run
 * epilogue. A PRELU set as the layer's own activation leaves that path and goes through separate
 * passes. Registration also adds the uint8 variant and one argument validator under the same
 * operator name.
 */
#include "qvdnn/ops/conv_2d.h"

#include <string>
#include <vector>

#include "qvdnn/ops/activation.h"
#include "qvdnn/ops/arm/fp32/conv_2d_1x1.h"
#include "qvdnn/ops/arm/fp32/conv_2d_3x3_winograd.h"
#include "qvdnn/ops/arm/fp32/conv_2d_direct.h"
#include "qvdnn/ops/arm/fp32/conv_2d_patches.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/layer_epilogue.h"
#include "qvdnn/ops/common/tensor_checks.h"
#include "qvdnn/ops/conv_2d_uint8.h"

namespace qvd {
namespace ops {

Conv2DOp<float>::Conv2DOp(OpBuildContext* context)
    : ConvPool2dBase(context),
      activation_(string_to_activation_type(get_arg<std::string>("activation", "NOOP")),
                  get_arg<float>("max_limit", 0.0f),
                  get_arg<float>("leakyrelu_coefficient", 0.0f)),
      epilogue_(make_epilogue(*this)),
      fused_(fused_inputs(*this)),
      scaled_input_(get_cpu_allocator(), DT_FLOAT) {}

// Tries the specialised windows first and falls back to the patches kernel, so it returns a kernel
// for any size, stride or dilation. Strides, dilations and paddings come from the operator's
// arguments.
std::unique_ptr<arm::fp32::Conv2dBase> Conv2DOp<float>::make_kernel(index_t kh, index_t kw,
                                                                    index_t in_channels,
                                                                    index_t out_channels) {
  using namespace arm::fp32;
  const int sh = strides_[0], sw = strides_[1];
  const std::vector<int>& p = paddings_;
  const int t = padding_type_;
  // The specialised kernels are not handed the dilations, so they can serve only a dilation of 1
  // in both directions.
  if (dilations_[0] == 1 && dilations_[1] == 1) {
    auto is = [&](index_t h, index_t w, int s_h, int s_w) {
      return kh == h && kw == w && sh == s_h && sw == s_w;
    };
    if (is(1, 1, 1, 1)) return std::make_unique<Conv2dK1x1>(p, t);
    if (is(3, 3, 1, 1)) {
      // Winograd needs at least 8 channels on both sides: 16 in and 32 out takes it, while 3 in
      // and 32 out takes the direct 3 x 3 kernel.
      if (in_channels >= 8 && out_channels >= 8) return std::make_unique<Conv2dK3x3Winograd>(p, t);
      return std::make_unique<Conv2dK3x3S1>(p, t);
    }
    if (is(3, 3, 2, 2)) return std::make_unique<Conv2dK3x3S2>(p, t);
    if (is(5, 5, 1, 1)) return std::make_unique<Conv2dK5x5S1>(p, t);
    if (is(7, 7, 1, 1)) return std::make_unique<Conv2dK7x7S1>(p, t);
    if (is(7, 7, 2, 2)) return std::make_unique<Conv2dK7x7S2>(p, t);
    if (is(7, 7, 3, 3)) return std::make_unique<Conv2dK7x7S3>(p, t);
    if (is(1, 7, 1, 1)) return std::make_unique<Conv2dK1x7S1>(p, t);
    if (is(7, 1, 1, 1)) return std::make_unique<Conv2dK7x1S1>(p, t);
    if (is(1, 15, 1, 1)) return std::make_unique<Conv2dK1x15S1>(p, t);
    if (is(15, 1, 1, 1)) return std::make_unique<Conv2dK15x1S1>(p, t);
  }
  // Any other window: a product over the input's patches (the general
  // kernel's bits).
  return std::make_unique<Conv2dPatches>(strides_, dilations_, p, t);
}

Status Conv2DOp<float>::run(OpContext* context) {
  const Tensor* input = this->input(0);
  const Tensor* filter = this->input(1);
  const Tensor* bias = this->num_input() >= 3 ? this->input(2) : nullptr;
  Tensor* output = this->outputs_[0];
  RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, filter, bias, output}, 4));
  // This argument is evaluated before the check can refuse a wrong rank, hence dim(0) is read only
  // from a 4-D filter.
  RETURN_IF_ERROR(check_conv_inputs(operator_def_->name, input, filter, bias,
                                    filter->dim_size() == 4 ? filter->dim(0) : 0, strides_,
                                    dilations_, paddings_, padding_type_));
  // The choice depends on the filter's size and the channel counts, which are read from the
  // tensors and so wait for the first run. Later runs reuse it even if the channel counts change.
  if (kernel_ == nullptr) {
    kernel_ = make_kernel(filter->dim(2), filter->dim(3), input->dim(1), filter->dim(0));
    k1x1_ = dynamic_cast<arm::fp32::Conv2dK1x1*>(kernel_.get());
    // Only specialised kernels record their window; for the patches kernel both values stay 0.
    if (dynamic_cast<arm::fp32::Conv2dPatches*>(kernel_.get()) == nullptr) {
      fixed_kh_ = filter->dim(2);
      fixed_kw_ = filter->dim(3);
    }
  }
  // The kernel stays, sized for its first filter.
  RETURN_IF_ERROR(check_fixed_window(operator_def_->name, filter, fixed_kh_, fixed_kw_));
  // Inputs fused in by the planner: a channel scale of the input and a
  // tensor added to that, which the 1 x 1 kernel applies as it reads (others
  // get a transformed copy), and a residual added after the epilogue.
  const Tensor* scale = fused_.input_scale > 0 ? this->input(fused_.input_scale) : nullptr;
  // Input 0 is the convolution's own input, so an index above 0 marks a fused tensor as present.
  const Tensor* addend = fused_.input_addend > 0 ? this->input(fused_.input_addend) : nullptr;
  const Tensor* residual = fused_.residual > 0 ? this->input(fused_.residual) : nullptr;
  const Tensor* alpha = fused_.prelu > 0 ? this->input(fused_.prelu) : nullptr;
  // These guards sit at function scope so that the mappings outlast the compute calls, which read
  // the raw pointers.
  Tensor::MappingGuard alpha_guard(unless_mapped(alpha, {input, filter, bias}));
  Tensor::MappingGuard scale_guard(unless_mapped(scale, {input, filter, bias, alpha}));
  Tensor::MappingGuard addend_guard(unless_mapped(addend, {input, filter, bias, scale, alpha}));
  Tensor::MappingGuard residual_guard(unless_mapped(residual, {input, filter, bias, output, scale, addend, alpha}));
  arm::fp32::Conv2dK1x1* k1x1 = k1x1_;
  const bool prelu = epilogue_.activation == arm::fp32::Epilogue::kPrelu;
  bool padded = false;
  for (int p : paddings_) padded = padded || p != 0;
  if (scale != nullptr || addend != nullptr) {
    RETURN_IF_ERROR(check_input_transform(operator_def_->name, input, scale, addend));
    // The direct route is kept for an unpadded 1 x 1 kernel without PRELU, the one case that
    // reaches compute_scaled below. Everything else convolves a transformed copy.
    if (k1x1 == nullptr || prelu || padded) {
      RETURN_IF_ERROR(transform_input(context, input, scale, addend, &scaled_input_));
      input = &scaled_input_;
      // The copy already holds the scale and addend. Clearing both keeps the final dispatch from
      // applying them a second time.
      scale = addend = nullptr;
    }
  }
  if (prelu) {
    // Not an activation of this layer: the separate pass stops as specified.
    RETURN_IF_ERROR(kernel_->compute(context, input, filter, output));
    // Order matters: bias goes in before the activation and the residual after it. Both passes
    // work in place on the output.
    RETURN_IF_ERROR(bias_add_.compute(context, output, bias, output));
    RETURN_IF_ERROR(activation_.compute(context, output, output));
    if (alpha != nullptr) return invalid("two PRELU activations");
    return residual ? add_residual(context, residual, output) : Status::SUCCESS;
  }
  // A copy takes this run's tensor pointers, so the member keeps only what was set at construction
  // and no pointer outlives the run.
  arm::fp32::Epilogue epilogue = epilogue_;
  epilogue.residual_tensor = residual;
  RETURN_IF_ERROR(bind_prelu(operator_def_->name, alpha, filter->dim(0), &epilogue));
  // Declared outside the if so that the bias stays mapped until the kernel returns.
  Tensor::MappingGuard bias_guard(bias);
  if (bias != nullptr) epilogue.bias = bias->data<float>();
  if (scale != nullptr)
    return k1x1->compute_scaled(context, input, scale->data<float>(), filter, output, epilogue,
                                addend ? addend->data<float>() : nullptr);
  return kernel_->compute_with_epilogue(context, input, filter, output, epilogue);
}

void register_conv_2d(OpRegistry* op_registry) {
  op_registry->register_op("Conv2D", DeviceType::CPU, DT_FLOAT, [](OpBuildContext* context) {
    return std::unique_ptr<Operator>(new Conv2DOp<float>(context));
  });
  add_uint8_conv_2d(op_registry);
  // The traits are set for the operator name, not per type, so this validator covers float and
  // uint8 alike. The first failing check decides the status.
  op_registry->register_traits(OpTraitsBuilder("Conv2D").set_arg_validator([](const OperatorDef& op) -> Status {
    RETURN_IF_ERROR(check_input_count(op, 2));
    RETURN_IF_ERROR(check_window_args(op, false));
    RETURN_IF_ERROR(check_quantized_dilations(op));
    RETURN_IF_ERROR(check_fused_inputs(op));
    return check_activation_arg(op, true);
  }));
}

}  // namespace ops
}  // namespace qvd
