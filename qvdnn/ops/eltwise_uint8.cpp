#include "qvdnn/ops/eltwise_uint8.h"

#include <string>

#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

EltwiseOp<uint8_t>::EltwiseOp(OpBuildContext* context)
    : Operator(context),
      type_(static_cast<EltwiseType>(get_arg<int>("type", NONE))),
      eltwise_(get_arg<int>("type", NONE)) {
  // Read as the other element types read them; unused here.
  (void)get_repeated_arg<float>("coeff", {});
  (void)get_arg<float>("scalar_input", 1.0f);
  (void)get_arg<int>("scalar_input_index", 1);
}

Status EltwiseOp<uint8_t>::run(OpContext* context) {
  // What a damaged model asks of the uint8 kernel fails the run.
  const Tensor* input0 = this->input(0);
  if (this->num_input() != 2) return invalid("Quantized Elementwise don't support broadcast now.");
  const Tensor* input1 = this->input(1);
  Tensor* output = this->outputs_[0];
  if (static_cast<uint32_t>(type_) != SUM && static_cast<uint32_t>(type_) != SUB) {
    return invalid("Quantized Elementwise only support SUM and SUB now.");
  }
  // Only the counts are compared: inputs of other shapes with equal counts pair
  // element by element in storage order, and the output takes input0's shape.
  if (input0->size() != input1->size()) return invalid("input0 and input1 must have the same size.");
  if (output->scale() == 0) return invalid("the quantized output's scale is 0");
  RETURN_IF_ERROR(check_element_size(operator_def_->name, {input0, input1, output}, 1));
  RETURN_IF_ERROR(output->resize(input0->shape()));
  return eltwise_.compute(context, input0, input1, output);
}

void add_uint8_eltwise(OpRegistry* op_registry) {
  op_registry->register_op("Eltwise", DeviceType::CPU, DT_UINT8, make_op_creator<EltwiseOp<uint8_t>>());
}

}  // namespace ops
}  // namespace qvd
