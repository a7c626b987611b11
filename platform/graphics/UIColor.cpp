/*
 * Keeps a colour as four numbers and a flag for RGB or gray, converts it to and from HSB and Core
 * Graphics colours, and makes it current for drawing. A gray repeats its white in the three colour
 * slots, so the RGB and hue readings need no separate gray case. The flag still matters for
 * equality, white readings and the kind of Core Graphics colour created.
 */
#include "platform/graphics/UIColor.h"

#include "platform/graphics/UIGraphics.h"

#include <algorithm>
#include <cmath>
#include <sstream>

UIColor::UIColor(bool rgb, CGFloat c0, CGFloat c1, CGFloat c2, CGFloat a) : rgb_(rgb), c_{c0, c1, c2, a} {}

UIColor::Ref UIColor::colorWithRed(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  return std::make_shared<UIColor>(true, r, g, b, a);
}
UIColor::Ref UIColor::colorWithWhite(CGFloat w, CGFloat a) { return std::make_shared<UIColor>(false, w, w, w, a); }

UIColor::Ref UIColor::colorWithHue(CGFloat h, CGFloat s, CGFloat v, CGFloat a) {
  // Wraps hue into one turn: 1 becomes 0 and -0.25 becomes 0.75.
  h = h - std::floor(h);
  s = std::clamp<CGFloat>(s, 0, 1);
  v = std::clamp<CGFloat>(v, 0, 1);
  const CGFloat h6 = h * 6;
  // The remainder matters when a tiny negative hue rounds to exactly 1 in the wrap: h6 is then 6
  // and must land in sector 0.
  const int i = int(std::floor(h6)) % 6;
  const CGFloat f = h6 - std::floor(h6);
  // p is the lowest channel, while q falls and t rises across a sector. Hue 0.5 at full saturation
  // and brightness gives i = 3, f = 0, p = 0 and q = 1, so red 0, green 1, blue 1.
  const CGFloat p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  CGFloat r = v, g = t, b = p;
  switch (i) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
  return colorWithRed(r, g, b, a);
}

UIColor::Ref UIColor::colorWithCGColor(const CGColorRef& color) {
  if (!color) return nullptr;
  const auto& k = color->components();
  if (CGColorSpaceGetModel(color->colorSpace()) == kCGColorSpaceModelRGB && k.size() == 4)
    return colorWithRed(k[0], k[1], k[2], k[3]);
  // Two components are read as white and alpha; a colour of another shape gives nullptr, just as a
  // null one does.
  if (k.size() == 2) return colorWithWhite(k[0], k[1]);
  return nullptr;
}

UIColor::Ref UIColor::blackColor() { return colorWithWhite(0, 1); }
UIColor::Ref UIColor::whiteColor() { return colorWithWhite(1, 1); }
UIColor::Ref UIColor::clearColor() { return colorWithWhite(0, 0); }
UIColor::Ref UIColor::grayColor() { return colorWithWhite(0.5, 1); }
UIColor::Ref UIColor::lightGrayColor() { return colorWithWhite(2.0 / 3, 1); }
UIColor::Ref UIColor::darkGrayColor() { return colorWithWhite(1.0 / 3, 1); }
UIColor::Ref UIColor::redColor() { return colorWithRed(1, 0, 0, 1); }
UIColor::Ref UIColor::greenColor() { return colorWithRed(0, 1, 0, 1); }
UIColor::Ref UIColor::blueColor() { return colorWithRed(0, 0, 1, 1); }
UIColor::Ref UIColor::yellowColor() { return colorWithRed(1, 1, 0, 1); }
UIColor::Ref UIColor::systemRedColor() { return colorWithRed(255 / 255.0, 59 / 255.0, 48 / 255.0, 1); }
UIColor::Ref UIColor::systemGrayColor() { return colorWithRed(142 / 255.0, 142 / 255.0, 147 / 255.0, 1); }

bool UIColor::getRed(CGFloat* r, CGFloat* g, CGFloat* b, CGFloat* a) const {
  if (r) *r = c_[0];
  if (g) *g = c_[1];
  if (b) *b = c_[2];
  if (a) *a = c_[3];
  return true;
}

bool UIColor::getWhite(CGFloat* w, CGFloat* a) const {
  // An RGB colour with equal channels still fails here and leaves the outputs untouched.
  if (rgb_) return false;
  if (w) *w = c_[0];
  if (a) *a = c_[3];
  return true;
}

bool UIColor::getHue(CGFloat* h, CGFloat* s, CGFloat* v, CGFloat* a) const {
  const CGFloat r = c_[0], g = c_[1], b = c_[2];
  const CGFloat mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  CGFloat hue = 0;
  if (d > 0) {
    if (mx == r)
      hue = (g - b) / d;
    else if (mx == g)
      hue = 2 + (b - r) / d;
    else
      hue = 4 + (r - g) / d;
    hue /= 6;
    // Hues between magenta and red come out negative: RGB 1, 0, 0.5 gives -0.5 / 6, about -0.083,
    // which wraps to 0.917.
    if (hue < 0) hue += 1;
  }
  if (h) *h = hue;
  if (s) *s = mx > 0 ? d / mx : 0;
  if (v) *v = mx;
  if (a) *a = c_[3];
  return true;
}

UIColor::Ref UIColor::colorWithAlphaComponent(CGFloat alpha) const {
  return std::make_shared<UIColor>(rgb_, c_[0], c_[1], c_[2], alpha);
}

CGColorRef UIColor::CGColor() const {
  return rgb_ ? CGColorCreateGenericRGB(c_[0], c_[1], c_[2], c_[3]) : CGColorCreateGenericGray(c_[0], c_[3]);
}

bool UIColor::isEqual(const UIColor& o) const {
  if (rgb_ != o.rgb_) return false;
  return rgb_ ? (c_[0] == o.c_[0] && c_[1] == o.c_[1] && c_[2] == o.c_[2] && c_[3] == o.c_[3])
              : (c_[0] == o.c_[0] && c_[3] == o.c_[3]);
}

std::string UIColor::description() const {
  // The stream's default of six significant digits prints a white of 1/3 as 0.333333, so slightly
  // different colours can share one description.
  std::ostringstream s;
  if (rgb_)
    s << "UIExtendedSRGBColorSpace " << c_[0] << " " << c_[1] << " " << c_[2] << " " << c_[3];
  else
    s << "UIExtendedGrayColorSpace " << c_[0] << " " << c_[3];
  return s.str();
}

void UIColor::setFill() const { CGContextSetFillColorWithColor(UIGraphicsGetCurrentContext(), CGColor()); }
void UIColor::setStroke() const { CGContextSetStrokeColorWithColor(UIGraphicsGetCurrentContext(), CGColor()); }
void UIColor::set() const {
  setFill();
  setStroke();
}
