/*
 * Adds a 1-D bias to a tensor, one value per channel. The channels are dimension 1 for a 4-D input
 * whose has_data_format argument is set, and that case goes to the arm kernel; otherwise they are
 * the last dimension, and a plain loop here does the addition. The checks on rank, element size
 * and bias length come first and cover both paths.
 */
#include <string>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/arm/fp32/bias_add.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/map_guards.h"
#include "qvdnn/ops/common/placers.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

class BiasAddOp : public Operator {
 public:
  explicit BiasAddOp(OpBuildContext* context)
      : Operator(context), has_data_format_(get_arg<int>("has_data_format", 0)) {}

  Status run(OpContext* context) override {
    const Tensor* input = this->input(0);
    const Tensor* bias = this->input(1);
    Tensor* output = this->output(0);
    // The shapes and types are the model's.
    if (bias->dim_size() != 1) {
      return invalid("bias must be 1-dimensional. " + std::to_string(bias->dim_size()));
    }
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, bias, output}, 4));
    const bool channel_first = input->dim_size() == 4 && has_data_format_ != 0;
    // A bias shorter than the channels would be read past its end.
    if (input->dim_size() == 0) {
      return Status(Status::INVALID_ARGS, "BiasAdd input has no dimensions");
    }
    // The last-dimension index needs at least one dimension: with none, size - 1 would wrap to a
    // huge unsigned index, hence the test above. A 4-D input without has_data_format also takes
    // its last dimension here.
    const index_t channels =
        channel_first ? input->dim(1) : input->dim(static_cast<uint32_t>(input->dim_size() - 1));
    if (bias->dim(0) < channels) {
      return Status(Status::INVALID_ARGS,
                    make_string("BiasAdd bias of ", bias->dim(0), " values for ", channels, " channels"));
    }
    // No cells: nothing to add, however many channels.
    if (input->size() == 0) return output->resize_like(input);
    if (channel_first) return bias_add_.compute(context, input, bias, output);
    RETURN_IF_ERROR(output->resize_like(input));
    TensorMapGuards guards({input, bias, output});
    const float* in = input->data<float>();
    const float* b = bias->data<float>();
    float* out = output->mutable_data<float>();
    // Leading dimensions are collapsed into one: a 2x3x4 input has 4 channels and 24 / 4 = 6 rows,
    // each of which gets the same 4 bias values.
    const index_t fused = channels == 0 ? 0 : input->size() / channels;
    for (index_t n = 0; n < fused; ++n)
      for (index_t c = 0; c < channels; ++c) out[n * channels + c] = in[n * channels + c] + b[c];
    return Status::SUCCESS;
  }

 private:
  int has_data_format_;
  arm::fp32::BiasAdd bias_add_;
};

void register_bias_add(OpRegistry* op_registry) {
  op_registry->register_op("BiasAdd", CPU, DT_FLOAT, make_op_creator<BiasAddOp>());
  // Two inputs are required up front because run reads input 1 without counting the inputs.
  op_registry->register_traits(OpTraitsBuilder("BiasAdd").set_device_placer(data_format_placer).set_arg_validator(
      [](const OperatorDef& op) { return check_input_count(op, 2); }));
}

}  // namespace ops
}  // namespace qvd
