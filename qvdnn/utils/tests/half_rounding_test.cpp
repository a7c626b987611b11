// Floats that fall between two halves: rounding to nearest, ties to even,
// in the normal and the subnormal range, and where the halves end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "qvdnn/utils/half.h"

namespace qvd {
namespace {

uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

TEST(HalfRoundingTest, FloatsBetweenHalvesRoundToNearestEven) {
  const float ulp1 = std::ldexp(1.f, -10);  // between 1 and 2
  const float sub = std::ldexp(1.f, -24);   // the smallest subnormal half
  const struct {
    float value;
    uint16_t half;
  } cases[] = {
      {1.f + ulp1 / 2, 0x3C00},                                // tie, to the even 1.0
      {1.f + 3 * ulp1 / 2, 0x3C02},                            // tie, to the even neighbour above
      {std::nextafter(1.f + ulp1 / 2, 2.f), 0x3C01},           // just past the tie
      {-(1.f + 3 * ulp1 / 2), 0xBC02},
      {std::nextafter(65520.f, 0.f), 0x7BFF},                  // rounds down to the largest half
      {65520.f, 0x7C00},                                       // rounds up past it: infinity
      {sub / 2, 0x0000},                                       // subnormal tie, to even 0
      {3 * sub / 2, 0x0002},                                   // subnormal tie, to even 2
      {std::nextafter(sub / 2, 1.f), 0x0001},
      {-sub, 0x8001},
      {std::numeric_limits<float>::infinity(), 0x7C00},
      {-std::numeric_limits<float>::infinity(), 0xFC00},
      {std::numeric_limits<float>::quiet_NaN(), 0x7E00},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(float_to_half(c.value), c.half) << std::hexfloat << c.value;
  }
}

TEST(HalfRoundingTest, SpecialHalvesWidenWithTheirPayload) {
  const struct {
    uint16_t half;
    uint32_t bits;
  } cases[] = {
      {0x7C00, 0x7F800000u}, {0xFC00, 0xFF800000u}, {0x7C01, 0x7F802000u}, {0x7E00, 0x7FC00000u},
      {0x0200, 0x38000000u},  // the largest power of two among subnormals: 2^-15
      {0x8000, 0x80000000u},
  };
  for (const auto& c : cases) EXPECT_EQ(bits_of(half_to_float(c.half)), c.bits) << std::hex << c.half;
}

}  // namespace
}  // namespace qvd
