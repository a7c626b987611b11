/*
 * Softens skin by denoising the three colour bytes over an image pyramid, coarsest level first.
 * soften() computes patch differences once on a grey pyramid, steered by the skin map, and the
 * three channels reuse them. Each level's change is carried into the next finer level, and a
 * guided filter finishes the full-size plane. The order matters: the skin map is refined before
 * its pyramid is built, and the strength is set before the epsilon map and the weight tables are
 * made from it. The pool, sampler, difference maps and epsilon map live for one call.
 */
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "editsdk/soften/NLM.h"
#include "editsdk/soften/orvixSoften.h"
#include "editsdk/vix/VixCurve.h"

namespace {

bool isPacked(uint32_t f) { return f >= VIX_FMT_RGB && f <= VIX_FMT_BGRA; }

int pixelBytes(uint32_t f) { return f == VIX_FMT_RGBA || f == VIX_FMT_BGRA ? 4 : 3; }

double dist(cv::Point a, cv::Point b) { return std::hypot(static_cast<double>(a.x - b.x), static_cast<double>(a.y - b.y)); }

// Jaw line of the outline into the half-resolution feature mask.
void drawJawLine(const keyPts_t& k, uint8_t* mask, int w, int h) {
  const auto& outline = k.faceOutline.outlinePts;
  // The brush radius is a sixteenth of the mean eye width: eyes of 48 and 56 give 52 / 16 = 3.25,
  // so 3.
  int r = static_cast<int>(static_cast<float>((dist(k.leftEye.startPt, k.leftEye.endPt) +
                                               dist(k.rightEye.startPt, k.rightEye.endPt)) * 0.5) *
                           0.0625f);
  r = std::clamp(r, 1, 7);
  std::vector<VixZT::PointT<float>> pts;
  for (const auto& p : outline) pts.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
  VixZT::VixBezierCurveFitting fit;
  float cx[7], cy[7];
  const int32_t len = fit.BezierCurveFitting(pts.data(), static_cast<int32_t>(pts.size()), cx, cy, 6);
  if (len < 0) return;  // nothing sensible to draw without a fit
  // An odd count gives the line a middle sample at n / 2; len = 100 gives 150 | 1 = 151 points.
  const int n = std::max(7, static_cast<int>(len * 1.5f)) | 1;
  std::vector<VixZT::PointT<float>> line(n);
  fit.BezierInterpolation(cx, cy, line.data(), n, 6);
  const int half = n / 2;
  cv::Mat m(h, w, CV_8U, mask);
  for (int i = 0; i < n; ++i) {
    // Falls from 255 at the first point to 128 at the middle, then rises to 253 at the last for n
    // = 151. refineMask() keeps more of the skin map where this is brighter.
    const int v = i < half ? (255 * half - 127 * i) / half
                           : (128 * (n - half) + 127 * (i - half)) / (n - half);
    cv::circle(m, cv::Point(static_cast<int>(line[i].x), static_cast<int>(line[i].y)), r,
               cv::Scalar(v), -1, cv::LINE_8);
  }
}

}  // namespace

softenInternal::~softenInternal() {
  freeDiffMaps();
  delete[] m_eps;
  delete m_sampler;
  if (m_pool) VixMTEngineUninit(m_pool);
}

// The lists must be emptied as well as freed, because the difference pass appends to them and
// soften() takes a non-empty list as usable.
void softenInternal::freeDiffMaps() {
  for (auto& l : m_diffMaps) {
    for (auto* p : l) VixFree(p);
    l.clear();
  }
}

void softenInternal::gf_initMask(const uint8_t* mask, float* out, int32_t width, int32_t height,
                                 float t, float c) {
  const size_t n = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < n; ++i) {
    // Epsilon is a squared tolerance on the 0..255 scale. With c = 0.01 a mask of 0 gives 2.55 *
    // 2.55 = 6.5025; with t = 0.002728 a mask of 255 gives about 10.53.
    const float v = 255.f * c + t * mask[i];
    out[i] = v * v;
  }
}

// Needs m_width and m_height or, with key points, a generated grey pyramid. K must be in half-size
// coordinates, because it picks pixels of level 1. The result can pass 1, up to about 1.144.
void softenInternal::calcAdaptiveStrength(VixIntegralPyramidu8& G, const keyPts_t* K) {
  double estimate;
  if (!K) {
    const double a = std::clamp<double>(static_cast<double>(m_width) * m_height, 120000, 2097152);
    // Without a face the image size decides: 1000 x 1000 pixels give 653.59 / 1101.74 * 500 + 500,
    // about 797, so 0.797.
    estimate = ((std::floor(std::sqrt(a)) - 346.41016) / 1101.7445) * 500 + 500;
  } else {
    const cv::Point A = K->leftEye.auxPt1, B = K->rightEye.auxPt1;
    // An empty bridge puts N at the origin, which leaves no rows between y0 and y1, so only e1
    // counts.
    const cv::Point N = K->nose.bridge.empty() ? cv::Point(0, 0) : K->nose.bridge.back();
    auto side = [](cv::Point p, cv::Point q) {
      const float dx = static_cast<float>(p.x - q.x), dy = static_cast<float>(p.y - q.y);
      return std::floor(std::sqrt(dx * dx + dy * dy));
    };
    const float ab = side(A, B), bn = side(B, N), na = side(N, A);
    const float p = (ab + bn + na) / 2;
    const float rad = p * (p - ab) * (p - bn) * (p - na);
    // Heron's formula on the two eye points and the nose point. Sides rounded down can break the
    // triangle inequality and make the radicand negative, hence the floor at zero.
    const float area = std::floor(std::sqrt(std::max(0.f, rad)));
    const float size = std::clamp(std::floor(std::sqrt(area)), 64.f, 360.f);
    const double e1 = (size - 64) / 296.0 * 300 + 700;
    const VixImg* g1 = G.level(1);
    estimate = e1;
    if (g1) {
      const int gw = g1->width, gh = g1->height;
      const int x0 = std::clamp(std::min({A.x, B.x, N.x}), 0, gw - 1);
      const int x1 = std::clamp(std::max({A.x, B.x, N.x}), 0, gw - 1);
      const int y0 = std::clamp(std::max(A.y, B.y), 0, gh - 1);
      const int y1 = std::clamp(N.y, 0, gh - 1);
      const int64_t n = static_cast<int64_t>(x1 - x0) * (y1 - y0);
      if (x1 > x0 && y1 > y0 && n >= 1) {
        int64_t sum = 0;
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) sum += g1->planes[0][static_cast<size_t>(y) * g1->strides[0] + x];
        const int64_t mu = sum / n;
        int64_t V = 0;
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) {
            const float d = static_cast<float>(g1->planes[0][static_cast<size_t>(y) * g1->strides[0] + x] - mu);
            // The sum passes through float at each step, so it can be rounded beyond 2^24; an
            // integer sum could shift the estimate.
            V = static_cast<int64_t>(static_cast<float>(V) + d * d);
          }
        const double sigma = std::clamp(std::sqrt(static_cast<double>(V / n)), 10.0, 40.0);
        const double e2 = (sigma - 10) / 30 * 850 + 350;
        // Local contrast weighs more than face size: sigma = 25 gives e2 = 775, and with e1 = 850
        // the estimate is about 796.
        estimate = 0.28171998 * e1 + 0.71828 * e2;
      }
    }
  }
  m_adaptive = static_cast<float>(estimate / 1000.0);
}

void softenInternal::refineMask(uint8_t* S, uint8_t* F, int32_t width, int32_t height) {
  cv::Mat s(height, width, CV_8U, S), f(height, width, CV_8U, F), fb;
  cv::blur(f, fb, cv::Size(15, 15), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
  for (int y = 0; y < height; ++y) {
    uint8_t* sr = s.ptr<uint8_t>(y);
    const uint8_t* fr = fb.ptr<uint8_t>(y);
    for (int x = 0; x < width; ++x) {
      // A black mask keeps 49152 / 65536 = 75% of the skin value and a white one nearly all: 200
      // becomes 150 or 199.
      const uint32_t factor = 49152u + 64u * fr[x];
      uint32_t v = (factor * sr[x]) >> 16;
      if (v < 16) v = 0;
      sr[x] = static_cast<uint8_t>(v);
    }
  }
  const int r = std::clamp(static_cast<int>((static_cast<int64_t>(width) * height) / 245760), 2, 24);
  cv::GaussianBlur(s, s, cv::Size(2 * r + 1, 2 * r + 1), 0, 0, cv::BORDER_REFLECT_101);
}

void softenInternal::preCalcWeightTable(VixIntegralPyramidu8& G, VixIntegralPyramidu8* M,
                                        uint32_t* q) {
  // A 16.16 fixed-point factor, from 4.0 at mask 0 down to 1.0 at mask 255.
  for (int m = 0; m <= 255; ++m) q[m] = static_cast<uint32_t>((1 + 3 * (1 - m / 255.0)) * 65536);
  for (int i = 0; i < m_levels; ++i) {
    if (!m_levelOn[i]) continue;
    const VixImg* g = G.level(i);
    // The skin map starts at half size, so its level i - 1 matches grey level i. Grey level 0 has
    // no equal and takes the half-size map with halfMask set to 1.
    const VixImg* mask = M ? M->level(i == 0 ? 0 : i - 1) : nullptr;
    if (!g || !mask) continue;
    newNlm nlm(g->planes[0], nullptr, g->width, g->height, m_a[i], m_b[i], &m_diffMaps[i], nullptr,
               nullptr, i == 0 ? 1 : 0, mask->planes[0], q);
    nlm.newNlmCalcSad(m_pool);
  }
}

void softenInternal::calcNLMLUT() {
  // Curves the stored strength itself (0.5 becomes 0.354), so this must run once per call, and
  // after soften() has used m_s for the epsilon map.
  if (m_s <= 1) m_s = std::pow(m_s, 1.5f);
  const float sp = m_s;
  const float f = std::clamp(0.8f + 0.2f * (1 - sp), 0.8f, 1.0f);
  // At sp = 1, h starts at 48 * 48 = 2304 and shrinks by 0.8 per level, so d = 48 weighs 47 at
  // level 0 and 37 at level 1. At sp = 0, h is still 9, so differences of a few steps keep some
  // weight.
  float h = (45 * sp + 3) * (45 * sp + 3);
  for (int i = 0; i < 5; ++i) {
    for (int d = 0; d < 255; ++d) {
      const float e = 128.f * std::exp(-static_cast<float>(d * d) / h);
      m_weightTables[i][d] = static_cast<uint32_t>(std::floor(static_cast<double>(e) + 0.5));
    }
    m_weightTables[i][255] = 0;
    h *= f;
  }
}

bool softenInternal::soften(VixImg* image, VixImg* output, VixImg* skinMap, VixImg* featureMask,
                            const keyPts_t* keyPoints, int32_t mode, uint32_t reserved,
                            int32_t strength) {
  std::unique_ptr<keyPts_t> halved;
  if (keyPoints) {
    halved = std::make_unique<keyPts_t>();
    facialFeaturesScaleBy2(*keyPoints, *halved);
  }
  // These refusals come before the pool starts, so they need no cleanup and leave the images
  // unchanged.
  if (!image || !skinMap || !output || !image->planes[0] || !skinMap->planes[0] || !output->planes[0]) return false;
  const int W = image->width, H = image->height;
  if (W < 128 || H < 128 || static_cast<int64_t>(W) * H > 16499999 || !isPacked(image->format)) return false;
  if (output->width != W || output->height != H || !isPacked(output->format)) return false;
  const int sw = (W + 1) / 2, sh = (H + 1) / 2;
  if (skinMap->width != sw || skinMap->height != sh) return false;
  // Rows shorter than a row of pixels would be read and written out of place.
  if (image->strides[0] < W * pixelBytes(image->format) || output->strides[0] < W * pixelBytes(output->format) ||
      skinMap->strides[0] < sw)
    return false;
  // An unfit feature mask is ignored, not refused; the skin map is then used unrefined.
  if (featureMask && (featureMask->width != sw || featureMask->height != sh || !featureMask->planes[0]))
    featureMask = nullptr;
  m_width = W;
  m_height = H;
  m_reserved = static_cast<int32_t>(std::min<uint32_t>(reserved, 1000));
  m_bpp = pixelBytes(image->format);
  m_pool = VixMTEngineInit(2);
  if (!m_pool) {
    std::fprintf(stderr, "soften: the worker pool could not start\n");
    return false;
  }
  const int64_t px = static_cast<int64_t>(W) * H;
  // Up to 320 x 240 pixels use 2 levels, up to 800 x 600 use 3, and 2048 x 1792 or more use 5.
  // Levels switched off below are not denoised and only receive the coarser changes.
  m_levels = px < 76801 ? 2 : px < 480001 ? 3 : 4;
  if (px >= 3670016) m_levels = 5;
  m_levelOn[0] = 0;
  for (int i = 1; i < 5; ++i) m_levelOn[i] = 1;
  if (px >= 3670016) m_levelOn[1] = 0;
  for (int i = 0; i < 5; ++i) {
    m_a[i] = mode ? (i == 0 ? 1 : 2) : (i == 0 ? 2 : 3);
    m_b[i] = mode ? 2 : 5;
  }
  m_inv = nlmInverseWeightTable();
  m_sampler = new VixPyrSampler(W, H, PYR_DOWN_161);
  auto G = std::make_unique<VixIntegralPyramidu8>(W, H, m_levels, nullptr, 0, nullptr, m_sampler, PYR_DOWN_161);
  VixIntegralPyramidu8 P(W, H, m_levels, nullptr, 0, nullptr, m_sampler, PYR_DOWN_161);
  const int ss = image->strides[0];
  // The channels are read up front, so the output may be the image itself.
  std::vector<uint8_t> channels(static_cast<size_t>(px) * 3);
  {
    uint8_t* g0 = G->level(0)->planes[0];
    for (int y = 0; y < H; ++y) {
      const uint8_t* row = image->planes[0] + static_cast<size_t>(y) * ss;
      for (int x = 0; x < W; ++x) {
        const uint8_t* c = row + x * m_bpp;
        const size_t i = static_cast<size_t>(y) * W + x;
        for (int k = 0; k < 3; ++k) channels[k * px + i] = c[k];
        // 21845 / 65536 is just under a third, so bytes 100, 100, 100 give 99.
        g0[i] = static_cast<uint8_t>(((c[0] + c[1] + c[2]) * 21845) >> 16);
      }
    }
  }
  G->generatePyramid();
  if (strength >= 0) {
    m_s = strength / 1000.0f;
  } else {
    calcAdaptiveStrength(*G, halved.get());
    m_s = m_adaptive;
  }
  if (featureMask) {
    // The degree 6 fit has 7 control points, hence the minimum of 7 outline points. The line must
    // be in the mask before refineMask() reads it.
    if (halved && halved->faceOutline.outlinePts.size() >= 7)
      drawJawLine(*halved, featureMask->planes[0], sw, sh);
    refineMask(skinMap->planes[0], featureMask->planes[0], sw, sh);
  }
  // skin-map pyramid over the map's own pixels
  std::vector<uint8_t> packedSkin;
  uint8_t* skinPixels = skinMap->planes[0];
  if (skinMap->strides[0] != sw) {
    packedSkin.resize(static_cast<size_t>(sw) * sh);
    for (int y = 0; y < sh; ++y) std::memcpy(&packedSkin[static_cast<size_t>(y) * sw], skinMap->planes[0] + static_cast<size_t>(y) * skinMap->strides[0], sw);
    skinPixels = packedSkin.data();
  }
  VixIntegralPyramidu8 M(sw, sh, m_levels - 1, skinPixels, 0, nullptr, m_sampler, PYR_DOWN_161);
  M.generatePyramid();
  const VixImg* m1 = M.level(1);
  // Level 1 of the skin pyramid is a quarter of the image size, like P.level(2), the size the
  // guided filter works at, so m_eps holds one value for each small pixel.
  if (m_levels >= 3 && m1) {
    const float t = std::clamp(0.001728f * m_s + 0.001f, 0.001f, 0.002728f);
    m_eps = new float[static_cast<size_t>(m1->width) * m1->height];
    gf_initMask(m1->planes[0], m_eps, m1->width, m1->height, t, 0.01f);
  }
  std::vector<uint32_t> q(256);
  preCalcWeightTable(*G, &M, q.data());
  G.reset();
  calcNLMLUT();

  std::vector<uint8_t> R(static_cast<size_t>(px));
  const int obpp = pixelBytes(output->format), os = output->strides[0];
  for (int c = 0; c < 3; ++c) {
    std::memcpy(P.level(0)->planes[0], &channels[c * px], static_cast<size_t>(px));
    P.generatePyramid();
    // coarse to fine: denoise, then put the change back into the finer level
    const VixImg* top = P.level(m_levels - 1);
    std::vector<uint8_t> C(top->planes[0], top->planes[0] + static_cast<size_t>(top->width) * top->height);
    for (int w = m_levels - 1; w >= 1; --w) {
      const VixImg* Ow = P.level(w);
      const VixImg* Ofine = P.level(w - 1);
      std::vector<uint8_t> D;
      // An empty list means the difference pass added no maps here; the level then passes through
      // unchanged.
      if (m_levelOn[w] && !m_diffMaps[w].empty()) {
        D.resize(C.size());
        newNlm nlm(C.data(), D.data(), Ow->width, Ow->height, m_a[w], m_b[w], &m_diffMaps[w],
                   m_inv.data(), m_weightTables[w], 0, nullptr, nullptr);
        nlm.newNlmDenoise(m_pool);
        if (!nlm.valid()) D = C;
      } else {
        D = C;
      }
      const size_t fn = static_cast<size_t>(Ofine->width) * Ofine->height;
      std::vector<uint8_t> upD(fn), upO(fn), next(fn);
      // The denoised and the original level are enlarged alike, so only their difference is added:
      // fine 120, upD 90 and upO 100 give 110. Detail found only in the finer level survives.
      m_sampler->UpSample(D.data(), Ow->width, Ow->height, Ow->width, upD.data(), Ofine->width, Ofine->height, Ofine->width);
      m_sampler->UpSample(Ow->planes[0], Ow->width, Ow->height, Ow->width, upO.data(), Ofine->width, Ofine->height, Ofine->width);
      for (size_t i = 0; i < fn; ++i)
        next[i] = static_cast<uint8_t>(std::clamp(Ofine->planes[0][i] + upD[i] - upO[i], 0, 255));
      C.swap(next);
    }
    const cv::Mat c0(H, W, CV_8U, C.data());
    cv::Mat r(H, W, CV_8U, R.data());
    const VixImg* p2 = P.level(2);
    // Two-level images have no epsilon map and take the constant-epsilon filter.
    if (m_eps && p2) {
      myFastGuidedFilter gf{W, H, p2->width, p2->height, 4, 6.5025f, 4};
      gf.smooth(c0, r, m_eps);
    } else {
      myFastGuidedFilter gf{W, H, std::max(1, W / 4), std::max(1, H / 4), 4, 6.5025f, 4};
      gf.smooth(c0, r);
    }
    for (int y = 0; y < H; ++y) {
      uint8_t* orow = output->planes[0] + static_cast<size_t>(y) * os;
      const uint8_t* rr = R.data() + static_cast<size_t>(y) * W;
      // Only byte c is written, so the fourth byte of a 4-byte output keeps its value.
      for (int x = 0; x < W; ++x) orow[x * obpp + c] = rr[x];
    }
  }
  // Nulling the pointers keeps the destructor from releasing them a second time.
  delete[] m_eps;
  m_eps = nullptr;
  freeDiffMaps();
  delete m_sampler;
  m_sampler = nullptr;
  VixMTEngineUninit(m_pool);
  m_pool = nullptr;
  return true;
}
