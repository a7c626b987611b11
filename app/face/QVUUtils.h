// Class-level helpers of the face kit: bitmaps of a still image, camera
// orientations, and an overlay of face points for looking at results.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/face/QVUPointsSet.h"
#include "platform/gl/CVPixelBuffer.h"
#include "platform/graphics/UIImage.h"

class QVUUtils {
 public:
  // width × height grey bytes, rows of width bytes; the caller frees them
  // with delete[]. nullptr without an image.
  static uint8_t* getGrayData(const CGImageRef& image);
  // width × height × 4 bytes, premultiplied, B, G, R, A; delete[] them.
  static uint8_t* getRGBAData(const CGImageRef& image);
  // width × height × 4 bytes, premultiplied, R, G, B, A.
  static NSData getData(const CGImageRef& image);
  // A new 32-bit B, G, R, A buffer of the image (the bytes in that order);
  // nullptr when it cannot be made. Release it with CVPixelBufferRelease.
  static CVPixelBufferRef getPixelBuffer(const CGImageRef& image);

  static int64_t getVideoOrientationFromDeviceOrientation(int64_t orientation);
  static double angleOfVideoOrientation(int64_t orientation);
  static double getRotationWithStartOrientation(int64_t start, int64_t end);
  static int64_t detectRotationInCaptureOrientation(int64_t orientation);
  static CGPoint normalizePoint(CGPoint point, CGSize size);

  // The image (scale 1) with a small green square at every point of every set.
  static std::shared_ptr<UIImage> drawPointInImage(const std::shared_ptr<UIImage>& image,
                                                   const std::vector<std::shared_ptr<QVUPointsSet>>& sets);
};
