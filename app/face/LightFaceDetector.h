// The app's door into the face library: one shared object that describes a
// still image or a camera buffer to the library and turns its results into
// QVUFaceFeature records.
//
//   auto faces = LightFaceDetector::sharedInstance()->runWithImage(photo, true, 0, true);
//   if (faces.empty()) faces = LightFaceDetector::sharedInstance()->runWithImage(photo, false, 0, true);
//
// Runs are serialised: two threads may call at once and each gets the
// library to itself. Every still image starts afresh (no smoothing against
// the last photo); camera buffers are followed from frame to frame.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "app/face/QVUFaceFeature.h"
#include "app/face/lightface/FaceRecords.h"
#include "platform/foundation/NSObject.h"
#include "platform/gl/CVPixelBuffer.h"
#include "platform/graphics/UIImage.h"

class LightFaceDetector : public NSObject {
 public:
  static std::shared_ptr<LightFaceDetector> sharedInstance();
  // A detector of its own, set up; the shared instance is made with it. The
  // app's runs use one thread; benches may ask for more.
  static std::shared_ptr<LightFaceDetector> init(int threads = 1);
  ~LightFaceDetector() override;

  void setup();
  void setup(int threads);
  std::vector<std::shared_ptr<QVUFaceFeature>> runWithImage(const std::shared_ptr<UIImage>& image, bool isRGBA,
                                                            int64_t rotation, bool isFront);
  // The buffer must be packed 32-bit B, G, R, A; any other gives no faces.
  std::vector<std::shared_ptr<QVUFaceFeature>> runWithBuffer(CVPixelBufferRef buffer, int64_t rotation, bool isFront);
  std::shared_ptr<QVUFaceFeature> transformResult(const LightFaceItem& item, CGSize size, bool isFront,
                                                  int32_t rotation, bool isBuffer);
  static CGPoint tranforomPointToFacePlus(CGPoint point, int32_t rotation);
  // The library's direction code for a rotation in degrees.
  static int32_t rotationCode(int64_t rotation, bool isFront, bool isBuffer);

  void* detector() const { return detector_; }
  void setDetector(void* v) { detector_ = v; }
  const ImageInfo& imageInfo() const { return imageInfo_; }
  void setImageInfo(const ImageInfo& v) { imageInfo_ = v; }
  double smooth() const { return smooth_; }
  void setSmooth(double v) { smooth_ = v; }
  double stablility() const { return stablility_; }
  void setStablility(double v) { stablility_ = v; }

 private:
  void* detector_ = nullptr;  // the owned qvlf::LightFace
  ImageInfo imageInfo_{};
  double smooth_ = 0;
  double stablility_ = 1;
  std::mutex run_;
  std::vector<uint8_t> bitmap_;  // the still image's bytes for the library, reused
};
