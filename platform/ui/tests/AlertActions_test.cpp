// The actions of an alert as shown: their order, looks by style and
// preference, and what a disabled one does.
#include "platform/ui/UIAlertController.h"
#include "platform/ui/testing/UITestFixture.h"

#include <string>
#include <vector>

namespace {

class AlertActionsTest : public UITest {
 protected:
  std::vector<std::string> chosen;
  std::shared_ptr<UIAlertAction> action(const std::string& title, UIAlertActionStyle style) {
    return UIAlertAction::actionWithTitle(
        title, style, [this](UIAlertAction* a) { chosen.push_back(a->title()); });
  }
  // The button that shows a title.
  std::shared_ptr<UIButton> button(const std::string& title) {
    for (auto v = driver.findByLabel(title); v; v = v->superview())
      if (auto b = std::dynamic_pointer_cast<UIButton>(v)) return b;
    return nullptr;
  }
  void show(const std::shared_ptr<UIAlertController>& a) {
    ASSERT_TRUE(root->presentViewController(a, false));
    driver.runUntilIdle();
  }
};

// Buttons by style: the cancel action in bold unless another is preferred
// (only an action of the alert can be), destructive ones in red, a sheet's
// titles larger than an alert's; the actions stack in the order added.
TEST_F(AlertActionsTest, ButtonLooksFollowStyleAndPreference) {
  struct Case {
    const char* what;
    UIAlertControllerStyle style;
    bool preferSave;
    CGFloat size;
  } cases[] = {
      {"alert", UIAlertControllerStyleAlert, false, 17},
      {"alert, save preferred", UIAlertControllerStyleAlert, true, 17},
      {"sheet", UIAlertControllerStyleActionSheet, false, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = UIAlertController::alertControllerWithTitle("Photo", "", c.style);
    auto save = action("Save", UIAlertActionStyleDefault);
    a->addAction(action("Cancel", UIAlertActionStyleCancel));
    a->addAction(action("Delete", UIAlertActionStyleDestructive));
    a->addAction(save);
    a->setPreferredAction(action("Stray", UIAlertActionStyleDefault));  // not one of the alert's
    EXPECT_EQ(a->preferredAction(), nullptr);
    if (c.preferSave) a->setPreferredAction(save);
    show(a);
    auto cancel = button("Cancel"), del = button("Delete"), keep = button("Save");
    ASSERT_TRUE(cancel && del && keep);
    EXPECT_EQ(cancel->titleLabel()->font()->isBoldFace(), !c.preferSave);
    EXPECT_EQ(keep->titleLabel()->font()->isBoldFace(), c.preferSave);
    EXPECT_FALSE(del->titleLabel()->font()->isBoldFace());
    for (auto& b : {cancel, del, keep}) EXPECT_EQ(b->titleLabel()->font()->pointSize(), c.size);
    EXPECT_TRUE(CGColorEqualToColor(del->titleColorForState(UIControlStateNormal)->CGColor(),
                                    UIColor::systemRedColor()->CGColor()));
    EXPECT_FALSE(CGColorEqualToColor(keep->titleColorForState(UIControlStateNormal)->CGColor(),
                                     UIColor::systemRedColor()->CGColor()));
    EXPECT_LT(driver.screenCenterOf(del).y, driver.screenCenterOf(keep).y);
    EXPECT_LT(driver.screenCenterOf(keep).y, driver.screenCenterOf(cancel).y);
    a->dismissViewControllerAnimated(false);
  }
}

// A disabled action's button is disabled; one disabled while shown runs
// nothing when tapped and leaves the alert up.
TEST_F(AlertActionsTest, ADisabledActionRunsNothing) {
  auto a = UIAlertController::alertControllerWithTitle("Photo", "", UIAlertControllerStyleAlert);
  auto off = action("Off", UIAlertActionStyleDefault),
       later = action("Later", UIAlertActionStyleDefault);
  off->setEnabled(false);
  a->addAction(off);
  a->addAction(later);
  show(a);
  EXPECT_FALSE(button("Off")->isEnabled());
  ASSERT_TRUE(button("Later")->isEnabled());
  later->setEnabled(false);
  driver.tap(button("Later"));
  driver.advance(0.5);
  EXPECT_TRUE(chosen.empty());
  EXPECT_EQ(root->presentedViewController(), a);
}

// Each button has a hairline above it, but the first of a card without a
// title or message, which would draw a line along the card's top.
TEST_F(AlertActionsTest, HairlinesAboveButtonsButNotAtTheTopOfACardWithoutText) {
  struct Case {
    std::string title;
    size_t lines;
  } cases[] = {{"Photo", 2}, {"", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    auto a = UIAlertController::alertControllerWithTitle(c.title, "", UIAlertControllerStyleAlert);
    a->addAction(action("One", UIAlertActionStyleDefault));
    a->addAction(action("Two", UIAlertActionStyleDefault));
    show(a);
    auto card = button("One")->superview();
    ASSERT_TRUE(card);
    const CGFloat hairline = 1 / UIScreen::mainScreen()->scale();
    size_t shown = 0;
    for (auto& v : card->subviews())
      if (!std::dynamic_pointer_cast<UIButton>(v) && !v->isHidden() &&
          v->frame().size.height == hairline)
        ++shown;
    EXPECT_EQ(shown, c.lines);
    a->dismissViewControllerAnimated(false);
  }
}

}  // namespace
