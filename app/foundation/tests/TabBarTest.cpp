/*
 * Exercises MyTabBar both alone and inside a real tab bar controller, checking its frames, its
 * artwork and what a tap sets off. show() builds the window and leaves the controller and bar in
 * the fixture, and the tests then read frames or send touches through the driver. Haptics land in
 * a list shared by the process, which rigidImpacts() counts; SetUp empties it, so counts start at
 * zero in each test. The Shell delegate notes that count when it is called, which is how the order
 * of haptic and call is checked.
 */
#include "app/foundation/MyTabBar.h"
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/testing/UITestDriver.h"

#include <gtest/gtest.h>

namespace {

// Declared ahead because Shell calls it, while the definition comes after the class.
int rigidImpacts();

class Shell : public NSObject, public MyTabbarDelegate {
 public:
  bool respondsToTabbarDidSelectCamera() const override { return true; }
  void tabbarDidSelectCamera() override {
    ++cameras;
    // Taken during the call itself: a haptic played afterwards would leave this at 0.
    impactsBeforeCall = rigidImpacts();
  }
  int cameras = 0;
  // Stays at -1 until the first call, so "never called" differs from "called before any haptic".
  int impactsBeforeCall = -1;
};
class Silent : public NSObject, public MyTabbarDelegate {};  // lacks the camera call

int rigidImpacts() {
  int n = 0;
  // The comparison adds 1 for a rigid impact and 0 for other recorded feedback.
  for (const auto& r : UIFeedbackGenerator_recorded()) n += r == "impact rigid";
  return n;
}

class TabBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UIKit_resetForTests();
    UIFeedbackGenerator_resetForTests();
  }
  void TearDown() override {
    // Tests that build a bar without show() have no window. Where there is one, it is hidden and
    // released before UIKit is reset.
    if (window) window->setHidden(true);
    window = nullptr;
    UIKit_resetForTests();
  }
  // The app's shell: two tabs, the bar put in through "tabBar".
  std::shared_ptr<MyTabBar> show() {
    auto home = std::make_shared<UIViewController>();
    home->setTitle("首页");
    home->view()->setBackgroundColor(UIColor::colorWithRed(0.95, 0.95, 0.95, 1));
    auto mine = std::make_shared<UIViewController>();
    mine->setTitle("我的");
    auto homeNav = std::make_shared<UINavigationController>(home);
    auto mineNav = std::make_shared<UINavigationController>(mine);
    homeNav->tabBarItem()->setTitle("首页");
    mineNav->tabBarItem()->setTitle("我的");
    tabs = std::make_shared<UITabBarController>();
    bar = std::make_shared<MyTabBar>();
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this
    // function returns the bar.
    EXPECT_TRUE(tabs->setValue(bar, "tabBar"));
    tabs->setViewControllers({homeNav, mineNav});
    window = std::make_shared<UIWindow>();
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    // Pending work runs here, so tests read frames and send taps only once the window has settled.
    driver.runUntilIdle();
    return bar;
  }
  std::shared_ptr<UITabBarController> tabs;
  std::shared_ptr<MyTabBar> bar;
  std::shared_ptr<UIWindow> window;
  UITestDriver driver;
};

TEST_F(TabBarTest, LayoutOnTheTallScreen) {
  show();
  ASSERT_EQ(tabs->tabBar(), bar);
  // On a screen 375 wide the 60-point button is centred at (375 - 60) / 2 = 157.5. Each tab gets a
  // third, 125, and the second tab starts at 250 because the middle third is left free.
  EXPECT_EQ(bar->centerTabBarBtn()->frame(), CGRectMake(157.5, -8, 60, 60));
  auto buttons = bar->tabButtons();
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0]->frame(), CGRectMake(0, 0, 125, 49));
  EXPECT_EQ(buttons[1]->frame(), CGRectMake(250, 0, 125, 49));
  auto strip = bar->subviews().front();
  EXPECT_EQ(strip->frame(), CGRectMake(0, -5, 375, 133)) << "the strip is the back-most subview";
  ASSERT_EQ(strip->subviews().size(), 1u);
  // The cast gives null for another kind of view, so the assertion has to pass before the image is
  // read.
  auto stripImage = std::dynamic_pointer_cast<UIImageView>(strip->subviews()[0]);
  ASSERT_NE(stripImage, nullptr);
  EXPECT_EQ(stripImage->frame(), CGRectMake(0, -5, 375, 133));
  ASSERT_NE(stripImage->image(), nullptr) << "the artwork is drawn by the build";
  // The insets start with the top: the upper 20 points of the artwork keep their height and the
  // rest stretches to fill the strip.
  EXPECT_EQ(stripImage->image()->capInsets(), (UIEdgeInsets{20, 0, 0, 0}));
  EXPECT_EQ(stripImage->image()->resizingMode(), UIImageResizingModeStretch);
  EXPECT_EQ(stripImage->contentMode(), UIViewContentModeScaleToFill);
  ASSERT_NE(bar->backgroundImage(), nullptr) << "the platform's own background is cleared";
  // The image object exists but has no bitmap: an empty image, rather than a null one, is what
  // clears the background.
  EXPECT_EQ(bar->backgroundImage()->CGImage(), nullptr);
  ASSERT_NE(bar->shadowImage(), nullptr) << "and its hairline";
  EXPECT_EQ(bar->shadowImage()->CGImage(), nullptr);
  EXPECT_NE(bar->centerTabBarBtn()->imageForState(UIControlStateNormal), nullptr);
  EXPECT_FALSE(bar->centerTabBarBtn()->adjustsImageWhenHighlighted());

  auto image = driver.screenshotImage();
  // Written before the comparison, so a mismatch still leaves the picture in the build directory
  // to look at.
  UITestDriver::writePNG(image, std::string(KALMORA_BUILD_DIR) + "/foundation_tab_bar.png");
  std::string why;
  EXPECT_TRUE(UITestDriver::matchesGolden(image, KALMORA_TESTDATA "/golden/foundation_tab_bar.png", &why)) << why;
}

TEST_F(TabBarTest, TheStripIsShorterOnOtherScreens) {
  struct Case {
    CGFloat height, strip;
  } cases[] = {{812, 133}, {896, 133}, {667, 99}, {736, 99}};
  for (const auto& c : cases) {
    // The screen is set before the bar is made. No layout pass follows, so the strip's height must
    // already be settled by the constructor.
    UIScreen::configure({375, c.height}, 2, {});
    auto b = std::make_shared<MyTabBar>();
    EXPECT_EQ(b->subviews().front()->frame().size.height, c.strip) << c.height;
    EXPECT_EQ(b->feedBackGenertor()->style(), UIImpactFeedbackStyleRigid);
  }
  auto plain = std::make_shared<MyTabBar>(CGRectMake(0, 0, 375, 49));
  EXPECT_TRUE(plain->subviews().empty()) << "only the plain initialiser draws the strip";
  EXPECT_EQ(plain->feedBackGenertor(), nullptr);
}

// The layout follows the main screen's width whatever the bar's own width, and
// leaves the middle third to the centre button: tab k sits in third 0, 2, 3, ...
TEST_F(TabBarTest, TheLayoutUsesTheScreenWidthAndSkipsTheMiddleThird) {
  // Thirds of 414 are 138 wide and the button sits at (414 - 60) / 2 = 177. Had the bar's own
  // width of 200 been used, the button would be at 70.
  UIScreen::configure({414, 896}, 3, {});
  auto b = std::make_shared<MyTabBar>();
  b->setFrame(CGRectMake(0, 0, 200, 49));
  // Three items show the shift: from the second tab on, x is (k + 1) * 138, so tab 1 is at 276 and
  // tab 2 at 414.
  b->setItems({std::make_shared<UITabBarItem>(), std::make_shared<UITabBarItem>(), std::make_shared<UITabBarItem>()});
  // Called by hand, as this bar is in no window that would lay it out.
  b->layoutSubviews();
  EXPECT_EQ(b->centerTabBarBtn()->frame(), CGRectMake(177, -8, 60, 60));
  auto buttons = b->tabButtons();
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_EQ(buttons[0]->frame(), CGRectMake(0, 0, 138, 49));
  EXPECT_EQ(buttons[1]->frame(), CGRectMake(276, 0, 138, 49));
  EXPECT_EQ(buttons[2]->frame(), CGRectMake(414, 0, 138, 49)) << "a third tab falls off the screen";
}

TEST_F(TabBarTest, ACentreTapPlaysOneRigidImpactAndAsksForTheCamera) {
  show();
  auto shell = std::make_shared<Shell>();
  bar->setClickDelegate(shell);
  EXPECT_TRUE(driver.tap(driver.screenCenterOf(bar->centerTabBarBtn())));
  EXPECT_EQ(shell->cameras, 1);
  EXPECT_EQ(rigidImpacts(), 1);
  EXPECT_EQ(shell->impactsBeforeCall, 1) << "the haptic plays before the delegate is told";
  // A separate injector splits the touch into press, move and lift, which a single tap cannot do.
  UIEventInjector finger;
  finger.begin({driver.screenCenterOf(bar->centerTabBarBtn())});
  EXPECT_EQ(shell->cameras, 1) << "a press alone does not start the camera";
  // The finger slides off the button before lifting, so the touch must not count as a tap.
  finger.move({{20, 300}});
  finger.end();
  driver.runUntilIdle();
  EXPECT_EQ(shell->cameras, 1) << "nor a press lifted outside the button";
  EXPECT_EQ(rigidImpacts(), 1);
  EXPECT_EQ(tabs->selectedIndex(), 0u) << "the tabs stay as they were";

  auto silent = std::make_shared<Silent>();
  bar->setClickDelegate(silent);
  driver.tap(driver.screenCenterOf(bar->centerTabBarBtn()));
  // The only owner is this temporary, gone at the end of the statement. The bar must not keep its
  // delegate alive, or the next tap would play a haptic.
  bar->setClickDelegate(std::make_shared<Shell>());  // released at once
  driver.tap(driver.screenCenterOf(bar->centerTabBarBtn()));
  EXPECT_EQ(rigidImpacts(), 1) << "a delegate that is gone or lacks the call: no haptic";
  EXPECT_EQ(shell->cameras, 1);

  driver.tap(driver.screenCenterOf(bar->tabButtons()[1]));
  EXPECT_EQ(tabs->selectedIndex(), 1u) << "the second tab still answers in the right third";
}

// The centre button rises 8 points above the bar: a tap on that part starts
// the camera too, and one beside it above the bar reaches the screen behind.
TEST_F(TabBarTest, TheRaisedPartOfTheCentreButtonTakesTapsToo) {
  show();
  auto shell = std::make_shared<Shell>();
  bar->setClickDelegate(shell);
  // A null target converts to window coordinates, the same space the taps are given in.
  const CGRect button = bar->centerTabBarBtn()->convertRectToView(bar->centerTabBarBtn()->bounds(), nullptr);
  const CGFloat barTop = bar->convertPointToView({0, 0}, nullptr).y;
  // The tap points below are worked out from this 8-point rise, so the test stops here if it does
  // not hold.
  ASSERT_NEAR(barTop - button.origin.y, 8, 1e-9);
  // The camera count is a running total over the rows, so the third row expects 2 again: its tap
  // adds nothing.
  struct Case {
    CGPoint at;
    int cameras;
  } cases[] = {
      {{CGRectGetMidX(button), button.origin.y + 2}, 1},  // the rim above the bar
      {{CGRectGetMidX(button), barTop + 10}, 2},          // on the bar, as before
      {{button.origin.x - 20, barTop - 4}, 2},            // above the bar beside it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at.x);
    driver.tap(c.at);
    EXPECT_EQ(shell->cameras, c.cameras);
  }
}

}  // namespace
