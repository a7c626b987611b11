// A window's safe area: the screen's insets only where the window reaches
// into them.
#include "platform/ui/UIWindow.h"
#include "platform/ui/testing/UITestFixture.h"

#include <cstdlib>

namespace {

using WindowRulesTest = UITest;

// On a 375 × 812 screen with 44 points at the top and 34 at the bottom.
TEST_F(WindowRulesTest, AWindowsSafeAreaIsWhereItOverlapsTheScreensInsets) {
  struct Case {
    const char* name;
    CGRect frame;
    UIEdgeInsets safe;
  };
  const Case cases[] = {
      {"the whole screen", {{0, 0}, {375, 812}}, {44, 0, 34, 0}},
      {"in the middle", {{0, 100}, {375, 300}}, {0, 0, 0, 0}},
      {"from 20 down to the bottom", {{0, 20}, {375, 792}}, {24, 0, 34, 0}},
      {"ending 10 into the bottom inset", {{0, 500}, {375, 288}}, {0, 0, 10, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = std::make_shared<UIWindow>(c.frame);
    const UIEdgeInsets in = w->windowSafeAreaInsets();
    EXPECT_EQ(in.top, c.safe.top);
    EXPECT_EQ(in.left, c.safe.left);
    EXPECT_EQ(in.bottom, c.safe.bottom);
    EXPECT_EQ(in.right, c.safe.right);
  }
}

}  // namespace

namespace {

// The screen as the environment sets it up: a number of at least 0, else
// the default (44 at the top); a configured scale of 0 or less is 2.
TEST_F(WindowRulesTest, TheScreenTakesNumbersFromTheEnvironmentAndSaneScales) {
  struct Case {
    const char* value;
    CGFloat top;
  };
  const Case cases[] = {{"0", 0}, {"12.5", 12.5}, {"-3", 44}, {"x", 44}, {"", 44}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    setenv("KALMORA_SAFE_TOP", c.value, 1);
    UIScreen::resetForTests();
    EXPECT_EQ(UIScreen::mainScreen()->safeAreaInsets().top, c.top);
  }
  unsetenv("KALMORA_SAFE_TOP");
  UIScreen::resetForTests();
  for (CGFloat scale : {0.0, -1.0}) {
    UIScreen::configure({375, 812}, scale, UIEdgeInsetsMake(44, 0, 34, 0));
    EXPECT_EQ(UIScreen::mainScreen()->scale(), 2) << scale;
  }
  UIScreen::configure({375, 812}, 3, UIEdgeInsetsMake(44, 0, 34, 0));
  EXPECT_EQ(UIScreen::mainScreen()->scale(), 3);
}

}  // namespace
