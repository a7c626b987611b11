/*
 * Checks that a hit-test rule installed for buttons widens where they take touches, leaves plain
 * views alone, and stops applying once removed.
 */
#include "platform/ui/UIButton.h"
#include "platform/ui/testing/UITestFixture.h"

namespace {

class ButtonTouchAreaTest : public UITest {
 protected:
  void TearDown() override {
    // The rule is shared by all buttons, so it is cleared even when a test stops early.
    UIButton_setPointInsideHook(nullptr);
    UITest::TearDown();
  }
};

TEST_F(ButtonTouchAreaTest, AnInstalledRuleDecidesEveryButtonsHitTest) {
  int taps = 0;
  auto b = UIButton::buttonWithType(UIButtonTypeCustom);
  b->setFrame(CGRectMake(100, 100, 20, 20));
  b->addAction([&](UIControl*) { ++taps; }, UIControlEventTouchUpInside);
  rootView->addSubview(b);

  driver.tap({95, 110});
  EXPECT_EQ(taps, 0) << "without a rule the bounds decide";

  // Ten points more on each side: the button's x range 100 to 120 becomes 90 to 130, so 95 hits
  // and 85 misses.
  UIButton_setPointInsideHook([](UIButton& button, CGPoint p, UIEvent*) {
    return CGRectContainsPoint(CGRectInset(button.bounds(), -10, -10), p);
  });
  driver.tap({95, 110});
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(rootView->hitTest({95, 110}, nullptr), b);
  EXPECT_NE(rootView->hitTest({85, 110}, nullptr), b);
  auto plain = std::make_shared<UIView>(CGRectMake(0, 0, 20, 20));
  EXPECT_FALSE(plain->pointInside({-5, 5}, nullptr)) << "other views keep their bounds";

  UIButton_setPointInsideHook(nullptr);
  EXPECT_FALSE(b->pointInside({-5, 10}, nullptr));
}

}  // namespace
