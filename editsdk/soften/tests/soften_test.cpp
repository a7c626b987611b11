#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <functional>

#include "editsdk/soften/NLM.h"
#include "editsdk/soften/orvixSoften.h"

namespace {

double psnr(const cv::Mat& a, const cv::Mat& b) { return cv::PSNR(a, b); }

struct Photo {
  cv::Mat rgb;     // 3-channel working image
  cv::Mat clean;   // noise-free reference
  cv::Mat skin;    // half-size skin map
};

// A skin-toned patch with a vertical step edge, plus Gaussian noise.
Photo noisySkin(int w, int h, double sigma, unsigned seed) {
  Photo p;
  p.clean.create(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p.clean.at<cv::Vec3b>(y, x) = x < w / 2 ? cv::Vec3b(224, 172, 140) : cv::Vec3b(120, 70, 50);
  cv::Mat noise(h, w, CV_16SC3);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::NORMAL, 0, sigma);
  cv::Mat n16;
  p.clean.convertTo(n16, CV_16SC3);
  n16 += noise;
  n16.convertTo(p.rgb, CV_8UC3);
  p.skin = cv::Mat((h + 1) / 2, (w + 1) / 2, CV_8U, cv::Scalar(255));
  return p;
}

// Width of the 10..90 % rise of a row profile around the step.
int edgeWidth(const cv::Mat& img, int channel) {
  cv::Mat row;
  cv::reduce(img, row, 0, cv::REDUCE_AVG, CV_32F);
  const float lo = row.at<cv::Vec3f>(0, img.cols - 10)[channel];
  const float hi = row.at<cv::Vec3f>(0, 10)[channel];
  int first = -1, last = -1;
  for (int x = 0; x < img.cols; ++x) {
    const float v = (row.at<cv::Vec3f>(0, x)[channel] - lo) / (hi - lo);
    if (v < 0.9f && first < 0) first = x;
    if (v > 0.1f) last = x;
  }
  return last - first + 1;
}

}  // namespace

TEST(Nlm, DisplacementOrder) {
  const auto d = newNlm::displacements(1);
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0], cv::Point(1, 0));
  EXPECT_EQ(d[1], cv::Point(-1, 1));
  EXPECT_EQ(d[2], cv::Point(0, 1));
  EXPECT_EQ(d[3], cv::Point(1, 1));
  EXPECT_EQ(newNlm::displacements(2).size(), 12u);
  EXPECT_EQ(newNlm::displacements(3).size(), 24u);
}

TEST(Nlm, ConstantPlaneLosesAtMostOneLevel) {
  const int w = 32, h = 24;
  std::vector<uint8_t> src(w * h, 255), mask(w * h, 255), out(w * h, 0);
  std::vector<uint32_t> scale(256, 65536), weights(256, 128);
  const auto inv = nlmInverseWeightTable();
  std::vector<uint8_t*> maps;
  VixMTEngine* pool = VixMTEngineInit(2);
  newNlm sad(src.data(), nullptr, w, h, 3, 2, &maps, nullptr, nullptr, 0, mask.data(), scale.data());
  sad.newNlmCalcSad(pool);
  ASSERT_EQ(maps.size(), 24u);
  newNlm den(src.data(), out.data(), w, h, 3, 2, &maps, inv.data(), weights.data(), 0, nullptr, nullptr);
  den.newNlmDenoise(pool);
  for (int y = 3; y < h - 3; ++y)
    for (int x = 3; x < w - 3; ++x) EXPECT_EQ(out[y * w + x], 254);
  for (uint8_t v : out) EXPECT_GE(v, 254);
  for (auto* m : maps) VixFree(m);
  VixMTEngineUninit(pool);
}

TEST(Nlm, OneWorkerEqualsTwoAndMaskZeroKeepsDistance255) {
  const int w = 40, h = 30;
  cv::Mat src(h, w, CV_8U), mask(h, w, CV_8U, cv::Scalar(200));
  cv::randu(src, 0, 256);
  mask.at<uint8_t>(10, 10) = 0;
  std::vector<uint32_t> scale(256);
  for (int m = 0; m < 256; ++m) scale[m] = static_cast<uint32_t>((1 + 3 * (1 - m / 255.0)) * 65536);
  std::vector<uint32_t> weights(256);
  for (int d = 0; d < 256; ++d) weights[d] = d == 255 ? 0 : static_cast<uint32_t>(128 * std::exp(-d * d / 400.0) + 0.5);
  const auto inv = nlmInverseWeightTable();
  std::vector<uint8_t> outs[2];
  for (int workers : {1, 2}) {
    VixMTEngine* pool = VixMTEngineInit2(workers, 1, 8);
    std::vector<uint8_t*> maps;
    newNlm sad(src.ptr(), nullptr, w, h, 2, 2, &maps, nullptr, nullptr, 0, mask.ptr(), scale.data());
    sad.newNlmCalcSad(pool);
    for (auto* m : maps) EXPECT_EQ(m[10 * w + 10], 255);
    outs[workers - 1].resize(w * h);
    newNlm den(src.ptr(), outs[workers - 1].data(), w, h, 2, 2, &maps, inv.data(), weights.data(), 0, nullptr, nullptr);
    den.newNlmDenoise(pool);
    for (auto* m : maps) VixFree(m);
    VixMTEngineUninit(pool);
  }
  EXPECT_EQ(outs[0], outs[1]);
}

TEST(FastGuidedFilter, ConstantPlaneAndEpsilonLimits) {
  cv::Mat flat(64, 64, CV_8U, cv::Scalar(137)), out;
  myFastGuidedFilter gf{64, 64, 16, 16, 4, 6.5025f, 4};
  gf.smooth(flat, out, nullptr);
  EXPECT_EQ(cv::countNonZero(out != 137), 0);
  gf.smooth(flat, out);
  EXPECT_EQ(cv::countNonZero(out != 137), 0);

  cv::Mat img(64, 64, CV_8U);
  cv::randu(img, 0, 256);
  myFastGuidedFilter sharp{64, 64, 64, 64, 4, 1e-4f, 1};
  sharp.smooth(img, out);
  EXPECT_LE(cv::norm(out, img, cv::NORM_INF), 2.0);  // epsilon near 0: the input comes back
  myFastGuidedFilter flatten{64, 64, 64, 64, 4, 1e9f, 2};
  flatten.smooth(img, out);
  cv::Mat mean;
  cv::blur(img, mean, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
  cv::Mat mean2;
  cv::blur(mean, mean2, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
  EXPECT_LE(cv::norm(out, mean2, cv::NORM_INF), 2.0);  // epsilon huge: the blurred mean
}

TEST(Soften, WeightTables) {
  struct Case { int strength; int d; uint32_t expect; };
  for (auto c : {Case{1000, 0, 128}, Case{1000, 48, 47}, Case{0, 3, 47}, Case{0, 255, 0}}) {
    Photo p = noisySkin(128, 128, 1, 1);
    VixImg img(VIX_FMT_RGB, 128, 128, p.rgb.data), skin(VIX_FMT_GRAY, 64, 64, p.skin.data);
    softenInternal s;
    ASSERT_TRUE(s.soften(&img, &img, &skin, nullptr, nullptr, 1, 500, c.strength));
    EXPECT_EQ(s.weightTable(0)[c.d], c.expect) << c.strength << " " << c.d;
  }
}

TEST(Soften, LevelsBySize) {
  struct Case { int w, h, levels; };
  for (auto c : {Case{300, 256, 2}, Case{300, 257, 3}, Case{600, 800, 3}, Case{1000, 481, 4}}) {
    Photo p = noisySkin(c.w, c.h, 2, 2);
    VixImg img(VIX_FMT_RGB, c.w, c.h, p.rgb.data), skin(VIX_FMT_GRAY, (c.w + 1) / 2, (c.h + 1) / 2, p.skin.data);
    softenInternal s;
    ASSERT_TRUE(s.soften(&img, &img, &skin, nullptr, nullptr, 1, 500, 500));
    EXPECT_EQ(s.levelCount(), c.levels) << c.w << "x" << c.h;
    EXPECT_EQ(s.levelSwitches()[0], 0);
    EXPECT_EQ(s.levelSwitches()[1], 1);
  }
}

TEST(Soften, RefusedInputIsUntouched) {
  Photo p = noisySkin(127, 1000, 5, 3);
  cv::Mat before = p.rgb.clone();
  VixImg img(VIX_FMT_RGB, 127, 1000, p.rgb.data), skin(VIX_FMT_GRAY, 64, 500, p.skin.data);
  softenInternal s;
  EXPECT_FALSE(s.soften(&img, &img, &skin, nullptr, nullptr, 1, 500, 500));
  EXPECT_EQ(cv::norm(before, p.rgb, cv::NORM_INF), 0);

  Photo q = noisySkin(200, 200, 5, 3);
  VixImg img2(VIX_FMT_RGB, 200, 200, q.rgb.data);
  EXPECT_FALSE(s.soften(&img2, &img2, nullptr, nullptr, nullptr, 1, 500, 500));
  cv::Mat gray(200, 200, CV_8U, cv::Scalar(9));
  VixImg g(VIX_FMT_GRAY, 200, 200, gray.data), skin2(VIX_FMT_GRAY, 100, 100, q.skin.data);
  EXPECT_FALSE(skinSoftenDirect(&g, &g, &skin2, nullptr, nullptr, 500));
  EXPECT_EQ(cv::countNonZero(gray != 9), 0);

  // 3000 x 5500 is past the largest photo taken (16 499 999 pixels)
  cv::Mat huge(5500, 3000, CV_8UC3, cv::Scalar(9, 9, 9)), hugeSkin(2750, 1500, CV_8U, cv::Scalar(255));
  VixImg hi(VIX_FMT_RGB, 3000, 5500, huge.data), hs(VIX_FMT_GRAY, 1500, 2750, hugeSkin.data);
  EXPECT_FALSE(s.soften(&hi, &hi, &hs, nullptr, nullptr, 1, 500, 500));
  EXPECT_EQ(cv::countNonZero(huge.reshape(1) != 9), 0);
}

TEST(Soften, RaisesPsnrAndKeepsTheEdge) {
  Photo p = noisySkin(320, 320, 12, 4);
  cv::Mat noisy = p.rgb.clone(), out(320, 320, CV_8UC3);
  VixImg img(VIX_FMT_RGB, 320, 320, p.rgb.data), dst(VIX_FMT_RGB, 320, 320, out.data);
  VixImg skin(VIX_FMT_GRAY, 160, 160, p.skin.data);
  ASSERT_TRUE(skinSoftenDirect(&img, &dst, &skin, nullptr, nullptr, 1000));
  const double before = psnr(noisy, p.clean), after = psnr(out, p.clean);
  std::printf("soften PSNR %.2f dB -> %.2f dB\n", before, after);
  EXPECT_GT(after, before + 3.0);
  for (int c = 0; c < 3; ++c) EXPECT_LE(edgeWidth(out, c), edgeWidth(p.clean, c) + 4);

  // into itself equals into a separate output
  Photo again = noisySkin(320, 320, 12, 4);
  VixImg self(VIX_FMT_RGB, 320, 320, again.rgb.data), skin2(VIX_FMT_GRAY, 160, 160, again.skin.data);
  ASSERT_TRUE(skinSoftenDirect(&self, &self, &skin2, nullptr, nullptr, 1000));
  EXPECT_EQ(cv::norm(again.rgb, out, cv::NORM_INF), 0);

  const std::filesystem::path dir = std::filesystem::path(KALMORA_BUILD_DIR) / "test-output";
  std::filesystem::create_directories(dir);
  cv::Mat side;
  cv::hconcat(noisy, out, side);
  cv::cvtColor(side, side, cv::COLOR_RGB2BGR);
  cv::imwrite((dir / "soften_before_after.png").string(), side);
}

TEST(Soften, FourByteImagesAndFeatureMask) {
  Photo p = noisySkin(256, 256, 10, 5);
  cv::Mat rgba;
  cv::cvtColor(p.rgb, rgba, cv::COLOR_RGB2RGBA);
  for (int i = 0; i < 256 * 256; ++i) rgba.data[4 * i + 3] = 77;
  VixImg img(VIX_FMT_RGBA, 256, 256, rgba.data), skin(VIX_FMT_GRAY, 128, 128, p.skin.data);
  cv::Mat mask(128, 128, CV_8U, cv::Scalar(0));
  VixImg feat(VIX_FMT_GRAY, 128, 128, mask.data);
  keyPts_t k;
  for (int i = 0; i <= 32; ++i) {
    const double t = 3.14159 * i / 32;
    k.faceOutline.outlinePts.emplace_back(static_cast<int>(128 - 90 * std::cos(t)), static_cast<int>(100 + 120 * std::sin(t)));
  }
  k.leftEye.startPt = {60, 100};
  k.leftEye.endPt = {100, 100};
  k.rightEye.startPt = {150, 100};
  k.rightEye.endPt = {190, 100};
  k.nose.bridge = {{128, 90}, {128, 140}};
  ASSERT_TRUE(skinSoftenDirect(&img, &img, &skin, &feat, &k, -1));
  for (int i = 0; i < 256 * 256; ++i) ASSERT_EQ(rgba.data[4 * i + 3], 77);  // the fourth byte is left
  EXPECT_GT(cv::countNonZero(mask), 0);  // the jaw line was drawn
  EXPECT_LT(cv::mean(p.skin)[0], 255);   // and the skin map refined
}

TEST(SoftenBlend, StrengthsBlendTheTwoCopies) {
  Photo p = noisySkin(200, 160, 12, 6);
  cv::Mat src = p.rgb.clone();
  VixImg img(VIX_FMT_RGB, 200, 160, p.rgb.data), skin(VIX_FMT_GRAY, 100, 80, p.skin.data);
  orvixSoftenAlgAlphaBlend2 blend(&img, &skin, nullptr, nullptr);
  cv::Mat full = src.clone();
  VixImg fullImg(VIX_FMT_RGB, 200, 160, full.data);
  blend.soften(&fullImg, 1000);
  EXPECT_GT(cv::norm(full, src, cv::NORM_L1), 0);
  cv::Mat over = src.clone();
  VixImg overImg(VIX_FMT_RGB, 200, 160, over.data);
  blend.soften(&overImg, 5000);
  EXPECT_EQ(cv::norm(over, full, cv::NORM_INF), 0);
  for (int s : {7, -3}) {
    cv::Mat back = full.clone();
    VixImg backImg(VIX_FMT_RGB, 200, 160, back.data);
    blend.soften(&backImg, s);
    EXPECT_EQ(cv::norm(back, src, cv::NORM_INF), 0);
  }
  cv::Mat half = src.clone();
  VixImg halfImg(VIX_FMT_RGB, 200, 160, half.data);
  blend.soften(&halfImg, 500);
  for (int i = 0; i < 200 * 160 * 3; i += 97) {
    const int o = src.data[i], t = full.data[i];
    EXPECT_EQ(half.data[i], std::clamp((128 * o + 64 * (t - o) + 64) >> 7, 0, 255));
  }
}

// The skin map refinement on constant planes: S = ((49152 + 64·F̄)·S) >> 16,
// then anything below 16 is dropped; a constant survives the smoothing.
TEST(SoftenRefineMask, FactorTableAndCut) {
  struct Case { int f, s, expect; };
  for (auto c : {Case{0, 200, 150}, Case{255, 200, 199}, Case{255, 255, 254}, Case{128, 100, 87},
                 Case{12, 21, 0}, Case{13, 21, 16}, Case{255, 16, 0}, Case{0, 22, 16}, Case{0, 21, 0}}) {
    cv::Mat s(32, 32, CV_8U, cv::Scalar(c.s)), f(32, 32, CV_8U, cv::Scalar(c.f));
    softenInternal si;
    si.refineMask(s.data, f.data, 32, 32);
    EXPECT_EQ(cv::countNonZero(s != c.expect), 0)
        << "F " << c.f << " S " << c.s << " gives " << int(s.at<uint8_t>(16, 16));
  }
}

// A feature mask repeating every 15 pixels both ways has a 15 × 15 mean of
// exactly 120 / 15 + 120 / 15 = 16 away from the borders, so S = 255 becomes
// (50176·255) >> 16 = 195 there; another window size leaves a pattern.
TEST(SoftenRefineMask, FifteenByFifteenMean) {
  const int n = 60;
  cv::Mat s(n, n, CV_8U, cv::Scalar(255)), f(n, n, CV_8U);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      f.at<uint8_t>(y, x) = static_cast<uint8_t>((x % 15 == 0 ? 120 : 0) + (y % 15 == 0 ? 120 : 0));
  softenInternal si;
  si.refineMask(s.data, f.data, n, n);
  // 7 for the mean window, 2 for the smoothing
  for (int y = 9; y < n - 9; ++y)
    for (int x = 9; x < n - 9; ++x) ASSERT_EQ(s.at<uint8_t>(y, x), 195) << x << "," << y;
}

// The smoothing radius r = (width · height) / 245760, limited to 2 .. 24, of
// the planes handed in. A lone pixel (255 · 0.75 = 191) spreads r pixels:
// the 5 tap kernel is 1 4 6 4 1 / 16, so 191 · 1/16 · 6/16 = 4 at distance 2.
TEST(SoftenRefineMask, SmoothingRadiusFollowsThePlaneSize) {
  struct Case { int w, h, r; };
  for (auto c : {Case{40, 40, 2}, Case{1280, 575, 2}, Case{1280, 576, 3}}) {
    cv::Mat s(c.h, c.w, CV_8U, cv::Scalar(0)), f(c.h, c.w, CV_8U, cv::Scalar(0));
    const int cx = c.w / 2, cy = c.h / 2;
    s.at<uint8_t>(cy, cx) = 255;
    softenInternal si;
    si.refineMask(s.data, f.data, c.w, c.h);
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_GT(s.at<uint8_t>(cy, cx + c.r), 0);
    EXPECT_GT(s.at<uint8_t>(cy - c.r, cx), 0);
    EXPECT_EQ(s.at<uint8_t>(cy, cx + c.r + 1), 0);
    EXPECT_EQ(s.at<uint8_t>(cy + c.r + 1, cx), 0);
    if (c.r == 2) {
      EXPECT_EQ(s.at<uint8_t>(cy, cx + 2), 4);
    }
  }
}

// Past 25 · 245760 pixels the radius stays 24 (a 49 tap kernel, σ = 7.7): the
// edge of a half plane of 191 falls off as 191 times the kernel's tail,
// worked out in floating point (radius 23 or 25 lies 1.5 to 2 away).
TEST(SoftenRefineMask, SmoothingRadiusStopsAt24) {
  const int w = 2560, h = 2880, x0 = 1280;
  cv::Mat s(h, w, CV_8U, cv::Scalar(0)), f(h, w, CV_8U, cv::Scalar(0));
  s.colRange(0, x0).setTo(255);
  softenInternal si;
  si.refineMask(s.data, f.data, w, h);
  // 191 · (w[d + 1] + ... + w[24]) at x0 + d, d = 2 .. 10
  const double tail[] = {71.14, 61.95, 53.29, 45.26, 37.95, 31.39, 25.62, 20.61, 16.35};
  for (int d = 2; d <= 10; ++d) EXPECT_NEAR(s.at<uint8_t>(h / 2, x0 + d), tail[d - 2], 1.0) << d;
}

// Without key points the estimate follows the image size:
// ((⌊√a⌋ - 346.41016) / 1101.7445 · 500 + 500) / 1000, a limited to
// 120000 .. 2097152.
TEST(SoftenAdaptiveStrength, FromTheImageSize) {
  struct Case { int w, h; float expect; };
  for (auto c : {Case{128, 128, 0.4998139f}, Case{400, 400, 0.5243204f}, Case{500, 300, 0.5184207f},
                 Case{2048, 1040, 0.9999298f}}) {
    Photo p = noisySkin(c.w, c.h, 2, 7);
    VixImg img(VIX_FMT_RGB, c.w, c.h, p.rgb.data), skin(VIX_FMT_GRAY, (c.w + 1) / 2, (c.h + 1) / 2, p.skin.data);
    softenInternal s;
    ASSERT_TRUE(s.soften(&img, &img, &skin, nullptr, nullptr, 1, 500, -1));
    EXPECT_NEAR(s.adaptiveStrength(), c.expect, 1e-6) << c.w << "x" << c.h;
  }
}

// With key points: e1 from the size of the eyes-nose triangle, e2 from the
// grey spread over its box on the half-size level, mixed 0.28171998 : 0.71828.
// The level is 160 × 160; the points are in its pixels.
TEST(SoftenAdaptiveStrength, FromTheEyesAndNoseTriangle) {
  auto checker = [](int lo, int hi) { return [=](int x, int y) { return (x + y) % 2 ? hi : lo; }; };
  const std::function<int(int, int)> check = checker(100, 140), wild = checker(0, 255),
                                     flat = [](int, int) { return 90; },
                                     ramp = [](int x, int y) { return 100 + (x + 2 * y) % 7 * 9; },
                                     rows = [](int, int y) { return 40 + y; },
                                     cols = [](int x, int) { return 40 + x; };
  struct Case {
    const char* name;
    cv::Point a, b, n;
    std::function<int(int, int)> grey;
    float expect;
  };
  // Sides 100, 130, 130: area 6000, size ⌊√6000⌋ = 77, e1 = 13 / 296 · 300 + 700.
  // The box is x 10 .. 110, y 10 .. 130; a 100 / 140 checker has σ = 20, so
  // e2 = 10 / 30 · 850 + 350.
  const Case cases[] = {
      {"sigma 20", {10, 10}, {110, 10}, {60, 130}, check, 0.6558265f},
      {"sigma up to 10", {10, 10}, {110, 10}, {60, 130}, flat, 0.4523138f},
      {"sigma down to 40", {10, 10}, {110, 10}, {60, 130}, wild, 1.0628518f},
      {"mean 126.999 taken as 126, sigma 18", {10, 10}, {110, 10}, {60, 130}, ramp, 0.6151240f},
      // area 129729: size 360, e1 = 1000; the box is cut at the plane's edge
      {"size down to 360", {10, 10}, {510, 10}, {260, 530}, flat, 0.5331180f},
      // sides 600, 688, 688: size ⌊√185745⌋ = 430, still e1 = 1000
      {"size above 360", {10, 10}, {610, 10}, {310, 630}, flat, 0.5331180f},
      {"size up to 64", {10, 10}, {30, 10}, {20, 40}, check, 0.6521147f},
      // the nose above the eyes: no box, the estimate is e1
      {"empty box", {10, 150}, {110, 150}, {60, 30}, check, 0.7131757f},
      {"eyes at the origin", {0, 0}, {0, 0}, {40, 60}, check, 0.6521147f},
      // a box of one pixel still has a spread: σ 0 counts as 10
      {"one-pixel box", {10, 10}, {11, 10}, {10, 11}, check, 0.4486020f},
      // sides ⌊120.9⌋, ⌊148.6⌋, ⌊120.6⌋; the box starts at the lower eye, y 47
      {"tilted eyes", {5, 47}, {121, 13}, {66, 151}, rows, 0.8613914f},
      {"tilted eyes, x 5 .. 121", {5, 47}, {121, 13}, {66, 151}, cols, 0.9319020f},
      // the nose left of both eyes opens the box at x 20: grey 60 .. 149, mean 104,
      // σ = √675; sides 70, 150, ⌊121.7⌋ give size 64, e1 = 700
      {"nose left of the eyes", {40, 10}, {110, 10}, {20, 130}, cols, 0.7738307f},
  };
  for (const Case& c : cases) {
    VixIntegralPyramidu8 G(320, 320, 2, nullptr, 0, nullptr, nullptr, PYR_DOWN_161);
    VixImg* g1 = G.level(1);
    ASSERT_EQ(g1->width, 160);
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 160; ++x) g1->planes[0][y * g1->strides[0] + x] = static_cast<uint8_t>(c.grey(x, y));
    keyPts_t k;
    k.leftEye.auxPt1 = c.a;
    k.rightEye.auxPt1 = c.b;
    k.nose.bridge = {{0, 0}, c.n};
    softenInternal s;
    s.calcAdaptiveStrength(G, &k);
    EXPECT_NEAR(s.adaptiveStrength(), c.expect, 1e-6) << c.name;
  }
}

namespace {

// A 6 × 5 grey guide, a channel plane and a skin map, small enough to follow
// every patch sum by hand (a reflect-101 border around the plane).
constexpr int kW = 6, kH = 5;
const uint8_t kGuide[kW * kH] = {1, 6, 6, 33, 15, 0, 5, 5, 41, 10, 10, 0, 0, 42, 20,
                                 20, 1, 1, 13, 2, 2, 5, 31, 10, 16, 16, 0, 41, 2, 12};
const uint8_t kChannel[kW * kH] = {10, 40, 40, 200, 90, 0, 30, 30, 250, 60, 60, 5, 0, 255, 120,
                                   120, 7, 9, 80, 15, 15, 33, 190, 64, 100, 100, 3, 250, 12, 77};
const uint8_t kMask[kW * kH] = {255, 255, 128, 0, 255, 1, 200, 255, 255, 255, 255, 255, 255, 64, 255,
                                255, 0, 255, 255, 255, 255, 10, 255, 255, 255, 255, 255, 255, 255, 100};
// the soften's distance scale: (1 + 3 · (1 - m / 255)) · 65536
std::vector<uint32_t> distanceScale() {
  std::vector<uint32_t> q(256);
  for (int m = 0; m < 256; ++m) q[m] = static_cast<uint32_t>((1 + 3 * (1 - m / 255.0)) * 65536);
  return q;
}

std::vector<std::vector<uint8_t>> calcSad(const uint8_t* guide, int a, int b, bool half, const uint8_t* mask) {
  const auto q = distanceScale();
  std::vector<uint8_t*> maps;
  VixMTEngine* pool = VixMTEngineInit(2);
  newNlm sad(guide, nullptr, kW, kH, a, b, &maps, nullptr, nullptr, half ? 1 : 0, mask, q.data());
  sad.newNlmCalcSad(pool);
  VixMTEngineUninit(pool);
  std::vector<std::vector<uint8_t>> out;
  for (auto* m : maps) {
    out.emplace_back(m, m + kW * kH);
    VixFree(m);
  }
  return out;
}

std::vector<uint8_t> denoise(int a, std::vector<std::vector<uint8_t>>& maps, const std::vector<uint32_t>& table) {
  std::vector<uint8_t*> ptrs;
  for (auto& m : maps) ptrs.push_back(m.data());
  const auto inv = nlmInverseWeightTable();
  std::vector<uint8_t> out(kW * kH, 0);
  VixMTEngine* pool = VixMTEngineInit(2);
  newNlm den(kChannel, out.data(), kW, kH, a, 2, &ptrs, inv.data(), table.data(), 0, nullptr, nullptr);
  den.newNlmDenoise(pool);
  VixMTEngineUninit(pool);
  return out;
}

using Plane = std::vector<uint8_t>;

}  // namespace

// Distance = ((patch sum of |I(p) - I(p + d)|) · ⌊65536 / (2b + 1)⌋ >> 16)
// · scale[m] >> 16, at most 255, and 255 where the mask is 0; worked out in a
// short independent script over the mirrored plane.
TEST(NlmDifferencePass, PatchDistancesOnASmallPlane) {
  const std::vector<Plane> full = {
      {27, 55, 147, 255, 29, 115, 82, 54, 50, 39, 28, 28, 54, 155, 45, 36, 255, 35, 47, 44, 55, 201, 48, 48, 19, 28, 51, 63, 64, 180},
      {34, 29, 54, 255, 28, 127, 90, 32, 30, 24, 31, 30, 48, 129, 37, 29, 255, 33, 40, 32, 47, 143, 45, 36, 32, 40, 44, 46, 39, 107},
      {30, 47, 152, 255, 25, 47, 97, 57, 66, 55, 33, 32, 67, 162, 64, 56, 255, 49, 51, 36, 58, 252, 62, 62, 51, 36, 58, 65, 62, 175},
      {34, 41, 99, 255, 32, 127, 90, 57, 57, 38, 38, 30, 48, 185, 51, 44, 255, 33, 40, 44, 46, 151, 38, 36, 32, 47, 37, 45, 36, 107}};
  EXPECT_EQ(calcSad(kGuide, 1, 1, false, kMask), full);

  // a half-size mask (⌈6 / 2⌉ × ⌈5 / 2⌉) read at (⌊y / 2⌋, ⌊x / 2⌋)
  const uint8_t half[9] = {255, 0, 128, 255, 30, 255, 77, 255, 255};
  const std::vector<Plane> halved = {
      {27, 55, 255, 255, 72, 72, 50, 54, 255, 255, 69, 69, 54, 48, 164, 131, 35, 35, 47, 44, 200, 189, 48, 48, 58, 86, 51, 63, 64, 64},
      {34, 29, 255, 255, 69, 79, 55, 32, 255, 255, 77, 74, 48, 40, 134, 105, 31, 33, 40, 32, 171, 134, 45, 36, 99, 123, 44, 46, 39, 38},
      {30, 47, 255, 255, 62, 29, 59, 57, 255, 255, 82, 79, 67, 50, 233, 204, 46, 49, 51, 36, 211, 237, 62, 62, 157, 111, 58, 65, 62, 62},
      {34, 41, 255, 255, 79, 79, 55, 57, 255, 255, 94, 74, 48, 57, 185, 160, 32, 33, 40, 44, 167, 142, 38, 36, 99, 145, 37, 45, 36, 38}};
  EXPECT_EQ(calcSad(kGuide, 1, 1, true, half), halved);

  // 5 × 5 patches, displacements (2, 0) and (-2, 2) of the twelve
  const Plane ones(kW * kH, 255);
  const auto wide = calcSad(kGuide, 2, 2, false, ones.data());
  ASSERT_EQ(wide.size(), 12u);
  EXPECT_EQ(wide[1], (Plane{84, 79, 79, 74, 79, 74, 79, 73, 73, 66, 78, 66, 69, 71, 71, 72, 74, 72, 71, 65, 65, 60, 71, 60, 65, 65, 65, 65, 69, 65}));
  EXPECT_EQ(wide[7], (Plane{71, 65, 69, 78, 67, 63, 66, 54, 64, 66, 60, 54, 52, 44, 52, 60, 49, 57, 46, 36, 46, 48, 45, 48, 52, 44, 52, 59, 48, 56}));

  // the bright channel as guide: most distances stop at 255
  EXPECT_EQ(calcSad(kChannel, 1, 1, false, ones.data())[0],
            (Plane{166, 255, 255, 255, 169, 169, 255, 255, 255, 239, 172, 172, 255, 255, 255, 220, 211, 211, 255, 255, 255, 255, 255, 255, 118, 169, 255, 255, 255, 255}));
}

// Output = (Σ · ⌊2²³ / W⌋) >> 23 with the pixel itself at weight 128 and
// every displacement adding ω · I(p + d) to p and ω · I(p) to p + d (reading
// the mirrored border, dropping what falls outside); worked out independently.
TEST(NlmWeightingPass, WeightedMeansOnASmallPlane) {
  // the guide's own distances (first case above) through the strength-1000 table
  std::vector<Plane> maps = {
      {27, 55, 147, 255, 29, 115, 82, 54, 50, 39, 28, 28, 54, 155, 45, 36, 255, 35, 47, 44, 55, 201, 48, 48, 19, 28, 51, 63, 64, 180},
      {34, 29, 54, 255, 28, 127, 90, 32, 30, 24, 31, 30, 48, 129, 37, 29, 255, 33, 40, 32, 47, 143, 45, 36, 32, 40, 44, 46, 39, 107},
      {30, 47, 152, 255, 25, 47, 97, 57, 66, 55, 33, 32, 67, 162, 64, 56, 255, 49, 51, 36, 58, 252, 62, 62, 51, 36, 58, 65, 62, 175},
      {34, 41, 99, 255, 32, 127, 90, 57, 57, 38, 38, 30, 48, 185, 51, 44, 255, 33, 40, 44, 46, 151, 38, 36, 32, 47, 37, 45, 36, 107}};
  std::vector<uint32_t> table(256, 0);
  for (int d = 0; d < 255; ++d) table[d] = static_cast<uint32_t>(std::floor(128 * std::exp(-d * d / 2304.0) + 0.5));
  EXPECT_EQ(denoise(1, maps, table),
            (Plane{26, 59, 38, 200, 47, 31, 32, 60, 163, 88, 52, 29, 40, 193, 77, 86, 43, 70, 76, 55, 76, 57, 117, 68, 60, 54, 49, 130, 68, 102}));

  // no neighbour weighs anything: W = 128 reads inverse[128] = 65536, the plane comes back
  EXPECT_EQ(denoise(1, maps, std::vector<uint32_t>(256, 0)), Plane(kChannel, kChannel + kW * kH));

  // radius 2 (twelve displacements) with made-up distances (37 k + 11 y + 5 x) mod 90
  std::vector<Plane> made(12, Plane(kW * kH));
  for (int k = 0; k < 12; ++k)
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) made[k][y * kW + x] = static_cast<uint8_t>((k * 37 + y * 11 + x * 5) % 90);
  std::vector<uint32_t> linear(256);
  for (int d = 0; d < 256; ++d) linear[d] = static_cast<uint32_t>(std::max(0, 128 - d));
  EXPECT_EQ(denoise(2, made, linear),
            (Plane{104, 93, 89, 96, 84, 72, 80, 83, 84, 82, 82, 69, 68, 86, 82, 82, 75, 86, 74, 69, 79, 82, 87, 85, 84, 91, 80, 84, 73, 89}));
}

// Self-guided filter at full size (no resizing), box radius 1, on the 6 × 5
// channel: μ, ν by 3 × 3 reflect-101 means; a = σ² / (σ² + ε), b = μ (1 - a);
// fixed point stores ⌊65536 a⌋ and ⌊256 b⌋, box-means them rounding to
// nearest, and gives min(255, (A p + 256 B) >> 16); floating point gives
// ⌊ā p + b̄⌋. Worked out independently in double precision.
TEST(FastGuidedFilter, SmallPlaneByHand) {
  cv::Mat p(kH, kW, CV_8U, const_cast<uint8_t*>(kChannel)), out;
  std::vector<float> eps(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) eps[y * kW + x] = 6.5025f * (1 + (x + y) % 3 * 40);
  myFastGuidedFilter gf{kW, kH, kW, kH, 4, 6.5025f, 1};
  gf.smooth(p, out, eps.data());
  EXPECT_EQ(Plane(out.data, out.data + kW * kH),
            (Plane{12, 41, 41, 193, 87, 5, 31, 31, 244, 61, 60, 9, 2, 249, 119, 118, 10, 11, 77, 18, 18, 35, 185, 64, 95, 97, 6, 244, 14, 77}));
  gf.smooth(p, out);
  EXPECT_EQ(Plane(out.data, out.data + kW * kH),
            (Plane{10, 39, 40, 199, 89, 0, 30, 30, 249, 60, 59, 5, 0, 254, 119, 119, 7, 9, 79, 15, 15, 33, 189, 64, 99, 99, 3, 249, 12, 77}));
  myFastGuidedFilter wide{kW, kH, kW, kH, 4, 500.f, 1};
  wide.smooth(p, out);
  EXPECT_EQ(Plane(out.data, out.data + kW * kH), (Plane{15, 41, 44, 190, 84, 8, 32, 33, 240, 62, 60, 12, 4, 245, 118, 117, 13, 14, 77, 20, 19, 36, 181, 65, 95, 96, 8, 239, 17, 77}));

  // white stays 255: B = 65280 and (256 B) >> 16 = 255
  cv::Mat white(kH, kW, CV_8U, cv::Scalar(255));
  gf.smooth(white, out, eps.data());
  EXPECT_EQ(cv::countNonZero(out != 255), 0);
}

// 16 × 12 through a 4 × 3 small size: bilinear down (half-pixel centres,
// clamped at the edges) and bilinear up of the box-meaned coefficients.
// Worked out in double precision; the resizes' own fixed point may move a
// pixel by one.
TEST(FastGuidedFilter, ReducedSizeIsBilinear) {
  const int W = 16, H = 12;
  cv::Mat p(H, W, CV_8U), out;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) p.at<uint8_t>(y, x) = static_cast<uint8_t>(20 + 7 * x + 4 * y + (x * y) % 7 * 8);
  const Plane want = {55, 59, 64, 69, 75, 80, 86, 92, 99, 105, 110, 114, 119, 123, 126, 130, 58, 66, 75, 85, 94, 104, 113, 94, 105, 115, 124, 132, 139, 147, 128, 135, 60, 73, 87, 101, 84, 97, 111, 97, 111, 125, 137, 122, 134, 145, 130, 141, 64, 81, 98, 86, 103, 91, 109, 99, 117, 135, 124, 139, 128, 143, 132, 146, 67, 88, 79, 101, 93, 114, 107, 101, 123, 117, 137, 130, 149, 141, 134, 151, 70, 95, 90, 87, 112, 108, 105, 104, 129, 127, 124, 147, 143, 140, 136, 157, 72, 101, 101, 101, 102, 102, 104, 106, 135, 137, 138, 138, 138, 138, 138, 163, 74, 78, 82, 87, 92, 96, 102, 108, 114, 120, 125, 129, 133, 137, 140, 144, 76, 84, 93, 102, 111, 119, 129, 110, 120, 130, 139, 147, 155, 162, 143, 150, 78, 91, 104, 117, 100, 113, 127, 112, 126, 141, 154, 137, 150, 161, 145, 157, 80, 97, 115, 102, 120, 107, 125, 114, 133, 151, 140, 156, 144, 160, 148, 163, 82, 104, 95, 117, 109, 131, 123, 116, 139, 132, 154, 146, 166, 158, 150, 169};
  std::vector<float> eps(12, 400.f);
  myFastGuidedFilter fixed{W, H, 4, 3, 4, 1.f, 1};
  fixed.smooth(p, out, eps.data());
  for (int i = 0; i < W * H; ++i) EXPECT_NEAR(out.data[i], want[i], 1) << "fixed, pixel " << i;
  myFastGuidedFilter floating{W, H, 4, 3, 4, 400.f, 1};
  floating.smooth(p, out);
  for (int i = 0; i < W * H; ++i) EXPECT_NEAR(out.data[i], want[i], 1) << "float, pixel " << i;
}

// ε = (t · m + 255 c)²; the soften uses c = 0.01, so a zero skin map gives 6.5025.
TEST(SoftenGuidedEpsilon, FromTheSkinMap) {
  const uint8_t m[3] = {0, 100, 255};
  float e[3];
  softenInternal::gf_initMask(m, e, 3, 1, 0.002f, 0.01f);
  EXPECT_FLOAT_EQ(e[0], 6.5025f);
  EXPECT_FLOAT_EQ(e[1], 7.5625f);
  EXPECT_FLOAT_EQ(e[2], 9.3636f);
}

// q[m] = ⌊(1 + 3 (1 - m / 255)) · 65536⌋, filled even when no level is denoised.
TEST(SoftenDistanceScale, Table) {
  VixIntegralPyramidu8 G(8, 8, 1, nullptr, 0, nullptr, nullptr, PYR_DOWN_161);
  std::vector<uint32_t> q(256, 0);
  softenInternal s;
  s.preCalcWeightTable(G, nullptr, q.data());
  struct Case { int m; uint32_t q; };
  for (auto c : {Case{0, 262144}, Case{1, 261372}, Case{10, 254433}, Case{64, 212799}, Case{128, 163454},
                 Case{200, 107941}, Case{255, 65536}})
    EXPECT_EQ(q[c.m], c.q) << c.m;
}

// Every level's table: ⌊128 e^(-d² / h_i) + 0.5⌋ with s' = s^1.5 (s ≤ 1),
// h₀ = (45 s' + 3)², h_{i+1} = h_i · f and f = 0.8 + 0.2 (1 - s') kept in
// 0.8 .. 1. Strength 500: s' = 0.353553, f = 0.929289, h₀ = 357.584;
// strength 2000: s' = 2, f = 0.8, h₀ = 8649; 1500: s' = 1.5, h₀ = 4970.25.
TEST(SoftenWeightTables, AllLevelsAndStrengthsAboveOne) {
  struct Case { int strength; float s; uint32_t t[5][4]; };
  const Case cases[] = {
      {500, 0.35355339f, {{119, 97, 42, 10}, {119, 95, 38, 9}, {118, 93, 35, 7}, {117, 90, 32, 6}, {117, 88, 29, 4}}},
      {2000, 2.0f, {{128, 127, 122, 115}, {128, 126, 121, 112}, {127, 126, 119, 109}, {127, 125, 117, 104}, {127, 124, 114, 99}}},
      {1500, 1.5f, {{127, 125, 118, 107}, {127, 125, 116, 102}, {127, 124, 113, 96}, {127, 123, 109, 90}, {126, 122, 105, 82}}},
  };
  const int ds[4] = {5, 10, 20, 30};
  for (const Case& c : cases) {
    Photo p = noisySkin(128, 128, 1, 1);
    VixImg img(VIX_FMT_RGB, 128, 128, p.rgb.data), skin(VIX_FMT_GRAY, 64, 64, p.skin.data);
    softenInternal s;
    ASSERT_TRUE(s.soften(&img, &img, &skin, nullptr, nullptr, 1, 500, c.strength));
    EXPECT_NEAR(s.strength(), c.s, 1e-6) << c.strength;
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_EQ(s.weightTable(i)[ds[j]], c.t[i][j]) << c.strength << " level " << i << " d " << ds[j];
  }
}

// From 3 670 016 pixels: five levels, the second-finest not denoised.
TEST(Soften, FiveLevelsFromTheLargeSize) {
  const int w = 2048, h = 1792;
  cv::Mat rgb(h, w, CV_8UC3, cv::Scalar(180, 130, 100)), skin((h + 1) / 2, (w + 1) / 2, CV_8U, cv::Scalar(255));
  VixImg img(VIX_FMT_RGB, w, h, rgb.data), sk(VIX_FMT_GRAY, (w + 1) / 2, (h + 1) / 2, skin.data);
  softenInternal s;
  ASSERT_TRUE(s.soften(&img, &img, &sk, nullptr, nullptr, 1, 500, 500));
  EXPECT_EQ(s.levelCount(), 5);
  const uint8_t on[5] = {0, 0, 1, 1, 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.levelSwitches()[i], on[i]) << i;
}

// A zero skin map makes every distance 255 and every weight 0, so each level
// comes back unchanged and the soften reduces to the guided filter of the
// channel: ε = 6.5025 and box radius 4, at width / 4 × height / 4 in floating
// point with two levels, at the size of level 2 with the ε array from three.
TEST(Soften, ZeroSkinMapLeavesOnlyTheGuidedFilter) {
  struct Case { int w, h; };
  for (auto c : {Case{128, 130}, Case{300, 257}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    cv::Mat rgb(c.h, c.w, CV_8UC3), out(c.h, c.w, CV_8UC3, cv::Scalar(0, 0, 0));
    // low contrast, so ε matters, with white columns for the 255 limit
    cv::randu(rgb, 96, 112);
    for (int x = 0; x < c.w; x += 17) rgb.col(x).setTo(cv::Scalar(255, 255, 255));
    cv::Mat skin((c.h + 1) / 2, (c.w + 1) / 2, CV_8U, cv::Scalar(0));
    VixImg img(VIX_FMT_RGB, c.w, c.h, rgb.data), dst(VIX_FMT_RGB, c.w, c.h, out.data);
    VixImg sk(VIX_FMT_GRAY, skin.cols, skin.rows, skin.data);
    softenInternal s;
    ASSERT_TRUE(s.soften(&img, &dst, &sk, nullptr, nullptr, 1, 500, 1000));
    cv::Mat ch[3], got[3];
    cv::split(rgb, ch);
    cv::split(out, got);
    for (int k = 0; k < 3; ++k) {
      cv::Mat want;
      if (s.levelCount() == 2) {
        myFastGuidedFilter gf{c.w, c.h, c.w / 4, c.h / 4, 4, 6.5025f, 4};
        gf.smooth(ch[k], want);
      } else {
        VixIntegralPyramidu8 P(c.w, c.h, 3, nullptr, 0, nullptr, nullptr, PYR_DOWN_161);
        const int sw = P.level(2)->width, sh = P.level(2)->height;
        std::vector<uint8_t> zero(static_cast<size_t>(sw) * sh, 0);
        std::vector<float> eps(zero.size());
        softenInternal::gf_initMask(zero.data(), eps.data(), sw, sh, 0.002f, 0.01f);
        myFastGuidedFilter gf{c.w, c.h, sw, sh, 4, 1e9f, 4};
        gf.smooth(ch[k], want, eps.data());
      }
      EXPECT_EQ(cv::norm(got[k], want, cv::NORM_INF), 0) << "channel " << k;
    }
  }
}

// The blend rounds (+ 64) in groups of 8 pixels and rounds down on the last
// pixel count mod 8; a fourth byte becomes 255. 135 × 129 leaves 7 pixels.
TEST(SoftenBlend, TailRoundsDownAndFourthByteIs255) {
  const int w = 135, h = 129, n = w * h, tail = n % 8;
  ASSERT_EQ(tail, 7);
  Photo p = noisySkin(w, h, 14, 8);
  cv::Mat rgba;
  cv::cvtColor(p.rgb, rgba, cv::COLOR_RGB2RGBA);
  VixImg img(VIX_FMT_RGBA, w, h, rgba.data), skin(VIX_FMT_GRAY, (w + 1) / 2, (h + 1) / 2, p.skin.data);
  orvixSoftenAlgAlphaBlend2 blend(&img, &skin, nullptr, nullptr);
  auto run = [&](int strength) {
    cv::Mat m(h, w, CV_8UC4, cv::Scalar(1, 2, 3, 77));
    VixImg v(VIX_FMT_RGBA, w, h, m.data);
    blend.soften(&v, strength);
    for (int i = 0; i < n; ++i) EXPECT_EQ(m.data[4 * i + 3], 255) << "strength " << strength << " pixel " << i;
    return m;
  };
  const cv::Mat o = run(0), t = run(1000), mid = run(300);  // w = 38
  int roundedDiffers = 0;
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      const int ov = o.data[4 * i + c], tv = t.data[4 * i + c], num = 128 * ov + 38 * (tv - ov);
      const bool inTail = i >= n - tail;
      ASSERT_EQ(mid.data[4 * i + c], (num + (inTail ? 0 : 64)) >> 7) << "pixel " << i << " byte " << c;
      if (inTail && ((num + 64) >> 7) != (num >> 7)) ++roundedDiffers;
    }
  EXPECT_GT(roundedDiffers, 0);  // the tail does tell the two roundings apart
}

// A flat colour has all distances 0 and all weights 128, and the weighted
// mean c · W · ⌊2²³ / W⌋ >> 23 falls to c - 1 (W is not a power of two away
// from the corners). Each denoised level passes that loss down in full
// (C = O + up(D) - up(O)), so away from the top-left corner the result is c
// minus the number of denoised levels: 1 with two levels, 2 with three, 3
// with four, and 3 again with five (the second-finest one is skipped).
TEST(Soften, FlatColourLosesOnePerDenoisedLevel) {
  struct Case { int w, h, loss; };
  for (auto c : {Case{128, 128, 1}, Case{300, 257, 2}, Case{1000, 481, 3}, Case{2048, 1792, 3}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    cv::Mat rgb(c.h, c.w, CV_8UC3, cv::Scalar(200, 120, 2)), skin((c.h + 1) / 2, (c.w + 1) / 2, CV_8U, cv::Scalar(255));
    VixImg img(VIX_FMT_RGB, c.w, c.h, rgb.data), sk(VIX_FMT_GRAY, skin.cols, skin.rows, skin.data);
    ASSERT_TRUE(skinSoftenDirect(&img, &img, &sk, nullptr, nullptr, 700));
    const cv::Mat centre = rgb(cv::Rect(c.w / 4, c.h / 4, c.w / 2, c.h / 2));
    const cv::Scalar want(200 - c.loss, 120 - c.loss, std::max(0, 2 - c.loss));
    cv::Mat diff;
    cv::absdiff(centre, want, diff);
    EXPECT_EQ(cv::norm(diff, cv::NORM_INF), 0);
  }
}

// The grey guide averages the three bytes, truncating: halves of (60, 100, 140)
// and (200, 160, 120) give greys 99 and 159, so the eyes-nose box on the
// half-size level straddling the seam has σ = 30 (e₂ = 916.67), while the
// triangle (sides 100, 111, 111, area 4955, size 70) gives e₁ = 706.08:
// 0.28171998 e₁ + 0.71828 e₂ = 857.34. Against (100, 130, 158), grey 129, the
// left half's truncation alone sets σ = 15 (e₂ = 491.67): 552.07. Only the seam
// column is blurred.
TEST(SoftenAdaptiveStrength, GreyGuideAveragesTheThreeBytes) {
  struct Case { cv::Scalar right; float strength; };
  for (auto c : {Case{cv::Scalar(200, 160, 120), 0.85734f}, Case{cv::Scalar(100, 130, 158), 0.55207f}}) {
    const int n = 512;
    cv::Mat rgb(n, n, CV_8UC3, cv::Scalar(60, 100, 140)), skin(n / 2, n / 2, CV_8U, cv::Scalar(255));
    rgb.colRange(n / 2, n).setTo(c.right);
    keyPts_t k;
    k.leftEye.auxPt1 = {156, 120};
    k.rightEye.auxPt1 = {356, 120};
    k.nose.bridge = {{256, 200}, {256, 320}};
    VixImg img(VIX_FMT_RGB, n, n, rgb.data), sk(VIX_FMT_GRAY, n / 2, n / 2, skin.data);
    softenInternal s;
    ASSERT_TRUE(s.soften(&img, &img, &sk, nullptr, &k, 1, 500, -1));
    EXPECT_NEAR(s.adaptiveStrength(), c.strength, 0.004) << c.right;
  }
}

// Eleven outline points on y = 200 from x = 40 to 240 become a halved line
// from (20, 100) to (120, 100): arc length 100, n = 151 points 2/3 pixel
// apart, h = 75. The radius is ⌊(eye widths' mean / 2) · 0.0625⌋ in 1 .. 7.
// A pixel x on the line keeps the value of the last point drawn over it,
// k = ⌈1.5 (x + r + 1 - 20)⌉ - 1: 253 at both ends (k = 1 and k = 150),
// ⌊(255 · 75 - 127 k) / 75⌋ falling to 129, then ⌊(128 · 76 + 127 (k - 75)) / 76⌋.
TEST(SoftenJawLine, DrawnIntoTheFeatureMask) {
  struct Case { int eyeWidth, r; };
  for (auto c : {Case{120, 3}, Case{300, 7}, Case{8, 1}}) {  // 120: 60 · 0.0625 = 3.75
    SCOPED_TRACE("radius " + std::to_string(c.r));
    const int n = 256;
    cv::Mat rgb(n, n, CV_8UC3, cv::Scalar(150, 120, 100)), skin(n / 2, n / 2, CV_8U, cv::Scalar(255));
    cv::Mat mask(n / 2, n / 2, CV_8U, cv::Scalar(0));
    keyPts_t k;
    for (int i = 0; i <= 10; ++i) k.faceOutline.outlinePts.emplace_back(40 + 20 * i, 200);
    k.leftEye.startPt = {40, 100};
    k.leftEye.endPt = {40 + c.eyeWidth, 100};
    k.rightEye.startPt = {140, 100};
    k.rightEye.endPt = {140 + c.eyeWidth, 100};
    VixImg img(VIX_FMT_RGB, n, n, rgb.data), sk(VIX_FMT_GRAY, n / 2, n / 2, skin.data);
    VixImg fm(VIX_FMT_GRAY, n / 2, n / 2, mask.data);
    ASSERT_TRUE(skinSoftenDirect(&img, &img, &sk, &fm, &k, 500));
    const cv::Mat row = mask.row(100), col = mask.col(70);
    EXPECT_EQ(row.at<uint8_t>(20 - c.r - 1), 0);
    EXPECT_EQ(row.at<uint8_t>(20 - c.r), 253);
    // the last point evaluates a hair below x = 120 and truncates to 119
    EXPECT_EQ(row.at<uint8_t>(119 + c.r), 253);
    if (121 + c.r < n / 2) {
      EXPECT_EQ(row.at<uint8_t>(121 + c.r), 0);
    }
    EXPECT_EQ(cv::countNonZero(col), 2 * c.r + 1);
    EXPECT_GT(col.at<uint8_t>(100 - c.r), 0);
    EXPECT_GT(col.at<uint8_t>(100 + c.r), 0);
    double lo;
    cv::minMaxLoc(row.colRange(20, 121), &lo);
    EXPECT_EQ(lo, 129);
    if (c.r == 3) {
      struct Px { int x, v; };  // odd x keeps k away from whole numbers
      for (auto p : {Px{31, 217}, Px{41, 192}, Px{101, 214}}) EXPECT_EQ(row.at<uint8_t>(p.x), p.v) << p.x;
    }
  }
}
