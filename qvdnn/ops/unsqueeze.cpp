#include <cstring>

#include "qvdnn/core/operator.h"

namespace qvd {
namespace ops {

template <typename T>
class UnsqueezeOp : public Operator {
 public:
  explicit UnsqueezeOp(OpBuildContext* context)
      : Operator(context), axis_(get_repeated_arg<int>("axis", {})) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    CHECK(!axis_.empty(), "Unsqueeze op should have axis values.");
    std::vector<index_t> shape = input->shape();
    for (int a : axis_) {
      CHECK(a >= 0, "axis's value should be non-negative.");
      // Past the rank built so far there is no place to insert.
      if (a > static_cast<int>(shape.size()))
        return Status(Status::INVALID_ARGS, make_string("Unsqueeze axis ", a, " beyond rank ", shape.size()));
      shape.insert(shape.begin() + a, 1);
    }
    RETURN_IF_ERROR(output->resize(shape));
    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard output_guard(output);
    std::memcpy(output->raw_mutable_data(), input->raw_data(), static_cast<size_t>(input->size()) * 4);
    return Status::SUCCESS;
  }

 private:
  std::vector<int> axis_;
};

void register_unsqueeze(OpRegistry* op_registry) {
  op_registry->register_op("Unsqueeze", CPU, DT_FLOAT, make_op_creator<UnsqueezeOp<float>>());
  op_registry->register_op("Unsqueeze", CPU, DT_INT32, make_op_creator<UnsqueezeOp<int32_t>>());
}

}  // namespace ops
}  // namespace qvd
