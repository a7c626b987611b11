/*
 * Computes the new cell state and output of an LSTM step from gate sums that are already formed.
 * Each index depends on its own column of gates, weights and previous state alone, which lets the
 * pool split the cells freely.
 */
#include "qvdnn/ops/common/lstm.h"

#include <cmath>

namespace qvd {
namespace ops {

namespace {

// Never divides an overflowed exponential.
inline float sigmoid(float x) {
  const float e_pos = std::exp(x);
  const float e_neg = std::exp(-x);
  // Both forms are equal in exact arithmetic. At x = 100 e_pos overflows to infinity and the
  // second form would give NaN, while the first gives 1.
  return x > 0 ? 1.f / (e_neg + 1.f) : e_pos / (e_pos + 1.f);
}

}  // namespace

void lstm_nonlinear_kernel(const OpContext* context, const float* gates, const float* prev_cell,
                           const float* scales, const float* weights, int use_scales, int64_t weight_stride,
                           int64_t cell_count, float* cell_out, float* output) {
  const bool scaled = scales != nullptr && use_scales != 0;
  const float s_i = scaled ? scales[0] : 1.f;
  const float s_f = scaled ? scales[1] : 1.f;
  const float s_o = scaled ? scales[2] : 1.f;
  const int64_t n = cell_count, w = weight_stride;
  ThreadPool* pool = context->device()->cpu_runtime()->thread_pool();
  pool->compute_1d(
      [=](int64_t start, int64_t end, int64_t step) {
        for (int64_t j = start; j < end; j += step) {
          float c;
          if (prev_cell != nullptr) {
            const float p = prev_cell[j];
            const float i = sigmoid(std::fma(weights[j], p, gates[j]));
            const float f = sigmoid(std::fma(weights[w + j], p, gates[n + j]));
            c = std::fma(i, s_i * std::tanh(gates[2 * n + j]), f * (p * s_f));
          } else {
            // With a zero state the peephole and forget terms vanish, so the forget gate is not
            // computed.
            c = sigmoid(gates[j]) * (s_i * std::tanh(gates[2 * n + j]));
          }
          // The output gate's peephole looks at the new cell c, not at p, so c must be finished
          // first.
          const float o = sigmoid(std::fma(weights[2 * w + j], c, gates[3 * n + j]));
          cell_out[j] = c;
          output[j] = o * (s_o * std::tanh(c));
        }
      },
      0, n, 1, 0, -1);
}

}  // namespace ops
}  // namespace qvd
