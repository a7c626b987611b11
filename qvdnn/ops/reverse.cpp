/*
 * Reverses a tensor of 4-byte elements along a single axis, whose number is read at run time from
 * the second input. The shape is folded around that axis into outer, n and inner, so one loop that
 * copies blocks of inner values serves every rank. The axis is checked and made non-negative
 * before the output is resized, and the input's data is only read after that.
 */
#include <cstring>
#include <string>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

class ReverseOp : public Operator {
 public:
  explicit ReverseOp(OpBuildContext* context) : Operator(context) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* input = this->input(0);
    const Tensor* axis = this->input(1);
    Tensor* output = this->output(0);
    // The axis tensor and its value are the model's.
    if (axis->dim_size() != 1) return invalid("Only support reverse in one axis now");
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output, axis}, 4));
    // An empty axis list has no first value to read.
    if (axis->size() < 1) return Status(Status::INVALID_ARGS, "Reverse needs an axis");
    int32_t reverse_dim = 0;
    {
      Tensor::MappingGuard axis_guard(axis);
      reverse_dim = axis->data<int32_t>()[0];
    }
    const int32_t rank = static_cast<int32_t>(input->dim_size());
    // For a rank 0 input this range is empty, so every axis is refused and dim(reverse_dim) below
    // always has a dimension to read.
    if (reverse_dim < -rank || reverse_dim >= rank) {
      return invalid("axis must be in the range [-rank(input), rank(input))");
    }
    if (reverse_dim < 0) reverse_dim += rank;
    RETURN_IF_ERROR(output->resize_like(input));
    // Other dimensions of an empty input may multiply past 64 bits.
    if (input->size() == 0) return Status::SUCCESS;
    // For shape {2, 3, 4} and axis -2, reverse_dim is 1, outer 2, n 3 and inner 4. With o = 1 and
    // j = 0, the four values from 12 on go to (3 + 3 - 1 - 0) * 4 = 20.
    index_t outer = 1, inner = 1;
    for (int32_t i = 0; i < reverse_dim; ++i) outer *= input->dim(static_cast<uint32_t>(i));
    for (index_t i = reverse_dim + 1; i < input->dim_size(); ++i) inner *= input->dim(static_cast<uint32_t>(i));
    const index_t n = input->dim(static_cast<uint32_t>(reverse_dim));
    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard output_guard(output);
    // float only stands for a 4-byte element here: the values are copied as bytes and never
    // computed with.
    const float* in = input->data<float>();
    float* out = output->mutable_data<float>();
    for (index_t o = 0; o < outer; ++o)
      for (index_t j = 0; j < n; ++j)
        std::memcpy(out + (o * n + n - 1 - j) * inner, in + (o * n + j) * inner, sizeof(float) * inner);
    return Status::SUCCESS;
  }
};

void register_reverse(OpRegistry* op_registry) {
  op_registry->register_op("Reverse", CPU, DT_FLOAT, make_op_creator<ReverseOp>());
  // The input and the axis tensor.
  op_registry->register_traits(OpTraitsBuilder("Reverse").set_arg_validator(
      [](const OperatorDef& op) { return check_input_count(op, 2); }));
}

}  // namespace ops
}  // namespace qvd
