/*
 * Makes images, filters them lazily and samples them into bitmaps on the CPU. A filter only stores
 * its inputs until outputImage() computes a new CIImage from pixels, extent and clamp flag, which
 * can feed the next filter or the context. Pixels stay premultiplied RGBA with the top row first,
 * while extents have y upward, so createCGImage flips rows as it copies. A null at one stage
 * passes through the later ones as null.
 */
#include "platform/graphics/CoreImage.h"

#include "platform/graphics/GraphicsPrivate.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

CIImage::Ref CIImage::imageWithCGImage(const CGImageRef& image) {
  if (!image) return nullptr;
  QImage px = gfx::drawable(image).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  return std::make_shared<CIImage>(gfx::imageFromQImage(px),
                                   CGRectMake(0, 0, double(CGImageGetWidth(image)), double(CGImageGetHeight(image))), false);
}

CIFilter::CIFilter(std::string name) : name_(std::move(name)) {}

CIFilter::Ref CIFilter::filterWithName(const std::string& name) {
  if (name != "CIGaussianBlur" && name != "CIAffineClamp") return nullptr;
  return std::make_shared<CIFilter>(name);
}

void CIFilter::setValue(const CIImage::Ref& image, const std::string& key) {
  // The value's type picks the overload, and a key that does not belong to that type leaves the
  // filter unchanged.
  if (key == kCIInputImageKey) input_ = image;
}
void CIFilter::setValue(double number, const std::string& key) {
  if (key == kCIInputRadiusKey) radius_ = number;
}
void CIFilter::setValue(const CGAffineTransform& t, const std::string& key) {
  if (key == kCIInputTransformKey) transform_ = t;
}
void CIFilter::setDefaults() {
  radius_ = 10;
  transform_ = CGAffineTransformIdentity;
}

CIImage::Ref CIFilter::outputImage() const {
  if (!input_) return nullptr;
  if (name_ == "CIAffineClamp") {
    // The clamp moves no pixels: it passes on the same ones with the flag set, so a real transform
    // has nothing to apply it.
    if (!CGAffineTransformIsIdentity(transform_)) return nullptr;
    return std::make_shared<CIImage>(input_->pixels(), input_->extent(), true);
  }
  const double sigma = std::max(0.0, radius_);
  QImage src = input_->pixels()->impl().pixels.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  // OpenCV rejects a zero sigma when it has to derive the kernel size from it, so a radius of zero
  // or less must leave here.
  if (sigma < 0.01) return input_;
  // Room for the blur to spread: sigma 9 gives 27, so a 100 x 50 image at the origin becomes 154 x
  // 104 at (-27, -27). A clamped image keeps its size.
  const int margin = input_->isInfinite() ? 0 : int(std::ceil(3 * sigma));
  // Wraps the memory of src without copying, so src must outlive it.
  cv::Mat in(src.height(), src.width(), CV_8UC4, src.bits(), size_t(src.bytesPerLine()));
  cv::Mat padded;
  cv::copyMakeBorder(in, padded, margin, margin, margin, margin, cv::BORDER_CONSTANT, cv::Scalar());
  cv::GaussianBlur(padded, padded, cv::Size(0, 0), sigma, sigma,
                   input_->isInfinite() ? cv::BORDER_REPLICATE : cv::BORDER_CONSTANT);
  QImage out(padded.cols, padded.rows, QImage::Format_RGBA8888_Premultiplied);
  // Copied by rows because the two images may pad their rows differently.
  for (int y = 0; y < padded.rows; ++y) std::memcpy(out.scanLine(y), padded.ptr(y), size_t(padded.cols) * 4);
  CGRect e = input_->extent();
  e = CGRectMake(e.origin.x - margin, e.origin.y - margin, e.size.width + 2 * margin, e.size.height + 2 * margin);
  return std::make_shared<CIImage>(gfx::imageFromQImage(out), e, input_->isInfinite());
}

CIContext::Ref CIContext::contextWithOptions() { return std::make_shared<CIContext>(); }

CGImageRef CIContext::createCGImage(const CIImage::Ref& image, CGRect fromRect) const {
  if (!image) return nullptr;
  CGRect r = CGRectIntegral(fromRect);
  // Tested before the casts to int, which a huge or infinite side would overflow.
  if (CGRectIsEmpty(r) || r.size.width > gfx::kMaxSide || r.size.height > gfx::kMaxSide) return nullptr;
  const QImage& src = image->pixels()->impl().pixels;
  const CGRect e = image->extent();
  const int w = int(r.size.width), h = int(r.size.height);
  QImage out(w, h, QImage::Format_RGBA8888_Premultiplied);
  if (out.isNull()) return nullptr;
  out.fill(Qt::transparent);
  for (int row = 0; row < h; ++row) {
    // Core Image's y grows upward: the output's first row is the rectangle's top.
    const double ciY = r.origin.y + r.size.height - 1 - row;
    // With the blurred example and a 100 x 50 rectangle at the origin, row 0 has ciY 49 and reads
    // source row -27 + 104 - 1 - 49 = 27, just past the margin.
    int sy = int(e.origin.y + e.size.height - 1 - ciY);
    if (sy < 0 || sy >= src.height()) {
      if (!image->isInfinite()) continue;
      sy = std::clamp(sy, 0, src.height() - 1);
    }
    const uint8_t* s = src.constScanLine(sy);
    uint8_t* d = out.scanLine(row);
    for (int col = 0; col < w; ++col) {
      int sx = int(r.origin.x + col - e.origin.x);
      if (sx < 0 || sx >= src.width()) {
        if (!image->isInfinite()) continue;
        sx = std::clamp(sx, 0, src.width() - 1);
      }
      std::memcpy(d + col * 4, s + sx * 4, 4);
    }
  }
  return gfx::imageFromQImage(out);
}
