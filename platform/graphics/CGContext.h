// Core Graphics bitmap contexts: drawing into pixels of a chosen layout,
// on the caller's memory or the context's own.
//
//   std::vector<uint8_t> px(w * h * 4);
//   CGContextRef c = CGBitmapContextCreate(px.data(), w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
//                                          kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
//   CGContextDrawImage(c, CGRectMake(0, 0, w, h), image);     // px now holds R, G, B, A premultiplied
//   CGContextSetBlendMode(c, kCGBlendModeDestinationIn);
//   CGImageRef out = CGBitmapContextCreateImage(c);
//
// Coordinates are Core Graphics': the origin at the bottom-left, y up, until
// the CTM says otherwise (image contexts of UIGraphics.h start flipped, as
// UIKit's do). An image drawn with CGContextDrawImage appears upright in a
// y-up space. Layouts: see CGImage.h; contexts take the premultiplied and
// alpha-less 32-bit layouts, 8-bit gray and 8-bit alpha only.
// Shadows: offset and blur are in the context's base space (device pixels,
// y up: a positive height moves the shadow up); the blur is a Gaussian of
// standard deviation blur ÷ 2.
#pragma once

#include "platform/graphics/CGColor.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/CGPath.h"

#include <memory>
#include <vector>

enum CGBlendMode {
  kCGBlendModeNormal = 0,
  kCGBlendModeMultiply = 1,
  kCGBlendModeScreen = 2,
  kCGBlendModeOverlay = 3,
  kCGBlendModeSoftLight = 8,
  kCGBlendModeClear = 16,
  kCGBlendModeDestinationIn = 22,
  kCGBlendModeDestinationOut = 23,
};
enum CGLineCap { kCGLineCapButt = 0, kCGLineCapRound = 1, kCGLineCapSquare = 2 };
enum CGLineJoin { kCGLineJoinMiter = 0, kCGLineJoinRound = 1, kCGLineJoinBevel = 2 };
enum CGInterpolationQuality {
  kCGInterpolationDefault = 0,
  kCGInterpolationNone = 1,
  kCGInterpolationLow = 2,
  kCGInterpolationMedium = 4,
  kCGInterpolationHigh = 3,
};
enum CGPathDrawingMode { kCGPathFill, kCGPathEOFill, kCGPathStroke, kCGPathFillStroke, kCGPathEOFillStroke };
using CGGradientDrawingOptions = uint32_t;
inline constexpr CGGradientDrawingOptions kCGGradientDrawsBeforeStartLocation = 1;
inline constexpr CGGradientDrawingOptions kCGGradientDrawsAfterEndLocation = 2;

// Colours at locations 0…1 along an axis, interpolated component-wise.
class CGGradient {
 public:
  struct Stop {
    CGFloat location;
    CGFloat rgba[4];
  };
  std::vector<Stop> stops;
};
using CGGradientRef = std::shared_ptr<const CGGradient>;
// components: count × (colour components + alpha) of the space; locations
// nullptr spreads the colours evenly. nullptr for fewer than one colour.
CGGradientRef CGGradientCreateWithColorComponents(const CGColorSpaceRef& space, const CGFloat* components,
                                                  const CGFloat* locations, size_t count);
CGGradientRef CGGradientCreateWithColors(const CGColorSpaceRef& space, const std::vector<CGColorRef>& colors,
                                         const CGFloat* locations);

class CGContext {
 public:
  struct Impl;
  explicit CGContext(std::unique_ptr<Impl> impl);
  ~CGContext();
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};
using CGContextRef = std::shared_ptr<CGContext>;

// nullptr for an unsupported layout, a zero or huge size, or rows shorter
// than width × pixel size. data nullptr: the context owns zeroed memory.
// bytesPerRow 0: width × pixel size.
CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo);
void* CGBitmapContextGetData(const CGContextRef& c);
size_t CGBitmapContextGetWidth(const CGContextRef& c);
size_t CGBitmapContextGetHeight(const CGContextRef& c);
size_t CGBitmapContextGetBytesPerRow(const CGContextRef& c);
size_t CGBitmapContextGetBitsPerPixel(const CGContextRef& c);
CGBitmapInfo CGBitmapContextGetBitmapInfo(const CGContextRef& c);
CGImageAlphaInfo CGBitmapContextGetAlphaInfo(const CGContextRef& c);
CGColorSpaceRef CGBitmapContextGetColorSpace(const CGContextRef& c);
// A copy of the pixels, in the context's layout.
CGImageRef CGBitmapContextCreateImage(const CGContextRef& c);

void CGContextSaveGState(const CGContextRef& c);
void CGContextRestoreGState(const CGContextRef& c);

void CGContextTranslateCTM(const CGContextRef& c, CGFloat tx, CGFloat ty);
void CGContextScaleCTM(const CGContextRef& c, CGFloat sx, CGFloat sy);
void CGContextRotateCTM(const CGContextRef& c, CGFloat angle);
void CGContextConcatCTM(const CGContextRef& c, CGAffineTransform t);
CGAffineTransform CGContextGetCTM(const CGContextRef& c);

void CGContextSetFillColorWithColor(const CGContextRef& c, const CGColorRef& color);
void CGContextSetStrokeColorWithColor(const CGContextRef& c, const CGColorRef& color);
void CGContextSetRGBFillColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
void CGContextSetRGBStrokeColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
void CGContextSetGrayFillColor(const CGContextRef& c, CGFloat gray, CGFloat a);
void CGContextSetGrayStrokeColor(const CGContextRef& c, CGFloat gray, CGFloat a);
void CGContextSetLineWidth(const CGContextRef& c, CGFloat width);
void CGContextSetLineCap(const CGContextRef& c, CGLineCap cap);
void CGContextSetLineJoin(const CGContextRef& c, CGLineJoin join);
void CGContextSetMiterLimit(const CGContextRef& c, CGFloat limit);
// Lengths in user units; empty lengths draw solid lines.
void CGContextSetLineDash(const CGContextRef& c, CGFloat phase, const CGFloat* lengths, size_t count);
void CGContextSetFlatness(const CGContextRef& c, CGFloat flatness);
void CGContextSetAlpha(const CGContextRef& c, CGFloat alpha);
void CGContextSetBlendMode(const CGContextRef& c, CGBlendMode mode);
void CGContextSetInterpolationQuality(const CGContextRef& c, CGInterpolationQuality q);
CGInterpolationQuality CGContextGetInterpolationQuality(const CGContextRef& c);
void CGContextSetShouldAntialias(const CGContextRef& c, bool antialias);
void CGContextSetAllowsAntialiasing(const CGContextRef& c, bool allows);
// Black at alpha 1/3, as the platform's default shadow colour.
void CGContextSetShadow(const CGContextRef& c, CGSize offset, CGFloat blur);
// A nil colour (or alpha 0) turns shadows off.
void CGContextSetShadowWithColor(const CGContextRef& c, CGSize offset, CGFloat blur, const CGColorRef& color);

void CGContextBeginPath(const CGContextRef& c);
void CGContextMoveToPoint(const CGContextRef& c, CGFloat x, CGFloat y);
void CGContextAddLineToPoint(const CGContextRef& c, CGFloat x, CGFloat y);
void CGContextAddQuadCurveToPoint(const CGContextRef& c, CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y);
void CGContextAddCurveToPoint(const CGContextRef& c, CGFloat c1x, CGFloat c1y, CGFloat c2x, CGFloat c2y, CGFloat x,
                              CGFloat y);
// clockwise 1 means the angle decreases (Core Graphics' sense).
void CGContextAddArc(const CGContextRef& c, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle,
                     int clockwise);
void CGContextAddRect(const CGContextRef& c, CGRect rect);
void CGContextAddEllipseInRect(const CGContextRef& c, CGRect rect);
void CGContextAddPath(const CGContextRef& c, const CGPathRef& path);
void CGContextClosePath(const CGContextRef& c);
bool CGContextIsPathEmpty(const CGContextRef& c);
CGPoint CGContextGetPathCurrentPoint(const CGContextRef& c);  // in user space

// Painting consumes the current path.
void CGContextFillPath(const CGContextRef& c);
void CGContextEOFillPath(const CGContextRef& c);
void CGContextStrokePath(const CGContextRef& c);
void CGContextDrawPath(const CGContextRef& c, CGPathDrawingMode mode);
void CGContextFillRect(const CGContextRef& c, CGRect rect);
void CGContextStrokeRect(const CGContextRef& c, CGRect rect);
void CGContextStrokeRectWithWidth(const CGContextRef& c, CGRect rect, CGFloat width);
void CGContextFillEllipseInRect(const CGContextRef& c, CGRect rect);
void CGContextStrokeEllipseInRect(const CGContextRef& c, CGRect rect);
// Makes the rectangle transparent (inside the clip), whatever the blend mode.
void CGContextClearRect(const CGContextRef& c, CGRect rect);

// Intersects the clip with the current path (which it consumes) or a rectangle.
void CGContextClip(const CGContextRef& c);
void CGContextEOClip(const CGContextRef& c);
void CGContextClipToRect(const CGContextRef& c, CGRect rect);
// Intersects the clip with a mask stretched over rect (placed as
// CGContextDrawImage places images): an image mask's samples act as inverse
// alpha, a gray image's as alpha, another image's alpha as alpha.
void CGContextClipToMask(const CGContextRef& c, CGRect rect, const CGImageRef& mask);
CGRect CGContextGetClipBoundingBox(const CGContextRef& c);  // in user space, masks not counted

void CGContextDrawImage(const CGContextRef& c, CGRect rect, const CGImageRef& image);
void CGContextDrawLinearGradient(const CGContextRef& c, const CGGradientRef& gradient, CGPoint start, CGPoint end,
                                 CGGradientDrawingOptions options);

// Drawing until the matching end goes to a transparent layer, which is then
// composited with the alpha, blend mode, shadow and clip of the begin; the
// state at the end is the state at the begin.
void CGContextBeginTransparencyLayer(const CGContextRef& c, const void* auxiliaryInfo = nullptr);
// A layer that draws only inside `rect` (user space): it costs that area, not the context's.
void CGContextBeginTransparencyLayerWithRect(const CGContextRef& c, CGRect rect, const void* auxiliaryInfo = nullptr);
void CGContextEndTransparencyLayer(const CGContextRef& c);
