#include <vector>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

class OneHotOp : public Operator {
 public:
  explicit OneHotOp(OpBuildContext* context)
      : Operator(context),
        depth_(get_arg<int>("depth", 0)),
        on_value_(get_arg<float>("on_value", 1.0f)),
        off_value_(get_arg<float>("off_value", 0.0f)),
        axis_(get_arg<int>("axis", -1)) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    // The depth was checked when the engine was created; the axis must fit
    // the model's input.
    const index_t rank = input->dim_size();
    const index_t axis = axis_ == -1 ? rank : axis_;
    if (rank >= 100 || !(axis >= 0 && axis <= rank)) {
      return invalid(make_string("axis ", axis_, " outside a rank ", rank, " input"));
    }
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output}, 4));
    RETURN_IF_ERROR(check_dims_bounded(operator_def_->name, {input}));
    std::vector<index_t> output_shape = input->shape();
    output_shape.insert(output_shape.begin() + axis, depth_);
    RETURN_IF_ERROR(output->resize(output_shape));
    // Nothing to write: the loops below would still count the depth for
    // every outer index.
    if (output->size() == 0) return Status::SUCCESS;
    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard output_guard(output);
    const float* in = input->data<float>();
    float* out = output->mutable_data<float>();
    // The output is [outer, depth, inner]: element (o, i, j) is on when input
    // (o, j) equals i.
    index_t outer = 1, inner = 1;
    for (index_t d = 0; d < axis; ++d) outer *= input->dim(static_cast<uint32_t>(d));
    for (index_t d = axis; d < rank; ++d) inner *= input->dim(static_cast<uint32_t>(d));
    for (index_t o = 0; o < outer; ++o)
      for (index_t i = 0; i < depth_; ++i)
        for (index_t j = 0; j < inner; ++j)
          *out++ = in[o * inner + j] == static_cast<float>(i) ? on_value_ : off_value_;
    return Status::SUCCESS;
  }

 private:
  int depth_;
  float on_value_;
  float off_value_;
  int axis_;
};

void register_one_hot(OpRegistry* op_registry) {
  op_registry->register_op("OneHot", CPU, DT_FLOAT, make_op_creator<OneHotOp>());
  op_registry->register_traits(
      OpTraitsBuilder("OneHot").set_arg_validator([](const OperatorDef& op) -> Status {
        if (ArgAccessor(op).get_single<int64_t>("depth", 0) <= 0)
          return invalid_arg(op, "\"depth\" must be positive");
        return Status::SUCCESS;
      }));
}

}  // namespace ops
}  // namespace qvd
