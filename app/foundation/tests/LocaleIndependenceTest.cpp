#include "app/foundation/UIColor+Kalmora.h"
#include "app/foundation/ZBinding.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <initializer_list>
#include <string>

namespace {

// Qt's start-up sets the C library's locale from LANG. The fixture switches to the first of
// the given locales that is installed and puts the old one back afterwards.
class UserLocale {
 public:
  explicit UserLocale(std::initializer_list<const char*> names) : saved_(std::setlocale(LC_ALL, nullptr)) {
    for (const char* name : names)
      if (std::setlocale(LC_ALL, name)) {
        active_ = true;
        return;
      }
  }
  ~UserLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  bool active() const { return active_; }

 private:
  std::string saved_;
  bool active_ = false;
};

// Colours in skins and catalogues are data written with a decimal point.
TEST(LocaleIndependence, ColourTextReadsTheSameUnderADecimalCommaLocale) {
  UserLocale locale({"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"});
  if (!locale.active() || *std::localeconv()->decimal_point != ',') GTEST_SKIP() << "no decimal-comma locale";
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
  UserLocale locale({"tr_TR.UTF-8", "tr_TR.utf8"});
  if (!locale.active()) GTEST_SKIP() << "no Turkish locale";
  const ZKVOBinder binder(nullptr, "id", "image", nullptr, "skin.image", std::nullopt);
  EXPECT_EQ(binder.selectorFromKeyPath("image"), "setImage:");
  EXPECT_EQ(binder.selectorFromKeyPath("indicatorColor"), "setIndicatorColor:");
  EXPECT_EQ(binder.selectorFromKeyPath("textColor"), "setTextColor:");
}

}  // namespace
