// Tabs: a bar of buttons at the bottom, one screen per tab.
//
//   auto tabs = std::make_shared<UITabBarController>();
//   home->tabBarItem()->setImage(UIImage::imageNamed("home"));
//   tabs->setViewControllers({homeNav, profileNav});
//   tabs->setValue(std::make_shared<MyTabBar>(), "tabBar");   // a bar subclass of one's own
//
// The bar makes one UITabBarButton per item, in order, among its subviews
// (a subclass's layoutSubviews may move them after the base has placed
// them in equal widths). Images show in the bar's tint (selected) or gray
// unless their rendering mode is always-original.
//
// The bar hides while the selected tab is a navigation controller whose
// stack holds a controller with hidesBottomBarWhenPushed (UINavigationController.h).
#pragma once

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class UITabBarItem : public NSObject {
 public:
  UITabBarItem() = default;
  UITabBarItem(const std::string& title, std::shared_ptr<UIImage> image, std::shared_ptr<UIImage> selectedImage)
      : title_(title), image_(std::move(image)), selectedImage_(std::move(selectedImage)) {}
  const std::string& title() const { return title_; }
  void setTitle(const std::string& t) { title_ = t; changed(); }
  std::shared_ptr<UIImage> image() const { return image_; }
  void setImage(std::shared_ptr<UIImage> i) { image_ = std::move(i); changed(); }
  std::shared_ptr<UIImage> selectedImage() const { return selectedImage_; }
  void setSelectedImage(std::shared_ptr<UIImage> i) { selectedImage_ = std::move(i); changed(); }
  NSInteger tag() const { return tag_; }
  void setTag(NSInteger t) { tag_ = t; }
  void setTitleTextAttributes(const NSAttributes& a, UIControlState state) { attributes_[state] = a; changed(); }
  NSAttributes titleTextAttributesForState(UIControlState state) const;

 private:
  friend class UITabBar;
  void changed();
  std::string title_;
  std::shared_ptr<UIImage> image_, selectedImage_;
  NSInteger tag_ = 0;
  std::map<UIControlState, NSAttributes> attributes_;
  std::weak_ptr<UIView> bar_;
};

class UITabBarButton : public UIControl {
 public:
  explicit UITabBarButton(std::shared_ptr<UITabBarItem> item);
  const std::shared_ptr<UITabBarItem>& item() const { return item_; }
  const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
  void setSelected(bool s) override;
  void refresh();
  void layoutSubviews() override;

 private:
  std::shared_ptr<UITabBarItem> item_;
  std::shared_ptr<UIImageView> imageView_;
  std::shared_ptr<UILabel> titleLabel_;
};

enum UIBarStyle {
  UIBarStyleDefault = 0,
  UIBarStyleBlack = 1,
};

class UITabBar;
class UITabBarDelegate {
 public:
  virtual ~UITabBarDelegate() = default;
  virtual void tabBarDidSelectItem(UITabBar*, UITabBarItem*) {}
};

class UITabBar : public UIView {
 public:
  static constexpr CGFloat kHeight = 49;
  explicit UITabBar(CGRect frame = CGRectZero);
  const std::vector<std::shared_ptr<UITabBarItem>>& items() const { return items_; }
  void setItems(const std::vector<std::shared_ptr<UITabBarItem>>& items);
  std::shared_ptr<UITabBarItem> selectedItem() const { return selected_; }
  void setSelectedItem(const std::shared_ptr<UITabBarItem>& item);
  std::shared_ptr<UITabBarDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<UITabBarDelegate>& d) { delegate_ = d; }
  UIColor::Ref unselectedItemTintColor() const { return unselectedTint_; }
  void setUnselectedItemTintColor(UIColor::Ref c);
  std::shared_ptr<UIImage> backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(std::shared_ptr<UIImage> i) { backgroundImage_ = std::move(i); }
  // The hairline along the top edge: a pixel-high line unless a shadow image
  // is set, which takes its place (an empty image hides it). The bar style
  // is kept, not drawn.
  std::shared_ptr<UIImage> shadowImage() const { return shadowImage_; }
  void setShadowImage(std::shared_ptr<UIImage> i);
  UIBarStyle barStyle() const { return barStyle_; }
  void setBarStyle(UIBarStyle s) { barStyle_ = s; }
  // The tab buttons, in item order.
  std::vector<std::shared_ptr<UITabBarButton>> tabButtons() const;
  // Equal widths across the top kHeight points.
  void layoutSubviews() override;
  void tintColorDidChange() override;
  void itemChanged(UITabBarItem* item);

 private:
  void tapped(UITabBarButton* b);
  std::vector<std::shared_ptr<UITabBarItem>> items_;
  std::shared_ptr<UITabBarItem> selected_;
  std::weak_ptr<UITabBarDelegate> delegate_;
  UIColor::Ref unselectedTint_;
  std::shared_ptr<UIImage> backgroundImage_, shadowImage_;
  UIBarStyle barStyle_ = UIBarStyleDefault;
  CALayer::Ref hairline_;
};

class UITabBarControllerDelegate {
 public:
  virtual ~UITabBarControllerDelegate() = default;
  virtual bool tabBarControllerShouldSelectViewController(UITabBarController*, UIViewController*) { return true; }
  virtual void tabBarControllerDidSelectViewController(UITabBarController*, UIViewController*) {}
};

class UITabBarController : public UIViewController, public UITabBarDelegate {
 public:
  const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return tabs_; }
  void setViewControllers(const std::vector<std::shared_ptr<UIViewController>>& vcs, bool animated = false);
  NSUInteger selectedIndex() const { return selectedIndex_; }
  // Out of range is ignored.
  void setSelectedIndex(NSUInteger i);
  std::shared_ptr<UIViewController> selectedViewController() const;
  void setSelectedViewController(const std::shared_ptr<UIViewController>& vc);
  const std::shared_ptr<UITabBar>& tabBar();
  std::shared_ptr<UITabBarControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<UITabBarControllerDelegate>& d) { delegate_ = d; }
  // Key-value setting; only "tabBar" (a UITabBar) is known. False otherwise.
  bool setValue(const std::shared_ptr<NSObject>& value, const std::string& key);

  void loadView() override;
  void viewDidLayoutSubviews() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void tabBarDidSelectItem(UITabBar*, UITabBarItem* item) override;
  std::shared_ptr<UIViewController> childViewControllerForStatusBarStyle() const override {
    return selectedViewController();
  }
  std::shared_ptr<UIViewController> childViewControllerForStatusBarHidden() const override {
    return selectedViewController();
  }
  // Internal: shows or hides the bar for the selected tab's stack.
  void updateTabBarVisibility();
  // Internal, for a pop that brings the bar back or a push that hides it:
  // the bar moves into the view that holds below (the stack's screens),
  // just above below (the screen it rides with, coming in on a pop, leaving
  // on a push) and so under the other screen, shown, dx points left or right
  // of its place, and slides with it. Returned, it is back in this controller's
  // view at its place, shown or hidden for the selected stack. Moving or
  // returning a bar not lent does nothing.
  void lendTabBar(const UIView::Ref& below, CGFloat dx);
  void moveLentTabBar(CGFloat dx);
  void returnTabBar();
  bool isTabBarLent() const { return lent_; }
  // The bar's height with the bottom safe area it covers.
  CGFloat tabBarHeight() const;

 private:
  void installBar(const std::shared_ptr<UITabBar>& bar);
  CGRect frameFor(const std::shared_ptr<UIViewController>& vc) const;
  // Where the bar rests, in this controller's view.
  CGRect barFrame() const;
  void show(NSUInteger index);
  std::vector<std::shared_ptr<UIViewController>> tabs_;
  NSUInteger selectedIndex_ = 0;
  std::shared_ptr<UITabBar> bar_;
  std::weak_ptr<UITabBarControllerDelegate> delegate_;
  bool lent_ = false;
  size_t barIndex_ = 0;  // the bar's place among this view's subviews while lent
};
