#include "editsdk/vix/VixPyramid.h"

#include <algorithm>
#include <cstring>

namespace {

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Horizontal halving of one row into out (ceil(w/2) values).
void downRow(const uint8_t* p, int w, uint16_t* out, PYR_DOWN_TYPE k) {
  const int ow = (w + 1) / 2;
  for (int x = 0; x < ow; ++x) {
    const int c = 2 * x;
    if (k == PYR_DOWN_161) {
      const int l = c - 1 < 0 ? 0 : c - 1;
      // an odd row mirrors its last column; an even one has every neighbour
      const int r = c + 1 < w ? c + 1 : std::max(0, w - 2);
      out[x] = static_cast<uint16_t>(p[l] + 6 * p[c] + p[r]);
    } else {
      out[x] = static_cast<uint16_t>(p[clampi(c - 2, 0, w - 1)] + 4 * p[clampi(c - 1, 0, w - 1)] +
                                     6 * p[c] + 4 * p[clampi(c + 1, 0, w - 1)] +
                                     p[clampi(c + 2, 0, w - 1)]);
    }
  }
}

}  // namespace

VixPyrSampler::VixPyrSampler(int32_t width, int32_t, PYR_DOWN_TYPE kernel)
    : m_w8((std::max(width, 1) + 7) & ~7), m_kernel(kernel) {
  m_rows = static_cast<uint16_t*>(VixMalloc(static_cast<uint32_t>(5 * m_w8 * sizeof(uint16_t))));
}

VixPyrSampler::~VixPyrSampler() { VixFree(m_rows); }

void VixPyrSampler::DownSample(const uint8_t* src, int32_t w, int32_t h, int32_t srcStride,
                               uint8_t* dst, int32_t dstStride) {
  if (!m_rows || w <= 0 || h <= 0 || w > m_w8) return;
  const int ow = (w + 1) / 2, oh = (h + 1) / 2;
  const int taps = m_kernel == PYR_DOWN_161 ? 3 : 5;
  // Rows are filtered once and kept in a rotating set of five, keyed by row index.
  int cached[5] = {-1, -1, -1, -1, -1};
  auto row = [&](int r) -> const uint16_t* {
    const int slot = ((r % 5) + 5) % 5;
    uint16_t* buf = m_rows + slot * m_w8;
    if (cached[slot] != r) {
      downRow(src + static_cast<size_t>(r) * srcStride, w, buf, m_kernel);
      cached[slot] = r;
    }
    return buf;
  };
  for (int j = 0; j < oh; ++j) {
    const int c = 2 * j;
    uint8_t* o = dst + static_cast<size_t>(j) * dstStride;
    if (taps == 3) {
      const int up = c - 1 < 0 ? 0 : c - 1;
      const int dn = c + 1 < h ? c + 1 : h - 1;  // odd height repeats its last row
      const uint16_t *a = row(up), *b = row(c), *d = row(dn);
      for (int x = 0; x < ow; ++x) o[x] = static_cast<uint8_t>((a[x] + 6 * b[x] + d[x]) >> 6);
    } else {
      const int r0 = clampi(c - 2, 0, h - 1), r1 = clampi(c - 1, 0, h - 1), r3 = clampi(c + 1, 0, h - 1),
                r4 = clampi(c + 2, 0, h - 1);
      const uint16_t* pr[5];
      const int idx[5] = {r0, r1, c, r3, r4};
      for (int t = 0; t < 5; ++t) pr[t] = row(idx[t]);
      for (int x = 0; x < ow; ++x)
        o[x] = static_cast<uint8_t>((pr[0][x] + 4 * pr[1][x] + 6 * pr[2][x] + 4 * pr[3][x] + pr[4][x]) >> 8);
    }
  }
}

void VixPyrSampler::UpSample(const uint8_t* src, int32_t sw, int32_t sh, int32_t, uint8_t* dst,
                             int32_t W, int32_t H, int32_t) {
  if (!m_rows || W <= 0 || H <= 0 || sw <= 0 || sh <= 0 || W > m_w8) return;
  const int n = sw, nh = sh;
  int cached[5] = {-1, -1, -1, -1, -1};
  auto gRow = [&](int y) -> const uint16_t* {
    const int slot = y % 5;
    uint16_t* g = m_rows + slot * m_w8;
    if (cached[slot] == y) return g;
    cached[slot] = y;
    const uint8_t* s = src + static_cast<size_t>(y) * sw;
    for (int X = 0; X < W; ++X) {
      const int x = X / 2;
      const int s0 = s[std::min(x, n - 1)];
      const int s1 = s[std::min(x + 1, n - 1)];
      if (m_kernel == PYR_DOWN_161) {
        g[X] = static_cast<uint16_t>((X & 1) ? 4 * (s0 + s1) : 8 * s0);
      } else {
        const int sm = s[std::max(x - 1, 0)];
        g[X] = static_cast<uint16_t>((X & 1) ? 4 * (s0 + s1) : sm + 6 * s0 + s1);
      }
    }
    return g;
  };
  for (int Y = 0; Y < H; ++Y) {
    const int y = Y / 2;
    const uint16_t* gm = gRow(std::max(y - 1, 0));
    const uint16_t* g0 = gRow(std::min(y, nh - 1));
    const uint16_t* g1 = gRow(std::min(y + 1, nh - 1));
    uint8_t* o = dst + static_cast<size_t>(Y) * W;
    for (int X = 0; X < W; ++X) {
      int v;
      if (m_kernel == PYR_DOWN_161)
        v = (Y & 1) ? (g0[X] + g1[X]) >> 4 : g0[X] >> 3;
      else
        v = (Y & 1) ? (g0[X] + g1[X]) >> 4 : (gm[X] + 6 * g0[X] + g1[X]) >> 6;
      o[X] = static_cast<uint8_t>(v);
    }
  }
}

VixIntegralPyramidu8::VixIntegralPyramidu8(int32_t width, int32_t height, int32_t levels,
                                           uint8_t* src, int32_t copy, void*,
                                           VixPyrSampler* sampler, PYR_DOWN_TYPE kernel)
    : m_kernel(kernel) {
  levels = std::clamp(levels, 0, 12);
  int m = 0;
  for (int d = std::min(width, height); d >= 5; d /= 2) ++m;
  m_count = std::min(levels, m);
  if (m_count == 0) return;
  if (src && copy != 1) {
    m_levels[0] = new VixImg(VIX_FMT_GRAY, width, height, src);
  } else {
    m_levels[0] = new VixImg(VIX_FMT_GRAY, width, height);
  }
  int w = width, h = height;
  // A plane too large to allocate leaves no pyramid rather than a level
  // without pixels.
  for (int i = 0; i < m_count; ++i) {
    if (i > 0) {
      w = (w + 1) / 2;
      h = (h + 1) / 2;
      m_levels[i] = new VixImg(VIX_FMT_GRAY, w, h);
    }
    if (m_levels[i]->planes[0]) continue;
    for (auto*& l : m_levels) {
      delete l;
      l = nullptr;
    }
    m_count = 0;
    return;
  }
  if (copy == 1 && src) std::memcpy(m_levels[0]->planes[0], src, static_cast<size_t>(width) * height);
  if (sampler) {
    m_sampler = sampler;
  } else {
    m_sampler = new VixPyrSampler(width, height, kernel);
    m_ownsSampler = 1;
  }
}

VixIntegralPyramidu8::~VixIntegralPyramidu8() {
  for (auto* l : m_levels) delete l;
  if (m_ownsSampler) delete m_sampler;
}

void VixIntegralPyramidu8::generatePyramid() {
  for (int i = 0; i + 1 < m_count; ++i) {
    const VixImg* a = m_levels[i];
    VixImg* b = m_levels[i + 1];
    m_sampler->DownSample(a->planes[0], a->width, a->height, a->strides[0], b->planes[0], b->strides[0]);
  }
}
