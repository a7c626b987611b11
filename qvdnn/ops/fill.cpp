#include <cstring>

#include "qvdnn/core/operator.h"

namespace qvd {
namespace ops {

class FillOp : public Operator {
 public:
  explicit FillOp(OpBuildContext* context) : Operator(context) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* shape = input(0);
    const Tensor* value = input(1);
    Tensor* output = this->output(0);
    CHECK(shape->dim_size() == 1, "Shape must be 1-D");
    std::vector<index_t> output_shape;
    {
      Tensor::MappingGuard shape_guard(shape);
      const int32_t* shape_data = shape->data<int32_t>();
      for (index_t i = 0; i < shape->dim(0); ++i) {
        CHECK(shape_data[i] > 0, "Shape must be non-negative: ", shape_data[i]);
        output_shape.push_back(shape_data[i]);
      }
    }
    // A value tensor without an element has nothing to copy.
    if (value->size() < 1) return Status(Status::INVALID_ARGS, "Fill needs a value");
    RETURN_IF_ERROR(output->resize(output_shape));
    Tensor::MappingGuard value_guard(value);
    Tensor::MappingGuard output_guard(output);
    uint32_t word;
    std::memcpy(&word, value->raw_data(), sizeof(word));
    auto* out = static_cast<uint32_t*>(output->raw_mutable_data());
    for (index_t i = 0; i < output->size(); ++i) out[i] = word;
    return Status::SUCCESS;
  }
};

void register_fill(OpRegistry* op_registry) {
  op_registry->register_op("Fill", CPU, DT_FLOAT, make_op_creator<FillOp>());
}

}  // namespace ops
}  // namespace qvd
