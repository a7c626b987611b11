// A tab bar controller that adds a tab in one call (each screen wrapped in a
// VXNavigationController), colours its bar from one hex text, removes the
// bar's hairline and tells a subclass which tab was selected and whether
// that was a quick second tap.
//
//   tabs->addChildViewController(home, "首页", "tab_home", "tab_home_on", 0, gray, black);
//   tabs->initialize("#FFFFFF");
//   // in a subclass:
//   void selectedTab(NSInteger index, bool isDouble) override {
//     setLastTabBarTime(index, NSDate::date().timeIntervalSince1970());   // the owner keeps the times
//   }
#pragma once

#include "platform/graphics/UIColor.h"
#include "platform/ui/UITabBarController.h"

#include <map>
#include <memory>
#include <string>

class VXTabBarController : public UITabBarController, public UITabBarControllerDelegate {
 public:
  VXTabBarController() = default;

  // Tag → seconds since 1970 of a tab's last selection; the class reads it only.
  virtual const std::map<NSInteger, double>& lastTabBarTime() const { return lastTabBarTime_; }
  virtual void setLastTabBarTime(std::map<NSInteger, double> times) { lastTabBarTime_ = std::move(times); }
  // Background and tint from "#RRGGBB" (alpha 1), the background as an image
  // view across the bar (83 points high with a bottom safe area, else 49).
  virtual void initialize(const std::string& color);
  virtual void deleteBlackLine();
  using UIViewController::addChildViewController;
  virtual void addChildViewController(const std::shared_ptr<UIViewController>& vc, const std::string& title,
                                      const std::string& imageName, const std::string& selectedImageName,
                                      NSInteger index, const UIColor::Ref& normal, const UIColor::Ref& selected);
  // A hook: does nothing here.
  virtual void selectedTab(NSInteger index, bool isDouble);

  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override { UITabBarController::viewWillDisappear(animated); }
  void tabBarControllerDidSelectViewController(UITabBarController*, UIViewController* vc) override;

 private:
  std::map<NSInteger, double> lastTabBarTime_;
};
