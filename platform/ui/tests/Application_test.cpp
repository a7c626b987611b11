/*
 * Exercises the shared application object: which window holds the key, how windows stack around
 * the status bar, how URLs are answered, which life-cycle steps reach the delegate and the
 * notification centre, and whether touches get through. The tests work on the fixture's window and
 * driver, so the one that drops that window makes a new one before it ends. Results are read from
 * the application's own records, from logs that callbacks fill, or from screenshot pixels.
 * Callbacks delivered on the main queue need a run of the driver before their log can be checked.
 */
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/testing/UITestFixture.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>

#include <string>
#include <vector>

namespace {

class ApplicationTest : public UITest {
 protected:
  // The colour of a screen point in a screenshot, as 0xRRGGBB.
  uint32_t colourAt(double x, double y) {
    auto shot = driver.screenshotImage();
    NSData px = CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
    // Two pixels a point and four bytes a pixel: (300, 150) is row 300, byte 300 * 2 * 4 = 2400 of
    // that row. The point must lie on the 375 by 812 screen.
    const uint8_t* p = px.data() + size_t(y * 2) * CGImageGetBytesPerRow(shot->CGImage()) + size_t(x * 2) * 4;
    // The bytes run blue, green, red, alpha; alpha is dropped so that the result compares with a
    // plain colour literal.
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
  // Hiding the key window hands the key to the frontmost one left.
  auto middle = std::make_shared<UIWindow>();
  // Shown but not made key, so that the hand-over below has two candidates and must pick the one
  // in front.
  middle->setHidden(false);
  auto other = std::make_shared<UIWindow>();
  other->makeKeyAndVisible();
  EXPECT_EQ(app->keyWindow(), other);
  other->setHidden(true);
  EXPECT_EQ(app->keyWindow(), middle);
  middle->setHidden(true);
  EXPECT_EQ(app->keyWindow(), window);
}

// A loupe window made key and then dropped while it shows, without hiding
// it first: the key goes back to the screen's window, not to nothing.
TEST_F(ApplicationTest, AKeyWindowLetGoWhileShownHandsTheKeyOn) {
  auto app = UIApplication::sharedApplication();
  auto below = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 200));
  below->makeKeyAndVisible();
  auto loupe = std::make_shared<UIWindow>(CGRectMake(0, 0, 90, 90));
  // The raised level puts the loupe in front of the other windows, so the key has to move down to
  // a window on a lower level.
  loupe->setWindowLevel(UIWindowLevelStatusBar + 1);
  loupe->makeKeyAndVisible();
  ASSERT_EQ(app->keyWindow(), loupe);
  // This drops the test's own reference while the window is still visible; no setHidden call gives
  // the application a chance to move the key first.
  loupe = nullptr;
  EXPECT_EQ(app->keyWindow(), below) << "the frontmost window left";
  EXPECT_TRUE(below->isKeyWindow());
  below = nullptr;
  EXPECT_EQ(app->keyWindow(), window);
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_EQ(app->windows(), (std::vector<std::shared_ptr<UIWindow>>{window}));
  // None left to take it.
  window->setHidden(true);
  EXPECT_EQ(app->keyWindow(), nullptr);
  window->makeKeyAndVisible();
  EXPECT_EQ(app->keyWindow(), window);
}

TEST_F(ApplicationTest, WindowsStackByLevelAroundTheStatusBar) {
  rootView->setBackgroundColor(UIColor::colorWithRed(1, 0, 0, 1));
  auto app = UIApplication::sharedApplication();
  auto alert = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 100));
  alert->setBackgroundColor(UIColor::colorWithRed(0, 0, 1, 1));
  alert->setWindowLevel(UIWindowLevelStatusBar + 1);
  // The alert is shown before the normal window, so its last place in windows() can come from its
  // level and not from the order of showing.
  alert->setHidden(false);
  auto normal = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 200));
  normal->setBackgroundColor(UIColor::colorWithRed(0, 1, 0, 1));
  normal->setHidden(false);
  auto ws = app->windows();
  ASSERT_EQ(ws.size(), 3u);
  EXPECT_EQ(ws[0], window);
  EXPECT_EQ(ws[1], normal) << "later shown, same level: above";
  EXPECT_EQ(ws[2], alert);
  // The alert covers y 0 to 100 and the normal window y 0 to 200: y 150 shows the green one, y 400
  // the red root view below both.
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

TEST_F(ApplicationTest, OpenURLIsRecordedOnlyAndAnswersWhetherAnythingHandlesTheScheme) {
  auto app = UIApplication::sharedApplication();
  struct Case {
    std::string url;
    bool handled;
  };
  // The upper-case scheme checks that letter case does not matter; the empty string and the one
  // without a colon have no scheme to look up.
  const std::vector<Case> cases = {
      {"itms-apps://itunes.apple.com/app/id1", true}, {"itms-appss://apps.apple.com/app/id1", true},
      {"https://apps.apple.com/app/id1", true},
      {"HTTP://x.org", true},  {UIApplicationOpenSettingsURLString, true}, {"mailto:a@b.c", true},
      {"weixin://", false},    {"mqq://", false},  {"mobilephone://", false}, {"", false}, {"no-scheme", false},
  };
  std::vector<bool> told;
  for (auto& c : cases) {
    EXPECT_EQ(app->canOpenURL(c.url), c.handled) << c.url;
    app->openURL(c.url, [&](bool ok) { told.push_back(ok); });
  }
  EXPECT_TRUE(told.empty()) << "told on the main queue, later";
  // The completions hold told by reference, so they have to run before this test returns.
  driver.runUntilIdle();
  std::vector<bool> expected;
  std::vector<std::string> opened, refused;
  for (auto& c : cases) {
    expected.push_back(c.handled);
    (c.handled ? opened : refused).push_back(c.url);
  }
  EXPECT_EQ(told, expected);
  // The whole list is compared, so this also needs a record that started empty and kept the order
  // of the calls.
  EXPECT_EQ(app->openedURLs(), opened);
  EXPECT_EQ(app->refusedURLs(), refused);
}

TEST_F(ApplicationTest, LifeCycleStepsTellTheDelegateAndPostOnce) {
  struct Delegate : UIApplicationDelegate {
    // Has to be set before the delegate is installed, because each callback writes through it.
    std::vector<std::string>* log;
    void applicationDidBecomeActive(UIApplication*) override { log->push_back("delegate active"); }
    void applicationWillResignActive(UIApplication*) override { log->push_back("delegate resign"); }
    void applicationDidEnterBackground(UIApplication*) override { log->push_back("delegate background"); }
    void applicationWillEnterForeground(UIApplication*) override { log->push_back("delegate foreground"); }
  };
  std::vector<std::string> log;
  auto app = UIApplication::sharedApplication();
  auto d = std::make_shared<Delegate>();
  d->log = &log;
  app->setDelegate(d);
  // With no name and no sender given, the observer hears all posts; the prefix test keeps the
  // application's own. A post from another sender gets a suffix and so fails the comparison at the
  // end.
  auto token = NSNotificationCenter::defaultCenter()->addObserverForName(
      std::nullopt, nullptr, nullptr, [&](const NSNotification& n) {
        if (n.name.rfind("UIApplication", 0) == 0) log.push_back(n.name + (n.object == app ? "" : " (other sender)"));
      });
  // Starting inactive makes the first becomeActive a real change, which therefore tells the
  // delegate and posts.
  app->setApplicationState(UIApplicationStateInactive);  // as while launching
  app->becomeActive();
  app->becomeActive();  // no change, no post
  // Going to the background from the active state passes through resigning first, so this one call
  // logs four entries: delegate and notification for each of the two steps.
  app->enterBackground();
  app->resignActive();  // not active: no change
  // Coming to the foreground does not activate by itself; the active entries come from the next
  // call.
  app->enterForeground();
  app->becomeActive();
  app->userDidTakeScreenshot();
  NSNotificationCenter::defaultCenter()->removeObserver(token);
  // In each step the delegate hears before the notification is posted. The screenshot has a
  // notification and no delegate entry.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "delegate active", UIApplicationDidBecomeActiveNotification,
                     "delegate resign", UIApplicationWillResignActiveNotification,
                     "delegate background", UIApplicationDidEnterBackgroundNotification,
                     "delegate foreground", UIApplicationWillEnterForegroundNotification,
                     "delegate active", UIApplicationDidBecomeActiveNotification,
                     UIApplicationUserDidTakeScreenshotNotification}));
  EXPECT_EQ(app->applicationState(), UIApplicationStateActive);
}

// The display's window: focus, minimising and Print Screen drive the steps.
TEST_F(ApplicationTest, TheDisplayWindowDrivesTheLifeCycle) {
  window->setHidden(true);
  window = nullptr;
  // The fixture's window is let go before the reset, since UIApplicationMain below brings up an
  // application and display window of its own.
  UIKit_resetForTests();
  std::vector<std::string> names;
  auto token = NSNotificationCenter::defaultCenter()->addObserverForName(
      std::nullopt, nullptr, nullptr, [&](const NSNotification& n) {
        if (n.name.rfind("UIApplication", 0) == 0) names.push_back(n.name);
      });
  struct Delegate : UIApplicationDelegate {
    bool didFinishLaunchingWithOptions(UIApplication*, const Value&) override {
      // The exit codes tell failures apart: 2 is the time limit, 1 means that no display window
      // was found, 0 that all events were sent.
      QTimer::singleShot(10000, [] { QGuiApplication::exit(2); });  // never hang the run
      // Exiting has no effect before the event loop runs, so the work waits for its first turn,
      // after launching has returned.
      QTimer::singleShot(0, [] {  // once the display's loop turns
        QWindow* shown = nullptr;
        for (QWindow* w : QGuiApplication::topLevelWindows())
          if (w->isVisible() && w->title() == "Kalmora") shown = w;
        if (!shown) return QGuiApplication::exit(1);
        // sendEvent delivers at once and does not take ownership, which is why these events can
        // live on the stack.
        QEvent deactivate(QEvent::WindowDeactivate), activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(shown, &deactivate);
        QCoreApplication::sendEvent(shown, &activate);
        QKeyEvent print(QEvent::KeyPress, Qt::Key_Print, Qt::NoModifier);
        QCoreApplication::sendEvent(shown, &print);
        QGuiApplication::exit(0);
      });
      return true;
    }
  };
  // Built as main would receive it: writable characters, and a null entry after the last argument
  // that argc does not count.
  char name[] = "ui_tests";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(UIApplicationMain(1, argv, [] { return std::make_shared<Delegate>(); }), 0);
  NSNotificationCenter::defaultCenter()->removeObserver(token);
  // The first activation belongs to the launch; the other three entries answer the deactivate,
  // activate and Print Screen events in turn.
  EXPECT_EQ(names, (std::vector<std::string>{UIApplicationDidBecomeActiveNotification,
                                             UIApplicationWillResignActiveNotification,
                                             UIApplicationDidBecomeActiveNotification,
                                             UIApplicationUserDidTakeScreenshotNotification}));
  window = std::make_shared<UIWindow>();  // for TearDown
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
  // One and not two: the tap made while events were ignored is dropped, not held back and
  // delivered afterwards.
  EXPECT_EQ(taps, 1);
}

}  // namespace
