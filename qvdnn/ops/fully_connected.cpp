#include <string>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/activation.h"
#include "qvdnn/ops/arm/fp32/activation.h"
#include "qvdnn/ops/arm/fp32/bias_add.h"
#include "qvdnn/ops/common/map_guards.h"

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
    {
      // A plain batched matrix-vector product; to be replaced by the NEON
      // Gemv of qvdnn/ops/arm.
      TensorMapGuards guards({input, weight, bias, output});
      const float* in = input->data<float>();
      const float* w = weight->data<float>();
      const float* b = bias != nullptr ? bias->data<float>() : nullptr;
      float* out = output->mutable_data<float>();
      const index_t batch = output->dim(0), height = weight->dim(0);
      const index_t width = weight->dim(1) * weight->dim(2) * weight->dim(3);
      ThreadPool* pool = context->device()->cpu_runtime()->thread_pool();
      pool->compute_2d(
          [=](int64_t n0, int64_t n1, int64_t ns, int64_t o0, int64_t o1, int64_t os) {
            for (int64_t n = n0; n < n1; n += ns)
              for (int64_t o = o0; o < o1; o += os) {
                float sum = 0;
                for (index_t k = 0; k < width; ++k) sum += w[o * width + k] * in[n * width + k];
                out[n * height + o] = b != nullptr ? sum + b[o] : sum;
              }
          },
          0, batch, 1, 0, height, 1);
    }
    // To be replaced by fp32::Activation of qvdnn/ops/arm.
    return activation_delegator_.compute(context, output, output);
  }

 private:
  arm::fp32::Activation activation_delegator_;
};

// The uint8 operator (q8 Gemv, requantised) goes here as
// FullyConnectedOp<uint8_t> over FullyConnectedOpBase, with its DT_UINT8
// registration below.

void register_fully_connected(OpRegistry* op_registry) {
  op_registry->register_op("FullyConnected", CPU, DT_FLOAT, make_op_creator<FullyConnectedOp<float>>());
}

}  // namespace ops
}  // namespace qvd
