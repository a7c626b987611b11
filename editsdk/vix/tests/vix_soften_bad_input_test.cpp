// The CPU soften, its denoiser and guided filter on tiny planes, odd layouts
// and out-of-range strengths.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "editsdk/soften/NLM.h"
#include "editsdk/soften/orvixSoften.h"

namespace {

// A noisy skin-coloured image with a full skin map.
struct Scene {
  cv::Mat rgb, skin;
  Scene(int w, int h, int channels = 3) {
    rgb.create(h, w, CV_8UC(channels));
    cv::RNG rng(w * 31 + h);
    rng.fill(rgb, cv::RNG::NORMAL, 160, 12);
    skin = cv::Mat((h + 1) / 2, (w + 1) / 2, CV_8U, cv::Scalar(255));
  }
};

}  // namespace

TEST(SoftenBadInput, StridesShorterThanARowAreRefused) {
  Scene s(160, 140);
  const cv::Mat before = s.rgb.clone();
  struct Case { const char* what; int imageStride, outputStride, skinStride; };
  const Case cases[] = {
      {"image", 160 * 3 - 1, 160 * 3, 80},
      {"output", 160 * 3, 160, 80},
      {"skin map", 160 * 3, 160 * 3, 79},
      {"negative image stride", -160 * 3, 160 * 3, 80},
  };
  for (const auto& c : cases) {
    VixImg img(VIX_FMT_RGB, 160, 140, s.rgb.data), skin(VIX_FMT_GRAY, 80, 70, s.skin.data);
    img.strides[0] = c.imageStride;
    skin.strides[0] = c.skinStride;
    cv::Mat out = before.clone();
    VixImg o(VIX_FMT_RGB, 160, 140, out.data);
    o.strides[0] = c.outputStride;
    softenInternal si;
    EXPECT_FALSE(si.soften(&img, &o, &skin, nullptr, nullptr, 1, 500, 500)) << c.what;
    EXPECT_EQ(cv::norm(out, before, cv::NORM_INF), 0) << c.what;
  }
  EXPECT_EQ(cv::norm(s.rgb, before, cv::NORM_INF), 0);
  // Padded rows are a layout, not a fault: a 4-byte output with 8 spare bytes a row.
  cv::Mat padded(140, 160 * 4 + 8, CV_8U, cv::Scalar(0));
  VixImg img(VIX_FMT_RGB, 160, 140, s.rgb.data), skin(VIX_FMT_GRAY, 80, 70, s.skin.data);
  VixImg o(VIX_FMT_RGBA, 160, 140, padded.data);
  o.strides[0] = 160 * 4 + 8;
  softenInternal si;
  EXPECT_TRUE(si.soften(&img, &o, &skin, nullptr, nullptr, 1, 500, 500));
  EXPECT_EQ(cv::countNonZero(padded.colRange(160 * 4, 160 * 4 + 8)), 0);
}

TEST(SoftenBadInput, OutOfRangeStrengthsStayInRange) {
  Scene s(130, 128);
  for (int strength : {INT_MAX, 1000000, 1001, -1, INT_MIN}) {
    cv::Mat img = s.rgb.clone(), skinCopy = s.skin.clone();
    VixImg im(VIX_FMT_RGB, 130, 128, img.data), skin(VIX_FMT_GRAY, 65, 64, skinCopy.data);
    EXPECT_TRUE(skinSoftenDirect(&im, &im, &skin, nullptr, nullptr, strength)) << strength;
    // Still a smoothing of the same picture: near the input, never far from it.
    EXPECT_LT(cv::norm(img, s.rgb, cv::NORM_L1) / img.total(), 40.0) << strength;
  }
}

TEST(SoftenBadInput, BlendRefusesImagesThatAreNotPackedColour) {
  Scene s(130, 130);
  VixImg img(VIX_FMT_RGB, 130, 130, s.rgb.data), skin(VIX_FMT_GRAY, 65, 65, s.skin.data);
  orvixSoftenAlgAlphaBlend2 blend(&img, &skin, nullptr, nullptr);
  // A grey plane of the same size holds a third of the bytes a blend writes.
  std::vector<uint8_t> gray(130 * 130 + 64, 9);
  for (uint32_t fmt : {uint32_t{VIX_FMT_GRAY}, uint32_t{VIX_FMT_YV12}, 0u}) {
    VixImg g(fmt, 130, 130, gray.data());
    g.planes[0] = gray.data();
    blend.soften(&g, 1000);
    blend.soften(&g, 0);
    EXPECT_TRUE(std::all_of(gray.begin(), gray.end(), [](uint8_t v) { return v == 9; })) << fmt;
  }
  blend.soften(nullptr, 500);
  // A blend created from refused input keeps the source in both copies.
  cv::Mat small(100, 100, CV_8UC3, cv::Scalar(1, 2, 3));
  VixImg si(VIX_FMT_RGB, 100, 100, small.data), sk(VIX_FMT_GRAY, 50, 50, s.skin.data);
  orvixSoftenAlgAlphaBlend2 refused(&si, &sk, nullptr, nullptr);
  cv::Mat out(100, 100, CV_8UC3, cv::Scalar(0));
  VixImg oi(VIX_FMT_RGB, 100, 100, out.data);
  refused.soften(&oi, 1000);
  EXPECT_EQ(cv::norm(out, small, cv::NORM_INF), 0);
}

TEST(NlmBadInput, TinyPlanesAndRadiiTheTablesCannotServe) {
  std::vector<uint32_t> scale(256, 65536), weights(256, 128);
  const auto inv = nlmInverseWeightTable();
  VixMTEngine* pool = VixMTEngineInit(2);
  ASSERT_NE(pool, nullptr);
  struct Case { int w, h, a, b; bool valid; };
  const Case cases[] = {
      // border a + b must be below both sides
      {1, 1, 1, 0, false}, {3, 3, 1, 2, false}, {9, 3, 1, 2, false}, {3, 9, 1, 2, false},
      {5, 5, 1, 2, true},  {8, 8, 0, 1, false}, {8, 8, 1, -1, false},
      {40, 40, 7, 1, true},  // the widest search the inverse table covers
      {40, 40, 8, 1, false},
  };
  for (const auto& c : cases) {
    const size_t n = static_cast<size_t>(c.w) * c.h;
    std::vector<uint8_t> src(n, 100), mask(n, 255), out(n, 7);
    std::vector<uint8_t*> maps;
    newNlm sad(src.data(), nullptr, c.w, c.h, c.a, c.b, &maps, nullptr, nullptr, 0, mask.data(), scale.data());
    EXPECT_EQ(sad.valid(), c.valid) << c.w << "x" << c.h << " a " << c.a << " b " << c.b;
    sad.newNlmCalcSad(pool);
    EXPECT_EQ(maps.empty(), !c.valid);
    newNlm den(src.data(), out.data(), c.w, c.h, c.a, c.b, &maps, inv.data(), weights.data(), 0, nullptr, nullptr);
    den.newNlmDenoise(pool);
    // A valid plane of 100 comes back as 100 or 99; a refused one is untouched.
    for (uint8_t v : out) {
      if (c.valid) {
        EXPECT_GE(v, 99);
        EXPECT_LE(v, 100);
      } else {
        EXPECT_EQ(v, 7);
      }
    }
    for (auto* m : maps) VixFree(m);
  }
  // The weighting pass without the difference maps it needs writes nothing.
  std::vector<uint8_t> src(64, 50), out(64, 7);
  std::vector<uint8_t*> none;
  newNlm den(src.data(), out.data(), 8, 8, 1, 1, &none, inv.data(), weights.data(), 0, nullptr, nullptr);
  den.newNlmDenoise(pool);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 7; }));
  VixMTEngineUninit(pool);
}

TEST(NlmBadInput, RunsWithoutAPool) {
  // A null pool runs every task on the calling thread.
  const int w = 12, h = 10;
  cv::Mat src(h, w, CV_8U);
  cv::randu(src, 0, 256);
  std::vector<uint8_t> mask(w * h, 255), a(w * h), b(w * h);
  std::vector<uint32_t> scale(256, 65536), weights(256);
  for (int d = 0; d < 256; ++d) weights[d] = d == 255 ? 0 : static_cast<uint32_t>(128 * std::exp(-d * d / 300.0) + 0.5);
  const auto inv = nlmInverseWeightTable();
  for (int run = 0; run < 2; ++run) {
    VixMTEngine* pool = run ? VixMTEngineInit(2) : nullptr;
    std::vector<uint8_t*> maps;
    newNlm sad(src.ptr(), nullptr, w, h, 1, 1, &maps, nullptr, nullptr, 0, mask.data(), scale.data());
    sad.newNlmCalcSad(pool);
    newNlm den(src.ptr(), run ? b.data() : a.data(), w, h, 1, 1, &maps, inv.data(), weights.data(), 0, nullptr, nullptr);
    den.newNlmDenoise(pool);
    for (auto* m : maps) VixFree(m);
    if (pool) VixMTEngineUninit(pool);
  }
  EXPECT_EQ(a, b);
}

TEST(FastGuidedFilterBadInput, TinyPlanesZeroEpsilonAndMismatchedSizes) {
  // 1 x 1 and 2 x 1 planes at their own size.
  for (auto [W, H] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{1, 3}}) {
    cv::Mat src(H, W, CV_8U, cv::Scalar(77)), out;
    myFastGuidedFilter gf{W, H, W, H, 4, 6.5025f, 4};
    gf.smooth(src, out);
    ASSERT_EQ(out.size(), src.size());
    EXPECT_EQ(cv::countNonZero(out != 77), 0);
    std::vector<float> eps(static_cast<size_t>(W) * H, 6.5025f);
    gf.smooth(src, out, eps.data());
    EXPECT_EQ(cv::countNonZero(out != 77), 0);
  }
  // A flat plane with epsilon 0 or below: 0 / 0 must not reach the output.
  cv::Mat flat(16, 16, CV_8U, cv::Scalar(90)), out;
  for (float e : {0.f, -5.f}) {
    myFastGuidedFilter gf{16, 16, 4, 4, 4, e, 1};
    gf.smooth(flat, out);
    EXPECT_EQ(cv::countNonZero(out != 90), 0) << e;
    std::vector<float> eps(16, e);
    gf.smooth(flat, out, eps.data());
    EXPECT_EQ(cv::countNonZero(out != 90), 0) << e;
  }
  // Sizes that do not describe the source leave the destination as it was.
  struct Case { int W, H, w, h; };
  for (const Case& c : {Case{16, 16, 0, 4}, Case{16, 16, 4, -1}, Case{15, 16, 4, 4}, Case{16, 17, 4, 4}}) {
    cv::Mat dst(3, 3, CV_8U, cv::Scalar(5));
    myFastGuidedFilter gf{c.W, c.H, c.w, c.h, 4, 6.5025f, 1};
    gf.smooth(flat, dst);
    EXPECT_EQ(dst.rows, 3);
    EXPECT_EQ(cv::countNonZero(dst != 5), 0);
  }
  cv::Mat colour(16, 16, CV_8UC3, cv::Scalar(1, 2, 3)), dst(3, 3, CV_8U, cv::Scalar(5));
  myFastGuidedFilter gf{16, 16, 4, 4, 4, 6.5025f, 1};
  gf.smooth(colour, dst);
  EXPECT_EQ(dst.rows, 3);
}
