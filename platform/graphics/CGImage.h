// Core Graphics images: immutable bitmaps with the pixel layout they were
// made with, data providers, crops and masks.
//
//   CGImageRef img = CGImageCreate(w, h, 8, 32, w * 4, CGColorSpaceCreateDeviceRGB(),
//                                  kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big,
//                                  CGDataProviderCreateWithData(bytes, w * h * 4));
//   CGImageRef part = CGImageCreateWithImageInRect(img, CGRectMake(0.5, 0.5, 2, 2));  // 3 × 3 from (0, 0)
//   NSData px = CGDataProviderCopyData(CGImageGetDataProvider(img));                  // bytes in img's layout
//
// Layouts (8 bits a component): RGB with a 32-bit pixel (alpha or padding
// first or last, premultiplied or straight, byte order default/32Big or
// 32Little), 24-bit RGB without alpha, 8-bit gray, 8-bit alpha only.
// Anything else is refused (nullptr). Crop rectangles are in pixels with the
// origin at the image's top-left corner.
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/graphics/CGColor.h"
#include "platform/graphics/CGGeometry.h"

#include <cstdint>
#include <memory>

using CGBitmapInfo = uint32_t;
enum CGImageAlphaInfo : uint32_t {
  kCGImageAlphaNone = 0,
  kCGImageAlphaPremultipliedLast = 1,
  kCGImageAlphaPremultipliedFirst = 2,
  kCGImageAlphaLast = 3,
  kCGImageAlphaFirst = 4,
  kCGImageAlphaNoneSkipLast = 5,
  kCGImageAlphaNoneSkipFirst = 6,
  kCGImageAlphaOnly = 7,
};
inline constexpr CGBitmapInfo kCGBitmapAlphaInfoMask = 0x1F;
inline constexpr CGBitmapInfo kCGBitmapFloatComponents = 1u << 8;
inline constexpr CGBitmapInfo kCGBitmapByteOrderMask = 0x7000;
inline constexpr CGBitmapInfo kCGBitmapByteOrderDefault = 0;
inline constexpr CGBitmapInfo kCGBitmapByteOrder16Little = 1u << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Little = 2u << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder16Big = 3u << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Big = 4u << 12;

enum CGColorRenderingIntent { kCGRenderingIntentDefault = 0 };

// Immutable bytes behind an image.
using CGDataProviderRef = std::shared_ptr<const NSData>;
CGDataProviderRef CGDataProviderCreateWithData(const void* bytes, size_t length);  // copies
CGDataProviderRef CGDataProviderCreateWithCFData(NSData data);
NSData CGDataProviderCopyData(const CGDataProviderRef& provider);

class CGImage;
using CGImageRef = std::shared_ptr<const CGImage>;

// nullptr for an unsupported layout, a zero or huge size, rows shorter than
// width × pixel size, or too few bytes.
CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo,
                         const CGDataProviderRef& provider, const CGFloat* decode = nullptr,
                         bool shouldInterpolate = true, CGColorRenderingIntent intent = kCGRenderingIntentDefault);
// An image mask: 8-bit samples, 0 paints and 255 masks out (inverse alpha).
CGImageRef CGImageMaskCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                             size_t bytesPerRow, const CGDataProviderRef& provider, const CGFloat* decode = nullptr,
                             bool shouldInterpolate = false);
// The rectangle made integral (edges rounded outward) and clipped to the
// image; nullptr when nothing of the image is left.
CGImageRef CGImageCreateWithImageInRect(const CGImageRef& image, CGRect rect);
// An image mask's samples act as inverse alpha, a gray image's as alpha; the
// mask is stretched to the image's size. Result: premultiplied RGBA.
CGImageRef CGImageCreateWithMask(const CGImageRef& image, const CGImageRef& mask);
CGImageRef CGImageCreateCopy(const CGImageRef& image);

size_t CGImageGetWidth(const CGImageRef& image);
size_t CGImageGetHeight(const CGImageRef& image);
size_t CGImageGetBitsPerComponent(const CGImageRef& image);
size_t CGImageGetBitsPerPixel(const CGImageRef& image);
size_t CGImageGetBytesPerRow(const CGImageRef& image);
CGBitmapInfo CGImageGetBitmapInfo(const CGImageRef& image);
CGImageAlphaInfo CGImageGetAlphaInfo(const CGImageRef& image);
CGColorSpaceRef CGImageGetColorSpace(const CGImageRef& image);
bool CGImageIsMask(const CGImageRef& image);
// The pixels in the image's own layout, rows of CGImageGetBytesPerRow bytes.
CGDataProviderRef CGImageGetDataProvider(const CGImageRef& image);

// The pixel layout of an image or bitmap context, resolved.
struct CGPixelLayout {
  int bytesPerPixel = 4;  // 1, 3 or 4
  bool gray = false;
  bool alphaOnly = false;
  bool hasAlpha = true;
  bool premultiplied = true;
  int r = 0, g = 1, b = 2, a = 3;  // byte offsets; a is the padding byte when !hasAlpha; -1 when absent
};
// The layout for these parameters; false when unsupported. forContext
// refuses what bitmap contexts cannot draw into (straight alpha, 24-bit RGB).
bool CGPixelLayoutResolve(size_t bitsPerComponent, size_t bitsPerPixel, const CGColorSpaceRef& space,
                          CGBitmapInfo info, bool forContext, CGPixelLayout* out);

// The pixels as the image holds them, without a copy, for a reader that only
// looks (a detector on a camera photo): valid while the image lives. The
// held layout may differ from the one the image was made with (its bytes lie
// R, G, B(, A); 24-bit RGB; gray; alpha only), so `layout` names it.
struct CGImagePixelView {
  const uint8_t* data = nullptr;
  size_t bytesPerRow = 0;
  CGPixelLayout layout;
};
bool CGImageGetPixelView(const CGImageRef& image, CGImagePixelView* view);

class CGImage {
 public:
  struct Impl;
  explicit CGImage(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  const Impl& impl() const { return *impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};
