/*
 * Computes softmax over float tensors, optionally as logarithms, and over uint8 tensors. Float
 * input of rank 4 is normalised over dimension 1 and of rank 2 or 3 over the last dimension; uint8
 * input always uses the last one. Every kernel first subtracts the maximum, then sums the
 * exponentials and scales by the inverse of the sum. For uint8, rows of 32 values or more try the
 * fixed-point kernel and fall back to the float one when it declines. The thread pool splits the
 * work by vector, and each vector writes only its own output positions.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "gemmlowp/fixedpoint/fixedpoint.h"
#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/placers.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

namespace {

constexpr float kLowestFloat = -3.4028235e38f;
// Lower limit for a sum of exponentials, so that its reciprocal stays finite even if every
// exponential is 0.
constexpr float kMinNormalFloat = 1.1754944e-38f;

// One vector of n values, `stride` apart; the exponentials go straight into
// the output and are normalised in place.
void softmax_vector(const float* in, float* out, index_t n, index_t stride, bool use_log) {
  float max_value = kLowestFloat;
  for (index_t i = 0; i < n; ++i) {
    const float v = in[i * stride];
    if (v > max_value) max_value = v;  // NaN never wins
  }
  float sum = 0;
  for (index_t i = 0; i < n; ++i) {
    // With the maximum subtracted, the exponent of a finite input is at most 0 and exp cannot
    // overflow. {1000, 1000} gives 1 and 1, a sum of 2 and outputs of 0.5.
    const float e = std::exp(in[i * stride] - max_value);
    out[i * stride] = e;
    sum += e;
  }
  const float k = 1.f / std::max(sum, kMinNormalFloat);
  for (index_t i = 0; i < n; ++i) {
    float& o = out[i * stride];
    // With use_log, an exponential that has underflowed to 0 comes out as minus infinity.
    o = use_log ? std::log(o * k) : o * k;
  }
}

// Short quantised rows: exponentials in float, probabilities times 255
// truncated.
void softmax_row_float(const uint8_t* in, uint8_t* out, index_t depth, float input_scale,
                       std::vector<float>* temp) {
  // The caller passes the same buffer for row after row, so it seldom has to be allocated again.
  temp->resize(static_cast<size_t>(depth));
  const uint8_t max_value = *std::max_element(in, in + depth);
  float sum = 0;
  for (index_t i = 0; i < depth; ++i) {
    // The input's zero point is not needed, as it cancels out in the difference of two quantised
    // values.
    const float e = std::exp(input_scale * static_cast<float>(in[i] - max_value));
    (*temp)[i] = e;
    sum += e;
  }
  const float k = 1.f / std::max(sum, kMinNormalFloat);
  for (index_t i = 0; i < depth; ++i) {
    // Two equal values each have probability 0.5, and 127.5 is stored as 127.
    out[i] = static_cast<uint8_t>(static_cast<int32_t>(static_cast<double>((*temp)[i] * k) * 255.0));
  }
}

// Rows of 32 and more: gemmlowp's fixed point. The differences are Q6.25,
// the exponentials Q0.31 and their sum Q12.19. Returns false when the sum
// leaves the int32 range (thousands of values at the row maximum); the
// caller then takes the float kernel.
bool softmax_row_fixed(const uint8_t* in, uint8_t* out, index_t depth, int32_t input_multiplier,
                       int32_t diff_min) {
  using FixedPointScaledDiff = gemmlowp::FixedPoint<int32_t, 6>;
  using FixedPoint0 = gemmlowp::FixedPoint<int32_t, 0>;
  const uint8_t max_value = *std::max_element(in, in + depth);
  auto exp_of = [&](int32_t diff) {
    return gemmlowp::exp_on_negative_values(FixedPointScaledDiff::FromRaw(input_multiplier * diff));
  };
  int64_t sum = 0;
  for (index_t i = 0; i < depth; ++i) {
    const int32_t diff = static_cast<int32_t>(in[i]) - max_value;
    // A difference below diff_min would overflow int32 in input_multiplier * diff. It stands for
    // an exponent of about -64 or less, so leaving it out of the sum loses nothing visible. The
    // shift by 12 turns an exponential of 1 into 2^19, so 4095 values at the maximum still fit in
    // int32 and 4096 do not.
    if (diff >= diff_min) sum += gemmlowp::RoundingDivideByPOT(exp_of(diff).raw(), 12);
  }
  if (sum > std::numeric_limits<int32_t>::max()) return false;
  // The row's maximum has a difference of 0 and is always counted, so sum is at least 2^19.
  // __builtin_clz, which is undefined for 0, therefore gets a valid argument, and headroom lies
  // between 1 and 12.
  const int headroom = __builtin_clz(static_cast<uint32_t>(sum));
  // Shifting out the leading zeros scales the sum into [1, 2), and taking away the top bit leaves
  // the x of 1 / (1 + x) in Q0.31. For 32 equal values sum is 2^24, headroom 7 and x is 0.
  const int32_t shifted_sum_minus_one =
      static_cast<int32_t>((static_cast<uint32_t>(sum) << headroom) - (static_cast<uint32_t>(1) << 31));
  const FixedPoint0 scale = gemmlowp::one_over_one_plus_x_for_x_in_0_1(FixedPoint0::FromRaw(shifted_sum_minus_one));
  for (index_t i = 0; i < depth; ++i) {
    const int32_t diff = static_cast<int32_t>(in[i]) - max_value;
    if (diff >= diff_min) {
      // The shift undoes the normalisation and scales to 256 steps. For 32 equal values the
      // product is about 2^31, and shifting by 35 - 7 = 28 gives 8. A single dominant value has
      // headroom 12 and reaches 2^31 / 2^23 = 256, which the clamp brings down to 255.
      const int32_t v = gemmlowp::RoundingDivideByPOT((scale * exp_of(diff)).raw(), 35 - headroom);
      out[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    } else {
      out[i] = 0;
    }
  }
  return true;
}

}  // namespace

template <typename T>
class SoftmaxOp;

template <>
class SoftmaxOp<float> : public Operator {
 public:
  explicit SoftmaxOp(OpBuildContext* context)
      : Operator(context), use_log_(get_arg<bool>("use_log", false)) {}

  Status run(OpContext* context) override {
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    // The input's rank is the model's.
    const index_t rank = input->dim_size();
    if (rank < 2 || rank > 4) {
      return invalid("a " + std::to_string(rank) + "-dimensional softmax is not implemented");
    }
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output}, 4));
    RETURN_IF_ERROR(output->resize_like(input));
    // Other dimensions of an empty input may multiply past 64 bits.
    if (input->size() == 0) return Status::SUCCESS;
    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard output_guard(output);
    const float* in = input->data<float>();
    float* out = output->mutable_data<float>();
    ThreadPool* pool = context->device()->cpu_runtime()->thread_pool();
    const bool use_log = use_log_;
    if (rank == 4) {
      const index_t channels = input->dim(1);
      // The channel values of position p lie at p, p + plane, p + 2 * plane and so on, so each
      // task starts at its position and steps by plane.
      const index_t plane = input->dim(2) * input->dim(3);
      for (index_t b = 0; b < input->dim(0); ++b) {
        const float* in_b = in + b * channels * plane;
        float* out_b = out + b * channels * plane;
        pool->compute_1d(
            [=](int64_t start, int64_t end, int64_t step) {
              for (int64_t p = start; p < end; p += step)
                softmax_vector(in_b + p, out_b + p, channels, plane, use_log);
            },
            0, plane, 1);
      }
    } else if (rank == 2 || rank == 3) {
      // Rank 3 is treated as rank 2 with the first two dimensions merged into rows.
      const index_t rows = rank == 2 ? input->dim(0) : input->dim(0) * input->dim(1);
      const index_t length = input->dim(static_cast<uint32_t>(rank - 1));
      pool->compute_1d(
          [=](int64_t start, int64_t end, int64_t step) {
            for (int64_t r = start; r < end; r += step)
              softmax_vector(in + r * length, out + r * length, length, 1, use_log);
          },
          0, rows, 1);
    } else {
      CHECK(false, "not implemented");  // refused above
    }
    return Status::SUCCESS;
  }

 private:
  bool use_log_;
};

template <>
class SoftmaxOp<uint8_t> : public Operator {
 public:
  explicit SoftmaxOp(OpBuildContext* context)
      : Operator(context), use_log_(get_arg<bool>("use_log", false)) {}

  Status run(OpContext* context) override {
    // Refused when the engine is created.
    CHECK(!use_log_, "QVDNN dose not support quantized logsoftmax yet.");
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    // The input's rank and scale are the model's; a scale that is negative
    // or not finite makes the exponentials and the fixed-point multiplier
    // leave their range.
    const index_t rank = input->dim_size();
    if (rank != 2 && rank != 4)
      return invalid("Softmax does not support dim size: " + std::to_string(rank));
    if (!(input->scale() >= 0 && std::isfinite(input->scale())))
      return invalid("the quantized input's scale " + std::to_string(input->scale()) +
                     " is not usable");
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output}, 1));
    RETURN_IF_ERROR(output->resize_like(input));
    // The output's quantisation does not depend on the input: a stored 255 means probability 1. It
    // is set before the return for empty inputs, so they get it too.
    output->set_scale(1.f / 255);
    output->set_zero_point(0);
    // Other dimensions of an empty input may multiply past 64 bits.
    if (input->size() == 0) return Status::SUCCESS;
    const index_t rows = rank == 2 ? input->dim(0) : input->dim(0) * input->dim(1) * input->dim(2);
    const index_t depth = input->dim(static_cast<uint32_t>(rank - 1));

    const float input_scale = input->scale();
    // One quantised step expressed in Q6.25 and capped at the int32 maximum. A scale of 0.5 gives
    // 16777216 and a diff_min of -127, so the fixed-point kernel writes 0 for values 128 or more
    // below the row's maximum.
    const int32_t input_multiplier = static_cast<int32_t>(
        std::min(static_cast<double>(input_scale) * (1 << 25), 2147483647.0));
    const int32_t diff_min = input_multiplier == 0 ? 0 : -2147483647 / input_multiplier;

    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard output_guard(output);
    const uint8_t* in = input->data<uint8_t>();
    uint8_t* out = output->mutable_data<uint8_t>();
    if (depth == 0) return Status::SUCCESS;
    ThreadPool* pool = context->device()->cpu_runtime()->thread_pool();
    pool->compute_1d(
        [=](int64_t start, int64_t end, int64_t step) {
          // Each task has its own scratch buffer, since tasks may run at the same time.
          std::vector<float> temp;
          for (int64_t r = start; r < end; r += step) {
            const uint8_t* row_in = in + r * depth;
            uint8_t* row_out = out + r * depth;
            // softmax_row_fixed returns false before it writes any output, so the float kernel can
            // simply redo the whole row.
            if (depth < 32 || !softmax_row_fixed(row_in, row_out, depth, input_multiplier, diff_min)) {
              softmax_row_float(row_in, row_out, depth, input_scale, &temp);
            }
          }
        },
        0, rows, 1);
    return Status::SUCCESS;
  }

 private:
  bool use_log_;
};

// Offers the GPU when the output's rank is 2 or 4, and also when the definition gives no output
// shapes to judge by; any other rank stays on the CPU.
std::set<DeviceType> softmax_device_placer(OpTraitsContext* context) {
  const OperatorDef& op_def = *context->operator_def();
  if (!output_shapes_given(op_def)) return {CPU, GPU};
  const size_t rank = op_def.output_shape[0]->dims.size();
  if (rank == 2 || rank == 4) return {CPU, GPU};
  return {CPU};
}

void register_softmax(OpRegistry* op_registry) {
  op_registry->register_op("Softmax", CPU, DT_FLOAT, make_op_creator<SoftmaxOp<float>>());
  op_registry->register_op("Softmax", CPU, DT_UINT8, make_op_creator<SoftmaxOp<uint8_t>>());
  op_registry->register_traits(OpTraitsBuilder("Softmax")
                                   .set_device_placer(softmax_device_placer)
                                   .set_arg_validator([](const OperatorDef& op) -> Status {
                                     const ArgAccessor args(op);
                                     if (args.get_single<int64_t>("T", DT_FLOAT) == DT_UINT8 &&
                                         args.get_single<bool>("use_log", false))
                                       return invalid_arg(
                                           op, "QVDNN dose not support quantized logsoftmax yet.");
                                     return Status::SUCCESS;
                                   }));
}

}  // namespace ops
}  // namespace qvd
