#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <cmath>
#include <random>

#include "editsdk/vix/VixZT.h"

namespace {

cv::Mat randomPlane(int w, int h, int type, unsigned seed) {
  cv::Mat m(h, w, type);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0, type == CV_16U ? 65535 : 255);
  return m;
}

}  // namespace

TEST(VixMalloc, AlignedAndRecordsSystemAllocation) {
  for (uint32_t size : {0u, 1u, 15u, 16u, 17u, 1000u, 123457u}) {
    auto* p = static_cast<uint8_t*>(VixMalloc(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    void* raw;
    std::memcpy(&raw, p - 8, 8);
    const ptrdiff_t slack = p - static_cast<uint8_t*>(raw);
    EXPECT_GE(slack, 8);
    EXPECT_LE(slack, 23);
    std::memset(p, 0xab, size);  // the whole requested size is usable
    VixFree(p);
  }
  VixFree(nullptr);
}

TEST(VixImg, LayoutsPerFormat) {
  VixImg yv12(VIX_FMT_YV12, 7, 5);
  ASSERT_EQ(yv12.owns, 1);
  EXPECT_EQ(yv12.strides[0], 7);
  EXPECT_EQ(yv12.strides[1], 3);
  EXPECT_EQ(yv12.strides[2], 3);
  EXPECT_EQ(yv12.planes[1] - yv12.planes[0], 35);
  EXPECT_EQ(yv12.planes[2] - yv12.planes[0], 41);

  struct Case { uint32_t fmt; int stride; };
  for (auto c : {Case{VIX_FMT_RGB, 30}, Case{VIX_FMT_BGR, 30}, Case{VIX_FMT_RGBA, 40},
                 Case{VIX_FMT_BGRA, 40}, Case{VIX_FMT_GRAY, 10}}) {
    VixImg img(c.fmt, 10, 4);
    EXPECT_EQ(img.owns, 1);
    EXPECT_EQ(img.strides[0], c.stride);
    EXPECT_NE(img.planes[0], nullptr);
  }
  for (uint32_t fmt : {513u, 1u, 999u}) {
    VixImg img(fmt, 10, 4);
    EXPECT_EQ(img.owns, 0);
    EXPECT_EQ(img.planes[0], nullptr);
  }
}

TEST(VixImg, CopyIsAViewAndFreesOnce) {
  auto* owner = new VixImg(VIX_FMT_RGBA, 8, 8);
  auto* view = new VixImg(*owner);
  EXPECT_EQ(view->owns, 0);
  EXPECT_EQ(view->planes[0], owner->planes[0]);
  delete view;  // must not free the block
  owner->planes[0][0] = 7;
  EXPECT_EQ(owner->planes[0][0], 7);
  delete owner;

  uint8_t buf[64];
  VixImg wrapped(VIX_FMT_GRAY, 8, 8, buf);
  EXPECT_EQ(wrapped.owns, 0);
  EXPECT_EQ(wrapped.planes[0], buf);
}

TEST(VixBlur, BoxBlurTruncatesTheReciprocal) {
  VixBlur b;
  std::vector<uint8_t> white(25, 255), out(25, 9);
  b.blur(white.data(), out.data(), 5, 5, VixSize{3, 3});
  for (uint8_t v : out) EXPECT_EQ(v, 254);

  std::vector<uint8_t> small(4, 100), untouched(4, 9);
  b.blur(small.data(), untouched.data(), 2, 2, VixSize{3, 3});
  EXPECT_EQ(untouched, std::vector<uint8_t>(4, 9));
  std::vector<uint8_t> five(25, 100), out2(25, 9);
  b.blur(five.data(), out2.data(), 5, 5, VixSize{3, 4});
  EXPECT_EQ(out2, std::vector<uint8_t>(25, 9));
}

TEST(VixBlur, BoxBlurMatchesOpenCvWithinTheTruncation) {
  VixBlur b;
  for (auto [w, h, kw, kh] : {std::tuple{37, 21, 3, 5}, {64, 48, 7, 7}, {13, 9, 9, 3}}) {
    cv::Mat src = randomPlane(w, h, CV_8U, w * 31 + h);
    cv::Mat ref;
    cv::blur(src, ref, cv::Size(kw, kh), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    cv::Mat out(h, w, CV_8U);
    b.blur(src.ptr<uint8_t>(), out.ptr<uint8_t>(), w, h, VixSize{kw, kh});
    cv::Mat diff;
    cv::absdiff(out, ref, diff);
    double mx;
    cv::minMaxLoc(diff, nullptr, &mx);
    EXPECT_LE(mx, 1.0) << w << "x" << h << " k" << kw << "x" << kh;

    // in place equals out of place
    cv::Mat inplace = src.clone();
    b.blur(inplace.ptr<uint8_t>(), inplace.ptr<uint8_t>(), w, h, VixSize{kw, kh});
    EXPECT_EQ(cv::countNonZero(inplace != out), 0);

    cv::Mat fsrc, fref;
    src.convertTo(fsrc, CV_32F);
    cv::blur(fsrc, fref, cv::Size(kw, kh), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    cv::Mat fout(h, w, CV_32F);
    b.blur(fsrc.ptr<float>(), fout.ptr<float>(), w, h, VixSize{kw, kh});
    EXPECT_LT(cv::norm(fout, fref, cv::NORM_INF), 1e-3);
  }
}

TEST(VixBlur, SampledGaussiansFollowOpenCv) {
  VixBlur b;
  cv::Mat src = randomPlane(40, 30, CV_8U, 5);
  cv::Mat fsrc;
  src.convertTo(fsrc, CV_32F);
  cv::Mat ref;
  cv::GaussianBlur(fsrc, ref, cv::Size(7, 5), 1.5, 1.0, cv::BORDER_REFLECT_101);
  cv::Mat out(30, 40, CV_32F);
  b.GaussianBlurF32(fsrc.ptr<float>(), out.ptr<float>(), 40, 30, VixSize{7, 5}, 1.5, 1.0);
  EXPECT_LT(cv::norm(out, ref, cv::NORM_INF), 1e-3);

  // a kernel wider than the image is cut to the largest odd side that fits
  cv::Mat six = fsrc(cv::Rect(0, 0, 6, 6)).clone();
  cv::Mat ref6;
  cv::GaussianBlur(six, ref6, cv::Size(5, 5), 2.0 / 3.0, 2.0 / 3.0, cv::BORDER_REFLECT_101);
  cv::Mat out6(6, 6, CV_32F);
  b.GaussianBlurF32(six.ptr<float>(), out6.ptr<float>(), 6, 6, VixSize{9, 9}, 0, 0);
  EXPECT_LT(cv::norm(out6, ref6, cv::NORM_INF), 1e-3);

  cv::Mat u8ref;
  cv::GaussianBlur(src, u8ref, cv::Size(5, 5), 1.2, 1.2, cv::BORDER_REFLECT_101);
  cv::Mat u8(30, 40, CV_8U);
  b.GaussianBlurU8(src.ptr<uint8_t>(), u8.ptr<uint8_t>(), 40, 30, VixSize{5, 5}, 1.2, 1.2);
  EXPECT_LE(cv::norm(u8, u8ref, cv::NORM_INF), 3.0);  // integer taps truncate
}

TEST(VixBlur, BoxBlur16MirrorsAndTruncates) {
  // 3x3 box, reflect-101 (column -1 reads column 1, row 3 reads row 1), then
  // (sum x (65536 / 9 = 7281)) >> 16: the corner sums 6000 -> 666.
  std::vector<uint16_t> src = {1000, 2000, 3000, 4000, 60000,  //
                               500,  0,    65535, 100, 7,      //
                               30000, 20,  40,   9000, 12345};
  const std::vector<uint16_t> want = {666,  15339, 15583, 22029, 7600,   //
                                      3948, 11342, 9298,  17112, 10949,  //
                                      3448, 18012, 15590, 16961, 3417};
  VixBlur b;
  std::vector<uint16_t> out(15, 1);
  b.blur(src.data(), out.data(), 5, 3, VixSize{3, 3});
  EXPECT_EQ(out, want);
  b.blur(src.data(), src.data(), 5, 3, VixSize{3, 3});
  EXPECT_EQ(src, want);
  std::vector<uint16_t> untouched(15, 1);
  b.blur(want.data(), untouched.data(), 5, 3, VixSize{3, 5});  // taller than the image
  EXPECT_EQ(untouched, std::vector<uint16_t>(15, 1));
}

TEST(VixBlur, GaussianU8IntegerTaps) {
  // 5x3 kernel, sigma 1.5 across and 1.0 down: taps trunc(255 exp(-d^2 / 2s^2)) are
  // 104 204 255 204 104 (sum 871, scale 1048576 / 871 = 1203) and 154 255 154 (sum 563,
  // scale 1862); each pass is (sum x scale) >> 20, reflect-101 at the borders.
  const std::vector<uint8_t> src = {10, 200, 30,  250, 0,    //
                                    90, 90,  90,  90,  90,   //
                                    255, 0,  255, 0,   255,  //
                                    5,  60,  120, 180, 240};
  const std::vector<uint8_t> want = {95,  103, 100, 108, 104,  //
                                     105, 105, 108, 109, 111,  //
                                     101, 98,  118, 123, 135,  //
                                     100, 99,  128, 139, 156};
  VixBlur b;
  std::vector<uint8_t> out(20, 1);
  b.GaussianBlurU8(src.data(), out.data(), 5, 4, VixSize{5, 3}, 1.5, 1.0);
  EXPECT_EQ(out, want);

  // The taps hold 255 levels: taps of another precision (250 gives 102 200 250 200 102,
  // scale 1227) truncate the other way in column 3 here.
  const std::vector<uint8_t> src2 = {163, 52, 255, 0, 0, 47, 50, 0, 255, 0, 58, 246, 145, 0, 18};
  const std::vector<uint8_t> want2 = {80, 87, 89, 89, 92, 98, 101, 93, 85, 80, 95, 100, 90, 90, 82};
  std::vector<uint8_t> out2(15, 1);
  b.GaussianBlurU8(src2.data(), out2.data(), 5, 3, VixSize{5, 3}, 1.5, 1.0);
  EXPECT_EQ(out2, want2);
}

TEST(VixBlur, GaussianU8DefaultSigmaIsAThirdOfTheRadius) {
  // A sigma of 0 on a 5 x 3 kernel is (5 / 2) / 3 across and (3 / 2) / 3 down.
  const std::vector<uint8_t> src = {10, 200, 30,  250, 0,    //
                                    90, 90,  90,  90,  90,   //
                                    255, 0,  255, 0,   255,  //
                                    5,  60,  120, 180, 240};
  VixBlur b;
  std::vector<uint8_t> byDefault(20, 1), given(20, 2);
  b.GaussianBlurU8(src.data(), byDefault.data(), 5, 4, VixSize{5, 3}, 0, 0);
  b.GaussianBlurU8(src.data(), given.data(), 5, 4, VixSize{5, 3}, 2.0 / 3.0, 1.0 / 3.0);
  EXPECT_EQ(byDefault, given);
  EXPECT_NE(byDefault, src) << "it filtered";
}

TEST(VixBlur, RecursiveGaussian) {
  VixBlur b;
  // too small for a 7-tap check: an exact copy
  std::vector<uint8_t> small(60);
  for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<uint8_t>(i * 4);
  std::vector<uint8_t> copy(60, 0);
  b.GaussianBlurO1U8(small.data(), copy.data(), 6, 10, VixSize{7, 7}, 0, 0);
  EXPECT_EQ(copy, small);

  // The kernel's sides only need to be odd: a 5 x 5 kernel runs, with the default sigma
  // ((5 - 1) / 2 - 1) x 0.3 + 0.8 = 1.1, and an even side leaves the output as it was.
  {
    std::vector<float> img(16 * 12), five(img.size(), -1.f), sigma(img.size(), -1.f), even(img.size(), -1.f);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<float>((i * 37) % 101);
    b.GaussianBlurO1F32(img.data(), five.data(), 16, 12, VixSize{5, 5}, 0, 0);
    b.GaussianBlurO1F32(img.data(), sigma.data(), 16, 12, VixSize{9, 9}, 1.1f, 1.1f);
    EXPECT_EQ(five, sigma);
    EXPECT_NE(five, img) << "it filtered";
    b.GaussianBlurO1F32(img.data(), even.data(), 16, 12, VixSize{4, 5}, 0, 0);
    EXPECT_EQ(even, std::vector<float>(img.size(), -1.f));
  }

  // constant planes stay (nearly) constant, and the filter approximates a Gaussian
  std::vector<float> flat(32 * 32, 100.f), fo(32 * 32);
  b.GaussianBlurO1F32(flat.data(), fo.data(), 32, 32, VixSize{9, 9}, 2.f, 2.f);
  for (float v : fo) EXPECT_NEAR(v, 100.f, 1e-2);

  cv::Mat src = randomPlane(64, 64, CV_8U, 3), fsrc, ref;
  src.convertTo(fsrc, CV_32F);
  cv::GaussianBlur(fsrc, ref, cv::Size(0, 0), 3.0, 3.0, cv::BORDER_REFLECT_101);
  cv::Mat out(64, 64, CV_32F);
  b.GaussianBlurO1F32(fsrc.ptr<float>(), out.ptr<float>(), 64, 64, VixSize{9, 9}, 3.f, 3.f);
  cv::Rect inner(10, 10, 44, 44);
  EXPECT_LT(cv::norm(out(inner), ref(inner), cv::NORM_INF), 6.0);
}

TEST(VixBlur, RecursiveGaussianCoefficientsAndEdgeStart) {
  // Young / van Vliet on a 10x8 plane, sigma 3 across (q = 0.98711 s - 0.9633) and 1.5 down
  // (q = 3.97156 - 4.14554 sqrt(1 - 0.26891 s)); causal then anti-causal passes whose history
  // starts from the edge value, rows first. Worked independently in double precision.
  std::vector<float> img(10 * 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x)
      img[y * 10 + x] = static_cast<float>(((x * 7 + y * 13) % 5) * 50 + (x >= 5 ? 200 : 0));
  const float want[80] = {
      86.392f, 104.502f, 126.190f, 150.710f, 177.437f, 204.155f, 227.313f, 243.997f, 253.120f, 256.274f,
      101.586f, 115.113f, 133.007f, 154.971f, 179.969f, 205.371f, 227.258f, 242.970f, 251.672f, 254.675f,
      111.270f, 121.956f, 137.303f, 157.517f, 181.466f, 206.113f, 227.151f, 241.997f, 250.178f, 253.007f,
      118.609f, 127.496f, 141.037f, 159.764f, 182.772f, 206.942f, 227.584f, 241.951f, 249.683f, 252.284f,
      114.578f, 124.905f, 139.524f, 158.894f, 182.255f, 206.807f, 227.912f, 242.632f, 250.515f, 253.102f,
      107.284f, 119.542f, 136.033f, 156.836f, 181.059f, 206.108f, 227.720f, 243.038f, 251.394f, 254.180f,
      106.620f, 118.702f, 135.356f, 156.508f, 180.892f, 205.847f, 227.332f, 242.740f, 251.366f, 254.308f,
      104.307f, 116.767f, 133.864f, 155.547f, 180.337f, 205.412f, 226.848f, 242.200f, 250.914f, 253.959f,
  };
  VixBlur b;
  std::vector<float> out(img.size());
  b.GaussianBlurO1F32(img.data(), out.data(), 10, 8, VixSize{9, 7}, 3.f, 1.5f);
  for (int i = 0; i < 80; ++i) EXPECT_NEAR(out[i], want[i], 2e-3) << i % 10 << "," << i / 10;

  // q(0.5) from the middle form is 0.1147705; below sigma 0.5 q stays there,
  // so a smaller sigma blurs as 0.5 does.
  std::vector<float> small(img.size()), half(img.size());
  b.GaussianBlurO1F32(img.data(), small.data(), 10, 8, VixSize{9, 7}, 0.3f, 0.2f);
  b.GaussianBlurO1F32(img.data(), half.data(), 10, 8, VixSize{9, 7}, 0.5f, 0.5f);
  for (int i = 0; i < 80; ++i) EXPECT_NEAR(small[i], half[i], 1e-3) << i % 10 << "," << i / 10;
}

TEST(VixBlur, RecursiveGaussianSigmaBands) {
  // The q of Young / van Vliet has three bands: s >= 2.5 (linear), 0.5 <= s < 2.5 (square
  // root) and below 0.5 (a constant). The forms do not meet at 2.5 (q 1.5045 against 1.5984),
  // so the band that sigma 2.5 falls in shows; 2.25 and 0.55 sit inside the middle band and
  // 0.4 in the constant one. Worked in double precision, rows then columns, history from the
  // edge value as above, on an 8x7 plane.
  std::vector<float> img(8 * 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 8; ++x) img[y * 8 + x] = static_cast<float>(((x * 5 + y * 3) % 7) * 30 + (y >= 3 ? 100 : 0));
  struct Case {
    float sx, sy;
    float want[56];
  };
  const Case cases[] = {
      {2.25f, 2.5f,
       {84.186f,  92.957f,  99.483f,  103.516f, 105.812f, 104.793f, 102.034f, 100.146f,
        103.803f, 108.945f, 112.768f, 114.993f, 116.244f, 115.451f, 113.628f, 112.461f,
        125.170f, 127.292f, 128.868f, 129.709f, 130.212f, 129.698f, 128.613f, 128.016f,
        144.478f, 144.915f, 145.244f, 145.359f, 145.397f, 145.084f, 144.449f, 144.180f,
        158.610f, 158.292f, 157.955f, 157.659f, 157.346f, 157.093f, 156.700f, 156.600f,
        166.039f, 165.568f, 165.009f, 164.586f, 164.179f, 164.080f, 163.918f, 163.912f,
        168.641f, 168.064f, 167.421f, 167.014f, 166.650f, 166.683f, 166.687f, 166.742f}},
      {0.55f, 0.4f,
       {32.397f,  108.694f, 96.532f,  69.779f,  135.531f, 105.634f, 68.345f,  25.772f,
        86.584f,  77.782f,  129.144f, 99.972f,  83.004f,  55.052f,  104.634f, 94.315f,
        155.352f, 114.865f, 94.659f,  66.524f,  117.496f, 103.801f, 90.620f,  147.064f,
        164.716f, 138.965f, 190.070f, 176.339f, 162.595f, 213.549f, 186.644f, 174.938f,
        216.679f, 190.398f, 174.974f, 225.756f, 197.786f, 179.329f, 151.956f, 205.494f,
        171.122f, 225.723f, 198.396f, 181.198f, 151.958f, 202.933f, 189.194f, 164.478f,
        201.643f, 175.067f, 146.234f, 209.278f, 182.347f, 171.347f, 237.107f, 215.788f}},
  };
  VixBlur b;
  for (const Case& c : cases) {
    std::vector<float> out(img.size());
    b.GaussianBlurO1F32(img.data(), out.data(), 8, 7, VixSize{9, 9}, c.sx, c.sy);
    for (int i = 0; i < 56; ++i) EXPECT_NEAR(out[i], c.want[i], 2e-3) << c.sx << " " << i % 8 << "," << i / 8;
  }
}

TEST(VixBlur, RecursiveGaussianU8TruncatesTheFloatResult) {
  // The byte form runs the float filter and cuts each value toward zero, so a
  // value of x.5 or more does not round up.
  std::vector<uint8_t> img(8 * 7);
  std::vector<float> f(img.size()), fo(img.size());
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 8; ++x) img[y * 8 + x] = static_cast<uint8_t>(((x * 5 + y * 3) % 7) * 30 + (y >= 3 ? 25 : 0));
  for (size_t i = 0; i < img.size(); ++i) f[i] = img[i];
  VixBlur b;
  b.GaussianBlurO1F32(f.data(), fo.data(), 8, 7, VixSize{7, 7}, 2.25f, 2.5f);
  std::vector<uint8_t> out(img.size(), 1), want(img.size());
  for (size_t i = 0; i < img.size(); ++i) want[i] = static_cast<uint8_t>(static_cast<int>(fo[i]));
  b.GaussianBlurO1U8(img.data(), out.data(), 8, 7, VixSize{7, 7}, 2.25f, 2.5f);
  EXPECT_EQ(out, want);
  int roundsUp = 0;
  for (float v : fo) roundsUp += v - std::floor(v) >= 0.5f;
  EXPECT_GT(roundsUp, 0) << "the plane has values that rounding would move";
}

TEST(VixBlur, GuidedFilterGraySmoothsFlatAreasAndKeepsEdges) {
  const int w = 32, h = 32;
  std::vector<uint8_t> img(w * h), weight(w * h, 0), out(w * h);
  std::mt19937 rng(1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img[y * w + x] = static_cast<uint8_t>((x < 16 ? 60 : 200) + static_cast<int>(rng() % 9) - 4);
  guidedFilterGray(img.data(), img.data(), weight.data(), out.data(), w, h, 2, 0.1f);
  // the step survives and the noise shrinks
  EXPECT_LT(out[10 * w + 5], 80);
  EXPECT_GT(out[10 * w + 26], 180);
  double noiseIn = 0, noiseOut = 0;
  for (int y = 4; y < 28; ++y)
    for (int x = 3; x < 12; ++x) {
      noiseIn += std::abs(img[y * w + x] - 60);
      noiseOut += std::abs(out[y * w + x] - 60);
    }
  EXPECT_LT(noiseOut, noiseIn);

  // the float form (distinct guide buffer) agrees with the integer one away
  // from the step, where their variance estimates differ
  std::vector<uint8_t> guide = img, outF(w * h);
  guidedFilterGray(guide.data(), img.data(), weight.data(), outF.data(), w, h, 2, 0.1f);
  for (int y = 0; y < h; ++y)
    for (int x : {0, 3, 8, 11, 20, 25, 31}) EXPECT_NEAR(outF[y * w + x], out[y * w + x], 3) << x << "," << y;

  std::vector<uint8_t> untouched(w * h, 7);
  guidedFilterGray(img.data(), img.data(), weight.data(), untouched.data(), w, h, 0, 0.1f);
  EXPECT_EQ(untouched, std::vector<uint8_t>(w * h, 7));
}

TEST(VixBlur, GuidedFilterGrayIntegerForm) {
  // Guide and input the same buffer, radius 1, eps 0.2: E = 0.2 x 255 x 4096 + 122 weight,
  // a = v 65536 / (v + (E^2 >> 24)), b = m (65536 - a) >> 8, both box-blurred in 16 bits,
  // out = (g a + 256 b) >> 16. Worked step by step on a 4x3 plane.
  std::vector<uint8_t> g = {10, 200, 40, 90, 250, 30, 120, 60, 0, 180, 220, 100};
  struct Case {
    float eps;
    std::vector<uint8_t> weight, want;
  };
  const Case cases[] = {
      {0.2f, {0, 255, 128, 0, 60, 0, 255, 10, 200, 0, 0, 90}, {37, 170, 66, 95, 216, 55, 114, 79, 29, 159, 181, 105}},
      // eps 0.1 and full weight: the 122 per level of weight shows in the
      // bottom-left pixel (121 gives 13) and the third one (123 gives 54).
      {0.1f, std::vector<uint8_t>(12, 255), {22, 186, 53, 92, 234, 41, 116, 70, 14, 170, 200, 102}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(12, 1);
    guidedFilterGray(g.data(), g.data(), c.weight.data(), out.data(), 4, 3, 1, c.eps);
    EXPECT_EQ(out, c.want) << c.eps;
  }
}

TEST(VixBlur, GuidedFilterGrayFloatForm) {
  // A guide apart from the input takes the float form: with means m of the
  // 3 x 3 mirrored windows, A = cov(I, P) / (var(I) + e^2) where
  // e = eps + 0.03 weight / 255, B = mP - A mI, both box-blurred, and
  // out = (A I + B) 255 truncated. Worked out on a 4x3 plane, eps 0.05; the
  // weights move most of them against none.
  const std::vector<uint8_t> g = {10, 200, 40, 90, 250, 30, 120, 60, 0, 180, 220, 100};
  const std::vector<uint8_t> p = {30, 150, 60, 200, 220, 90, 100, 10, 40, 170, 250, 120};
  struct Case {
    std::vector<uint8_t> weight, want;
  };
  const Case cases[] = {
      {{255, 0, 128, 255, 60, 255, 0, 200, 255, 10, 255, 90}, {52, 175, 64, 101, 211, 66, 120, 70, 47, 169, 213, 108}},
      {std::vector<uint8_t>(12, 0), {51, 176, 62, 101, 212, 65, 120, 69, 46, 170, 216, 108}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(12, 1);
    guidedFilterGray(g.data(), p.data(), c.weight.data(), out.data(), 4, 3, 1, 0.05f);
    EXPECT_EQ(out, c.want) << int(c.weight[0]);
  }
}

TEST(VixColor, GrayAndI420Values) {
  uint8_t px[8] = {255, 255, 255, 255, 0, 0, 0, 255};
  uint8_t g[2];
  VixImg src(VIX_FMT_RGBA, 2, 1, px), dst(VIX_FMT_GRAY, 2, 1, g);
  ASSERT_EQ(VixColorRGBAtoGrayu8(&src, &dst), 0);
  EXPECT_EQ(g[0], 254);
  EXPECT_EQ(g[1], 0);
  EXPECT_EQ(VixColorRGBAtoGrayu8(nullptr, &dst), -1);
  EXPECT_EQ(VixColorRGBAtoGrayu8(&dst, &src), -2);

  // pure red: Y 76, U' 91, V' 255 (clamped from 285)
  uint8_t red[2 * 2 * 3];
  for (int i = 0; i < 4; ++i) { red[i * 3] = 255; red[i * 3 + 1] = 0; red[i * 3 + 2] = 0; }
  uint8_t y[4], u[1], v[1];
  VIXIMAGE_T s{VIX_FMT_RGB, 2, 2, {red}, {6}};
  VIXIMAGE_T d{VIX_FMT_I420, 2, 2, {y, u, v}, {2, 1, 1}};
  ASSERT_EQ(VixColorRGBtoI420u8(&s, &d), 0);
  EXPECT_EQ(y[0], 76);
  EXPECT_EQ(u[0], 91);
  EXPECT_EQ(v[0], 255);

  uint8_t yy[4] = {128, 128, 128, 128}, uu[1] = {128}, vv[1] = {128}, rgb[12];
  VIXIMAGE_T is{VIX_FMT_I420, 2, 2, {yy, uu, vv}, {2, 1, 1}};
  VIXIMAGE_T od{VIX_FMT_RGB, 2, 2, {rgb}, {6}};
  ASSERT_EQ(VixColorI420toRGBu8(&is, &od), 0);
  for (uint8_t c : rgb) EXPECT_EQ(c, 128);
  VIXIMAGE_T wrong{VIX_FMT_RGB, 3, 2, {rgb}, {9}};
  std::memset(rgb, 1, sizeof rgb);
  EXPECT_EQ(VixColorI420toRGBu8(&is, &wrong), -2);
  for (uint8_t c : rgb) EXPECT_EQ(c, 1);
}

TEST(VixColor, OddSizesLeaveLastRowAndColumnAndAlpha) {
  std::vector<uint8_t> Y(25, 100), U(4, 128), V(4, 128), out(5 * 5 * 4, 33);
  VIXIMAGE_T s{VIX_FMT_I420, 5, 5, {Y.data(), U.data(), V.data()}, {5, 2, 2}};
  VIXIMAGE_T d{VIX_FMT_RGBA, 5, 5, {out.data()}, {20}};
  ASSERT_EQ(VixColorI420toRGBAu8(&s, &d), 0);
  for (int yy = 0; yy < 5; ++yy)
    for (int xx = 0; xx < 5; ++xx) {
      const uint8_t* p = &out[(yy * 5 + xx) * 4];
      EXPECT_EQ(p[3], 33);
      if (yy == 4 || xx == 4) EXPECT_EQ(p[0], 33);
      else EXPECT_EQ(p[0], 100);
    }
}

TEST(VixColor, LabPair) {
  uint8_t white[4] = {255, 255, 255, 255}, lab[3];
  VixColorRGBA2LAB(white, lab, 1, 1, 4, 3, 0, 4);
  EXPECT_EQ(lab[0], 255);
  EXPECT_EQ(lab[1], 127);
  EXPECT_EQ(lab[2], 127);
  // a round trip moves channels by a few levels at most, alpha untouched
  uint8_t px[4] = {200, 120, 40, 77}, l[3], back[4] = {0, 0, 0, 77};
  VixColorRGBA2LAB(px, l, 1, 1, 4, 3, 0, 4);
  VixColorLAB2RGBA(l, back, 1, 1, 3, 4, 0, 4);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], px[c], 8);
  EXPECT_EQ(back[3], 77);
  // swap reads byte 0 as blue
  uint8_t bgr[4] = {40, 120, 200, 0}, l2[3];
  VixColorRGBA2LAB(bgr, l2, 1, 1, 4, 3, 1, 4);
  EXPECT_EQ(std::memcmp(l, l2, 3), 0);
}

TEST(VixColor, GrayWeightsFollowByteOrder) {
  // (200, 120, 40): 19595 R + 38469 G + 7471 B = 8834120 >> 16 = 134; with R and B swapped 105.
  const uint8_t px[3] = {200, 120, 40};
  for (int bpp : {3, 4}) {
    std::vector<uint8_t> src(9 * bpp, 0), g(9), gs(9);
    for (int i = 0; i < 9; ++i) std::memcpy(&src[i * bpp], px, 3);
    VixColorRGBxx2Gray(src.data(), g.data(), 9, 1, 9 * bpp, 9, 0, bpp);
    VixColorRGBxx2Gray(src.data(), gs.data(), 9, 1, 9 * bpp, 9, 1, bpp);
    EXPECT_EQ(g, std::vector<uint8_t>(9, 134)) << bpp;
    EXPECT_EQ(gs, std::vector<uint8_t>(9, 105)) << bpp;
  }
  // green 29 alone: 38469 x 29 = 1115601 >> 16 = 17, a whole value by 0.02
  uint8_t rgba[12] = {200, 120, 40, 0, 30, 60, 220, 0, 0, 29, 0, 0}, out[3];
  VixImg s(VIX_FMT_RGBA, 3, 1, rgba), d(VIX_FMT_GRAY, 3, 1, out);
  ASSERT_EQ(VixColorRGBAtoGrayu8(&s, &d), 0);
  EXPECT_EQ(out[0], 134);
  EXPECT_EQ(out[1], 69);
  EXPECT_EQ(out[2], 17);
}

TEST(VixColor, PackedToI420Coefficients) {
  // A 6x2 image of three 2x2 blocks. Per pixel Y, U', V' worked from the fixed-point rule:
  //   (200,120,40): 135, 81, 185    (30,60,220): 69, 202, 94
  //   (90,200,10):  145, 62, 80     (250,250,250): 250, 128, 129
  //   (241,177,144): 192, 104, 171  (48,249,14): 161, 56, 30
  // Block 0 holds the first four: chroma is the truncated mean, U (81+202+62+128)>>2 = 118,
  // V (185+94+80+129)>>2 = 122. Blocks 1 and 2 are uniform, so their chroma is U', V' itself.
  const uint8_t rgb[2][6][3] = {
      {{200, 120, 40}, {30, 60, 220}, {241, 177, 144}, {241, 177, 144}, {48, 249, 14}, {48, 249, 14}},
      {{90, 200, 10}, {250, 250, 250}, {241, 177, 144}, {241, 177, 144}, {48, 249, 14}, {48, 249, 14}}};
  const uint8_t wantY[2][6] = {{135, 69, 192, 192, 161, 161}, {145, 250, 192, 192, 161, 161}};
  const uint8_t wantU[3] = {118, 104, 56}, wantV[3] = {122, 171, 30};
  for (uint32_t fmt : {VIX_FMT_RGB, VIX_FMT_RGBA, VIX_FMT_BGRA}) {
    const int bpp = fmt == VIX_FMT_RGB ? 3 : 4, stride = 6 * bpp + 2;  // padded rows
    std::vector<uint8_t> src(2 * stride, 0);
    for (int r = 0; r < 2; ++r)
      for (int x = 0; x < 6; ++x) {
        uint8_t* p = &src[r * stride + x * bpp];
        p[0] = fmt == VIX_FMT_BGRA ? rgb[r][x][2] : rgb[r][x][0];
        p[1] = rgb[r][x][1];
        p[2] = fmt == VIX_FMT_BGRA ? rgb[r][x][0] : rgb[r][x][2];
      }
    uint8_t y[12], u[3], v[3];
    VIXIMAGE_T s{fmt, 6, 2, {src.data()}, {stride}};
    VIXIMAGE_T d{VIX_FMT_I420, 6, 2, {y, u, v}, {6, 3, 3}};
    const int rc = fmt == VIX_FMT_RGB    ? VixColorRGBtoI420u8(&s, &d)
                   : fmt == VIX_FMT_RGBA ? VixColorRGBAtoI420u8(&s, &d)
                                         : VixColorBGRAtoI420u8(&s, &d);
    ASSERT_EQ(rc, 0) << fmt;
    for (int r = 0; r < 2; ++r)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(y[r * 6 + x], wantY[r][x]) << fmt << " " << r << "," << x;
    for (int b = 0; b < 3; ++b) {
      EXPECT_EQ(u[b], wantU[b]) << fmt << " block " << b;
      EXPECT_EQ(v[b], wantV[b]) << fmt << " block " << b;
    }
  }
}

TEST(VixColor, PlanarToPackedCoefficientsAndFloorShift) {
  // U 60, V 200: dR 82, dG 15, dB -139 (floor of -138.2);
  // U 210, V 40: dR -100 (floor of -99.8), dG -19, dB 166.
  struct Case {
    uint8_t Y[4], U, V;
    uint8_t rgb[4][3];
  } cases[] = {
      {{100, 20, 240, 180}, 60, 200, {{182, 85, 0}, {102, 5, 0}, {255, 225, 101}, {255, 165, 41}}},
      {{50, 128, 200, 10}, 210, 40, {{0, 69, 216}, {28, 147, 255}, {100, 219, 255}, {0, 29, 176}}},
      {{101, 43, 78, 187}, 46, 175, {{155, 107, 0}, {97, 49, 0}, {132, 84, 0}, {241, 193, 20}}},
      {{66, 110, 194, 228}, 48, 153, {{94, 83, 0}, {138, 127, 0}, {222, 211, 31}, {255, 245, 65}}},
      {{179, 53, 119, 28}, 128, 10, {{44, 248, 179}, {0, 122, 53}, {0, 188, 119}, {0, 97, 28}}},
      {{103, 146, 91, 240}, 96, 3, {{0, 189, 37}, {4, 232, 80}, {0, 177, 25}, {98, 255, 174}}},
      {{89, 80, 255, 208}, 69, 94, {{50, 132, 0}, {41, 123, 0}, {216, 255, 135}, {169, 251, 88}}},
      // U 159, V 128: dR 0, dG 12 (12.2), dB 62 (62.99, a hair under 63)
      {{100, 20, 240, 180}, 159, 128, {{100, 88, 162}, {20, 8, 82}, {240, 228, 255}, {180, 168, 242}}},
  };
  for (const Case& c : cases) {
    uint8_t Y[4], U = c.U, V = c.V;
    std::memcpy(Y, c.Y, 4);
    uint8_t rgb[12], rgba[16], bgra[16], yv[16];
    VIXIMAGE_T i420{VIX_FMT_I420, 2, 2, {Y, &U, &V}, {2, 1, 1}};
    VIXIMAGE_T yv12{VIX_FMT_YV12, 2, 2, {Y, &V, &U}, {2, 1, 1}};
    VIXIMAGE_T dRgb{VIX_FMT_RGB, 2, 2, {rgb}, {6}}, dRgba{VIX_FMT_RGBA, 2, 2, {rgba}, {8}};
    VIXIMAGE_T dBgra{VIX_FMT_BGRA, 2, 2, {bgra}, {8}}, dYv{VIX_FMT_BGRA, 2, 2, {yv}, {8}};
    ASSERT_EQ(VixColorI420toRGBu8(&i420, &dRgb), 0);
    ASSERT_EQ(VixColorI420toRGBAu8(&i420, &dRgba), 0);
    ASSERT_EQ(VixColorI420toBGRAu8(&i420, &dBgra), 0);
    ASSERT_EQ(VixColorYV12toBGRAu8(&yv12, &dYv), 0);
    for (int i = 0; i < 4; ++i)
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(rgb[i * 3 + ch], c.rgb[i][ch]) << i << "," << ch;
        EXPECT_EQ(rgba[i * 4 + ch], c.rgb[i][ch]) << i << "," << ch;
        EXPECT_EQ(bgra[i * 4 + 2 - ch], c.rgb[i][ch]) << i << "," << ch;
        EXPECT_EQ(yv[i * 4 + 2 - ch], c.rgb[i][ch]) << i << "," << ch;
      }
  }
}

TEST(VixColor, LabCoefficientsTruncate) {
  // forward, float arithmetic then truncation: (200,120,40) -> 131.23, 139.72, 177.24;
  // (30,60,220) -> 65.17, 145.48, 43.85; (90,200,10) -> 162.90, 58.61, 209.11;
  // (227,215,247) -> 219.86, 136.97, 112.96; (237,117,125) -> 143.09, 168.06, 138.11;
  // (196,126,252) -> 149.98, 172.22, 73.02; (68,77,201) -> 84.04, 146.09, 64.41
  constexpr int n = 7;
  const uint8_t rgb[n][3] = {{200, 120, 40},  {30, 60, 220},   {90, 200, 10}, {227, 215, 247},
                             {237, 117, 125}, {196, 126, 252}, {68, 77, 201}};
  const uint8_t lab[n][3] = {{131, 139, 177}, {65, 145, 43},  {162, 58, 209}, {219, 136, 112},
                             {143, 168, 138}, {149, 172, 73}, {84, 146, 64}};
  uint8_t src[n * 4], bgr[n * 3], out[n * 3], outSwap[n * 3];
  for (int i = 0; i < n; ++i) {
    std::memcpy(&src[i * 4], rgb[i], 3);
    src[i * 4 + 3] = 9;
    bgr[i * 3] = rgb[i][2], bgr[i * 3 + 1] = rgb[i][1], bgr[i * 3 + 2] = rgb[i][0];
  }
  VixColorRGBA2LAB(src, out, n, 1, n * 4, n * 3, 0, 4);
  VixColorRGBA2LAB(bgr, outSwap, n, 1, n * 3, n * 3, 1, 3);
  for (int i = 0; i < n; ++i)
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(out[i * 3 + ch], lab[i][ch]) << i << "," << ch;
      EXPECT_EQ(outSwap[i * 3 + ch], lab[i][ch]) << i << "," << ch;
    }

  // inverse: (128,150,90) -> 142.55, 116.59, 198.22; (60,100,200) -> 65.49, 72.01, -75.2 (0);
  // (200,200,30) -> 267.3 (255), 161.53, 383.1 (255); (165,22,209) -> 14.43, 225.37, 10.34;
  // (128,189,64) -> 201.82, 93.97, 247.75; (83,160,80) -> 109.84, 66.03, 172.09;
  // (122,192,105) -> 237.91, 83.10, 165.98; (202,44,228) -> 114.25, 247.17, 12.97
  constexpr int m = 8;
  uint8_t in[m * 3] = {128, 150, 90,  60,  100, 200, 200, 200, 30,  165, 22, 209,
                       128, 189, 64,  83,  160, 80,  122, 192, 105, 202, 44, 228};
  const uint8_t back[m][3] = {{142, 116, 198}, {65, 72, 0},    {255, 161, 255}, {14, 225, 10},
                              {201, 93, 247},  {109, 66, 172}, {237, 83, 165},  {114, 247, 12}};
  uint8_t rgbaOut[m * 4], bgrOut[m * 3];
  std::memset(rgbaOut, 5, sizeof rgbaOut);
  VixColorLAB2RGBA(in, rgbaOut, m, 1, m * 3, m * 4, 0, 4);
  std::memcpy(bgrOut, in, sizeof in);
  VixColorLAB2RGBA(bgrOut, bgrOut, m, 1, m * 3, m * 3, 1, 3);  // in place, blue first
  for (int i = 0; i < m; ++i) {
    EXPECT_EQ(rgbaOut[i * 4 + 3], 5);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(rgbaOut[i * 4 + ch], back[i][ch]) << i << "," << ch;
      EXPECT_EQ(bgrOut[i * 3 + 2 - ch], back[i][ch]) << i << "," << ch;
    }
  }
}

TEST(VixMorph, ClampTable) {
  EXPECT_EQ(pQarnixMinMaxTable[-256], 0);
  EXPECT_EQ(pQarnixMinMaxTable[0], 0);
  EXPECT_EQ(pQarnixMinMaxTable[100], 100);
  EXPECT_EQ(pQarnixMinMaxTable[255], 255);
  EXPECT_EQ(pQarnixMinMaxTable[511], 255);
}

TEST(VixMorph, ErodeDilateMatchOpenCv) {
  for (auto [kw, kh] : {std::pair{3, 3}, {5, 3}, {1, 7}, {9, 9}}) {
    cv::Mat src = randomPlane(45, 33, CV_8U, kw * 7 + kh);
    cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kw, kh));
    cv::Mat re, rd;
    cv::erode(src, re, kernel);
    cv::dilate(src, rd, kernel);
    cv::Mat e(33, 45, CV_8U), d(33, 45, CV_8U);
    VixZT::erode(src.ptr(), e.ptr(), 45, 33, VixSize{kw, kh});
    VixZT::dilate(src.ptr(), d.ptr(), 45, 33, VixSize{kw, kh});
    EXPECT_EQ(cv::countNonZero(e != re), 0) << kw << "x" << kh;
    EXPECT_EQ(cv::countNonZero(d != rd), 0) << kw << "x" << kh;
  }
  std::vector<uint8_t> src(12, 5), dst(12, 9);
  VixZT::erode(src.data(), dst.data(), 4, 3, VixSize{4, 3});
  EXPECT_EQ(dst, std::vector<uint8_t>(12, 9));
  VixZT::erode(src.data(), dst.data(), 4, 3, VixSize{1, 1});
  EXPECT_EQ(dst, src);
  std::vector<uint8_t> keep(12, 9);
  VixZT::dilate(src.data(), keep.data(), 4, 3, VixSize{3, 2});
  EXPECT_EQ(keep, std::vector<uint8_t>(12, 9));
}

// The window is cut at the border, and the result may overwrite the source.
TEST(VixMorph, ErodeDilateSmallCasesInPlace) {
  // 5 x 3 plane, kernel 3 x 3: each output is the min/max of its clipped window
  const std::vector<uint8_t> src = {9, 1, 7, 3, 8,
                                    4, 6, 2, 9, 5,
                                    7, 3, 8, 6, 4};
  const std::vector<uint8_t> ero = {1, 1, 1, 2, 3,
                                    1, 1, 1, 2, 3,
                                    3, 2, 2, 2, 4};
  const std::vector<uint8_t> dil = {9, 9, 9, 9, 9,
                                    9, 9, 9, 9, 9,
                                    7, 8, 9, 9, 9};
  std::vector<uint8_t> e = src, d = src;
  VixZT::erode(e.data(), e.data(), 5, 3, VixSize{3, 3});
  VixZT::dilate(d.data(), d.data(), 5, 3, VixSize{3, 3});
  EXPECT_EQ(e, ero);
  EXPECT_EQ(d, dil);
  // a 1 x 3 kernel acts on columns only
  std::vector<uint8_t> v(15);
  VixZT::erode(src.data(), v.data(), 5, 3, VixSize{1, 3});
  EXPECT_EQ(v, (std::vector<uint8_t>{4, 1, 2, 3, 5, 4, 1, 2, 3, 4, 4, 3, 2, 6, 4}));
}

TEST(VixMorph, Erode3x3) {
  std::vector<uint8_t> a(36, 255), out(36, 1);
  a[2 * 6 + 2] = 0;
  VixImg s(VIX_FMT_GRAY, 6, 6, a.data()), d(VIX_FMT_GRAY, 6, 6, out.data());
  VixZT::VixErode3x3Gray(s, d);
  int zeros = 0;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool in = std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1;
      EXPECT_EQ(out[y * 6 + x], in ? 0 : 255);
      zeros += out[y * 6 + x] == 0;
    }
  EXPECT_EQ(zeros, 9);
  std::fill(a.begin(), a.end(), 255);
  a[0] = 0;
  VixZT::VixErode3x3Gray(s, d);
  EXPECT_EQ(out[0] + out[1] + out[6] + out[7], 0);
  EXPECT_EQ(out[2], 255);

  // 4 x 4 is the smallest plane it erodes; 3 pixels in either direction is refused
  std::vector<uint8_t> tiny(16, 255), tout(16, 7);
  tiny[5] = 0;
  VixImg t4(VIX_FMT_GRAY, 4, 4, tiny.data()), o4(VIX_FMT_GRAY, 4, 4, tout.data());
  VixZT::VixErode3x3Gray(t4, o4);
  EXPECT_EQ(tout, (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255}));
  for (auto [w, h] : {std::pair{3, 4}, {4, 3}}) {
    std::vector<uint8_t> o(16, 7);
    VixImg ts(VIX_FMT_GRAY, w, h, tiny.data()), td(VIX_FMT_GRAY, w, h, o.data());
    VixZT::VixErode3x3Gray(ts, td);
    EXPECT_EQ(o, std::vector<uint8_t>(16, 7)) << w << "x" << h;
  }
}

TEST(VixMorph, Labelling) {
  struct Case {
    int w, h;
    std::vector<uint8_t> mask;
    int conn;
    int count;
    std::vector<int32_t> labels;
  };
  const std::vector<Case> cases = {
      {3, 2, {1, 0, 1, 1, 1, 1}, 0, 1, {2, 0, 2, 2, 2, 2}},
      {2, 2, {1, 0, 0, 1}, 0, 2, {2, 0, 0, 3}},
      {2, 2, {1, 0, 0, 1}, 8, 1, {2, 0, 0, 2}},
      {3, 1, {255, 254, 1}, 0, 2, {2, 0, 3}},
      {3, 1, {0, 0, 0}, 8, 0, {0, 0, 0}},
      // only the up-right neighbour joins (0, 1) to (1, 0)
      {2, 2, {0, 1, 1, 0}, 8, 1, {0, 2, 2, 0}},
      {2, 2, {0, 1, 1, 0}, 0, 2, {0, 2, 3, 0}},
      // a diagonal V: (1, 1) joins labels 2 (up-left) and 3 (up-right) only
      // with 8-connectivity; with 4 every pixel stands alone
      {3, 3, {1, 0, 1, 0, 1, 0, 0, 0, 1}, 1, 1, {2, 0, 2, 0, 2, 0, 0, 0, 2}},
      {3, 3, {1, 0, 1, 0, 1, 0, 0, 0, 1}, 0, 4, {2, 0, 3, 0, 4, 0, 0, 0, 5}},
      {4, 3, {0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1}, 8, 1, {0, 0, 2, 0, 2, 0, 0, 2, 2, 2, 2, 2}},
      // (4, 2) joins root 2 (left) with root 4 (up-right) and must keep 2, or
      // the lone pixel at (3, 0) would be numbered before its component
      {6, 3, {1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0}, 8, 2,
       {2, 0, 0, 3, 0, 0, 2, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 0}},
      // likewise with 4-connectivity at (5, 2): left 2, up 4
      {6, 3, {1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}, 0, 2,
       {2, 0, 0, 3, 0, 2, 2, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2}},
      // a U shape joins two provisional labels late
      {3, 3, {1, 0, 1, 1, 0, 1, 1, 1, 1}, 0, 1, {2, 0, 2, 2, 0, 2, 2, 2, 2}},
  };
  for (const auto& c : cases) {
    std::vector<int32_t> labels(c.w * c.h, -1);
    EXPECT_EQ(VixZT::bwlabel(c.mask.data(), c.w, c.h, labels.data(), c.conn), c.count);
    EXPECT_EQ(labels, c.labels);
  }
  cv::Mat m = randomPlane(60, 40, CV_8U, 11) > 140;
  for (int conn : {4, 8}) {
    cv::Mat ref;
    const int n = cv::connectedComponents(m, ref, conn) - 1;
    std::vector<int32_t> labels(60 * 40);
    EXPECT_EQ(VixZT::bwlabel(m.ptr(), 60, 40, labels.data(), conn == 4 ? 0 : 1), n);
  }
}

TEST(VixMorph, KeepBiggestComponent) {
  std::vector<int32_t> labels = {2, 2, 0, 3, 3, 0, 4, 4, 4};
  std::vector<uint8_t> out(9, 7);
  VixZT::keepBiggestCC(labels.data(), out.data(), 3, 3, 2, 3);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 255, 255, 255}));
  std::vector<int32_t> tie = {2, 0, 3};
  std::vector<uint8_t> out2(3, 7);
  VixZT::keepBiggestCC(tie.data(), out2.data(), 3, 1, 2, 2);
  EXPECT_EQ(out2, (std::vector<uint8_t>{255, 0, 0}));
  std::vector<uint8_t> out3(3, 7);
  VixZT::keepBiggestCC(tie.data(), out3.data(), 3, 1, 2, 1);
  EXPECT_EQ(out3, std::vector<uint8_t>(3, 7));
}
