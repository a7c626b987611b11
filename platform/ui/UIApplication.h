// The application: the shared instance, its delegate, the windows, the
// status bar and URL opening, and the entry that runs the event loop.
//
//   class AppDelegate : public UIApplicationDelegate {
//     bool didFinishLaunchingWithOptions(UIApplication* app, const Value& options) override { ... }
//   };
//   int main(int argc, char** argv) {
//     return UIApplicationMain(argc, argv, [] { return std::make_shared<AppDelegate>(); });
//   }
//
// UIApplicationMain makes the shared application, tells the delegate that
// launching finished, shows the key window in the display (a QRasterWindow,
// or Qt's offscreen platform when QT_QPA_PLATFORM=offscreen) and runs the
// loop until the display closes. openURL is recorded, never executed: it
// answers true for the schemes something here stands in for (web, mail,
// telephone, messages, the app store, files and the settings page) and
// false for any other, such as another app's ("weixin://").
//
// Life cycle: the application posts the platform's notifications as the
// display's window gains and loses focus, is minimised and comes back
// (will-resign-active, did-enter-background, will-enter-foreground,
// did-become-active), and user-did-take-screenshot when Print Screen is
// pressed in the phone window. Tests call the same steps directly.
#pragma once

#include "platform/foundation/Value.h"
#include "platform/ui/UIViewController.h"  // UIStatusBarStyle
#include "platform/ui/UIWindow.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIApplication;
class UIImage;

inline constexpr const char* UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* UIApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* UIApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* UIApplicationUserDidTakeScreenshotNotification =
    "UIApplicationUserDidTakeScreenshotNotification";
// The app's own page of the system settings.
inline constexpr const char* UIApplicationOpenSettingsURLString = "app-settings:";

enum UIApplicationState {
  UIApplicationStateActive = 0,
  UIApplicationStateInactive = 1,
  UIApplicationStateBackground = 2,
};

class UIApplicationDelegate : public NSObject {
 public:
  virtual bool didFinishLaunchingWithOptions(UIApplication*, const Value&) { return true; }
  virtual void applicationDidBecomeActive(UIApplication*) {}
  virtual void applicationWillResignActive(UIApplication*) {}
  virtual void applicationDidEnterBackground(UIApplication*) {}
  virtual void applicationWillEnterForeground(UIApplication*) {}
  virtual void applicationWillTerminate(UIApplication*) {}
  // The app's window, when it keeps one.
  std::shared_ptr<UIWindow> window;
};

class UIApplication : public UIResponder {
 public:
  static std::shared_ptr<UIApplication> sharedApplication();

  // Active unless told otherwise (a headless run counts as in front).
  // Setting it tells nobody; the life-cycle steps below tell.
  UIApplicationState applicationState() const { return applicationState_; }
  void setApplicationState(UIApplicationState s) { applicationState_ = s; }

  std::shared_ptr<UIApplicationDelegate> delegate() const { return delegate_; }
  void setDelegate(const std::shared_ptr<UIApplicationDelegate>& d) { delegate_ = d; }
  // A key window let go while it shows hands the key on, as hiding it does.
  std::shared_ptr<UIWindow> keyWindow() const;
  // Visible windows, back to front.
  std::vector<std::shared_ptr<UIWindow>> windows() const;

  bool isStatusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool h);
  UIStatusBarStyle statusBarStyle() const { return statusBarStyle_; }
  void setStatusBarStyle(UIStatusBarStyle s);
  CGRect statusBarFrame() const;

  // Whether a scheme of the URL text is one that something here handles.
  bool canOpenURL(const std::string& url) const;
  // Recorded only; the completion (if any) is told on the main queue
  // whether the URL could be opened (canOpenURL).
  void openURL(const std::string& url, const std::function<void(bool)>& completion = nullptr);
  // The URLs opened, and those asked for that nothing handles, oldest first.
  const std::vector<std::string>& openedURLs() const { return openedURLs_; }
  const std::vector<std::string>& refusedURLs() const { return refusedURLs_; }

  // The life cycle (the display calls these; so may tests). Each step tells
  // the delegate and posts its notification, with the application as sender;
  // a step that does not change the state does nothing.
  void becomeActive();
  void resignActive();
  // Resigns first when active.
  void enterBackground();
  // Comes back inactive; becomeActive follows.
  void enterForeground();
  // Posts user-did-take-screenshot.
  void userDidTakeScreenshot();

  bool isIgnoringInteractionEvents() const { return ignoring_ > 0; }
  void beginIgnoringInteractionEvents() { ++ignoring_; }
  void endIgnoringInteractionEvents() { ignoring_ = ignoring_ > 0 ? ignoring_ - 1 : 0; }

  // Typed text and keys for the first responder.
  void insertText(const std::string& text);
  void deleteBackward();
  void returnKey();

  // Internal: window bookkeeping.
  void windowBecameVisible(UIWindow* w, bool visible);
  void windowBecameKey(UIWindow* w);

  static void resetForTests();

 private:
  void moveTo(UIApplicationState state, void (UIApplicationDelegate::*tell)(UIApplication*), const char* notification);
  std::shared_ptr<UIApplicationDelegate> delegate_;
  mutable std::weak_ptr<UIWindow> keyWindow_;
  std::vector<std::weak_ptr<UIWindow>> windows_;
  unsigned long nextOrder_ = 1;
  bool statusBarHidden_ = false;
  UIApplicationState applicationState_ = UIApplicationStateActive;
  UIStatusBarStyle statusBarStyle_ = UIStatusBarStyleDefault;
  std::vector<std::string> openedURLs_, refusedURLs_;
  int ignoring_ = 0;
};

// Renders what the screen shows now (windows back to front and the status
// bar) at screen scale: premultiplied ARGB, 4 bytes a pixel, rows top first.
struct UIScreenPixels {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
};
UIScreenPixels UIScreen_render();
// The screen's retained frame (what the display shows) brought up to date:
// only the area whose picture changed since the last update is drawn again
// (layers that changed, moved, called setNeedsDisplay or animate), all of it
// after a change of windows, status bar or screen, or after
// UIScreen_setNeedsFullRedraw(). Pixels as UIScreenPixels', valid until the
// next update.
struct UIScreenFrame {
  int width = 0, height = 0;
  const uint32_t* argb = nullptr;
  CGRect redrawn = CGRectNull;  // in pixels; CGRectNull when nothing changed
};
UIScreenFrame UIScreen_update();
void UIScreen_setNeedsFullRedraw();
// The same as an image (scale = the screen's).
std::shared_ptr<UIImage> UIScreen_renderImage();

// Runs the application: makes the delegate, launches, shows the display and
// turns the loop until the display is closed. Answers the exit code.
int UIApplicationMain(int argc, char** argv, const std::function<std::shared_ptr<UIApplicationDelegate>()>& makeDelegate);

// For tests and tools: everything of the UI layer back to a fresh state
// (includes Foundation_resetForTests()).
void UIKit_resetForTests();
