// What a long session repeats: alerts shown and answered, views animated and
// taken away half-way, scroll lists flung and dropped. Nothing of it may
// stay alive once it has gone from the screen.
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/testing/UITestFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

class LongUseTest : public UITest {};

// Once the inner block ends, the test holds just weak pointers to the controller and its view, so
// a pointer that has not expired after the answer means something else still owns the object.
TEST_F(LongUseTest, AnsweredAlertsAndSheetsGoWithTheirViews) {
  for (auto style : {UIAlertControllerStyleAlert, UIAlertControllerStyleActionSheet}) {
    for (bool animated : {false, true}) {
      SCOPED_TRACE(std::string(style == UIAlertControllerStyleAlert ? "alert" : "sheet") +
                   (animated ? ", animated" : ""));
      std::weak_ptr<UIAlertController> gone;
      std::weak_ptr<UIView> goneView;
      for (int i = 0; i < 5; ++i) {
        {
          auto a = UIAlertController::alertControllerWithTitle("提示", "确定删除这张照片吗？", style);
          a->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyleCancel, nullptr));
          a->addAction(UIAlertAction::actionWithTitle("删除", UIAlertActionStyleDestructive, nullptr));
          ASSERT_TRUE(root->presentViewController(a, animated));
          // Lets an animated presentation finish, so that the tap below lands on a settled alert.
          driver.advance(0.5);
          gone = a;
          goneView = a->view();
        }
        // Rounds 0, 2 and 4 answer with the cancel action, rounds 1 and 3 with the destructive
        // one, so both ways out are checked for leftovers.
        ASSERT_TRUE(driver.tap(driver.findByLabel(i % 2 ? "删除" : "取消")));
        driver.advance(0.5);
        ASSERT_EQ(root->presentedViewController(), nullptr);
        EXPECT_TRUE(gone.expired()) << "round " << i;
        EXPECT_TRUE(goneView.expired()) << "round " << i;
      }
    }
  }
}

TEST_F(LongUseTest, ViewsTakenAwayMidAnimationOrFlingGo) {
  struct Case {
    const char* name;
    std::function<UIView::Ref(const UIView::Ref& parent, UITestDriver& driver)> start;  // puts a view on screen and sets it moving
  };
  const Case cases[] = {
      {"animation",
       [](const UIView::Ref& parent, UITestDriver&) {
         auto v = std::make_shared<UIView>(CGRectMake(0, 0, 50, 50));
         parent->addSubview(v);
         // Both blocks capture v by value and so own the view while the animation holds them. The
         // 2 s outlast the 0.2 s the loop waits, which puts the removal mid-animation.
         UIView::animateWithDuration(
             2, [v] { v->setAlpha(0.2); }, [v](bool) { v->setAlpha(1); });
         return v;
       }},
      {"fling",
       [](const UIView::Ref& parent, UITestDriver& driver) {
         auto s = std::make_shared<UIScrollView>(CGRectMake(0, 100, 375, 400));
         s->setContentSize(CGSizeMake(375, 5000));
         parent->addSubview(s);
         driver.runUntilIdle();
         // 300 points upwards in 0.1 s, about 3000 points a second, with 4600 points of content
         // left to scroll: the list is still moving when it is removed.
         driver.drag({{187, 450}, {187, 150}}, 0.1);
         return std::static_pointer_cast<UIView>(s);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::weak_ptr<UIView>> gone;
    for (int i = 0; i < 5; ++i) {
      auto v = c.start(rootView, driver);
      driver.advance(0.2);
      v->removeFromSuperview();
      gone.push_back(v);
    }
    // Expiry is checked only after this wait, since a view may live until its blocks are released;
    // 3 s is longer than the whole 2 s animation, even for the last view.
    driver.advance(3);
    driver.runUntilIdle();
    for (size_t i = 0; i < gone.size(); ++i) EXPECT_TRUE(gone[i].expired()) << "view " << i;
  }
}

}  // namespace
