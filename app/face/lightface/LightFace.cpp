/*
 * Takes a frame through one pipeline: boxes from the detector or tracker, smoothing and ids
 * against the last call, then landmarks, pose and attributes. Run gives nothing until Init has
 * succeeded; Detect and Track both end there and differ only in how the boxes are found.
 * previous_faces carries the state between calls. In tracking mode a worker runs the detector and
 * hands its boxes over through pending_faces, under lock, while detection_pending marks the
 * detector as taken.
 */
#include "app/face/lightface/LightFace.h"

#include <cstdio>

namespace qvlf {

LightFace::LightFace() : inner_(std::make_unique<LightFaceInner>()) {}
LightFace::~LightFace() = default;

bool LightFace::Init(const LightFaceParams& params, int threads) { return inner_->Init(params, threads); }

std::vector<LightFaceItem> LightFace::Detect(const ImageInfo& image, uint32_t input_size, float smooth,
                                             float stability) {
  return inner_->Run(image, input_size, smooth, stability, false);
}

std::vector<LightFaceItem> LightFace::Track(const ImageInfo& image, uint32_t input_size, float smooth,
                                            float stability) {
  return inner_->Run(image, input_size, smooth, stability, true);
}

void LightFace::ForgetFaces() { inner_->ForgetFaces(); }

LightFace::LightFaceInner::LightFaceInner()
    : logger(std::make_unique<TimeLogger>()),
      detector(std::make_unique<FaceDetector>()),
      tracker(std::make_unique<FaceTracker>()),
      landmark(std::make_unique<LandmarkDetector>()),
      attribute(std::make_unique<AttributeModel>()),
      pose(std::make_unique<PoseEstimator>()),
      pool(std::make_unique<LightThreadPool>(1)) {}

LightFace::LightFaceInner::~LightFaceInner() {
  initialised = false;
  // A detection still queued or running uses the detector and the pending
  // list: let the worker finish before anything it touches goes away.
  pool.reset();
  previous_faces.clear();
  pending_faces.clear();
  detector->Release();
  tracker->Release();
  landmark->Release();
  attribute->Release();
}

bool LightFace::LightFaceInner::Init(const LightFaceParams& params, int threads) {
  logger->Start();
  detect_interval = params.detect_interval;
  bool ok = true;
  // Each step runs only if those before it succeeded, so later models stay unloaded after a
  // failure. Landmark and attribute models that were not asked for stay uninitialised, and Run
  // skips them.
  auto load = [&](const char* label, auto&& step) {
    if (!ok) return;
    logger->Start();
    ok = step();
    logger->Stop("%s", label);
  };
  load("Load Face Model", [&] { return detector->Init(params, threads); });
  load("Load Tracking Model", [&] { return tracker->Init(threads); });
  if (params.landmark) load("Load Landmark Model", [&] { return landmark->Init(threads); });
  if (params.attribute) load("Load Attribute Model", [&] { return attribute->Init(threads); });
  if (ok) initialised = true;
  logger->Stop("Init");
  return ok;
}

void LightFace::LightFaceInner::ForgetFaces() {
  previous_faces.clear();
  landmark->history.clear();
  landmark->history2.clear();
}

std::vector<LightFaceItem> LightFace::LightFaceInner::Run(const ImageInfo& info, uint32_t input_size, float smooth,
                                                          float stability, bool tracking) {
  if (!initialised || info.order == kNoFormat) return {};
  logger->Start();
  image_info image;
  image.format = info.order;
  image.data = info.pixel;
  image.rotation = RotationToDegrees(static_cast<uint32_t>(info.direction));
  image.width = info.width;
  image.height = info.height;
  image.stride = info.row_length;

  const std::vector<FaceBox> faces = tracking ? face_tracking(image, input_size) : face_detection(image, input_size);
  std::vector<FaceBox> smoothed;
  // Smoothing and ids both need the last call's faces, so previous_faces is replaced only after
  // them. The tracker follows these smoothed boxes on the next Track.
  SmoothFaceBoxes(previous_faces, faces, smoothed, 0.85f);
  AssignFaceIds(previous_faces, smoothed);
  previous_faces = smoothed;

  std::vector<LightFaceItem> items;
  // The items are copies: what the later models change in them does not reach previous_faces.
  for (const FaceBox& f : previous_faces) {
    LightFaceItem item;
    item.x1 = f.x1, item.y1 = f.y1, item.x2 = f.x2, item.y2 = f.y2;
    item.score = f.score;
    item.id = f.id;
    for (int k = 0; k < 5; ++k) item.key_points[k] = f.key_points[k];
    items.push_back(item);
  }
  if (landmark->IsInitialized()) {
    logger->Start();
    const bool placed = landmark->Run(image, items, smooth, stability);
    logger->Stop("Landmark Inference");
    // The pose is computed from the landmarks, so it is skipped when none were placed.
    if (placed) {
      logger->Start();
      pose->Run(items);
      logger->Stop("Pose Estimation");
    }
  }
  if (attribute->IsInitialized()) {
    logger->Start();
    attribute->Run(image, items);
    logger->Stop("Attributes Inference");
  }
  logger->Stop("Total");
  return items;
}

void LightFace::LightFaceInner::wait_for_detection() {
  std::unique_lock<std::mutex> guard(lock);
  // The worker clears the flag while holding the same lock, so its wake-up cannot slip in between
  // the test and the wait.
  detection_done_.wait(guard, [this] { return !detection_pending.load(); });
}

std::vector<FaceBox> LightFace::LightFaceInner::face_detection(const image_info& image, uint32_t input_size) {
  logger->Start();
  // The detector serves one thread at a time: a tracking-mode detection still
  // on the worker finishes first.
  wait_for_detection();
  const std::vector<FaceBox> found = detector->Detect(image, input_size);
  std::vector<FaceBox> refined = tracker->Track(image, found);
  logger->Stop("Face Detection");
  return refined;
}

std::vector<FaceBox> LightFace::LightFaceInner::face_tracking(const image_info& image, uint32_t input_size) {
  // With an interval of 60 a detection is due on frames 0, 60 and 120; if one is still pending at
  // frame 60, the next chance is 120. An interval of 0 would divide by zero, so the frame count
  // itself is tested and only frame 0 detects.
  const uint64_t remainder = detect_interval ? frame_count % detect_interval : frame_count;
  if (remainder == 0 && !detection_pending.load()) {
    detection_pending = true;
    logger->Start();
    // The frame is read here, on the caller's thread, since its pixels may be gone by the time the
    // worker runs.
    const bool prepared = detector->SetInput(image, input_size);
    logger->Stop("Face Detection");
    if (!prepared) {
      std::fputs("Set Input for Face Detection Failed.", stderr);
      // Left set, the flag would make wait_for_detection block for ever. frame_count is not
      // advanced either, so the next Track tries again.
      detection_pending = false;
      return {};
    }
    pool->commit([this] {
      std::vector<FaceBox> found = detector->Run();
      {
        std::lock_guard<std::mutex> guard(lock);
        pending_faces.insert(pending_faces.end(), found.begin(), found.end());
        detection_pending = false;
      }
      detection_done_.notify_all();
    });
  }
  logger->Start();
  std::vector<FaceBox> faces = tracker->Track(image, previous_faces);
  logger->Stop("Face Tracking");
  {
    std::lock_guard<std::mutex> guard(lock);
    // These boxes come from the frame that started the detection and join whichever call first
    // finds them here, often a later one.
    if (!pending_faces.empty()) {
      MergeNewFaces(faces, pending_faces, 0.4f);
      pending_faces.clear();
    }
  }
  ++frame_count;
  return faces;
}

}  // namespace qvlf
