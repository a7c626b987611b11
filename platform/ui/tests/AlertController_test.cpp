#include "platform/ui/UIAlertController.h"
#include "platform/ui/testing/UITestFixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

class AlertControllerTest : public UITest {
 protected:
  std::vector<std::string> chosen;
  std::shared_ptr<UIAlertController> make(UIAlertControllerStyle style) {
    auto a = UIAlertController::alertControllerWithTitle("提示", "确定删除这张照片吗？", style);
    auto record = [this](UIAlertAction* x) { chosen.push_back(x->title()); };
    a->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyleCancel, record));
    a->addAction(UIAlertAction::actionWithTitle("删除", UIAlertActionStyleDestructive, record));
    a->addAction(UIAlertAction::actionWithTitle("保存", UIAlertActionStyleDefault, record));
    return a;
  }
};

TEST_F(AlertControllerTest, TappingAButtonDismissesThenRunsItsHandler) {
  for (auto style : {UIAlertControllerStyleAlert, UIAlertControllerStyleActionSheet}) {
    chosen.clear();
    auto a = make(style);
    ASSERT_TRUE(root->presentViewController(a, true));
    driver.advance(0.5);
    EXPECT_EQ(root->presentedViewController(), a);
    const std::string name = style == UIAlertControllerStyleAlert ? "ui_alert.png" : "ui_action_sheet.png";
    auto shot = driver.screenshotImage();
    ASSERT_TRUE(UITestDriver::writePNG(shot, out(name)));
    std::string why;
    EXPECT_TRUE(UITestDriver::matchesGolden(shot, std::string(KALMORA_TESTDATA) + "/golden/" + name, &why)) << why;
    ASSERT_TRUE(driver.findByLabel("确定删除这张照片吗？"));
    ASSERT_TRUE(driver.tap(driver.findByLabel("删除")));
    EXPECT_TRUE(chosen.empty());  // after the dismissal
    driver.advance(0.5);
    EXPECT_EQ(chosen, (std::vector<std::string>{"删除"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(driver.findByLabel("删除"), nullptr);
  }
}

TEST_F(AlertControllerTest, SheetBackdropTapCancelsAndAlertLayout) {
  auto sheet = make(UIAlertControllerStyleActionSheet);
  root->presentViewController(sheet, false);
  driver.runUntilIdle();
  // Cancel sits in its own group at the bottom, above the safe area.
  auto cancel = driver.findByLabel("取消");
  ASSERT_TRUE(cancel);
  const CGRect f = cancel->convertRectToView(cancel->bounds(), nullptr);
  EXPECT_DOUBLE_EQ(f.origin.y + f.size.height, 812 - 34);
  ASSERT_TRUE(driver.tap(CGPoint{187, 150}));
  driver.advance(0.5);
  EXPECT_EQ(chosen, (std::vector<std::string>{"取消"}));
  EXPECT_EQ(root->presentedViewController(), nullptr);

  auto alert = make(UIAlertControllerStyleAlert);
  EXPECT_FALSE(alert->addAction(UIAlertAction::actionWithTitle("再取消", UIAlertActionStyleCancel)));
  EXPECT_FALSE(alert->addAction(nullptr));
  EXPECT_EQ(alert->actions().size(), 3u);
  root->presentViewController(alert, false);
  driver.runUntilIdle();
  // A tap outside an alert does nothing; the cancel button is the last one.
  driver.tap(CGPoint{187, 150});
  driver.advance(0.5);
  EXPECT_TRUE(chosen.size() == 1u);
  auto save = driver.findByLabel("保存"), cancel2 = driver.findByLabel("取消");
  ASSERT_TRUE(save && cancel2);
  EXPECT_LT(driver.screenCenterOf(save).y, driver.screenCenterOf(cancel2).y);
  EXPECT_EQ(driver.screenCenterOf(save).x, 187.5);
}

TEST_F(AlertControllerTest, BackdropFadesWhileCardsZoomOrSlideIn) {
  for (auto style : {UIAlertControllerStyleAlert, UIAlertControllerStyleActionSheet}) {
    SCOPED_TRACE(style == UIAlertControllerStyleAlert ? "alert" : "sheet");
    auto a = make(style);
    ASSERT_TRUE(root->presentViewController(a, true));
    driver.advance(0.1);
    // The backdrop stays in place (no band sliding up) and is part way dark.
    auto shown = a->view()->layer()->presentationLayer();
    EXPECT_EQ(shown->frame(), window->bounds());
    CGFloat rgba[4];
    shown->backgroundColor()->getRGBA(rgba);
    EXPECT_GT(rgba[3], 0.02);
    EXPECT_LT(rgba[3], 0.38);
    auto button = driver.findByLabel("删除");
    ASSERT_TRUE(button);
    auto card = button->superview();
    auto cardShown = card->layer()->presentationLayer();
    if (style == UIAlertControllerStyleAlert) {
      EXPECT_GT(cardShown->affineTransform().a, 1.0);  // zooming in from a little larger
      EXPECT_LT(cardShown->opacity(), 1.0f);
    } else {
      EXPECT_GT(cardShown->affineTransform().ty, 10);  // still on its way up
    }
    driver.advance(0.5);
    a->view()->layer()->presentationLayer()->backgroundColor()->getRGBA(rgba);
    EXPECT_NEAR(rgba[3], 0.4, 1e-6);
    EXPECT_TRUE(CGAffineTransformIsIdentity(card->layer()->presentationLayer()->affineTransform()));
    // A hairline above each button of the card, a pixel high.
    std::vector<CGFloat> lines;
    for (auto& sub : card->subviews())
      if (!sub->isHidden() && !std::dynamic_pointer_cast<UIButton>(sub) && !std::dynamic_pointer_cast<UILabel>(sub)) {
        EXPECT_DOUBLE_EQ(sub->frame().size.height, 0.5);
        EXPECT_DOUBLE_EQ(sub->frame().size.width, card->bounds().size.width);
        lines.push_back(sub->frame().origin.y);
      }
    std::vector<CGFloat> tops;
    for (auto& sub : card->subviews())
      if (std::dynamic_pointer_cast<UIButton>(sub)) tops.push_back(sub->frame().origin.y);
    std::sort(lines.begin(), lines.end());
    std::sort(tops.begin(), tops.end());
    EXPECT_EQ(lines, tops);
    // Dismissing fades the backdrop out before the view goes.
    ASSERT_TRUE(a->dismissViewControllerAnimated(true));
    driver.advance(0.15);
    a->view()->layer()->presentationLayer()->backgroundColor()->getRGBA(rgba);
    EXPECT_LT(rgba[3], 0.38);
    EXPECT_EQ(a->view()->layer()->presentationLayer()->frame(), window->bounds());
    driver.advance(0.5);
    EXPECT_EQ(root->presentedViewController(), nullptr);
  }
}

// Over 0.3 s an alert's cards fade in from 1.2 times their size easing out
// and fade out easing in; a sheet's cards rise from just below the screen
// and sink back. The backdrop follows to 0.4 black. Eased shares of the
// platform's cubic curves at a quarter and half of the time.
TEST_F(AlertControllerTest, CardsAndBackdropPartWayThroughPresentAndDismiss) {
  const double out25 = 0.37814, out50 = 0.68464, in25 = 0.09346, in50 = 0.31536;
  struct Step {
    bool presenting;
    double dt;
    double progress;  // eased share from the hidden look to the shown one
  };
  const Step steps[] = {
      {true, 0.075, out25}, {true, 0.075, out50}, {true, 0.2, 1},
      {false, 0.075, 1 - in25}, {false, 0.075, 1 - in50},
  };
  for (auto style : {UIAlertControllerStyleAlert, UIAlertControllerStyleActionSheet}) {
    const bool alert = style == UIAlertControllerStyleAlert;
    SCOPED_TRACE(alert ? "alert" : "sheet");
    auto a = make(style);
    ASSERT_TRUE(root->presentViewController(a, true));
    std::vector<UIView::Ref> cards;
    for (auto* label : {"删除", "取消"}) {
      auto button = driver.findByLabel(label);
      ASSERT_TRUE(button);
      if (std::find(cards.begin(), cards.end(), button->superview()) == cards.end()) cards.push_back(button->superview());
    }
    EXPECT_EQ(cards.size(), alert ? 1u : 2u);
    const CGFloat h = window->bounds().size.height;
    bool dismissing = false;
    for (auto& st : steps) {
      if (!st.presenting && !dismissing) dismissing = a->dismissViewControllerAnimated(true);
      driver.advance(st.dt);
      SCOPED_TRACE(std::string(st.presenting ? "present" : "dismiss") + " at eased " + std::to_string(st.progress));
      CGFloat rgba[4];
      a->view()->layer()->presentationLayer()->backgroundColor()->getRGBA(rgba);
      EXPECT_NEAR(rgba[3], 0.4 * st.progress, 1e-3);
      for (auto& c : cards) {
        auto shown = c->layer()->presentationLayer();
        const CGAffineTransform t = shown->affineTransform();
        if (alert) {
          EXPECT_NEAR(shown->opacity(), st.progress, 1e-3);
          const double scale = st.presenting ? 1.2 - 0.2 * st.progress : 1.0;  // no zoom on the way out
          EXPECT_NEAR(t.a, scale, 1e-3);
          EXPECT_NEAR(t.d, scale, 1e-3);
        } else {
          EXPECT_NEAR(shown->opacity(), 1, 1e-6);
          // The card's own top, leaving out the transform that moves it.
          const CGFloat top = c->center().y - c->bounds().size.height / 2;
          EXPECT_NEAR(t.ty, (h - top) * (1 - st.progress), 0.5);
          EXPECT_EQ(t.a, 1);
        }
      }
    }
    driver.advance(0.5);
    EXPECT_EQ(root->presentedViewController(), nullptr);
  }
}

TEST_F(AlertControllerTest, TapWhileTheAlertSlidesRunsNoHandler) {
  // Tapped as it comes in: nothing runs and the alert stays; the tap once it
  // is up runs its handler once and takes the alert away.
  auto a = make(UIAlertControllerStyleAlert);
  ASSERT_TRUE(root->presentViewController(a, true));
  driver.advance(0.1);
  ASSERT_TRUE(driver.tap(driver.findByLabel("保存")));
  driver.advance(0.5);
  EXPECT_TRUE(chosen.empty());
  EXPECT_EQ(root->presentedViewController(), a);
  ASSERT_TRUE(driver.tap(driver.findByLabel("保存")));
  driver.advance(0.5);
  EXPECT_EQ(chosen, (std::vector<std::string>{"保存"}));
  EXPECT_EQ(root->presentedViewController(), nullptr);

  // Tapped as the app takes it away: no choice was made.
  chosen.clear();
  auto b = make(UIAlertControllerStyleAlert);
  ASSERT_TRUE(root->presentViewController(b, false));
  ASSERT_TRUE(b->dismissViewControllerAnimated(true));
  driver.advance(0.05);
  driver.tap(driver.findByLabel("删除"));
  driver.advance(0.5);
  EXPECT_TRUE(chosen.empty());
  EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(AlertControllerTest, ChoiceSurvivesItsPresenterGoingAndASecondAlertWaits) {
  auto screen = std::make_shared<UIViewController>();
  ASSERT_TRUE(root->presentViewController(screen, false));
  auto a = make(UIAlertControllerStyleAlert);
  ASSERT_TRUE(screen->presentViewController(a, false));
  // One alert at a time.
  EXPECT_FALSE(screen->presentViewController(make(UIAlertControllerStyleAlert), false));
  // Chosen, then the screen under it goes while the alert fades: the handler
  // still runs, once, and a second tap during the fade counts for nothing.
  ASSERT_TRUE(driver.tap(driver.findByLabel("删除")));
  driver.tap(driver.findByLabel("保存"));
  ASSERT_TRUE(root->dismissViewControllerAnimated(true));
  driver.advance(0.5);
  EXPECT_EQ(chosen, (std::vector<std::string>{"删除"}));
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(screen->presentedViewController(), nullptr);
}

}  // namespace
