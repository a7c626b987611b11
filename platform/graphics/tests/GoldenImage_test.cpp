#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/testing/GoldenImage.h"
#include "platform/graphics/tests/GfxTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

// A 200 × 120 point grey panel at scale 2 with a 4 × 4 point badge at (150, 30);
// `touch` may change the pixels (premultiplied RGBA, rows top first) before
// they become the image.
std::shared_ptr<UIImage> panel(bool badge, const std::function<void(std::vector<uint8_t>&, size_t w)>& touch = {}) {
  UIGraphicsBeginImageContextWithOptions({200, 120}, true, 2);
  CGContextRef c = UIGraphicsGetCurrentContext();
  CGContextSetRGBFillColor(c, 0.93, 0.93, 0.93, 1);
  CGContextFillRect(c, {{0, 0}, {200, 120}});
  if (badge) {
    CGContextSetRGBFillColor(c, 1, 0.2, 0.2, 1);
    CGContextFillEllipseInRect(c, {{150, 30}, {4, 4}});
  }
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  if (!touch) return img;
  const size_t w = CGImageGetWidth(img->CGImage()), h = CGImageGetHeight(img->CGImage());
  auto px = gfxtest::rgbaPixels(img->CGImage());
  touch(px, w);
  return UIImage::imageWithCGImage(gfxtest::makeImage(w, h, px), 2);
}

}  // namespace

TEST(GoldenImage, ToleratesNoiseButNotASmallMissingElement) {
  const std::string golden = gfxtest::outputPath("golden_panel.png");
  ASSERT_TRUE(GoldenImage::writePNG(panel(true), golden));
  std::string why;

  std::mt19937 rng(7);
  // Every pixel a little off, and a sprinkle of strongly different pixels
  // (anti-aliased edges that moved): both are noise.
  auto noisy = panel(true, [&](std::vector<uint8_t>& px, size_t) {
    std::uniform_int_distribution<int> small(-20, 20), pick(0, 999);
    for (size_t i = 0; i < px.size(); i += 4) {
      const int strong = pick(rng) == 0 ? 90 : 0;  // about 0.1 % of the pixels
      for (int k = 0; k < 3; ++k) px[i + k] = uint8_t(std::clamp(int(px[i + k]) + small(rng) - strong, 0, 255));
    }
  });
  EXPECT_TRUE(GoldenImage::matches(noisy, golden, &why)) << why;

  // The badge gone: 0.02 % of the picture, one tile (or a few) far off.
  EXPECT_FALSE(GoldenImage::matches(panel(false), golden, &why));
  EXPECT_NE(why.find("worst at point (144, 16)"), std::string::npos) << why;

  // A tile's budget is its own: many bad pixels in one tile fail even when the
  // picture as a whole is almost equal.
  auto smudge = panel(true, [](std::vector<uint8_t>& px, size_t w) {
    for (size_t y = 100; y < 106; ++y)
      for (size_t x = 20; x < 26; ++x) px[(y * w + x) * 4] = 0;
  });
  EXPECT_FALSE(GoldenImage::matches(smudge, golden, &why)) << "36 pixels of one 32 x 32 tile";
  GoldenTolerance loose;
  loose.tileFraction = 0.05;
  EXPECT_TRUE(GoldenImage::matches(smudge, golden, &why, loose)) << why;
}

TEST(GoldenImage, ExplainsWhatIsMissingOrMisfit) {
  std::string why;
  EXPECT_FALSE(GoldenImage::matches(panel(true), "/nonexistent/golden.png", &why));
  EXPECT_NE(why.find("no golden image"), std::string::npos) << why;

  UIGraphicsBeginImageContextWithOptions({100, 120}, true, 2);
  auto narrow = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  const std::string golden = gfxtest::outputPath("golden_panel_size.png");
  ASSERT_TRUE(GoldenImage::writePNG(panel(true), golden));
  EXPECT_FALSE(GoldenImage::matches(narrow, golden, &why));
  EXPECT_NE(why.find("size 200x240 differs from golden 400x240"), std::string::npos) << why;
  EXPECT_FALSE(GoldenImage::matches(nullptr, golden, &why));
}
