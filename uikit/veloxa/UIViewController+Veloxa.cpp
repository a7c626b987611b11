/*
 * Moves between screens, edits navigation stacks, shows alerts and styles navigation bar titles
 * for a given view controller. Classes are passed as predicates, which firstOf and removeFromStack
 * run over the stack of the controller's navigation controller. Both alert functions go through
 * present, and both title setters through mergeTitleAttributes. The one value stored here is a
 * flag attached to the controller itself; everything else is read from the platform objects on
 * each call.
 */
#include "uikit/veloxa/UIViewController+Veloxa.h"

#include "platform/foundation/Value.h"
#include "platform/ui/UITabBarController.h"

const char closePopGestureRecognizerKey[] = "closePopGestureRecognizer";

// A controller on which the flag was never set, or holds something other than a bool, counts as
// false.
bool UIViewController_closePopGestureRecognizer(const UIViewController* vc) {
  const Value* v = objc_getAssociatedObject<Value>(vc, closePopGestureRecognizerKey);
  return v && v->isBool() && v->boolValue();
}

// Only records the flag for UIViewController_closePopGestureRecognizer to read; no gesture
// recognizer is touched here.
void UIViewController_setClosePopGestureRecognizer(UIViewController* vc, bool close) {
  objc_setAssociatedObject(vc, closePopGestureRecognizerKey, Value(close));
}

void UIViewController_back(UIViewController* vc, std::optional<bool> isPopToRoot, bool animated) {
  auto nav = vc->navigationController();
  if (!nav) {
    vc->dismissViewControllerAnimated(animated);
    return;
  }
  // The root of a stack cannot be popped, so when vc is the sole controller of a presented stack,
  // the whole navigation controller is dismissed. With a stack of A and B, going back from B skips
  // this and pops to A.
  if (nav->viewControllers().size() == 1 && nav->viewControllers()[0].get() == vc && nav->presentingViewController()) {
    nav->dismissViewControllerAnimated(true);
    return;
  }
  if (isPopToRoot.value_or(false))
    nav->popToRootViewControllerAnimated(animated);
  else
    nav->popViewControllerAnimated(animated);
}

void UIViewController_go(UIViewController* vc, const std::shared_ptr<UIViewController>& target, bool animated) {
  if (auto nav = vc->navigationController())
    nav->pushViewController(target, animated);
  else
    vc->presentViewController(target, animated);
}

namespace {

// Searches from the bottom of the stack, so with several matches the one nearest the root wins.
// Accepts a null navigation controller, which saves callers a check.
std::shared_ptr<UIViewController> firstOf(const std::shared_ptr<UINavigationController>& nav,
                                          const VXControllerClass& cls) {
  if (!nav) return nullptr;
  for (auto& c : nav->viewControllers())
    if (cls(*c)) return c;
  return nullptr;
}

// Here vc serves to find the stack, and it is dropped like any other controller if it matches. The
// remaining ones keep their order and are set in one step without animation.
void removeFromStack(UIViewController* vc, const std::function<bool(const UIViewController&)>& drop) {
  auto nav = vc->navigationController();
  if (!nav) return;
  std::vector<std::shared_ptr<UIViewController>> kept;
  for (auto& c : nav->viewControllers())
    if (!drop(*c)) kept.push_back(c);
  nav->setViewControllers(kept, false);
}

// Builds one action per title and reports the tapped one by its zero-based position in titles. The
// completion is copied into each action because taps arrive after this call has returned.
std::shared_ptr<UIAlertController> present(UIViewController* vc, UIAlertControllerStyle style,
                                           const std::optional<std::string>& title,
                                           const std::optional<std::string>& message,
                                           std::vector<std::string> titles, std::optional<long> highlighted,
                                           const std::function<void(long)>& completion) {
  auto alert = UIAlertController::alertControllerWithTitle(title.value_or(""), message.value_or(""), style);
  for (size_t i = 0; i < titles.size(); ++i) {
    const long index = long(i);
    auto action = UIAlertAction::actionWithTitle(titles[i], UIAlertActionStyleDefault, [completion, index](UIAlertAction*) {
      if (completion) completion(index);
    });
    alert->addAction(action);
    // An action must already belong to the alert before it can be preferred, hence the order. An
    // index outside the titles matches nothing and highlights nothing.
    if (highlighted && *highlighted == index) alert->setPreferredAction(action);
  }
  // The cancel action has no handler, so completion is not called for it. It is added last and
  // does not shift the reported indices.
  if (style == UIAlertControllerStyleActionSheet)
    alert->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyleCancel));
  vc->presentViewController(alert, true);
  return alert;
}

// Must test each field that NSAttributes can carry: a set whose only value is in an untested field
// would count as empty, and mergeTitleAttributes would lose it.
bool hasAttributes(const NSAttributes& a) {
  return a.font || a.foregroundColor || a.paragraphStyle || a.shadow || a.underlineStyle || a.strikethroughStyle;
}

// Setting title attributes replaces the whole set, so the current ones are read, changed and
// written back. That way setting a colour and then a font keeps both. Without a navigation bar the
// change is made to a local copy and discarded.
void mergeTitleAttributes(UIViewController* vc, const std::function<void(NSAttributes&)>& change) {
  auto bar = UIViewController_navBar(vc);
  NSAttributes attributes;
  if (bar && hasAttributes(bar->titleTextAttributes())) attributes = bar->titleTextAttributes();
  change(attributes);
  if (auto again = UIViewController_navBar(vc)) again->setTitleTextAttributes(attributes);
}

}  // namespace

bool UIViewController_backSvc(UIViewController* vc, const VXControllerClass& cls) {
  auto nav = vc->navigationController();
  auto target = firstOf(nav, cls);
  // A match implies a navigation controller, so nav is not null below.
  if (!target) return false;
  nav->popToViewController(target, true);
  return true;
}

// Tries the nearest route first: vc itself, then its own stack, then the stack that holds its tab
// bar controller. If none has a match, it falls back to dismissing presented screens, without
// checking that the screen uncovered is of the wanted class.
void UIViewController_jump(UIViewController* vc, const VXControllerClass& cls) {
  if (cls(*vc)) return;
  if (auto nav = vc->navigationController())
    if (auto target = firstOf(nav, cls)) {
      nav->popToViewController(target, true);
      return;
    }
  if (auto tabs = vc->tabBarController())
    if (auto nav = tabs->navigationController())
      if (auto target = firstOf(nav, cls)) {
        nav->popToViewController(target, true);
        return;
      }
  // Everything presented above the bottom-most presenting screen goes.
  std::shared_ptr<UIViewController> from = vc->presentingViewController();
  if (!from) {
    vc->dismissViewControllerAnimated(true);
    return;
  }
  while (auto up = from->presentingViewController()) from = up;
  from->dismissViewControllerAnimated(true);
}

void UIViewController_navRemove(UIViewController* vc, const VXControllerClass& cls) { removeFromStack(vc, cls); }

void UIViewController_navRemove(UIViewController* vc, const std::vector<VXControllerClass>& classes) {
  // Capturing the list by reference is fine because the predicate runs before this call returns.
  // An empty list removes nothing.
  removeFromStack(vc, [&](const UIViewController& c) {
    for (auto& cls : classes)
      if (cls(c)) return true;
    return false;
  });
}

std::shared_ptr<UIAlertController> UIViewController_showAlert(
    UIViewController* vc, const std::optional<std::string>& title, const std::optional<std::string>& message,
    const std::optional<std::vector<std::string>>& buttonTitles, std::optional<long> highlightedButtonIndex,
    std::function<void(long)> completion) {
  std::vector<std::string> titles = buttonTitles.value_or(std::vector<std::string>{});
  // An alert without actions could not be closed by the user, so a missing or empty list becomes a
  // single "OK" that reports index 0. The action sheet needs no such default, since present gives
  // it a cancel action.
  if (titles.empty()) titles = {"OK"};
  return present(vc, UIAlertControllerStyleAlert, title, message, titles, highlightedButtonIndex, completion);
}

std::shared_ptr<UIAlertController> UIViewController_showActionSheet(
    UIViewController* vc, const std::optional<std::string>& title, const std::optional<std::string>& message,
    const std::optional<std::vector<std::string>>& buttonTitles, std::optional<long> highlightedButtonIndex,
    std::function<void(long)> completion) {
  return present(vc, UIAlertControllerStyleActionSheet, title, message,
                 buttonTitles.value_or(std::vector<std::string>{}), highlightedButtonIndex, completion);
}

std::shared_ptr<UINavigationBar> UIViewController_navBar(UIViewController* vc) {
  // A navigation controller passed in answers with its own bar; this comes first because it is
  // usually not inside another stack.
  if (auto* nav = dynamic_cast<UINavigationController*>(vc)) return nav->navigationBar();
  if (auto nav = vc->navigationController()) return nav->navigationBar();
  return nullptr;
}

UIColor::Ref UIViewController_navTitleColor(UIViewController*) { return nullptr; }

// A null colour clears the title's colour and leaves its other attributes in place.
void UIViewController_setNavTitleColor(UIViewController* vc, const UIColor::Ref& color) {
  mergeTitleAttributes(vc, [&](NSAttributes& a) { a.foregroundColor = color; });
}

UIFont::Ref UIViewController_navTitleFont(UIViewController*) { return nullptr; }

void UIViewController_setNavTitleFont(UIViewController* vc, const UIFont::Ref& font) {
  mergeTitleAttributes(vc, [&](NSAttributes& a) { a.font = font; });
}
