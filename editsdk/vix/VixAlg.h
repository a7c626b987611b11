// Integral images and mirror borders of byte planes.
#pragma once

#include <cstdint>

#include "editsdk/vix/VixComdef.h"

// (width+1) x (height+1) sums; row 0 and column 0 are zero.
VIX_EXPORT void VixIntegral(const uint8_t* src, uint32_t* dst, int32_t width, int32_t height);

// Integral image of term(y, x) over a width x height grid.
template <typename Acc, typename Term>
void VixIntegralOf(Acc* dst, int32_t width, int32_t height, Term term) {
  const int32_t ds = width + 1;
  for (int32_t x = 0; x <= width; ++x) dst[x] = 0;
  for (int32_t y = 0; y < height; ++y) {
    Acc* row = dst + static_cast<size_t>(y + 1) * ds;
    const Acc* above = row - ds;
    row[0] = 0;
    Acc run = 0;
    for (int32_t x = 0; x < width; ++x) {
      run += static_cast<Acc>(term(y, x));
      row[x + 1] = above[x + 1] + run;
    }
  }
}

// Integral image of |a - b|; a and b share the row stride.
template <typename Acc>
void IntegralADSumC1(const uint8_t* a, const uint8_t* b, Acc* dst, int32_t width, int32_t height,
                     int32_t stride) {
  VixIntegralOf<Acc>(dst, width, height, [&](int32_t y, int32_t x) {
    const uint8_t u = a[static_cast<size_t>(y) * stride + x], v = b[static_cast<size_t>(y) * stride + x];
    return u > v ? u - v : v - u;
  });
}

// Fills a reflect-101 border of borderX columns and borderY rows around the
// interior of a width x height plane, in place.
VIX_EXPORT void VixMakeBorderU8(uint8_t* buf, int32_t width, int32_t height, int32_t stride,
                                int32_t borderX, int32_t borderY);
// Copies src into the centre of dst and mirrors the border around it.
VIX_EXPORT void VixCopyMakeBorderU8(const uint8_t* src, int32_t srcWidth, int32_t srcHeight,
                                    int32_t srcStride, uint8_t* dst, int32_t dstWidth,
                                    int32_t dstHeight, int32_t dstStride);
