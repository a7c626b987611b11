/*
 * Rearranges a 4-D float tensor so that a b by b square of spatial positions becomes b * b groups
 * of channels at one output position. Registration attaches a validator that bounds block_size,
 * while run() checks what depends on the input, sizes the output and then copies element by
 * element. No value is computed or dropped, so a non-empty input and its output hold the same
 * number of elements.
 */
#include <string>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

class SpaceToDepthOp : public Operator {
 public:
  explicit SpaceToDepthOp(OpBuildContext* context)
      : Operator(context), block_size_(get_arg<int>("block_size", 1)) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    // A block below 1 would divide by zero or index backwards; one above
    // kMaxBlockSize is refused when the engine is created.
    if (block_size_ < 1) {
      return Status(Status::INVALID_ARGS, make_string("SpaceToDepth block_size must be >= 1, got ", block_size_));
    }
    // The shape and type are the model's.
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output}, 4));
    if (input->dim_size() != 4) return invalid("input dim should be 4");
    const index_t batch = input->dim(0), input_depth = input->dim(1);
    const index_t input_height = input->dim(2), input_width = input->dim(3);
    // The output height and width are exact quotients. With width 5 and b = 2 the output would be
    // 2 wide, yet w = 4 would map to column 2, past the row's end.
    if (input_width % block_size_ != 0 || input_height % block_size_ != 0) {
      return invalid("input width and height should be dividable by block_size");
    }
    const index_t b = block_size_;
    const index_t output_depth = input_depth * b * b;
    const index_t output_height = input_height / b, output_width = input_width / b;
    std::vector<index_t> output_shape{batch, output_depth, output_height, output_width};
    RETURN_IF_ERROR(output->resize(output_shape));
    if (output->size() == 0) return Status::SUCCESS;
    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard output_guard(output);
    const float* in = input->data<float>();
    float* out = output->mutable_data<float>();
    for (index_t n = 0; n < batch; ++n)
      for (index_t c = 0; c < input_depth; ++c)
        for (index_t h = 0; h < input_height; ++h)
          for (index_t w = 0; w < input_width; ++w) {
            // The position inside the block picks a group of input_depth channels, and c keeps its
            // place in that group. With b = 2 and 3 input channels, h = 3, w = 4, c = 1 gives (1 *
            // 2 + 0) * 3 + 1 = 7, written at output row 1, column 2.
            const index_t out_d = ((h % b) * b + (w % b)) * input_depth + c;
            out[((n * output_depth + out_d) * output_height + h / b) * output_width + w / b] =
                in[((n * input_depth + c) * input_height + h) * input_width + w];
          }
    return Status::SUCCESS;
  }

 private:
  int block_size_;
};

void register_space_to_depth(OpRegistry* op_registry) {
  op_registry->register_op("SpaceToDepth", CPU, DT_FLOAT, make_op_creator<SpaceToDepthOp>());
  op_registry->register_traits(OpTraitsBuilder("SpaceToDepth").set_arg_validator([](const OperatorDef& op) {
    return check_int_arg(op, "block_size", 1, kMaxBlockSize);
  }));
}

}  // namespace ops
}  // namespace qvd
