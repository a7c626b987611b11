/*
 * Sets every element of the output to one 4-byte value. The first input lists the output's
 * dimensions as int32, and the second supplies the value. Both inputs are checked before the
 * output is resized, and only then are value and output mapped and written.
 */
#include <cstring>
#include <string>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

class FillOp : public Operator {
 public:
  explicit FillOp(OpBuildContext* context) : Operator(context) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* shape = input(0);
    const Tensor* value = input(1);
    Tensor* output = this->output(0);
    // The shape tensor's contents and every type are the model's.
    if (shape->dim_size() != 1) return invalid("Shape must be 1-D");
    if (shape->dtype() != DT_INT32) return invalid("the shape must be int32");
    // Value and output must have 4-byte elements, as the loop below copies raw 32-bit words and
    // never looks at the type.
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {value, output}, 4));
    std::vector<index_t> output_shape;
    {
      // The mapping ends with this block, so the dimensions are copied into output_shape for the
      // checks and the resize after it.
      Tensor::MappingGuard shape_guard(shape);
      const int32_t* shape_data = shape->data<int32_t>();
      for (index_t i = 0; i < shape->dim(0); ++i) {
        if (shape_data[i] <= 0) return invalid("Shape must be non-negative: " + std::to_string(shape_data[i]));
        output_shape.push_back(shape_data[i]);
      }
    }
    // A value tensor without an element has nothing to copy.
    if (value->size() < 1) return Status(Status::INVALID_ARGS, "Fill needs a value");
    RETURN_IF_ERROR(check_declared_size(operator_def_->name, output, output_shape));
    RETURN_IF_ERROR(output->resize(output_shape));
    Tensor::MappingGuard value_guard(value);
    Tensor::MappingGuard output_guard(output);
    uint32_t word;
    // Only the first element is used; copying its bytes keeps the bit pattern, so a float arrives
    // unchanged.
    std::memcpy(&word, value->raw_data(), sizeof(word));
    auto* out = static_cast<uint32_t*>(output->raw_mutable_data());
    for (index_t i = 0; i < output->size(); ++i) out[i] = word;
    return Status::SUCCESS;
  }
};

void register_fill(OpRegistry* op_registry) {
  op_registry->register_op("Fill", CPU, DT_FLOAT, make_op_creator<FillOp>());
  op_registry->register_traits(OpTraitsBuilder("Fill").set_arg_validator([](const OperatorDef& op) {
    return check_input_count(op, 2);  // the shape and the value
  }));
}

}  // namespace ops
}  // namespace qvd
