/*
 * Moves pixels between images and plain RGBA buffers, and wraps drawing in an image context into
 * one call. Both buffer functions use the same size check and pixel format, so bytes from one can
 * be fed to the other.
 */
#include "app/matting/ImageDrawing.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"

namespace {

constexpr CGBitmapInfo kRGBA = kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big;

bool SizeFits(size_t w, size_t h) {
  // Dividing instead of multiplying keeps the test itself from overflowing; afterwards w * h * 4
  // is known to fit a size_t.
  return w > 0 && h > 0 && w <= std::numeric_limits<size_t>::max() / 4 / h;
}

}  // namespace

uint8_t* MallocRGBAPixels(const CGImageRef& image, size_t w, size_t h) {
  if (!image || !SizeFits(w, h)) return nullptr;
  // Zeroed memory matters: the image is drawn over what is there, so leftover bytes would show
  // through transparent parts.
  auto* bytes = static_cast<uint8_t*>(std::calloc(w * h, 4));
  if (!bytes) return nullptr;
  CGContextRef ctx = CGBitmapContextCreate(bytes, w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(), kRGBA);
  if (!ctx) {
    std::free(bytes);
    return nullptr;
  }
  CGContextDrawImage(ctx, CGRectMake(0, 0, CGFloat(w), CGFloat(h)), image);
  return bytes;
}

std::shared_ptr<UIImage> ImageFromRGBAPixels(const uint8_t* rgba, size_t w, size_t h) {
  if (!rgba || !SizeFits(w, h)) return nullptr;
  CGContextRef ctx = CGBitmapContextCreate(const_cast<uint8_t*>(rgba), w, h, 8, w * 4,
                                           CGColorSpaceCreateDeviceRGB(), kRGBA);
  if (!ctx) return nullptr;
  return UIImage::imageWithCGImage(CGBitmapContextCreateImage(ctx), 1, UIImageOrientationUp);
}

std::shared_ptr<UIImage> DrawImageInContext(CGSize size, bool opaque, CGFloat scale,
                                            const std::function<void(const CGContextRef&)>& draw) {
  UIGraphicsBeginImageContextWithOptions(size, opaque, scale);
  CGContextRef c = UIGraphicsGetCurrentContext();
  std::shared_ptr<UIImage> out;
  if (c) {
    draw(c);
    // The image must be taken while the context is still current, before it is ended.
    out = UIGraphicsGetImageFromCurrentImageContext();
  }
  UIGraphicsEndImageContext();
  return out;
}
