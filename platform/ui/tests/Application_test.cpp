#include "platform/ui/UIControl.h"
#include "platform/ui/testing/UITestFixture.h"

#include <string>
#include <vector>

namespace {

class ApplicationTest : public UITest {
 protected:
  // The colour of a screen point in a screenshot, as 0xRRGGBB.
  uint32_t colourAt(double x, double y) {
    auto shot = driver.screenshotImage();
    NSData px = CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
    const uint8_t* p = px.data() + size_t(y * 2) * CGImageGetBytesPerRow(shot->CGImage()) + size_t(x * 2) * 4;
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
  }
};

TEST_F(ApplicationTest, ScreenDefaultsAndKeyWindow) {
  auto screen = UIScreen::mainScreen();
  EXPECT_EQ(screen->bounds(), CGRectMake(0, 0, 375, 812));
  EXPECT_EQ(screen->scale(), 2);
  auto app = UIApplication::sharedApplication();
  EXPECT_EQ(app->keyWindow(), window);
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_EQ(window->frame(), screen->bounds());
  EXPECT_EQ(root->view()->frame(), screen->bounds());
  EXPECT_EQ(root->view()->nextResponder(), root) << "a root view answers to its controller";
  EXPECT_EQ(root->nextResponder(), window);
  EXPECT_EQ(window->nextResponder(), app);
  // Hiding the key window hands the key to the next one.
  auto other = std::make_shared<UIWindow>();
  other->makeKeyAndVisible();
  EXPECT_EQ(app->keyWindow(), other);
  other->setHidden(true);
  EXPECT_EQ(app->keyWindow(), window);
}

TEST_F(ApplicationTest, WindowsStackByLevelAroundTheStatusBar) {
  rootView->setBackgroundColor(UIColor::colorWithRed(1, 0, 0, 1));
  auto app = UIApplication::sharedApplication();
  auto alert = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 100));
  alert->setBackgroundColor(UIColor::colorWithRed(0, 0, 1, 1));
  alert->setWindowLevel(UIWindowLevelStatusBar + 1);
  alert->setHidden(false);
  auto normal = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 200));
  normal->setBackgroundColor(UIColor::colorWithRed(0, 1, 0, 1));
  normal->setHidden(false);
  auto ws = app->windows();
  ASSERT_EQ(ws.size(), 3u);
  EXPECT_EQ(ws[0], window);
  EXPECT_EQ(ws[1], normal) << "later shown, same level: above";
  EXPECT_EQ(ws[2], alert);
  EXPECT_EQ(colourAt(300, 150), 0x00FF00u);
  EXPECT_EQ(colourAt(300, 400), 0xFF0000u);
  // The status bar's battery sits above normal windows and below status-bar + 1.
  EXPECT_EQ(colourAt(340, 48), 0x0000FFu);
  alert->setHidden(true);
  EXPECT_EQ(colourAt(334, 25), 0x000000u) << "the battery";
  app->setStatusBarHidden(true);
  EXPECT_EQ(colourAt(334, 25), 0x00FF00u);
  app->setStatusBarHidden(false);
  app->setStatusBarStyle(UIStatusBarStyleLightContent);
  EXPECT_EQ(colourAt(334, 25), 0xFFFFFFu);
}

TEST_F(ApplicationTest, OpenURLIsRecordedOnly) {
  auto app = UIApplication::sharedApplication();
  std::vector<bool> told;
  app->openURL("itms-apps://itunes.apple.com/app/id1", [&](bool ok) { told.push_back(ok); });
  EXPECT_EQ(app->openedURLs(), std::vector<std::string>{"itms-apps://itunes.apple.com/app/id1"});
  EXPECT_TRUE(told.empty()) << "told on the main queue, later";
  driver.runUntilIdle();
  EXPECT_EQ(told, std::vector<bool>{true});
}

TEST_F(ApplicationTest, IgnoringInteractionStopsTouches) {
  int taps = 0;
  auto v = std::make_shared<UIControl>(CGRectMake(0, 100, 100, 100));
  v->addAction([&](UIControl*) { ++taps; }, UIControlEventTouchUpInside);
  rootView->addSubview(v);
  auto app = UIApplication::sharedApplication();
  app->beginIgnoringInteractionEvents();
  EXPECT_FALSE(driver.tap({50, 150}));
  app->endIgnoringInteractionEvents();
  EXPECT_TRUE(driver.tap({50, 150}));
  EXPECT_EQ(taps, 1);
}

}  // namespace
