// The app's tab bar: the platform bar with a drawn strip behind it, two tabs
// in the outer thirds and a raised centre button that starts the camera.
//
//   auto bar = std::make_shared<MyTabBar>();
//   bar->setClickDelegate(shell);                 // told tabbarDidSelectCamera
//   tabs->setValue(bar, "tabBar");
//
// Only a bar made with the plain constructor gets the strip, the haptic and
// the cleared platform background. The layout uses the main screen's width
// and is made for exactly two tabs.
#pragma once

#include "platform/services/UIFeedbackGenerator.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITabBarController.h"

#include <memory>

class MyTabbarDelegate {
 public:
  virtual ~MyTabbarDelegate() = default;
  // Optional: a delegate that takes the call answers true here.
  virtual bool respondsToTabbarDidSelectCamera() const { return false; }
  virtual void tabbarDidSelectCamera() {}
};

class MyTabBar : public UITabBar {
 public:
  // init: the platform's initialisation, then initView.
  MyTabBar();
  // Other initialisers are the platform's alone.
  explicit MyTabBar(CGRect frame);

  void initView();
  void layoutSubviews() override;
  // The centre button rises above the bar; that part takes touches too.
  UIView::Ref hitTest(CGPoint point, UIEvent* event) override;

  // Made on first use, as a subview of the bar.
  const std::shared_ptr<UIButton>& centerTabBarBtn();
  void setCenterTabBarBtn(std::shared_ptr<UIButton> b) { centerTabBarBtn_ = std::move(b); }
  void centerTabBarBtnEvent();

  std::shared_ptr<MyTabbarDelegate> clickDelegate() const { return clickDelegate_.lock(); }
  void setClickDelegate(const std::shared_ptr<MyTabbarDelegate>& d) { clickDelegate_ = d; }
  const std::shared_ptr<UIImpactFeedbackGenerator>& feedBackGenertor() const { return feedBackGenertor_; }
  void setFeedBackGenertor(std::shared_ptr<UIImpactFeedbackGenerator> g) { feedBackGenertor_ = std::move(g); }

 private:
  std::weak_ptr<MyTabbarDelegate> clickDelegate_;
  std::shared_ptr<UIButton> centerTabBarBtn_;
  std::shared_ptr<UIImpactFeedbackGenerator> feedBackGenertor_;
};
