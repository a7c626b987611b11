/*
 * Halves and enlarges face key points held as whole pixels. Halving rounds each coordinate and
 * appends lists to the destination; enlarging works in place on one contour and keeps it inside
 * the image.
 */
#include "editsdk/retouch/KeyPts.h"

#include <algorithm>
#include <cmath>

namespace {

// lrint follows the current rounding mode, by default to nearest with ties to even: 5 becomes 2
// and 7 becomes 4.
cv::Point half(cv::Point p) {
  return {static_cast<int>(std::lrint(p.x * 0.5f)), static_cast<int>(std::lrint(p.y * 0.5f))};
}

void appendHalved(const std::vector<cv::Point>& src, std::vector<cv::Point>& dst) {
  for (const auto& p : src) dst.push_back(half(p));
}

}  // namespace

// The four single points are overwritten while the lists grow, so start from an empty dst or old
// points remain in front.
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

// The centroid is taken before anything moves, so the order of the pushes does not matter. auxPt0
// and auxPt1 are moved but not counted in it.
void expandRegionPts(keyPts_eye& e, float fEnds, float fUpper, float fLower, float fUpperMid,
                     float fLowerMid, int32_t width, int32_t height) {
  float sx = static_cast<float>(e.startPt.x + e.endPt.x);
  float sy = static_cast<float>(e.startPt.y + e.endPt.y);
  for (const auto& p : e.upperPts) sx += static_cast<float>(p.x), sy += static_cast<float>(p.y);
  for (const auto& p : e.lowerPts) sx += static_cast<float>(p.x), sy += static_cast<float>(p.y);
  const float n = static_cast<float>(2 + e.upperPts.size() + e.lowerPts.size());
  const float cx = sx / n, cy = sy / n;
  auto push = [&](cv::Point& p, float f) {
    // With the centre at 50 and f = 1.5, 60 becomes 65; a factor below 1 pulls inwards. The cast
    // drops the fraction.
    const int x = static_cast<int>(cx + (static_cast<float>(p.x) - cx) * f);
    const int y = static_cast<int>(cy + (static_cast<float>(p.y) - cy) * f);
    // Needs a width and height of at least 1, otherwise the clamp limits cross.
    p.x = std::clamp(x, 0, width - 1);
    p.y = std::clamp(y, 0, height - 1);
  };
  push(e.startPt, fEnds);
  push(e.endPt, fEnds);
  push(e.auxPt0, fUpperMid);
  push(e.auxPt1, fLowerMid);
  // Index of the middle point: 1 of three, 2 of five. It gets its own factor, shared with the
  // matching auxiliary point.
  const size_t um = e.upperPts.size() / 2, lm = e.lowerPts.size() / 2;
  for (size_t i = 0; i < e.upperPts.size(); ++i) push(e.upperPts[i], i == um ? fUpperMid : fUpper);
  for (size_t i = 0; i < e.lowerPts.size(); ++i) push(e.lowerPts[i], i == lm ? fLowerMid : fLower);
}
