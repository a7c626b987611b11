// The edit screen's start and end around the render controller: the first
// render's start value and the slider showing it, a save tapped before the
// screen is in place, and a screen that goes freeing the render at once.
#include "app/edit/tests/EditScreenFixture.h"

#include <optional>

namespace {

class EditHandOver : public EditScreenTest {};

// The first render whitens an untouched photo by 1; the slider follows only
// when it shows the whitening, not another function's value.
TEST_F(EditHandOver, TheFirstRenderMovesOnlyTheWhiteningsSlider) {
  const struct {
    const char* name;
    bool smoothing;  // the smoothing function opened before the first render
    double slider;   // what the slider shows after it
  } cases[] = {{"whitening open", false, 1}, {"smoothing open", true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (screen != nav->topViewController() || !ProgressHUD::isVisible()) {
      screen = nullptr;
      nav->popViewControllerAnimated(false);
      screen = newScreen();
      nav->pushViewController(screen, false);
      driver.runUntilIdle();
    }
    driver.advance(0.2);
    open(bar()->mainBar->beautyBtn);
    if (c.smoothing) open(bar()->beautyBar->smoothBtn);
    ASSERT_FALSE(bar()->slider->isHidden());
    ASSERT_TRUE(ProgressHUD::isVisible()) << "the first render is still to come";
    settle();
    EXPECT_EQ(bar()->slider->value(), c.slider);
    EXPECT_FLOAT_EQ(param().faceBeauty.whiteValue, 1);
    EXPECT_FLOAT_EQ(param().faceBeauty.smoothValue, 0);
    EXPECT_FLOAT_EQ(render()->pRenderParams()->whiteFaceValue(), 1);
    screen = nullptr;
  }
}

// Done reached while the screen still slides in is the second tap of the
// one that opened it: no export, no sheet and no save counted; once in
// place, a tap saves.
TEST_F(EditHandOver, ASaveBeforeTheScreenIsInPlaceDoesNothing) {
  screen = nullptr;
  nav->popViewControllerAnimated(false);
  driver.runUntilIdle();
  screen = newScreen();
  nav->pushViewController(screen, true);
  screen->doneActionWithSender(nullptr);
  driver.advance(2);
  EXPECT_FALSE(saveSheet());
  EXPECT_FALSE(ProgressHUD::isVisible());
  EXPECT_FALSE(screen->presentedViewController());
  EXPECT_EQ(saveClicks(), 0u);
  screen->doneActionWithSender(nullptr);
  driver.advance(1);
  EXPECT_TRUE(saveSheet());
  EXPECT_EQ(saveClicks(), 1u);
}

// A slide of the tool bar still under way keeps the model alive past its
// screen; the render is disposed with the screen all the same, so the next
// edit does not start from this one's suits.
TEST_F(EditHandOver, AScreenThatGoesFreesTheRenderWhileItsModelIsHeld) {
  settle();
  driver.tap(bar()->mainBar->makeupBtn);
  driver.tap(bar()->makeupBar->makeup2Btn);
  ASSERT_TRUE(render()->pRenderParams());
  ASSERT_EQ(render()->pRenderParams()->suitsIndex(), 2);
  const auto model = screen->viewModel();
  ASSERT_TRUE(model->ownsRender());
  std::weak_ptr<KVREditViewController> left = screen;
  screen = nullptr;
  nav->popViewControllerAnimated(false);
  driver.runUntilIdle();
  ASSERT_TRUE(left.expired());
  EXPECT_FALSE(model->ownsRender());
  EXPECT_FALSE(render()->pRenderParams()) << "the suits and strengths are gone with the screen";
  EXPECT_FALSE(render()->pMakeupManager());
}

}  // namespace
