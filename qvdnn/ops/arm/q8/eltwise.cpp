/*
 * Adds or subtracts two uint8 tensors of different scales and zero points in integer arithmetic.
 * The float scales are turned once into multiplier and exponent pairs; then each element loses its
 * zero point, is raised by 20 bits, brought to a common scale, combined, brought to the output
 * scale and clamped to a byte. A vector pass takes blocks of eight and a scalar pass the last n %
 * 8 elements.
 */
#include "qvdnn/ops/arm/q8/eltwise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "qvdnn/ops/arm/kernel_util.h"
#include "qvdnn/ops/arm/neon.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {
namespace arm {
namespace q8 {

namespace {
enum : int { SUM = 0, SUB = 1 };
constexpr int32_t kLeftShift = 20;
}  // namespace

// Splits real so that it is about multiplier * 2^(exponent - 31), with a positive real's
// multiplier in [2^30, 2^31). For example 3.0 is 0.75 * 2^2, giving 1610612736 and 2.
void quantize_multiplier(double real, int32_t* multiplier, int32_t* exponent) {
  if (real == 0.0) {
    *multiplier = 0;
    *exponent = 0;
    return;
  }
  int e = 0;
  const double f = std::frexp(real, &e);
  int64_t m = std::llround(f * static_cast<double>(1ll << 31));
  // A fraction just under 1 can round up to 2^31, which int32_t cannot hold; half of it with one
  // more in the exponent is the same value.
  if (m == (1ll << 31)) {
    m = 1ll << 30;
    ++e;
  }
  *multiplier = static_cast<int32_t>(m);
  *exponent = e;
}

int32_t rounding_doubling_high_mul(int32_t a, int32_t b) {
  // The one pair whose result, 2^31, does not fit in int32_t, so it saturates.
  if (a == std::numeric_limits<int32_t>::min() && b == std::numeric_limits<int32_t>::min()) {
    return std::numeric_limits<int32_t>::max();
  }
  const int64_t ab = static_cast<int64_t>(a) * static_cast<int64_t>(b);
  return static_cast<int32_t>((ab + (int64_t{1} << 30)) >> 31);
}

// Divides by 2^n, rounding halves away from zero. With n = 2, 6 gives 2; -6 has remainder 2, not
// above its threshold of 1 + 1, so it stays at -6 >> 2 = -2. A negative n shifts left.
int32_t rounding_right_shift(int32_t x, int32_t n) {
  if (n <= 0) return static_cast<int32_t>(static_cast<uint32_t>(x) << -n);
  const int32_t mask = static_cast<int32_t>((int64_t{1} << n) - 1);
  const int32_t remainder = x & mask;
  const int32_t threshold = (mask >> 1) + (x < 0 ? 1 : 0);
  return (x >> n) + (remainder > threshold ? 1 : 0);
}

namespace {

// Lane-wise rounding_right_shift.
inline int32x4_t rounding_right_shift(int32x4_t x, int32_t n) {
  if (n <= 0) return vshlq_s32(x, vdupq_n_s32(-n));
  const int32x4_t mask = vdupq_n_s32(static_cast<int32_t>((int64_t{1} << n) - 1));
  const int32x4_t remainder = vandq_s32(x, mask);
  // A lane that is all ones counts as -1: subtracting adds one.
  const int32x4_t threshold = vsubq_s32(vshrq_n_s32(mask, 1),
                                        vreinterpretq_s32_u32(vcltq_s32(x, vdupq_n_s32(0))));
  return vsubq_s32(vshlq_s32(x, vdupq_n_s32(-n)),
                   vreinterpretq_s32_u32(vcgtq_s32(remainder, threshold)));
}

}  // namespace

Status Eltwise::compute(const OpContext* context, const Tensor* input0, const Tensor* input1,
                        Tensor* output) {
  CHECK(type_ == SUM || type_ == SUB, "Quantized Elementwise only support SUM and SUB now.");
  const float s0 = input0->scale(), s1 = input1->scale(), so = output->scale();
  // Twice the larger scale keeps both ratios at or below one half, so two differences of up to 255
  // * 2^20 still add within int32_t.
  const float twice_max = 2 * std::max(s0, s1);
  const float so_scaled = so * static_cast<float>(1 << kLeftShift);
  int32_t m0, e0, m1, e1, mo, eo;
  quantize_multiplier(static_cast<double>(s0) / twice_max, &m0, &e0);
  quantize_multiplier(static_cast<double>(s1) / twice_max, &m1, &e1);
  // Dividing by so_scaled also takes the 2^20 back out. With input scales 0.5 and 0.25 and output
  // scale 0.5, differences 10 and 8 become 5 and 2 times 2^20, and their sum, 7 times 2^20,
  // becomes 14.
  quantize_multiplier(static_cast<double>(twice_max) / so_scaled, &mo, &eo);

  Tensor::MappingGuard guard0(input0);
  Tensor::MappingGuard guard1(input1 == input0 ? nullptr : input1);
  Tensor::MappingGuard guard_out(output == input0 || output == input1 ? nullptr : output);
  const uint8_t* in0 = input0->data<uint8_t>();
  const uint8_t* in1 = input1->data<uint8_t>();
  uint8_t* out = output->mutable_data<uint8_t>();
  const int32_t z0 = input0->zero_point(), z1 = input1->zero_point(), zo = output->zero_point();
  const index_t n = output->size();
  const bool sum = type_ == SUM;
  ThreadPool* pool = thread_pool(context);

  // Starts stay below n - 7 so that each block of eight lies inside the tensors: n = 20 gives 0
  // and 8, leaving 16 to 19 to the scalar pass.
  pool->compute_1d(
      [=](int64_t start, int64_t end, int64_t step) {
        const int16x8_t vz0 = vdupq_n_s16(static_cast<int16_t>(z0));
        const int16x8_t vz1 = vdupq_n_s16(static_cast<int16_t>(z1));
        const int16x8_t vzo = vdupq_n_s16(static_cast<int16_t>(zo));
        const int32x4_t ve0 = vdupq_n_s32(e0), ve1 = vdupq_n_s32(e1);
        for (int64_t p = start; p < end; p += step) {
          const int16x8_t d0 = vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(vld1_u8(in0 + p))), vz0);
          const int16x8_t d1 = vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(vld1_u8(in1 + p))), vz1);
          int32x4_t res[2];
          for (int half = 0; half < 2; ++half) {
            const int16x4_t h0 = half == 0 ? vget_low_s16(d0) : vget_high_s16(d0);
            const int16x4_t h1 = half == 0 ? vget_low_s16(d1) : vget_high_s16(d1);
            int32x4_t x0 = vshlq_n_s32(vmovl_s16(h0), kLeftShift);
            int32x4_t x1 = vshlq_n_s32(vmovl_s16(h1), kLeftShift);
            x0 = vshlq_s32(vqrdmulhq_n_s32(x0, m0), ve0);
            x1 = vshlq_s32(vqrdmulhq_n_s32(x1, m1), ve1);
            const int32x4_t s = sum ? vaddq_s32(x0, x1) : vsubq_s32(x0, x1);
            res[half] = rounding_right_shift(vqrdmulhq_n_s32(s, mo), -eo);
          }
          // Narrowed with saturation, as the one-element path clamps: a wrapped 16-bit value
          // would turn a large result into any byte.
          const int16x8_t y = vqaddq_s16(vcombine_s16(vqmovn_s32(res[0]), vqmovn_s32(res[1])), vzo);
          vst1_u8(out + p, vqmovun_s16(y));
        }
      },
      0, n - 7, 8);
  pool->compute_1d(
      [=](int64_t start, int64_t end, int64_t step) {
        for (int64_t p = start; p < end; p += step) {
          // The difference may be negative, so it is multiplied by 2^20 rather than shifted.
          const int32_t x0 = rounding_right_shift(
              rounding_doubling_high_mul((in0[p] - z0) * (1 << kLeftShift), m0), -e0);
          const int32_t x1 = rounding_right_shift(
              rounding_doubling_high_mul((in1[p] - z1) * (1 << kLeftShift), m1), -e1);
          const int32_t s = sum ? x0 + x1 : x0 - x1;
          const int32_t y = rounding_right_shift(rounding_doubling_high_mul(s, mo), -eo) + zo;
          out[p] = static_cast<uint8_t>(std::clamp(y, 0, 255));
        }
      },
      n - n % 8, n, 1);
  return Status::SUCCESS;
}

}  // namespace q8
}  // namespace arm
}  // namespace ops
}  // namespace qvd
