#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "editsdk/soften/NLM.h"
#include "editsdk/soften/orvixSoften.h"

namespace {

// The soften put together from its parts with the radii and the guided
// filter's epsilon written out: search radius a and patch radius b on every
// denoised level (level 1 and up), and ε = (2.55 + t · skin)² on the size of
// level 2 with t = 0.001 + 0.001728 · s, at most 0.002728.
cv::Mat referenceSoften(const cv::Mat& rgb, const cv::Mat& skin, int a, int b, float s,
                        const softenInternal& tables) {
  const int W = rgb.cols, H = rgb.rows, levels = 3;
  const size_t px = static_cast<size_t>(W) * H;
  VixPyrSampler sampler(W, H, PYR_DOWN_161);
  VixIntegralPyramidu8 G(W, H, levels, nullptr, 0, nullptr, &sampler, PYR_DOWN_161);
  for (size_t i = 0; i < px; ++i) {
    const uint8_t* c = rgb.data + 3 * i;
    G.level(0)->planes[0][i] = static_cast<uint8_t>(((c[0] + c[1] + c[2]) * 21845) >> 16);
  }
  G.generatePyramid();
  cv::Mat skinCopy = skin.clone();
  VixIntegralPyramidu8 M(skin.cols, skin.rows, levels - 1, skinCopy.data, 0, nullptr, &sampler, PYR_DOWN_161);
  M.generatePyramid();
  const VixImg* m1 = M.level(1);
  const float t = std::min(0.001728f * s + 0.001f, 0.002728f);
  std::vector<float> eps(static_cast<size_t>(m1->width) * m1->height);
  softenInternal::gf_initMask(m1->planes[0], eps.data(), m1->width, m1->height, t, 0.01f);

  std::vector<uint32_t> q(256);
  for (int m = 0; m < 256; ++m) q[m] = static_cast<uint32_t>((1 + 3 * (1 - m / 255.0)) * 65536);
  VixMTEngine* pool = VixMTEngineInit(2);
  std::vector<uint8_t*> maps[levels];
  for (int i = 1; i < levels; ++i) {
    const VixImg* g = G.level(i);
    newNlm sad(g->planes[0], nullptr, g->width, g->height, a, b, &maps[i], nullptr, nullptr, 0,
               M.level(i - 1)->planes[0], q.data());
    sad.newNlmCalcSad(pool);
  }
  const auto inv = nlmInverseWeightTable();

  cv::Mat out(H, W, CV_8UC3);
  VixIntegralPyramidu8 P(W, H, levels, nullptr, 0, nullptr, &sampler, PYR_DOWN_161);
  for (int c = 0; c < 3; ++c) {
    for (size_t i = 0; i < px; ++i) P.level(0)->planes[0][i] = rgb.data[3 * i + c];
    P.generatePyramid();
    const VixImg* top = P.level(levels - 1);
    std::vector<uint8_t> C(top->planes[0], top->planes[0] + static_cast<size_t>(top->width) * top->height);
    for (int w = levels - 1; w >= 1; --w) {
      const VixImg* Ow = P.level(w);
      const VixImg* Of = P.level(w - 1);
      std::vector<uint8_t> D(C.size());
      newNlm den(C.data(), D.data(), Ow->width, Ow->height, a, b, &maps[w], inv.data(), tables.weightTable(w), 0,
                 nullptr, nullptr);
      den.newNlmDenoise(pool);
      const size_t fn = static_cast<size_t>(Of->width) * Of->height;
      std::vector<uint8_t> upD(fn), upO(fn), next(fn);
      sampler.UpSample(D.data(), Ow->width, Ow->height, Ow->width, upD.data(), Of->width, Of->height, Of->width);
      sampler.UpSample(Ow->planes[0], Ow->width, Ow->height, Ow->width, upO.data(), Of->width, Of->height, Of->width);
      for (size_t i = 0; i < fn; ++i) next[i] = static_cast<uint8_t>(std::clamp(Of->planes[0][i] + upD[i] - upO[i], 0, 255));
      C.swap(next);
    }
    const cv::Mat c0(H, W, CV_8U, C.data());
    cv::Mat r;
    const myFastGuidedFilter gf{W, H, P.level(2)->width, P.level(2)->height, 4, 6.5025f, 4};
    gf.smooth(c0, r, eps.data());
    for (size_t i = 0; i < px; ++i) out.data[3 * i + c] = r.data[i];
  }
  VixMTEngineUninit(pool);
  for (auto& l : maps)
    for (auto* p : l) VixFree(p);
  return out;
}

}  // namespace

// A textured 300 × 257 photo (three levels) under a skin map that runs from 0
// to 255 across the face: a search or patch radius one off, or another
// epsilon slope, offset or limit, moves pixels of the result.
TEST(SoftenReference, RadiiAndGuidedEpsilonFollowTheStrength) {
  const int W = 300, H = 257;
  cv::Mat rgb(H, W, CV_8UC3);
  cv::RNG rng(29);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // stripes with a period of 3 and 5 pixels on the half and quarter sizes, plus noise
      const int base = 110 + ((x / 6) % 3) * 14 + ((y / 20) % 2) * 9 + (x > W / 2 ? 40 : 0);
      for (int k = 0; k < 3; ++k)
        rgb.at<cv::Vec3b>(y, x)[k] = cv::saturate_cast<uint8_t>(base - 25 * k + rng.gaussian(10));
    }
  cv::Mat skin((H + 1) / 2, (W + 1) / 2, CV_8U);
  for (int y = 0; y < skin.rows; ++y)
    for (int x = 0; x < skin.cols; ++x) skin.at<uint8_t>(y, x) = static_cast<uint8_t>(std::min(255, 2 * x + y / 4));

  struct Case { int mode, strength, a, b; };
  const Case cases[] = {
      {1, 300, 2, 2},   // the callers' mode
      {1, 1000, 2, 2},  // t = 0.002728, the limit reached exactly
      {1, 1500, 2, 2},  // the limit holds t at 0.002728 (0.003592 unlimited)
      {0, 600, 3, 5},   // the wider mode
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " strength " + std::to_string(c.strength));
    cv::Mat out(H, W, CV_8UC3, cv::Scalar(0, 0, 0)), skinIn = skin.clone();
    VixImg img(VIX_FMT_RGB, W, H, rgb.data), dst(VIX_FMT_RGB, W, H, out.data);
    VixImg sk(VIX_FMT_GRAY, skin.cols, skin.rows, skinIn.data);
    softenInternal s;
    ASSERT_TRUE(s.soften(&img, &dst, &sk, nullptr, nullptr, c.mode, 500, c.strength));
    ASSERT_EQ(s.levelCount(), 3);
    const cv::Mat want = referenceSoften(rgb, skin, c.a, c.b, c.strength / 1000.0f, s);
    EXPECT_EQ(cv::norm(out, want, cv::NORM_INF), 0);
    EXPECT_GT(cv::norm(out, rgb, cv::NORM_L1), 0);
  }
}
