// Core Image, only what the app renders with: an edge clamp and a Gaussian
// blur, rendered by a context into a CGImage.
//
//   auto in = CIImage::imageWithCGImage(cg);
//   auto clamp = CIFilter::filterWithName("CIAffineClamp");
//   clamp->setValue(in, kCIInputImageKey);
//   clamp->setValue(CGAffineTransformIdentity, "inputTransform");
//   auto blur = CIFilter::filterWithName("CIGaussianBlur");
//   blur->setValue(clamp->outputImage(), kCIInputImageKey);
//   blur->setValue(9.0, kCIInputRadiusKey);
//   CGImageRef out = CIContext::contextWithOptions()->createCGImage(blur->outputImage(), CGRectMake(0, 0, w, h));
//
// Coordinates are Core Image's: y up, the source image at (0, 0, w, h).
// "CIGaussianBlur" blurs with a standard deviation equal to inputRadius
// (default 10); an unclamped image grows by three deviations on each side,
// transparent outside. "CIAffineClamp" takes only the identity transform
// (others give a nil output) and repeats the edge pixels without end.
// The contexts render on the CPU; no GL context is needed.
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/CGImage.h"

#include <map>
#include <memory>
#include <string>

inline constexpr const char* kCIInputImageKey = "inputImage";
inline constexpr const char* kCIInputRadiusKey = "inputRadius";
inline constexpr const char* kCIInputTransformKey = "inputTransform";

class CIImage : public NSObject {
 public:
  using Ref = std::shared_ptr<CIImage>;
  static Ref imageWithCGImage(const CGImageRef& image);  // nullptr for nil
  // The pixels' rectangle; an edge-clamped image reaches beyond it without end.
  CGRect extent() const { return extent_; }
  bool isInfinite() const { return clamped_; }

  CIImage(CGImageRef pixels, CGRect extent, bool clamped)
      : pixels_(std::move(pixels)), extent_(extent), clamped_(clamped) {}
  const CGImageRef& pixels() const { return pixels_; }  // RGBA premultiplied, top row first

 private:
  CGImageRef pixels_;
  CGRect extent_;
  bool clamped_ = false;
};

class CIFilter : public NSObject {
 public:
  using Ref = std::shared_ptr<CIFilter>;
  // "CIGaussianBlur" or "CIAffineClamp"; nullptr otherwise.
  static Ref filterWithName(const std::string& name);
  const std::string& name() const { return name_; }
  void setValue(const CIImage::Ref& image, const std::string& key);
  void setValue(double number, const std::string& key);
  void setValue(const CGAffineTransform& transform, const std::string& key);
  void setDefaults();
  // nullptr without an input image.
  CIImage::Ref outputImage() const;

  explicit CIFilter(std::string name);

 private:
  std::string name_;
  CIImage::Ref input_;
  double radius_ = 10;
  CGAffineTransform transform_;
};

class CIContext : public NSObject {
 public:
  using Ref = std::shared_ptr<CIContext>;
  static Ref contextWithOptions();
  // The rectangle (made integral) of the image's space as a CGImage of
  // premultiplied RGBA; nullptr for nil, an empty rectangle or an unbounded one.
  CGImageRef createCGImage(const CIImage::Ref& image, CGRect fromRect) const;
};
