#include "qvdnn/ops/common/transpose.h"

#include "qvdnn/core/operator.h"

namespace qvd {
namespace ops {

class TransposeOp : public Operator {
 public:
  explicit TransposeOp(OpBuildContext* context)
      : Operator(context), dims_(get_repeated_arg<int>("dims", {})) {}

  Status run(OpContext* context) override {
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    const std::vector<index_t>& input_shape = input->shape();
    CHECK((input_shape.size() == 4 && dims_.size() == 4) ||
              (input_shape.size() == 2 && dims_.size() == 2),
          "rank should be 2 or 4");
    // Every input dimension exactly once, so no index reads outside the shape.
    std::vector<bool> seen(dims_.size(), false);
    for (int d : dims_) {
      CHECK(d >= 0 && d < static_cast<int>(dims_.size()) && !seen[d], "invalid permutation entry ",
            d);
      seen[d] = true;
    }
    std::vector<index_t> output_shape;
    for (int d : dims_) output_shape.push_back(input_shape[d]);
    RETURN_IF_ERROR(output->resize(output_shape));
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
}

}  // namespace ops
}  // namespace qvd
