/*
 * Cuts a float tensor into equal parts along one axis, one part for each output. On every run
 * validate() settles the axis and checks it against the current input, then run() resizes the
 * outputs and copies their slices in contiguous blocks. The axis is stored in the operator and
 * rewritten by the first validate(), so later runs depend on what that call left there. A separate
 * placer decides from the declared output shape whether the GPU is offered as well as the CPU.
 */
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/placers.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

class SplitOp : public Operator {
 public:
  explicit SplitOp(OpBuildContext* context)
      : Operator(context), axis_(get_arg<int>("axis", 3)), checked_(false) {}

  Status validate() {
    const Tensor* input = this->input(0);
    if (!checked_ && get_arg<int>("has_data_format", 0) != 0 && input->dim_size() == 4) {
      // Maps an NHWC axis to NCHW: channels 3 to 1, height 1 to 2, width 2 to 3. The result is
      // again a valid input to this mapping, so without checked_ a second run would turn channels,
      // now 1, into 2.
      if (axis_ == 3) {
        axis_ = 1;
      } else if (axis_ == 1 || axis_ == 2) {
        axis_ += 1;
      }
    }
    checked_ = true;
    // Two outputs or more: checked when the engine is created.
    CHECK(this->num_output() >= 2, "There must be at least two outputs for slicing");
    // The axis and the dimension it splits are the input's.
    if (axis_ < 0 || axis_ >= input->dim_size()) {
      return invalid("axis " + std::to_string(axis_) + " is not a dimension of the " +
                     std::to_string(input->dim_size()) + "-dimensional input");
    }
    if ((input->dim(axis_) % this->num_output()) != 0) {
      return invalid("get_outputs do not split input equally.");
    }
    // The outputs are checked along with the input because run() copies raw blocks counted in
    // sizeof(float).
    std::vector<const Tensor*> tensors(outputs_.begin(), outputs_.end());
    tensors.push_back(input);
    return check_element_size(operator_def_->name, tensors, 4);
  }

  Status run(OpContext* context) override {
    (void)context;
    // The axis is mapped once; the input's shape may change from run to run.
    RETURN_IF_ERROR(validate());
    const Tensor* input = this->input(0);
    const std::vector<Tensor*>& output_list = this->outputs();
    const index_t input_channels = input->dim(axis_);
    const index_t output_channels = input_channels / static_cast<index_t>(output_list.size());
    std::vector<index_t> output_shape = input->shape();
    output_shape[axis_] = output_channels;
    for (size_t i = 0; i < output_list.size(); ++i) {
      RETURN_IF_ERROR(output_list[i]->resize(output_shape));
    }
    // Other dimensions of an empty input may multiply past 64 bits.
    if (input->size() == 0) return Status::SUCCESS;
    // The copy sees the input as [outer, input_channels, inner]. For shape [2, 6, 4] split on axis
    // 1 into 3 outputs, outer is 2, inner is 4 and output_channels is 2. Output q = 1 at o = 1
    // then takes 8 floats from input offset (1 * 6 + 1 * 2) * 4 = 32 and stores them at offset 8.
    index_t outer = 1, inner = 1;
    for (int i = 0; i < axis_; ++i) outer *= input->dim(i);
    for (index_t i = axis_ + 1; i < input->dim_size(); ++i) inner *= input->dim(static_cast<uint32_t>(i));
    Tensor::MappingGuard input_guard(input);
    const float* in = input->data<float>();
    for (size_t q = 0; q < output_list.size(); ++q) {
      Tensor::MappingGuard output_guard(output_list[q]);
      float* out = output_list[q]->mutable_data<float>();
      for (index_t o = 0; o < outer; ++o) {
        std::memcpy(out + o * output_channels * inner,
                    in + (o * input_channels + static_cast<index_t>(q) * output_channels) * inner,
                    sizeof(float) * output_channels * inner);
      }
    }
    return Status::SUCCESS;
  }

 private:
  int axis_;
  bool checked_;
};

std::set<DeviceType> split_device_placer(OpTraitsContext* context) {
  const OperatorDef& op_def = *context->operator_def();
  if (!output_shapes_given(op_def)) return {CPU, GPU};
  // This is the axis as the model gives it, before validate() maps it, so it is compared with 3
  // and used on the declared shape.
  const int axis = ArgAccessor(op_def).get_single<int>("axis", 3);
  const std::vector<int64_t>& dims = op_def.output_shape[0]->dims;
  // A declared last dimension of 8 keeps the GPU as a choice, while 6 leaves the CPU alone.
  if (axis == 3 && dims.size() == 4 && dims[3] % 4 == 0) return {CPU, GPU};
  return {CPU};
}

void register_split(OpRegistry* op_registry) {
  op_registry->register_op("str_split", CPU, DT_FLOAT, make_op_creator<SplitOp>());
  op_registry->register_traits(
      OpTraitsBuilder("str_split")
          .set_device_placer(split_device_placer)
          .set_arg_validator([](const OperatorDef& op) -> Status {
            RETURN_IF_ERROR(check_int32_args(op, {"axis", "has_data_format"}));
            if (op.output.size() < 2)
              return invalid_arg(op, "There must be at least two outputs for slicing");
            return Status::SUCCESS;
          }));
}

}  // namespace ops
}  // namespace qvd
