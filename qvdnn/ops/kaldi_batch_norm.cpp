/*
 * Normalises columns of float rows, where one input row may hold several blocks that count as rows
 * of their own. Test mode applies a given scale and offset per column in one parallel pass.
 * Otherwise a first pass over the columns puts a mean and a factor for each into scratch memory,
 * and a second pass applies them to the rows, so the first must be finished by then. The validator
 * set at registration checks block_dim, target_rms and test mode's input count, which the run
 * relies on.
 */
#include <cmath>
#include <string>
#include <vector>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/map_guards.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

// Rows of block_dim_ values; each column normalised by the model's scale and
// offset (test mode) or by its own statistics over the rows of this input.
class KaldiBatchNormOp : public Operator {
 public:
  explicit KaldiBatchNormOp(OpBuildContext* context)
      : Operator(context),
        epsilon_(get_arg<float>("epsilon", 0.001f)),
        target_rms_(get_arg<float>("target_rms", 1.0f)),
        block_dim_(get_arg<int>("block_dim", -1)),
        test_mode_(get_arg<int>("test_mode", 0) != 0) {}

  Status run(OpContext* context) override {
    const Tensor* input = this->input(0);
    Tensor* output = outputs_[0];
    // The arguments were checked when the engine was created; the shapes
    // are the model's.
    const index_t rank = input->dim_size();
    if (rank < 2) return invalid("KaldiBatchNorm's input's rank must >= 2.");
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output}, 4));
    RETURN_IF_ERROR(check_dims_bounded(operator_def_->name, {input}));
    const index_t dim = input->dim(rank - 1);
    if (dim <= 0) return invalid("the input's last dimension is 0");
    // Without a block_dim argument the first run fixes it to the input's column count, and later
    // runs must have a multiple of that width.
    if (block_dim_ == -1) block_dim_ = static_cast<int>(dim);
    if (dim % block_dim_ != 0) {
      return invalid(
          make_string("the input's ", dim, " columns are no multiple of block_dim ", block_dim_));
    }
    RETURN_IF_ERROR(output->resize_like(input));
    const index_t block = block_dim_;
    // Each input row counts once per block: 10x40 with block_dim 20 is 400 / 40 * 2 = 20 rows.
    const index_t rows = input->size() / dim * std::max<index_t>(dim / block, 1);
    ThreadPool* pool = context->device()->cpu_runtime()->thread_pool();
    if (test_mode_) {
      const Tensor* scale = this->input(1);
      const Tensor* offset = this->input(2);
      if (scale->dim_size() != 1)
        return invalid(make_string("scale must be 1-dimensional. ", scale->dim_size()));
      if (offset->dim_size() != 1)
        return invalid(make_string("offset must be 1-dimensional. ", offset->dim_size()));
      if (scale->size() != block_dim_ || offset->size() != block_dim_) {
        return invalid(make_string("scale and offset need block_dim ", block_dim_, " values, not ",
                                   scale->size(), " and ", offset->size()));
      }
      RETURN_IF_ERROR(check_element_size(operator_def_->name, {scale, offset}, 4));
      TensorMapGuards guards({input, scale, offset, output});
      const float* in = input->data<float>();
      const float* s = scale->data<float>();
      const float* o = offset->data<float>();
      float* out = output->mutable_data<float>();
      pool->compute_2d(
          [=](int64_t r0, int64_t r1, int64_t rs, int64_t j0, int64_t j1, int64_t js) {
            for (int64_t r = r0; r < r1; r += rs)
              for (int64_t j = j0; j < j1; j += js) out[r * block + j] = std::fma(s[j], in[r * block + j], o[j]);
          },
          0, rows, 1, 0, block, 1, 0, 0, -1);
      return Status::SUCCESS;
    }
    ScratchBuffer* scratch = context->device()->scratch_buffer();
    scratch->rewind();
    // Rounded up to a multiple of 64 bytes: 20 floats are 80 bytes and take 128.
    const index_t slice = (block * static_cast<index_t>(sizeof(float)) + 63) / 64 * 64;
    // Room for both slices is reserved before either is taken, as the two tensors below are built
    // on this buffer.
    RETURN_IF_ERROR(scratch->grow_size(2 * slice));
    Tensor mean_tensor(scratch->scratch(slice), DT_FLOAT);
    Tensor factor_tensor(scratch->scratch(slice), DT_FLOAT);
    mean_tensor.reshape({block});
    factor_tensor.reshape({block});
    TensorMapGuards guards({input, output, &mean_tensor, &factor_tensor});
    const float* in = input->data<float>();
    float* out = output->mutable_data<float>();
    float* mean = mean_tensor.mutable_data<float>();
    float* factor = factor_tensor.mutable_data<float>();
    // With no rows this is not a usable number; the loop below takes a branch of its own then.
    const float inv_count = 1.f / static_cast<float>(rows);
    const float inv_rms2 = 1.f / (target_rms_ * target_rms_);
    const float epsilon = epsilon_;
    pool->compute_1d(
        [=](int64_t j0, int64_t j1, int64_t js) {
          for (int64_t j = j0; j < j1; j += js) {
            // Without rows the mean is 0 and the variance is taken as epsilon alone.
            if (rows <= 0) {
              mean[j] = 0;
              factor[j] = 1.f / std::sqrt(epsilon * inv_rms2);
              continue;
            }
            float sum = 0, square_sum = 0;
            for (index_t r = 0; r < rows; ++r) {
              const float v = in[r * block + j];
              sum += v;
              square_sum = std::fma(v, v, square_sum);
            }
            const float m = inv_count * sum, q = inv_count * square_sum;
            // The variance is the mean square less the squared mean. Rounding can bring that to
            // zero or below for a nearly constant column; epsilon alone then takes its place, so a
            // positive epsilon keeps the root above zero.
            const float v = q > m * m ? q - m * m + epsilon : epsilon;
            mean[j] = m;
            // This equals target_rms over the deviation. For values 1 and 3 with target_rms 1 and
            // a small epsilon, m is 2, q is 5 and v about 1, so the outputs are about -1 and 1.
            factor[j] = 1.f / std::sqrt(v * inv_rms2);
          }
        },
        0, block, 1, 0, -1);
    pool->compute_2d(
        [=](int64_t r0, int64_t r1, int64_t rs, int64_t j0, int64_t j1, int64_t js) {
          for (int64_t r = r0; r < r1; r += rs)
            for (int64_t j = j0; j < j1; j += js) out[r * block + j] = factor[j] * (in[r * block + j] - mean[j]);
        },
        0, rows, 1, 0, block, 1, 0, 0, -1);
    return Status::SUCCESS;
  }

 private:
  float epsilon_;
  float target_rms_;
  int block_dim_;
  bool test_mode_;
};

void register_kaldi_batch_norm(OpRegistry* op_registry) {
  op_registry->register_op("KaldiBatchNorm", CPU, DT_FLOAT, make_op_creator<KaldiBatchNormOp>());
  op_registry->register_traits(
      OpTraitsBuilder("KaldiBatchNorm").set_arg_validator([](const OperatorDef& op) -> Status {
        const ArgAccessor args(op);
        const int64_t block_dim = args.get_single<int64_t>("block_dim", -1);
        // Zero would be a division by zero in the run's remainder test; -1 stands for the input's
        // column count.
        if (block_dim <= 0 && block_dim != -1) {
          return invalid_arg(op,
                             "block_dim must be positive or -1, got " + std::to_string(block_dim));
        }
        // The negated comparison refuses NaN as well as zero and negatives; zero would make
        // inv_rms2 infinite.
        if (!(args.get_single<float>("target_rms", 1.0f) > 0))
          return invalid_arg(op, "target_rms must be positive");
        // Only test mode reads inputs 1 and 2, the scale and the offset.
        if (args.get_single<int64_t>("test_mode", 0) != 0 && op.input.size() != 3) {
          return invalid_arg(op, "KaldiBatchNorm should have 3 inputs");
        }
        return Status::SUCCESS;
      }));
}

}  // namespace ops
}  // namespace qvd
