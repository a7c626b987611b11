/*
 * Registers the graphics classes with the object runtime so they can be looked up by name. Each
 * accessor builds its class once, in a function-local static, and returns that same class
 * afterwards. The constants at the end call the accessors during static initialisation, so
 * registration does not wait for a first caller.
 */
#include "platform/graphics/GraphicsRuntime.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"

Class UIColor_class() {
  static Class cls = [] {
    ClassBuilder<UIColor> b("UIColor", NSObject_class());
    struct Named {
      const char* name;
      UIColor::Ref (*make)();
    } named[] = {
        {"blackColor", UIColor::blackColor},         {"whiteColor", UIColor::whiteColor},
        {"clearColor", UIColor::clearColor},         {"grayColor", UIColor::grayColor},
        {"lightGrayColor", UIColor::lightGrayColor}, {"darkGrayColor", UIColor::darkGrayColor},
        {"redColor", UIColor::redColor},             {"greenColor", UIColor::greenColor},
        {"blueColor", UIColor::blueColor},           {"yellowColor", UIColor::yellowColor},
        {"systemRedColor", UIColor::systemRedColor}, {"systemGrayColor", UIColor::systemGrayColor},
    };
    for (const auto& n : named) {
      // Copied out because the registered lambda outlives the local table.
      auto make = n.make;
      // The encoding describes an object result and 16 bytes of arguments: self at 0 and the
      // selector at 8.
      b.classMethod(n.name, "@16@0:8", [make](const NSArray&) { return Value(make()); });
    }
    return b.registerClass();
  }();
  return cls;
}

Class UIFont_class() {
  static Class cls = ClassBuilder<UIFont>("UIFont", NSObject_class()).registerClass();
  return cls;
}

Class UIImage_class() {
  static Class cls = ClassBuilder<UIImage>("UIImage", NSObject_class())
                         .classMethod("imageNamed:", "@24@0:8@16",
                                      [](const NSArray& a) {
                                        // A call without arguments gives a null image instead of
                                        // reading a[0].
                                        return Value(a.empty() ? nullptr : UIImage::imageNamed(a[0].stringValue()));
                                      })
                         .registerClass();
  return cls;
}

namespace {
// Known by name from the start.
const Class kColor = UIColor_class();
const Class kFont = UIFont_class();
const Class kImage = UIImage_class();
}  // namespace
