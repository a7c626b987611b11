/*
 * Inserts a dimension of size 1 into the input's shape by letting the output reuse the input's
 * buffer under the new shape, so run itself touches no element.
 */
#include <string>
#include <vector>

#include "qvdnn/core/operator.h"

namespace qvd {
namespace ops {

template <typename T>
class ExpandDimsOp : public Operator {
 public:
  explicit ExpandDimsOp(OpBuildContext* context)
      : Operator(context), axis_(get_arg<int>("axis", 0)) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    // Checked against each run's input: the model's shape.
    const int input_dims_size = static_cast<int>(input->dim_size());
    // A rank r input has r + 1 places for the new dimension, hence the + 1. For shape {2, 3, 4},
    // axis -1 becomes 3 and gives {2, 3, 4, 1}, while axis 4 is refused.
    const int axis = axis_ < 0 ? axis_ + input_dims_size + 1 : axis_;
    if (axis < 0 || axis > input_dims_size) {
      return invalid("axis is out of bound: " + std::to_string(axis));
    }
    axis_ = axis;  // a negative axis is resolved once; later runs keep it
    std::vector<index_t> shape = input->shape();
    shape.insert(shape.begin() + axis, 1);
    output->reuse_buffer(input);
    output->reshape(shape);
    return Status::SUCCESS;
  }

 private:
  int axis_;
};

void register_expand_dims(OpRegistry* op_registry) {
  op_registry->register_op("ExpandDims", CPU, DT_FLOAT, make_op_creator<ExpandDimsOp<float>>());
  op_registry->register_op("ExpandDims", CPU, DT_INT32, make_op_creator<ExpandDimsOp<int32_t>>());
}

}  // namespace ops
}  // namespace qvd
