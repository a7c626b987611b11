/*
 * Registers the CPU float "transpose" operator, which reorders the axes of a 2-D or 4-D tensor.
 * One function, permutation_error, judges "dims" twice: the registered validator turns its text
 * into an argument status, and run() asserts the same rule with CHECK. run() then matches the
 * permutation to the input's rank, sizes the output, maps both tensors and hands the copying to
 * transpose_data on the device's thread pool.
 */
#include "qvdnn/ops/common/transpose.h"

#include <string>
#include <vector>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

namespace {

// What the kernel cannot take of "dims": 2-D order 1, 0 or a 4-D
// permutation; empty when it can.
std::string permutation_error(const std::vector<int>& dims) {
  if (dims.size() != 2 && dims.size() != 4) return "rank should be 2 or 4";
  std::vector<bool> seen(dims.size(), false);
  for (int d : dims) {
    // The range tests come first so that seen[d] stays in bounds. With no entry out of range or
    // repeated, the list must cover each axis once: {0, 2, 2, 1} stops at the second 2.
    if (d < 0 || d >= static_cast<int>(dims.size()) || seen[d])
      return "invalid permutation entry " + std::to_string(d);
    seen[d] = true;
  }
  // Only {0, 1} is refused here, an order that would change nothing.
  if (dims.size() == 2 && dims[0] != 1) return "no need transform";
  return "";
}

}  // namespace

class TransposeOp : public Operator {
 public:
  explicit TransposeOp(OpBuildContext* context)
      : Operator(context), dims_(get_repeated_arg<int>("dims", {})) {}

  Status run(OpContext* context) override {
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    const std::vector<index_t>& input_shape = input->shape();
    // The permutation is checked when the engine is created; the input's
    // rank is the model's.
    CHECK(permutation_error(dims_).empty(), permutation_error(dims_));
    // Keeps input_shape[d] below in bounds, since the entries are limited only by dims_.size().
    if (input_shape.size() != dims_.size()) {
      return invalid("a " + std::to_string(dims_.size()) + "-dimensional permutation of a " +
                     std::to_string(input_shape.size()) + "-dimensional input");
    }
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output}, 4));
    std::vector<index_t> output_shape;
    // Output axis i takes the extent of input axis dims_[i]: shape {2, 3, 4, 5} with dims {0, 3,
    // 1, 2} gives {2, 5, 3, 4}.
    for (int d : dims_) output_shape.push_back(input_shape[d]);
    RETURN_IF_ERROR(output->resize(output_shape));
    // Other dimensions of an empty input may multiply past 64 bits.
    if (input->size() == 0) return Status::SUCCESS;
    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard output_guard(output);
    return transpose_data(context->device()->cpu_runtime()->thread_pool(), input->data<float>(),
                          input_shape, dims_, output->mutable_data<float>());
  }

 private:
  std::vector<int> dims_;
};

void register_transpose(OpRegistry* op_registry) {
  op_registry->register_op("transpose", CPU, DT_FLOAT, make_op_creator<TransposeOp>());
  op_registry->register_traits(
      OpTraitsBuilder("transpose").set_arg_validator([](const OperatorDef& op) -> Status {
        RETURN_IF_ERROR(check_int32_args(op, {"dims"}));
        const std::string error = permutation_error(ArgAccessor(op).get_repeated<int>("dims", {}));
        return error.empty() ? Status::SUCCESS : invalid_arg(op, error);
      }));
}

}  // namespace ops
}  // namespace qvd
