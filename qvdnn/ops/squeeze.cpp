#include <set>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

// The output is a view of the input.
template <typename T>
class SqueezeOp : public Operator {
 public:
  explicit SqueezeOp(OpBuildContext* context)
      : Operator(context), axis_(get_repeated_arg<int>("axis", {})) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    if (!checked_ && std::is_same<T, float>::value) {
      // NHWC height and width become NCHW's.
      if (get_arg<int>("has_data_format", 0) != 0 && input->dim_size() == 4 && axis_.size() == 2 &&
          axis_[0] == 1 && axis_[1] == 2) {
        axis_ = {2, 3};
      }
    }
    checked_ = true;
    // The output views the input's buffer as its own element type.
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {output}, input->size_of_type()));
    const std::set<int> axes(axis_.begin(), axis_.end());
    std::vector<index_t> shape;
    for (index_t i = 0; i < input->dim_size(); ++i) {
      const index_t d = input->dim(static_cast<uint32_t>(i));
      // A dimension of 0 stays: without it the view would claim elements
      // the empty input does not have.
      if (d == 1 && (axes.empty() || axes.count(static_cast<int>(i)))) continue;
      shape.push_back(d);
    }
    output->reuse_buffer(input);
    output->reshape(shape);
    return Status::SUCCESS;
  }

 private:
  std::vector<int> axis_;
  bool checked_ = false;
};

std::set<DeviceType> squeeze_device_placer(OpTraitsContext* context) {
  const OperatorDef* def = context->operator_def();
  if (def->output.size() != def->output_shape.size()) return {CPU, GPU};
  const size_t rank = def->output_shape.empty() ? 0 : def->output_shape[0]->dims.size();
  if (rank == 2 || rank == 4) return {CPU, GPU};
  return {CPU};
}

void register_squeeze(OpRegistry* op_registry) {
  op_registry->register_op("Squeeze", CPU, DT_FLOAT, make_op_creator<SqueezeOp<float>>());
  op_registry->register_op("Squeeze", CPU, DT_UINT8, make_op_creator<SqueezeOp<uint8_t>>());
  op_registry->register_traits(OpTraitsBuilder("Squeeze")
                                   .set_device_placer(squeeze_device_placer)
                                   .set_arg_validator([](const OperatorDef& op) -> Status {
                                     return check_int32_args(op, {"axis", "has_data_format"});
                                   }));
}

}  // namespace ops
}  // namespace qvd
