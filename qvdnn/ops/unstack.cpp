/*
 * Splits a tensor along one axis into one output per index, each a slice with that axis removed.
 * run() settles the axis, matches the number of outputs to its extent, resizes the outputs and
 * then gathers each slice with memcpy. Float and int32 share the code, because the copy moves raw
 * 4-byte elements and does not depend on T.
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
class UnstackOp : public Operator {
 public:
  explicit UnstackOp(OpBuildContext* context) : Operator(context), axis_(get_arg<int>("axis", 0)) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* in = input(0);
    // For rank r the axis may run from -r to r - 1. A scalar has r = 0, so any axis is refused.
    const int r = static_cast<int>(in->dim_size());
    // The axis and the count of outputs must fit the input's shape.
    if (axis_ < -r || axis_ >= r) return invalid("axis out of bound.");
    // A negative axis counts from the end: -1 with r = 3 becomes 2.
    if (axis_ < 0) axis_ += r;
    const std::vector<index_t> s = in->shape();
    if (static_cast<index_t>(num_output()) != s[axis_])
      return invalid("output size not equal input_shape[axis]");
    // Elements are copied as 4 bytes each.
    std::vector<const Tensor*> tensors(outputs_.begin(), outputs_.end());
    tensors.push_back(in);
    RETURN_IF_ERROR(check_element_size(operator_def_->name, tensors, 4));
    std::vector<index_t> shape = s;
    shape.erase(shape.begin() + axis_);
    for (int j = 0; j < num_output(); ++j) RETURN_IF_ERROR(output(j)->resize(shape));
    // Other dimensions of an empty input may multiply past 64 bits.
    if (in->size() == 0) return Status::SUCCESS;
    // The input is seen as outer blocks, each holding s[axis_] runs of inner elements. Shape {2,
    // 3, 5} with axis 1 gives outer = 2 and inner = 5.
    index_t outer = 1, inner = 1;
    for (int i = 0; i < axis_; ++i) outer *= s[i];
    for (int i = axis_ + 1; i < r; ++i) inner *= s[i];
    if (outer < 1) return Status::SUCCESS;
    Tensor::MappingGuard input_guard(in);
    const auto* src = static_cast<const uint8_t*>(in->raw_data());
    for (int j = 0; j < num_output(); ++j) {
      Tensor::MappingGuard g(output(j));
      auto* dst = static_cast<uint8_t*>(output(j)->raw_mutable_data());
      // Output j takes run j of each block. In the example above, j = 2 and h = 1 read from
      // element 5 * (1 * 3 + 2) = 25 and write at element 5, which are bytes 100 and 20.
      for (index_t h = 0; h < outer; ++h)
        std::memcpy(dst + inner * h * 4, src + inner * (h * s[axis_] + j) * 4, inner * 4);
    }
    return Status::SUCCESS;
  }

 private:
  int axis_;
};

void register_unstack(OpRegistry* op_registry) {
  op_registry->register_op("Unstack", CPU, DT_FLOAT, make_op_creator<UnstackOp<float>>());
  op_registry->register_op("Unstack", CPU, DT_INT32, make_op_creator<UnstackOp<int32_t>>());
  op_registry->register_traits(OpTraitsBuilder("Unstack").set_arg_validator(
      [](const OperatorDef& op) -> Status { return check_int32_args(op, {"axis"}); }));
}

}  // namespace ops
}  // namespace qvd
