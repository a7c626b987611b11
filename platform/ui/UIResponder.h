// The responder chain (touches and events: UITouch.h).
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
#include "platform/ui/UITouch.h"

#include <memory>
#include <string>
#include <vector>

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
