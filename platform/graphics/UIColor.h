// UIColor: a colour in device RGB or device gray, with UIKit's constructors,
// readings and system colours.
//
//   auto c = UIColor::colorWithRed(0.976, 0.831, 0.212, 1);
//   auto h = UIColor::colorWithHue(0.5, 1, 1, 1);        // hue 0 and 1 are both red
//   CGFloat hh, s, b, a; h->getHue(&hh, &s, &b, &a);
//   UIColor::whiteColor()->isEqual(UIColor::colorWithRed(1, 1, 1, 1));   // false: gray vs RGB
//   c->setFill();                                        // for the current context
//
// HSB follows UIKit's HSV rules: hue wraps into 0…1, saturation and
// brightness are clamped; a gray colour reads as hue 0, saturation 0.
// Components are kept unclamped otherwise. System colours have the
// platform's published light-mode values.
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/graphics/CGColor.h"

#include <memory>
#include <string>

class UIColor : public NSObject {
 public:
  using Ref = std::shared_ptr<UIColor>;
  static Ref colorWithRed(CGFloat r, CGFloat g, CGFloat b, CGFloat a);
  static Ref colorWithWhite(CGFloat white, CGFloat a);
  static Ref colorWithHue(CGFloat h, CGFloat s, CGFloat b, CGFloat a);
  // nullptr for a nil colour.
  static Ref colorWithCGColor(const CGColorRef& color);

  static Ref blackColor();      // white 0
  static Ref whiteColor();      // white 1
  static Ref clearColor();      // white 0, alpha 0
  static Ref grayColor();       // white 0.5
  static Ref lightGrayColor();  // white 2/3
  static Ref darkGrayColor();   // white 1/3
  static Ref redColor();        // RGB 1, 0, 0
  static Ref greenColor();      // RGB 0, 1, 0
  static Ref blueColor();       // RGB 0, 0, 1
  static Ref yellowColor();     // RGB 1, 1, 0
  static Ref systemRedColor();  // RGB 255, 59, 48
  static Ref systemGrayColor(); // RGB 142, 142, 147

  bool isRGB() const { return rgb_; }
  // Red, green, blue, alpha; false for none of the out pointers filled.
  bool getRed(CGFloat* r, CGFloat* g, CGFloat* b, CGFloat* a) const;
  // Only for gray colours.
  bool getWhite(CGFloat* white, CGFloat* a) const;
  bool getHue(CGFloat* h, CGFloat* s, CGFloat* b, CGFloat* a) const;
  CGFloat alpha() const { return c_[3]; }
  Ref colorWithAlphaComponent(CGFloat alpha) const;
  CGColorRef CGColor() const;
  // Same colour space and equal components.
  bool isEqual(const UIColor& other) const;
  bool isEqual(const Ref& other) const { return other && isEqual(*other); }
  std::string description() const;  // "UIExtendedSRGBColorSpace 1 0 0 1" / "UIExtendedGrayColorSpace 0 1"

  // The current context's fill, stroke or both become this colour.
  void setFill() const;
  void setStroke() const;
  void set() const;

  UIColor(bool rgb, CGFloat c0, CGFloat c1, CGFloat c2, CGFloat a);

 private:
  bool rgb_;
  CGFloat c_[4];  // r, g, b, a (gray: white in c_[0..2])
};
