// One view of the images a face detector can take: a camera sample buffer,
// a bare camera pixel buffer or a still image, each with its size, row
// padding, rotation (degrees), pixel format code and pixel data.
// QVUImageData picks the source for the initialiser called and forwards to
// it. The app's detector front end takes its images by other routes; these
// are the kit's own.
//
//   auto input = QVUImageData::initWithSampleBuffer(sample, videoOrientation, deviceOrientation);
//   const uint8_t* bytes = input->getImageData();     // input->width() pixels a row, widthOffset of them padding
//   ...
//   input->releaseSampleBuffer();                      // once, when done
//
// Pixel format codes: 0 grey of a still image (and any unsupported camera
// format), 1 B, G, R; 2 R, G, B; 3 B, G, R, A; 4 A, R, G, B; 5 A, B, G, R;
// 6 R, G, B, A; 7 the luma plane of a 4:2:0 format.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/foundation/NSObject.h"
#include "platform/gl/CMSampleBuffer.h"
#include "platform/gl/CVPixelBuffer.h"
#include "platform/graphics/CGImage.h"

class QVUInputProtocol {
 public:
  virtual ~QVUInputProtocol() = default;
  // Pixels a row as the data must be stepped through, padding included.
  virtual int32_t width() const = 0;
  virtual int32_t height() const = 0;
  virtual int32_t widthOffset() const = 0;
  virtual int32_t rotation() const = 0;
  virtual uint64_t formatType() const = 0;
  virtual CVPixelBufferRef getPixelBuffer() = 0;
  virtual const uint8_t* getImageData() = 0;
  // Optional; no source here has them.
  virtual const uint8_t* getRGBAImageData() { return nullptr; }
  virtual const uint8_t* getGrayImageData() { return nullptr; }
};

// A camera frame. The sample buffer is taken over from the caller and given
// back only by releaseSampleBuffer(); the pixel address stays valid while it
// lives.
class __QVUSampleBufferRef : public NSObject, public QVUInputProtocol {
 public:
  // Orientations are the platform's numbers: video 1 portrait, 2 upside
  // down, 3 landscape right, 4 landscape left; device 1 portrait, 2 upside
  // down, 3 landscape left, 4 landscape right, anything else portrait.
  static std::shared_ptr<__QVUSampleBufferRef> initWithBuffer(CMSampleBufferRef sampleBuffer, int64_t videoOrientation,
                                                              int64_t deviceOrientation);
  // A bare pixel buffer, not kept: no pixel buffer to hand back, no padding.
  static std::shared_ptr<__QVUSampleBufferRef> initWithImageBuffer(CVImageBufferRef imageBuffer,
                                                                   int64_t videoOrientation, int64_t deviceOrientation);

  CMSampleBufferRef sampleBuffer() const { return sampleBuffer_; }
  void setSampleBuffer(CMSampleBufferRef v) { sampleBuffer_ = v; }
  int32_t width() const override { return width_; }
  void setWidth(int32_t v) { width_ = v; }
  int32_t height() const override { return height_; }
  void setHeight(int32_t v) { height_ = v; }
  int32_t widthOffset() const override { return widthOffset_; }
  void setWidthOffset(int32_t v) { widthOffset_ = v; }
  int32_t rotation() const override { return rotation_; }
  void setRotation(int32_t v) { rotation_ = v; }
  uint64_t formatType() const override { return formatType_; }
  void setFormatType(uint64_t v) { formatType_ = v; }
  const uint8_t* baseAddress() const { return baseAddress_; }
  void setBaseAddress(const uint8_t* v) { baseAddress_ = v; }

  CVPixelBufferRef getPixelBuffer() override;
  const uint8_t* getImageData() override { return baseAddress_; }
  // Gives the sample buffer back and forgets it; a second call does nothing.
  void releaseSampleBuffer();

 private:
  // Reads format, geometry and address; `padded` keeps the row padding.
  void describe(CVPixelBufferRef pixels, bool padded, int64_t videoOrientation, int64_t deviceOrientation);

  CMSampleBufferRef sampleBuffer_ = nullptr;
  int32_t width_ = 0, height_ = 0, widthOffset_ = 0, rotation_ = 0;
  uint64_t formatType_ = 0;
  const uint8_t* baseAddress_ = nullptr;
};

// A still image, seen as grey (format 0, no padding). The image is not kept
// alive by the source; once the caller lets it go, the source has nothing.
class __QVUCGImageData : public NSObject, public QVUInputProtocol {
 public:
  static std::shared_ptr<__QVUCGImageData> initWithCGImage(const CGImageRef& image, int32_t rotation = 0);
  ~__QVUCGImageData() override;

  CGImageRef imageRef() const { return imageRef_.lock(); }
  int32_t width() const override;
  int32_t height() const override;
  int32_t widthOffset() const override { return 0; }
  int32_t rotation() const override { return rotation_; }
  void setRotation(int32_t v) { rotation_ = v; }
  uint64_t formatType() const override { return 0; }
  // Made on the first call and kept: a 32-bit B, G, R, A buffer of the image.
  CVPixelBufferRef getPixelBuffer() override;
  // Made on the first call and kept: width × height grey bytes.
  const uint8_t* getImageData() override;

 private:
  std::weak_ptr<const CGImage> imageRef_;
  CVPixelBufferRef pixelBufferRef_ = nullptr;
  uint8_t* imageData_ = nullptr;
  int32_t rotation_ = 0;
};

class QVUImageData : public NSObject, public QVUInputProtocol {
 public:
  static std::shared_ptr<QVUImageData> initWithCGImage(const CGImageRef& image);
  static std::shared_ptr<QVUImageData> initWithCGImage(const CGImageRef& image, int32_t rotation);
  static std::shared_ptr<QVUImageData> initWithSampleBuffer(CMSampleBufferRef sampleBuffer,
                                                            int64_t videoSessionOrientation, int64_t deviceOrientation);
  static std::shared_ptr<QVUImageData> initWithImageBuffer(CVImageBufferRef imageBuffer, int64_t videoOrientation,
                                                           int64_t deviceOrientation);

  const std::shared_ptr<QVUInputProtocol>& output() const { return output_; }
  int32_t width() const override { return output_->width(); }
  int32_t height() const override { return output_->height(); }
  int32_t widthOffset() const override { return output_->widthOffset(); }
  int32_t rotation() const override { return output_->rotation(); }
  uint64_t formatType() const override { return output_->formatType(); }
  CVPixelBufferRef getPixelBuffer() override { return output_->getPixelBuffer(); }
  const uint8_t* getImageData() override { return output_->getImageData(); }
  const uint8_t* getRGBAImageData() override { return nullptr; }
  const uint8_t* getGrayImageData() override { return nullptr; }
  // Passed on to a camera source; nothing for a still image.
  void releaseSampleBuffer();

 private:
  explicit QVUImageData(std::shared_ptr<QVUInputProtocol> output) : output_(std::move(output)) {}
  std::shared_ptr<QVUInputProtocol> output_;
};
