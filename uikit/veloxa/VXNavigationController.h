// The navigation controller of every stack: the tab bar hides for screens
// pushed above the root, the back-swipe is off while an animated push or pop
// runs and then follows the arriving screen's closePopGestureRecognizer, it
// never begins on the root, and animationBlock may supply the animators.
//
//   auto nav = std::make_shared<VXNavigationController>(home);
//   nav->setAnimationBlock([](UINavigationControllerOperation op, UIViewController*, UIViewController*) {
//     return op == UINavigationControllerOperationPush ? zoomIn : zoomOut;   // nil: the platform's slide
//   });
//
// It is its own navigation delegate and the delegate of its pop recogniser
// from viewDidLoad on.
#pragma once

#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIViewControllerTransitioning.h"

#include <functional>
#include <memory>

class VXNavigationController : public UINavigationController,
                               public UINavigationControllerDelegate,
                               public UIGestureRecognizerDelegate {
 public:
  using AnimationBlock = std::function<std::shared_ptr<UIViewControllerAnimatedTransitioning>(
      UINavigationControllerOperation operation, UIViewController* from, UIViewController* to)>;

  VXNavigationController() = default;
  explicit VXNavigationController(const std::shared_ptr<UIViewController>& root) : UINavigationController(root) {}

  virtual AnimationBlock animationBlock() const { return animationBlock_; }
  virtual void setAnimationBlock(AnimationBlock block) { animationBlock_ = std::move(block); }

  void viewDidLoad() override;
  bool pushViewController(const std::shared_ptr<UIViewController>& vc, bool animated) override;
  std::shared_ptr<UIViewController> popViewControllerAnimated(bool animated) override;
  std::vector<std::shared_ptr<UIViewController>> popToRootViewControllerAnimated(bool animated) override;
  std::vector<std::shared_ptr<UIViewController>> popToViewController(const std::shared_ptr<UIViewController>& vc,
                                                                     bool animated) override;

  void navigationControllerDidShowViewController(UINavigationController*, UIViewController* shown, bool) override;
  std::shared_ptr<UIViewControllerAnimatedTransitioning> navigationControllerAnimationControllerForOperation(
      UINavigationController*, UINavigationControllerOperation operation, UIViewController* from,
      UIViewController* to) override;
  bool gestureRecognizerShouldBegin(UIGestureRecognizer* recognizer) override;

 private:
  // Answers whether the back-swipe was on before.
  bool pauseBackSwipe(bool animated);
  void resumeBackSwipe(bool wasEnabled);
  void holdWhileSliding(bool animated);
  template <class Pop>
  auto popPausingBackSwipe(bool animated, Pop pop);
  AnimationBlock animationBlock_;
  std::weak_ptr<NSObject> lastShown_;  // the screen the last transition or back-swipe showed
};
