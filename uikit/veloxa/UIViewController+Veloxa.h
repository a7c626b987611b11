// Navigation, alert and title-style members of view controllers, and the
// per-controller flag that closes the back-swipe.
//
//   UIViewController_setClosePopGestureRecognizer(edit.get(), true);       // no back-swipe on this screen
//   UIViewController_back(screen.get(), std::nullopt, true);                // pop, or dismiss
//   UIViewController_backSvc(screen.get(), VXKindOf<HomeScreen>());         // pop to the first HomeScreen
//   UIViewController_showAlert(screen.get(), "链接已失效", std::nullopt, std::nullopt, std::nullopt, nullptr);
//   auto vc = UIViewController_storyboard<Settings>("Main", "settings");   // nil when not a Settings
//
// Class arguments are kind-of tests: a controller of the class or of a
// subclass matches.
#pragma once

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UIViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class UINavigationBarButtonType { left, right };

// "closePopGestureRecognizer"; its address is the key of the flag.
extern const char closePopGestureRecognizerKey[];

bool UIViewController_closePopGestureRecognizer(const UIViewController* vc);
void UIViewController_setClosePopGestureRecognizer(UIViewController* vc, bool close);

using VXControllerClass = std::function<bool(const UIViewController&)>;
template <class T>
VXControllerClass VXKindOf() {
  return [](const UIViewController& vc) { return dynamic_cast<const T*>(&vc) != nullptr; };
}

// Pops one screen (or to the root); dismisses when there is no navigation
// controller, and dismisses the navigation controller when the receiver is
// the only screen of a presented one.
void UIViewController_back(UIViewController* vc, std::optional<bool> isPopToRoot, bool animated);
// Pushes, or presents when there is no navigation controller.
void UIViewController_go(UIViewController* vc, const std::shared_ptr<UIViewController>& target, bool animated);
// Pops (animated) to the bottom-most controller of the class; false when none.
bool UIViewController_backSvc(UIViewController* vc, const VXControllerClass& cls);
// Back to a screen of the class on this stack, else on the tab bar
// controller's stack, else dismisses everything presented above the
// bottom-most presenting screen.
void UIViewController_jump(UIViewController* vc, const VXControllerClass& cls);
// The navigation stack less every controller of the class(es), in order.
void UIViewController_navRemove(UIViewController* vc, const VXControllerClass& cls);
void UIViewController_navRemove(UIViewController* vc, const std::vector<VXControllerClass>& classes);

// Presents an alert whose buttons (default "OK") call the completion with
// their index; the highlighted one is the preferred action.
std::shared_ptr<UIAlertController> UIViewController_showAlert(
    UIViewController* vc, const std::optional<std::string>& title, const std::optional<std::string>& message,
    const std::optional<std::vector<std::string>>& buttonTitles, std::optional<long> highlightedButtonIndex,
    std::function<void(long)> completion);
// The same as an action sheet, with a "取消" that calls nothing.
std::shared_ptr<UIAlertController> UIViewController_showActionSheet(
    UIViewController* vc, const std::optional<std::string>& title, const std::optional<std::string>& message,
    const std::optional<std::vector<std::string>>& buttonTitles, std::optional<long> highlightedButtonIndex,
    std::function<void(long)> completion);

std::shared_ptr<UINavigationBar> UIViewController_navBar(UIViewController* vc);
// Reading always answers nothing; writing merges into the bar's title attributes.
UIColor::Ref UIViewController_navTitleColor(UIViewController* vc);
void UIViewController_setNavTitleColor(UIViewController* vc, const UIColor::Ref& color);
UIFont::Ref UIViewController_navTitleFont(UIViewController* vc);
void UIViewController_setNavTitleFont(UIViewController* vc, const UIFont::Ref& font);

// The storyboard's controller with that identifier when it is a T.
template <class T>
std::shared_ptr<T> UIViewController_storyboard(const std::string& storyboardName, const std::string& identifier) {
  if (identifier.empty()) return nullptr;
  auto board = UIStoryboard::storyboardWithName(storyboardName, NSBundle::mainBundle());
  return board ? std::dynamic_pointer_cast<T>(board->instantiateViewControllerWithIdentifier(identifier)) : nullptr;
}
