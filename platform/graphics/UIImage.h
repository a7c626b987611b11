// UIImage: a CGImage with a scale (pixels per point) and an orientation that
// is applied when the image is drawn; named images; PNG and JPEG data.
//
//   auto img = UIImage::imageNamed("返回");                 // main bundle, "@2x"/"@3x" by screen scale
//   auto tpl = img->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate);
//   auto raw = UIImage::imageWithData(jpegBytes);           // orientation from EXIF, CGImage as stored
//   img->size();                                           // points, orientation applied
//   NSData png = UIImagePNGRepresentation(img);            // stored pixels (orientation not kept)
//   NSData jpg = UIImageJPEGRepresentation(img, 0.8);      // EXIF orientation kept
//
// Empty data means nil. Drawing goes into UIGraphicsGetCurrentContext(),
// whose user space is expected to be UIKit's (y down); template images draw
// their own pixels there (tinting is the image view's business, see
// imageWithTintColor). Resizable images keep their cap insets (points) fixed
// and stretch the rest (both resizing modes stretch).
#pragma once

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSObject.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGImage.h"

#include <memory>
#include <string>

class UIColor;

enum UIImageOrientation {
  UIImageOrientationUp = 0,
  UIImageOrientationDown = 1,
  UIImageOrientationLeft = 2,
  UIImageOrientationRight = 3,
  UIImageOrientationUpMirrored = 4,
  UIImageOrientationDownMirrored = 5,
  UIImageOrientationLeftMirrored = 6,
  UIImageOrientationRightMirrored = 7,
};
enum UIImageRenderingMode {
  UIImageRenderingModeAutomatic = 0,
  UIImageRenderingModeAlwaysOriginal = 1,
  UIImageRenderingModeAlwaysTemplate = 2,
};
enum UIImageResizingMode { UIImageResizingModeTile = 0, UIImageResizingModeStretch = 1 };

// The orientation an EXIF orientation value (1…8) stands for; up for others.
UIImageOrientation UIImage_orientationFromExif(int64_t exif);

// 2 or 3 for a file name (extension aside) ending in "@2x" or "@3x", else 1.
CGFloat UIImage_scaleOfFileName(const std::string& path);

class QTransform;

class UIImage : public NSObject {
 public:
  // nullptr for a nil CGImage.
  static std::shared_ptr<UIImage> imageWithCGImage(const CGImageRef& image, CGFloat scale = 1,
                                                   UIImageOrientation orientation = UIImageOrientationUp);
  // Scale from an "@2x"/"@3x" suffix of the file name; nullptr when unreadable.
  static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::string& path);
  static std::shared_ptr<UIImage> imageWithData(const NSData& data, CGFloat scale = 1);
  // From the main bundle (or the given one): "<name>@<s>x.png" for the screen
  // scale s first, then the other scales, then "<name>.png" (or the name's own
  // extension; "jpg" is tried after "png"). Cached; nullptr when missing.
  static std::shared_ptr<UIImage> imageNamed(const std::string& name);
  static std::shared_ptr<UIImage> imageNamed(const std::string& name, const std::shared_ptr<NSBundle>& bundle);

  CGSize size() const;  // points
  CGFloat scale() const { return scale_; }
  UIImageOrientation imageOrientation() const { return orientation_; }
  const CGImageRef& CGImage() const { return cgImage_; }
  UIImageRenderingMode renderingMode() const { return renderingMode_; }
  std::shared_ptr<UIImage> imageWithRenderingMode(UIImageRenderingMode mode) const;
  UIEdgeInsets capInsets() const { return capInsets_; }
  UIImageResizingMode resizingMode() const { return resizingMode_; }
  std::shared_ptr<UIImage> resizableImageWithCapInsets(UIEdgeInsets insets) const;
  std::shared_ptr<UIImage> resizableImageWithCapInsets(UIEdgeInsets insets, UIImageResizingMode mode) const;
  // The image's shape in one colour (its alpha times the colour), same scale
  // and orientation, rendering mode always-original.
  std::shared_ptr<UIImage> imageWithTintColor(const std::shared_ptr<UIColor>& color) const;

  // Into the current context, orientation applied, normal blend at alpha 1
  // unless given.
  void drawInRect(CGRect rect) const;
  void drawInRect(CGRect rect, CGBlendMode blendMode, CGFloat alpha) const;
  // A picture drawn at under half its pixels is averaged down first, at each
  // draw. For a view that draws one at one size again and again: the average
  // drawInRect(rect) in the current context goes through (nullptr when it
  // draws the picture itself), and the draw through a kept one, with the
  // same pixels (a plain draw when it is not the one this rect needs now).
  std::shared_ptr<UIImage> reductionForDrawingInRect(CGRect rect) const;
  bool isReductionForDrawingInRect(const std::shared_ptr<UIImage>& reduction, CGRect rect) const;
  void drawInRect(CGRect rect, const std::shared_ptr<UIImage>& reduction) const;
  void drawAtPoint(CGPoint point) const;
  void drawAtPoint(CGPoint point, CGBlendMode blendMode, CGFloat alpha) const;

  UIImage(CGImageRef image, CGFloat scale, UIImageOrientation orientation);

 private:
  CGImageRef cgImage_;
  CGFloat scale_ = 1;
  UIImageOrientation orientation_ = UIImageOrientationUp;
  UIImageRenderingMode renderingMode_ = UIImageRenderingModeAutomatic;
  UIEdgeInsets capInsets_;
  UIImageResizingMode resizingMode_ = UIImageResizingModeTile;
  bool capped() const;  // drawn in nine parts
  QTransform pixelsToRect(CGRect rect, double pixelWidth, double pixelHeight) const;

  int64_t reducedFrom_ = 0;  // a reduction: the cache key of the pixels it averages
};

// PNG of the stored pixels (straight alpha); empty for nil.
NSData UIImagePNGRepresentation(const std::shared_ptr<UIImage>& image);
// JPEG at quality 0…1 (clamped) with the orientation as EXIF; alpha is
// dropped (transparent parts come out black); empty for nil.
NSData UIImageJPEGRepresentation(const std::shared_ptr<UIImage>& image, CGFloat quality);
