#include "platform/graphics/UIFont.h"

#include <gtest/gtest.h>

namespace {

// System fonts are named by the weight band they fall in; a label compares
// names to tell fonts apart, so each band needs its own.
TEST(UIFontRules, SystemFontNamesFollowTheWeightBands) {
  struct Case {
    UIFontWeight weight;
    const char* name;
    bool bold;
  } cases[] = {
      {-0.6, ".SFUI-Light", false},
      {UIFontWeightLight, ".SFUI-Light", false},
      {-0.39, ".SFUI-Regular", false},
      {UIFontWeightRegular, ".SFUI-Regular", false},
      {UIFontWeightMedium, ".SFUI-Medium", false},
      {UIFontWeightSemibold, ".SFUI-Semibold", true},
      {UIFontWeightBold, ".SFUI-Bold", true},
      {0.62, ".SFUI-Bold", true},
  };
  for (const Case& c : cases) {
    auto f = UIFont::systemFontOfSize(14, c.weight);
    EXPECT_EQ(f->fontName(), c.name) << c.weight;
    EXPECT_EQ(f->isBoldFace(), c.bold) << c.weight;
    EXPECT_EQ(f->familyName(), ".SF UI Text") << c.weight;
  }
  auto bold = UIFont::boldSystemFontOfSize(14);
  EXPECT_EQ(bold->fontName(), ".SFUI-Bold");
  EXPECT_EQ(bold->weight(), UIFontWeightBold);
  EXPECT_EQ(UIFont::italicSystemFontOfSize(14)->fontName(), ".SFUI-RegularItalic");
}

// Named fonts carry their weight; a size of 0 or less is 12; a resized font
// keeps its name, weight and slant.
TEST(UIFontRules, NamedWeightsDefaultSizeAndResizing) {
  struct Named {
    const char* name;
    UIFontWeight weight;
  } named[] = {{"PingFangSC-Regular", UIFontWeightRegular},
               {"PingFangSC-Medium", UIFontWeightMedium},
               {"PingFangSC-Semibold", UIFontWeightSemibold}};
  for (const Named& n : named) EXPECT_EQ(UIFont::fontWithName(n.name, 12)->weight(), n.weight) << n.name;

  struct Size {
    CGFloat asked, got;
  } sizes[] = {{0, 12}, {-3, 12}, {0.5, 0.5}, {17, 17}};
  for (const Size& s : sizes) EXPECT_EQ(UIFont::systemFontOfSize(s.asked)->pointSize(), s.got) << s.asked;

  auto italic = UIFont::italicSystemFontOfSize(14)->fontWithSize(20);
  EXPECT_TRUE(italic->isItalic());
  EXPECT_EQ(italic->pointSize(), 20);
  EXPECT_EQ(italic->fontName(), ".SFUI-RegularItalic");
  auto medium = UIFont::fontWithName("PingFangSC-Medium", 12)->fontWithSize(0);
  EXPECT_EQ(medium->weight(), UIFontWeightMedium);
  EXPECT_EQ(medium->pointSize(), 12);
  EXPECT_EQ(medium->familyName(), "PingFang SC");
}

}  // namespace
