/*
 * Builds summed-area tables and mirrored borders for byte planes. VixIntegral feeds pixels to the
 * VixIntegralOf template and reads rows packed without padding. Both border functions fill the
 * side columns first and then copy whole rows, so the corners end up mirrored in both directions.
 */
#include "editsdk/vix/VixAlg.h"

#include <cstring>

void VixIntegral(const uint8_t* src, uint32_t* dst, int32_t width, int32_t height) {
  VixIntegralOf<uint32_t>(dst, width, height,
                          [&](int32_t y, int32_t x) { return src[static_cast<size_t>(y) * width + x]; });
}

void VixMakeBorderU8(uint8_t* buf, int32_t width, int32_t height, int32_t stride, int32_t bx,
                     int32_t by) {
  if (!buf || bx < 0 || by < 0 || 2 * bx >= width || 2 * by >= height) return;
  const int32_t right = width - bx - 1, bottom = height - by - 1;
  for (int32_t y = by; y <= bottom; ++y) {
    uint8_t* r = buf + static_cast<size_t>(y) * stride;
    for (int32_t k = 1; k <= bx; ++k) {
      // The edge pixel itself is not repeated: with bx = 2, column 1 takes column 3 and column 0
      // takes column 4.
      r[bx - k] = r[bx + k];
      r[right + k] = r[right - k];
    }
  }
  for (int32_t k = 1; k <= by; ++k) {
    std::memcpy(buf + static_cast<size_t>(by - k) * stride, buf + static_cast<size_t>(by + k) * stride, width);
    std::memcpy(buf + static_cast<size_t>(bottom + k) * stride, buf + static_cast<size_t>(bottom - k) * stride, width);
  }
}

void VixCopyMakeBorderU8(const uint8_t* src, int32_t sw, int32_t sh, int32_t ss, uint8_t* dst,
                         int32_t dw, int32_t dh, int32_t ds) {
  if (!src || !dst) return;
  const int32_t dx = dw - sw, dy = dh - sh;
  // The size differences must be positive and even, so that opposite borders are equal; otherwise
  // dst stays untouched.
  if (dx <= 0 || dy <= 0 || (dx & 1) || (dy & 1)) return;
  const int32_t bx = dx / 2, by = dy / 2;
  if (bx >= sw || by >= sh) return;
  for (int32_t y = 0; y < sh; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * ss;
    uint8_t* d = dst + static_cast<size_t>(y + by) * ds;
    std::memcpy(d + bx, s, sw);
    for (int32_t k = 1; k <= bx; ++k) {
      d[bx - k] = s[k];
      d[bx + sw - 1 + k] = s[sw - 1 - k];
    }
  }
  for (int32_t k = 1; k <= by; ++k) {
    std::memcpy(dst + static_cast<size_t>(by - k) * ds, dst + static_cast<size_t>(by + k) * ds, dw);
    std::memcpy(dst + static_cast<size_t>(by + sh - 1 + k) * ds, dst + static_cast<size_t>(by + sh - 1 - k) * ds, dw);
  }
}
