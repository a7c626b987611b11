#include <cstring>
#include <set>
#include <vector>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/placers.h"

namespace qvd {
namespace ops {

class SplitOp : public Operator {
 public:
  explicit SplitOp(OpBuildContext* context)
      : Operator(context), axis_(get_arg<int>("axis", 3)), checked_(false) {}

  void validate() {
    if (get_arg<int>("has_data_format", 0) != 0 && this->input(0)->dim_size() == 4) {
      if (axis_ == 3) {
        axis_ = 1;
      } else if (axis_ == 1 || axis_ == 2) {
        axis_ += 1;
      }
    }
    CHECK(this->num_output() >= 2, "There must be at least two outputs for slicing");
    CHECK((this->get_input(0)->dim(axis_) % this->num_output()) == 0, "get_outputs do not split input equally.");
    checked_ = true;
  }

  Status run(OpContext* context) override {
    (void)context;
    if (!checked_) validate();
    const Tensor* input = this->input(0);
    const std::vector<Tensor*>& output_list = this->outputs();
    const index_t input_channels = input->dim(axis_);
    const index_t output_channels = input_channels / static_cast<index_t>(output_list.size());
    std::vector<index_t> output_shape = input->shape();
    output_shape[axis_] = output_channels;
    for (size_t i = 0; i < output_list.size(); ++i) {
      RETURN_IF_ERROR(output_list[i]->resize(output_shape));
    }
    index_t outer = 1, inner = 1;
    for (int i = 0; i < axis_; ++i) outer *= input->dim(i);
    for (index_t i = axis_ + 1; i < input->dim_size(); ++i) inner *= input->dim(static_cast<uint32_t>(i));
    Tensor::MappingGuard input_guard(input);
    const float* in = input->data<float>();
    for (size_t q = 0; q < output_list.size(); ++q) {
      Tensor::MappingGuard output_guard(output_list[q]);
      float* out = output_list[q]->mutable_data<float>();
      for (index_t o = 0; o < outer; ++o) {
        std::memcpy(out + o * output_channels * inner,
                    in + (o * input_channels + static_cast<index_t>(q) * output_channels) * inner,
                    sizeof(float) * output_channels * inner);
      }
    }
    return Status::SUCCESS;
  }

 private:
  int axis_;
  bool checked_;
};

std::set<DeviceType> split_device_placer(OpTraitsContext* context) {
  const OperatorDef& op_def = *context->operator_def();
  if (!output_shapes_given(op_def)) return {CPU, GPU};
  const int axis = ArgAccessor(op_def).get_single<int>("axis", 3);
  const std::vector<int64_t>& dims = op_def.output_shape[0]->dims;
  if (axis == 3 && dims.size() == 4 && dims[3] % 4 == 0) return {CPU, GPU};
  return {CPU};
}

void register_split(OpRegistry* op_registry) {
  op_registry->register_op("str_split", CPU, DT_FLOAT, make_op_creator<SplitOp>());
  op_registry->register_traits(OpTraitsBuilder("str_split").set_device_placer(split_device_placer));
}

}  // namespace ops
}  // namespace qvd
