#include <string>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"
#include "qvdnn/utils/math.h"

namespace qvd {
namespace ops {

// The output borrows the input's buffer; the memory planner knows this type
// aliases its input.
template <typename T>
class ReshapeOp : public Operator {
 public:
  explicit ReshapeOp(OpBuildContext* context)
      : Operator(context), has_data_format_(get_arg<int>("has_data_format", 0) != 0) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* input = this->input(0);
    const Tensor* shape = this->input(1);
    Tensor* output = this->output(0);
    // The output views the input's buffer as its own element type, and the
    // shape is read as int32 values.
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {output}, input->size_of_type()));
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {shape}, 4));
    const index_t n = shape->dim_size() >= 1 ? shape->dim(0) : 0;
    if (n > shape->size())
      return invalid(make_string("the shape holds ", shape->size(), " values, not ", n));
    std::vector<index_t> out_shape(n, 0);
    int unknown_idx = -1;
    index_t product = 1;
    // Of the dimensions other than 0: more than an int32 count of elements
    // cannot be the input's.
    index_t nonzero_product = 1;
    {
      Tensor::MappingGuard shape_guard(shape);
      const int32_t* shape_data = shape->data<int32_t>();
      for (index_t i = 0; i < n; ++i) {
        if (shape_data[i] == -1) {
          if (unknown_idx != -1) return invalid("Only one input size may be -1");
          unknown_idx = static_cast<int>(i);
          out_shape[i] = 1;
          continue;
        }
        if (shape_data[i] < 0)
          return invalid(make_string("Shape must be non-negative: ", shape_data[i]));
        if (shape_data[i] == 0) {
          if (i >= input->dim_size()) return invalid("dims:0 out of input dims' range.");
          out_shape[i] = input->dim(static_cast<uint32_t>(i));
        } else {
          out_shape[i] = shape_data[i];
        }
        if (out_shape[i] != 0) {
          if (nonzero_product > kMaxTensorElements / out_shape[i])
            return invalid(
                make_string("reshape of ", input->size(), " elements to more than 2^31 - 1"));
          nonzero_product *= out_shape[i];
        }
        product *= out_shape[i];
      }
    }
    if (unknown_idx != -1) {
      if (product == 0) return invalid("Cannot infer shape if there is zero shape size.");
      const index_t missing = input->size() / product;
      if (missing * product != input->size())
        return invalid("get_input size not match reshaped tensor size");
      out_shape[unknown_idx] = missing;
    } else {
      // The product is not compared with the count: a smaller shape views the
      // first values; a larger one would read past the buffer and is refused.
      if (product > input->size()) {
        return Status(Status::INVALID_ARGS,
                      make_string("reshape of ", input->size(), " elements to ", product));
      }
    }
    if (has_data_format_ && n == 4 && shape->is_weight()) {
      out_shape = transpose_shape<index_t>(out_shape, {0, 3, 1, 2});
    }
    output->reuse_buffer(input);
    output->reshape(out_shape);
    return Status::SUCCESS;
  }

 private:
  bool has_data_format_;
};

void register_reshape(OpRegistry* op_registry) {
  op_registry->register_op("reshape", CPU, DT_FLOAT, make_op_creator<ReshapeOp<float>>());
  op_registry->register_op("reshape", CPU, DT_INT32, make_op_creator<ReshapeOp<int32_t>>());
  // The input and the shape it takes.
  op_registry->register_traits(
      OpTraitsBuilder("reshape").set_arg_validator([](const OperatorDef& op) -> Status {
        RETURN_IF_ERROR(check_input_count(op, 2));
        return check_int32_args(op, {"has_data_format"});
      }));
}

}  // namespace ops
}  // namespace qvd
