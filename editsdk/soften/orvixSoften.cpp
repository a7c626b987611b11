/*
 * Applies the skin soften in two ways: one full pass per call, or one pass whose result is kept so
 * that later strength changes cost only a blend. The blend object softens its copy at the
 * estimated strength, so a blend strength of 1000 means that estimate. Each later call mixes from
 * the two stored copies, not from the image's present pixels, so repeated calls do not build up.
 */
#include "editsdk/soften/orvixSoften.h"

#include <algorithm>
#include <cstring>

struct orvixSoftenAlgAlphaBlend2::Copies {
  VixImg* softened = nullptr;
  VixImg* source = nullptr;
};

bool skinSoftenDirect(VixImg* image, VixImg* output, VixImg* skinMap, VixImg* featureMask,
                      const keyPts_t* keyPoints, int32_t strength) {
  softenInternal s;
  return s.soften(image, output, skinMap, featureMask, keyPoints, 1, 500, strength);
}

orvixSoftenAlgAlphaBlend2::orvixSoftenAlgAlphaBlend2(VixImg* image, VixImg* skinMap,
                                                     VixImg* featureMask,
                                                     const keyPts_t* keyPoints)
    : m_copies(new Copies) {
  // A refused image leaves both copies null, and soften() then returns without touching its
  // target.
  if (!image || !image->planes[0] || image->format < VIX_FMT_RGB || image->format > VIX_FMT_BGRA) return;
  const int W = image->width, H = image->height;
  const int bpp = image->format == VIX_FMT_RGBA || image->format == VIX_FMT_BGRA ? 4 : 3;
  m_copies->softened = new VixImg(VIX_FMT_BGR, W, H);
  m_copies->source = new VixImg(VIX_FMT_BGR, W, H);
  if (!m_copies->softened->planes[0] || !m_copies->source->planes[0]) return;
  for (int y = 0; y < H; ++y) {
    const uint8_t* s = image->planes[0] + static_cast<size_t>(y) * image->strides[0];
    uint8_t* o = m_copies->source->planes[0] + static_cast<size_t>(y) * W * 3;
    for (int x = 0; x < W; ++x) std::memcpy(o + 3 * x, s + bpp * x, 3);
  }
  // Without a soften (refused input) both copies are the source.
  std::memcpy(m_copies->softened->planes[0], m_copies->source->planes[0], static_cast<size_t>(W) * H * 3);
  softenInternal s;
  s.soften(image, m_copies->softened, skinMap, featureMask, keyPoints, 1, 500, -1);
}

orvixSoftenAlgAlphaBlend2::~orvixSoftenAlgAlphaBlend2() {
  delete m_copies->softened;
  delete m_copies->source;
  delete m_copies;
}

void orvixSoftenAlgAlphaBlend2::soften(VixImg* image, int32_t strength) {
  const VixImg* o = m_copies->source;
  const VixImg* t = m_copies->softened;
  if (!image || !o || !t || !o->planes[0] || !image->planes[0]) return;
  if (image->width != o->width || image->height != o->height) return;
  // Only 3- and 4-byte pixels hold the three bytes written back.
  if (image->format < VIX_FMT_RGB || image->format > VIX_FMT_BGRA) return;
  const int bpp = image->format == VIX_FMT_RGBA || image->format == VIX_FMT_BGRA ? 4 : 3;
  const int W = image->width, H = image->height;
  strength = std::clamp(strength, 0, 1000);
  const int w = strength * 128 / 1000;
  // Strengths 0 to 7 give w = 0 (7 * 128 / 1000), which puts the source bytes back.
  if (w == 0) {
    for (int y = 0; y < H; ++y) {
      uint8_t* d = image->planes[0] + static_cast<size_t>(y) * image->strides[0];
      const uint8_t* s = o->planes[0] + static_cast<size_t>(y) * W * 3;
      for (int x = 0; x < W; ++x) {
        std::memcpy(d + bpp * x, s + 3 * x, 3);
        if (bpp == 4) d[bpp * x + 3] = 255;
      }
    }
    return;
  }
  // Packed rows: groups of 8 pixels round, the tail rounds down.
  const size_t n = static_cast<size_t>(W) * H, grouped = n - n % 8;
  uint8_t* d = image->planes[0];
  for (size_t i = 0; i < n; ++i) {
    // With 100 pixels the last 4 form the tail; there ov = 10, tv = 11 and w = 64 give 10, while a
    // grouped pixel gives 11.
    const int round = i < grouped ? 64 : 0;
    for (int c = 0; c < 3; ++c) {
      const int ov = o->planes[0][3 * i + c], tv = t->planes[0][3 * i + c];
      // The weight is in 128ths: strength 500 gives w = 64, so ov = 100 and tv = 60 give (12800 -
      // 2560 + 64) >> 7 = 80.
      d[bpp * i + c] = static_cast<uint8_t>(std::clamp((128 * ov + w * (tv - ov) + round) >> 7, 0, 255));
    }
    if (bpp == 4) d[bpp * i + 3] = 255;
  }
}
