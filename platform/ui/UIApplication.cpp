/*
 * Keeps the application-wide state: visible windows and the key window, status bar, life-cycle
 * state and the pending display pass. Layer, window and status bar changes all end in
 * scheduleDisplay, which merges them into one main-queue pass that lays out the windows and then
 * calls the display hook. Windows are held weakly and report their own showing and hiding, from
 * which stacking order and key window follow. Life-cycle calls go through moveTo, and text input
 * is passed to the current first responder.
 */
#include "platform/ui/UIApplication.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FoundationTesting.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSString.h"
#include "platform/ui/UIDevice.h"
#include "platform/ui/UIKitPrivate.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"

#include <algorithm>
#include <atomic>

namespace {

// Stays null until sharedApplication is first called, and becomes null again on reset;
// layoutAllWindows reads it directly so as not to create an application.
std::shared_ptr<UIApplication>& appSlot() {
  static std::shared_ptr<UIApplication> a;
  return a;
}

// True from the moment a pass is queued until it starts running.
std::atomic<bool> gDisplayScheduled{false};
std::function<void()> gDisplayHook;

}  // namespace

namespace uikit {

void setDisplayHook(std::function<void()> hook) { gDisplayHook = std::move(hook); }

void scheduleDisplay() {
  // exchange returns the old value, so ten changes in a row queue one pass.
  if (gDisplayScheduled.exchange(true)) return;
  dispatch_async(dispatch_get_main_queue(), [] {
    // Cleared before the work, so that a change made during layout or in the hook queues another
    // pass instead of being lost.
    gDisplayScheduled = false;
    layoutAllWindows();
    if (gDisplayHook) gDisplayHook();
  });
}

void layoutAllWindows() {
  if (!appSlot()) return;
  for (auto& w : appSlot()->windows()) w->layoutIfNeeded();
}

// Keeps a view that has left the window from holding on to first responder status. A responder
// that is not a view is left alone.
void viewDidLeaveWindow(UIView* view) {
  auto fr = UIResponder::currentFirstResponder();
  if (auto v = std::dynamic_pointer_cast<UIView>(fr))
    if (v->isDescendantOfView(view)) v->resignFirstResponder();
}

}  // namespace uikit

std::shared_ptr<UIApplication> UIApplication::sharedApplication() {
  auto& a = appSlot();
  if (!a) {
    a = std::make_shared<UIApplication>();
    // Installed together with the application: from here on a layer change schedules a display
    // pass.
    CALayer::setChangeHook([] { uikit::scheduleDisplay(); });
  }
  return a;
}

std::shared_ptr<UIWindow> UIApplication::keyWindow() const {
  if (auto key = keyWindow_.lock()) return key;
  // Empty, or pointing at a window that is gone: only the latter passes on.
  const std::weak_ptr<UIWindow> none;
  // An empty weak_ptr has no owner and ranks equal to none; an expired one still has its control
  // block and ranks differently. expired() is true for both and could not tell them apart.
  const bool gone = keyWindow_.owner_before(none) || none.owner_before(keyWindow_);
  keyWindow_.reset();
  if (!gone) return nullptr;
  auto rest = windows();
  if (rest.empty()) return nullptr;
  keyWindow_ = rest.back();
  return rest.back();
}

// Back to front: by level, then by when each was last shown. Levels 0, 1, 0 shown in that order
// come out as first, third, second, so back() is the topmost. Hidden and destroyed windows are
// skipped.
std::vector<std::shared_ptr<UIWindow>> UIApplication::windows() const {
  std::vector<std::shared_ptr<UIWindow>> out;
  for (auto& w : windows_)
    if (auto s = w.lock())
      if (!s->isHidden()) out.push_back(s);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a->windowLevel() != b->windowLevel()) return a->windowLevel() < b->windowLevel();
    return a->order_ < b->order_;
  });
  return out;
}

// The old entry goes first in either case, so a window reported visible again appears once, with a
// new order_ that puts it in front of its level. The window must be owned by a shared_ptr.
void UIApplication::windowBecameVisible(UIWindow* w, bool visible) {
  auto sp = std::static_pointer_cast<UIWindow>(w->shared_from_this());
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [&](auto& x) { return x.expired() || x.lock() == sp; }),
                 windows_.end());
  if (visible) {
    w->order_ = nextOrder_++;
    windows_.push_back(sp);
  } else if (keyWindow_.lock() == sp) {
    keyWindow_.reset();
    // The window has already left windows_, so it cannot be picked as its own successor.
    auto rest = windows();
    if (!rest.empty()) keyWindow_ = rest.back();
  }
  uikit::scheduleDisplay();
}

void UIApplication::windowBecameKey(UIWindow* w) {
  keyWindow_ = std::static_pointer_cast<UIWindow>(w->shared_from_this());
}

void UIApplication::setStatusBarHidden(bool h) {
  statusBarHidden_ = h;
  uikit::scheduleDisplay();
}

void UIApplication::setStatusBarStyle(UIStatusBarStyle s) {
  statusBarStyle_ = s;
  uikit::scheduleDisplay();
}

// With no top inset the bar is 20 high; otherwise it fills the inset, so 44 gives 44.
CGRect UIApplication::statusBarFrame() const {
  if (statusBarHidden_) return CGRectZero;
  auto s = UIScreen::mainScreen();
  return CGRectMake(0, 0, s->bounds().size.width, s->safeAreaInsets().top > 0 ? s->safeAreaInsets().top : 20);
}

bool UIApplication::canOpenURL(const std::string& url) const {
  const auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  const std::string scheme = NSString_lowercaseString(url.substr(0, colon));
  static const char* const kHandled[] = {"http", "https", "mailto", "tel", "sms", "itms-apps", "itms-appss", "file",
                                         "app-settings"};
  return std::any_of(std::begin(kHandled), std::end(kHandled), [&](const char* h) { return scheme == h; });
}

// Nothing is launched: the URL is recorded as opened or refused. The completion comes in a later
// main-queue block, not inside this call.
void UIApplication::openURL(const std::string& url, const std::function<void(bool)>& completion) {
  const bool ok = canOpenURL(url);
  (ok ? openedURLs_ : refusedURLs_).push_back(url);
  if (completion) dispatch_async(dispatch_get_main_queue(), [completion, ok] { completion(ok); });
}

// The state is set first, so that the delegate and then the observers already see the new value.
void UIApplication::moveTo(UIApplicationState state, void (UIApplicationDelegate::*tell)(UIApplication*),
                           const char* notification) {
  applicationState_ = state;
  if (delegate_ && tell) (delegate_.get()->*tell)(this);
  NSNotificationCenter::defaultCenter()->postNotificationName(notification, self<NSObject>());
}

void UIApplication::becomeActive() {
  if (applicationState_ == UIApplicationStateActive) return;
  moveTo(UIApplicationStateActive, &UIApplicationDelegate::applicationDidBecomeActive,
         UIApplicationDidBecomeActiveNotification);
}

void UIApplication::resignActive() {
  if (applicationState_ != UIApplicationStateActive) return;
  moveTo(UIApplicationStateInactive, &UIApplicationDelegate::applicationWillResignActive,
         UIApplicationWillResignActiveNotification);
}

void UIApplication::enterBackground() {
  if (applicationState_ == UIApplicationStateBackground) return;
  // From active this passes through inactive, with its own callback and notification; from
  // inactive it does nothing.
  resignActive();
  moveTo(UIApplicationStateBackground, &UIApplicationDelegate::applicationDidEnterBackground,
         UIApplicationDidEnterBackgroundNotification);
}

// Ends in inactive; becoming active takes a separate becomeActive.
void UIApplication::enterForeground() {
  if (applicationState_ != UIApplicationStateBackground) return;
  moveTo(UIApplicationStateInactive, &UIApplicationDelegate::applicationWillEnterForeground,
         UIApplicationWillEnterForegroundNotification);
}

void UIApplication::userDidTakeScreenshot() {
  // Keeps the state and passes no delegate method, so only the notification goes out.
  moveTo(applicationState_, nullptr, UIApplicationUserDidTakeScreenshotNotification);
}

namespace {
// Null when there is no first responder or it takes no key input; the callers then drop the input.
std::shared_ptr<UIKeyInput> keyInput(std::shared_ptr<UIResponder>* holder) {
  *holder = UIResponder::currentFirstResponder();
  return std::dynamic_pointer_cast<UIKeyInput>(*holder);
}
}  // namespace

void UIApplication::insertText(const std::string& text) {
  std::shared_ptr<UIResponder> r;
  if (auto k = keyInput(&r)) k->insertText(text);
}

void UIApplication::deleteBackward() {
  std::shared_ptr<UIResponder> r;
  if (auto k = keyInput(&r)) k->deleteBackward();
}

// Return is handled by text fields only, not by other key input responders.
void UIApplication::returnKey() {
  if (auto f = std::dynamic_pointer_cast<UITextField>(UIResponder::currentFirstResponder())) f->returnKeyPressed();
}

void UIApplication::resetForTests() { appSlot() = nullptr; }

void UIKit_resetForTests() {
  if (auto fr = UIResponder::currentFirstResponder()) fr->resignFirstResponder();
  Foundation_resetForTests();
  // Left set, it would make scheduleDisplay return early if the queued block never ran.
  gDisplayScheduled = false;
  gDisplayHook = nullptr;
  UIApplication::resetForTests();
  UIScreen::resetForTests();
  UIDevice::resetForTests();
  UIView::setAnimationsEnabled(true);
  UIScreen::mainScreen();
}
