// Integer requantisation of int32 accumulators: a Q31 multiplier and a
// shift from make_fixed_point_multiplier (a negative right shift scales up).
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qvd {
namespace ops {

// High 32 bits of 2 * a * b, rounded; the one overflow gives INT32_MAX.
inline int32_t saturating_rounding_doubling_high_mul(int32_t a, int32_t b) {
  if (a == b && a == std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::max();
  const int64_t ab = static_cast<int64_t>(a) * static_cast<int64_t>(b);
  const int64_t nudge = ab >= 0 ? (int64_t{1} << 30) : (1 - (int64_t{1} << 30));
  return static_cast<int32_t>((ab + nudge) / (int64_t{1} << 31));
}

// x / 2^exponent, halves away from zero.
inline int32_t rounding_divide_by_pot(int32_t x, int exponent) {
  const int32_t mask = static_cast<int32_t>((int64_t{1} << exponent) - 1);
  const int32_t remainder = x & mask;
  const int32_t threshold = (mask >> 1) + (x < 0 ? 1 : 0);
  return (x >> exponent) + (remainder > threshold ? 1 : 0);
}

inline int32_t multiply_by_quantized_multiplier(int32_t acc, int32_t multiplier, int32_t right_shift) {
  if (right_shift <= 0) {
    // Shifts of 32 and more are undefined; no sound scale pair comes near.
    const uint32_t scaled = static_cast<uint32_t>(acc) << std::min<uint32_t>(static_cast<uint32_t>(-right_shift), 31);
    return saturating_rounding_doubling_high_mul(static_cast<int32_t>(scaled), multiplier);
  }
  return rounding_divide_by_pot(saturating_rounding_doubling_high_mul(acc, multiplier), right_shift);
}

inline uint8_t requantize_to_uint8(int32_t acc, int32_t multiplier, int32_t right_shift,
                                   int32_t output_offset) {
  const int32_t v = multiply_by_quantized_multiplier(acc, multiplier, right_shift) + output_offset;
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace ops
}  // namespace qvd
