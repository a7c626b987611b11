// Noise compresses badly and reduces to no flat colour: a photo whose
// encoding, writing, copying and drawing small all take long.
#pragma once

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIImage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

inline std::shared_ptr<UIImage> NoisePhoto(size_t w, size_t h, uint32_t seed) {
  std::vector<uint8_t> px(w * h * 4);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < px.size(); i += 4) {
    const uint32_t v = rng();
    px[i] = uint8_t(v), px[i + 1] = uint8_t(v >> 8), px[i + 2] = uint8_t(v >> 16), px[i + 3] = 255;
  }
  auto c = CGBitmapContextCreate(px.data(), w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                 kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
  return UIImage::imageWithCGImage(CGBitmapContextCreateImage(c));
}
