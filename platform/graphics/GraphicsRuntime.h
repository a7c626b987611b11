// The graphics classes in the object runtime (ObjCRuntime.h), so that code
// working by name finds them: UIColor with its named colours as class
// methods ("redColor", "clearColor", …), UIFont and UIImage.
//
//   Value red = objc_msgSend(UIColor_class().get(), "redColor");
#pragma once

#include "platform/foundation/ObjCRuntime.h"

Class UIColor_class();
Class UIFont_class();
Class UIImage_class();
