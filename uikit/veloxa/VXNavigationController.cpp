#include "uikit/veloxa/VXNavigationController.h"

#include "uikit/veloxa/UIViewController+Veloxa.h"

void VXNavigationController::viewDidLoad() {
  UINavigationController::viewDidLoad();
  view()->setBackgroundColor(UIColor::whiteColor());
  if (auto& pop = interactivePopGestureRecognizer()) pop->setDelegate(self<VXNavigationController>());
  setDelegate(self<VXNavigationController>());
}

bool VXNavigationController::pauseBackSwipe(bool animated) {
  auto& pop = interactivePopGestureRecognizer();
  const bool wasEnabled = pop && pop->isEnabled();
  if (animated && pop) pop->setEnabled(false);
  return wasEnabled;
}

// A push or pop the platform refuses shows nothing, so no didShow would ever
// switch the back-swipe on again: it goes back to what it was.
void VXNavigationController::resumeBackSwipe(bool wasEnabled) {
  if (auto& pop = interactivePopGestureRecognizer()) pop->setEnabled(wasEnabled);
}

// A push or pop during a back-swipe ends the swipe first, and the swipe's
// didShow switches the back-swipe on again: off until the new slide ends.
void VXNavigationController::holdWhileSliding(bool animated) {
  auto top = topViewController();
  if (animated && top && lastShown_.lock().get() != top.get()) pauseBackSwipe(true);
}

bool VXNavigationController::pushViewController(const std::shared_ptr<UIViewController>& vc, bool animated) {
  const bool wasEnabled = pauseBackSwipe(animated);
  const bool hidBar = vc && vc->hidesBottomBarWhenPushed();
  if (vc && !viewControllers().empty()) vc->setHidesBottomBarWhenPushed(true);
  if (UINavigationController::pushViewController(vc, animated)) {
    holdWhileSliding(animated);
    return true;
  }
  resumeBackSwipe(wasEnabled);
  if (vc) vc->setHidesBottomBarWhenPushed(hidBar);
  return false;
}

namespace {
bool nonePopped(const std::shared_ptr<UIViewController>& popped) { return !popped; }
bool nonePopped(const std::vector<std::shared_ptr<UIViewController>>& popped) { return popped.empty(); }
}  // namespace

// Every pop, the back button's too: a swipe begun while it slides would pop
// the screen coming in as well. A refused pop leaves the swipe as it was.
template <class Pop>
auto VXNavigationController::popPausingBackSwipe(bool animated, Pop pop) {
  const bool wasEnabled = pauseBackSwipe(animated);
  auto popped = pop();
  if (nonePopped(popped)) resumeBackSwipe(wasEnabled);
  else holdWhileSliding(animated);
  return popped;
}

std::shared_ptr<UIViewController> VXNavigationController::popViewControllerAnimated(bool animated) {
  return popPausingBackSwipe(animated, [&] { return UINavigationController::popViewControllerAnimated(animated); });
}

std::vector<std::shared_ptr<UIViewController>> VXNavigationController::popToRootViewControllerAnimated(bool animated) {
  return popPausingBackSwipe(animated,
                             [&] { return UINavigationController::popToRootViewControllerAnimated(animated); });
}

std::vector<std::shared_ptr<UIViewController>> VXNavigationController::popToViewController(
    const std::shared_ptr<UIViewController>& vc, bool animated) {
  return popPausingBackSwipe(animated, [&] { return UINavigationController::popToViewController(vc, animated); });
}

void VXNavigationController::navigationControllerDidShowViewController(UINavigationController*,
                                                                       UIViewController* shown, bool) {
  lastShown_ = shown ? shown->weak_from_this() : std::weak_ptr<NSObject>();
  if (auto& pop = interactivePopGestureRecognizer())
    pop->setEnabled(!(shown && UIViewController_closePopGestureRecognizer(shown)));
}

std::shared_ptr<UIViewControllerAnimatedTransitioning>
VXNavigationController::navigationControllerAnimationControllerForOperation(UINavigationController*,
                                                                           UINavigationControllerOperation operation,
                                                                           UIViewController* from,
                                                                           UIViewController* to) {
  if (auto block = animationBlock()) return block(operation, from, to);
  return nullptr;
}

bool VXNavigationController::gestureRecognizerShouldBegin(UIGestureRecognizer* recognizer) {
  auto& pop = interactivePopGestureRecognizer();
  if (pop && !pop->isEnabled()) return false;
  if (!pop) return true;
  if (recognizer != pop.get()) return true;
  return viewControllers().size() > 1;
}
