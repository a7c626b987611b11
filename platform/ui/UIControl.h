// UIControl: states, control events, target-action and touch tracking.
//
//   button->addTarget(screen, &Screen::saveAction, UIControlEventTouchUpInside);  // void Screen::saveAction(UIButton*)
//   button->addAction([](UIControl*) { ... }, UIControlEventValueChanged);
//
// Tracking: touch down highlights and sends TouchDown; while the finger
// moves the control counts it inside within 70 points of its bounds (as the
// platform does) and sends the drag events; lifting sends TouchUpInside or
// TouchUpOutside. A control keeps its ancestors' single-tap recognisers from
// taking its touches. Targets are held weakly.
#pragma once

#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <vector>

using UIControlEvents = unsigned long;
// Each event is a single bit, so one registration can cover several with | and a send finds its
// entries with &.
inline constexpr UIControlEvents UIControlEventTouchDown = 1 << 0;
inline constexpr UIControlEvents UIControlEventTouchDownRepeat = 1 << 1;
inline constexpr UIControlEvents UIControlEventTouchDragInside = 1 << 2;
inline constexpr UIControlEvents UIControlEventTouchDragOutside = 1 << 3;
inline constexpr UIControlEvents UIControlEventTouchDragEnter = 1 << 4;
inline constexpr UIControlEvents UIControlEventTouchDragExit = 1 << 5;
inline constexpr UIControlEvents UIControlEventTouchUpInside = 1 << 6;
inline constexpr UIControlEvents UIControlEventTouchUpOutside = 1 << 7;
inline constexpr UIControlEvents UIControlEventTouchCancel = 1 << 8;
inline constexpr UIControlEvents UIControlEventValueChanged = 1 << 12;
inline constexpr UIControlEvents UIControlEventPrimaryActionTriggered = 1 << 13;
inline constexpr UIControlEvents UIControlEventEditingDidBegin = 1 << 16;
inline constexpr UIControlEvents UIControlEventEditingChanged = 1 << 17;
inline constexpr UIControlEvents UIControlEventEditingDidEnd = 1 << 18;
inline constexpr UIControlEvents UIControlEventEditingDidEndOnExit = 1 << 19;
// Covers bits 0 to 11, so it takes in the touch events above but not ValueChanged (bit 12) or
// PrimaryActionTriggered (bit 13).
inline constexpr UIControlEvents UIControlEventAllTouchEvents = 0x0FFF;
// Covers bits 16 to 19, the four editing events.
inline constexpr UIControlEvents UIControlEventAllEditingEvents = 0x000F0000;
inline constexpr UIControlEvents UIControlEventAllEvents = 0xFFFFFFFF;

using UIControlState = unsigned long;
// Normal has no bit of its own: it is the absence of the others, so an & test can't find it.
inline constexpr UIControlState UIControlStateNormal = 0;
inline constexpr UIControlState UIControlStateHighlighted = 1 << 0;
inline constexpr UIControlState UIControlStateDisabled = 1 << 1;
inline constexpr UIControlState UIControlStateSelected = 1 << 2;

enum UIControlContentHorizontalAlignment {
  UIControlContentHorizontalAlignmentCenter = 0,
  UIControlContentHorizontalAlignmentLeft = 1,
  UIControlContentHorizontalAlignmentRight = 2,
  UIControlContentHorizontalAlignmentFill = 3,
};
enum UIControlContentVerticalAlignment {
  UIControlContentVerticalAlignmentCenter = 0,
  UIControlContentVerticalAlignmentTop = 1,
  UIControlContentVerticalAlignmentBottom = 2,
  UIControlContentVerticalAlignmentFill = 3,
};

// Subclasses react to touches by overriding the tracking hooks and to state by overriding
// stateDidChange. The control must be owned by a shared_ptr before touches move or end, because
// the inside test calls shared_from_this.
class UIControl : public UIView {
 public:
  using Action = std::function<void(UIControl*)>;
  explicit UIControl(CGRect frame = CGRectZero);

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool e);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool s);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool h);
  UIControlState state() const;
  bool isTracking() const { return tracking_; }
  bool isTouchInside() const { return touchInside_; }
  UIControlContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
  // Asks for layout even when the value is unchanged, unlike the state setters, which return
  // early.
  void setContentHorizontalAlignment(UIControlContentHorizontalAlignment a) { hAlign_ = a; setNeedsLayout(); }
  UIControlContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
  void setContentVerticalAlignment(UIControlContentVerticalAlignment a) { vAlign_ = a; setNeedsLayout(); }

  // The action captures a weak pointer, so registering doesn't keep the target alive; the lock
  // holds it only during the call. A null target gives an entry that never runs.
  template <class T>
  void addTarget(const std::shared_ptr<T>& target, void (T::*action)(), UIControlEvents events) {
    std::weak_ptr<T> w = target;
    add(w, true, events, [w, action](UIControl*) {
      if (auto t = w.lock()) ((*t).*action)();
    });
  }
  // The sender is cast at run time: if the control isn't an S, the action is still called, with a
  // null pointer.
  template <class T, class S>
  void addTarget(const std::shared_ptr<T>& target, void (T::*action)(S*), UIControlEvents events) {
    std::weak_ptr<T> w = target;
    add(w, true, events, [w, action](UIControl* c) {
      if (auto t = w.lock()) ((*t).*action)(dynamic_cast<S*>(c));
    });
  }
  // No target can match such an entry, so only removeTarget with nullptr takes it out. Until then
  // the control owns whatever the action captured, and capturing its own shared_ptr would make a
  // cycle.
  void addAction(Action action, UIControlEvents events) { add({}, false, events, std::move(action)); }
  // Removes the target's actions for these events (all targets for nullptr).
  void removeTarget(const std::shared_ptr<void>& target, UIControlEvents events);
  // Entries whose target is gone still count here and in numberOfActionsForEvents, because sending
  // skips them without removing them.
  UIControlEvents allControlEvents() const;
  // Counts entries, not bits: one registered for two of the given events counts once.
  size_t numberOfActionsForEvents(UIControlEvents events) const;
  void sendActionsForControlEvents(UIControlEvents events);

  // The results of the begin and continue hooks become tracking_. After false, the later hooks are
  // not called for this touch, but the highlight and the drag and up events go on.
  virtual bool beginTrackingWithTouch(UITouch* touch, UIEvent* event);
  virtual bool continueTrackingWithTouch(UITouch* touch, UIEvent* event);
  virtual void endTrackingWithTouch(UITouch* touch, UIEvent* event);
  virtual void cancelTrackingWithEvent(UIEvent* event);

  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
  bool gestureRecognizerShouldBegin(UIGestureRecognizer* g) override;

 protected:
  // Called when enabled, selected or highlighted change.
  virtual void stateDidChange() {}

 private:
  struct Entry {
    std::weak_ptr<void> target;
    // Tells an action without a target from one whose target has gone; the weak pointer is expired
    // in both cases.
    bool hasTarget;
    // The events still wanted; removeTarget clears bits here and drops the entry at zero.
    UIControlEvents events;
    Action call;
  };
  void add(std::weak_ptr<void> target, bool hasTarget, UIControlEvents events, Action call);
  bool inside(UITouch* t) const;
  // Actions run in the order they were added, and adding the same one twice makes it run twice.
  std::vector<Entry> entries_;
  bool enabled_ = true, selected_ = false, highlighted_ = false;
  // touchInside_ follows the finger even when a hook has refused tracking.
  bool tracking_ = false, touchInside_ = false;
  UIControlContentHorizontalAlignment hAlign_ = UIControlContentHorizontalAlignmentCenter;
  UIControlContentVerticalAlignment vAlign_ = UIControlContentVerticalAlignmentCenter;
};
