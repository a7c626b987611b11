#include "app/foundation/UIColor+Kalmora.h"
#include "app/foundation/ZBinding.h"
#include "platform/foundation/UserLocaleTesting.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <initializer_list>
#include <string>

namespace {

// Colours in skins and catalogues are data written with a decimal point.
TEST(LocaleIndependence, ColourTextReadsTheSameUnderADecimalCommaLocale) {
  const UserLocale comma = UserLocale::decimalComma();
  if (!comma.active()) GTEST_SKIP() << "no decimal-comma locale";
  struct Case {
    const char* text;
    int red;  // -1: no colour
  } cases[] = {{"127.5,0,255", 128}, {"127.5 0 255", 128}, {"0.0,0,0", 0}, {"127,5 0 255", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto colour = UIColor_color(c.text);
    if (c.red < 0) {
      EXPECT_FALSE(colour);
      continue;
    }
    ASSERT_TRUE(colour);
    CGFloat r, g, b, a;
    ASSERT_TRUE(colour->getRed(&r, &g, &b, &a));
    EXPECT_EQ(std::lround(r * 255), c.red);
  }
}

// Setter names are selectors: "image" is "setImage:" also for a Turkish user, whose locale
// has no upper-case form of 'i' in one byte.
TEST(LocaleIndependence, SetterOfAKeyPathIsTheSameUnderTurkish) {
  const UserLocale turkish = UserLocale::turkish();
  if (!turkish.active()) GTEST_SKIP() << "no Turkish locale";
  const ZKVOBinder binder(nullptr, "id", "image", nullptr, "skin.image", std::nullopt);
  EXPECT_EQ(binder.selectorFromKeyPath("image"), "setImage:");
  EXPECT_EQ(binder.selectorFromKeyPath("indicatorColor"), "setIndicatorColor:");
  EXPECT_EQ(binder.selectorFromKeyPath("textColor"), "setTextColor:");
}

}  // namespace
