// Still-image skin retouch of the makeup library on one RGBA buffer and one
// face: skin softening and automatic spot removal. Runs are synchronous and
// leave the manager empty again; the caller serialises them.
#pragma once

#include <opencv2/core/types.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editsdk/retouch/CleanAcne.h"
#include "editsdk/retouch/KeyPts.h"
#include "editsdk/retouch/PixelAccessor.h"

class orvixSoftenAlgAlphaBlend2;

namespace MKX {

using FacePoints = std::vector<cv::Point2f>;  // 106 landmarks in image pixels

class VIX_EXPORT MKXSkinProMgr {
 public:
  MKXSkinProMgr();
  ~MKXSkinProMgr();
  MKXSkinProMgr(const MKXSkinProMgr&) = delete;
  MKXSkinProMgr& operator=(const MKXSkinProMgr&) = delete;

  // Softens the first face. strength 0 .. 1000 blends the softened copy,
  // above 1000 softens directly; strength <= 0 or no face: true, output
  // untouched. A face of fewer than 106 points: false, output untouched.
  bool PERunSkinPro(const uint8_t* input, uint8_t* output, int32_t width, int32_t height,
                    int32_t strength, const std::vector<FacePoints>& faces, const cv::Rect& faceRect);
  // Removes spots on the first face; the four tuning values go to the spot
  // detector unchanged. No face, or one of fewer than 106 points: false,
  // output untouched.
  bool PERunAutoCleanAcne(const uint8_t* input, uint8_t* output, int32_t width, int32_t height,
                          const std::vector<FacePoints>& faces, int32_t maxSpotNum,
                          float alphaBetaRatio, float darknessThres, float salencyThres);

  // ---- steps ----
  void PEFacePointsSet(int32_t left, int32_t top, int32_t right, int32_t bottom,
                       const std::vector<POINT>& leftEye, const std::vector<POINT>& rightEye,
                       const std::vector<POINT>& noseMouth, keyPts_t* keyPoints);
  void PEFacePointsClean();
  bool PEImageSet(PixelAccessor* image);
  void PEImageClean();
  PixelAccessor* PEImageGet() const { return workImage.get(); }
  bool PESkinSoften(int32_t strength, bool runFoldEyeBag);
  bool PEAutoCleanAcne(const cv::Rect& rect, int32_t maxSpots, float ratio, float darkness,
                       float saliency, int32_t side);
  // Half-size one-byte skin map of RGBA pixels for the face box.
  static std::unique_ptr<uint8_t[]> GenSkinMap(const uint8_t* pixels, int32_t w, int32_t h,
                                               int32_t left, int32_t top, int32_t right,
                                               int32_t bottom);
  void PEClean();

  // ---- landmark helpers (no state) ----
  static cv::Point fGetcvPoint(const FacePoints& landmarks, size_t i);
  static POINT fGetPOINT(const FacePoints& landmarks, size_t i);
  static POINT fMiddlePoint(POINT a, POINT b);
  static POINT fMiddlePointTwo(const FacePoints& landmarks, size_t i, size_t j);
  static POINT fCalculateCenterPointInPoints(const std::vector<POINT>& list);
  static void fSetupLeftEyePoints(std::vector<POINT>& out, const FacePoints& landmarks);
  static void fSetupRightEyePoints(std::vector<POINT>& out, const FacePoints& landmarks);
  static void fSetupMouthPoints(std::vector<POINT>& out, const FacePoints& landmarks);
  static void fFacialPoints2keyPts106(keyPts_t& out, const FacePoints& landmarks);

  // ---- read-only views for callers that inspect a step ----
  const keyPts_t* KeyPoints() const { return keyPts.get(); }
  const std::vector<POINT>* AllPoints() const { return allPts.get(); }
  const PixelAccessor* HalfSkinMap() const { return halfSkinMap.get(); }
  bool HasSoftenObject() const { return softenObj != nullptr; }
  cv::Rect FaceBox() const { return {faceLeft, faceTop, faceRight - faceLeft, faceBottom - faceTop}; }

 private:
  bool BuildFacePoints(const FacePoints& landmarks, int32_t left, int32_t top, int32_t right,
                       int32_t bottom);
  bool LoadImage(const uint8_t* input, int32_t width, int32_t height);
  void DropSoften();

  int32_t faceLeft = 0, faceTop = 0, faceRight = 0, faceBottom = 0;
  int32_t imageWidth = 0, imageHeight = 0;
  std::unique_ptr<orvixSoftenAlgAlphaBlend2> softenObj;
  std::unique_ptr<std::vector<POINT>> leftEyePts, rightEyePts, noseMouthPts, allPts;
  std::unique_ptr<keyPts_t> keyPts;
  std::unique_ptr<PixelAccessor> halfSkinMap;
  std::unique_ptr<PixelAccessor> spareImage;
  std::unique_ptr<PixelAccessor> sourceImage;
  std::unique_ptr<PixelAccessor> workImage;
  std::string note;
  CleanAcne acne;
};

}  // namespace MKX
