/*
 * Converts between 16-bit and 32-bit floats on their bit patterns, moved with memcpy because
 * reading a float through an integer pointer is undefined.
 */
#ifndef QVDNN_UTILS_HALF_H_
#define QVDNN_UTILS_HALF_H_

#include <cstdint>
#include <cstring>

namespace qvd {

// IEEE half precision to single precision, exact for every value.
inline float half_to_float(uint16_t h) {
  const uint32_t sign = static_cast<uint32_t>(h & 0x8000) << 16;
  uint32_t exp = (h >> 10) & 0x1f;
  uint32_t mant = h & 0x3ff;
  uint32_t bits;
  if (exp == 0) {
    if (mant == 0) {
      bits = sign;
    } else {
      // Normalises a subnormal: shift until the hidden bit appears, lowering the exponent each
      // time. For h = 0x0001, ten shifts take exp from 113 to 103, which is 2^-24.
      exp = 127 - 15 + 1;
      while ((mant & 0x400) == 0) {
        mant <<= 1;
        --exp;
      }
      mant &= 0x3ff;
      bits = sign | (exp << 23) | (mant << 13);
    }
  } else if (exp == 0x1f) {
    bits = sign | 0x7f800000u | (mant << 13);
  } else {
    bits = sign | ((exp + 127 - 15) << 23) | (mant << 13);
  }
  float f;
  std::memcpy(&f, &bits, sizeof(f));
  return f;
}

// Single to half precision, rounding to nearest even.
inline uint16_t float_to_half(float f) {
  uint32_t x;
  std::memcpy(&x, &f, sizeof(x));
  const uint16_t sign = static_cast<uint16_t>((x >> 16) & 0x8000);
  const uint32_t abs = x & 0x7fffffff;
  // 0x200 keeps a NaN's mantissa nonzero, so it does not turn into infinity; the payload is
  // dropped.
  if (abs >= 0x7f800000u) return sign | 0x7c00 | (abs > 0x7f800000u ? 0x200 : 0);
  // This is 65520, halfway between the largest half, 65504, and 65536, so rounding gives infinity
  // from here up.
  if (abs >= 0x477ff000u) return sign | 0x7c00;
  if (abs < 0x38800000u) {
    // Subnormal half: add with the magic number to round.
    float a;
    uint32_t ab = abs;
    std::memcpy(&a, &ab, sizeof(a));
    // Floats from 0.5 to 1 are 2^-24 apart, the step of a subnormal half, so the addition rounds
    // and the low bits count steps: 2^-24 gives 0x3f000001, hence 1.
    a += 0.5f;
    uint32_t r;
    std::memcpy(&r, &a, sizeof(r));
    return sign | static_cast<uint16_t>(r - 0x3f000000u);
  }
  const uint32_t mant_odd = (abs >> 13) & 1;
  // Lowers the exponent by 112 through unsigned wraparound, then rounds off 13 bits. On a tie
  // (0x1000) an odd mantissa carries up and an even one stays. The carry may reach the exponent:
  // 0x3fffffff becomes 0x4000, which is 2.0.
  uint32_t v = abs + (static_cast<uint32_t>(15 - 127) << 23) + 0xfff + mant_odd;
  return sign | static_cast<uint16_t>(v >> 13);
}

}  // namespace qvd

#endif  // QVDNN_UTILS_HALF_H_
