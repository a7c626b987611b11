// The screen, the windows and the application.
//
//   auto window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
//   window->setRootViewController(root);
//   window->makeKeyAndVisible();
//   UIApplication::sharedApplication()->keyWindow();
//
// The main screen is a phone screen: 375 × 812 points at scale 2 with
// safe-area insets 44 top and 34 bottom, unless KALMORA_SCREEN_WIDTH,
// KALMORA_SCREEN_HEIGHT, KALMORA_SCREEN_SCALE, KALMORA_SAFE_TOP and
// KALMORA_SAFE_BOTTOM say otherwise. Windows are ordered by window level,
// then by when they were shown; the status bar is drawn as a strip by the
// display (UIApplication.h). Events reach a window through sendEvent.
#pragma once

#include "platform/ui/UIView.h"

#include <memory>
#include <string>
#include <vector>

class UIViewController;

class UIScreen : public NSObject {
 public:
  static std::shared_ptr<UIScreen> mainScreen();
  CGRect bounds() const { return bounds_; }
  CGFloat scale() const { return scale_; }
  CGFloat nativeScale() const { return scale_; }
  UIEdgeInsets safeAreaInsets() const { return safeArea_; }
  // Tests and the app's window: a screen of another size.
  static void configure(CGSize size, CGFloat scale, UIEdgeInsets safeArea);
  // Back to the defaults (and the environment).
  static void resetForTests();

  CGRect bounds_;
  CGFloat scale_ = 2;
  UIEdgeInsets safeArea_;
};

using UIWindowLevel = CGFloat;
inline constexpr UIWindowLevel UIWindowLevelNormal = 0;
inline constexpr UIWindowLevel UIWindowLevelStatusBar = 1000;
inline constexpr UIWindowLevel UIWindowLevelAlert = 2000;

class UIWindow : public UIView {
 public:
  explicit UIWindow(CGRect frame = UIScreen::mainScreen()->bounds());
  ~UIWindow() override;

  UIWindowLevel windowLevel() const { return windowLevel_; }
  void setWindowLevel(UIWindowLevel l);
  std::shared_ptr<UIViewController> rootViewController() const { return root_; }
  virtual void setRootViewController(const std::shared_ptr<UIViewController>& vc);
  void makeKeyWindow();
  void makeKeyAndVisible();
  bool isKeyWindow() const;
  void setHidden(bool h) override;
  UIEdgeInsets windowSafeAreaInsets() const;

  UIWindow* windowPtr() const override { return const_cast<UIWindow*>(this); }
  std::shared_ptr<UIResponder> nextResponder() const override;

  // Delivers a touch event: hit testing on began, recognisers, then views.
  virtual void sendEvent(UIEvent* event);

  std::shared_ptr<UIScreen> screen() const { return UIScreen::mainScreen(); }
  // Order of showing, for windows of one level.
  unsigned long order_ = 0;

 private:
  UIWindowLevel windowLevel_ = UIWindowLevelNormal;
  std::shared_ptr<UIViewController> root_;
};
