// One detected face as the app sees it: the library's id and score, the face
// box (pixels of the upright image the library analysed), the head pose and
// the 106 landmarks normalised to the stored image.
//
//   for (const auto& face : LightFaceDetector::sharedInstance()->runWithImage(image, true, 0, true))
//     if (face->faceRect().size.width > widest) ...
//   const std::vector<double>& xy = *face->allOrgPointNumbers();   // x0, y0, x1, y1, …
//
// As a QVUPointsSet it copies, archives, turns into a dictionary and back,
// scales, moves, rotates and re-sizes through its properties, in this order:
// faceId, confidence, faceRect, the seven organ sets, faceState,
// allOrgPoints, allOrgPointNumbers, allSmoothPoints. The face state is
// neither copied nor in the dictionary form; a record of the front end
// flattens to 212 points (allOrgPoints, then allSmoothPoints).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/face/QVFaceState.h"
#include "app/face/QVUFaceOrgans.h"
#include "app/face/QVUPointsSet.h"

class QVUFaceFeature : public QVUPointsSet {
 public:
  QVUFaceFeature();
  explicit QVUFaceFeature(CGSize imageSize);
  static Class objcClass();
  static std::shared_ptr<QVUFaceFeature> init() { return initWithImageSize(CGSizeZero); }
  static std::shared_ptr<QVUFaceFeature> initWithImageSize(CGSize size) {
    return std::make_shared<QVUFaceFeature>(size);
  }

  int64_t faceId() const { return faceId_; }
  void setFaceId(int64_t v) { faceId_ = v; }
  float confidence() const { return confidence_; }
  void setConfidence(float v) { confidence_ = v; }
  CGRect faceRect() const { return faceRect_; }
  void setFaceRect(CGRect v) { faceRect_ = v; }

  const std::shared_ptr<QVUEye>& leftEye() const { return leftEye_; }
  void setLeftEye(std::shared_ptr<QVUEye> v) { leftEye_ = std::move(v); }
  const std::shared_ptr<QVUEyeBrow>& leftEyeBrow() const { return leftEyeBrow_; }
  void setLeftEyeBrow(std::shared_ptr<QVUEyeBrow> v) { leftEyeBrow_ = std::move(v); }
  const std::shared_ptr<QVUEye>& rightEye() const { return rightEye_; }
  void setRightEye(std::shared_ptr<QVUEye> v) { rightEye_ = std::move(v); }
  const std::shared_ptr<QVUEyeBrow>& rightEyeBrow() const { return rightEyeBrow_; }
  void setRightEyeBrow(std::shared_ptr<QVUEyeBrow> v) { rightEyeBrow_ = std::move(v); }
  const std::shared_ptr<QVUNose>& nose() const { return nose_; }
  void setNose(std::shared_ptr<QVUNose> v) { nose_ = std::move(v); }
  const std::shared_ptr<QVUMouth>& mouth() const { return mouth_; }
  void setMouth(std::shared_ptr<QVUMouth> v) { mouth_ = std::move(v); }
  const std::shared_ptr<QVUFaceContour>& faceContour() const { return faceContour_; }
  void setFaceContour(std::shared_ptr<QVUFaceContour> v) { faceContour_ = std::move(v); }

  const std::shared_ptr<QVFaceState>& faceState() const { return faceState_; }
  void setFaceState(std::shared_ptr<QVFaceState> v) { faceState_ = std::move(v); }

  // The 106 landmarks, each normalised to 0..1 of the stored image.
  const QVUPointListRef& allOrgPoints() const { return allOrgPoints_; }
  void setAllOrgPoints(QVUPointListRef v) { allOrgPoints_ = std::move(v); }
  // x0, y0, x1, y1, … built from allOrgPoints on the first read and kept
  // until cleared with setAllOrgPointNumbers(nullptr).
  const std::shared_ptr<std::vector<double>>& allOrgPointNumbers();
  void setAllOrgPointNumbers(std::shared_ptr<std::vector<double>> v) { allOrgPointNumbers_ = std::move(v); }
  const QVUPointListRef& allSmoothPoints() const { return allSmoothPoints_; }
  void setAllSmoothPoints(QVUPointListRef v) { allSmoothPoints_ = std::move(v); }

 private:
  int64_t faceId_ = 0;
  float confidence_ = 0;
  CGRect faceRect_{};
  std::shared_ptr<QVUEye> leftEye_;
  std::shared_ptr<QVUEyeBrow> leftEyeBrow_;
  std::shared_ptr<QVUEye> rightEye_;
  std::shared_ptr<QVUEyeBrow> rightEyeBrow_;
  std::shared_ptr<QVUNose> nose_;
  std::shared_ptr<QVUMouth> mouth_;
  std::shared_ptr<QVUFaceContour> faceContour_;
  std::shared_ptr<QVFaceState> faceState_;
  QVUPointListRef allOrgPoints_;
  std::shared_ptr<std::vector<double>> allOrgPointNumbers_;
  QVUPointListRef allSmoothPoints_;
};
