/*
 * Runs a grouped or depthwise transposed convolution on floats and registers it for the CPU. A run
 * checks the shapes first; the first one to pass then picks a kernel class from the filter window,
 * the strides and whether the channel count equals the group, and keeps that kernel for later
 * runs. Data flows through the kernel, then the bias addition, then the activation, the last two
 * working in place on the output tensor.
 */
#include "qvdnn/ops/depthwise_deconv2d.h"

#include <string>
#include <type_traits>
#include <vector>

#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

DepthwiseDeconv2dOp::DepthwiseDeconv2dOp(OpBuildContext* context)
    : Deconv2dOpBase(context), activation(activation_, relux_max_limit_, leakyrelu_coefficient_) {}

Status DepthwiseDeconv2dOp::run(OpContext* context) {
  const Tensor* input = this->input(0);
  const Tensor* filter = this->input(1);
  const Tensor* bias = this->num_input() >= 3 ? this->input(2) : nullptr;
  Tensor* output = this->outputs_[0];
  RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, filter, bias, output}, 4));
  CHECK_NOTNULL(input);
  CHECK_NOTNULL(filter);
  CHECK_NOTNULL(output);

  // The kernels always take their output size from the paddings.
  RETURN_IF_ERROR(check_deconv_args(input, filter, 1));
  const index_t channels = input->dim(1);
  const bool depthwise = channels == group_;
  // A group below 1 is refused before the remainder is taken, so the division never sees zero.
  if (group_ < 1 || channels % group_ != 0)
    return invalid("input channels must be a multiple of \"group\"");
  if (filter->dim(1) != channels) return invalid("filter input channels differ from the input's");
  // Depthwise kernels fill one output plane per input channel.
  if (depthwise && filter->dim(0) != 1)
    return invalid("depthwise deconvolution needs one filter per channel");
  // The output has filter dim(0) channels per group: 8 filters with a group of 2 need at least 16
  // bias values, while a depthwise layer needs one per input channel.
  if (bias != nullptr && bias->size() < filter->dim(0) * group_)
    return invalid("bias shorter than the output channels");

  if (kernel == nullptr) {
    using namespace arm::fp32;
    const index_t kh = filter->dim(2), kw = filter->dim(3);
    const int sh = strides_[0], sw = strides_[1];
    // The specialised kernels cover square windows of 3 or 4 with equal strides of 1 or 2. A 3x3
    // filter with strides 2 and 2 takes a K3x3S2 class; with strides 1 and 2 it takes a general
    // one.
    const bool special = kh == kw && (kh == 3 || kh == 4) && sh == sw && (sh == 1 || sh == 2);
    // The tag is an empty value whose type names the class to construct, so one lambda can pass
    // the same argument list to every kernel class.
    auto build = [&](auto type_tag) -> std::unique_ptr<Deconv2dBase> {
      using K = typename decltype(type_tag)::type;
      const std::vector<int> strides = special ? std::vector<int>{sh, sh} : strides_;
      return std::make_unique<K>(strides, std::vector<int>{1, 1}, paddings_, padding_type_,
                                 depthwise ? 1 : group_, 1);
    };
    const bool s1 = sh == 1;
    if (!special) {
      kernel = depthwise ? build(std::type_identity<DepthwiseDeconv2dGeneral>{})
                         : build(std::type_identity<GroupDeconv2dGeneral>{});
    } else if (kh == 3) {
      if (depthwise)
        kernel = s1 ? build(std::type_identity<DepthwiseDeconv2dK3x3S1>{})
                    : build(std::type_identity<DepthwiseDeconv2dK3x3S2>{});
      else
        kernel = s1 ? build(std::type_identity<GroupDeconv2dK3x3S1>{})
                    : build(std::type_identity<GroupDeconv2dK3x3S2>{});
    } else {
      if (depthwise)
        kernel = s1 ? build(std::type_identity<DepthwiseDeconv2dK4x4S1>{})
                    : build(std::type_identity<DepthwiseDeconv2dK4x4S2>{});
      else
        kernel = s1 ? build(std::type_identity<GroupDeconv2dK4x4S1>{})
                    : build(std::type_identity<GroupDeconv2dK4x4S2>{});
    }
    // The kernel outlives this run, so the window it was chosen for is recorded and compared with
    // the filter below.
    if (special) fixed_kh_ = fixed_kw_ = kh;
  }
  RETURN_IF_ERROR(check_fixed_window(operator_def_->name, filter, fixed_kh_, fixed_kw_));
  // The kernel gets a null bias because bias_add applies it next; the activation comes last so
  // that it acts on the biased sums.
  RETURN_IF_ERROR(kernel->compute(context, input, filter, nullptr, output));
  RETURN_IF_ERROR(bias_add.compute(context, output, bias, output));
  return activation.compute(context, output, output);
}

void register_depthwise_deconv2d(OpRegistry* op_registry) {
  op_registry->register_op("DepthwiseDeconv2d", DeviceType::CPU, DT_FLOAT,
                           [](OpBuildContext* context) {
                             return std::unique_ptr<Operator>(new DepthwiseDeconv2dOp(context));
                           });
  op_registry->register_traits(OpTraitsBuilder("DepthwiseDeconv2d").set_arg_validator(check_deconv_args));
}

}  // namespace ops
}  // namespace qvd
