/*
 * Draws still images into byte buffers, turns orientation codes into angles, and paints face
 * points over an image. The bitmap functions share draw_into and differ in pixel layout and in who
 * owns the bytes afterwards: a raw array for the caller, an NSData, or a pixel buffer that frees
 * its array itself. The functions keep no state between calls.
 */
#include "app/face/QVUUtils.h"

#include <cstring>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"

namespace {

// Draws the image over a new w × h context of the given layout.
bool draw_into(const CGImageRef& image, uint8_t* bytes, size_t bytes_per_pixel, const CGColorSpaceRef& space,
               CGBitmapInfo info) {
  const size_t w = CGImageGetWidth(image), h = CGImageGetHeight(image);
  // Rows are packed without padding, so the caller's buffer must hold w × h × bytes_per_pixel
  // bytes. It stays the caller's, also on failure.
  CGContextRef c = CGBitmapContextCreate(bytes, w, h, 8, w * bytes_per_pixel, space, info);
  if (!c) return false;
  CGContextDrawImage(c, CGRectMake(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h)), image);
  return true;
}

void release_bytes(void* refCon, const void*) { delete[] static_cast<uint8_t*>(refCon); }

}  // namespace

uint8_t* QVUUtils::getGrayData(const CGImageRef& image) {
  if (!image) return nullptr;
  // The trailing parentheses zero the array. The image is drawn over what is there, so transparent
  // parts would otherwise show leftover memory.
  auto* bytes = new uint8_t[CGImageGetWidth(image) * CGImageGetHeight(image)]();
  if (!draw_into(image, bytes, 1, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone)) {
    delete[] bytes;
    return nullptr;
  }
  return bytes;
}

uint8_t* QVUUtils::getRGBAData(const CGImageRef& image) {
  if (!image) return nullptr;
  auto* bytes = new uint8_t[CGImageGetWidth(image) * CGImageGetHeight(image) * 4]();
  // Alpha first in a 32-bit word, stored little-endian, puts the bytes in memory as B, G, R, A.
  if (!draw_into(image, bytes, 4, CGColorSpaceCreateDeviceRGB(),
                 kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little)) {
    delete[] bytes;
    return nullptr;
  }
  return bytes;
}

NSData QVUUtils::getData(const CGImageRef& image) {
  if (!image) return {};
  NSData bytes(CGImageGetWidth(image) * CGImageGetHeight(image) * 4);
  // Alpha last with big-endian order keeps the bytes as R, G, B, A, the reverse colour order of
  // getRGBAData.
  if (!draw_into(image, bytes.data(), 4, CGColorSpaceCreateDeviceRGB(),
                 kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big))
    return {};
  return bytes;
}

CVPixelBufferRef QVUUtils::getPixelBuffer(const CGImageRef& image) {
  if (!image) return nullptr;
  const size_t w = CGImageGetWidth(image), h = CGImageGetHeight(image);
  // The buffer says B, G, R, A, so its bytes are drawn in that order.
  auto* bytes = new uint8_t[w * h * 4]();
  if (!draw_into(image, bytes, 4, CGColorSpaceCreateDeviceRGB(),
                 kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little)) {
    delete[] bytes;
    return nullptr;
  }
  CVPixelBufferAttributes attributes;
  attributes.kCVPixelBufferIOSurfacePropertiesKey = true;
  attributes.kCVPixelBufferOpenGLESCompatibilityKey = true;
  attributes.kCVPixelBufferCGBitmapContextCompatibilityKey = true;
  CVPixelBufferRef buffer = nullptr;
  // The array is passed twice, as the pixels and as the refCon that release_bytes deletes. On
  // success it belongs to the buffer and must not be freed here; on failure no buffer takes it
  // over, so it is.
  if (CVPixelBufferCreateWithBytes(nullptr, w, h, kCVPixelFormatType_32BGRA, bytes, w * 4, release_bytes, bytes,
                                   &attributes, &buffer) != kCVReturnSuccess) {
    delete[] bytes;
    return nullptr;
  }
  return buffer;
}

int64_t QVUUtils::getVideoOrientationFromDeviceOrientation(int64_t n) { return n == 2 || n == 3 || n == 4 ? n : 1; }

double QVUUtils::angleOfVideoOrientation(int64_t n) {
  switch (n) {
    case 2: return 180;
    case 3: return 270;
    case 4: return 90;
    default: return 0;
  }
}

double QVUUtils::getRotationWithStartOrientation(int64_t start, int64_t end) {
  // The result is in radians and is not wrapped: from 4 to 3 is (270 - 90) degrees, or π, and from
  // 3 to 1 is -3π/2.
  return (angleOfVideoOrientation(end) - angleOfVideoOrientation(start)) * M_PI / 180;
}

// Codes 3 and 4 have their angles swapped against angleOfVideoOrientation, and an unknown code
// gives 90 instead of 0, so the two tables are not interchangeable.
int64_t QVUUtils::detectRotationInCaptureOrientation(int64_t n) {
  switch (n) {
    case 1: return 0;
    case 2: return 180;
    case 3: return 90;
    case 4: return 270;
    default: return 90;
  }
}

// Both sides of the size must be non-zero; the division is not guarded.
CGPoint QVUUtils::normalizePoint(CGPoint p, CGSize s) { return {p.x / s.width, p.y / s.height}; }

std::shared_ptr<UIImage> QVUUtils::drawPointInImage(const std::shared_ptr<UIImage>& image,
                                                    const std::vector<std::shared_ptr<QVUPointsSet>>& sets) {
  if (!image) return nullptr;
  const CGSize size = image->size();
  // Scale 1 makes one pixel per unit. Points are drawn as they stand, so the sets must already
  // refer to this image's size; translateToSize brings them there.
  UIGraphicsBeginImageContextWithOptions(size, false, 1);
  image->drawInRect(CGRectMake(0, 0, size.width, size.height));
  CGContextRef c = UIGraphicsGetCurrentContext();
  CGContextSetLineWidth(c, 2);
  CGContextSetRGBStrokeColor(c, 0, 1, 0, 1);
  for (const auto& set : sets) {
    if (!set) continue;
    // The squares gather in one path that is stroked once. A 0.5 square under a line of width 2
    // covers about 2.5 pixels each way.
    for (const CGPoint& p : set->points()) CGContextAddRect(c, CGRectMake(p.x, p.y, 0.5, 0.5));
  }
  CGContextStrokePath(c);
  // The image has to be taken before the context ends.
  auto out = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return out;
}
