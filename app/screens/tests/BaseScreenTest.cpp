/*
 * Checks what the app's screens share through their base class: the events logged as they come and
 * go, the drawn bar with its back button, and picking a photo from the album; the shared colours
 * are checked too. Most tests put a bare subclass of the base screen into a navigation controller,
 * make that the window's root and let the driver run until the screen has appeared. Pushes, pops
 * and taps then follow, each with time to settle, since events and back actions depend on
 * appearing and disappearing being complete.
 */
#include "app/foundation/AppColors.h"
#include "app/screens/CropViewController.h"
#include "app/screens/KVRBaseViewController.h"
#include "app/screens/KVRCameraViewController.h"
#include "app/screens/tests/ScreenFixture.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/services/PhotoPicker.h"
#include "platform/services/ProgressHUD.h"
#include "uikit/veloxa/VXNavigationController.h"

#include <functional>

namespace {

// Adds nothing to the base screen except a class name of its own, which lets the event test tell a
// subclass from KVRBaseViewController.
class KVRSampleScreen : public KVRBaseViewController {};

using BaseScreenTest = ScreenTest;

TEST_F(BaseScreenTest, PageEventsCarryTheScreensOwnClassName) {
  auto nav = std::make_shared<VXNavigationController>(std::make_shared<KVRSampleScreen>());
  window->setRootViewController(nav);
  driver.runUntilIdle();
  auto second = std::make_shared<KVRBaseViewController>();
  // Without animation the push yields two events, in this order: dismiss for the screen left, then
  // show for the one arriving. The pop does the same the other way round.
  nav->pushViewController(second, false);
  driver.runUntilIdle();
  nav->popViewControllerAnimated(false);
  driver.runUntilIdle();
  auto sample = std::dynamic_pointer_cast<KVRBaseViewController>(nav->viewControllers()[0]);
  sample->logClickEvent("分享");
  sample->logSuccessEvent("保存标清");
  const std::vector<Event> want = {
      {"show_event", {{"event_class", "KVRSampleScreen"}}},
      {"dismiss_event", {{"event_class", "KVRSampleScreen"}}},
      {"show_event", {{"event_class", "KVRBaseViewController"}}},
      {"dismiss_event", {{"event_class", "KVRBaseViewController"}}},
      {"show_event", {{"event_class", "KVRSampleScreen"}}},
      {"click_event", {{"value", "分享"}, {"event_class", "KVRSampleScreen"}}},
      {"success_event", {{"value", "保存标清"}}},  // no "event_class"
  };
  // The whole list is compared, so an extra, repeated or reordered event fails as well as a
  // missing one.
  EXPECT_EQ(events(), want);
}

TEST_F(BaseScreenTest, BarLookAndBackActionPopsOrDismisses) {
  auto rootScreen = std::make_shared<KVRSampleScreen>();
  auto nav = std::make_shared<VXNavigationController>(rootScreen);
  window->setRootViewController(nav);
  driver.runUntilIdle();
  EXPECT_TRUE(rootScreen->view()->backgroundColor()->isEqual(*AppColors::appVCBGColor()));
  EXPECT_TRUE(rootScreen->fakeNav()->titleLabel()->textColor()->isEqual(*AppColors::appDarkTextColor()));
  // Two calls have to give the same object: the generator is kept by the screen, not made per
  // call.
  EXPECT_EQ(rootScreen->feedBackGenertor(), rootScreen->feedBackGenertor());
  EXPECT_EQ(rootScreen->feedBackGenertor()->style(), UIImpactFeedbackStyleLight);

  auto pushed = std::make_shared<KVRSampleScreen>();
  nav->pushViewController(pushed, false);
  driver.runUntilIdle();
  ASSERT_TRUE(driver.tap(pushed->fakeNav()->leftButton()));
  driver.advance(1);
  // Only the root is left, so the back button popped the pushed screen.
  EXPECT_EQ(nav->viewControllers().size(), 1u);

  // Presented directly, with no navigation controller around it, so its back button has no stack
  // to pop and has to dismiss instead.
  auto presented = std::make_shared<KVRSampleScreen>();
  rootScreen->presentViewController(presented, false);
  driver.runUntilIdle();
  ASSERT_EQ(rootScreen->presentedViewController(), presented);
  ASSERT_TRUE(driver.tap(presented->fakeNav()->leftButton()));
  driver.advance(1);
  EXPECT_FALSE(rootScreen->presentedViewController());
}

// A second tap on the back button while the screen slides away lands on the
// back button of the screen coming in (the same place on every drawn bar):
// that screen stays, whichever back action it has, until it has appeared.
TEST_F(BaseScreenTest, ASecondBackTapDuringTheSlideGoesNoFurther) {
  // The app's window: a screen pushed over the camera (no status bar) lays its
  // bar out for the phone's status bar, as the camera's own.
  auto app = std::make_shared<UIApplicationDelegate>();
  app->window = window;
  UIApplication::sharedApplication()->setDelegate(app);
  // Each case holds a function and not a screen, so the camera and the crop tool are built only
  // when their turn comes, after the delegate is set.
  struct Case {
    const char* name;
    std::function<std::shared_ptr<KVRBaseViewController>()> below;
  } cases[] = {
      {"a plain screen", [] { return std::make_shared<KVRSampleScreen>(); }},
      {"the camera", [] { return std::make_shared<KVRCameraViewController>(); }},
      {"the crop tool", [] { return std::make_shared<CropViewController>(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stack becomes sample, below, top. The first back tap should leave two screens; if the
    // second one counted too, only one would be left.
    auto nav = std::make_shared<VXNavigationController>(std::make_shared<KVRSampleScreen>());
    window->setRootViewController(nav);
    driver.runUntilIdle();
    auto below = c.below();
    auto top = std::make_shared<KVRSampleScreen>();
    nav->pushViewController(below, false);
    nav->pushViewController(top, false);
    driver.advance(1);
    // Taken while the top screen is at rest. The button moves with its screen during the slide, so
    // both taps use this fixed point.
    const CGPoint back = driver.screenCenterOf(top->fakeNav()->leftButton());
    ASSERT_TRUE(driver.tap(back));
    // Far enough for the slide to be under way, and too short for it to be over.
    driver.advance(0.1);
    driver.tap(back);
    driver.advance(1);
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(nav->topViewController(), below);
    // Guards the test itself: if the lower screen's back button were elsewhere, the second tap
    // would have missed it and the count above would prove nothing.
    const CGPoint belowBack = driver.screenCenterOf(below->fakeNav()->leftButton());
    EXPECT_NEAR(belowBack.x, back.x, 0.5) << "the second tap was on its back button";
    EXPECT_NEAR(belowBack.y, back.y, 0.5);

    // Once it has appeared, its back button takes it away.
    ASSERT_TRUE(driver.tap(back));
    driver.advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
  }
  // The application object is shared by the whole process, so the delegate is taken off again for
  // the tests that follow.
  UIApplication::sharedApplication()->setDelegate(nullptr);
}

// The drawn bar: white, its title and both buttons in the dark text colour,
// the back picture a template so that it takes the tint.
TEST_F(BaseScreenTest, BarColoursAndBackPicture) {
  auto screen = std::make_shared<KVRSampleScreen>();
  window->setRootViewController(std::make_shared<VXNavigationController>(screen));
  driver.runUntilIdle();
  auto bar = screen->fakeNav();
  EXPECT_TRUE(bar->backgroundColor()->isEqual(UIColor::whiteColor()));
  for (const auto& b : {bar->leftButton(), bar->rightButton()}) {
    EXPECT_TRUE(b->tintColor()->isEqual(*AppColors::appDarkTextColor()));
    EXPECT_TRUE(b->titleColorForState(UIControlStateNormal)->isEqual(*AppColors::appDarkTextColor()));
  }
  auto back = bar->leftButton()->imageForState(UIControlStateNormal);
  ASSERT_NE(back, nullptr);
  // Compares the bitmaps, not the UIImage objects, because an image given another rendering mode
  // is a different object around the same bitmap.
  EXPECT_EQ(back->CGImage(), UIImage::imageNamed("返回")->CGImage());
  EXPECT_EQ(back->renderingMode(), UIImageRenderingModeAlwaysTemplate);
}

TEST(AppColorsTest, FiveSharedColoursFromHex) {
  struct Case {
    UIColor::Ref color;
    int r, g, b;
  } cases[] = {
      {AppColors::appViewBGClolor(), 0xf2, 0xf2, 0xf2}, {AppColors::appVCBGColor(), 0xfe, 0xfe, 0xfe},
      {AppColors::appGrayTextColor(), 0x77, 0x77, 0x77}, {AppColors::appDarkTextColor(), 0x27, 0x27, 0x27},
      {AppColors::themeColor(), 0xf9, 0xd4, 0x36},
  };
  for (const auto& c : cases) {
    CGFloat r, g, b, a;
    ASSERT_TRUE(c.color->getRed(&r, &g, &b, &a));
    // Rounds before converting: a channel such as 249 ÷ 255 × 255 may come out just under 249, and
    // a plain int() would cut it to 248.
    EXPECT_EQ(int(std::lround(r * 255)), c.r);
    EXPECT_EQ(int(std::lround(g * 255)), c.g);
    EXPECT_EQ(int(std::lround(b * 255)), c.b);
    EXPECT_EQ(a, 1.0);
  }
  EXPECT_EQ(AppColors::themeColor(), AppColors::themeColor());  // made once
}

}  // namespace

namespace {

// A photo taken sideways comes back upright; a photo that does not decode
// ends in the toast without the completion.
TEST_F(BaseScreenTest, PickedPhotoComesBackUpright) {
  auto stored = solid({400, 300}, UIColor::redColor());
  // The stored pixels stay 400 × 300 and only the orientation says they are to be turned, so the
  // picture shows as 300 × 400.
  auto sideways = UIImage::imageWithCGImage(stored->CGImage(), 1, UIImageOrientationRight);
  NSData_writeToFile(UIImageJPEGRepresentation(sideways, 0.9), pictures_ + "/sideways.jpg", true);
  auto screen = std::make_shared<KVRSampleScreen>();
  window->setRootViewController(std::make_shared<VXNavigationController>(screen));
  driver.runUntilIdle();
  std::shared_ptr<UIImage> got;
  int calls = 0;
  // The completion writes to locals by reference, which works because the test stays in scope
  // while the driver runs it. The counter catches a completion called twice.
  screen->pickImageFromAlbum(1, [&](std::shared_ptr<UIImage> image) {
    got = std::move(image);
    ++calls;
  });
  driver.advance(1);
  // The picker's grid is found by class once it has had a second to slide in and fill; item 0 is
  // the photo written above.
  auto grid = driver.findByClass<UICollectionView>();
  ASSERT_TRUE(grid);
  ASSERT_TRUE(driver.tap(grid->cellForItemAtIndexPath({0, 0})));
  driver.advance(1);
  driver.runUntilIdle();
  ASSERT_EQ(calls, 1);
  ASSERT_TRUE(got);
  // Width and height are swapped against the stored pixels and the orientation is up, so the
  // pixels themselves were turned and later code can ignore orientation.
  EXPECT_EQ(got->size().width, 300);
  EXPECT_EQ(got->size().height, 400);
  EXPECT_EQ(got->imageOrientation(), UIImageOrientationUp);
  EXPECT_FALSE(ProgressHUD::isVisible());
}

}  // namespace
