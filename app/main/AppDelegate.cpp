/*
 * Carries out the launch steps and builds the user interface. didFinishLaunchingWithOptions sets
 * up the services and the hooks of lower modules first and calls setupWindow last, so the screens
 * are created when all of that is in place. setupWindow gets its tabs from makeRootViewController
 * and addTab. pushCamera later goes the other way, from the window down to the navigation
 * controller of the selected tab.
 */
#include "app/main/AppDelegate.h"
#include "app/main/KVREditScreenWiring.h"

#include "app/foundation/AppColors.h"
#include "app/foundation/UIButton+Kalmora.h"
#include "app/foundation/VantorOrderManager.h"
#include "app/screens/KVRHomeViewController.h"
#include "app/screens/KVRProfileViewController.h"
#include "app/screens/KVRRoutes.h"
#include "platform/foundation/Dispatch.h"
#include "platform/services/ATTrackingManager.h"
#include "platform/services/Analytics.h"
#include "platform/services/KeyboardManager.h"
#include "platform/services/Keychain.h"
#include "platform/ui/UIWindow.h"
#include "uikit/veloxa/VXNavigationController.h"

#include <atomic>

namespace {
std::atomic<bool> gTrackingRequest{true};
}

// The flag is shared by the whole process and read once during launch, so it has to be set before
// didFinishLaunchingWithOptions runs.
void AppDelegate::setTrackingRequestEnabled(bool enabled) { gTrackingRequest = enabled; }
bool AppDelegate::trackingRequestEnabled() { return gTrackingRequest; }

bool AppDelegate::didFinishLaunchingWithOptions(UIApplication*, const Value&) {
  Analytics::configure();
  auto keyboard = KeyboardManager::sharedManager();
  keyboard->setEnable(true);
  keyboard->setEnableAutoToolbar(false);
  // Fails on every launch after the first (the item exists); nothing reads it back.
  KeychainAccessor::storePassword("FeedType", "1", "Vantor", false);
  // The delay is 0.5 * 10^9 = 500,000,000 ns, and launch goes on without waiting for it. Clearing
  // the flag after this point does not withdraw the queued request.
  if (gTrackingRequest)
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(0.5 * NSEC_PER_SEC)), dispatch_get_main_queue(), [] {
      ATTrackingManager::requestTrackingAuthorizationWithCompletionHandler([](ATTrackingManagerAuthorizationStatus) {});
    });
  VantorOrderManager::shareManager()->rebaseReaml();
  // What the lower modules ask of the program once at start.
  UIButton_installTouchArea();
  // Installed before the window appears, so the factory is in place before a user can reach a
  // screen that asks for it.
  KVREditScreenWiring_install();
  setupWindow();
  return true;
}

std::shared_ptr<UITabBarController> AppDelegate::makeRootViewController() {
  auto home = std::make_shared<KVRHomeViewController>();
  auto profile = std::make_shared<KVRProfileViewController>();
  auto tabs = std::make_shared<UITabBarController>();
  auto bar = std::make_shared<MyTabBar>();
  bar->setClickDelegate(self<AppDelegate>());
  // Swapped in before the tabs are added, because addTab sets the tint on whatever bar the
  // controller holds at that moment.
  tabs->setValue(bar, "tabBar");
  addTab(home, "首页", "home_normal", "home_highlight", tabs);
  addTab(profile, "我的", "account_normal", "account_highlight", tabs);
  return tabs;
}

void AppDelegate::addTab(const std::shared_ptr<UIViewController>& screen, const std::string& title,
                         const std::string& image, const std::string& selectedImage,
                         const std::shared_ptr<UITabBarController>& to) {
  screen->setTitle(title);
  // Always-original rendering keeps the icon's own colours instead of the bar's tint. An image
  // that is not found gives null, not a crash.
  auto original = [](const std::string& name) {
    auto i = UIImage::imageNamed(name);
    return i ? i->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal) : nullptr;
  };
  auto item = screen->tabBarItem();
  item->setImage(original(image));
  item->setSelectedImage(original(selectedImage));
  NSAttributes attributes;
  attributes.foregroundColor = AppColors::appDarkTextColor();
  item->setTitleTextAttributes(attributes, UIControlStateNormal);
  item->setTitleTextAttributes(attributes, UIControlStateSelected);
  to->tabBar()->setTintColor(AppColors::themeColor());
  // This is a copy of the list, so the new screen counts only once the list is set back. Tabs
  // appear in the order of the addTab calls.
  auto children = to->viewControllers();
  children.push_back(std::make_shared<VXNavigationController>(screen));
  to->setViewControllers(children);
}

void AppDelegate::setupWindow() {
  auto root = makeRootViewController();
  window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
  window->setRootViewController(root);
  window->makeKeyAndVisible();
}

// Casting a null pointer gives null, so the first check covers a missing window, a missing root
// and a root of another type. The second cast relies on addTab wrapping each screen in a
// VXNavigationController; with another wrapper the camera button would silently do nothing.
void AppDelegate::pushCamera() {
  auto tabs = window ? std::dynamic_pointer_cast<UITabBarController>(window->rootViewController()) : nullptr;
  if (!tabs) return;
  auto nav = std::dynamic_pointer_cast<VXNavigationController>(tabs->selectedViewController());
  if (!nav) return;
  KVRRoutes::pushCamera(nav, nullptr);
}
