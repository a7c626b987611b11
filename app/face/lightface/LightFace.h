// The face library: one object, initialised once, turning one image per call
// into face records (box, score, id, five key points, 106 landmarks, head
// angles). Detect is for still photos (detect, then refine with the tracking
// model); Track is for camera frames (follow the last faces, with a full
// detection on the worker every detect_interval frames). Both smooth the
// faces against the last call's and carry ids over. One call at a time.
//
//   qvlf::LightFace face;
//   if (face.Init({0.8f, 0.4f, 60, true, false}, 1)) {
//     ImageInfo info{4, 0, w, h, w * 4, bgra};
//     std::vector<LightFaceItem> faces = face.Detect(info, 256, 0.f, 1.f);
//   }
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "app/face/lightface/AttributeModel.h"
#include "app/face/lightface/FaceDetector.h"
#include "app/face/lightface/FaceRecords.h"
#include "app/face/lightface/FaceTracker.h"
#include "app/face/lightface/LandmarkDetector.h"
#include "app/face/lightface/LightThreadPool.h"
#include "app/face/lightface/PoseEstimator.h"
#include "app/face/lightface/TimeLogger.h"

namespace qvlf {

class LightFace {
 public:
  class LightFaceInner;

  LightFace();
  ~LightFace();
  LightFace(const LightFace&) = delete;
  LightFace& operator=(const LightFace&) = delete;

  bool Init(const LightFaceParams& params, int threads);
  std::vector<LightFaceItem> Detect(const ImageInfo& image, uint32_t input_size, float smooth, float stability);
  std::vector<LightFaceItem> Track(const ImageInfo& image, uint32_t input_size, float smooth, float stability);
  // Forgets the last faces and the landmark histories, so that the next call
  // is smoothed against nothing (a new, unrelated photo).
  void ForgetFaces();

  LightFaceInner* inner() { return inner_.get(); }

 private:
  std::unique_ptr<LightFaceInner> inner_;
};

class LightFace::LightFaceInner {
 public:
  LightFaceInner();
  ~LightFaceInner();

  bool Init(const LightFaceParams& params, int threads);
  std::vector<LightFaceItem> Run(const ImageInfo& image, uint32_t input_size, float smooth, float stability,
                                 bool tracking);
  void ForgetFaces();

  bool initialised = false;
  std::atomic<bool> detection_pending{false};
  uint64_t frame_count = 0;
  uint32_t detect_interval = 0;
  std::vector<FaceBox> previous_faces;
  std::vector<FaceBox> pending_faces;
  std::mutex lock;

  std::unique_ptr<TimeLogger> logger;
  std::unique_ptr<FaceDetector> detector;
  std::unique_ptr<FaceTracker> tracker;
  std::unique_ptr<LandmarkDetector> landmark;
  std::unique_ptr<AttributeModel> attribute;
  std::unique_ptr<PoseEstimator> pose;
  std::unique_ptr<LightThreadPool> pool;

 private:
  std::vector<FaceBox> face_detection(const image_info& image, uint32_t input_size);
  std::vector<FaceBox> face_tracking(const image_info& image, uint32_t input_size);
  void wait_for_detection();

  std::condition_variable detection_done_;
};

}  // namespace qvlf
