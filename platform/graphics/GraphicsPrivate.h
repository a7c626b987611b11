// Internal: how the graphics stand-ins sit on Qt. Not for other modules.
#pragma once

#include "platform/graphics/CGColor.h"
#include "platform/graphics/CGImage.h"

#include <QColor>
#include <QImage>
#include <QTransform>

struct CGImage::Impl {
  size_t width = 0, height = 0, bitsPerComponent = 8, bitsPerPixel = 32, bytesPerRow = 0;
  CGBitmapInfo bitmapInfo = 0;
  CGColorSpaceRef space;
  CGPixelLayout layout;
  bool isMask = false;
  // The pixels in a Qt format that matches the layout's channels:
  // RGBA8888(_Premultiplied), RGBX8888, RGB888, Grayscale8 or Alpha8.
  QImage pixels;
};

namespace gfx {

// Largest pixel count an image or context may have (about 1 GB of RGBA).
inline constexpr size_t kMaxPixels = size_t(1) << 28;
inline constexpr size_t kMaxSide = 32767;

QImage::Format canonicalFormat(const CGPixelLayout& l);
// Reads pixels of a layout into its canonical Qt image; a null image on failure.
QImage toCanonical(const uint8_t* data, size_t bytesPerRow, size_t w, size_t h, const CGPixelLayout& l);
// Writes an image (any format) into memory of a layout.
void fromImage(const QImage& img, const CGPixelLayout& l, uint8_t* dst, size_t bytesPerRow);

CGImageRef makeImage(QImage canonical, size_t bitsPerPixel, const CGColorSpaceRef& space, CGBitmapInfo info,
                     const CGPixelLayout& l);
// An image of RGBA8888_Premultiplied, RGBA8888 or Grayscale8 pixels as a CGImage
// (RGBA premultiplied last, straight last, or gray).
CGImageRef imageFromQImage(const QImage& img);
// The image as something QPainter draws: masks become black with inverse alpha.
QImage drawable(const CGImageRef& image);

QTransform toQt(const CGAffineTransform& t);
QColor toQColor(const CGColorRef& c);
QColor toQColor(const CGFloat rgba[4]);

}  // namespace gfx
