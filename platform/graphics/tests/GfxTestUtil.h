// Helpers shared by the graphics tests.
#pragma once

#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gfxtest {

using RGBA = std::array<uint8_t, 4>;

// Premultiplied R, G, B, A bytes of an image's stored pixels, row 0 first.
inline std::vector<uint8_t> rgbaPixels(const CGImageRef& img) {
  const size_t w = CGImageGetWidth(img), h = CGImageGetHeight(img);
  std::vector<uint8_t> px(w * h * 4);
  auto c = CGBitmapContextCreate(px.data(), w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                 kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
  CGContextSetBlendMode(c, kCGBlendModeNormal);
  CGContextDrawImage(c, CGRectMake(0, 0, double(w), double(h)), img);
  return px;
}

inline RGBA pixel(const std::vector<uint8_t>& px, size_t w, size_t x, size_t y) {
  const uint8_t* p = px.data() + (y * w + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// `s` drawn into a rect `width` wide and `height` high at the top left of a
// canvas `canvas` wide, as rgbaPixels.
inline std::vector<uint8_t> textDrawnIn(const NSAttributedString& s, double width, double canvas, double height) {
  UIGraphicsBeginImageContextWithOptions({canvas, height}, false, 1);
  s.drawInRect({0, 0, width, height});
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return rgbaPixels(img->CGImage());
}

// An RGBA premultiplied-last image from bytes.
inline CGImageRef makeImage(size_t w, size_t h, const std::vector<uint8_t>& rgba,
                            CGBitmapInfo info = kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big) {
  return CGImageCreate(w, h, 8, 32, w * 4, CGColorSpaceCreateDeviceRGB(), info,
                       CGDataProviderCreateWithData(rgba.data(), rgba.size()));
}

// <build>/test-output/graphics/<name>
std::string outputPath(const std::string& name);
bool writeFile(const std::string& path, const NSData& data);

}  // namespace gfxtest
