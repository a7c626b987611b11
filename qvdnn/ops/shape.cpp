/*
 * Writes the input's dimensions as int32 values, one for each dimension, into an output of rank 1,
 * or of rank 0 when the input has none. It works from the input's shape and data format alone and
 * never maps its data.
 */
#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

class ShapeOp : public Operator {
 public:
  explicit ShapeOp(OpBuildContext* context) : Operator(context) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    const index_t r = input->dim_size();
    // The output's type is the model's; it holds int32 values.
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {output}, 4));
    if (r >= 1) {
      RETURN_IF_ERROR(output->resize({r}));
    } else {
      RETURN_IF_ERROR(output->resize({}));
    }
    Tensor::MappingGuard output_guard(output);
    const int has_data_format = get_arg<int>("has_data_format", 0);
    if (r == 0) return Status::SUCCESS;
    int32_t* out = output->mutable_data<int32_t>();
    const auto& s = input->shape();
    // The reordering needs the argument, an NCHW input and rank 4 together. An NCHW shape {1, 3,
    // 224, 200} is then reported as 1, 224, 200, 3; in all other cases the dimensions keep their
    // stored order.
    if (has_data_format != 0 && input->data_format() == NCHW && r == 4) {
      // the NHWC order of an NCHW tensor
      const index_t order[4] = {s[0], s[2], s[3], s[1]};
      for (int i = 0; i < 4; ++i) out[i] = static_cast<int32_t>(order[i]);
    } else {
      for (index_t i = 0; i < r; ++i) out[i] = static_cast<int32_t>(s[i]);
    }
    return Status::SUCCESS;
  }
};

void register_shape(OpRegistry* op_registry) {
  op_registry->register_op("Shape", CPU, DT_FLOAT, make_op_creator<ShapeOp>());
}

}  // namespace ops
}  // namespace qvd
