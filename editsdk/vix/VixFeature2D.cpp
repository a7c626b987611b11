/*
 * Tracks points from one grayscale image to the next by matching a small window around each, from
 * the coarsest pyramid level down to full size. Each call builds or reuses two bordered pyramids,
 * then per point and level computes the window's gradients once and repeatedly solves a 2 x 2
 * system for the remaining shift. The patch helpers pass data through member buffers, so the
 * derivative step must run before the gradient sums, and those before the mismatch step. At the
 * end of a completed call the pyramids swap roles, which lets the following call reuse this one's
 * next image as its previous.
 */
#include "editsdk/vix/VixFeature2D.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editsdk/vix/VixAlg.h"

VixOpticalFlowPyrLk::VixOpticalFlowPyrLk(int32_t width, int32_t height, VixSize window,
                                         int32_t maxLevel, VixTermCriteria criteria)
    : m_win(window), m_maxLevel(maxLevel), m_type(criteria.type), m_width(width), m_height(height) {
  // An early return leaves m_valid false, and tracking then reports points as lost. The limit of 8
  // matches the nine entries of m_scales.
  if (maxLevel < 0 || maxLevel > 8 || window.width < 3 || window.height < 3 || width < 3 || height < 3)
    return;
  // One extra row and column, because bilinear interpolation of a window pixel also reads its
  // right and lower neighbours.
  const size_t patch = static_cast<size_t>(window.width + 1) * (window.height + 1);
  m_ix.assign(patch, 0);
  m_iy.assign(patch, 0);
  const size_t win = static_cast<size_t>(window.width) * window.height;
  m_pI.assign(win, 0);
  m_pIx.assign(win, 0);
  m_pIy.assign(win, 0);
  float s = 1;
  for (float& v : m_scales) {
    v = s;
    s *= 0.5f;
  }
  m_sampler = std::make_unique<VixPyrSampler>(width, height, PYR_DOWN_14641);
  m_iterations = (criteria.type & 1) ? std::clamp(criteria.maxCount, 0, 100) : 30;
  const double eps = (criteria.type & 2) ? std::clamp(criteria.epsilon, 0.0, 10.0) : 0.01;
  // Squared once here so the loop can compare it with dx * dx + dy * dy without a square root.
  m_eps2 = eps * eps;
  m_valid = true;
}

VixOpticalFlowPyrLk::~VixOpticalFlowPyrLk() = default;

void VixOpticalFlowPyrLk::VixSwapBuff() { std::swap(m_prevPyr, m_nextPyr); }

// Fills pyr from level 0 upwards and returns the highest level built. Images are allocated on
// first use and refilled by later calls, which works because the caller accepts only the size
// given at construction.
int32_t VixOpticalFlowPyrLk::buildPyramid(const VixImg& img, std::vector<std::unique_ptr<VixImg>>& pyr) {
  const int ww = m_win.width, wh = m_win.height;
  int w = img.width, h = img.height;
  // Each level carries a border of one window on every side, so windows near the image edge still
  // read valid memory. Levels must be requested in order, since a new one is appended at the end.
  auto level = [&](size_t i, int iw, int ih) -> VixImg* {
    if (pyr.size() <= i) {
      pyr.emplace_back(std::make_unique<VixImg>(VIX_FMT_GRAY, iw + 2 * ww, ih + 2 * wh));
      VixImg* l = pyr.back().get();
      if (l->planes[0]) std::memset(l->planes[0], 0, static_cast<size_t>(l->strides[0]) * l->height);
    }
    return pyr[i].get();
  };
  VixImg* l0 = level(0, w, h);
  if (!l0->planes[0]) return 0;
  VixCopyMakeBorderU8(img.planes[0], w, h, img.strides[0], l0->planes[0], l0->width, l0->height, l0->strides[0]);
  int nw = (w + 1) / 2, nh = (h + 1) / 2;
  // A level is built only if it is larger than the window on both axes. For 100 x 80 and a 21 x 21
  // window, level 1 is 50 x 40, but level 2 would be 25 x 20, so the top level is 1.
  if (ww >= nw || wh >= nh) return 0;
  if (m_maxLevel <= 0) return m_maxLevel;
  int top = 0;
  for (int i = 1; i <= m_maxLevel; ++i) {
    VixImg* prev = pyr[i - 1].get();
    VixImg* cur = level(i, nw, nh);
    if (!cur->planes[0]) break;
    // Skips the border, so only real pixels are downsampled; the border of the new level is filled
    // afterwards from its own content.
    const uint8_t* src = prev->planes[0] + static_cast<size_t>(wh) * prev->strides[0] + ww;
    uint8_t* dst = cur->planes[0] + static_cast<size_t>(wh) * cur->strides[0] + ww;
    m_sampler->DownSample(src, w, h, prev->strides[0], dst, cur->strides[0]);
    VixMakeBorderU8(cur->planes[0], cur->width, cur->height, cur->strides[0], ww, wh);
    top = i;
    w = nw;
    h = nh;
    nw = (w + 1) / 2;
    nh = (h + 1) / 2;
    if (ww >= nw || wh >= nh) break;
  }
  return top;
}

void VixOpticalFlowPyrLk::VixCalcIxIy(const uint8_t* p, int32_t stride) {
  const int W = m_win.width + 1, H = m_win.height + 1;
  // Column x is stored at index x + 1, so x = -1 fits. The patch is read one pixel beyond its
  // (window + 1)^2 area on all sides, which the caller's bounds check allows for.
  std::vector<int> s(W + 2), d(W + 2);
  for (int y = 0; y < H; ++y) {
    const uint8_t* c = p + static_cast<ptrdiff_t>(y) * stride;
    for (int x = -1; x <= W; ++x) {
      const int up = c[x - stride], mid = c[x], dn = c[x + stride];
      s[x + 1] = 3 * (up + dn) + 10 * mid;
      d[x + 1] = dn - up;
    }
    for (int x = 0; x < W; ++x) {
      // The kernel weights sum to 16 per side, so values stay within 16 * 255 = 4080 and fit
      // int16_t.
      m_ix[static_cast<size_t>(y) * W + x] = static_cast<int16_t>(s[x + 2] - s[x]);
      m_iy[static_cast<size_t>(y) * W + x] = static_cast<int16_t>(3 * (d[x] + d[x + 2]) + 10 * d[x + 1]);
    }
  }
}

void VixOpticalFlowPyrLk::VixCalcIxIyAxx(const uint8_t* p, int32_t stride, int32_t ax, int32_t ay,
                                         double& A11, double& A12, double& A22) {
  // The four weights sum to 256 * 256 = 65536, which makes a shift by 16 a plain average.
  const int w00 = (256 - ax) * (256 - ay), w01 = ax * (256 - ay), w10 = (256 - ax) * ay, w11 = ax * ay;
  const int W = m_win.width + 1;
  int64_t a11 = 0, a12 = 0, a22 = 0;
  for (int y = 0; y < m_win.height; ++y) {
    const uint8_t* r0 = p + static_cast<ptrdiff_t>(y) * stride;
    const uint8_t* r1 = r0 + stride;
    for (int x = 0; x < m_win.width; ++x) {
      const size_t i = static_cast<size_t>(y) * m_win.width + x;
      // Shifting by 11 instead of 16 keeps five fractional bits, so intensities are scaled by 32
      // like the derivatives.
      m_pI[i] = static_cast<int16_t>((r0[x] * w00 + r0[x + 1] * w01 + r1[x] * w10 + r1[x + 1] * w11) >> 11);
      const size_t j = static_cast<size_t>(y) * W + x;
      const int ix = (m_ix[j] * w00 + m_ix[j + 1] * w01 + m_ix[j + W] * w10 + m_ix[j + W + 1] * w11) >> 16;
      const int iy = (m_iy[j] * w00 + m_iy[j + 1] * w01 + m_iy[j + W] * w10 + m_iy[j + W + 1] * w11) >> 16;
      m_pIx[i] = static_cast<int16_t>(ix);
      m_pIy[i] = static_cast<int16_t>(iy);
      a11 += ix * ix;
      a12 += ix * iy;
      a22 += iy * iy;
    }
  }
  // VixCalcBx must use the same scale: it cancels in the solved shift, but the determinant and
  // eigenvalue thresholds depend on it.
  const double scale = 1.0 / (1 << 20);
  A11 = a11 * scale;
  A12 = a12 * scale;
  A22 = a22 * scale;
}

void VixOpticalFlowPyrLk::VixCalcBx(const uint8_t* p, int32_t stride, int32_t ax, int32_t ay,
                                    double& b1, double& b2) {
  const int w00 = (256 - ax) * (256 - ay), w01 = ax * (256 - ay), w10 = (256 - ax) * ay, w11 = ax * ay;
  int64_t s1 = 0, s2 = 0;
  for (int y = 0; y < m_win.height; ++y) {
    const uint8_t* r0 = p + static_cast<ptrdiff_t>(y) * stride;
    const uint8_t* r1 = r0 + stride;
    for (int x = 0; x < m_win.width; ++x) {
      const size_t i = static_cast<size_t>(y) * m_win.width + x;
      const int J = (r0[x] * w00 + r0[x + 1] * w01 + r1[x] * w10 + r1[x + 1] * w11) >> 11;
      // Next minus previous, using the window VixCalcIxIyAxx stored. The sign matters, because the
      // solver negates the result.
      const int diff = J - m_pI[i];
      s1 += diff * m_pIx[i];
      s2 += diff * m_pIy[i];
    }
  }
  const double scale = 1.0 / (1 << 20);
  b1 = s1 * scale;
  b2 = s2 * scale;
}

void VixOpticalFlowPyrLk::VixCalcOpticalFlowPyrLK(const VixImg& prev, const VixImg& next,
                                                  const VixPoint2D32f* prevPts, VixPoint2D32f* nextPts,
                                                  uint8_t* status, float*, int32_t count, int32_t flags) {
  if (count <= 0) return;
  // Nothing can be tracked: every point asked for is reported lost, not kept.
  auto loseAll = [&] {
    // With flag 8, entries that were not 1 were never asked for and keep their value.
    for (int32_t k = 0; k < count; ++k)
      if (!(flags & 8) || status[k] == 1) status[k] = 0;
  };
  if (!m_valid || prev.width != m_width || prev.height != m_height || next.width != m_width ||
      next.height != m_height || !prev.planes[0] || !next.planes[0]) {
    loseAll();  // every image must have the size given at construction
    return;
  }
  if (!(flags & 8)) std::fill(status, status + count, 1);
  int top = m_maxLevel;
  if (!(flags & 2)) top = buildPyramid(prev, m_prevPyr);
  if (!(flags & 4)) top = buildPyramid(next, m_nextPyr);
  // A reused pyramid may have fewer levels than requested, or none, so the top is capped to what
  // both hold.
  top = std::min<int>(top, static_cast<int>(std::min(m_prevPyr.size(), m_nextPyr.size())) - 1);
  if (top < 0) {
    loseAll();  // a reused pyramid that was never built
    return;
  }
  // The lowered limit persists, so later calls do not try levels above it.
  m_maxLevel = std::max(top, 0);
  if (!(flags & 1)) std::copy(prevPts, prevPts + count, nextPts);
  const int ww = m_win.width, wh = m_win.height;
  const int hw = (ww - 1) / 2, hh = (wh - 1) / 2;
  for (int32_t k = 0; k < count; ++k) {
    if (status[k] != 1) continue;
    // Halved once more because each level doubles the estimate on entry. For x = 40 and top = 2
    // this starts at 5 and becomes 10, 20 and finally 40 at level 0.
    float ex = nextPts[k].x * m_scales[top] * 0.5f, ey = nextPts[k].y * m_scales[top] * 0.5f;
    bool lost = false;
    for (int lvl = top; lvl >= 0 && !lost; --lvl) {
      const VixImg* P = m_prevPyr[lvl].get();
      const VixImg* N = m_nextPyr[lvl].get();
      const float px = prevPts[k].x * m_scales[lvl], py = prevPts[k].y * m_scales[lvl];
      // Far outside any image (or not a number): lost before the integer part overflows.
      if (!(std::abs(px) < 1e8f && std::abs(py) < 1e8f) || !P->planes[0] || !N->planes[0]) {
        lost = true;
        break;
      }
      const int ix = static_cast<int>(px), iy = static_cast<int>(py);
      // Top-left corner of the window in bordered coordinates: the border width shifts the origin
      // and half a window centres it on the point.
      const int ox = ww + ix - hw, oy = wh + iy - hh;
      if (ox < 1 || oy < 1 || ox + ww >= P->width - 1 || oy + wh >= P->height - 1) {
        lost = true;
        break;
      }
      const uint8_t* patch = P->planes[0] + static_cast<size_t>(oy) * P->strides[0] + ox;
      VixCalcIxIy(patch, P->strides[0]);
      const int ax = static_cast<int>(std::floor((px - ix) * 256 + 0.5f));
      const int ay = static_cast<int>(std::floor((py - iy) * 256 + 0.5f));
      double A11, A12, A22;
      VixCalcIxIyAxx(patch, P->strides[0], ax, ay, A11, A12, A22);
      const double D = A11 * A22 - A12 * A12;
      const double minEig = (A11 + A22 - std::sqrt((A11 - A22) * (A11 - A22) + 4 * A12 * A12)) / (2.0 * ww * wh);
      // A flat patch, or one with a single edge direction, does not fix the shift on both axes. D
      // is also the divisor below, so near-zero values must stop here.
      if (D < 1.1920929e-7 || minEig < m_minEig) {
        lost = true;
        break;
      }
      ex *= 2;
      ey *= 2;
      double pdx = 0, pdy = 0;
      for (int it = 0; it < m_iterations; ++it) {
        if (!(std::abs(ex) < 1e8f && std::abs(ey) < 1e8f)) {
          lost = true;
          break;
        }
        const int jx = static_cast<int>(ex), jy = static_cast<int>(ey);
        const int nx = jx + ww - hw, ny = jy + wh - hh;
        // Looser than the check on the previous image, since only interpolation reads this patch
        // and it needs no ring for derivatives.
        if (nx < 0 || ny < 0 || nx + ww >= N->width || ny + wh >= N->height) {
          lost = true;
          break;
        }
        const int bx = static_cast<int>(std::floor((ex - jx) * 256 + 0.5f));
        const int by = static_cast<int>(std::floor((ey - jy) * 256 + 0.5f));
        double b1, b2;
        VixCalcBx(N->planes[0] + static_cast<size_t>(ny) * N->strides[0] + nx, N->strides[0], bx, by, b1, b2);
        // Solves A * d = -b by Cramer's rule.
        const double dx = (A12 * b2 - A22 * b1) / D, dy = (A12 * b1 - A11 * b2) / D;
        ex = static_cast<float>(ex + dx);
        ey = static_cast<float>(ey + dy);
        if (dx * dx + dy * dy <= m_eps2) break;
        // Two successive steps that nearly cancel mean the estimate is oscillating. Steps of 0.2
        // and then -0.2 end halfway, by taking back half of the last one.
        if (it > 0 && std::abs(dx + pdx) < 0.01 && std::abs(dy + pdy) < 0.01) {
          ex = static_cast<float>(ex - dx * 0.5);
          ey = static_cast<float>(ey - dy * 0.5);
          break;
        }
        pdx = dx;
        pdy = dy;
      }
    }
    if (lost) {
      // nextPts keeps the starting estimate for a lost point; it is written only on success.
      status[k] = 0;
    } else {
      nextPts[k] = {ex, ey};
    }
  }
  VixSwapBuff();
}
