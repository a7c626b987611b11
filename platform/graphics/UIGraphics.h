// UIKit image contexts and the current-context stack (one stack a thread).
//
//   UIGraphicsBeginImageContextWithOptions({100, 40}, false, 0);   // scale 0: the main screen's
//   CGContextRef c = UIGraphicsGetCurrentContext();                // y down, units are points
//   image->drawInRect({0, 0, 100, 40});
//   auto out = UIGraphicsGetImageFromCurrentImageContext();
//   UIGraphicsEndImageContext();
//
// The bitmap is ceil(size × scale) pixels, BGRA premultiplied (alpha first,
// 32-bit little-endian), transparent at the start; an opaque context has no
// alpha and starts black. A size that is empty, negative or too large makes
// no context: a message goes to standard error, the current context is
// nullptr and the image nil until the matching end.
#pragma once

#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGGeometry.h"

#include <memory>

class UIImage;

void UIGraphicsBeginImageContext(CGSize size);
void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale);
std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext();
void UIGraphicsEndImageContext();
CGContextRef UIGraphicsGetCurrentContext();
// For drawing into a context of one's own (a view's drawRect).
void UIGraphicsPushContext(const CGContextRef& context);
void UIGraphicsPopContext();
// Fills with the current fill colour (UIColor::setFill), normal blend.
void UIRectFill(CGRect rect);
void UIRectFillUsingBlendMode(CGRect rect, CGBlendMode mode);

// The scale an image context of scale 0 uses. The UI layer sets it from its
// screen; 2 until then.
CGFloat UIGraphics_mainScreenScale();
void UIGraphics_setMainScreenScale(CGFloat scale);
