/*
 * Builds a clear tab bar with a coloured backing and a raised centre button, and ties that button
 * to a controller's tab selection. Both make functions end in buildUI, which reads the image name,
 * height and offset once. A tap runs from the button through onSelect to the controller, which
 * then asks the bar for centerBtnTag.
 */
#include "uikit/veloxa/VXBubbleTabBar.h"

#include "uikit/veloxa/UIKit+Veloxa.h"
#include "uikit/veloxa/Veloxa.h"

std::shared_ptr<VXBubbleTabBar> VXBubbleTabBar::make(CGRect frame, const std::optional<std::string>& bgImageName,
                                                     const std::optional<std::string>& centerBtnImageName,
                                                     CGFloat centerBtnHeight, CGFloat centerBtnOffSetY) {
  auto bar = std::make_shared<VXBubbleTabBar>(frame);
  // These fields must be set before buildUI; changing the image name later leaves the button as it
  // was built.
  bar->bgImageName_ = bgImageName;
  bar->centerBtnImageName_ = centerBtnImageName;
  bar->centerBtnHeight_ = centerBtnHeight;
  bar->centerBtnOffSetY_ = centerBtnOffSetY;
  bar->buildUI();
  return bar;
}

std::shared_ptr<VXBubbleTabBar> VXBubbleTabBar::make(CGRect frame) {
  auto bar = std::make_shared<VXBubbleTabBar>(frame);
  bar->buildUI();
  return bar;
}

void VXBubbleTabBar::buildUI() {
  const CGFloat w = Veloxa::w();
  setBarStyle(UIBarStyleBlack);
  setBackgroundImage(UIImage_empty());
  setShadowImage(UIImage_empty());

  auto backing = std::make_shared<UIImageView>(CGRectMake(0, 0, w, Veloxa::isX() ? 83 : 60));
  backing->setImage(UIImage_initWithColor(UIColor::yellowColor(), {1, 1}));
  backing->setBackgroundColor(UIColor::clearColor());
  UIView_cornerRadius(backing.get(), UIRectCornerTopLeft | UIRectCornerTopRight, w / 375 * 12, backing->bounds());
  addSubview(backing);
  bgImageView_ = backing;

  // With the defaults and w = 375 the button covers x 125 to 250 and y -28 to 31.
  centerBtn_ = std::make_shared<UIButton>(CGRectMake(w / 3, -centerBtnOffSetY_, w / 3, centerBtnHeight_));
  buttonImage_ = centerBtnImageName_ ? UIImage::imageNamed(*centerBtnImageName_) : nullptr;
  centerBtn_->setImage(buttonImage_, UIControlStateNormal);
  centerBtn_->setTag(1);
  centerBtn_->addTarget(self<VXBubbleTabBar>(), &VXBubbleTabBar::tabBarButtonClicked, UIControlEventTouchUpInside);
  addSubview(centerBtn_);
}

void VXBubbleTabBar::tabBarButtonClicked(UIButton* sender) {
  if (auto f = onSelect()) f(sender->tag());
}

UIView::Ref VXBubbleTabBar::hitTest(CGPoint point, UIEvent* event) {
  if (!isHidden() && centerBtn_) {
    // The part of the button above the bar lies outside the bar's bounds, where UITabBar::hitTest
    // would find nothing.
    const CGPoint p = convertPointToView(point, centerBtn_);
    if (CGRectContainsPoint(centerBtn_->bounds(), p)) return centerBtn_;
  }
  return UITabBar::hitTest(point, event);
}

CGSize VXBubbleTabBar::sizeThatFits(CGSize) const { return {Veloxa::w(), Veloxa::isX() ? 83.0 : 60.0}; }

void VXBubbleTabBarController::setTabbar(const std::shared_ptr<VXBubbleTabBar>& tabBar) {
  setMy_tabBar(tabBar);
  // The controller owns the bar, so a strong capture here would form a cycle. The tag is read at
  // each tap, so later changes count.
  tabBar->setOnSelect(weakBlock(self<VXBubbleTabBarController>(), [](const auto& self, NSInteger) {
    if (auto bar = self->my_tabBar()) self->selectedTab(bar->centerBtnTag(), false);
  }));
  setValue(tabBar, "tabBar");
}

VXCollectionViewLayout::VXCollectionViewLayout(CGFloat longitude, CGFloat latitude, std::optional<CGSize> itemSize,
                                               UIEdgeInsets sectionInset, UICollectionViewScrollDirection direction) {
  setScrollDirection(direction);
  // Lines run across the scroll direction. With longitude 10 and latitude 20, horizontal scrolling
  // gets line spacing 10, vertical 20.
  if (direction == UICollectionViewScrollDirectionHorizontal) {
    setMinimumLineSpacing(longitude);
    setMinimumInteritemSpacing(latitude);
  } else {
    setMinimumLineSpacing(latitude);
    setMinimumInteritemSpacing(longitude);
  }
  if (itemSize) setItemSize(*itemSize);
  setSectionInset(sectionInset);
}
