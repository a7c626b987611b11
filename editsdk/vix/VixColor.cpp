/*
 * Converts images between packed RGB orders, planar YUV, grey and a byte-sized Lab form, using
 * integer or float arithmetic per pixel. The image-level functions check pointers, formats, sizes
 * and strides before writing, and return 0 on success, -1 for a null pointer and -2 for a
 * mismatch. They then pass the work to packedToI420, planarToPacked or VixColorRGBxx2Gray. The
 * functions on raw rows check none of this, so their callers must pass valid buffers and strides.
 */
#include <algorithm>
#include <vector>

#include "editsdk/vix/VixZT.h"

namespace {

inline uint8_t clamp255(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// A plane whose stride is shorter than its row would be read or written past
// the rows it describes.
template <typename Img>
bool rowsFit(const Img* im, int plane, int bpp) {
  return im->width >= 0 && im->height >= 0 &&
         static_cast<int64_t>(im->strides[plane]) >= static_cast<int64_t>(im->width) * bpp;
}

template <typename Img>
bool chromaFits(const Img* im) {
  // Chroma rows hold half the width, rounded down, which is as far as the loops read or write.
  return im->strides[1] >= im->width / 2 && im->strides[2] >= im->width / 2;
}

// Computes chroma at full resolution into temporary planes, then averages it down to half size. If
// these cannot be allocated it returns -3 with dst untouched.
int packedToI420(const VIXIMAGE_T* src, VIXIMAGE_T* dst, uint32_t srcFormat) {
  if (!src || !dst) return -1;
  if (src->format != srcFormat || dst->format != VIX_FMT_I420) return -2;
  if (src->width != dst->width || src->height != dst->height) return -2;
  const int w = src->width, h = src->height;
  const int bpp = srcFormat == VIX_FMT_RGB ? 3 : 4;
  if (!src->planes[0] || !dst->planes[0] || !dst->planes[1] || !dst->planes[2]) return -1;
  if (!rowsFit(src, 0, bpp) || !rowsFit(dst, 0, 1) || !chromaFits(dst)) return -2;
  const bool blueFirst = srcFormat == VIX_FMT_BGRA;
  std::vector<uint8_t> U, V;
  try {
    U.resize(static_cast<size_t>(w) * h);
    V.resize(static_cast<size_t>(w) * h);
  } catch (...) {
    return -3;
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src->planes[0] + static_cast<size_t>(y) * src->strides[0];
    uint8_t* yo = dst->planes[0] + static_cast<size_t>(y) * dst->strides[0];
    for (int x = 0; x < w; ++x, s += bpp) {
      const int R = blueFirst ? s[2] : s[0], G = s[1], B = blueFirst ? s[0] : s[2];
      // The weights sum to 256, so white stays 255 after the shift.
      const int Y = (77 * R + 150 * G + 29 * B) >> 8;
      yo[x] = static_cast<uint8_t>(Y);
      // 32896 is 128 * 256 plus half a step for rounding. U stays within 17..240 and needs no
      // clamp, but V does: pure red gives Y = 76 and V = 285 before clamping.
      U[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(((B - Y) * 126 + 32896) >> 8);
      V[static_cast<size_t>(y) * w + x] = clamp255(((R - Y) * 112 + 16512) >> 7);
    }
  }
  // Each chroma sample is the truncated mean of a 2 x 2 block. An odd last row or column still
  // gets luma but adds nothing to the chroma.
  for (int by = 0; by < h / 2; ++by) {
    uint8_t* uo = dst->planes[1] + static_cast<size_t>(by) * dst->strides[1];
    uint8_t* vo = dst->planes[2] + static_cast<size_t>(by) * dst->strides[2];
    const size_t r0 = static_cast<size_t>(2 * by) * w, r1 = r0 + w;
    for (int bx = 0; bx < w / 2; ++bx) {
      const size_t c = 2 * bx;
      uo[bx] = static_cast<uint8_t>((U[r0 + c] + U[r0 + c + 1] + U[r1 + c] + U[r1 + c + 1]) >> 2);
      vo[bx] = static_cast<uint8_t>((V[r0 + c] + V[r0 + c + 1] + V[r1 + c] + V[r1 + c + 1]) >> 2);
    }
  }
  return 0;
}

// uPlane/vPlane: which source planes hold Cb and Cr.
int planarToPacked(const VIXIMAGE_T* src, VIXIMAGE_T* dst, uint32_t srcFormat, uint32_t dstFormat,
                   int uPlane, int vPlane) {
  if (!src || !dst) return -1;
  if (src->format != srcFormat || dst->format != dstFormat) return -2;
  if (src->width != dst->width || src->height != dst->height) return -2;
  const int bpp = dstFormat == VIX_FMT_RGB ? 3 : 4;
  if (!src->planes[0] || !src->planes[1] || !src->planes[2] || !dst->planes[0]) return -1;
  if (!rowsFit(src, 0, 1) || !chromaFits(src) || !rowsFit(dst, 0, bpp)) return -2;
  const bool blueFirst = dstFormat == VIX_FMT_BGRA;
  // Works in 2 x 2 blocks that share one chroma pair, so an odd last row or column of dst is left
  // as it was.
  for (int y = 0; y + 1 < src->height; y += 2) {
    const uint8_t* uRow = src->planes[uPlane] + static_cast<size_t>(y / 2) * src->strides[uPlane];
    const uint8_t* vRow = src->planes[vPlane] + static_cast<size_t>(y / 2) * src->strides[vPlane];
    for (int x = 0; x + 1 < src->width; x += 2) {
      const int U = uRow[x / 2], V = vRow[x / 2];
      // Fixed point with 16 fraction bits, and each constant removes the chroma midpoint: U = V =
      // 128 gives three zero offsets and a grey pixel. V = 228 adds 114 to red.
      const int dR = (V * 74711 - 9530240) >> 16;
      const int dG = (U * 25821 + V * 38076 - 8178816) >> 16;
      const int dB = (U * 133169 - 17045632) >> 16;
      for (int dy = 0; dy < 2; ++dy) {
        const uint8_t* yRow = src->planes[0] + static_cast<size_t>(y + dy) * src->strides[0];
        uint8_t* o = dst->planes[0] + static_cast<size_t>(y + dy) * dst->strides[0];
        for (int dx = 0; dx < 2; ++dx) {
          const int Y = yRow[x + dx];
          uint8_t* p = o + static_cast<size_t>(x + dx) * bpp;
          const uint8_t R = clamp255(Y + dR), G = clamp255(Y - dG), B = clamp255(Y + dB);
          p[0] = blueFirst ? B : R;
          p[1] = G;
          p[2] = blueFirst ? R : B;
        }
      }
    }
  }
  return 0;
}

}  // namespace

int VixColorRGBAtoGrayu8(VixImg* src, VixImg* dst) {
  if (!src || !dst) return -1;
  if (src->format != VIX_FMT_RGBA || dst->format != VIX_FMT_GRAY) return -2;
  if (!src->planes[0] || !dst->planes[0]) return -1;
  if (!rowsFit(src, 0, 4) || static_cast<int64_t>(dst->strides[0]) < src->width) return -2;
  VixColorRGBxx2Gray(src->planes[0], dst->planes[0], src->width, src->height, src->strides[0],
                     dst->strides[0], 0, 4);
  return 0;
}

int VixColorRGBtoI420u8(const VIXIMAGE_T* s, VIXIMAGE_T* d) { return packedToI420(s, d, VIX_FMT_RGB); }
int VixColorRGBAtoI420u8(const VIXIMAGE_T* s, VIXIMAGE_T* d) { return packedToI420(s, d, VIX_FMT_RGBA); }
int VixColorBGRAtoI420u8(const VIXIMAGE_T* s, VIXIMAGE_T* d) { return packedToI420(s, d, VIX_FMT_BGRA); }
int VixColorI420toRGBu8(const VIXIMAGE_T* s, VIXIMAGE_T* d) {
  return planarToPacked(s, d, VIX_FMT_I420, VIX_FMT_RGB, 1, 2);
}
int VixColorI420toRGBAu8(const VIXIMAGE_T* s, VIXIMAGE_T* d) {
  return planarToPacked(s, d, VIX_FMT_I420, VIX_FMT_RGBA, 1, 2);
}
int VixColorI420toBGRAu8(const VIXIMAGE_T* s, VIXIMAGE_T* d) {
  return planarToPacked(s, d, VIX_FMT_I420, VIX_FMT_BGRA, 1, 2);
}
int VixColorYV12toBGRAu8(const VIXIMAGE_T* s, VIXIMAGE_T* d) {
  // YV12 stores Cr before Cb, so the plane numbers are swapped compared with I420.
  return planarToPacked(s, d, VIX_FMT_YV12, VIX_FMT_BGRA, 2, 1);
}

void VixColorRGBxx2Gray(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcStride, int32_t dstStride, int32_t swap, int32_t srcPixelBytes) {
  // The weights sum to 65535, one short of 65536, so white comes out as 254. A non-zero swap is
  // for pixels with blue first.
  const uint32_t w0 = swap ? 7471 : 19595, w2 = swap ? 19595 : 7471;
  // Any pixel size other than 4 is treated as 3 bytes.
  const int step = srcPixelBytes == 4 ? 4 : 3;
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * srcStride;
    uint8_t* o = dst + static_cast<size_t>(y) * dstStride;
    for (int x = 0; x < width; ++x, s += step)
      o[x] = static_cast<uint8_t>((w0 * s[0] + 38469u * s[1] + w2 * s[2]) >> 16);
  }
}

// Writes three bytes per pixel. The factors of A and Bp each sum to zero, so greys land on 127.5,
// stored as 127, and the scales keep both within 0..255 without a clamp.
void VixColorRGBA2LAB(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcStride, int32_t dstStride, int32_t swap, int32_t srcPixelBytes) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * srcStride;
    uint8_t* o = dst + static_cast<size_t>(y) * dstStride;
    for (int x = 0; x < width; ++x, s += srcPixelBytes, o += 3) {
      const float R = swap ? s[2] : s[0], G = s[1], B = swap ? s[0] : s[2];
      const float L = 0.2126f * R + 0.7152f * G + 0.0722f * B;
      const float A = (0.2213f * R - 0.339f * G + 0.1177f * B) * 1.4749f + 127.5f;
      const float Bp = (0.1949f * R + 0.6057f * G - 0.8006f * B) * 0.6245f + 127.5f;
      o[0] = static_cast<uint8_t>(static_cast<int>(L));
      o[1] = static_cast<uint8_t>(static_cast<int>(A));
      o[2] = static_cast<uint8_t>(static_cast<int>(Bp));
    }
  }
}

// Approximate inverse of VixColorRGBA2LAB; because that function truncates, greys shift a little:
// 100, 127, 127 returns as 98, 100, 100. Only three bytes of each pixel are written, so a fourth
// keeps its old value.
void VixColorLAB2RGBA(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcStride, int32_t dstStride, int32_t swap, int32_t dstPixelBytes) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * srcStride;
    uint8_t* o = dst + static_cast<size_t>(y) * dstStride;
    for (int x = 0; x < width; ++x, s += 3, o += dstPixelBytes) {
      const float L = s[0];
      const float d = (s[1] - 127.5f) * 0.682353f, e = (s[2] - 127.5f) * 1.607843f;
      const uint8_t R = clamp255(static_cast<int>(L + (3.079895f * d + 0.5429077f * e)));
      const uint8_t G = clamp255(static_cast<int>(L - (0.92089844f * d + 0.045196533f * e)));
      const uint8_t B = clamp255(static_cast<int>(L + (0.05310059f * d - 1.1510925f * e)));
      o[0] = swap ? B : R;
      o[1] = G;
      o[2] = swap ? R : B;
    }
  }
}

// Subtracts the smaller byte from the larger, so the result cannot wrap. A null pointer or a
// length of zero or less writes nothing.
void VixAbsDiff(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t length) {
  if (!a || !b || !out) return;
  for (int32_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
}
