/*
 * Pools listed input frames into rows of statistics and copies those rows over the output's time
 * axis. The validator registered at the end settles how the argument lists relate in length, and
 * run subscripts them on that basis. Run then checks what depends on the input: its chunk length,
 * the index lists and the total work. After that it handles one batch entry and one output index
 * at a time, building a row in scratch memory and copying it to its window of output frames. The
 * row is reused, so a copy has to finish before the next row is begun.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/map_guards.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

// Statistics pooling: per output index, log counts, the mean and optionally
// the standard deviation of a listed set of input frames, written to a run
// of `modulus_` output frames.
class ExtractPoolingOp : public Operator {
 public:
  explicit ExtractPoolingOp(OpBuildContext* context)
      : Operator(context),
        modulus_(get_arg<int>("modulus", 1)),
        include_variance_(get_arg<int>("include_variance", 0) != 0),
        num_log_count_(get_arg<int>("num_log_count", 0)),
        variance_floor_(get_arg<float>("variance_floor", 1e-10f)),
        input_indexes_(get_repeated_arg<int>("input_indexes", {})),
        output_indexes_(get_repeated_arg<int>("output_indexes", {})),
        forward_indexes_(get_repeated_arg<int>("forward_indexes", {})),
        counts_(get_repeated_arg<float>("counts", {})),
        input_time_range_(get_repeated_arg<int>("input_time_range", {})),
        output_time_range_(get_repeated_arg<int>("output_time_range", {})) {}

  Status run(OpContext* context) override {
    const Tensor* input = this->input(0);
    Tensor* output = outputs_[0];
    // The arguments were checked when the engine was created; the input's
    // shape is the model's.
    const index_t dim_size = input->dim_size();
    if (dim_size < 2) return invalid("ExtractPooling only supports input dim size >= 2");
    const index_t out_start_index = output_time_range_[0], out_end_index = output_time_range_[1];
    const index_t chunk = input->dim(dim_size - 2);
    // Both ends of a time range are inclusive: a range of {-2, 5} needs a chunk of 8 frames.
    if (chunk != static_cast<index_t>(input_time_range_[1]) - input_time_range_[0] + 1) {
      return invalid("input chunk should be equal to end - start + 1.");
    }
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output}, 4));
    RETURN_IF_ERROR(check_dims_bounded(operator_def_->name, {input}));
    RETURN_IF_ERROR(check_indexes(chunk));

    const index_t features = input->dim(dim_size - 1);
    // A row holds the log counts, then one mean per feature, then one standard deviation per
    // feature if asked for. With 40 features, 1 log count and the variance on, that is 81 floats.
    const index_t pooled_dim = features * (include_variance_ ? 2 : 1) + num_log_count_;
    const index_t out_frames = out_end_index - out_start_index + 1;
    std::vector<index_t> output_shape = input->shape();
    output_shape[dim_size - 2] = out_frames;
    output_shape[dim_size - 1] = pooled_dim;
    index_t batch = 1;
    // The dimensions before the last two fold into one batch count; a 2-D input leaves it at 1.
    for (index_t i = 0; i + 2 < dim_size; ++i) batch *= input->dim(i);
    // Comes before the resize, so a request refused for its size never gets to allocate the
    // output.
    RETURN_IF_ERROR(check_pooling_work(batch, features, pooled_dim, out_frames, input->size()));
    RETURN_IF_ERROR(output->resize(output_shape));
    const index_t num_output_indexes = static_cast<index_t>(output_indexes_.size());

    ScratchBuffer* scratch = context->device()->scratch_buffer();
    scratch->rewind();
    // Rounded up to a multiple of 64 bytes: 81 floats are 324 bytes and take 384.
    const index_t bytes = (pooled_dim * static_cast<index_t>(sizeof(float)) + 63) / 64 * 64;
    RETURN_IF_ERROR(scratch->grow_size(bytes));
    Tensor pooled_tensor(scratch->scratch(bytes), DT_FLOAT);
    pooled_tensor.reshape({1, pooled_dim});
    TensorMapGuards guards({input, output, &pooled_tensor});
    float* pooled = pooled_tensor.mutable_data<float>();
    std::fill(pooled, pooled + pooled_dim, 0.f);
    const float* in = input->data<float>();
    float* out = output->mutable_data<float>();
    ThreadPool* pool = context->device()->cpu_runtime()->thread_pool();

    // Locals let the [=] lambdas below capture plain values; naming the members there would
    // capture `this` instead.
    const int log_counts = num_log_count_;
    const bool include_variance = include_variance_;
    const float variance_floor = variance_floor_;
    const int* input_indexes = input_indexes_.data();
    const index_t in_start = input_time_range_[0];
    for (index_t b = 0; b < batch; ++b) {
      for (index_t j = 0; j < num_output_indexes; ++j) {
        const float count = counts_[j];
        const index_t start = forward_indexes_[2 * j], end = forward_indexes_[2 * j + 1];
        const float log_count = std::log(count);
        // This dispatch, the statistics and the copy all work on the one `pooled` row, so they
        // must run in this order, each complete before the next starts.
        pool->compute_1d(
            [=](int64_t k0, int64_t k1, int64_t ks) {
              for (int64_t k = k0; k < k1; k += ks) pooled[k] = log_count;
            },
            0, log_counts, 1, 0, -1);
        // The divisor is the count given in the arguments, not end - start, so the two may differ.
        const float inv_count = 1.f / count;
        // What an empty run reports as its deviation: a variance of 0 raised to the floor. A floor
        // of 1e-10 gives 1e-5; a floor of zero or less gives 0 and keeps sqrt off negative values.
        const float empty_std = variance_floor > 0 ? std::sqrt(variance_floor) : 0.f;
        pool->compute_1d(
            [=](int64_t d0, int64_t d1, int64_t ds) {
              for (int64_t d = d0; d < d1; d += ds) {
                if (start >= end) {
                  pooled[log_counts + d] = 0;
                  if (include_variance) pooled[log_counts + features + d] = empty_std;
                  continue;
                }
                float sum = 0, square_sum = 0;
                for (index_t k = start; k < end; ++k) {
                  // The listed indexes are on the time axis of input_time_range, so in_start is
                  // taken off to get a row of the chunk: index 3 with a range starting at -2 reads
                  // row 5.
                  const float v = in[(b * chunk + input_indexes[k] - in_start) * features + d];
                  sum += v;
                  square_sum = std::fma(v, v, square_sum);
                }
                const float mean = inv_count * sum;
                pooled[log_counts + d] = mean;
                if (include_variance) {
                  // Mean of the squares minus the square of the mean. Values 1 and 3 with count 2
                  // give mean 2 and 10 / 2 - 4 = 1. Rounding can push a near-constant feature
                  // slightly below zero, which a non-negative floor catches before the sqrt.
                  const float variance = std::fma(-mean, mean, inv_count * square_sum);
                  pooled[log_counts + features + d] =
                      std::sqrt(variance < variance_floor ? variance_floor : variance);
                }
              }
            },
            0, features, 1, 0, -1);
        // The window of modulus_ frames is cut to the output range. Output index 6 with modulus 3
        // and range {0, 7} gives t0 = 6 and t1 = 8, so frames 6 and 7 are written. Where windows
        // overlap, the later output index wins.
        const index_t t0 = std::max<index_t>(output_indexes_[j], out_start_index);
        const index_t t1 = std::min<index_t>(static_cast<index_t>(output_indexes_[j]) + modulus_,
                                             out_end_index + 1);
        pool->compute_1d(
            [=](int64_t t_begin, int64_t t_end, int64_t ts) {
              for (int64_t t = t_begin; t < t_end; t += ts)
                std::memcpy(out + (b * out_frames + t - out_start_index) * pooled_dim, pooled,
                            static_cast<size_t>(pooled_dim) * sizeof(float));
            },
            t0, t1, 1, 0, -1);
      }
    }
    return Status::SUCCESS;
  }

 private:
  // The model's index lists must stay inside the index list and the chunk.
  Status check_indexes(index_t chunk) const {
    const index_t n = static_cast<index_t>(input_indexes_.size());
    for (size_t j = 0; j < counts_.size(); ++j) {
      const index_t start = forward_indexes_[2 * j], end = forward_indexes_[2 * j + 1];
      // `end` is exclusive and may equal n. With n = 10, the pair {4, 10} passes and {4, 11}
      // fails; {12, 3} passes too, since an empty run reads nothing.
      if (start < 0 || end > n || (start < end && start >= n)) {
        return invalid("forward index pair " + std::to_string(j) + " lies outside input_indexes");
      }
    }
    // Covers every listed index, including those no forward pair refers to, so the pooling loop
    // can read frames without a bounds test.
    for (int t : input_indexes_) {
      const index_t frame = static_cast<index_t>(t) - input_time_range_[0];
      if (frame < 0 || frame >= chunk) {
        return invalid("input index " + std::to_string(t) + " lies outside the input chunk");
      }
    }
    return Status::SUCCESS;
  }

  // Each output index sums its run of listed frames and copies the result to
  // up to `modulus_` output frames, in three dispatches: long or many index
  // runs over a small input would be minutes of work.
  Status check_pooling_work(index_t batch, index_t features, index_t pooled_dim, index_t out_frames,
                            index_t input_size) const {
    constexpr double kStepsPerIndex = 1024;  // the dispatches' cost
    const index_t out_start = output_time_range_[0], out_end = output_time_range_[1];
    // Summed in double, as the products of model-supplied sizes could overflow an integer.
    double steps = 0;
    for (size_t j = 0; j < counts_.size(); ++j) {
      const index_t frames = std::max<index_t>(
          0, static_cast<index_t>(forward_indexes_[2 * j + 1]) - forward_indexes_[2 * j]);
      // Mirrors the t0 and t1 clipping in run; change both together or the estimate no longer
      // matches the copying done.
      const index_t copies = std::max<index_t>(
          0, std::min<index_t>(static_cast<index_t>(output_indexes_[j]) + modulus_, out_end + 1) -
                 std::max<index_t>(output_indexes_[j], out_start));
      // An empty run still writes each feature, so it counts as one frame. With 1 log count, 40
      // features, 5 frames, 81 pooled values and 3 copies, the step count is 1024 + 1 + 200 + 243
      // = 1468.
      steps += kStepsPerIndex + static_cast<double>(num_log_count_) +
               static_cast<double>(features) * static_cast<double>(std::max<index_t>(frames, 1)) +
               static_cast<double>(pooled_dim) * static_cast<double>(copies);
    }
    const double elements = static_cast<double>(input_size) + static_cast<double>(batch) *
                                                                  static_cast<double>(out_frames) *
                                                                  static_cast<double>(pooled_dim);
    return check_work(operator_def_->name, steps * static_cast<double>(batch), elements, 256,
                      std::to_string(counts_.size()) + " index runs over these sizes");
  }

  int modulus_;
  bool include_variance_;
  int num_log_count_;
  float variance_floor_;
  std::vector<int> input_indexes_;
  std::vector<int> output_indexes_;
  // Flattened {start, end} pairs, one per output index, giving half-open positions in
  // input_indexes_ rather than frame numbers.
  std::vector<int> forward_indexes_;
  std::vector<float> counts_;
  std::vector<int> input_time_range_;
  std::vector<int> output_time_range_;
};

void register_extract_pooling(OpRegistry* op_registry) {
  op_registry->register_op("ExtractPooling", CPU, DT_FLOAT, make_op_creator<ExtractPoolingOp>());
  op_registry->register_traits(
      OpTraitsBuilder("ExtractPooling").set_arg_validator([](const OperatorDef& op) -> Status {
        const ArgAccessor args(op);
        if (args.get_single<int64_t>("modulus", 1) < 1) {
          return invalid_arg(op, "ExtractPooling's pooling size should be greater than zero.");
        }
        if (args.get_single<int64_t>("num_log_count", 0) < 0)
          return invalid_arg(op, "\"num_log_count\" is negative");
        const std::vector<int64_t> in_range = args.get_repeated<int64_t>("input_time_range", {});
        const std::vector<int64_t> out_range = args.get_repeated<int64_t>("output_time_range", {});
        const size_t counts = args.get_repeated<float>("counts", {}).size();
        // Run reads these lists without checking their lengths and depends on this test: 3 counts
        // need 6 forward indexes and 3 output indexes.
        if (!(in_range.size() == 2 && out_range.size() == 2 &&
              counts * 2 == args.get_repeated<int64_t>("forward_indexes", {}).size() &&
              counts == args.get_repeated<int64_t>("output_indexes", {}).size())) {
          return invalid_arg(
              op,
              "ExtractPooling needs two-value time ranges, and a count and a forward index pair "
              "per output index");
        }
        // Equal ends pass, since a range such as {5, 5} is one frame.
        if (out_range[1] < out_range[0] || in_range[1] < in_range[0]) {
          return invalid_arg(op, "end index should be greater than start index.");
        }
        // The lengths already match here, so a zero count also means that output_indexes is empty.
        if (args.get_repeated<int64_t>("input_indexes", {}).empty() || counts == 0) {
          return invalid_arg(op, "ExtractPooling's input_indexes or output_indexes is empty.");
        }
        return Status::SUCCESS;
      }));
}

}  // namespace ops
}  // namespace qvd
