/*
 * Interleaves the channel groups of a 4-D float tensor by copying whole planes, so that
 * neighbouring output channels come from different groups. run computes a source channel for each
 * output channel after checking that the channels divide evenly into groups. A separate placer
 * decides from the group count and the declared output shape whether the GPU stays available next
 * to the CPU.
 */
#include <cstring>
#include <set>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/placers.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

class ChannelShuffleOp : public Operator {
 public:
  explicit ChannelShuffleOp(OpBuildContext* context)
      : Operator(context), groups_(get_arg<int>("group", 1)) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    // A group count below 1 would divide by zero (refused when the engine
    // is created too).
    if (groups_ < 1) {
      return Status(Status::INVALID_ARGS, make_string("ChannelShuffle group must be >= 1, got ", groups_));
    }
    // The shape and type are the model's.
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output}, 4));
    if (input->dim_size() != 4) {
      return invalid(
          make_string("ChannelShuffle input has ", input->dim_size(), " dimensions, not 4"));
    }
    // An uneven split would make per_group round down, and the source index below would no longer
    // reach each channel exactly once.
    if (input->dim(1) % groups_ != 0) {
      return invalid(
          make_string("input channels must be an integral multiple of group. ", input->dim(1)));
    }
    RETURN_IF_ERROR(output->resize_like(input));
    if (input->size() == 0) return Status::SUCCESS;
    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard output_guard(output);
    const float* in = input->data<float>();
    float* out = output->mutable_data<float>();
    const index_t batch = input->dim(0), channels = input->dim(1);
    const index_t plane = input->dim(2) * input->dim(3);
    const index_t per_group = channels / groups_;
    for (index_t b = 0; b < batch; ++b)
      for (index_t c = 0; c < channels; ++c) {
        // c % groups_ picks the group and c / groups_ the position inside it. With 6 channels in 2
        // groups, per_group is 3 and the sources for c = 0 to 5 are 0, 3, 1, 4, 2, 5. Input and
        // output need separate buffers: in this example plane 1 is overwritten at c = 1 and its
        // old content is read at c = 2.
        const index_t s = (c % groups_) * per_group + c / groups_;
        std::memcpy(out + (b * channels + c) * plane, in + (b * channels + s) * plane, sizeof(float) * plane);
      }
    return Status::SUCCESS;
  }

 private:
  int groups_;
};

std::set<DeviceType> channel_shuffle_group_placer(OpTraitsContext* context) {
  const OperatorDef& op_def = *context->operator_def();
  // Without output shapes the tests below have nothing to work on, so both devices stay open.
  if (!output_shapes_given(op_def)) return {CPU, GPU};
  const int group = ArgAccessor(op_def).get_single<int>("group", 1);
  const std::vector<int64_t>& dims = op_def.output_shape[0]->dims;
  // The GPU needs a group count that is a multiple of 4, so the default of 1 leaves just the CPU
  // once shapes are given.
  if (dims.size() != 4 || group % 4 != 0) return {CPU};
  // The last output dimension per group must be a multiple of 4 too: with group 4, 32 gives 8 and
  // keeps the GPU, 24 gives 6 and drops it. A group of 0 gets past the test above, so it is
  // excluded here before the division.
  if (group != 0 && (dims[3] / group) % 4 != 0) return {CPU};
  return {CPU, GPU};
}

void register_channel_shuffle(OpRegistry* op_registry) {
  op_registry->register_op("ChannelShuffle", CPU, DT_FLOAT, make_op_creator<ChannelShuffleOp>());
  op_registry->register_traits(OpTraitsBuilder("ChannelShuffle")
                                   .set_device_placer(channel_shuffle_group_placer)
                                   .set_arg_validator([](const OperatorDef& op) {
                                     return check_int_arg(op, "group", 1, INT32_MAX);
                                   }));
}

}  // namespace ops
}  // namespace qvd
