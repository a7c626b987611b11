#include "platform/services/ProgressHUD.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/testing/UITestFixture.h"

#include <algorithm>

namespace {

class ProgressHUDTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    // One button under the box in the middle, one near the bottom.
    for (CGRect f : {CGRect{{137, 381}, {100, 50}}, CGRect{{20, 700}, {120, 44}}}) {
      auto b = UIButton::buttonWithType(UIButtonTypeSystem);
      b->setTitle(buttons.empty() ? "中间" : "底部", UIControlStateNormal);
      b->setFrame(f);
      b->addAction([this](UIControl*) { ++taps; }, UIControlEventTouchUpInside);
      rootView->addSubview(b);
      buttons.push_back(b);
    }
  }
  void TearDown() override {
    ProgressHUD::dismiss();
    driver.advance(1);
    UITest::TearDown();
  }
  size_t hudsInWindow() const {
    return size_t(std::count_if(window->subviews().begin(), window->subviews().end(),
                                [](const UIView::Ref& v) { return std::dynamic_pointer_cast<ProgressHUD>(v) != nullptr; }));
  }
  std::vector<std::shared_ptr<UIButton>> buttons;
  int taps = 0;
};

TEST_F(ProgressHUDTest, TouchesPassOnlyWhenInteractionIsAllowed) {
  for (bool allowed : {true, false}) {
    SCOPED_TRACE(allowed ? "interaction allowed" : "interaction blocked");
    taps = 0;
    ProgressHUD::show(allowed);
    driver.advance(0.3);
    auto hud = ProgressHUD::current();
    ASSERT_TRUE(hud);
    EXPECT_TRUE(ProgressHUD::isVisible());
    EXPECT_EQ(hud->interactionAllowed(), allowed);
    EXPECT_EQ(hud->state(), ProgressHUDStateBusy);
    EXPECT_EQ(window->subviews().back(), hud);  // over the window's content
    EXPECT_EQ(hud->frame(), window->bounds());
    // The box is centred in the window, spinner inside.
    const CGRect box = hud->box()->convertRectToView(hud->box()->bounds(), nullptr);
    EXPECT_EQ(CGPoint({box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2}), window->center());
    EXPECT_EQ(box.size, (CGSize{100, 100}));
    // Under the box and away from it.
    ASSERT_TRUE(driver.tap(buttons[0]));
    ASSERT_TRUE(driver.tap(buttons[1]));
    EXPECT_EQ(taps, allowed ? 2 : 0);

    ProgressHUD::dismiss();
    EXPECT_FALSE(ProgressHUD::isVisible());
    // Touches pass while it fades.
    ASSERT_TRUE(driver.tap(buttons[1]));
    EXPECT_EQ(taps, allowed ? 3 : 1);
    driver.advance(0.3);
    EXPECT_FALSE(ProgressHUD::current());
    EXPECT_EQ(hudsInWindow(), 0u);
    ASSERT_TRUE(driver.tap(buttons[0]));
    EXPECT_EQ(taps, allowed ? 4 : 2);
  }
}

TEST_F(ProgressHUDTest, ShowingAgainChangesTheOneHud) {
  ProgressHUD::dismiss();  // nothing shown: harmless
  driver.advance(0.3);
  EXPECT_FALSE(ProgressHUD::current());

  ProgressHUD::show();
  auto first = ProgressHUD::current();
  // A screen added later goes under the HUD once it is shown again.
  auto later = std::make_shared<UIView>(window->bounds());
  window->addSubview(later);
  ProgressHUD::showWithStatus("正在保存", false);
  driver.advance(0.3);
  EXPECT_EQ(ProgressHUD::current(), first);
  EXPECT_EQ(hudsInWindow(), 1u);
  EXPECT_EQ(window->subviews().back(), first);
  EXPECT_EQ(first->status(), "正在保存");
  EXPECT_FALSE(first->interactionAllowed());
  // Text makes the box taller; it stays centred.
  const CGRect box = first->box()->frame();
  EXPECT_GT(box.size.height, 100);
  EXPECT_EQ(box.origin.y + box.size.height / 2, window->center().y);
  driver.screenshot(out("progress_hud_text.png"));

  // A show during the fade-out keeps the HUD.
  ProgressHUD::dismiss();
  driver.advance(0.05);
  ProgressHUD::show();
  driver.advance(1.0);
  EXPECT_EQ(ProgressHUD::current(), first);
  EXPECT_TRUE(ProgressHUD::isVisible());
  EXPECT_EQ(first->layer()->presentationLayer()->opacity(), 1.0f);
  EXPECT_TRUE(first->interactionAllowed());
  EXPECT_EQ(first->status(), "");

  ProgressHUD::dismiss();
  ProgressHUD::dismiss();
  driver.advance(0.3);
  EXPECT_FALSE(ProgressHUD::current());

  // No key window: nothing to show in.
  window->setHidden(true);
  ProgressHUD::showFailure();
  EXPECT_FALSE(ProgressHUD::current());
}

// The box is 100 points square around the icon alone, and grows around the
// text, which wraps at 200 points, with 16 points of margin.
TEST_F(ProgressHUDTest, TheBoxGrowsAroundItsTextUpToItsWidth) {
  ProgressHUD::show();
  driver.advance(0.3);
  auto hud = ProgressHUD::current();
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->box()->frame().size, (CGSize{100, 100}));
  ProgressHUD::showWithStatus(std::string(120, 'W'));
  driver.advance(0.3);
  const CGSize box = hud->box()->frame().size;
  // As many letters as fit in 200 points, and the margins.
  EXPECT_LE(box.width, 200 + 2 * 16);
  EXPECT_GT(box.width, 220);
  EXPECT_GT(box.height, 16 + 37 + 10 + 2 * 16) << "the text takes more than one line";
}

TEST_F(ProgressHUDTest, ResultStatesDismissThemselves) {
  struct Case {
    void (*show)(const std::string&, bool);
    std::string text;
    ProgressHUDState state;
  } cases[] = {
      {ProgressHUD::showFailure, "", ProgressHUDStateFailure},
      {ProgressHUD::showSuccess, "保存成功", ProgressHUDStateSuccess},
  };
  for (const Case& c : cases) {
    c.show(c.text, true);
    auto hud = ProgressHUD::current();
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->state(), c.state);
    EXPECT_EQ(hud->status(), c.text);
    // Shown for 1.5 s, then a 0.15 s fade.
    driver.advance(1.45);
    EXPECT_TRUE(ProgressHUD::isVisible());
    driver.advance(0.1);
    EXPECT_FALSE(ProgressHUD::isVisible());
    driver.advance(0.05);
    EXPECT_TRUE(ProgressHUD::current()) << "still fading at 1.6 s";
    driver.advance(0.1);
    EXPECT_FALSE(ProgressHUD::current());
  }

  // Going busy again before the delay ends cancels the dismissal.
  ProgressHUD::showFailure();
  driver.advance(1.0);
  ProgressHUD::show();
  driver.advance(3.0);
  EXPECT_TRUE(ProgressHUD::isVisible());
  EXPECT_EQ(ProgressHUD::current()->state(), ProgressHUDStateBusy);
}

}  // namespace

namespace {

// Quick succession from two places: the last word holds, and a timer or a
// fade left over from before does not take down a HUD shown since.
TEST_F(ProgressHUDTest, QuickShowsAndDismissesEndOnTheLastWord) {
  ProgressHUD::show();
  ProgressHUD::dismiss();
  ProgressHUD::showWithStatus("正在保存");
  driver.advance(1);
  EXPECT_TRUE(ProgressHUD::isVisible());
  EXPECT_EQ(ProgressHUD::current()->status(), "正在保存");

  ProgressHUD::showSuccess("保存成功");
  driver.advance(1.0);
  ProgressHUD::show();  // busy again before the success would go
  driver.advance(3);
  EXPECT_TRUE(ProgressHUD::isVisible());
  EXPECT_EQ(ProgressHUD::current()->state(), ProgressHUDStateBusy);

  ProgressHUD::dismiss();
  ProgressHUD::dismiss();
  driver.advance(1);
  EXPECT_FALSE(ProgressHUD::current());

  // A window of its own goes while its HUD fades out.
  auto other = std::make_shared<UIWindow>();
  other->makeKeyAndVisible();
  ProgressHUD::show();
  ASSERT_TRUE(ProgressHUD::current());
  EXPECT_EQ(ProgressHUD::current()->window(), other);
  driver.advance(0.05);
  ProgressHUD::dismiss();
  other->setHidden(true);
  other = nullptr;
  driver.advance(1);
  EXPECT_FALSE(ProgressHUD::current());
  window->makeKeyAndVisible();
}

}  // namespace
