/*
 * Keeps one first responder for the whole program in a weak slot, which changes hands only after
 * the current holder resigns, and passes touches it does not handle to the next responder until
 * the chain ends.
 */
#include "platform/ui/UIResponder.h"

namespace {
std::weak_ptr<UIResponder>& firstResponderSlot() {
  static std::weak_ptr<UIResponder> r;
  return r;
}
}  // namespace

std::shared_ptr<UIResponder> UIResponder::currentFirstResponder() { return firstResponderSlot().lock(); }

bool UIResponder::isFirstResponder() const { return firstResponderSlot().lock().get() == this; }

bool UIResponder::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  // shared_from_this() below throws for an object no shared_ptr owns, so such a responder is
  // turned away here.
  if (!canBecomeFirstResponder() || weak_from_this().expired()) return false;
  // A holder that refuses to resign keeps the slot, and the newcomer gets false.
  if (auto cur = currentFirstResponder())
    if (!cur->resignFirstResponder()) return false;
  firstResponderSlot() = std::static_pointer_cast<UIResponder>(shared_from_this());
  return true;
}

bool UIResponder::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  if (!canResignFirstResponder()) return false;
  firstResponderSlot().reset();
  return true;
}

void UIResponder::touchesBegan(const UITouchSet& t, UIEvent* e) {
  if (auto n = nextResponder()) n->touchesBegan(t, e);
}
void UIResponder::touchesMoved(const UITouchSet& t, UIEvent* e) {
  if (auto n = nextResponder()) n->touchesMoved(t, e);
}
void UIResponder::touchesEnded(const UITouchSet& t, UIEvent* e) {
  if (auto n = nextResponder()) n->touchesEnded(t, e);
}
void UIResponder::touchesCancelled(const UITouchSet& t, UIEvent* e) {
  if (auto n = nextResponder()) n->touchesCancelled(t, e);
}
