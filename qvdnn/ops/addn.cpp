/*
 * Sums one or more float tensors element by element into an output shaped like input 0. Inputs are
 * matched by flat position: their sizes are checked, their dimensions are not compared. The work
 * is cut into index ranges, and each range runs through the inputs in order.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/eltwise.h"
#include "qvdnn/ops/common/map_guards.h"
#include "qvdnn/ops/common/placers.h"
#include "qvdnn/ops/common/tensor_checks.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {

class AddNOp : public Operator {
 public:
  explicit AddNOp(OpBuildContext* context) : Operator(context) {}

  Status run(OpContext* context) override {
    if (inputs_.empty()) {
      return invalid("AddN needs an input");
    }
    Tensor* output = this->outputs_[0];
    std::vector<const Tensor*> tensors(inputs_.begin(), inputs_.end());
    // The output joins the list so that the element-size check and the mapping guards cover it
    // too.
    tensors.push_back(output);
    RETURN_IF_ERROR(check_element_size(operator_def_->name, tensors, 4));
    RETURN_IF_ERROR(output->resize_like(inputs_[0]));
    const index_t size = output->size();
    for (const Tensor* input : inputs_) {
      // A larger input passes, and its surplus values are never read.
      if (input->size() < size) {
        return invalid("AddN inputs must hold as many values as input 0");
      }
    }
    TensorMapGuards guards(tensors);
    float* out = output->mutable_data<float>();
    std::vector<const float*> ins;
    for (const Tensor* input : inputs_) ins.push_back(input->data<float>());
    // Each value sums the inputs in order onto 0, split over the pool as the
    // element-wise operators split their planes.
    const index_t plane = output->dim_size() == 4 ? output->dim(2) * output->dim(3) : 0;
    eltwise_detail::split_elements(context, size, plane, [&](index_t start, index_t end) {
      // Adding to 0 turns a first value of -0.0 into +0.0, which a plain copy would keep.
      for (index_t i = start; i < end; ++i) out[i] = 0.0f + ins[0][i];
      // One input at a time over the range keeps the reads contiguous: values 1, 2 and 3 leave 1,
      // then 3, then 6.
      for (size_t k = 1; k < ins.size(); ++k) {
        const float* in = ins[k];
        for (index_t i = start; i < end; ++i) out[i] += in[i];
      }
    });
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
