#include "uikit/veloxa/VXNavigationController.h"

#include "uikit/veloxa/UIViewController+Veloxa.h"

void VXNavigationController::viewDidLoad() {
  UINavigationController::viewDidLoad();
  view()->setBackgroundColor(UIColor::whiteColor());
  if (auto& pop = interactivePopGestureRecognizer()) pop->setDelegate(self<VXNavigationController>());
  setDelegate(self<VXNavigationController>());
}

void VXNavigationController::pauseBackSwipe(bool animated) {
  if (!animated) return;
  if (auto& pop = interactivePopGestureRecognizer()) pop->setEnabled(false);
}

bool VXNavigationController::pushViewController(const std::shared_ptr<UIViewController>& vc, bool animated) {
  pauseBackSwipe(animated);
  if (vc && !viewControllers().empty()) vc->setHidesBottomBarWhenPushed(true);
  return UINavigationController::pushViewController(vc, animated);
}

std::vector<std::shared_ptr<UIViewController>> VXNavigationController::popToRootViewControllerAnimated(bool animated) {
  pauseBackSwipe(animated);
  return UINavigationController::popToRootViewControllerAnimated(animated);
}

std::vector<std::shared_ptr<UIViewController>> VXNavigationController::popToViewController(
    const std::shared_ptr<UIViewController>& vc, bool animated) {
  pauseBackSwipe(animated);
  return UINavigationController::popToViewController(vc, animated);
}

void VXNavigationController::navigationControllerDidShowViewController(UINavigationController*,
                                                                       UIViewController* shown, bool) {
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
