/*
 * Moves photo pixels between UIImage objects and GL as tightly packed rows of four bytes per
 * pixel. An upload draws the image into a bitmap and passes the bytes on to a texture; a read-back
 * takes bytes from the bound framebuffer and wraps them in an image. Both directions share one
 * pixel format and one size limit, and refusals come back as an empty vector, nullptr or 0. The
 * functions that touch GL need a current context.
 */
#include "app/render/RenderBitmap.h"

#include "app/render/GLHelper.h"
#include "platform/graphics/CGContext.h"

#include <cmath>
#include <limits>
#include <new>

namespace renderbitmap {

namespace {
// Alpha last in big-endian order lays the bytes out as R, G, B, A in memory, the layout GL_RGBA
// with GL_UNSIGNED_BYTE uses.
constexpr CGBitmapInfo kRGBA = kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big;
// Beyond this a photo is refused rather than allocated (as the screens do).
constexpr int64_t kMaxPixels = int64_t(16384) * 16384;
}  // namespace

std::vector<uint8_t> rgbaPixels(const std::shared_ptr<UIImage>& image, int32_t* width, int32_t* height) {
  *width = *height = 0;
  if (!image || !image->CGImage()) return {};
  const CGImageRef& cg = image->CGImage();
  const int64_t w = static_cast<int64_t>(CGImageGetWidth(cg)), h = static_cast<int64_t>(CGImageGetHeight(cg));
  if (w <= 0 || h <= 0 || w * h > kMaxPixels) return {};
  std::vector<uint8_t> bytes;
  try {
    // The zero fill matters: the image is blended over what the buffer holds, so transparent parts
    // stay transparent only on cleared bytes.
    bytes.assign(static_cast<size_t>(w * h * 4), 0);
  } catch (const std::bad_alloc&) {
    return {};
  }
  CGContextRef c = CGBitmapContextCreate(bytes.data(), static_cast<size_t>(w), static_cast<size_t>(h), 8,
                                         static_cast<size_t>(w) * 4, CGColorSpaceCreateDeviceRGB(), kRGBA);
  if (!c) return {};
  CGContextDrawImage(c, CGRectMake(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h)), cg);
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return bytes;
}

std::shared_ptr<UIImage> imageFromRGBA(const uint8_t* bytes, int32_t width, int32_t height) {
  // Refused before the copy: no image is made of that many pixels anyway.
  if (!bytes || width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels) return nullptr;
  const size_t length = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  CGImageRef cg = CGImageCreate(static_cast<size_t>(width), static_cast<size_t>(height), 8, 32,
                                static_cast<size_t>(width) * 4, CGColorSpaceCreateDeviceRGB(), kRGBA,
                                CGDataProviderCreateWithData(bytes, length));
  return UIImage::imageWithCGImage(cg, 1);
}

std::vector<uint8_t> readRGBA(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels) return {};
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  } catch (const std::bad_alloc&) {
    return {};
  }
  // Rows of four-byte pixels are multiples of 4 already, so this alignment adds no padding and the
  // buffer size above is exact.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
  return bytes;
}

std::shared_ptr<UIImage> readFramebuffer(int32_t width, int32_t height) {
  const std::vector<uint8_t> bytes = readRGBA(width, height);
  // Framebuffer row 0 is the photo's top row: no flip.
  return bytes.empty() ? nullptr : imageFromRGBA(bytes.data(), width, height);
}

int32_t truncatedSide(double v) {
  // NaN fails both comparisons below, and casting it to an integer is undefined, so it is settled
  // first. Otherwise 3.9 gives 3, -3.9 gives -3 and 3e9 gives 2147483647.
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

uint32_t uploadImage(const std::shared_ptr<UIImage>& image) {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> bytes = rgbaPixels(image, &w, &h);
  if (bytes.empty()) return 0;
  return createTextureWithPixels(GL_RGBA, w, h, bytes.data());
}

}  // namespace renderbitmap
