// Touches, events and the responder chain.
//
//   void MyView::touchesBegan(const UITouchSet& touches, UIEvent* event) {
//     CGPoint p = touches.front()->locationInView(self<UIView>());
//   }
//
// A touch set is a vector (NSSet<UITouch*>). Unhandled touches go up the
// responder chain: view → superview (or its view controller) → … → window →
// application. The first responder receives typed text (UIKeyInput).
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/graphics/CGGeometry.h"

#include <memory>
#include <string>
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
};

using UITouchSet = std::vector<std::shared_ptr<UITouch>>;

class UIEvent : public NSObject {
 public:
  const UITouchSet& allTouches() const { return touches_; }
  NSTimeInterval timestamp() const { return timestamp_; }
  UITouchSet touches_;
  NSTimeInterval timestamp_ = 0;
};

class UIResponder : public NSObject {
 public:
  virtual std::shared_ptr<UIResponder> nextResponder() const { return nullptr; }
  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool becomeFirstResponder();
  virtual bool canResignFirstResponder() const { return true; }
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;
  static std::shared_ptr<UIResponder> currentFirstResponder();

  // Default: pass to the next responder.
  virtual void touchesBegan(const UITouchSet& touches, UIEvent* event);
  virtual void touchesMoved(const UITouchSet& touches, UIEvent* event);
  virtual void touchesEnded(const UITouchSet& touches, UIEvent* event);
  virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event);
};

// Text input of the first responder (text fields).
class UIKeyInput {
 public:
  virtual ~UIKeyInput() = default;
  virtual bool hasText() const = 0;
  virtual void insertText(const std::string& text) = 0;
  virtual void deleteBackward() = 0;
};
