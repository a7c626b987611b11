// The application's first window and its root controllers, and opening a URL
// inside the app.
//
//   auto nav = UIApplication_navi();           // nil unless the root is a navigation controller
//   openURLInApp(UIApplication::sharedApplication(), "https://example.com/help");
//
// getKeyWindow answers the first window of the application's list (the
// back-most visible one), not the platform's key window.
#pragma once

#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"

#include <memory>
#include <string>

// What a class registered for "HAppOpenURLProtocal" in HClassManager makes:
// the screen that shows a web page inside the app.
class HAppOpenURLProtocal {
 public:
  virtual ~HAppOpenURLProtocal() = default;
  virtual std::shared_ptr<UIViewController> createWebVCWithUrl(const std::string& url) = 0;
};

std::shared_ptr<UIWindow> getKeyWindow(const std::shared_ptr<UIApplication>& app);
std::shared_ptr<UIWindow> UIApplication_getKeyWindow();
std::shared_ptr<UIViewController> getKeyWindowRootController(const std::shared_ptr<UIApplication>& app);
std::shared_ptr<UIViewController> UIApplication_getKeyWindowRootController();
std::shared_ptr<UINavigationController> UIApplication_navi();
std::shared_ptr<UIViewController> UIApplication_naviTop();
std::shared_ptr<UITabBarController> UIApplication_tabbarVC();

// Web links (http, https) open in the screen of the registered class, pushed
// on navi; everything else, and web links without such a class, go to the
// platform's open call. Answers whether the page was pushed, or else the
// platform's answer (whether something here opens the URL).
bool openURLInApp(const std::shared_ptr<UIApplication>& app, const std::string& url);
