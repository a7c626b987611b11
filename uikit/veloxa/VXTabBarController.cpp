/*
 * Fills a tab bar and reports selections: each added screen is wrapped in its own navigation
 * controller and put at the end of the tab list. Once loaded, the controller is its own delegate,
 * so a tap comes back to it and goes on to selectedTab() with the tab's tag and whether it was a
 * quick repeat. The times it compares with must be stored by the subclass that overrides that
 * hook.
 */
#include "uikit/veloxa/VXTabBarController.h"

#include "uikit/veloxa/UIKit+Veloxa.h"
#include "uikit/veloxa/UIViewController+Veloxa.h"
#include "uikit/veloxa/VXNavigationController.h"
#include "uikit/veloxa/Veloxa.h"

#include "platform/foundation/NSDate.h"
#include "platform/ui/UIImageView.h"

namespace {
std::shared_ptr<UIImage> original(const std::string& name) {
  auto image = UIImage::imageNamed(name);
  // Keeps the image's own colours, which the bar would otherwise replace with its tint; a name
  // without an image gives null.
  return image ? image->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal) : nullptr;
}
}  // namespace

void VXTabBarController::initialize(const std::string& color) {
  auto bar = tabBar();
  bar->setBackgroundImage(UIImage_empty());
  const auto c = UIColor_hex(color, 1);
  auto background = std::make_shared<UIImageView>(CGRectMake(0, 0, Veloxa::w(), Veloxa::isX() ? 83 : 49));
  // One point of plain colour is enough, as the image view stretches it over its frame.
  background->setImage(UIImage_initWithColor(c, {1, 1}));
  bar->addSubview(background);
  bar->setTintColor(c);
}

void VXTabBarController::deleteBlackLine() {
  auto bar = tabBar();
  bar->setBarStyle(UIBarStyleBlack);
  bar->setBackgroundImage(UIImage_empty());
  bar->setShadowImage(UIImage_empty());
}

void VXTabBarController::addChildViewController(const std::shared_ptr<UIViewController>& vc, const std::string& title,
                                                const std::string& imageName, const std::string& selectedImageName,
                                                NSInteger index, const UIColor::Ref& normal,
                                                const UIColor::Ref& selected) {
  vc->setTitle(title);
  UIViewController_setClosePopGestureRecognizer(vc.get(), true);
  if (!imageName.empty()) {
    auto item = vc->tabBarItem();
    item->setImage(original(imageName));
    item->setSelectedImage(original(selectedImageName));
    item->setTitle(title);
    item->setTag(index);
    NSAttributes n, s;
    n.foregroundColor = normal;
    s.foregroundColor = selected;
    item->setTitleTextAttributes(n, UIControlStateNormal);
    item->setTitleTextAttributes(s, UIControlStateSelected);
  }
  auto tabs = viewControllers();
  tabs.push_back(std::make_shared<VXNavigationController>(vc));
  setViewControllers(tabs);
}

void VXTabBarController::selectedTab(NSInteger, bool) {}

void VXTabBarController::viewDidLoad() {
  UITabBarController::viewDidLoad();
  setDelegate(self<VXTabBarController>());
}

void VXTabBarController::tabBarControllerDidSelectViewController(UITabBarController*, UIViewController* vc) {
  const double now = NSDate::date().timeIntervalSince1970();
  const NSInteger tag = vc->tabBarItem()->tag();
  auto it = lastTabBarTime().find(tag);
  // A stored time of 100.0 makes a tap at 100.3 a double one but not a tap at 100.5; a tag with no
  // stored time is never double.
  const bool isDouble = it != lastTabBarTime().end() && now - it->second < 0.5;
  selectedTab(tag, isDouble);
}
