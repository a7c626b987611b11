/*
 * Multiplies each batch's matrix by its vector and adds an optional bias per row. Batches and
 * groups of rows are spread over the thread pool, and each output element is computed whole inside
 * one task, so its value does not depend on how the work is split. A row runs through
 * eight-element vector steps, then the bias, then a scalar tail.
 */
#include "qvdnn/ops/arm/fp32/gemv.h"

#include <algorithm>
#include <cmath>

#include "qvdnn/ops/arm/kernel_util.h"
#include "qvdnn/ops/arm/neon.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

Status Gemv::compute(const OpContext* context, const Tensor* lhs, const Tensor* rhs,
                     const Tensor* bias, index_t batch, index_t lhs_height, index_t lhs_width,
                     bool lhs_batched, bool rhs_batched, Tensor* output) {
  CHECK(output->size() == batch * lhs_height, "Need resize output tensor before call gemv.");
  Tensor::MappingGuard lhs_guard(lhs);
  Tensor::MappingGuard rhs_guard(rhs);
  Tensor::MappingGuard bias_guard(bias);
  Tensor::MappingGuard output_guard(output);
  const float* lhs_data = lhs->data<float>();
  const float* rhs_data = rhs->data<float>();
  const float* bias_data = bias == nullptr ? nullptr : bias->data<float>();
  float* out = output->mutable_data<float>();
  // Rows are handed out in groups of up to four. A height of 10 gives 3 groups, the last cut to
  // rows 8 and 9 by the std::min below.
  const index_t groups = (lhs_height + 3) / 4;
  thread_pool(context)->compute_2d(
      [=](int64_t start0, int64_t end0, int64_t step0, int64_t start1, int64_t end1,
          int64_t step1) {
        const index_t m = lhs_width / 8;
        for (int64_t b = start0; b < end0; b += step0) {
          const float* vec = rhs_data + (rhs_batched ? b * lhs_width : 0);
          for (int64_t g = start1; g < end1; g += step1) {
            const index_t h_end = std::min<index_t>(4 * g + 4, lhs_height);
            for (index_t h = 4 * g; h < h_end; ++h) {
              const float* row =
                  lhs_data + ((lhs_batched ? b * lhs_height : 0) + h) * lhs_width;
              float sum = 0.f;
              if (m > 0) {
                float32x4_t acc0 = vdupq_n_f32(0.f), acc1 = vdupq_n_f32(0.f);
                for (index_t j = 0; j < m; ++j) {
                  acc0 = vfmaq_f32(acc0, vld1q_f32(row + 8 * j), vld1q_f32(vec + 8 * j));
                  acc1 = vfmaq_f32(acc1, vld1q_f32(row + 8 * j + 4), vld1q_f32(vec + 8 * j + 4));
                }
                const float32x4_t acc = vaddq_f32(acc0, acc1);
                sum = (vgetq_lane_f32(acc, 0) + vgetq_lane_f32(acc, 1)) +
                      (vgetq_lane_f32(acc, 2) + vgetq_lane_f32(acc, 3));
              }
              // The bias goes in between the vector sum and the tail. Float addition rounds at
              // each step, so moving it can change the low bits. With a width under 8 the sum
              // simply starts at the bias.
              if (bias_data != nullptr) sum += bias_data[h];
              for (index_t k = 8 * m; k < lhs_width; ++k) sum = std::fma(row[k], vec[k], sum);
              out[b * lhs_height + h] = sum;
            }
          }
        }
      },
      0, batch, 1, 0, groups, 1);
  return Status::SUCCESS;
}

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
