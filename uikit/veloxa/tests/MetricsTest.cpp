// Screen metrics, app facts, the top-screen walk, the library toast and the
// app jumps.
#include "uikit/veloxa/Foundation+Veloxa.h"
#include "uikit/veloxa/VXFullViewController.h"
#include "uikit/veloxa/VXNavigationController.h"
#include "uikit/veloxa/Veloxa.h"
#include "uikit/veloxa/tests/VeloxaTest.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/ObjCRuntime.h"
#include "platform/services/Toast.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UITabBarController.h"

#include <filesystem>
#include <fstream>

namespace {

// Adds nothing of its own: the window, root screen, delegate, driver and home directory used below
// come from VeloxaTest.
class Metrics : public VeloxaTest {};

TEST_F(Metrics, ScreenAndBarHeights) {
  struct Case {
    const char* name;
    CGFloat width, safeTop, safeBottom;
    bool statusBarHidden, delegateHasWindow;
    bool isX;
    CGFloat statusBar, statusWithNav, safeBottomHeight, scale100;
  };
  // A notch shows through the delegate window's bottom inset: 34 makes isX true even with a
  // 20-point top. Without that window the same insets count for nothing, and the flat values 20,
  // 64 and 0 come back.
  const Case cases[] = {
      {"notched, shown", 375, 44, 34, false, true, true, 44, 88, 34, 100},
      {"notched, hidden bar", 375, 44, 34, true, true, true, 44, 88, 34, 100},
      {"flat, hidden bar", 375, 0, 0, true, true, false, 20, 64, 0, 100},
      {"flat, 20-point bar", 320, 0, 0, false, true, false, 20, 64, 0, 100.0 * 320 / 375},
      {"47-point bar stays", 390, 47, 34, false, true, true, 47, 91, 34, 390.0 / 375 * 100},
      {"20-point bar stays on a notched phone", 375, 20, 34, false, true, true, 20, 64, 34, 100},
      {"414 wide", 414, 44, 34, false, true, true, 44, 88, 34, 110.4},
      {"no delegate window", 375, 44, 34, true, false, false, 20, 64, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Metrics are kept once read, so each case depends on useScreen making them fresh. The direct
    // UIScreen::configure call after the loop shows what a bare screen change does.
    useScreen({c.width, 812}, {c.safeTop, 0, c.safeBottom, 0});
    auto app = UIApplication::sharedApplication();
    // The last case leaves the delegate without a window. The checks after the loop read only
    // width and height, which do not need one.
    delegate->window = c.delegateHasWindow ? window : nullptr;
    app->setStatusBarHidden(c.statusBarHidden);
    EXPECT_EQ(Veloxa::w(), c.width);
    EXPECT_EQ(Veloxa::h(), 812);
    EXPECT_EQ(Veloxa::bounds(), CGRectMake(0, 0, c.width, 812));
    EXPECT_EQ(Veloxa::isX(), c.isX);
    EXPECT_EQ(Veloxa::safeBottomHeight(), c.safeBottomHeight);
    EXPECT_EQ(Veloxa::statusBarHeight(), c.statusBar);
    EXPECT_EQ(Veloxa::statusWithNavBarHeight(), c.statusWithNav);
    // The combined height is the status bar plus this fixed 44, for example 47 + 44 = 91.
    EXPECT_EQ(Veloxa::navBarHeight(), 44);
    // The table multiplies and divides in varying order, so these two allow for rounding. The
    // exact order is pinned in the next test.
    EXPECT_DOUBLE_EQ(Veloxa::scale(100), c.scale100);
    EXPECT_DOUBLE_EQ(Int_scale(100), c.scale100);
  }
  useScreen({375, 812}, {44, 0, 34, 0});
  // 375 / 320 × 10 = 11.71875, which a double holds exactly, so plain equality works here.
  EXPECT_EQ(Veloxa::scaleW(10, 320), 11.71875);
  EXPECT_DOUBLE_EQ(Veloxa::scaleH(100, 406), 200);
  // Kept once read: a later screen change does not move them until a reset.
  UIScreen::configure({414, 896}, 3, {44, 0, 34, 0});
  EXPECT_EQ(Veloxa::w(), 375);
  Veloxa::resetForTests();
  EXPECT_EQ(Veloxa::w(), 414);
}

TEST_F(Metrics, ScalingDividesBeforeMultiplying) {
  // Factors where the order shows in the last bit: (375 / 9) × 10 is
  // 416.66666666666663, 375 × 10 / 9 is 416.6666666666667.
  useScreen({375, 812}, {44, 0, 34, 0});
  // EXPECT_EQ matters here: EXPECT_DOUBLE_EQ accepts a difference of a few last bits and would
  // pass with either order.
  EXPECT_EQ(Veloxa::scaleW(10, 9), 416.66666666666663);
  EXPECT_EQ(Veloxa::scaleH(3, 5), 487.20000000000005);  // (812 / 5) × 3
  useScreen({414, 896}, {44, 0, 34, 0});
  // (414 / 375) × 10, not 414 × 10 / 375 = 11.04.
  EXPECT_EQ(Veloxa::scale(10), 11.040000000000001);
  // The extensions on the three number types must agree with Veloxa::scale to the last bit.
  EXPECT_EQ(CGFloat_scale(10), 11.040000000000001);
  EXPECT_EQ(Double_scale(10), 11.040000000000001);
  EXPECT_EQ(Int_scale(10), 11.040000000000001);
}

TEST_F(Metrics, MembersArePublishedToTheObjectRuntime) {
  auto cls = objc_getClass("Veloxa");
  ASSERT_TRUE(cls);
  // Looking the class up by name must give the very object that the C++ side hands out, not a
  // second registration.
  EXPECT_EQ(cls, Veloxa::objcClass());
  for (const char* name : {"w", "h", "bounds", "displayName", "bundleID", "build", "versionS", "deviceName",
                           "deviceOrientation", "keyWindow", "systemVersion", "isX", "safeBottomHeight",
                           "statusBarHeight", "navBarHeight", "statusWithNavBarHeight", "scaleW:fit:", "scaleH:fit:",
                           "scale:", "topVC:", "topNavVC", "topVC", "toastWithMessage:", "exitApp", "lock"})
    EXPECT_TRUE(class_getClassMethod(cls, name)) << name;
  // An integer goes in and a double comes out. At a width of 375 the factor is 1, so 100 stays
  // 100.
  EXPECT_EQ(objc_msgSend(cls.get(), "scale:", {Value(100)}), Value(100.0));
  EXPECT_EQ(objc_msgSend(cls.get(), "scaleW:fit:", {Value(10), Value(320)}), Value(11.71875));
  EXPECT_EQ(objc_msgSend(cls.get(), "statusWithNavBarHeight"), Value(88.0));
  // "topVC" takes no argument and starts from the window by itself. It is a separate entry from
  // "topVC:", which takes the screen to start at.
  EXPECT_EQ(objc_msgSend(cls.get(), "topVC").objectAs<UIViewController>(), root);
  // The call's result is not used, so its effect is checked in the window instead.
  objc_msgSend(cls.get(), "toastWithMessage:", {Value("经由运行时")});
  ASSERT_TRUE(activeToast(window));
  EXPECT_EQ(activeToast(window)->messageLabel()->text(), "经由运行时");
}

TEST_F(Metrics, BundleFactsFallBackWhenMissingOrNotText) {
  struct Case {
    const char* info;
    std::string displayName, bundleID, build, versionS;
  };
  // A value of the wrong type counts as missing and is not turned into text: a numeric
  // CFBundleVersion of 3 gives the fallback "1", not "3". The version string falls back to empty.
  const Case cases[] = {
      {R"({"CFBundleName":"Kalmora","CFBundleIdentifier":"org.kalmora.app","CFBundleVersion":"3","CFBundleShortVersionString":"1.0.0"})",
       "Kalmora", "org.kalmora.app", "3", "1.0.0"},
      {R"({})", "Veloxa", "org.kalmora.veloxa", "1", ""},
      {R"({"CFBundleName":7,"CFBundleVersion":3,"CFBundleShortVersionString":true})", "Veloxa", "org.kalmora.veloxa",
       "1", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    // Every case gets its own directory, b0, b1 and b2, so no case can pick up the Info.json of
    // the one before.
    const std::string bundle = home + "/b" + std::to_string(n++);
    std::filesystem::create_directories(bundle);
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the bundle reads it.
    std::ofstream(bundle + "/Info.json") << c.info;
    NSBundle::setMainBundlePathForTests(bundle);
    EXPECT_EQ(Veloxa::displayName(), c.displayName);
    EXPECT_EQ(Veloxa::bundleID(), c.bundleID);
    EXPECT_EQ(Veloxa::build(), c.build);
    EXPECT_EQ(Veloxa::versionS(), c.versionS);
  }
  // The main bundle is global state and would otherwise still point into this test's directory.
  NSBundle::resetForTests();
  // The device facts come from the device, read afresh.
  EXPECT_EQ(Veloxa::deviceName(), "iPhone");
  UIDevice::currentDevice()->setSystemVersionForTests("6.1.0-test");
  UIDevice::currentDevice()->setOrientationForTests(UIDeviceOrientationLandscapeLeft);
  EXPECT_EQ(Veloxa::systemVersion(), "6.1.0-test");
  EXPECT_EQ(Veloxa::deviceOrientation(), UIDeviceOrientationLandscapeLeft);
}

TEST_F(Metrics, TopScreenWalk) {
  EXPECT_FALSE(Veloxa::topVC(nullptr));
  // A tab whose stack shows a screen that presents an alert.
  auto tabs = std::make_shared<UITabBarController>();
  auto home = std::make_shared<UIViewController>(), detail = std::make_shared<UIViewController>();
  auto nav = std::make_shared<UINavigationController>(home);
  auto other = std::make_shared<UIViewController>();
  tabs->setViewControllers({nav, other});
  window->setRootViewController(tabs);
  driver.runUntilIdle();
  // The walk goes from the window's root into the selected tab, then to the top of its stack, and
  // on to whatever that screen presents.
  EXPECT_EQ(Veloxa::topVC(), home);
  nav->pushViewController(detail, false);
  EXPECT_EQ(Veloxa::topVC(), detail);
  EXPECT_EQ(Veloxa::topNavVC(), nav);
  auto alert = UIAlertController::alertControllerWithTitle("t", "", UIAlertControllerStyleAlert);
  ASSERT_TRUE(detail->presentViewController(alert, false));
  driver.runUntilIdle();
  EXPECT_EQ(Veloxa::topVC(), alert);
  // Nothing dismisses the alert, yet it is no longer the answer: the walk follows the selected tab
  // and never looks into the first one.
  tabs->setSelectedIndex(1);
  EXPECT_EQ(Veloxa::topVC(), other);

  // A key window above the normal level: the first normal-level window decides.
  auto high = std::make_shared<UIWindow>();
  high->setWindowLevel(UIWindowLevelAlert);
  auto banner = std::make_shared<UIViewController>();
  high->setRootViewController(banner);
  // This makes the banner's window key, so a walk that simply started at the key window would
  // answer the banner.
  high->makeKeyAndVisible();
  EXPECT_EQ(Veloxa::topVC(), other);

  // A screen without a navigation controller gets a new one around it.
  auto made = Veloxa::topNavVC();
  ASSERT_TRUE(std::dynamic_pointer_cast<VXNavigationController>(made));
  EXPECT_EQ(made->viewControllers(), std::vector<std::shared_ptr<UIViewController>>{other});
  // The new controller is only wrapped around the screen. Presenting it is left to the caller.
  EXPECT_FALSE(made->presentingViewController());
  // Hidden again so that this window does not stay key after the test.
  high->setHidden(true);
}

TEST_F(Metrics, LibraryToastAndScreenshotHandlers) {
  Veloxa::toast("居中");
  auto toast = activeToast(window);
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->center(), window->center());
  EXPECT_EQ(toast->messageLabel()->text(), "居中");

  int first = 0, second = 0;
  Veloxa::didTakeScreenShot([&](const NSNotification& n) {
    EXPECT_EQ(n.name, UIApplicationUserDidTakeScreenshotNotification);
    ++first;
  });
  // A second handler joins the first instead of replacing it, so two screenshots bring both
  // counters to 2.
  Veloxa::didTakeScreenShot([&](const NSNotification&) { ++second; });
  UIApplication::sharedApplication()->userDidTakeScreenshot();
  UIApplication::sharedApplication()->userDidTakeScreenshot();
  driver.runUntilIdle();  // delivered on the main queue
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 2);

  // Clears the earlier toast first, so that the final check can only be about "nowhere".
  hideAllToasts(window);
  window->setHidden(true);  // no key window: nothing shows, nothing fails
  ASSERT_FALSE(Veloxa::keyWindow());
  Veloxa::toast("nowhere");
  EXPECT_FALSE(activeToast(window));
}

TEST_F(Metrics, JumpTypesAndStatusesFromText) {
  struct Case {
    std::optional<std::string> text;
    std::optional<VXJumpStatus> status;
  };
  // The match is exact and case-sensitive. Empty and absent text both give no status rather than a
  // default.
  for (const Case& c : std::vector<Case>{{"success", VXJumpStatus::success},
                                         {"fail", VXJumpStatus::fail},
                                         {"Success", std::nullopt},
                                         {"FAIL", std::nullopt},
                                         {"", std::nullopt},
                                         {std::nullopt, std::nullopt}})
    EXPECT_EQ(VXJumpStatus_init(c.text), c.status) << c.text.value_or("(absent)");
  EXPECT_EQ(VXJumpStatus_rawValue(VXJumpStatus::fail), "fail");

  // The text is the whole prefix including "://", the same string that a jump later asks the
  // system to open.
  EXPECT_EQ(VXJumpAppType_init("weixin://"), VXJumpAppType::wechat);
  EXPECT_EQ(VXJumpAppType_init("mqq://"), VXJumpAppType::qq);
  EXPECT_EQ(VXJumpAppType_init("mobilephone://"), VXJumpAppType::phone);
  EXPECT_EQ(VXJumpAppType_init("weixin"), std::nullopt);
  EXPECT_EQ(VXJumpAppType_init("weixin:"), std::nullopt);
}

TEST_F(Metrics, JumpsReportOnTheMainQueueWhetherTheSystemOpened) {
  struct Case {
    std::function<void(std::function<void(VXJumpStatus)>)> jump;
    std::string url;
    VXJumpStatus status;
  };
  const std::vector<Case> cases = {
      {[](auto f) { Veloxa::jumpApp(VXJumpAppType::phone, f); }, "mobilephone://", VXJumpStatus::fail},
      {[](auto f) { Veloxa::jumpApp(VXJumpAppType::wechat, f); }, "weixin://", VXJumpStatus::fail},
      {[](auto f) { Veloxa::jumpSystem(f); }, UIApplicationOpenSettingsURLString, VXJumpStatus::success},
      {[](auto f) { Veloxa::jump(*NSURL::URLWithString("https://apps.apple.com/app/id1"), f); },
       "https://apps.apple.com/app/id1", VXJumpStatus::success},
  };
  auto app = UIApplication::sharedApplication();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Optional, so that "not told yet" can be told apart from either status.
    std::optional<VXJumpStatus> told;
    bool onMain = false;
    c.jump([&](VXJumpStatus s) {
      told = s;
      onMain = NSThread::isMainThread();
    });
    EXPECT_FALSE(told) << "the call returns at once";
    driver.runUntilIdle();
    EXPECT_EQ(told, c.status);
    EXPECT_TRUE(onMain);
    // The application keeps opened and refused addresses in separate lists, and the expected
    // status says which one must end with this URL. That proves the system was really asked, even
    // for a failed jump.
    const auto& asked = c.status == VXJumpStatus::success ? app->openedURLs() : app->refusedURLs();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), c.url);
  }
  Veloxa::jumpApp(VXJumpAppType::qq);  // without a completion nothing is reported
  driver.runUntilIdle();
  EXPECT_EQ(app->refusedURLs().back(), "mqq://");
}

TEST_F(Metrics, FullAndOverFullScreensKeepOrHideThePresenter) {
  // A marker inside the presenter's view, to show that its contents stay attached as well as
  // visible.
  auto below = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
  root->view()->addSubview(below);
  auto over = std::make_shared<VXOverFullViewController>();
  EXPECT_EQ(over->modalPresentationStyle(), UIModalPresentationOverFullScreen);
  ASSERT_TRUE(root->presentViewController(over, false));
  driver.runUntilIdle();
  EXPECT_FALSE(root->view()->isHidden()) << "the presenting screen stays under an over-full screen";
  EXPECT_EQ(below->superview(), root->view());
  // The first presentation has to be gone before root can present the second screen.
  root->dismissViewControllerAnimated(false);
  driver.runUntilIdle();

  auto full = std::make_shared<VXFullViewController>();
  EXPECT_EQ(full->modalPresentationStyle(), UIModalPresentationFullScreen);
  ASSERT_TRUE(root->presentViewController(full, false));
  driver.runUntilIdle();
  EXPECT_TRUE(root->view()->isHidden()) << "a full-screen screen takes the presenter away";
}

}  // namespace
