/*
 * Gives camera frames and still images one common shape: size, row padding, rotation, format code
 * and bytes. Camera sources read their geometry once, at creation, while a still image is
 * converted to grey or to a pixel buffer on first request and the result is kept. QVUImageData
 * wraps one such source and forwards to it. A source made from a sample buffer needs
 * releaseSampleBuffer() when the caller is done, as its destruction does not give the buffer back.
 */
#include "app/face/QVUImageData.h"

#include <cmath>

#include "app/face/QVUUtils.h"

namespace {

// How describe() has to read a pixel format.
struct Layout {
  // The number that formatType() reports; the header lists the codes.
  uint64_t code;
  int bytesPerPixel;
  // True when the pixels lie in one block and the whole-buffer calls apply; false when plane 0 has
  // to be asked instead.
  bool packed;
};

Layout layoutOf(OSType format) {
  switch (format) {
    case kCVPixelFormatType_24RGB: return {2, 3, true};
    case kCVPixelFormatType_24BGR: return {1, 3, true};
    case kCVPixelFormatType_32ARGB: return {4, 4, true};
    case kCVPixelFormatType_32BGRA: return {3, 4, true};
    case kCVPixelFormatType_32ABGR: return {5, 4, true};
    case kCVPixelFormatType_32RGBA: return {6, 4, true};
    // Planar and biplanar 4:2:0 both keep luma in plane 0 at one byte a pixel. They differ in how
    // chroma is stored, which is not read here, so one code serves all four.
    case kCVPixelFormatType_420YpCbCr8BiPlanarFullRange:
    case kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange:
    case kCVPixelFormatType_420YpCbCr8PlanarFullRange:
    case kCVPixelFormatType_420YpCbCr8Planar: return {7, 1, false};
    default: return {0, 1, false};  // accepted as it comes: plane 0, a byte a pixel
  }
}

}  // namespace

// ---------------------------------------------------------------- camera frames

std::shared_ptr<__QVUSampleBufferRef> __QVUSampleBufferRef::initWithBuffer(CMSampleBufferRef sampleBuffer,
                                                                           int64_t videoOrientation,
                                                                           int64_t deviceOrientation) {
  auto source = std::make_shared<__QVUSampleBufferRef>();
  source->sampleBuffer_ = sampleBuffer;
  // The sample buffer is stored without a retain, so the caller's reference is the one given back
  // later.
  source->describe(CMSampleBufferGetImageBuffer(sampleBuffer), true, videoOrientation, deviceOrientation);
  return source;
}

std::shared_ptr<__QVUSampleBufferRef> __QVUSampleBufferRef::initWithImageBuffer(CVImageBufferRef imageBuffer,
                                                                                int64_t videoOrientation,
                                                                                int64_t deviceOrientation) {
  auto source = std::make_shared<__QVUSampleBufferRef>();
  // No sample buffer is stored, so getPixelBuffer() returns null and releaseSampleBuffer() does
  // nothing for this source.
  source->describe(imageBuffer, false, videoOrientation, deviceOrientation);
  return source;
}

void __QVUSampleBufferRef::describe(CVPixelBufferRef pixels, bool padded, int64_t videoOrientation,
                                    int64_t deviceOrientation) {
  // Adding 360 keeps the difference from going negative, as % keeps the sign in C++: angles 0 and
  // 90 give 270, where -90 would come out otherwise.
  const double angle = QVUUtils::angleOfVideoOrientation(QVUUtils::getVideoOrientationFromDeviceOrientation(deviceOrientation)) -
                       QVUUtils::angleOfVideoOrientation(videoOrientation) + 360;
  rotation_ = static_cast<int32_t>(angle) % 360;
  // Without pixels the rotation is already set, but size, format and address keep their zero
  // defaults.
  if (!pixels) return;
  const Layout layout = layoutOf(CVPixelBufferGetPixelFormatType(pixels));
  formatType_ = layout.code;
  // The base address may be asked for only under a lock, and the unlock below must use the same
  // flag.
  CVPixelBufferLockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
  const size_t R = layout.packed ? CVPixelBufferGetBytesPerRow(pixels) : CVPixelBufferGetBytesPerRowOfPlane(pixels, 0);
  const size_t w = layout.packed ? CVPixelBufferGetWidth(pixels) : CVPixelBufferGetWidthOfPlane(pixels, 0);
  const size_t h = layout.packed ? CVPixelBufferGetHeight(pixels) : CVPixelBufferGetHeightOfPlane(pixels, 0);
  void* base = layout.packed ? CVPixelBufferGetBaseAddress(pixels) : CVPixelBufferGetBaseAddressOfPlane(pixels, 0);
  const double p = layout.bytesPerPixel;
  // Turns spare row bytes into whole pixels: a 1000-pixel row of 4-byte pixels in 4032 bytes gives
  // (4032 - 4000) / 4 = 8.
  widthOffset_ = padded ? static_cast<int32_t>(std::trunc((static_cast<double>(R) - p * static_cast<double>(w)) / p)) : 0;
  // Includes the padding just computed, 1008 in that example, so the visible width is width_ -
  // widthOffset_.
  width_ = static_cast<int32_t>(w) + widthOffset_;
  height_ = static_cast<int32_t>(h);
  baseAddress_ = static_cast<const uint8_t*>(base);
  CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
}

CVPixelBufferRef __QVUSampleBufferRef::getPixelBuffer() {
  return sampleBuffer_ ? CMSampleBufferGetImageBuffer(sampleBuffer_) : nullptr;
}

void __QVUSampleBufferRef::releaseSampleBuffer() {
  if (!sampleBuffer_) return;
  CFRelease(sampleBuffer_);
  // Clearing the pointer makes a second call return early instead of releasing twice.
  sampleBuffer_ = nullptr;
}

// ---------------------------------------------------------------- still images

std::shared_ptr<__QVUCGImageData> __QVUCGImageData::initWithCGImage(const CGImageRef& image, int32_t rotation) {
  auto source = std::make_shared<__QVUCGImageData>();
  source->imageRef_ = image;
  source->rotation_ = rotation;
  return source;
}

__QVUCGImageData::~__QVUCGImageData() {
  // Relies on getGrayData() handing over an array made with new[]. Either resource may still be
  // null if it was not requested.
  delete[] imageData_;
  CVPixelBufferRelease(pixelBufferRef_);
}

int32_t __QVUCGImageData::width() const {
  // The locked reference keeps the image alive between the test and the query; a vanished image
  // reports 0.
  auto image = imageRef_.lock();
  return image ? static_cast<int32_t>(CGImageGetWidth(image)) : 0;
}

int32_t __QVUCGImageData::height() const {
  auto image = imageRef_.lock();
  return image ? static_cast<int32_t>(CGImageGetHeight(image)) : 0;
}

CVPixelBufferRef __QVUCGImageData::getPixelBuffer() {
  // A null result is not remembered, so the next call tries again. A finished buffer outlives the
  // image, though width() and height() then report 0.
  if (!pixelBufferRef_) pixelBufferRef_ = QVUUtils::getPixelBuffer(imageRef_.lock());
  return pixelBufferRef_;
}

const uint8_t* __QVUCGImageData::getImageData() {
  // The bytes belong to this source and go with it; callers must not free them.
  if (!imageData_) imageData_ = QVUUtils::getGrayData(imageRef_.lock());
  return imageData_;
}

// ---------------------------------------------------------------- the facade

std::shared_ptr<QVUImageData> QVUImageData::initWithCGImage(const CGImageRef& image) {
  // Uses new because make_shared cannot reach the private constructor.
  return std::shared_ptr<QVUImageData>(new QVUImageData(__QVUCGImageData::initWithCGImage(image)));
}

std::shared_ptr<QVUImageData> QVUImageData::initWithCGImage(const CGImageRef& image, int32_t rotation) {
  return std::shared_ptr<QVUImageData>(new QVUImageData(__QVUCGImageData::initWithCGImage(image, rotation)));
}

std::shared_ptr<QVUImageData> QVUImageData::initWithSampleBuffer(CMSampleBufferRef sampleBuffer,
                                                                 int64_t videoSessionOrientation,
                                                                 int64_t deviceOrientation) {
  return std::shared_ptr<QVUImageData>(
      new QVUImageData(__QVUSampleBufferRef::initWithBuffer(sampleBuffer, videoSessionOrientation, deviceOrientation)));
}

std::shared_ptr<QVUImageData> QVUImageData::initWithImageBuffer(CVImageBufferRef imageBuffer, int64_t videoOrientation,
                                                                int64_t deviceOrientation) {
  return std::shared_ptr<QVUImageData>(
      new QVUImageData(__QVUSampleBufferRef::initWithImageBuffer(imageBuffer, videoOrientation, deviceOrientation)));
}

void QVUImageData::releaseSampleBuffer() {
  // The cast yields null for a still image, which makes the call do nothing there.
  if (auto camera = std::dynamic_pointer_cast<__QVUSampleBufferRef>(output_)) camera->releaseSampleBuffer();
}
