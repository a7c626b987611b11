// A layer drawn into a bitmap context and read back pixel by pixel, for
// tests that check what a layer tree puts at a few points.
#pragma once

#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/CALayer.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace layer_picture {

// The layer drawn at `scale` pixels a point.
class LayerPicture {
 public:
  LayerPicture(const CALayer::Ref& layer, CGSize size, double scale = 1)
      : w_(int(size.width * scale)), h_(int(size.height * scale)) {
    UIGraphicsBeginImageContextWithOptions(size, false, scale);
    layer->renderInContext(UIGraphicsGetCurrentContext());
    image_ = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    px_ = CGDataProviderCopyData(CGImageGetDataProvider(image_->CGImage()));
    bpr_ = CGImageGetBytesPerRow(image_->CGImage());
  }
  // 0xAARRGGBB (premultiplied).
  uint32_t at(int x, int y) const {
    const uint8_t* p = px_.data() + size_t(y) * bpr_ + size_t(x) * 4;
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
  }
  int alpha(int x, int y) const { return int(at(x, y) >> 24); }
  int width() const { return w_; }
  int height() const { return h_; }

 private:
  int w_, h_;
  std::shared_ptr<UIImage> image_;
  NSData px_;
  size_t bpr_ = 0;
};

inline CGColorRef rgb(double r, double g, double b, double a = 1) { return CGColorCreateGenericRGB(r, g, b, a); }

// Each channel within `tol` of the expected one.
inline bool near(uint32_t got, uint32_t want, int tol) {
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(int((got >> shift) & 255) - int((want >> shift) & 255)) > tol) return false;
  return true;
}

inline std::string hex(uint32_t v) {
  char s[12];
  std::snprintf(s, sizeof s, "%08X", v);
  return s;
}

}  // namespace layer_picture
