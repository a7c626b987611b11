#include "editsdk/retouch/KeyPts.h"

#include <cmath>

namespace {

cv::Point half(cv::Point p) {
  return {static_cast<int>(std::lrint(p.x * 0.5f)), static_cast<int>(std::lrint(p.y * 0.5f))};
}

void appendHalved(const std::vector<cv::Point>& src, std::vector<cv::Point>& dst) {
  for (const auto& p : src) dst.push_back(half(p));
}

}  // namespace

void scaleContourKeyPts(const keyPts_eye& src, keyPts_eye& dst) {
  dst.startPt = half(src.startPt);
  dst.endPt = half(src.endPt);
  dst.auxPt0 = half(src.auxPt0);
  dst.auxPt1 = half(src.auxPt1);
  appendHalved(src.upperPts, dst.upperPts);
  appendHalved(src.lowerPts, dst.lowerPts);
}

void facialFeaturesScaleBy2(const keyPts_t& s, keyPts_t& d) {
  scaleContourKeyPts(s.leftEye, d.leftEye);
  scaleContourKeyPts(s.rightEye, d.rightEye);
  scaleContourKeyPts(s.leftBrow, d.leftBrow);
  scaleContourKeyPts(s.rightBrow, d.rightBrow);
  scaleContourKeyPts(s.mouth, d.mouth);
  scaleContourKeyPts(s.spareContour, d.spareContour);
  appendHalved(s.faceOutline.outlinePts, d.faceOutline.outlinePts);
  for (int i = 0; i < 2; ++i) {
    d.pupils[i].center = half(s.pupils[i].center);
    appendHalved(s.pupils[i].pupilPts, d.pupils[i].pupilPts);
  }
  appendHalved(s.nose.leftSide, d.nose.leftSide);
  appendHalved(s.nose.rightSide, d.nose.rightSide);
  appendHalved(s.nose.base, d.nose.base);
  appendHalved(s.nose.bridge, d.nose.bridge);
}
