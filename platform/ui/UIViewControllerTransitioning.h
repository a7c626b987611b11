// Custom transitions between view controllers: an animator object moves the
// views itself and says when it is done.
//
//   class Fade : public UIViewControllerAnimatedTransitioning {
//     NSTimeInterval transitionDuration(const UIViewControllerContextTransitioning::Ref&) override { return 0.4; }
//     void animateTransition(const UIViewControllerContextTransitioning::Ref& ctx) override {
//       auto to = ctx->viewForKey(UITransitionContextToViewKey);
//       to->setFrame(ctx->finalFrameForViewController(ctx->viewControllerForKey(UITransitionContextToViewControllerKey)));
//       to->setAlpha(0);
//       ctx->containerView()->addSubview(to);
//       UIView::animateWithDuration(0.4, [=] { to->setAlpha(1); },
//                                   [ctx](bool) { ctx->completeTransition(!ctx->transitionWasCancelled()); });
//     }
//   };
//
// The container already holds the leaving view; the animator adds the
// arriving one. completeTransition(true) ends the transition (the leaving
// view is taken out), completeTransition(false) undoes it (the arriving view
// is taken out). Only the first call counts. A navigation controller asks
// its delegate for an animator (UINavigationController.h).
#pragma once

#include "platform/ui/UIView.h"

#include <memory>
#include <string>

class UIViewController;

enum UINavigationControllerOperation {
  UINavigationControllerOperationNone = 0,
  UINavigationControllerOperationPush = 1,
  UINavigationControllerOperationPop = 2,
};

// Keys of UIViewControllerContextTransitioning::viewControllerForKey / viewForKey.
inline const std::string UITransitionContextFromViewControllerKey = "UITransitionContextFromViewControllerKey";
inline const std::string UITransitionContextToViewControllerKey = "UITransitionContextToViewControllerKey";
inline const std::string UITransitionContextFromViewKey = "UITransitionContextFromViewKey";
inline const std::string UITransitionContextToViewKey = "UITransitionContextToViewKey";

class UIViewControllerContextTransitioning {
 public:
  using Ref = std::shared_ptr<UIViewControllerContextTransitioning>;
  virtual ~UIViewControllerContextTransitioning() = default;
  // Where the views move; the leaving view is in it at the start.
  virtual UIView::Ref containerView() const = 0;
  virtual bool isAnimated() const = 0;
  virtual bool isInteractive() const = 0;
  virtual bool transitionWasCancelled() const = 0;
  // nil for an unknown key.
  virtual std::shared_ptr<UIViewController> viewControllerForKey(const std::string& key) const = 0;
  virtual UIView::Ref viewForKey(const std::string& key) const = 0;
  // CGRectZero where the frame is not known: the arriving controller's
  // initial frame and the leaving one's final frame.
  virtual CGRect initialFrameForViewController(const std::shared_ptr<UIViewController>& vc) const = 0;
  virtual CGRect finalFrameForViewController(const std::shared_ptr<UIViewController>& vc) const = 0;
  virtual void completeTransition(bool didComplete) = 0;
};

class UIViewControllerAnimatedTransitioning {
 public:
  using Ref = std::shared_ptr<UIViewControllerAnimatedTransitioning>;
  virtual ~UIViewControllerAnimatedTransitioning() = default;
  virtual NSTimeInterval transitionDuration(const UIViewControllerContextTransitioning::Ref& ctx) = 0;
  virtual void animateTransition(const UIViewControllerContextTransitioning::Ref& ctx) = 0;
  // After completeTransition, with its argument.
  virtual void animationEnded(bool) {}
};
