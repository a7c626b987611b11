/*
 * Rearranges a 4-D float tensor so that groups of channels become s x s blocks of pixels, with s
 * the block size. Registration limits the block size when the operator definition is validated,
 * and run checks the tensors before it sizes the output. The copy then walks the output in storage
 * order and computes where each element comes from in the input, so every output element is
 * written exactly once.
 */
#include <string>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

class DepthToSpaceOp : public Operator {
 public:
  explicit DepthToSpaceOp(OpBuildContext* context)
      : Operator(context), block_size_(get_arg<int>("block_size", 1)) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    // A block below 1 would divide by zero or index backwards; one above
    // kMaxBlockSize is refused when the engine is created.
    if (block_size_ < 1) {
      return Status(Status::INVALID_ARGS, make_string("DepthToSpace block_size must be >= 1, got ", block_size_));
    }
    // The shape and type are the model's.
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output}, 4));
    if (input->dim_size() != 4) return invalid("input dim should be 4");
    const index_t batch = input->dim(0), input_depth = input->dim(1);
    const index_t input_height = input->dim(2), input_width = input->dim(3);
    const index_t s = block_size_;
    // s * s input channels merge into one output channel, so a remainder would leave channels with
    // no place to go.
    if (input_depth % (s * s) != 0) {
      return invalid("input depth should be dividable by block_size * block_size" + std::to_string(input_depth));
    }
    const index_t output_depth = input_depth / (s * s);
    const index_t output_height = input_height * s, output_width = input_width * s;
    std::vector<index_t> output_shape{batch, output_depth, output_height, output_width};
    RETURN_IF_ERROR(output->resize(output_shape));
    // An empty result ends here, before either tensor is mapped.
    if (output->size() == 0) return Status::SUCCESS;
    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard output_guard(output);
    const float* in = input->data<float>();
    float* out = output->mutable_data<float>();
    for (index_t b = 0; b < batch; ++b)
      for (index_t d = 0; d < output_depth; ++d)
        for (index_t h = 0; h < output_height; ++h)
          for (index_t w = 0; w < output_width; ++w) {
            // The position inside the block picks the channel group. With s = 2 and 12 input
            // channels, output_depth is 3, and output d = 1, h = 3, w = 2 reads channel 1 + (1 * 2
            // + 0) * 3 = 7 at input row 1, column 1.
            const index_t in_d = d + ((h % s) * s + (w % s)) * output_depth;
            const index_t in_index = ((b * input_depth + in_d) * input_height + h / s) * input_width + w / s;
            out[((b * output_depth + d) * output_height + h) * output_width + w] = in[in_index];
          }
    return Status::SUCCESS;
  }

 private:
  int block_size_;
};

void register_depth_to_space(OpRegistry* op_registry) {
  op_registry->register_op("DepthToSpace", CPU, DT_FLOAT, make_op_creator<DepthToSpaceOp>());
  op_registry->register_traits(OpTraitsBuilder("DepthToSpace").set_arg_validator([](const OperatorDef& op) {
    return check_int_arg(op, "block_size", 1, kMaxBlockSize);
  }));
}

}  // namespace ops
}  // namespace qvd
