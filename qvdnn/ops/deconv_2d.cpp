/*
 * Runs a transposed convolution on float tensors on the CPU and registers the operator. Each run
 * validates its tensors, and the first run also picks a kernel from the filter size and strides;
 * later runs reuse it, so the filter window has to stay compatible. A kernel that finishes its own
 * output rows applies bias and activation itself; otherwise both follow as separate in-place
 * passes over the output. The base class holds the arguments and the shape checks, which must pass
 * before strides or dimensions are indexed.
 */
#include "qvdnn/ops/deconv_2d.h"

#include <string>
#include <type_traits>

#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/conv_pool_2d_base.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

// Nothing is validated here. Strides and paddings default to empty lists, so check_deconv_args has
// to succeed before either is read by index.
Deconv2dOpBase::Deconv2dOpBase(OpBuildContext* context)
    : Operator(context),
      strides_(get_repeated_arg<int>("strides", {})),
      padding_type_(static_cast<PaddingType>(get_arg<int>("padding", static_cast<int>(SAME)))),
      paddings_(get_repeated_arg<int>("padding_values", {})),
      group_(get_arg<int>("group", 1)),
      framework_type_(get_arg<int>("framework_type", 0)),
      activation_(string_to_activation_type(get_arg<std::string>("activation", "NOOP"))),
      relux_max_limit_(get_arg<float>("max_limit", 0.0f)),
      leakyrelu_coefficient_(get_arg<float>("leakyrelu_coefficient", 0.0f)) {}

Status Deconv2dOpBase::check_deconv_args(const Tensor* input, const Tensor* filter,
                                         int framework_type) const {
  const std::string& name = operator_def_->name;
  if (framework_type != 0 && framework_type != 1)
    return invalid("\"framework_type\" must be 0 or 1");
  if (strides_.size() != 2 || strides_[0] < 1 || strides_[1] < 1)
    return invalid("\"strides\" must hold two values >= 1");
  if (framework_type == 1 && (paddings_.size() != 2 || paddings_[0] < 0 || paddings_[1] < 0))
    return invalid("\"padding_values\" must hold two values >= 0");
  RETURN_IF_ERROR(check_rank(name, input, "input", 4));
  RETURN_IF_ERROR(check_rank(name, filter, "filter", 4));
  if (framework_type == 1) {
    // paddings_ holds the total removed per axis, so it is subtracted once: height 4, stride 2,
    // window 3 and padding 1 give (4 - 1) * 2 + 3 - 1 = 8 rows.
    const index_t oh = (input->dim(2) - 1) * strides_[0] + filter->dim(2) - paddings_[0];
    const index_t ow = (input->dim(3) - 1) * strides_[1] + filter->dim(3) - paddings_[1];
    if (oh <= 0 || ow <= 0) return invalid("deconv output would be empty");
  }
  return Status::SUCCESS;
}

Deconv2DOp::Deconv2DOp(OpBuildContext* context)
    : Deconv2dOpBase(context), activation(activation_, relux_max_limit_, leakyrelu_coefficient_) {}

Status Deconv2DOp::run(OpContext* context) {
  const Tensor* input = this->input(0);
  const Tensor* filter = this->input(1);
  const int n = this->num_input();
  const Tensor* output_shape = nullptr;
  const Tensor* bias = nullptr;
  // The meaning of input 2 depends on the framework type: it is the bias for type 1 and the output
  // shape otherwise, which moves the bias to input 3.
  if (framework_type_ == 1) {
    if (n >= 3) bias = this->input(2);
  } else {
    if (n >= 3) output_shape = this->input(2);
    if (n >= 4) bias = this->input(3);
  }
  Tensor* output = this->outputs_[0];
  RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, filter, bias, output}, 4));
  CHECK_NOTNULL(input);
  CHECK_NOTNULL(filter);
  CHECK_NOTNULL(output);

  RETURN_IF_ERROR(check_deconv_args(input, filter, framework_type_));
  // The filter is laid out as [output channels, input channels, height, width].
  if (filter->dim(1) != input->dim(1)) {
    return invalid("filter input channels differ from the input's");
  }
  if (bias != nullptr && bias->size() < filter->dim(0)) {
    return invalid("bias shorter than the output channels");
  }
  if (output_shape != nullptr && output_shape->size() == 4) {
    // The given shape sizes the output the kernel writes [N, C] planes of.
    if (output_shape->dtype() != DT_INT32) {
      return invalid("output shape must be int32");
    }
    TensorMapGuard guard(output_shape);
    const int32_t* dims = output_shape->data<int32_t>();
    // The shape tensor lists channels last, while the input and the output keep them ahead of
    // height and width.
    if (dims[0] != input->dim(0) || dims[3] != filter->dim(0)) {
      return invalid(
          "output shape batch/channels differ from the input batch and filter output channels");
    }
  }

  if (kernel == nullptr) {
    using namespace arm::fp32;
    const index_t kh = filter->dim(2), kw = filter->dim(3);
    const int sh = strides_[0], sw = strides_[1];
    const bool special = kh == kw && sh == sw && (sh == 1 || sh == 2);
    // The kernel classes share one constructor signature, so a type tag is enough to choose which
    // one is built.
    auto build = [&](auto type_tag) -> std::unique_ptr<Deconv2dBase> {
      using K = typename decltype(type_tag)::type;
      const std::vector<int> strides = special ? std::vector<int>{sh, sh} : strides_;
      return std::make_unique<K>(strides, std::vector<int>{1, 1}, paddings_, padding_type_, 1,
                                 framework_type_);
    };
    const bool s1 = sh == 1;
    if (special && kh == 2) {
      kernel = s1 ? build(std::type_identity<Deconv2dK2x2S1>{})
                  : build(std::type_identity<Deconv2dK2x2S2>{});
    } else if (special && kh == 3) {
      kernel = s1 ? build(std::type_identity<Deconv2dK3x3S1>{})
                  : build(std::type_identity<Deconv2dK3x3S2>{});
    } else if (special && kh == 4) {
      kernel = s1 ? build(std::type_identity<Deconv2dK4x4S1>{})
                  : build(std::type_identity<Deconv2dK4x4S2>{});
    } else {
      kernel = build(std::type_identity<Deconv2dGeneral>{});
    }
    if (special && kh >= 2 && kh <= 4) fixed_kh_ = fixed_kw_ = kh;
    // With the window equal to the stride, neighbouring windows do not overlap, so no output row
    // gets sums from two input rows. Given the limits on sh and kh, this selects just the 2x2
    // kernel with stride 2.
    kernel_finishes_bands_ = special && kh == sh && kh >= 2 && kh <= 4;
  }
  RETURN_IF_ERROR(check_fixed_window(operator_def_->name, filter, fixed_kh_, fixed_kw_));
  if (kernel_finishes_bands_ && (activation_ == NOOP || activation_ == SIGMOID)) {
    // One pass over the pool instead of three, each band finished on the
    // core that wrote it.
    Tensor::MappingGuard bias_guard(bias);
    // band_finish carries a raw pointer into the mapped bias, so it is cleared straight after
    // compute, on failure too, before bias_guard ends the mapping.
    kernel->band_finish = {bias != nullptr ? bias->data<float>() : nullptr, activation_ == SIGMOID};
    const Status status = kernel->compute(context, input, filter, output_shape, output);
    kernel->band_finish = {};
    return status;
  }
  RETURN_IF_ERROR(kernel->compute(context, input, filter, output_shape, output));
  // The bias has to be added before the activation, which works on the finished sums.
  RETURN_IF_ERROR(bias_add.compute(context, output, bias, output));
  return activation.compute(context, output, output);
}

void register_deconv_2d(OpRegistry* op_registry) {
  op_registry->register_op("Deconv2D", DeviceType::CPU, DT_FLOAT, [](OpBuildContext* context) {
    return std::unique_ptr<Operator>(new Deconv2DOp(context));
  });
  op_registry->register_traits(OpTraitsBuilder("Deconv2D").set_arg_validator(check_deconv_args));
}

}  // namespace ops
}  // namespace qvd
