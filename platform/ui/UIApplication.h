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
// loop until the display closes. openURL is recorded, never executed.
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

class UIApplicationDelegate : public NSObject {
 public:
  virtual bool didFinishLaunchingWithOptions(UIApplication*, const Value&) { return true; }
  virtual void applicationDidBecomeActive(UIApplication*) {}
  virtual void applicationWillResignActive(UIApplication*) {}
  virtual void applicationWillTerminate(UIApplication*) {}
  // The app's window, when it keeps one.
  std::shared_ptr<UIWindow> window;
};

enum UIApplicationState {
  UIApplicationStateActive = 0,
  UIApplicationStateInactive = 1,
  UIApplicationStateBackground = 2,
};

class UIApplication : public UIResponder {
 public:
  static std::shared_ptr<UIApplication> sharedApplication();

  // Active unless told otherwise (a headless run counts as in front).
  UIApplicationState applicationState() const { return applicationState_; }
  void setApplicationState(UIApplicationState s) { applicationState_ = s; }

  std::shared_ptr<UIApplicationDelegate> delegate() const { return delegate_; }
  void setDelegate(const std::shared_ptr<UIApplicationDelegate>& d) { delegate_ = d; }
  std::shared_ptr<UIWindow> keyWindow() const { return keyWindow_.lock(); }
  // Visible windows, back to front.
  std::vector<std::shared_ptr<UIWindow>> windows() const;

  bool isStatusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool h);
  UIStatusBarStyle statusBarStyle() const { return statusBarStyle_; }
  void setStatusBarStyle(UIStatusBarStyle s);
  CGRect statusBarFrame() const;

  bool canOpenURL(const std::string& url) const { return !url.empty(); }
  // Recorded only; the completion (if any) is told true on the main queue.
  void openURL(const std::string& url, const std::function<void(bool)>& completion = nullptr);
  const std::vector<std::string>& openedURLs() const { return openedURLs_; }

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
  std::shared_ptr<UIApplicationDelegate> delegate_;
  std::weak_ptr<UIWindow> keyWindow_;
  std::vector<std::weak_ptr<UIWindow>> windows_;
  unsigned long nextOrder_ = 1;
  bool statusBarHidden_ = false;
  UIApplicationState applicationState_ = UIApplicationStateActive;
  UIStatusBarStyle statusBarStyle_ = UIStatusBarStyleDefault;
  std::vector<std::string> openedURLs_;
  int ignoring_ = 0;
};

// Renders what the screen shows now (windows back to front and the status
// bar) at screen scale: premultiplied ARGB, 4 bytes a pixel, rows top first.
struct UIScreenPixels {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
};
UIScreenPixels UIScreen_render();
// The same as an image (scale = the screen's).
std::shared_ptr<UIImage> UIScreen_renderImage();

// Runs the application: makes the delegate, launches, shows the display and
// turns the loop until the display is closed. Answers the exit code.
int UIApplicationMain(int argc, char** argv, const std::function<std::shared_ptr<UIApplicationDelegate>()>& makeDelegate);

// For tests and tools: everything of the UI layer back to a fresh state
// (includes Foundation_resetForTests()).
void UIKit_resetForTests();
