/*
 * Runs the stand-alone element-wise activation operator on float tensors and turns activation
 * names into the enum shared with other operators. PRELU is computed here because it takes its
 * slopes from a second input; a NOOP with a distinct output becomes a copy, and the remaining
 * cases go to the float kernel, which is built from the same type value. The registered validator
 * refuses a PRELU definition that lacks the second input, and run checks the same condition before
 * it touches the slopes.
 */
#include "qvdnn/ops/activation.h"

#include <memory>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/ops/arm/fp32/activation.h"
#include "qvdnn/ops/arm/neon.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/conv_pool_2d_base.h"
#include "qvdnn/ops/common/map_guards.h"
#include "qvdnn/ops/common/placers.h"
#include "qvdnn/ops/common/tensor_checks.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {

ActivationType string_to_activation_type(const std::string& type) {
  if (type == "NOOP") return NOOP;
  if (type == "RELU") return RELU;
  if (type == "RELUX") return RELUX;
  if (type == "PRELU") return PRELU;
  if (type == "TANH") return TANH;
  if (type == "SIGMOID") return SIGMOID;
  if (type == "LEAKYRELU") return LEAKYRELU;
  LOG(FATAL) << "Unknown activation type: " << type;
  // Ends the path for good, so that no caller can receive an undefined value after the fatal log.
  std::abort();
}

class ActivationOp : public Operator {
 public:
  explicit ActivationOp(OpBuildContext* context)
      : Operator(context),
        type_(string_to_activation_type(get_arg<std::string>("activation", "NOOP"))),
        activation_(type_, get_arg<float>("max_limit", 0.0f),
                    get_arg<float>("leakyrelu_coefficient", 0.0f)) {}

  Status run(OpContext* context) override {
    const Tensor* input = this->input(0);
    Tensor* output = this->outputs_[0];
    // The tensors are read and written as 4-byte floats, so the element size is settled before
    // mapping; with one input, a null takes the place of the slopes.
    RETURN_IF_ERROR(check_element_size(
        operator_def_->name, {input, num_input() > 1 ? this->input(1) : nullptr, output}, 4));
    if (type_ == PRELU) {
      // Slopes per channel of [N, C, H, W] planes.
      RETURN_IF_ERROR(check_rank(operator_def_->name, input, "input", 4));
      RETURN_IF_ERROR(output->resize_like(input));
      CHECK(this->num_input() > 1);
      const Tensor* alpha = this->input(1);
      const index_t batch = output->dim(0);
      const index_t plane = output->dim(2) * output->dim(3);
      const index_t channels = input->dim(1);
      // The loop reads a[c] for each channel, so one shared slope for 8 channels is refused, not
      // broadcast. Surplus slopes are ignored.
      if (alpha->size() < channels) {
        return invalid("PRELU alpha holds fewer values than channels");
      }
      TensorMapGuards guards({input, alpha, output});
      const float* in = input->data<float>();
      const float* a = alpha->data<float>();
      float* out = output->mutable_data<float>();
      context->device()->cpu_runtime()->thread_pool()->compute_2d(
          [=](index_t b0, index_t b_end, index_t b_step, index_t c0, index_t c_end,
              index_t c_step) {
            for (index_t b = b0; b < b_end; b += b_step)
              for (index_t c = c0; c < c_end; c += c_step) {
                // With 3 channels and planes of 20 values, batch 1 and channel 2 start at (1 * 3 +
                // 2) * 20 = 100.
                const index_t base = (b * channels + c) * plane;
                // Lanes pick x or its slope's product without a branch: the
                // signs of a net's values are too mixed to predict.
                const float slope = a[c];
                const float32x4_t zero = vdupq_n_f32(0.f), s = vdupq_n_f32(slope);
                index_t i = 0;
                for (; i + 4 <= plane; i += 4) {
                  const float32x4_t x = vld1q_f32(in + base + i);
                  // A NaN fails the >= test and takes the product; the scalar tail uses the same
                  // test, so a value's position in the plane does not change its branch.
                  vst1q_f32(out + base + i, vbslq_f32(vcgeq_f32(x, zero), x, vmulq_f32(s, x)));
                }
                // A plane of 10 values leaves positions 8 and 9 to this loop.
                for (; i < plane; ++i) {
                  const float x = in[base + i];
                  out[base + i] = x >= 0 ? x : slope * x;
                }
              }
          },
          0, batch, 1, 0, channels, 1, 0, 0, -1);
      return Status::SUCCESS;
    }
    if (type_ == NOOP && output != input) {
      // The kernel writes nothing for NOOP; a distinct output gets a copy.
      return output->copy(*input);
    }
    return activation_.compute(context, input, output);
  }

 private:
  // Must stay declared before activation_, whose initializer reads it.
  ActivationType type_;
  arm::fp32::Activation activation_;
};

void register_activation(OpRegistry* op_registry) {
  op_registry->register_traits(OpTraitsBuilder("Activation").set_arg_validator([](const OperatorDef& op) -> Status {
    RETURN_IF_ERROR(check_activation_arg(op, false));
    // The default matches the constructor's, so a definition without the argument counts as NOOP
    // in both places.
    if (ArgAccessor(op).get_single<std::string>("activation", "NOOP") == "PRELU" && op.input.size() < 2)
      return invalid_op(op.name, "PRELU needs its slopes as input 1");
    return Status::SUCCESS;
  }));
  op_registry->register_op("Activation", DeviceType::CPU, DT_FLOAT, [](OpBuildContext* context) {
    return std::unique_ptr<Operator>(new ActivationOp(context));
  });
  op_registry->register_traits(OpTraitsBuilder("Activation").set_device_placer(data_format_placer));
}

}  // namespace ops
}  // namespace qvd
