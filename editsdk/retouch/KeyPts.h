// Face key points of the CPU retouch, built from the 106 face landmarks.
#pragma once

#include <opencv2/core/types.hpp>
#include <vector>

#include "editsdk/vix/VixComdef.h"

namespace MKX {
struct POINT {
  int32_t x;
  int32_t y;
};
}  // namespace MKX

// One closed contour: startPt, upperPts, endPt, then lowerPts reversed.
struct keyPts_eye {
  cv::Point startPt;
  cv::Point endPt;
  cv::Point auxPt0;
  cv::Point auxPt1;
  std::vector<cv::Point> upperPts;
  std::vector<cv::Point> lowerPts;
};

struct keyPts_faceOutline {
  std::vector<cv::Point> outlinePts;
};

struct keyPts_pupil {
  cv::Point center;
  std::vector<cv::Point> pupilPts;
};

struct keyPts_nose {
  std::vector<cv::Point> leftSide;
  std::vector<cv::Point> rightSide;
  std::vector<cv::Point> base;
  std::vector<cv::Point> bridge;
};

struct keyPts_t {
  keyPts_eye leftEye;
  keyPts_eye rightEye;
  keyPts_eye leftBrow;
  keyPts_eye rightBrow;
  keyPts_eye mouth;
  keyPts_eye spareContour;
  keyPts_faceOutline faceOutline;
  keyPts_pupil pupils[2];
  keyPts_nose nose;
};

// Appends to dst a copy of src with every coordinate halved (ties to even).
VIX_EXPORT void facialFeaturesScaleBy2(const keyPts_t& src, keyPts_t& dst);
VIX_EXPORT void scaleContourKeyPts(const keyPts_eye& src, keyPts_eye& dst);

// Pushes the contour's points away from its centroid by per-role factors and
// clamps them to 0 .. width - 1, 0 .. height - 1.
VIX_EXPORT void expandRegionPts(keyPts_eye& contour, float fEnds, float fUpper, float fLower,
                                float fUpperMid, float fLowerMid, int32_t width, int32_t height);
