#pragma once
// Image helpers on the platform layer: pixel buffers, camera sample
// buffers, EXIF and orientation, zooming, cropping, blurs, mirroring,
// thumbnails, masks and JPEG size reduction. Class members only.
//
//   uint8_t* px = QVImageUtility::ImagePixles(img);          // RGBA premultiplied, free() it
//   auto up = QVImageUtility::fixImageOrientation(img);      // redrawn upright
//   NSData small = QVImageUtility::compressThumbImageData(jpeg, 100 * 1024);
//
// Buffers returned are malloc'd; nil results are nullptr / empty data.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"
#include "platform/gl/CMSampleBuffer.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIImage.h"

class ALAssetRepresentation;

class QVImageUtility : public NSObject {
 public:
  using Image = std::shared_ptr<UIImage>;

  static Image pixelsToImage(const uint8_t* pixels, int32_t pixelWidth, int32_t pixelHeight);
  // A BGRA camera frame as an image of scale 1.
  static Image imageFromSampleBuffer(CMSampleBufferRef sampleBuffer);
  // A bi-planar 4:2:0 frame, oriented by its "Orientation" attachment.
  static Image imageFromYUVSampleBuffer(CMSampleBufferRef sampleBuffer);
  // Sets the transform of a bitmap context (Core Graphics space, y up) so
  // that the stored pixels of an image of that stored size and orientation,
  // drawn next into (0, 0, width, height), appear upright on a canvas of the
  // displayed size.
  static void correctContext(const CGContextRef& context, size_t imageWidth, size_t imageHeight,
                             UIImageOrientation orientation);
  // The first image's properties; a Null value when the data is no image.
  static Value getEXIFFromImageData(const NSData& data);
  // w * h * 4 RGBA bytes at the CGImage's pixel size.
  static uint8_t* ImagePixles(const Image& image);
  static uint8_t* ImagePixlesGray(const Image& image);
  // One byte a pixel from R: below 10 -> 0, below 246 -> 100, else 255.
  static uint8_t* ImagePixlesR(const Image& image);
  static Image fetechImageWithAssetRepresentation(const std::shared_ptr<ALAssetRepresentation>& representation);
  static CGSize acquireImageSizeWithJpegData(const NSData& data);
  // A file URL ("file://…") or a path.
  static CGSize acquireImageSizeWithURL(const std::string& url);
  static Image getThumbnailImage(const Image& image);
  static Image maskImage(const Image& image, const Image& mask);
  // JPEG data no longer than the limit, or the smallest reached when the
  // image cannot shrink further; empty for data that is no image.
  static NSData compressThumbImageData(const NSData& data, size_t belowSize);
  static Image imageRotatedByDegrees(CGFloat degrees, const Image& image);
  static Image mirrorImage(bool mirrorX, bool mirrorY, const Image& image);
  static Image blurredImage(const Image& image, CGFloat radius);
  // The box side blurredImage uses for a radius in pixels.
  static uint32_t blurBoxSize(CGFloat pixelRadius);

  static UIImageOrientation imageOrientationFromExifOrientation(int64_t exif);
  static UIImageOrientation imageOrientationFromDeviceOrientation(int64_t deviceOrientation);
  static UIImageOrientation getImageOrientationFromRotateAngle(int64_t degrees);
  static CGAffineTransform transformForOrientation(UIImageOrientation orientation, CGSize newSize);
  static Image fixImageOrientation(const Image& image);
  static Image fixImageOrientation(UIImageOrientation orientation, const Image& image);

  static Image zoomImage(const Image& image, CGFloat width, CGFloat height);
  static Image zoomImage(const Image& image, int64_t maxPixels);
  static Image getScaleImage(const Image& image, CGFloat width);
  static Image getScaleImage(const Image& image, CGFloat width, CGFloat imageScale);
  static Image resizedImage(const Image& image, CGSize newSize, CGInterpolationQuality quality);
  static Image resizedImage(const Image& image, CGSize newSize, CGAffineTransform transform, bool drawTransposed,
                            CGInterpolationQuality quality);
  static Image croppedImage(CGRect rect, const Image& image);
  static Image croppedImage(const Image& image, UIEdgeInsets insets);
  static Image cutImage(CGRect rect, const Image& image);
  static Image cutImageFromBL(CGRect fractions, const Image& image);
  static Image croppedImageWithImage(const Image& image, CGFloat zoomScale);
  static Image clipImageToCycle(const Image& image);
};
