/*
 * Scales blocks of the last dimension so that the root mean square of each becomes target_rms, and
 * can append the log of the level each block had before. Registration attaches a validator for the
 * arguments, while run() checks what depends on the input's shape, sizes the output and hands the
 * blocks to the thread pool. Each block's energy comes from sum_of_squares, built on
 * partial_squares, and the grouping of their additions decides the last bits of the result.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

namespace {

// Squares accumulated by fused multiply-adds, eight a step in two four-lane
// accumulators folded as (0 + 2) + (1 + 3), then the rest one by one.
float partial_squares(const float* x, index_t n) {
  float a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0};
  index_t k = 0;
  for (; k + 8 <= n; k += 8)
    for (int l = 0; l < 4; ++l) {
      a[l] = std::fma(x[k + l], x[k + l], a[l]);
      b[l] = std::fma(x[k + 4 + l], x[k + 4 + l], b[l]);
    }
  float lanes[4];
  for (int l = 0; l < 4; ++l) lanes[l] = a[l] + b[l];
  float sum = (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
  for (; k < n; ++k) sum = std::fma(x[k], x[k], sum);
  return sum;
}

// With n = 10, q is 2: three quarters of two values, then a fourth of four starting at x + 6.
// Adding the quarters in another order can round differently.
float sum_of_squares(const float* x, index_t n) {
  if (n <= 8) return partial_squares(x, n);
  // Four quarters; the last one takes the n mod 4 trailing values too.
  const index_t q = n / 4;
  const float first = partial_squares(x, q);
  const float second = partial_squares(x + q, q);
  const float third = partial_squares(x + 2 * q, q);
  const float fourth = partial_squares(x + 3 * q, n - 3 * q);
  return ((second + third) + first) + fourth;
}

}  // namespace

class TargetRMSNormOp : public Operator {
 public:
  explicit TargetRMSNormOp(OpBuildContext* context)
      : Operator(context),
        target_rms_(get_arg<float>("target_rms", 1.0f)),
        add_log_stddev_(get_arg<int>("add_log_stddev", 0) != 0),
        block_dim_(get_arg<int>("block_dim", 0)) {}

  Status run(OpContext* context) override {
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    // The arguments were checked when the engine was created; the input's
    // shape is the model's.
    const index_t dim_size = input->dim_size();
    // A scalar has no last dimension, and dim_size - 1 would wrap to a huge index in the unsigned
    // cast below.
    if (dim_size < 1) return invalid("TargetRMSNorm's input dim size should be >= 1.");
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output}, 4));
    RETURN_IF_ERROR(check_dims_bounded(operator_def_->name, {input}));
    const uint32_t last = static_cast<uint32_t>(dim_size - 1);
    const index_t input_dim = input->dim(last);
    // A last dimension of 0 has to stop here, because it would become block_dim_ and then the
    // divisor of the remainder below.
    if (input_dim <= 0)
      return invalid("Both input dim and target rms should be greater than zero.");
    if (block_dim_ == 0) block_dim_ = static_cast<int>(input_dim);
    if (input_dim % block_dim_ != 0) return invalid("block_dim must divide input_dim!");
    const index_t block = block_dim_;
    const index_t blocks_per_row = input_dim / block;
    index_t rows = 1;
    for (uint32_t i = 0; i < last; ++i) rows *= input->dim(i);
    std::vector<index_t> output_shape = input->shape();
    // One extra value per block: shape {2, 8} with blocks of 4 gives {2, 10}, four blocks in all
    // and an out_stride of 5.
    output_shape[last] = input_dim + (add_log_stddev_ ? blocks_per_row : 0);
    RETURN_IF_ERROR(output->resize(output_shape));
    const index_t blocks = input_dim == block ? rows : rows * blocks_per_row;
    const index_t out_stride = add_log_stddev_ ? block + 1 : block;
    const float target = target_rms_ * target_rms_ * static_cast<float>(block);
    const float log_target = std::log(target_rms_);
    const bool add_log = add_log_stddev_;
    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard output_guard(output);
    const float* in = input->data<float>();
    float* out = output->mutable_data<float>();
    ThreadPool* pool = context->device()->cpu_runtime()->thread_pool();
    // Blocks may run in any order or at once, since block f writes just the out_stride values from
    // f * out_stride.
    pool->compute_1d(
        [=](int64_t start, int64_t end, int64_t step) {
          for (int64_t f = start; f < end; f += step) {
            const float* x = in + f * block;
            float* y = out + f * out_stride;
            // For {3, 4} and a target of 1, the sum 25 over 2 is 12.5, so scale is about 0.283 and
            // the output {0.85, 1.13} has a mean square of 1. The floor of 1e-6 limits scale to
            // about 1000 and keeps an all-zero block from dividing by zero.
            const float scale = 1.f / std::sqrt(std::max(sum_of_squares(x, block) / target, 1e-6f));
            for (index_t i = 0; i < block; ++i) y[i] = x[i] * scale;
            // Equals log(target_rms / scale), the log of the block's own RMS unless the floor
            // applied: log(3.54) for {3, 4}.
            if (add_log) y[block] = log_target - std::log(scale);
          }
        },
        0, blocks, 1);
    return Status::SUCCESS;
  }

 private:
  float target_rms_;
  bool add_log_stddev_;
  int block_dim_;
};

void register_target_rms_norm(OpRegistry* op_registry) {
  op_registry->register_op("TargetRMSNorm", CPU, DT_FLOAT, make_op_creator<TargetRMSNormOp>());
  op_registry->register_traits(
      OpTraitsBuilder("TargetRMSNorm").set_arg_validator([](const OperatorDef& op) -> Status {
        const ArgAccessor args(op);
        // A negative block would count a negative number of blocks.
        const int64_t block_dim = args.get_single<int64_t>("block_dim", 0);
        if (block_dim < 0)
          return invalid_arg(
              op, "TargetRMSNorm block_dim must be >= 0, got " + std::to_string(block_dim));
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // values.
        if (!(args.get_single<float>("target_rms", 1.0f) > 0)) {
          return invalid_arg(op, "Both input dim and target rms should be greater than zero.");
        }
        return Status::SUCCESS;
      }));
}

}  // namespace ops
}  // namespace qvd
