/*
 * Pins down colour conversion, equality and the values of named colours. Components are read back
 * through out-parameters, with a tolerance where the arithmetic may round and exactly where it
 * should not. Grey and RGB colours are distinct kinds here, which decides both equality and which
 * getters succeed.
 */
#include "platform/graphics/UIColor.h"

#include <gtest/gtest.h>

// Hue wraps while saturation and brightness are held to 0…1: hue 1.25 acts as 0.25, giving (0.5,
// 1, 0), and saturation 2 acts as 1. Hue 0.9 is 5.4 sixths, so blue has fallen to 1 - 0.4 = 0.6.
TEST(UIColorHSB, ConvertsBothWaysWithUIKitsRules) {
  struct Case {
    CGFloat h, s, b;
    CGFloat r, g, bl;
  } cases[] = {
      {0, 1, 1, 1, 0, 0},          {1, 1, 1, 1, 0, 0},     {1.0 / 3, 1, 1, 0, 1, 0}, {2.0 / 3, 1, 1, 0, 0, 1},
      {0.5, 0.5, 0.5, 0.25, 0.5, 0.5}, {0.9, 0, 0.5, 0.5, 0.5, 0.5}, {1.25, 1, 1, 0.5, 1, 0}, {0, 2, -1, 0, 0, 0},
      {0.9, 1, 1, 1, 0, 0.6}, {0, 2, 1, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.h << " " << c.s << " " << c.b);
    auto col = UIColor::colorWithHue(c.h, c.s, c.b, 0.5);
    CGFloat r, g, b, a;
    ASSERT_TRUE(col->getRed(&r, &g, &b, &a));
    EXPECT_NEAR(r, c.r, 1e-12);
    EXPECT_NEAR(g, c.g, 1e-12);
    EXPECT_NEAR(b, c.bl, 1e-12);
    EXPECT_EQ(a, 0.5);
  }
  CGFloat h, s, v, a;
  // With all components equal hue is undefined, and is reported as 0.
  ASSERT_TRUE(UIColor::colorWithRed(1, 1, 1, 1)->getHue(&h, &s, &v, &a));
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(v, 1);
  // Largest 0.5, spread 0.25: saturation is 0.25 / 0.5, and hue is (2 + 1) / 6.
  ASSERT_TRUE(UIColor::colorWithRed(0.25, 0.5, 0.5, 1)->getHue(&h, &s, &v, &a));
  EXPECT_NEAR(h, 0.5, 1e-12);
  EXPECT_NEAR(s, 0.5, 1e-12);
  EXPECT_NEAR(v, 0.5, 1e-12);
  ASSERT_TRUE(UIColor::colorWithRed(1, 0, 0.5, 1)->getHue(&h, &s, &v, &a));
  // Red is largest, so hue is (0 - 0.5) / 6 = -1/12 before a whole turn is added.
  EXPECT_NEAR(h, 1 - 1.0 / 12, 1e-12);  // negative hues wrap
  ASSERT_TRUE(UIColor::colorWithRed(0, 0.5, 1, 1)->getHue(&h, &s, &v, &a));
  EXPECT_NEAR(h, 3.5 / 6, 1e-12);  // blue the largest
  ASSERT_TRUE(UIColor::grayColor()->getHue(&h, &s, &v, &a));
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(v, 0.5);
}

TEST(UIColorEquality, DependsOnTheColourSpace) {
  // White from the grey space and white from RGB look alike but are not equal.
  EXPECT_FALSE(UIColor::whiteColor()->isEqual(UIColor::colorWithRed(1, 1, 1, 1)));
  EXPECT_TRUE(UIColor::whiteColor()->isEqual(UIColor::colorWithWhite(1, 1)));
  EXPECT_TRUE(UIColor::colorWithRed(0.1, 0.2, 0.3, 1)->isEqual(UIColor::colorWithRed(0.1, 0.2, 0.3, 1)));
  EXPECT_FALSE(UIColor::colorWithRed(0.1, 0.2, 0.3, 1)->isEqual(UIColor::colorWithRed(0.1, 0.2, 0.3, 0.9)));
  EXPECT_TRUE(UIColor::clearColor()->isEqual(UIColor::blackColor()->colorWithAlphaComponent(0)));
  EXPECT_FALSE(UIColor::redColor()->isEqual(nullptr));
  CGFloat w = -1;
  // A null alpha pointer is allowed when only the level is wanted.
  EXPECT_TRUE(UIColor::lightGrayColor()->getWhite(&w, nullptr));
  EXPECT_NEAR(w, 2.0 / 3, 1e-12);
  EXPECT_FALSE(UIColor::redColor()->getWhite(&w, nullptr));

  auto gray = UIColor::darkGrayColor()->CGColor();
  // A grey colour carries its level and its alpha.
  EXPECT_EQ(CGColorGetNumberOfComponents(gray), 2u);
  EXPECT_EQ(CGColorSpaceGetModel(CGColorGetColorSpace(gray)), kCGColorSpaceModelMonochrome);
  EXPECT_TRUE(UIColor::colorWithCGColor(gray)->isEqual(UIColor::darkGrayColor()));
  EXPECT_FALSE(CGColorEqualToColor(gray, UIColor::colorWithRed(1.0 / 3, 1.0 / 3, 1.0 / 3, 1)->CGColor()));
  // RGB needs three components and an alpha; two values give no colour.
  EXPECT_FALSE(CGColorCreate(CGColorSpaceCreateDeviceRGB(), {1, 0}));
}

TEST(UIColorSystem, PublishedValues) {
  CGFloat r, g, b, a;
  UIColor::systemRedColor()->getRed(&r, &g, &b, &a);
  // Rounding to bytes compares the values on the 0…255 scale, however the fractions are stored.
  EXPECT_EQ(std::lround(r * 255), 255);
  EXPECT_EQ(std::lround(g * 255), 59);
  EXPECT_EQ(std::lround(b * 255), 48);
  UIColor::systemGrayColor()->getRed(&r, &g, &b, &a);
  EXPECT_EQ(std::lround(r * 255), 142);
  EXPECT_EQ(std::lround(g * 255), 142);
  EXPECT_EQ(std::lround(b * 255), 147);
  CGFloat w;
  ASSERT_TRUE(UIColor::darkGrayColor()->getWhite(&w, nullptr));
  EXPECT_NEAR(w, 1.0 / 3, 1e-12);
  ASSERT_TRUE(UIColor::grayColor()->getWhite(&w, nullptr));
  // 0.5 is exact in binary, unlike the third above, so no tolerance is needed.
  EXPECT_EQ(w, 0.5);
  EXPECT_EQ(UIColor::clearColor()->alpha(), 0);
  EXPECT_FALSE(UIColor::grayColor()->isRGB());
  EXPECT_TRUE(UIColor::redColor()->isRGB());
}
