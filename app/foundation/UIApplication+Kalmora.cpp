/*
 * Finds an application's window and controllers and routes URLs. The lookups form a chain from the
 * first window to its root controller and then to a cast of that root; a missing link gives
 * nullptr from there on. openURLInApp uses the chain to push a web screen made by the class found
 * through HClassManager, or hands the URL to the platform.
 */
#include "app/foundation/UIApplication+Kalmora.h"

#include "app/foundation/HClassManager.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"

namespace {

const HProtocol& openURLProtocol() {
  // A function-local static, so the protocol is built on first use and then shared.
  static const HProtocol p = HProtocol::of<HAppOpenURLProtocal>("HAppOpenURLProtocal");
  return p;
}

// The platform's open call; its answer is whether something handles the URL.
bool handOn(const std::shared_ptr<UIApplication>& app, const std::string& url) {
  app->openURL(url);
  return app->canOpenURL(url);
}

}  // namespace

std::shared_ptr<UIWindow> getKeyWindow(const std::shared_ptr<UIApplication>& app) {
  if (!app) return nullptr;
  auto windows = app->windows();
  return windows.empty() ? nullptr : windows.front();
}

std::shared_ptr<UIWindow> UIApplication_getKeyWindow() { return getKeyWindow(UIApplication::sharedApplication()); }

std::shared_ptr<UIViewController> getKeyWindowRootController(const std::shared_ptr<UIApplication>& app) {
  auto window = getKeyWindow(app);
  return window ? window->rootViewController() : nullptr;
}

std::shared_ptr<UIViewController> UIApplication_getKeyWindowRootController() {
  return getKeyWindowRootController(UIApplication::sharedApplication());
}

std::shared_ptr<UINavigationController> UIApplication_navi() {
  return std::dynamic_pointer_cast<UINavigationController>(UIApplication_getKeyWindowRootController());
}

std::shared_ptr<UIViewController> UIApplication_naviTop() {
  auto nav = UIApplication_navi();
  return nav ? nav->topViewController() : nullptr;
}

std::shared_ptr<UITabBarController> UIApplication_tabbarVC() {
  return std::dynamic_pointer_cast<UITabBarController>(UIApplication_getKeyWindowRootController());
}

bool openURLInApp(const std::shared_ptr<UIApplication>& app, const std::string& url) {
  if (!app) return false;
  auto parsed = NSURL::URLWithString(url);
  // Schemes ignore case, so "HTTPS" counts as a web link too; text that does not parse gets an
  // empty scheme and goes to the platform.
  std::string scheme = parsed ? NSString_lowercaseString(parsed->scheme()) : "";
  if (scheme != "http" && scheme != "https") return handOn(app, url);
  // A web link counts as handled whatever becomes of it.
  auto maker = std::dynamic_pointer_cast<HAppOpenURLProtocal>(HClassManager::getObjectOfProtocal(openURLProtocol()));
  // The cast gives null both when no object was found and when it is of another type.
  if (!maker) {
    handOn(app, url);
    return true;
  }
  // Nothing shown when there is no screen or no stack to push it on.
  auto vc = maker->createWebVCWithUrl(url);
  if (auto nav = UIApplication_navi(); vc && nav) nav->pushViewController(vc, true);
  return true;
}
