#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

template <typename T>
class StackOp : public Operator {
 public:
  explicit StackOp(OpBuildContext* context) : Operator(context), axis_(get_arg<int>("axis", 0)) {}

  Status run(OpContext* context) override {
    (void)context;
    // The engine refuses an operator without inputs when it is created.
    CHECK(num_input() > 0, "stack inputs are empty.");
    const Tensor* first = input(0);
    const int r = static_cast<int>(first->dim_size());
    if (axis_ < -(r + 1) || axis_ >= r + 1) {
      return invalid("axis out of bound.");
    }
    if (axis_ < 0) axis_ += r + 1;
    // Every input is read as input 0's shape, whatever its own; one holding
    // fewer elements would be overread.
    for (int i = 1; i < num_input(); ++i)
      if (input(i)->size() < first->size())
        return Status(Status::INVALID_ARGS, "Stack inputs must hold as many elements as the first");
    // Elements are copied as 4 bytes each.
    std::vector<const Tensor*> tensors(inputs_.begin(), inputs_.end());
    tensors.push_back(output(0));
    RETURN_IF_ERROR(check_element_size(operator_def_->name, tensors, 4));
    std::vector<index_t> shape = first->shape();
    shape.insert(shape.begin() + axis_, num_input());
    RETURN_IF_ERROR(output(0)->resize(shape));
    // Other dimensions of an empty input may multiply past 64 bits.
    if (first->size() == 0) return Status::SUCCESS;
    index_t outer = 1, inner = 1;
    for (int i = 0; i < axis_; ++i) outer *= first->dim(i);
    for (int i = axis_; i < r; ++i) inner *= first->dim(i);
    Tensor::MappingGuard output_guard(output(0));
    auto* out = static_cast<uint8_t*>(output(0)->raw_mutable_data());
    std::vector<std::unique_ptr<Tensor::MappingGuard>> guards;
    for (int i = 0; i < num_input(); ++i) guards.emplace_back(new Tensor::MappingGuard(input(i)));
    for (index_t h = 0; h < outer; ++h)
      for (int i = 0; i < num_input(); ++i) {
        std::memcpy(out, static_cast<const uint8_t*>(input(i)->raw_data()) + h * inner * 4, inner * 4);
        out += inner * 4;
      }
    return Status::SUCCESS;
  }

 private:
  int axis_;
};

void register_stack(OpRegistry* op_registry) {
  op_registry->register_op("Stack", CPU, DT_FLOAT, make_op_creator<StackOp<float>>());
  op_registry->register_op("Stack", CPU, DT_INT32, make_op_creator<StackOp<int32_t>>());
  op_registry->register_traits(OpTraitsBuilder("Stack").set_arg_validator(
      [](const OperatorDef& op) -> Status { return check_int32_args(op, {"axis"}); }));
}

}  // namespace ops
}  // namespace qvd
