/*
 * Turns a view's touches into control events and runs the actions registered for them. The touch
 * handlers keep the tracking flag, the inside flag and the highlight up to date, call the
 * overridable tracking hooks and send the events that follow. Only the first touch of a set is
 * used. Changes to enabled, selected or highlighted reach subclasses through stateDidChange.
 */
#include "platform/ui/UIControl.h"

#include "platform/ui/UIGestureRecognizer.h"

#include <algorithm>

namespace {
constexpr CGFloat kTrackingSlop = 70;
}

UIControl::UIControl(CGRect frame) : UIView(frame) {}

void UIControl::setEnabled(bool e) {
  if (enabled_ == e) return;
  enabled_ = e;
  stateDidChange();
}

void UIControl::setSelected(bool s) {
  if (selected_ == s) return;
  selected_ = s;
  stateDidChange();
}

void UIControl::setHighlighted(bool h) {
  if (highlighted_ == h) return;
  highlighted_ = h;
  stateDidChange();
}

// The bits add up: highlighted and selected together give 1 | 4 = 5, so test a single state with &
// and not with ==.
UIControlState UIControl::state() const {
  UIControlState s = UIControlStateNormal;
  if (highlighted_) s |= UIControlStateHighlighted;
  if (!enabled_) s |= UIControlStateDisabled;
  if (selected_) s |= UIControlStateSelected;
  return s;
}

void UIControl::add(std::weak_ptr<void> target, bool hasTarget, UIControlEvents events, Action call) {
  entries_.push_back({std::move(target), hasTarget, events, std::move(call)});
}

void UIControl::removeTarget(const std::shared_ptr<void>& target, UIControlEvents events) {
  for (auto& e : entries_) {
    // Comparing owners also works for an entry whose target is already gone. A null target matches
    // every entry, including those added without a target.
    const bool match = !target || (e.hasTarget && !e.target.owner_before(target) && !target.owner_before(e.target));
    if (match) e.events &= ~events;
  }
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.events == 0; }),
                 entries_.end());
}

UIControlEvents UIControl::allControlEvents() const {
  UIControlEvents all = 0;
  for (auto& e : entries_) all |= e.events;
  return all;
}

size_t UIControl::numberOfActionsForEvents(UIControlEvents events) const {
  return size_t(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.events & events; }));
}

void UIControl::sendActionsForControlEvents(UIControlEvents events) {
  // Keeps the control alive if an action drops its last owner.
  auto keep = weak_from_this().lock();
  // Actions may add or remove entries, which would upset a loop over entries_ itself. An entry
  // removed meanwhile still runs in this pass.
  auto entries = entries_;
  for (auto& e : entries) {
    if (!(e.events & events)) continue;
    if (e.hasTarget && e.target.expired()) continue;
    e.call(this);
  }
}

bool UIControl::beginTrackingWithTouch(UITouch*, UIEvent*) { return true; }
bool UIControl::continueTrackingWithTouch(UITouch*, UIEvent*) { return true; }
void UIControl::endTrackingWithTouch(UITouch*, UIEvent*) {}
void UIControl::cancelTrackingWithEvent(UIEvent*) {}

bool UIControl::inside(UITouch* t) const {
  auto self = std::static_pointer_cast<const UIView>(shared_from_this());
  // The negative inset grows the bounds: a control 100 wide accepts x from -70 up to 170.
  const CGPoint p = t->locationInView(std::const_pointer_cast<UIView>(self));
  return CGRectContainsPoint(CGRectInset(bounds(), -kTrackingSlop, -kTrackingSlop), p);
}

void UIControl::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  if (!enabled_ || touches.empty()) return;
  auto keep = weak_from_this().lock();
  UITouch* t = touches.front().get();
  touchInside_ = true;
  // The hook runs before TouchDown is sent, so a ValueChanged sent from it arrives first.
  tracking_ = beginTrackingWithTouch(t, event);
  setHighlighted(true);
  if (t->tapCount() > 1) sendActionsForControlEvents(UIControlEventTouchDownRepeat);
  sendActionsForControlEvents(UIControlEventTouchDown);
}

void UIControl::touchesMoved(const UITouchSet& touches, UIEvent* event) {
  if (!enabled_ || touches.empty()) return;
  auto keep = weak_from_this().lock();
  UITouch* t = touches.front().get();
  const bool was = touchInside_;
  touchInside_ = inside(t);
  setHighlighted(touchInside_);
  if (tracking_) tracking_ = continueTrackingWithTouch(t, event);
  if (touchInside_ && !was) sendActionsForControlEvents(UIControlEventTouchDragEnter);
  if (!touchInside_ && was) sendActionsForControlEvents(UIControlEventTouchDragExit);
  sendActionsForControlEvents(touchInside_ ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside);
}

void UIControl::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  if (touches.empty()) return;
  auto keep = weak_from_this().lock();
  UITouch* t = touches.front().get();
  // A control disabled during a touch drops its highlight and tracking without the end hook or an
  // event.
  if (!enabled_) {
    tracking_ = false;
    setHighlighted(false);
    return;
  }
  touchInside_ = inside(t);
  // The end hook comes before the up events, so TouchUpInside actions read the final value.
  if (tracking_) endTrackingWithTouch(t, event);
  tracking_ = false;
  setHighlighted(false);
  if (touchInside_) {
    // Both bits go in one call, so an action registered for both runs once.
    sendActionsForControlEvents(UIControlEventTouchUpInside | UIControlEventPrimaryActionTriggered);
  } else {
    sendActionsForControlEvents(UIControlEventTouchUpOutside);
  }
  touchInside_ = false;
}

// Unlike the other handlers this doesn't look at enabled_, and the flags are cleared before
// actions run.
void UIControl::touchesCancelled(const UITouchSet&, UIEvent* event) {
  auto keep = weak_from_this().lock();
  if (tracking_) cancelTrackingWithEvent(event);
  tracking_ = false;
  touchInside_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(UIControlEventTouchCancel);
}

// Refuses only a single tap that belongs to another view; this control's own recognisers and other
// gestures may begin.
bool UIControl::gestureRecognizerShouldBegin(UIGestureRecognizer* g) {
  // The control's own action wins over a single tap of an ancestor.
  return !(g->isSingleTap() && g->viewPtr() != this);
}
