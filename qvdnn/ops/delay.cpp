/*
 * Delays sequences of float frames by a fixed number of steps and registers the operator for the
 * CPU. The validator admits only negative offsets, and run relies on that sign for its loop bounds
 * and its target addresses. Run clears the output first and then copies the surviving frames in
 * parallel, one memcpy per frame, so the leading frames stay zero.
 */
#include <cstring>
#include <string>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

// Frames (second-to-last dimension) shifted later by -offset within one run;
// nothing is carried between runs.
class DelayOp : public Operator {
 public:
  explicit DelayOp(OpBuildContext* context) : Operator(context), offset_(get_arg<int>("offset", 0)) {}

  Status run(OpContext* context) override {
    const Tensor* input = this->input(0);
    Tensor* output = outputs_[0];
    // The offset was checked when the engine was created.
    const index_t rank = input->dim_size();
    if (rank < 2) return invalid("input's rank should >= 2.");
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output}, 4));
    index_t batch = 1;
    // All leading dimensions fold into one batch count: shape {2, 3, 10, 4} gives 6 batches of 10
    // frames with 4 features.
    for (index_t i = 0; i + 2 < rank; ++i) batch *= input->dim(i);
    const index_t frames = input->dim(rank - 2), features = input->dim(rank - 1);
    RETURN_IF_ERROR(output->resize_like(input));
    output->clear();
    // A delay as long as the sequence pushes every frame out, so the cleared output is already the
    // result.
    if (frames <= -static_cast<index_t>(offset_)) return Status::SUCCESS;
    Tensor::MappingGuard input_guard(input), output_guard(output);
    const float* in = input->data<float>();
    float* out = output->mutable_data<float>();
    const index_t offset = offset_;
    // With offset -2 and 5 frames, j runs from 0 to 2 and lands on frames 2 to 4; the last two
    // input frames are dropped. No two iterations write the same frame, so they can run on
    // different threads.
    context->device()->cpu_runtime()->thread_pool()->compute_2d(
        [=](int64_t i0, int64_t i1, int64_t is, int64_t j0, int64_t j1, int64_t js) {
          for (int64_t i = i0; i < i1; i += is)
            for (int64_t j = j0; j < j1; j += js)
              std::memcpy(out + (i * frames + j - offset) * features, in + (i * frames + j) * features,
                          static_cast<size_t>(features) * sizeof(float));
        },
        0, batch, 1, 0, frames + offset, 1);
    return Status::SUCCESS;
  }

 private:
  int offset_;
};

void register_delay(OpRegistry* op_registry) {
  op_registry->register_op("Delay", CPU, DT_FLOAT, make_op_creator<DelayOp>());
  op_registry->register_traits(
      OpTraitsBuilder("Delay").set_arg_validator([](const OperatorDef& op) -> Status {
        if (ArgAccessor(op).get_single<int64_t>("offset", 0) >= 0)
          return invalid_arg(op, "offset param should be negative.");
        return Status::SUCCESS;
      }));
}

}  // namespace ops
}  // namespace qvd
