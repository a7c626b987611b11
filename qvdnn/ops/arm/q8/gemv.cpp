/*
 * Multiplies uint8 matrices by uint8 vectors, taking the zero points out of the finished sums
 * instead of out of each element: sum((l - zl) * (r - zr)) is built from the plain product sum,
 * the row sum, the vector sum and the length. Batches are taken in turn and the rows of each are
 * spread over the thread pool. Each 32-bit total, with an optional bias, is stored as it is or
 * scaled to the output's range.
 */
#include "qvdnn/ops/arm/q8/gemv.h"

#include <algorithm>
#include <cmath>

#include "qvdnn/core/quantize.h"
#include "qvdnn/ops/arm/kernel_util.h"
#include "qvdnn/ops/arm/neon.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {
namespace arm {
namespace q8 {

// The caller sizes output to batch * lhs_height elements beforehand; nothing here resizes it.
template <typename OUTPUT_TYPE>
Status Gemv<OUTPUT_TYPE>::compute(const OpContext* context, const Tensor* lhs, const Tensor* rhs,
                                  const Tensor* bias, index_t batch, index_t lhs_height,
                                  index_t lhs_width, bool lhs_batched, bool rhs_batched,
                                  Tensor* output) {
  Tensor::MappingGuard lhs_guard(lhs);
  Tensor::MappingGuard rhs_guard(rhs);
  Tensor::MappingGuard bias_guard(bias);
  Tensor::MappingGuard output_guard(output);
  const uint8_t* lhs_data = lhs->data<uint8_t>();
  const uint8_t* rhs_data = rhs->data<uint8_t>();
  const int32_t* bias_data = bias == nullptr ? nullptr : bias->data<int32_t>();
  OUTPUT_TYPE* out = output->mutable_data<OUTPUT_TYPE>();

  float factor = 0.f;
  if (should_requantize_) {
    CHECK(output->scale() > 0, "output scale must not be zero");
    int32_t unused_multiplier, unused_shift;
    make_fixed_point_multiplier(lhs->scale(), rhs->scale(), output->scale(), &unused_multiplier,
                                &unused_shift);
    factor = rhs->scale() * lhs->scale() / output->scale();
  }
  // For l = 3, 5 with zl = 1 and r = 4, 2 with zr = 2, the correction below gives 22 + (2 * 2 - 6)
  // * 1 - 8 * 2 = 4, the same as 2 * 2 + 4 * 0. The middle term wraps as unsigned, yet the total
  // is right modulo 2^32.
  const int32_t zl = lhs->zero_point(), zr = rhs->zero_point(), zo = output->zero_point();
  const index_t k_len = lhs_width;
  const bool requantize = should_requantize_;
  ThreadPool* pool = thread_pool(context);
  for (index_t b = 0; b < batch; ++b) {
    const uint8_t* vec = rhs_data + (rhs_batched ? b * lhs_width : 0);
    // Depends only on the vector, so it is summed once and shared by the rows of this batch.
    uint32_t sum_r = 0;
    for (index_t k = 0; k < k_len; ++k) sum_r += vec[k];
    pool->compute_1d(
        [=](int64_t start, int64_t end, int64_t step) {
          for (int64_t h = start; h < end; h += step) {
            const uint8_t* row = lhs_data + (h + (lhs_batched ? b * lhs_height : 0)) * k_len;
            uint32x4_t acc_lr = vdupq_n_u32(0), acc_l = vdupq_n_u32(0);
            index_t k = 0;
            for (; k + 15 < k_len; k += 16) {
              const uint8x16_t l8 = vld1q_u8(row + k);
              const uint8x16_t r8 = vld1q_u8(vec + k);
              const uint16x8_t l_lo = vmovl_u8(vget_low_u8(l8)), l_hi = vmovl_u8(vget_high_u8(l8));
              const uint16x8_t r_lo = vmovl_u8(vget_low_u8(r8)), r_hi = vmovl_u8(vget_high_u8(r8));
              acc_lr = vmlal_u16(acc_lr, vget_low_u16(l_lo), vget_low_u16(r_lo));
              acc_lr = vmlal_u16(acc_lr, vget_high_u16(l_lo), vget_high_u16(r_lo));
              acc_lr = vmlal_u16(acc_lr, vget_low_u16(l_hi), vget_low_u16(r_hi));
              acc_lr = vmlal_u16(acc_lr, vget_high_u16(l_hi), vget_high_u16(r_hi));
              // Two bytes add to at most 510, so the 16-bit lanes cannot overflow before the
              // pairwise widening.
              acc_l = vpadalq_u16(acc_l, vaddq_u16(l_lo, l_hi));
            }
            uint32_t sum_lr = vgetq_lane_u32(acc_lr, 0) + vgetq_lane_u32(acc_lr, 1) +
                              vgetq_lane_u32(acc_lr, 2) + vgetq_lane_u32(acc_lr, 3);
            uint32_t sum_l = vgetq_lane_u32(acc_l, 0) + vgetq_lane_u32(acc_l, 1) +
                             vgetq_lane_u32(acc_l, 2) + vgetq_lane_u32(acc_l, 3);
            // A length of 19 takes one block of 16, one pair here and the last element alone.
            for (; k + 1 < k_len; k += 2) {
              sum_lr += static_cast<uint32_t>(row[k]) * vec[k] +
                        static_cast<uint32_t>(row[k + 1]) * vec[k + 1];
              sum_l += static_cast<uint32_t>(row[k]) + row[k + 1];
            }
            if (k < k_len) {
              sum_lr += static_cast<uint32_t>(row[k]) * vec[k];
              sum_l += row[k];
            }
            // Wrapping 32-bit arithmetic, as the accumulators of the product.
            uint32_t acc = sum_lr +
                           (static_cast<uint32_t>(k_len) * static_cast<uint32_t>(zr) - sum_r) *
                               static_cast<uint32_t>(zl) -
                           sum_l * static_cast<uint32_t>(zr);
            if (bias_data != nullptr) acc += static_cast<uint32_t>(bias_data[h]);
            int32_t result = static_cast<int32_t>(acc);
            if (requantize) {
              // Halves round away from zero: factor 0.5, result 5 and zo 10 give 3 + 10 = 13. The
              // clamp comes before the cast because converting an out-of-range float to int32_t is
              // undefined.
              const float scaled = std::round(factor * static_cast<float>(result)) + static_cast<float>(zo);
              result = static_cast<int32_t>(std::clamp(scaled, 0.f, 255.f));
            }
            out[b * lhs_height + h] = static_cast<OUTPUT_TYPE>(result);
          }
        },
        0, lhs_height, 1);
  }
  return Status::SUCCESS;
}

// The template body is in this source file, so these are the two output types callers can link
// against.
template class Gemv<uint8_t>;
template class Gemv<int32_t>;

}  // namespace q8
}  // namespace arm
}  // namespace ops
}  // namespace qvd
