/*
 * Maps float arrays to uint8 and back through a scale and a zero point, and turns a real rescaling
 * factor into integer form. Each array method has two loops with the same formula, one for whole
 * blocks and one for the leftover elements, so a change to one belongs in the other too. Blocks
 * write separate ranges of the output and share only values captured by copy, so they need no
 * locking.
 */
#include "qvdnn/core/quantize.h"

#include <algorithm>
#include <cmath>

#include "qvdnn/utils/logging.h"

namespace qvd {

namespace {
// Truncation toward zero, then saturation to 0..255 (NaN reads as 0, as the
// vector conversion gives it).
inline uint8_t saturate_block(float v) {
  if (!(v > 0.f)) return 0;
  // The upper bound is tested before the cast because converting a float outside the uint8_t range
  // is undefined behaviour.
  if (v >= 255.f) return 255;
  return static_cast<uint8_t>(v);
}

inline uint8_t clamp_rounded(float q) {
  if (!(q > 0.f)) return 0;
  if (q >= 255.f) return 255;
  return static_cast<uint8_t>(q);
}
}  // namespace

void QuantizeHelper::quantize(const float* input, index_t size, float scale, int32_t zero_point,
                              uint8_t* output) {
  if (size <= 0) return;
  // A zero scale has no reciprocal, so the output is filled with zeros instead of dividing.
  if (scale == 0.f) {
    std::fill(output, output + size, uint8_t{0});
    return;
  }
  const float recip = 1.0f / scale;
  const index_t blocks = size / 16;
  // Adding 0.5 before truncation rounds to nearest. With scale 0.5, zero point 10 and input 1.3,
  // the sum is 2.6 + 10.5 = 13.1, stored as 13; the tail loop gets round(12.6) = 13.
  const float bias = static_cast<float>(zero_point) + 0.5f;
  thread_pool_->compute_1d(
      [=](int64_t start, int64_t end, int64_t step) {
        for (int64_t b = start; b < end; b += step) {
          for (index_t i = b * 16; i < b * 16 + 16; ++i) {
            output[i] = saturate_block(std::fma(input[i], recip, bias));
          }
        }
      },
      0, blocks, 1, 0, -1);
  for (index_t i = blocks * 16; i < size; ++i) {
    const float q = std::round(std::fma(input[i], recip, static_cast<float>(zero_point)));
    output[i] = clamp_rounded(q);
  }
}

void QuantizeHelper::dequantize(const uint8_t* input, index_t size, float scale, int32_t zero_point,
                                float* output) {
  const index_t blocks = size / 16;
  thread_pool_->compute_1d(
      [=](int64_t start, int64_t end, int64_t step) {
        for (int64_t b = start; b < end; b += step) {
          for (index_t i = b * 16; i < b * 16 + 16; ++i) {
            output[i] = scale * static_cast<float>(static_cast<int32_t>(input[i]) - zero_point);
          }
        }
      },
      0, blocks, 1, 0, -1);
  for (index_t i = blocks * 16; i < size; ++i) {
    output[i] = scale * static_cast<float>(static_cast<int32_t>(input[i]) - zero_point);
  }
}

void QuantizeHelper::dequantize_int32(const int32_t* input, index_t size, float scale,
                                      int32_t zero_point, float* output) {
  const index_t blocks = size / 4;
  thread_pool_->compute_1d(
      [=](int64_t start, int64_t end, int64_t step) {
        for (int64_t b = start; b < end; b += step) {
          for (index_t i = b * 4; i < b * 4 + 4; ++i) {
            // The subtraction is done unsigned so that extreme inputs wrap around instead of
            // causing signed overflow, which is undefined.
            output[i] = scale * static_cast<float>(static_cast<int32_t>(
                                    static_cast<uint32_t>(input[i]) - static_cast<uint32_t>(zero_point)));
          }
        }
      },
      0, blocks, 1, 0, -1);
  for (index_t i = blocks * 4; i < size; ++i) {
    output[i] = scale * static_cast<float>(static_cast<int32_t>(
                            static_cast<uint32_t>(input[i]) - static_cast<uint32_t>(zero_point)));
  }
}

void make_fixed_point_multiplier(float lhs_scale, float rhs_scale, float output_scale,
                                 int32_t* multiplier, int32_t* right_shift) {
  // The product can underflow to 0, and a zero output scale gives infinity or NaN; the check below
  // stops on all of these.
  const float real_multiplier = rhs_scale * lhs_scale / output_scale;
  // A multiplier of 1 or more is valid (an output scale finer than the
  // product's); it gives a negative right shift, which callers apply as a
  // left shift.
  CHECK(real_multiplier > 0.f && std::isfinite(real_multiplier), real_multiplier);
  int exponent = 0;
  // frexp gives q in [0.5, 1) with real = q * 2^exponent. For 0.25, q is 0.5 and the exponent -1,
  // so the multiplier is 2^30 and the right shift 1.
  const double q = std::frexp(static_cast<double>(real_multiplier), &exponent);
  int64_t q_fixed = static_cast<int64_t>(std::round(q * 2147483648.0));
  // 2^31 does not fit in int32_t, so it is halved and the exponent raised by one, which keeps the
  // value.
  if (q_fixed == (int64_t{1} << 31)) {
    q_fixed = int64_t{1} << 30;
    ++exponent;
  }
  *multiplier = static_cast<int32_t>(q_fixed);
  *right_shift = -exponent;
}

}  // namespace qvd
