/*
 * Writes, for each row along the last dimension, the int32 index of its largest value, or of its
 * smallest when argmin is set. The axis comes from the argument or from a scalar second input and
 * must resolve to the last dimension. run settles the axis and the output shape, which is the
 * input's without that dimension, before it maps the data and scans the rows one after another on
 * the calling thread.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/map_guards.h"
#include "qvdnn/ops/common/tensor_checks.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {

class ArgMaxOp : public Operator {
 public:
  explicit ArgMaxOp(OpBuildContext* context)
      : Operator(context),
        axis_(get_arg<int>("axis", 0)),
        keep_dims_(get_arg<bool>("keepdims", true)),
        argmin_(get_arg<bool>("argmin", false)) {}

  Status run(OpContext*) override {
    const Tensor* input = this->input(0);
    const Tensor* axis = this->num_input() == 2 ? this->input(1) : nullptr;
    Tensor* output = this->outputs_[0];
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input}, 4));
    CHECK(keep_dims_, "QVDNN only supports keep_dims ArgMax.");  // refused when the engine is created
    // The shapes and the axis tensor are the model's.
    if (input->dim_size() == 0) return invalid("ArgMax input should not be a scalar");
    int axis_value = axis_;
    if (axis != nullptr) {
      if (axis->dim_size() != 0) return invalid("QVDNN argmax only supports scalar axis");
      if (axis->dtype() != DT_INT32) return invalid("ArgMax axis tensor must be int32");
      // The guard's scope ends with this block, so the axis tensor is unmapped again before input
      // and output are mapped.
      TensorMapGuard guard(axis);
      axis_value = axis->data<int32_t>()[0];
    }
    // On a rank 4 input, -1 becomes 3 and passes, -2 becomes 2 and is refused, and -5 becomes -1
    // and is refused as well, so dim(axis_value) below stays in range.
    if (axis_value < 0) axis_value += static_cast<int>(input->dim_size());
    if (axis_value != input->dim_size() - 1) return invalid("QVDNN argmax only supports last dimension as axis");
    // The output must hold one int32 per row.
    if (output->size_of_type() != sizeof(int32_t)) return invalid("ArgMax output must be int32");

    // Rows of no values still take an index each: an input of [n, 0] makes n.
    std::vector<index_t> output_shape(input->shape().begin(), input->shape().end() - 1);
    RETURN_IF_ERROR(check_declared_size(operator_def_->name, output, output_shape));
    RETURN_IF_ERROR(output->resize(output_shape));
    // Starting from 1 gives a rank 1 input, whose output shape is empty, its single row.
    int32_t outer = 1;
    for (index_t d : output->shape()) outer *= static_cast<int32_t>(d);
    const index_t inner = input->dim(axis_value);

    TensorMapGuards guards({input, output});
    const float* in = input->data<float>();
    int32_t* out = output->mutable_data<int32_t>();
    // There is nothing to compare, so an input of [3, 0] yields three zeros.
    if (inner < 1) {
      std::fill(out, out + outer, 0);
      return Status::SUCCESS;
    }
    for (int32_t o = 0; o < outer; ++o) {
      const float* row = in + o * inner;
      int32_t index = 0;
      if (argmin_) {
        // The start is the largest finite float and the test is strict, so the first of equal
        // minima wins: {2, 1, 1} gives 1. A row holding only infinity or NaN never passes the test
        // and keeps index 0.
        float best = 3.4028235e38f;
        for (index_t j = 0; j < inner; ++j)
          if (row[j] < best) {
            best = row[j];
            index = static_cast<int32_t>(j);
          }
      } else {
        // Mirrors the search above from the lowest finite float: {5, 7, 7, 3} gives 1. A NaN fails
        // the comparison and is never chosen.
        float best = -3.4028235e38f;
        for (index_t j = 0; j < inner; ++j)
          if (best < row[j]) {
            best = row[j];
            index = static_cast<int32_t>(j);
          }
      }
      out[o] = index;
    }
    return Status::SUCCESS;
  }

 private:
  int32_t axis_;
  bool keep_dims_;
  bool argmin_;
};

void register_argmax(OpRegistry* op_registry) {
  op_registry->register_op("ArgMax", DeviceType::CPU, DT_FLOAT, [](OpBuildContext* context) {
    return std::unique_ptr<Operator>(new ArgMaxOp(context));
  });
  op_registry->register_traits(OpTraitsBuilder("ArgMax").set_arg_validator([](const OperatorDef& op) -> Status {
    // An absent argument counts as true, as in the constructor, so only an explicit false is
    // refused.
    if (ArgAccessor(op).get_single<bool>("keepdims", true)) return Status::SUCCESS;
    return invalid_op(op.name, "QVDNN only supports keep_dims ArgMax.");
  }));
}

}  // namespace ops
}  // namespace qvd
