/*
 * Lengthens the second-to-last dimension of a float tensor, the frames, by repeating the first
 * frame in front and the last one behind. Leading dimensions are treated as a batch of independent
 * sequences, each padded from its own edges. The counts are checked when the arguments are
 * validated, and a run checks the shape before it copies whole frames.
 */
#include <cstring>
#include <string>
#include <vector>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

class PadContextOp : public Operator {
 public:
  explicit PadContextOp(OpBuildContext* context)
      : Operator(context),
        left_context_(get_arg<int>("left_context", 0)),
        right_context_(get_arg<int>("right_context", 0)) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* input = this->input(0);
    Tensor* output = outputs_[0];
    // The contexts were checked when the engine was created.
    const index_t rank = input->dim_size();
    if (rank < 2) return invalid("input's rank should >= 2.");
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output}, 4));
    const index_t frames = input->dim(rank - 2), features = input->dim(rank - 1);
    // The edge frames are what the context repeats.
    if (frames == 0 && static_cast<index_t>(left_context_) + right_context_ > 0) {
      return invalid("no frames to repeat as context");
    }
    std::vector<index_t> output_shape = input->shape();
    // Frames 1 2 with a left context of 2 and a right context of 1 become 1 1 1 2 2, which is 5
    // frames.
    const index_t out_frames = frames + left_context_ + right_context_;
    output_shape[rank - 2] = out_frames;
    RETURN_IF_ERROR(output->resize(output_shape));
    // Nothing to write: the loops below would still count the context.
    if (output->size() == 0) return Status::SUCCESS;
    index_t batch = 1;
    for (index_t i = 0; i + 2 < rank; ++i) batch *= input->dim(i);
    Tensor::MappingGuard input_guard(input), output_guard(output);
    const float* in = input->data<float>();
    float* out = output->mutable_data<float>();
    const size_t frame_bytes = static_cast<size_t>(features) * sizeof(float);
    for (index_t b = 0; b < batch; ++b) {
      // Input and output advance by different amounts per batch item. With 3 frames of 4 features,
      // left 2 and right 1, item 1 is read from 12 and written from 24.
      const float* src = in + b * frames * features;
      float* dst = out + b * out_frames * features;
      for (int i = 0; i < left_context_; ++i, dst += features) std::memcpy(dst, src, frame_bytes);
      std::memcpy(dst, src, frame_bytes * static_cast<size_t>(frames));
      dst += frames * features;
      // At least one frame exists here: without frames, either the context was refused or the
      // output was empty, and both returned earlier. Otherwise this would point before src.
      const float* last = src + (frames - 1) * features;
      for (int i = 0; i < right_context_; ++i, dst += features) std::memcpy(dst, last, frame_bytes);
    }
    return Status::SUCCESS;
  }

 private:
  int left_context_;
  int right_context_;
};

void register_pad_context(OpRegistry* op_registry) {
  op_registry->register_op("PadContext", CPU, DT_FLOAT, make_op_creator<PadContextOp>());
  op_registry->register_traits(
      OpTraitsBuilder("PadContext").set_arg_validator([](const OperatorDef& op) -> Status {
        const ArgAccessor args(op);
        // Zero is accepted and adds nothing on that side; only negative counts are refused.
        if (args.get_single<int64_t>("left_context", 0) < 0 ||
            args.get_single<int64_t>("right_context", 0) < 0) {
          return invalid_arg(op, "left context and right context should be greater than zero");
        }
        return Status::SUCCESS;
      }));
}

}  // namespace ops
}  // namespace qvd
