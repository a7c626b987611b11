#include "app/matting/ImageEnhance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/matting/EditImageUtils.h"
#include "app/matting/tests/MattingTestUtil.h"

namespace {

using matting_test::MakeImage;
using matting_test::PixelsOf;
using matting_test::Rgba;

TEST(ImageEnhance, WorkingSizeAndWindow) {
  struct Case {
    int W, H, w2, h2, n, k;
  } cases[] = {
      {1100, 1500, 550, 750, 55, 27},  // full windows 55 x 55: the prepared map
      {1200, 900, 600, 450, 45, 22},   // 45 x 45
      {800, 600, 400, 300, 30, 15},    // even n: every window is 31 x 31, the map is redrawn
      {3000, 4000, 375, 500, 37, 18},  // halved three times
      {9, 50, 9, 50, 0, 0},            // a side under 10: the full size
      {10, 10, 5, 5, 0, 0},            // 10 on both sides halves
      {1998, 2000, 499, 500, 49, 24},  // 999 x 1000 halves for its height
      {2000, 500, 500, 125, 12, 6},    // 1000 after one halving still halves
  };
  for (const Case& c : cases) {
    int32_t w2 = 0, h2 = 0;
    ImageEnhance::workingSize(c.W, c.H, w2, h2);
    EXPECT_EQ(w2, c.w2) << c.W << "x" << c.H;
    EXPECT_EQ(h2, c.h2) << c.W << "x" << c.H;
    int32_t n = 0, k = 0;
    ImageEnhance::windowSize(w2, h2, n, k);
    EXPECT_EQ(n, c.n) << c.W << "x" << c.H;
    EXPECT_EQ(k, c.k) << c.W << "x" << c.H;
  }
}

// Weights t[row] x t[column] of 4.0 … 7.0 … 4.0, truncated.
TEST(ImageEnhance, DistanceMap) {
  auto map = ImageEnhance::generatDistanceMap(14);
  ASSERT_TRUE(map);
  const auto px = PixelsOf(map);
  ASSERT_EQ(px.width, 14);
  EXPECT_EQ(px.at(0, 0), (Rgba{16, 16, 16, 16}));
  EXPECT_EQ(px.at(6, 7), (Rgba{49, 49, 49, 49}));
  EXPECT_EQ(px.at(1, 0)[3], 18);   // 4.5 x 4
  EXPECT_EQ(px.at(1, 1)[3], 20);   // 4.5 x 4.5 = 20.25
  EXPECT_EQ(px.at(3, 2)[3], 27);   // 5.5 x 5 = 27.5
  EXPECT_EQ(px.at(13, 6)[3], 28);  // 4 x 7
  // Every entry, both halves of the ramp included.
  const double t[14] = {4.0, 4.5, 5.0, 5.5, 6.0, 6.5, 7.0, 7.0, 6.5, 6.0, 5.5, 5.0, 4.5, 4.0};
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 14; ++x) ASSERT_EQ(px.at(x, y)[3], int(t[y] * t[x])) << x << ", " << y;
  EXPECT_EQ(PixelsOf(ImageEnhance::generatDistanceMap(55)).width, 55);
  // Sizes no map can have give none; 0.5 truncates to nothing too.
  for (double n : {0.0, 0.5, -3.0, std::nan(""), 1e12, HUGE_VAL})
    EXPECT_EQ(ImageEnhance::generatDistanceMap(n), nullptr) << n;
}

TEST(ImageEnhance, BufferHelpers) {
  // A 3 x 2 buffer: pixel i holds i, 10 + i, 20 + i, 30 + i.
  std::vector<uint8_t> buf(24);
  for (int i = 0; i < 6; ++i)
    for (int c = 0; c < 4; ++c) buf[size_t(i) * 4 + c] = uint8_t(10 * c + i);
  uint8_t* win = ImageEnhance::fetchPixels(buf.data(), 3, 2, 1, 0, 2, 1);  // rows 0..1, columns 1..2
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(win, win + 16),
            (std::vector<uint8_t>{1, 11, 21, 31, 2, 12, 22, 32, 4, 14, 24, 34, 5, 15, 25, 35}));
  std::free(win);
  EXPECT_EQ(ImageEnhance::fetchPixels(buf.data(), 3, 2, 2, 0, 2, 0), nullptr);  // row 2 is outside

  const uint8_t a[8] = {255, 128, 49, 49, 16, 0, 255, 1};
  const uint8_t b[8] = {200, 255, 255, 128, 255, 255, 0, 254};
  uint8_t* m = ImageEnhance::mergePixel(a, b, 2, 1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(m, m + 8), (std::vector<uint8_t>{200, 128, 49, 24, 16, 0, 0, 0}));
  std::free(m);

  // The first greatest wins: channel 3 peaks at 9 twice (pixels 1 and 3).
  const uint8_t list[16] = {5, 0, 0, 1, 5, 0, 7, 9, 1, 2, 7, 0, 6, 2, 0, 9};
  int32_t c0 = -1, c1 = -1, c2 = -1, c3 = -1;
  ImageEnhance::findMax(&c0, &c1, &c2, &c3, list, 2, 2);
  EXPECT_EQ(c0, 3);
  EXPECT_EQ(c1, 2);
  EXPECT_EQ(c2, 1);
  EXPECT_EQ(c3, 1);
  uint8_t v0 = 0, v1 = 0, v2 = 0, v3 = 0;
  ImageEnhance::getMaxValue(&v0, c0, &v1, c1, &v2, c2, &v3, c3, list, 2, 2);
  EXPECT_EQ(v0, 6);
  EXPECT_EQ(v1, 2);
  EXPECT_EQ(v2, 7);
  EXPECT_EQ(v3, 9);
}

// A 200 x 200 photo: red left of column 98, green from column 102, and
// between them a band at half alpha whose photo colour is the red-green mix;
// its matte is opaque, half and clear in the same columns.
std::pair<std::shared_ptr<UIImage>, std::shared_ptr<UIImage>> BandPhotoAndMatte() {
  auto alphaAt = [](int x) { return x < 98 ? 255 : (x < 102 ? 128 : 0); };
  auto photo = MakeImage(200, 200, [&](int x, int) {
    const int a = alphaAt(x);
    return Rgba{uint8_t(a), uint8_t(255 - a), 0, 255};
  });
  auto matte = MakeImage(200, 200, [&](int x, int) {
    const uint8_t a = uint8_t(alphaAt(x));
    return Rgba{a, a, a, a};
  });
  return {photo, matte};
}

// A 200 x 200 photo: red person left of column 98, green background from
// column 102, and between them a band at half alpha whose photo colour is
// the red-green mix. Working at 100 x 100 (window 11 x 11), a band pixel's
// heaviest weight is an opaque red neighbour (about 45) rather than the band
// itself (49 x 128 / 255 = 24), so the fill is red; with the photo laid over
// at half alpha the band ends up about (191, 64, 0) instead of (128, 127, 0).
TEST(ImageEnhance, FillsTheSoftEdgeFromThePerson) {
  const auto [photo, matte] = BandPhotoAndMatte();
  auto out = ImageEnhance::enhanceImage(photo, matte);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size().width, 200);
  const auto px = PixelsOf(out);
  const auto plain = PixelsOf(EditImageUtils::blendImage(photo, matte));
  for (int x : {99, 100}) {
    SCOPED_TRACE(x);
    const Rgba p = px.at(x, 100), q = plain.at(x, 100);
    EXPECT_NEAR(p[3], 128, 3);  // the alpha follows the matte
    EXPECT_NEAR(p[0], 96, 6);   // premultiplied (191, 64, 0) at half alpha
    EXPECT_NEAR(p[1], 32, 6);
    EXPECT_NEAR(q[1], 64, 4);   // the plain cut-out keeps the mix
  }
  EXPECT_EQ(px.at(10, 10), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(px.at(190, 10)[3], 0);
}

// Two equally good sources: a 200 x 200 photo works at 100 x 100 with an
// 11 x 11 window. The soft column 50 (green, alpha 128) has opaque person
// columns at 45 (red) and 55 (blue), both at the window's edge and in its
// middle row, where the weight is highest for them. Of equal weights the
// first in row-major order wins: the fill is red, never blue.
TEST(ImageEnhance, FirstOfEquallyWeightedSourcesWins) {
  auto alphaAt = [](int x) { return x == 45 || x == 55 ? 255 : (x == 50 ? 128 : 0); };
  // 2 x 2 blocks, so that halving keeps every value.
  auto photo = MakeImage(200, 200, [](int x, int) {
    const int c = x / 2;
    return c == 45 ? Rgba{255, 0, 0, 255} : (c == 55 ? Rgba{0, 0, 255, 255} : Rgba{0, 255, 0, 255});
  });
  auto matte = MakeImage(200, 200, [&](int x, int) {
    const uint8_t a = uint8_t(alphaAt(x / 2));
    return Rgba{a, a, a, a};
  });
  const auto px = PixelsOf(ImageEnhance::enhanceImage(photo, matte));
  for (int y : {20, 100, 180}) {
    SCOPED_TRACE(y);
    const Rgba p = px.at(100, y);
    EXPECT_GT(p[0], 40);  // the red source, under the photo's green at half alpha
    EXPECT_LT(p[2], 8);
  }
}

TEST(ImageEnhance, HardMatteGivesThePlainCutOut) {
  auto photo = MakeImage(120, 80, [](int x, int y) { return Rgba{uint8_t(x * 2), uint8_t(y * 3), 50, 255}; });
  auto matte = MakeImage(120, 80, [](int x, int y) {
    const uint8_t a = (x - 60) * (x - 60) + (y - 40) * (y - 40) < 900 ? 255 : 0;
    return Rgba{a, a, a, a};
  });
  EXPECT_EQ(PixelsOf(ImageEnhance::enhanceImage(photo, matte)).rgba, PixelsOf(EditImageUtils::blendImage(photo, matte)).rgba);
}

// A 5 x 5 photo works at full size with window 0: the plain cut-out. Nil
// inputs give nil. A matte of another size is redrawn to the photo's.
TEST(ImageEnhance, TinyAndMissingInputs) {
  auto photo = MakeImage(5, 5, [](int, int) { return Rgba{10, 20, 30, 255}; });
  auto soft = MakeImage(5, 5, [](int, int) { return Rgba{128, 128, 128, 128}; });
  auto out = ImageEnhance::enhanceImage(photo, soft);
  ASSERT_TRUE(out);
  EXPECT_EQ(PixelsOf(out).rgba, PixelsOf(EditImageUtils::blendImage(photo, soft)).rgba);
  EXPECT_EQ(ImageEnhance::enhanceImage(nullptr, soft), nullptr);
  EXPECT_EQ(ImageEnhance::enhanceImage(photo, nullptr), nullptr);
  auto bigMatte = MakeImage(50, 50, [](int, int) { return Rgba{255, 255, 255, 255}; });
  auto fitted = ImageEnhance::enhanceImage(photo, bigMatte);
  ASSERT_TRUE(fitted);
  EXPECT_EQ(fitted->size().width, 5);
  EXPECT_EQ(PixelsOf(fitted).at(2, 2), (Rgba{10, 20, 30, 255}));
}

// A matte all 0 cuts everything away, one all 255 keeps the photo whole;
// photos of one row or column halve to a working side of 0 and give the
// plain cut-out; odd sides work like even ones.
TEST(ImageEnhance, UniformMattesAndThinPhotos) {
  struct Case {
    int w, h;
    uint8_t matte;
  } const cases[] = {{60, 40, 0}, {60, 40, 255}, {1, 3000, 128}, {2500, 1, 128}, {1, 1, 128}, {37, 23, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " matte " + std::to_string(c.matte));
    auto photo = MakeImage(c.w, c.h, [](int x, int y) { return Rgba{uint8_t(x), uint8_t(y), 90, 255}; });
    auto matte = MakeImage(c.w, c.h, [&](int, int) { return Rgba{c.matte, c.matte, c.matte, c.matte}; });
    auto out = ImageEnhance::enhanceImage(photo, matte);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size().width, c.w);
    EXPECT_EQ(out->size().height, c.h);
    const auto px = PixelsOf(out);
    if (c.matte == 0) {
      for (size_t i = 3; i < px.rgba.size(); i += 4) ASSERT_EQ(px.rgba[i], 0) << i / 4;
    } else if (c.matte == 255) {
      EXPECT_EQ(px.rgba, PixelsOf(photo).rgba);
    } else if (c.w < 10 || c.h < 10) {
      EXPECT_EQ(px.rgba, PixelsOf(EditImageUtils::blendImage(photo, matte)).rgba);
    }
  }
}

// The fill is made at working size for soft working pixels only; opaque and
// clear ones stay empty. Drawn back at twice the size, the band's outer
// columns 98 and 101 take a quarter of an empty neighbour (working columns
// 48 and 51), so their fill is red at alpha 191: the photo's mix
// (64, 64, 0, 128) laid over it gives (159, 64, 0, 223), and the matte's 128
// cuts that to (80, 32, 0, 112). The inner columns see filled pixels only.
TEST(ImageEnhance, OpaqueAndClearWorkingPixelsAreNotFilled) {
  const auto [photo, matte] = BandPhotoAndMatte();
  const auto px = PixelsOf(ImageEnhance::enhanceImage(photo, matte));
  struct Row {
    int x;
    Rgba expected;
  } const rows[] = {
      {97, {255, 0, 0, 255}}, {98, {80, 32, 0, 112}}, {99, {96, 32, 0, 128}},
      {100, {96, 32, 0, 128}}, {101, {80, 32, 0, 112}}, {102, {0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    const Rgba p = px.at(r.x, 100);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(p[c], r.expected[c], 2) << "x " << r.x << " channel " << c;
  }
}

}  // namespace
