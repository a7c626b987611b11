/*
 * Turns a pair of colour texts into colours, a gradient picture and an equality test. All three go
 * through one reading of the text that never gives null, so the results are used without checks.
 */
#include "app/edit/widgets/KVRBGColor.h"

#include "app/foundation/UIColor+Kalmora.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/CALayer.h"

namespace {
// A missing text and an unreadable one both end as white, so a pair with no texts equals one of
// "ffffff" twice.
UIColor::Ref colorOf(const std::optional<std::string>& text) {
  UIColor::Ref c = text ? UIColor_color(*text) : nullptr;
  // White as the texts make it, so that such a pair equals "ffffff".
  return c ? c : UIColor::colorWithRed(1, 1, 1, 1);
}
}  // namespace

UIColor::Ref KVRBGColor::upColor() const { return colorOf(colorStrUp); }
UIColor::Ref KVRBGColor::downColor() const { return colorOf(colorStrDown); }

std::shared_ptr<UIImage> KVRBGColor::gradientImage(CGSize size) const {
  auto gradient = CAGradientLayer::layer();
  gradient->setFrame(CGRectMake(0, 0, size.width, size.height));
  gradient->setColors({upColor()->CGColor(), downColor()->CGColor()});
  gradient->setStartPoint({0.5, 0});
  gradient->setEndPoint({0.5, 1});
  UIGraphicsBeginImageContextWithOptions(size, false, UIGraphics_mainScreenScale());
  auto ctx = UIGraphicsGetCurrentContext();
  if (!ctx) {
    // The begin call is matched by an end on this path too, keeping the context stack balanced.
    UIGraphicsEndImageContext();
    return nullptr;
  }
  gradient->renderInContext(ctx);
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

bool KVRBGColor::operator==(const KVRBGColor& other) const {
  if (!downColor()->isEqual(other.downColor())) return false;
  return upColor()->isEqual(other.upColor());
}
