// The UIKit classes in the object runtime (ObjCRuntime.h), so that code
// working by name (skin bindings, reflection) reaches views: UIView
// (backgroundColor, alpha, hidden, tintColor, tag), UILabel (text, textColor,
// font), UIButton ("setTitleColor:forState:", "setTitle:forState:",
// "setImage:forState:", "setBackgroundImage:forState:") and UIImageView
// (image). The classes are known by name once UIKit_registerRuntimeClasses()
// has run (idempotent).
//
//   objc_msgSend(label.get(), "setTextColor:", {Value(UIColor::redColor())});
#pragma once

#include "platform/foundation/ObjCRuntime.h"

Class UIView_class();
Class UILabel_class();
Class UIButton_class();
Class UIImageView_class();
void UIKit_registerRuntimeClasses();
