/*
 * Builds output frames by laying several input frames side by side, one for each offset in the
 * context list. The last const_component_dim values of a frame are kept out of that repetition and
 * appended once at the end. The last two dimensions are read as frames and values per frame, and
 * the ones before them are folded into a batch count. The validator refuses an empty context,
 * which run() relies on when it takes the first and last offsets.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

class SpliceOp : public Operator {
 public:
  explicit SpliceOp(OpBuildContext* context)
      : Operator(context),
        context_(get_repeated_arg<int>("context", {})),
        const_dim_(get_arg<int>("const_component_dim", 0)) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    // The context was checked when the engine was created; the input's
    // shape is the model's.
    if (input->dim_size() < 2) return invalid("Splice's input's rank should be greater than 2.");
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output}, 4));
    RETURN_IF_ERROR(check_dims_bounded(operator_def_->name, {input}));
    const uint32_t rank = static_cast<uint32_t>(input->dim_size());
    index_t batch = 1;
    for (uint32_t i = 0; i + 2 < rank; ++i) batch *= input->dim(i);
    const index_t chunk = input->dim(rank - 2);
    const index_t input_dim = input->dim(rank - 1);
    if (input_dim <= const_dim_) {
      return invalid(
          make_string("input dim:", input_dim, "should be greater than const dim:", const_dim_));
    }
    const index_t num_index = static_cast<index_t>(context_.size());
    const index_t dim = input_dim - const_dim_;
    // These are the smallest and largest offsets only if the list is sorted, which is checked
    // below before either result is used. Context {-2, 0, 2} on 10 frames leaves 10 - 2 - 2 = 6
    // output frames.
    const index_t left_context = context_.front();
    const index_t right_context = context_.back();
    const index_t out_chunk = chunk - right_context + left_context;
    // Offsets out of order, a negative constant part or too few frames for
    // the context would read outside the input frames.
    if (!std::is_sorted(context_.begin(), context_.end()) || const_dim_ < 0 || out_chunk < 0) {
      return Status(Status::INVALID_ARGS,
                    make_string("Splice context ", context_, " with constant part ", const_dim_, " on ", chunk,
                                " frames"));
    }
    // With 5 values a frame, a constant part of 2 and 3 offsets, dim is 3 and an output frame
    // holds 3 * 3 + 2 = 11 values.
    const index_t output_dim = dim * num_index + const_dim_;
    std::vector<index_t> output_shape = input->shape();
    output_shape[rank - 2] = out_chunk;
    output_shape[rank - 1] = output_dim;
    RETURN_IF_ERROR(output->resize(output_shape));
    if (batch <= 0 || out_chunk <= 0) return Status::SUCCESS;
    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard output_guard(output);
    const float* in = input->data<float>();
    float* out = output->mutable_data<float>();
    for (index_t b = 0; b < batch; ++b)
      for (index_t i = 0; i < out_chunk; ++i) {
        float* out_frame = out + (b * out_chunk + i) * output_dim;
        for (index_t j = 0; j < num_index; ++j) {
          // Subtracting the first offset makes output frame 0 start at input frame 0. For context
          // {-2, 0, 2}, frame 0 reads inputs 0, 2 and 4, and the last of 6 output frames, i = 5,
          // reads 5, 7 and 9, so 10 input frames are just enough.
          const index_t src = i + context_[j] - context_[0];
          std::memcpy(out_frame + j * dim, in + (b * chunk + src) * input_dim, sizeof(float) * dim);
        }
        if (const_dim_ > 0) {
          // The constant part comes from input frame i, the same frame the first offset reads, and
          // follows the num_index spliced pieces.
          std::memcpy(out_frame + dim * num_index, in + (b * chunk + i) * input_dim + dim, sizeof(float) * const_dim_);
        }
      }
    return Status::SUCCESS;
  }

 private:
  std::vector<int> context_;
  int const_dim_;
};

void register_splice(OpRegistry* op_registry) {
  op_registry->register_op("Splice", CPU, DT_FLOAT, make_op_creator<SpliceOp>());
  op_registry->register_traits(
      OpTraitsBuilder("Splice").set_arg_validator([](const OperatorDef& op) -> Status {
        if (ArgAccessor(op).get_repeated<int64_t>("context", {}).empty()) {
          return invalid_arg(op, "The context param should not be empty in Splice Op.");
        }
        return Status::SUCCESS;
      }));
}

}  // namespace ops
}  // namespace qvd
