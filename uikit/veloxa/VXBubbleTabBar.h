// A tab bar with a transparent background, a rounded yellow backing view and
// a raised centre button that reaches above the bar; a controller that
// installs it and routes the centre button to a tab selection; a flow layout
// made from two gaps; and a plain holder of a view.
//
//   auto bar = VXBubbleTabBar::make(frame, "bg", "tab_center", 59, 28);
//   bar->setCenterBtnTag(2);
//   tabs->setTabbar(bar);            // the centre button calls selectedTab(2, false)
#pragma once

#include "uikit/veloxa/VXTabBarController.h"

#include "platform/ui/UIButton.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UITabBarController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class VXBubbleTabBar : public UITabBar {
 public:
  using OnSelect = std::function<void(NSInteger)>;
  // The bar built: backing view and centre button.
  static std::shared_ptr<VXBubbleTabBar> make(CGRect frame, const std::optional<std::string>& bgImageName,
                                              const std::optional<std::string>& centerBtnImageName,
                                              CGFloat centerBtnHeight, CGFloat centerBtnOffSetY);
  // Start values only; the centre button has no image.
  static std::shared_ptr<VXBubbleTabBar> make(CGRect frame = CGRectZero);

  virtual OnSelect onSelect() const { return onSelect_; }
  virtual void setOnSelect(OnSelect f) { onSelect_ = std::move(f); }
  // Stored only: the backing view shows its plain yellow.
  virtual std::optional<std::string> bgImageName() const { return bgImageName_; }
  virtual void setBgImageName(std::optional<std::string> n) { bgImageName_ = std::move(n); }
  virtual std::optional<std::string> centerBtnImageName() const { return centerBtnImageName_; }
  virtual void setCenterBtnImageName(std::optional<std::string> n) { centerBtnImageName_ = std::move(n); }
  virtual NSInteger centerBtnTag() const { return centerBtnTag_; }
  virtual void setCenterBtnTag(NSInteger t) { centerBtnTag_ = t; }

  // The centre button takes touches above the bar too.
  UIView::Ref hitTest(CGPoint point, UIEvent* event) override;
  // Width Veloxa::w, height 83 with a bottom safe area, else 60.
  CGSize sizeThatFits(CGSize size) const override;

  explicit VXBubbleTabBar(CGRect frame = CGRectZero) : UITabBar(frame) {}
  // Tests: the centre button.
  const std::shared_ptr<UIButton>& centerBtnForTests() const { return centerBtn_; }

 private:
  void buildUI();
  void tabBarButtonClicked(UIButton* sender);

  OnSelect onSelect_;
  std::optional<std::string> bgImageName_, centerBtnImageName_;
  NSInteger centerBtnTag_ = 0;
  std::shared_ptr<UIButton> centerBtn_;
  std::shared_ptr<UIImageView> bgImageView_ = std::make_shared<UIImageView>();
  std::shared_ptr<UIImage> buttonImage_;
  CGFloat centerBtnHeight_ = 59;
  CGFloat centerBtnOffSetY_ = 28;
};

class VXBubbleTabBarController : public VXTabBarController {
 public:
  virtual std::shared_ptr<VXBubbleTabBar> my_tabBar() const { return my_tabBar_; }
  virtual void setMy_tabBar(std::shared_ptr<VXBubbleTabBar> bar) { my_tabBar_ = std::move(bar); }
  // Keeps the bar, routes its centre button here (held weakly) and installs it as "tabBar".
  virtual void setTabbar(const std::shared_ptr<VXBubbleTabBar>& tabBar);

 private:
  std::shared_ptr<VXBubbleTabBar> my_tabBar_;
};

class VXCollectionViewLayout : public UICollectionViewFlowLayout {
 public:
  // `longitude` is the horizontal gap, `latitude` the vertical one, in either direction.
  VXCollectionViewLayout(CGFloat longitude, CGFloat latitude, std::optional<CGSize> itemSize,
                         UIEdgeInsets sectionInset, UICollectionViewScrollDirection direction);
};

class VXController : public NSObject {
 public:
  explicit VXController(UIView::Ref view) : view_(std::move(view)) {}
  const UIView::Ref& view() const { return view_; }
  void setView(UIView::Ref v) { view_ = std::move(v); }

 private:
  UIView::Ref view_;
};
