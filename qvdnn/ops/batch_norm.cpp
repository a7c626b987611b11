/*
 * Normalizes a 4-D float tensor channel by channel on the CPU as in * scale + offset, then applies
 * an activation to the result in place. With five inputs, mean and variance are first folded into
 * a per-channel scale and offset, so one loop over the cells serves both forms. Ranks and lengths
 * are checked before the output is resized and before tensor data is read, because the loops index
 * by the input's channel count alone. Registration pairs the operator with a validator for the
 * input count and the activation name.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/activation.h"
#include "qvdnn/ops/arm/fp32/activation.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/map_guards.h"
#include "qvdnn/ops/common/tensor_checks.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {

class BatchNormOp : public Operator {
 public:
  explicit BatchNormOp(OpBuildContext* context)
      : Operator(context),
        epsilon_(get_arg<float>("epsilon", 1e-4f)),
        activation_(string_to_activation_type(get_arg<std::string>("activation", "NOOP")),
                    get_arg<float>("max_limit", 0.0f),
                    get_arg<float>("leakyrelu_coefficient", 0.0f)) {}

  Status run(OpContext* context) override {
    const Tensor* input = this->input(0);
    const Tensor* scale = this->input(1);
    const Tensor* offset = this->input(2);
    // The shapes are the model's.
    RETURN_IF_ERROR(check_rank("input", input, 4));
    RETURN_IF_ERROR(check_rank("scale", scale, 1));
    RETURN_IF_ERROR(check_rank("offset", offset, 1));
    Tensor* output = this->outputs_[0];
    // The output joins the list because the loops write it as 4-byte floats, just as they read the
    // inputs.
    std::vector<const Tensor*> tensors(inputs_.begin(), inputs_.end());
    tensors.push_back(output);
    RETURN_IF_ERROR(check_element_size(operator_def_->name, tensors, 4));
    const index_t batch = input->dim(0);
    // Channels sit in dimension 1, ahead of the two image dimensions, so the cells of one channel
    // form a contiguous run of plane values.
    const index_t channels = input->dim(1);
    const index_t plane = input->dim(2) * input->dim(3);
    ThreadPool& pool = *context->device()->cpu_runtime()->thread_pool();

    std::vector<const Tensor*> per_channel = {scale, offset};
    // Exactly five inputs select the folding form. With another count, scale and offset are used
    // as they come.
    if (this->num_input() == 5) {
      const Tensor* mean = this->input(3);
      const Tensor* var = this->input(4);
      RETURN_IF_ERROR(check_rank("mean", mean, 1));
      RETURN_IF_ERROR(check_rank("var", var, 1));
      per_channel.push_back(mean);
      per_channel.push_back(var);
    }
    // One value is read per channel, so a shorter tensor would be read past its end. A longer one
    // is accepted and its tail ignored.
    for (const Tensor* t : per_channel) {
      if (t->size() < channels) {
        return invalid("BatchNorm per-channel input shorter than " + std::to_string(channels) +
                       " channels");
      }
    }
    RETURN_IF_ERROR(output->resize_like(input));
    // Planes of no cells: nothing to compute, however many channels.
    if (input->size() == 0) return Status::SUCCESS;

    TensorMapGuards guards({scale, offset});
    const float* scale_data = scale->data<float>();
    const float* offset_data = offset->data<float>();
    // Declared outside the block that fills them, because scale_data and offset_data may point
    // into them until the last loop is done.
    std::vector<float> folded_scale, folded_offset;
    if (this->num_input() == 5) {
      const Tensor* mean = this->input(3);
      const Tensor* var = this->input(4);
      TensorMapGuards guards({mean, var});
      const float* mean_data = mean->data<float>();
      const float* var_data = var->data<float>();
      folded_scale.resize(channels);
      folded_offset.resize(channels);
      float* fs = folded_scale.data();
      float* fo = folded_offset.data();
      const float epsilon = epsilon_;
      pool.compute_1d(
          [=](index_t start, index_t end, index_t step) {
            for (index_t c = start; c < end; c += step) {
              // Turns scale * (x - mean) / sqrt(epsilon + var) + offset into x * fs + fo. With
              // scale 2, mean 3, offset 1 and epsilon + var = 4, fs is 2 / 2 = 1 and fo is 1 - 3 *
              // 1 = -2, so x = 5 gives 3 in both forms. fs[c] has to be set first, since fo[c] is
              // computed from it.
              fs[c] = scale_data[c] / std::sqrt(epsilon + var_data[c]);
              fo[c] = std::fma(-mean_data[c], fs[c], offset_data[c]);
            }
          },
          0, channels, 1, 0, -1);
      scale_data = fs;
      offset_data = fo;
    }

    {
      TensorMapGuards guards({input, output});
      const float* in = input->data<float>();
      float* out = output->mutable_data<float>();
      pool.compute_2d(
          [=](index_t b0, index_t b_end, index_t b_step, index_t c0, index_t c_end,
              index_t c_step) {
            for (index_t b = b0; b < b_end; b += b_step)
              for (index_t c = c0; c < c_end; c += c_step) {
                // Start of one channel's plane: with 3 channels of 4 cells, batch 1 and channel 2
                // start at (1 * 3 + 2) * 4 = 20.
                const index_t base = (b * channels + c) * plane;
                for (index_t i = 0; i < plane; ++i)
                  out[base + i] = std::fma(in[base + i], scale_data[c], offset_data[c]);
              }
          },
          0, batch, 1, 0, channels, 1, 0, 0, -1);
    }
    // Runs after the block above has dropped its guards on input and output. An empty input
    // returned earlier and does not get here.
    return activation_.compute(context, output, output);
  }

 private:
  Status check_rank(const char* what, const Tensor* t, index_t rank) const {
    if (t->dim_size() == rank) return Status::SUCCESS;
    return invalid(std::string(what) + " must be " + std::to_string(rank) + "-dimensional. " +
                   std::to_string(t->dim_size()));
  }

  float epsilon_;
  arm::fp32::Activation activation_;
};

void register_batch_norm(OpRegistry* op_registry) {
  op_registry->register_op("BatchNorm", DeviceType::CPU, DT_FLOAT, [](OpBuildContext* context) {
    return std::unique_ptr<Operator>(new BatchNormOp(context));
  });
  op_registry->register_traits(
      OpTraitsBuilder("BatchNorm").set_arg_validator([](const OperatorDef& op) -> Status {
        RETURN_IF_ERROR(check_input_count(op, 3));  // input, scale and offset, whatever the arguments
        // Passing true refuses PRELU, which a layer cannot apply.
        return check_activation_arg(op, true);
      }));
}

}  // namespace ops
}  // namespace qvd
