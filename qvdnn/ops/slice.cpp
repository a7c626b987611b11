/*
 * Cuts the range from start up to, but not including, end out of the last axis of a tensor of
 * 4-byte elements. The validator makes sure that axes, starts and ends are given with one value
 * each, while run compares those values with the input's shape. Only then is the output resized
 * and one contiguous piece copied for each row along the last axis.
 */
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

class SliceOp : public Operator {
 public:
  explicit SliceOp(OpBuildContext* context)
      : Operator(context),
        axes_(get_repeated_arg<int>("axes", {})),
        starts_(get_repeated_arg<int>("starts", {})),
        ends_(get_repeated_arg<int>("ends", {})) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output}, 4));
    // One axis, start and end each: checked when the engine is created.
    CHECK(starts_.size() == 1 && ends_.size() == 1 && axes_.size() == 1,
          "only support slicing at one axis.");
    // The input's shape is the model's.
    const index_t rank = input->dim_size();
    if (rank < 1) return invalid("The input dim size should >= 1");
    const index_t input_dim = input->dim(static_cast<uint32_t>(rank - 1));
    // The last axis can be named as -1 or by its index; other negative forms are refused.
    if (axes_[0] != -1 && axes_[0] != rank - 1)
      return invalid("only support slicing at the last axis.");
    // start must lie strictly below the dimension, so an empty last axis is refused for every
    // start. end may equal the dimension.
    if (!(starts_[0] < input_dim && starts_[0] >= 0 && ends_[0] >= 0 && ends_[0] <= input_dim))
      return invalid("The starts and ends caused over range error.");
    const index_t output_dim = ends_[0] - starts_[0];
    // The range check above lets end fall below start: starts 3 and ends 1 give -2 here. Equal
    // values pass and give an empty output.
    if (output_dim < 0) return invalid("output_dim should >= 0");
    std::vector<index_t> output_shape = input->shape();
    output_shape[rank - 1] = output_dim;
    RETURN_IF_ERROR(output->resize(output_shape));
    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard output_guard(output);
    const float* in = input->data<float>();
    float* out = output->mutable_data<float>();
    // For shape {2, 3, 10} with starts 2 and ends 5, output_dim is 3 and frames is 60 / 10 = 6;
    // frame 1 copies input values 12 to 14 to output positions 3 to 5.
    const index_t frames = input_dim == 0 ? 0 : input->size() / input_dim;
    for (index_t f = 0; f < frames; ++f)
      std::memcpy(out + f * output_dim, in + f * input_dim + starts_[0], sizeof(float) * output_dim);
    return Status::SUCCESS;
  }

 private:
  std::vector<int> axes_;
  std::vector<int> starts_;
  std::vector<int> ends_;
};

void register_slice(OpRegistry* op_registry) {
  op_registry->register_op("Slice", CPU, DT_FLOAT, make_op_creator<SliceOp>());
  op_registry->register_traits(
      OpTraitsBuilder("Slice").set_arg_validator([](const OperatorDef& op) -> Status {
        for (const char* name : {"axes", "starts", "ends"}) {
          RETURN_IF_ERROR(check_arg_given(op, name));
          // Any int32 value passes at this point, because the real bounds depend on the input's
          // shape.
          RETURN_IF_ERROR(check_ints_arg(op, name, {1}, std::numeric_limits<int32_t>::min(),
                                         std::numeric_limits<int32_t>::max()));
        }
        return Status::SUCCESS;
      }));
}

}  // namespace ops
}  // namespace qvd
