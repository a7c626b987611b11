// A finger on the screen and the event that carries the fingers.
//
//   CGPoint p = touches.front()->locationInView(view);
//
// A touch set is a vector (NSSet<UITouch*>); the window's event delivery
// fills the fields.
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/graphics/CGGeometry.h"

#include <memory>
#include <vector>

class UIView;
class UIWindow;
class UIGestureRecognizer;

enum UITouchPhase {
  UITouchPhaseBegan,
  UITouchPhaseMoved,
  UITouchPhaseStationary,
  UITouchPhaseEnded,
  UITouchPhaseCancelled,
};

class UITouch : public NSObject {
 public:
  // In the view's coordinates (the window's when view is nil).
  CGPoint locationInView(const std::shared_ptr<UIView>& view) const;
  CGPoint previousLocationInView(const std::shared_ptr<UIView>& view) const;
  UITouchPhase phase() const { return phase_; }
  NSTimeInterval timestamp() const { return timestamp_; }
  NSUInteger tapCount() const { return tapCount_; }
  std::shared_ptr<UIView> view() const { return view_.lock(); }
  std::shared_ptr<UIWindow> window() const { return window_.lock(); }
  std::vector<std::shared_ptr<UIGestureRecognizer>> gestureRecognizers() const;

  // Set by the window's event delivery.
  CGPoint windowLocation_, previousWindowLocation_;
  UITouchPhase phase_ = UITouchPhaseBegan;
  NSTimeInterval timestamp_ = 0;
  NSUInteger tapCount_ = 1;
  std::weak_ptr<UIView> view_;
  std::weak_ptr<UIWindow> window_;
  std::vector<std::weak_ptr<UIGestureRecognizer>> recognizers_;
  bool deliveredToView_ = true;  // false once a recogniser cancelled it in the view
  bool beganHeld_ = false;       // the view has not had touchesBegan yet (a recogniser delays it)
};

using UITouchSet = std::vector<std::shared_ptr<UITouch>>;

class UIEvent : public NSObject {
 public:
  const UITouchSet& allTouches() const { return touches_; }
  NSTimeInterval timestamp() const { return timestamp_; }
  UITouchSet touches_;
  NSTimeInterval timestamp_ = 0;
};
