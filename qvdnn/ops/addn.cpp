#include <algorithm>
#include <memory>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/placers.h"
#include "qvdnn/ops/common/tensor_checks.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {

class AddNOp : public Operator {
 public:
  explicit AddNOp(OpBuildContext* context) : Operator(context) {}

  Status run(OpContext*) override {
    if (inputs_.empty()) {
      return Status(Status::INVALID_ARGS, "op " + operator_def_->name + ": AddN needs an input");
    }
    Tensor* output = this->outputs_[0];
    std::vector<const Tensor*> tensors(inputs_.begin(), inputs_.end());
    tensors.push_back(output);
    RETURN_IF_ERROR(check_element_size(operator_def_->name, tensors, 4));
    RETURN_IF_ERROR(output->resize_like(inputs_[0]));
    int32_t size = 1;
    for (index_t d : output->shape()) size *= static_cast<int32_t>(d);
    for (const Tensor* input : inputs_) {
      if (input->size() < size) {
        return Status(
            Status::INVALID_ARGS,
            "op " + operator_def_->name + ": AddN inputs must hold as many values as input 0");
      }
    }
    TensorMapGuard out_guard(output);
    float* out = output->mutable_data<float>();
    std::fill(out, out + size, 0.0f);
    for (const Tensor* input : inputs_) {
      TensorMapGuard guard(input);
      const float* in = input->data<float>();
      for (int32_t i = 0; i < size; ++i) out[i] += in[i];
    }
    return Status::SUCCESS;
  }
};

void register_addn(OpRegistry* op_registry) {
  op_registry->register_op("AddN", DeviceType::CPU, DT_FLOAT, [](OpBuildContext* context) {
    return std::unique_ptr<Operator>(new AddNOp(context));
  });
  op_registry->register_traits(OpTraitsBuilder("AddN").set_device_placer(data_format_placer));
}

}  // namespace ops
}  // namespace qvd
