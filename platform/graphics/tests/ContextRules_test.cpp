#include "platform/graphics/CGColor.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/tests/GfxTestUtil.h"

#include <gtest/gtest.h>

namespace {

using gfxtest::RGBA;

// An image context's pixel size is the point size times the scale, rounded
// up; the plain variant is at scale 1 and keeps alpha; sizes outside what a
// bitmap can hold give no context.
TEST(UIGraphicsContextRules, PixelSizeScaleAndAlphaOfEachKind) {
  struct Case {
    const char* name;
    CGSize size;
    bool plain;  // UIGraphicsBeginImageContext
    bool opaque;
    CGFloat scale;
    size_t w, h;  // 0: no context
    CGImageAlphaInfo alpha;
  } cases[] = {
      {"height rounded up", {2, 2.2}, false, true, 1, 2, 3, kCGImageAlphaNoneSkipFirst},
      {"a fraction of a pixel is one pixel", {0.3, 0.4}, false, false, 1, 1, 1, kCGImageAlphaPremultipliedFirst},
      {"plain: scale 1 and alpha", {3, 2}, true, false, 0, 3, 2, kCGImageAlphaPremultipliedFirst},
      {"widest side", {32767, 1}, false, true, 1, 32767, 1, kCGImageAlphaNoneSkipFirst},
      {"one pixel too wide", {32768, 1}, false, true, 1, 0, 0, kCGImageAlphaNone},
      {"too tall once scaled", {1, 16384}, false, true, 2, 0, 0, kCGImageAlphaNone},
      {"empty", {0, 4}, false, false, 1, 0, 0, kCGImageAlphaNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.plain)
      UIGraphicsBeginImageContext(c.size);
    else
      UIGraphicsBeginImageContextWithOptions(c.size, c.opaque, c.scale);
    const bool made = UIGraphicsGetCurrentContext() != nullptr;
    auto img = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    EXPECT_FALSE(UIGraphicsGetCurrentContext());  // ended even when it failed
    EXPECT_EQ(made, c.w > 0);
    if (!c.w) {
      EXPECT_FALSE(img);
      continue;
    }
    ASSERT_TRUE(img);
    EXPECT_EQ(CGImageGetWidth(img->CGImage()), c.w);
    EXPECT_EQ(CGImageGetHeight(img->CGImage()), c.h);
    EXPECT_EQ(CGImageGetAlphaInfo(img->CGImage()), c.alpha);
    if (c.plain) {
      EXPECT_EQ(img->scale(), 1);
      // Nothing drawn: clear.
      EXPECT_EQ(gfxtest::pixel(gfxtest::rgbaPixels(img->CGImage()), c.w, 0, 0), (RGBA{0, 0, 0, 0}));
    }
  }
}

// A pushed context is popped only by a pop, an image context only by its end.
TEST(UIGraphicsContextRules, PushPopAndImageContextsDoNotEndEachOther) {
  auto pushed = CGBitmapContextCreate(nullptr, 1, 1, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                      kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  UIGraphicsPushContext(pushed);
  UIGraphicsEndImageContext();  // not an image context: stays
  EXPECT_EQ(UIGraphicsGetCurrentContext(), pushed);
  EXPECT_FALSE(UIGraphicsGetImageFromCurrentImageContext());
  UIGraphicsBeginImageContextWithOptions({1, 1}, false, 1);
  CGContextRef image = UIGraphicsGetCurrentContext();
  UIGraphicsPopContext();  // an image context: stays
  EXPECT_EQ(UIGraphicsGetCurrentContext(), image);
  UIGraphicsEndImageContext();
  EXPECT_EQ(UIGraphicsGetCurrentContext(), pushed);
  UIGraphicsPopContext();
  EXPECT_FALSE(UIGraphicsGetCurrentContext());
}

// A screen scale that is not positive is ignored.
TEST(UIGraphicsContextRules, TheScreenScaleTakesOnlyPositiveValues) {
  const CGFloat before = UIGraphics_mainScreenScale();
  for (CGFloat bad : {0.0, -2.0}) {
    UIGraphics_setMainScreenScale(bad);
    EXPECT_EQ(UIGraphics_mainScreenScale(), before) << bad;
  }
  UIGraphics_setMainScreenScale(3);
  EXPECT_EQ(UIGraphics_mainScreenScale(), 3);
  UIGraphics_setMainScreenScale(before);
}

// Filling a rect in a context as a pushed context draws it with the rect's blend mode
// and leaves the context's own mode as it was.
TEST(UIGraphicsContextRules, RectFillBlendsOnlyForItsOwnFill) {
  UIGraphicsBeginImageContextWithOptions({2, 1}, false, 1);
  UIColor::colorWithRed(1, 0, 0, 1)->setFill();
  UIRectFill({{0, 0}, {2, 1}});
  UIColor::colorWithRed(0, 0, 1, 1)->setFill();
  UIRectFillUsingBlendMode({{1, 0}, {1, 1}}, kCGBlendModeClear);
  UIColor::colorWithRed(0, 1, 0, 0.5)->setFill();
  UIRectFill({{0, 0}, {1, 1}});  // normal again: half green over red
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  ASSERT_TRUE(img);
  const auto px = gfxtest::rgbaPixels(img->CGImage());
  EXPECT_EQ(gfxtest::pixel(px, 2, 1, 0), (RGBA{0, 0, 0, 0}));
  const RGBA mixed = gfxtest::pixel(px, 2, 0, 0);
  EXPECT_NEAR(mixed[0], 128, 1);
  EXPECT_NEAR(mixed[1], 128, 1);
  EXPECT_EQ(mixed[3], 255);
}

// Colours: the number of components must match the space exactly; nil
// colours are equal only to each other and have no alpha.
TEST(CGColorRules, ComponentCountsNilColoursAndAlpha) {
  struct Case {
    const char* name;
    CGColorSpaceRef space;
    std::vector<CGFloat> components;
    bool made;
  } cases[] = {
      {"rgb", CGColorSpaceCreateDeviceRGB(), {1, 0, 0, 1}, true},
      {"rgb with one too many", CGColorSpaceCreateDeviceRGB(), {1, 0, 0, 1, 1}, false},
      {"rgb without alpha", CGColorSpaceCreateDeviceRGB(), {1, 0, 0}, false},
      {"gray", CGColorSpaceCreateDeviceGray(), {0.5, 1}, true},
      {"gray with one too many", CGColorSpaceCreateDeviceGray(), {0.5, 1, 1}, false},
      {"no space", nullptr, {0.5, 1}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(CGColorCreate(c.space, c.components) != nullptr, c.made) << c.name;

  EXPECT_TRUE(CGColorEqualToColor(nullptr, nullptr));
  EXPECT_FALSE(CGColorEqualToColor(CGColorCreateGenericGray(0, 0), nullptr));
  EXPECT_EQ(CGColorGetAlpha(nullptr), 0);
  EXPECT_EQ(CGColorGetAlpha(CGColorCreateCopyWithAlpha(CGColorCreateGenericRGB(1, 1, 1, 1), 0.25)), 0.25);
}

}  // namespace
