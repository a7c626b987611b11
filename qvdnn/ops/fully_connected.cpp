#include <string>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/activation.h"
#include "qvdnn/ops/arm/fp32/activation.h"
#include "qvdnn/ops/arm/fp32/gemv.h"
#include "qvdnn/ops/arm/q8/gemv.h"
#include "qvdnn/ops/common/arg_checks.h"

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
  // Fatal on weights that do not fit the input or the bias.
  void check_shapes(const Tensor* input, const Tensor* weight, const Tensor* bias) {
    CHECK(input->dim(1) == weight->dim(1) && input->dim(2) == weight->dim(2) && input->dim(3) == weight->dim(3),
          "The shape of get_input: ", input->shape(), "The shape of Weight: ", weight->shape(), " don't match.");
    if (bias != nullptr) {
      CHECK(weight->dim(0) == bias->dim(0), "The shape of Weight: ", weight->shape(),
            " and shape of Bias: ", bias->dim(0), " don't match.");
    }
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
  explicit FullyConnectedOp(OpBuildContext* context)
      : FullyConnectedOpBase(context), activation_delegator_(activation_, relux_max_limit_, leakyrelu_coefficient_) {}

  Status run(OpContext* context) override {
    const Tensor* input = this->input(0);
    const Tensor* weight = this->input(1);
    const Tensor* bias = this->num_input() >= 3 ? this->input(2) : nullptr;
    Tensor* output = this->output(0);
    check_shapes(input, weight, bias);
    std::vector<index_t> output_shape{input->dim(0), weight->dim(0), 1, 1};
    RETURN_IF_ERROR(output->resize(output_shape));
    const index_t width = weight->dim(1) * weight->dim(2) * weight->dim(3);
    RETURN_IF_ERROR(gemv_.compute(context, weight, input, bias, output->dim(0), weight->dim(0), width,
                                  false, true, output));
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
    check_shapes(input, weight, bias);
    CHECK_NOTNULL(context->device()->cpu_runtime()->get_gemmlowp_context());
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
        RETURN_IF_ERROR(check_input_count(op, 2));
        return check_activation_arg(op, true);
      }));
}

}  // namespace ops
}  // namespace qvd
