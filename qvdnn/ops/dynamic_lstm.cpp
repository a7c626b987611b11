/*
 * Runs an LSTM layer over batches of float sequences, frame by frame, and registers it with a
 * validator for its arguments. Each frame is joined with an earlier output slice, goes through the
 * first affine, the LSTM cell kernel and the second affine, and the result is copied to the output
 * tensor. Two ring buffers carry the delayed output and cell values between frames. They live in
 * the device's scratch buffer with the other temporaries, so no state survives from one run to the
 * next. The shape and ring arithmetic in run relies on limits the validator enforces, such as
 * negative delays.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/ops/arm/fp32/gemv.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/conv_pool_2d_base.h"
#include "qvdnn/ops/common/lstm.h"
#include "qvdnn/ops/common/map_guards.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

namespace {

// Converts a count of floats to bytes, rounded up to a multiple of 64: 10 floats are 40 bytes and
// take 64, 17 floats are 68 bytes and take 128.
index_t rounded(index_t floats) { return (floats * static_cast<index_t>(sizeof(float)) + 63) / 64 * 64; }

}  // namespace

// A recurrent LSTM layer over whole sequences: delayed output and cell state
// in two ring buffers, zeroed at the start of every sequence.
class DynamicLSTMOp : public Operator {
 public:
  // The zero defaults for the delays and the two dimensions do not pass the validator, so a model
  // has to give all four explicitly.
  explicit DynamicLSTMOp(OpBuildContext* context)
      : Operator(context),
        prev_out_delay_(get_arg<int>("prev_out_delay", 0)),
        prev_cell_delay_(get_arg<int>("prev_cell_delay", 0)),
        prev_out_offset_(get_arg<int>("prev_out_offset", 0)),
        prev_out_dim_(get_arg<int>("prev_out_dim", 0)),
        prev_cell_dim_(get_arg<int>("prev_cell_dim", 0)),
        bias_a_(get_arg<int>("bias_a", 1)),
        bias_b_(get_arg<int>("bias_b", 1)),
        scale_(get_arg<float>("scale", 1.0f)) {}

  Status run(OpContext* context) override {
    // The delays, dimensions and inputs the arguments ask for were checked
    // when the engine was created; the shapes are the model's.
    const Tensor* input = this->input(0);
    const Tensor* weights_a = this->input(1);
    const Tensor* lstm_params = this->input(2);
    const Tensor* weights_b = this->input(3);
    const Tensor* bias_a = nullptr;
    const Tensor* bias_b = nullptr;
    // Optional biases follow the four fixed inputs without gaps: the second bias is input 5 when
    // the first is present and input 4 when it is not.
    int next = 4;
    if (bias_a_) bias_a = this->input(next++);
    if (bias_b_) bias_b = this->input(next);
    Tensor* output = outputs_[0];
    const index_t input_rank = input->dim_size();
    if (input_rank < 2) return invalid("Dynamic LSTM Cell's input dim size should be >= 2.");
    const std::string& name = operator_def_->name;
    RETURN_IF_ERROR(check_element_size(name, {input, weights_a, lstm_params, weights_b, bias_a, bias_b, output}, 4));
    RETURN_IF_ERROR(check_dims_bounded(name, {input}));
    RETURN_IF_ERROR(check_rank(name, weights_a, "first affine weights", 2));
    RETURN_IF_ERROR(check_rank(name, lstm_params, "cell parameters", 2));
    RETURN_IF_ERROR(check_rank(name, weights_b, "second affine weights", 2));
    // The last two dimensions are frames and features; any dimensions before them are multiplied
    // into the batch count below.
    const index_t frames = input->dim(input_rank - 2), in_dim = input->dim(input_rank - 1);
    const index_t affine_a_in_dim = in_dim + prev_out_dim_;
    const index_t affine_a_depth = weights_a->dim(1);
    if (affine_a_in_dim != affine_a_depth) {
      return invalid(make_string("affine_a's input_dim:", affine_a_in_dim,
                                 "!=", "affine_a's weights' depth:", affine_a_depth));
    }
    const index_t affine_a_out_dim = weights_a->dim(0);
    // The cell kernel works on five blocks of the cell size, four from the first affine and one
    // from the previous cell. With 512 cell values the affine must give 2048 outputs: (2048 + 512)
    // / 5 = 512.
    const index_t lstm_input_dim = affine_a_out_dim + prev_cell_dim_;
    const index_t lstm_cell_dim = lstm_input_dim / 5;
    if (lstm_input_dim != lstm_cell_dim * 5) {
      return invalid(make_string("the first affine's ", affine_a_out_dim, " outputs and ",
                                 prev_cell_dim_, " cell values are not five cell dimensions"));
    }
    const index_t params_stride = lstm_params->dim(1);
    if (!(lstm_params->dim(0) == 3 && params_stride == lstm_cell_dim &&
          lstm_cell_dim == prev_cell_dim_)) {
      return invalid(make_string("lstm params rows:", lstm_params->dim(0), "params_stride:",
                                 params_stride, "!=", "cell_dim:", lstm_cell_dim));
    }
    const index_t affine_b_in_dim = lstm_cell_dim;
    const index_t affine_b_depth = weights_b->dim(1);
    if (affine_b_in_dim != affine_b_depth) {
      return invalid(make_string("affine_b's input_dim:", affine_b_in_dim,
                                 "!=", "affine_b's weights' depth:", affine_b_depth));
    }
    const index_t output_dim = weights_b->dim(0);
    // The slice copied into the output ring is read from the second affine's result, so its end
    // must stay within output_dim.
    if (static_cast<index_t>(prev_out_offset_) + prev_out_dim_ > output_dim) {
      return invalid(make_string("the fed-back output slice ", prev_out_offset_, " + ",
                                 prev_out_dim_, " lies past the ", output_dim, " outputs"));
    }
    // The biases are read at these widths.
    if (bias_a != nullptr && bias_a->size() < affine_a_out_dim) return invalid("first affine bias too short");
    if (bias_b != nullptr && bias_b->size() < output_dim) return invalid("second affine bias too short");

    std::vector<index_t> output_shape = input->shape();
    output_shape.back() = output_dim;
    RETURN_IF_ERROR(output->resize(output_shape));
    index_t batch = 1;
    for (index_t i = 0; i + 2 < input_rank; ++i) batch *= input->dim(i);
    // Leaving here also keeps the ring lengths below at 1 or more; with zero frames they would be
    // cut to zero and then used as divisors.
    if (batch == 0 || frames == 0) return Status::SUCCESS;

    // A ring longer than the input's frames is never read back: it is cut
    // to the frames, which leaves every index it is read and written at.
    const index_t out_delay = std::min<index_t>(-static_cast<index_t>(prev_out_delay_), frames);
    const index_t cell_delay = std::min<index_t>(-static_cast<index_t>(prev_cell_delay_), frames);
    if (cell_delay * prev_cell_dim_ > kMaxTensorElements ||
        out_delay * prev_out_dim_ > kMaxTensorElements) {
      return invalid("the delayed state holds more than 2^31 - 1 values");
    }
    // The order matters: it matches the indices into temps below, and the zeroing loop relies on
    // the two rings being the first two entries.
    const index_t sizes[6] = {out_delay * prev_out_dim_, cell_delay * prev_cell_dim_, affine_a_in_dim,
                              affine_a_out_dim, lstm_cell_dim, output_dim};
    index_t total = 0;
    // The total adds the same rounded sizes that the slices take below, so the single grow_size
    // call covers all six. Change the rounding in both places or in neither.
    for (index_t s : sizes) total += rounded(s);
    ScratchBuffer* scratch = context->device()->scratch_buffer();
    scratch->rewind();
    RETURN_IF_ERROR(scratch->grow_size(total));
    std::vector<std::unique_ptr<Tensor>> temps;
    for (index_t s : sizes) {
      temps.push_back(std::make_unique<Tensor>(scratch->scratch(rounded(s)), DT_FLOAT));
      temps.back()->reshape({s});
    }

    // The Gemv maps its own tensors, so the affine operands are mapped here
    // only around the steps that touch them.
    Tensor* out_ring_t = temps[0].get();
    Tensor* cell_ring_t = temps[1].get();
    Tensor* affine_a_in_t = temps[2].get();
    Tensor* affine_a_out_t = temps[3].get();
    Tensor* cell_out_t = temps[4].get();
    Tensor* affine_b_out_t = temps[5].get();
    TensorMapGuards guards({input, lstm_params, output, out_ring_t, cell_ring_t});
    float* out_ring = out_ring_t->mutable_data<float>();
    float* cell_ring = cell_ring_t->mutable_data<float>();
    const float* in = input->data<float>();
    const float* params = lstm_params->data<float>();
    float* out = output->mutable_data<float>();
    // A scale within 1e-6 of 1 counts as 1, which skips the multiplication and lets the output
    // slice be copied whole.
    const bool scaled = std::fabs(static_cast<double>(scale_) - 1.0) >= 1e-6;
    const size_t out_slice_bytes = static_cast<size_t>(prev_out_dim_) * sizeof(float);

    for (index_t b = 0; b < batch; ++b) {
      // Clearing the rings separates the sequences. Clearing the first affine's input matters too:
      // until a delayed output exists, nothing writes the tail of that tensor, and the affine must
      // read zeros there. The rings get no guard of their own because they are already mapped for
      // the whole run.
      for (index_t i = 0; i < 6; ++i) {
        Tensor::MappingGuard guard(i < 2 ? nullptr : temps[i].get());
        std::memset(temps[i]->mutable_data<float>(), 0, static_cast<size_t>(sizes[i]) * sizeof(float));
      }
      for (index_t t = 0; t < frames; ++t) {
        // These are the frames whose output and cell are fed back, negative while the sequence is
        // younger than the delay. With a delay of -3, frame 5 reads the values of frame 2 from
        // slot 2 % 3 = 2, the same slot that frame 5 overwrites later at 5 % 3 = 2. The read
        // therefore has to come before the write.
        const index_t o = prev_out_delay_ + t, c = prev_cell_delay_ + t;
        {
          Tensor::MappingGuard guard(affine_a_in_t);
          float* affine_a_in = affine_a_in_t->mutable_data<float>();
          std::memcpy(affine_a_in, in + (b * frames + t) * in_dim, static_cast<size_t>(in_dim) * sizeof(float));
          if (o >= 0) std::memcpy(affine_a_in + in_dim, out_ring + (o % out_delay) * prev_out_dim_, out_slice_bytes);
        }
        RETURN_IF_ERROR(gemv_.compute(context, weights_a, affine_a_in_t, bias_a, 1, affine_a_out_dim,
                                      affine_a_in_dim, false, false, affine_a_out_t));
        {
          TensorMapGuards step_guards({affine_a_out_t, cell_out_t});
          // Once c reaches 0, new_cell and prev_cell point to the same slot, so the kernel updates
          // the cell state in place and must read an old value before replacing it.
          float* new_cell = cell_ring + (t % cell_delay) * prev_cell_dim_;
          const float* prev_cell = c >= 0 ? cell_ring + (c % cell_delay) * prev_cell_dim_ : nullptr;
          lstm_nonlinear_kernel(context, affine_a_out_t->data<float>(), prev_cell, nullptr, params, 0,
                                params_stride, lstm_cell_dim, new_cell, cell_out_t->mutable_data<float>());
          // The scaling comes after the kernel has filled cell_out, so it changes only the state
          // that later frames read and not this frame's result.
          if (scaled) {
            for (index_t k = 0; k < prev_cell_dim_; ++k) new_cell[k] *= scale_;
          }
        }
        RETURN_IF_ERROR(gemv_.compute(context, weights_b, cell_out_t, bias_b, 1, output_dim, affine_b_in_dim,
                                      false, false, affine_b_out_t));
        Tensor::MappingGuard guard(affine_b_out_t);
        const float* affine_b_out = affine_b_out_t->data<float>();
        // The output tensor receives the unscaled values; the scale applies only to the slice
        // stored in the ring for later frames.
        std::memcpy(out + (b * frames + t) * output_dim, affine_b_out, static_cast<size_t>(output_dim) * sizeof(float));
        float* slice = out_ring + (t % out_delay) * prev_out_dim_;
        if (scaled) {
          for (index_t k = 0; k < prev_out_dim_; ++k) slice[k] = affine_b_out[prev_out_offset_ + k] * scale_;
        } else {
          std::memcpy(slice, affine_b_out + prev_out_offset_, out_slice_bytes);
        }
      }
    }
    return Status::SUCCESS;
  }

 private:
  int prev_out_delay_;
  int prev_cell_delay_;
  int prev_out_offset_;
  int prev_out_dim_;
  int prev_cell_dim_;
  int bias_a_;
  int bias_b_;
  float scale_;
  arm::fp32::Gemv gemv_;
};

void register_dynamic_lstm(OpRegistry* op_registry) {
  op_registry->register_op("DynamicLSTM", CPU, DT_FLOAT, make_op_creator<DynamicLSTMOp>());
  op_registry->register_traits(
      OpTraitsBuilder("DynamicLSTM").set_arg_validator([](const OperatorDef& op) -> Status {
        const ArgAccessor args(op);
        auto value = [&args](const char* name, int64_t default_value) {
          return args.get_single<int64_t>(name, default_value);
        };
        // A delay of zero would make the ring length zero, and run takes remainders by that
        // length. Negative delays also mean that a frame only looks back.
        if (value("prev_cell_delay", 0) >= 0 || value("prev_out_delay", 0) >= 0) {
          return invalid_arg(op, "prev_cell_delay and prev_out_delay must be negative");
        }
        if (value("prev_out_dim", 0) <= 0 || value("prev_cell_dim", 0) <= 0) {
          return invalid_arg(op, "prev_out_dim and prev_cell_dim must be positive");
        }
        // A negative offset would start the fed-back slice before the second affine's output; run
        // itself checks only the upper end.
        if (value("prev_out_offset", 0) < 0)
          return invalid_arg(op, "\"prev_out_offset\" must not be negative");
        // The count rises only for a bias that is switched on, since the increment sits behind the
        // flag test. Both biases need six inputs and either one alone needs five, matching how run
        // numbers them.
        size_t inputs = 4;
        if (op.input.size() < inputs)
          return invalid_arg(op, "DynamicLSTM has at least four inputs.");
        if (value("bias_a", 1) != 0 && op.input.size() < ++inputs)
          return invalid_arg(op, "The first affine needs a bias input.");
        if (value("bias_b", 1) != 0 && op.input.size() < ++inputs)
          return invalid_arg(op, "The second affine needs a bias input.");
        return Status::SUCCESS;
      }));
}

}  // namespace ops
}  // namespace qvd
