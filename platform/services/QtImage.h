// Internal: pictures decoded with Qt's readers, as UIImages.
#pragma once

#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"

#include <QImage>

#include <memory>

// Premultiplied RGBA pixels of the picture; nullptr for a null one.
inline std::shared_ptr<UIImage> UIImage_fromQImage(const QImage& picture, CGFloat scale = 1) {
  if (picture.isNull()) return nullptr;
  const QImage px = picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  auto provider = CGDataProviderCreateWithData(px.constBits(), size_t(px.bytesPerLine()) * size_t(px.height()));
  auto cg = CGImageCreate(size_t(px.width()), size_t(px.height()), 8, 32, size_t(px.bytesPerLine()),
                          CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big,
                          provider);
  return cg ? UIImage::imageWithCGImage(cg, scale) : nullptr;
}
