/*
 * Picks slices of the parameters along one axis, in the order the indices give, and copies them
 * one after another into the output. A run resolves the axis, builds the output shape and tests
 * the indices before it resizes the output, so a bad index fails without touching it. The copy
 * then works on raw elements of type T, float or uint8.
 */
#include <cstring>
#include <string>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

template <typename T>
class GatherOp : public Operator {
 public:
  explicit GatherOp(OpBuildContext* context) : Operator(context), axis_(get_arg<int>("axis", 0)) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* params = this->input(0);
    const Tensor* indices = this->input(1);
    Tensor* output = this->output(0);
    // The axis is checked against each run's parameters, the model's shape;
    // the indices are read as int32.
    const int signed_axis = axis_ < 0 ? axis_ + static_cast<int>(params->dim_size()) : axis_;
    // With rank 3, axis -1 has become 2 and passes, while -4 has become -1 and is refused.
    if (signed_axis < 0 || signed_axis >= params->dim_size()) {
      return invalid("axis is out of bound: " + std::to_string(signed_axis));
    }
    axis_ = signed_axis;  // a negative axis is resolved once; later runs keep it
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {params, output}, sizeof(T)));
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {indices}, 4));
    const uint32_t axis = static_cast<uint32_t>(signed_axis);
    // The index dimensions replace the gathered axis: parameters 4x5x6 with axis 1 and indices 2x3
    // give 4x2x3x6.
    std::vector<index_t> output_shape(params->shape().begin(), params->shape().begin() + axis);
    output_shape.insert(output_shape.end(), indices->shape().begin(), indices->shape().end());
    output_shape.insert(output_shape.end(), params->shape().begin() + axis + 1, params->shape().end());

    // outer counts the blocks before the axis and inner the values in one slice; for 4x5x6 and
    // axis 1 they are 4 and 6.
    index_t outer = 1, inner = 1;
    for (uint32_t i = 0; i < axis; ++i) outer *= params->dim(i);
    for (index_t i = axis + 1; i < params->dim_size(); ++i) inner *= params->dim(static_cast<uint32_t>(i));
    const index_t axis_size = params->dim(axis);
    const index_t count = indices->size();
    Tensor::MappingGuard indices_guard(indices);
    const int32_t* index = indices->data<int32_t>();
    // An index outside the axis would copy from outside the parameters.
    for (index_t k = 0; k < count; ++k) {
      if (index[k] < 0 || index[k] >= axis_size) {
        return Status(Status::INVALID_ARGS,
                      make_string("Gather index ", index[k], " outside [0, ", axis_size, ")"));
      }
    }
    RETURN_IF_ERROR(output->resize(output_shape));
    // Values are copied without rescaling, so the output must carry the parameters' scale and zero
    // point to mean the same numbers.
    output->set_scale(params->scale());
    output->set_zero_point(params->zero_point());
    // Slices of no values: nothing to copy, however many rows and indices.
    if (output->size() == 0) return Status::SUCCESS;
    Tensor::MappingGuard params_guard(params);
    Tensor::MappingGuard output_guard(output);
    const T* in = params->data<T>();
    T* out = output->mutable_data<T>();
    for (index_t i = 0; i < outer; ++i)
      for (index_t k = 0; k < count; ++k) {
        // The source is found from block and index while out only moves forward: with inner 6 and
        // axis_size 5, block 2 and index 3 start at 6 * (2 * 5 + 3) = 78.
        std::memcpy(out, in + inner * (i * axis_size + index[k]), sizeof(T) * inner);
        out += inner;
      }
    return Status::SUCCESS;
  }

 private:
  int axis_;
};

void register_gather(OpRegistry* op_registry) {
  op_registry->register_op("Gather", CPU, DT_FLOAT, make_op_creator<GatherOp<float>>());
  op_registry->register_op("Gather", CPU, DT_UINT8, make_op_creator<GatherOp<uint8_t>>());
  op_registry->register_traits(OpTraitsBuilder("Gather").set_arg_validator([](const OperatorDef& op) {
    return check_input_count(op, 2);  // the parameters and the indices
  }));
}

}  // namespace ops
}  // namespace qvd
