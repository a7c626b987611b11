/*
 * Builds the runtime classes for the view, label, button and image view, so that properties and
 * messages looked up by name reach the C++ accessors. Each class function keeps its result in a
 * function static, built on the first call and returned from then on. A subclass asks for its
 * parent's class as a builder argument, which puts the parent in place first whatever order
 * callers use. Button setters that take a state share one adapter, perState.
 */
#include "platform/ui/UIKitRuntime.h"

#include "platform/graphics/GraphicsRuntime.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

namespace {

// A per-state setter: the value, then the state (0, the normal state, when left out).
template <class V>
IMP perState(void (UIButton::*set)(V, UIControlState)) {
  // The member pointer is captured by value, so the closure outlives this call.
  return [set](NSObject* self, const NSArray& a) {
    auto* b = dynamic_cast<UIButton*>(self);
    // A receiver that is null or no UIButton gets an empty result and nothing is set.
    if (!b) return Value();
    using Plain = std::decay_t<V>;
    // V may be a reference type; the decayed type gives a local value that lives through the
    // setter call. With no argument at all, an empty Value is decoded.
    Plain v = ObjCValueCodec<Plain>::fromValue(a.empty() ? Value() : a[0]);
    UIControlState state = a.size() > 1 ? UIControlState(a[1].integerValue()) : UIControlStateNormal;
    (b->*set)(v, state);
    return Value();
  };
}

}  // namespace

Class UIView_class() {
  UIColor_class();
  static Class cls = ClassBuilder<UIView>("UIView", NSObject_class())
                         .property("backgroundColor", &UIView::backgroundColor, &UIView::setBackgroundColor)
                         .property("alpha", &UIView::alpha, &UIView::setAlpha)
                         .property("hidden", &UIView::isHidden, &UIView::setHidden)
                         .property("tintColor", &UIView::tintColor, &UIView::setTintColor)
                         .property("tag", &UIView::tag, &UIView::setTag, ObjCPropertyAssign)
                         .registerClass();
  return cls;
}

Class UILabel_class() {
  static Class cls = ClassBuilder<UILabel>("UILabel", UIView_class())
                         .property("text", &UILabel::text, &UILabel::setText, ObjCPropertyCopy)
                         .property("textColor", &UILabel::textColor, &UILabel::setTextColor)
                         .property("font", &UILabel::font, &UILabel::setFont)
                         .registerClass();
  return cls;
}

Class UIButton_class() {
  // The type strings describe a void method with 32 bytes of arguments: receiver at 0, selector at
  // 8, object at 16 and the unsigned 64-bit state at 24.
  static Class cls = ClassBuilder<UIButton>("UIButton", UIView_class())
                         .rawInstanceMethod("setTitleColor:forState:", "v32@0:8@\"UIColor\"16Q24",
                                            perState(&UIButton::setTitleColor))
                         .rawInstanceMethod("setTitle:forState:", "v32@0:8@\"NSString\"16Q24",
                                            perState(&UIButton::setTitle))
                         .rawInstanceMethod("setImage:forState:", "v32@0:8@\"UIImage\"16Q24",
                                            perState(&UIButton::setImage))
                         .rawInstanceMethod("setBackgroundImage:forState:", "v32@0:8@\"UIImage\"16Q24",
                                            perState(&UIButton::setBackgroundImage))
                         .registerClass();
  return cls;
}

Class UIImageView_class() {
  static Class cls = ClassBuilder<UIImageView>("UIImageView", UIView_class())
                         .property("image", &UIImageView::image, &UIImageView::setImage)
                         .registerClass();
  return cls;
}

// UIView needs no line of its own: the three classes ask for it as their superclass.
void UIKit_registerRuntimeClasses() {
  UILabel_class();
  UIButton_class();
  UIImageView_class();
}
