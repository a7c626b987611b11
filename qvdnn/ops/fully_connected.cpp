/*
 * Multiplies each batch item, flattened to a vector, by a weight matrix and adds an optional bias.
 * A shared base reads the activation arguments and checks shapes and element sizes; the float and
 * uint8 specialisations then size the output and hand the product to their own gemv. Float applies
 * the activation afterwards, while uint8 first checks the scales its requantisation needs. In
 * both, the checks come before the resize.
 */
#include <cmath>
#include <string>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/activation.h"
#include "qvdnn/ops/arm/fp32/activation.h"
#include "qvdnn/ops/arm/fp32/gemv.h"
#include "qvdnn/ops/arm/q8/gemv.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

class FullyConnectedOpBase : public Operator {
 public:
  explicit FullyConnectedOpBase(OpBuildContext* context)
      : Operator(context),
        activation_(string_to_activation_type(get_arg<std::string>("activation", "NOOP"))),
        relux_max_limit_(get_arg<float>("max_limit", 0.f)),
        leakyrelu_coefficient_(get_arg<float>("leakyrelu_coefficient", 0.f)) {}

 protected:
  // The shapes, types and scales are the model's: weights that do not fit
  // the input or the bias fail the run.
  Status check_shapes(const Tensor* input, const Tensor* weight, const Tensor* bias, const Tensor* output,
                      int32_t element_size) const {
    // The float version passes 4 here and the uint8 version 1, while the bias has 4-byte elements
    // in both.
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, weight, output}, element_size));
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {bias}, 4));  // float or int32 sums
    if (input->dim_size() != 4 || weight->dim_size() != 4) {
      return invalid(make_string("get_input of ", input->dim_size(), " and Weight of ", weight->dim_size(),
                                 " dimensions, not 4"));
    }
    // Weight dimension 0 counts the outputs and the other three must equal the input's: input
    // 2x8x4x4 with weight 10x8x4x4 passes and gives each item a width of 8 * 4 * 4 = 128.
    if (input->dim(1) != weight->dim(1) || input->dim(2) != weight->dim(2) || input->dim(3) != weight->dim(3)) {
      return invalid(make_string("The shape of get_input: ", input->shape(), "The shape of Weight: ", weight->shape(),
                                 " don't match."));
    }
    // Rank 0 is tested first so that dim(0) is not asked of a bias without dimensions. The size
    // test also refuses a bias such as 10x0, whose first dimension matches 10 outputs but which
    // holds no values.
    if (bias != nullptr && (bias->dim_size() == 0 || bias->dim(0) != weight->dim(0) || bias->size() < weight->dim(0))) {
      return invalid(make_string("The shape of Weight: ", weight->shape(), " and shape of Bias: ",
                                 bias->dim_size() == 0 ? index_t{0} : bias->dim(0), " don't match."));
    }
    return Status::SUCCESS;
  }

  const ActivationType activation_;
  const float relux_max_limit_;
  const float leakyrelu_coefficient_;
};

template <typename T>
class FullyConnectedOp;

template <>
class FullyConnectedOp<float> : public FullyConnectedOpBase {
 public:
  // The base is constructed first, so its activation fields are already set when the delegator
  // takes them.
  explicit FullyConnectedOp(OpBuildContext* context)
      : FullyConnectedOpBase(context), activation_delegator_(activation_, relux_max_limit_, leakyrelu_coefficient_) {}

  Status run(OpContext* context) override {
    const Tensor* input = this->input(0);
    const Tensor* weight = this->input(1);
    // The bias is optional: with fewer than three inputs a null pointer goes to the checks and to
    // gemv.
    const Tensor* bias = this->num_input() >= 3 ? this->input(2) : nullptr;
    Tensor* output = this->output(0);
    RETURN_IF_ERROR(check_shapes(input, weight, bias, output, 4));
    std::vector<index_t> output_shape{input->dim(0), weight->dim(0), 1, 1};
    RETURN_IF_ERROR(output->resize(output_shape));
    const index_t width = weight->dim(1) * weight->dim(2) * weight->dim(3);
    RETURN_IF_ERROR(gemv_.compute(context, weight, input, bias, output->dim(0), weight->dim(0), width,
                                  false, true, output));
    // The activation runs in place, with output as both source and destination, so it must follow
    // the product.
    return activation_delegator_.compute(context, output, output);
  }

 private:
  arm::fp32::Gemv gemv_;
  arm::fp32::Activation activation_delegator_;
};

// The activation arguments have no effect on uint8: the requantised
// output is only saturated.
template <>
class FullyConnectedOp<uint8_t> : public FullyConnectedOpBase {
 public:
  explicit FullyConnectedOp(OpBuildContext* context) : FullyConnectedOpBase(context), gemv_(true) {}

  Status run(OpContext* context) override {
    const Tensor* input = this->input(0);
    const Tensor* weight = this->input(1);
    const Tensor* bias = this->num_input() >= 3 ? this->input(2) : nullptr;
    Tensor* output = this->output(0);
    RETURN_IF_ERROR(check_shapes(input, weight, bias, output, 1));
    RETURN_IF_ERROR(check_requantize_scales(operator_def_->name, input, weight, output));
    CHECK_NOTNULL(context->device()->cpu_runtime()->get_gemmlowp_context());
    // The outputs go in the last dimension here, where the float version puts them in dimension 1:
    // 2 items and 10 outputs give 2x1x1x10, not 2x10x1x1.
    std::vector<index_t> output_shape{input->dim(0), 1, 1, weight->dim(0)};
    RETURN_IF_ERROR(output->resize(output_shape));
    const int32_t width = static_cast<int32_t>(weight->dim(1) * weight->dim(2) * weight->dim(3));
    return gemv_.compute(context, weight, input, bias, output->dim(0), weight->dim(0), width,
                         false, true, output);
  }

 private:
  arm::q8::Gemv<uint8_t> gemv_;
};

void register_fully_connected(OpRegistry* op_registry) {
  op_registry->register_op("FullyConnected", CPU, DT_FLOAT, make_op_creator<FullyConnectedOp<float>>());
  op_registry->register_op("FullyConnected", CPU, DT_UINT8, make_op_creator<FullyConnectedOp<uint8_t>>());
  op_registry->register_traits(
      OpTraitsBuilder("FullyConnected").set_arg_validator([](const OperatorDef& op) -> Status {
        // The two are the input and the weight; run takes a third as the bias when it is there.
        RETURN_IF_ERROR(check_input_count(op, 2));
        return check_activation_arg(op, true);
      }));
}

}  // namespace ops
}  // namespace qvd
