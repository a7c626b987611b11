/*
 * Draws the eyes, brows, mouth and nose of a face into a mask by writing 0 over them and leaving
 * the other pixels as they were. facialFeaturesMask works on its own copy of the key points,
 * enlarges the regions and passes them to contourMask and noseOutlineMask. These smooth the
 * outlines with a fitted polynomial where they can, fall back to the raw points where they cannot,
 * and add circles to cover the ends.
 */
#include "editsdk/retouch/FacialMask.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "editsdk/vix/VixCurve.h"

namespace {

using FPoint = VixZT::PointT<float>;

const cv::Scalar kFeature(0);

void fillPolygon(cv::Mat& mask, const std::vector<cv::Point>& pts) {
  if (pts.empty()) return;
  const std::vector<std::vector<cv::Point>> contours{pts};
  cv::drawContours(mask, contours, 0, kFeature, cv::FILLED, cv::LINE_8);
}

// Least-squares polynomial through pts sampled at count points; false when
// the fit refuses the degree (it needs 2 .. 8 and more points than that).
bool fitAndSample(const std::vector<FPoint>& pts, int degree, int count, std::vector<FPoint>& out,
                  int32_t* length = nullptr) {
  // Room for the 9 coefficients of the highest degree allowed, 8.
  float cx[9], cy[9];
  VixZT::VixBezierCurveFitting fit;
  if (degree < 2 || degree > 8) return false;
  const int32_t L = fit.BezierCurveFitting(pts.data(), int32_t(pts.size()), cx, cy, degree);
  if (L < 0) return false;
  if (length) *length = L;
  // Every sample starts out as the first coefficient pair. A count of 1 skips the interpolation,
  // which suits a caller that only wants the length.
  out.assign(size_t(count), FPoint{cx[0], cy[0]});
  if (count > 1) fit.BezierInterpolation(cx, cy, out.data(), count, degree);
  return true;
}

// Appends a smoothed version of one half outline, with four samples per input point. The degree is
// held below the number of points: 8 points with s = 3 give degree 3 and 32 samples, while 2
// points give degree 1, which is refused, so the raw points are appended.
void appendSmoothed(std::vector<cv::Point>& outline, const std::vector<cv::Point>& half, int s) {
  std::vector<FPoint> pts;
  for (const auto& p : half) pts.push_back({float(p.x), float(p.y)});
  const int n = int(pts.size());
  std::vector<FPoint> samples;
  if (!fitAndSample(pts, std::min(n - 1, s), 4 * n, samples)) {
    outline.insert(outline.end(), half.begin(), half.end());
    return;
  }
  for (const auto& q : samples) outline.emplace_back(int(q.x), int(q.y));
}

// Keeps a radius between 1 and most, so it can be drawn and also used as a divisor: 0 becomes 1,
// and 20 with a limit of 8 becomes 8.
int limitRadius(int r, int most) { return std::min(r < 2 ? 1 : r, most); }

double distance(cv::Point a, cv::Point b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

// Fills one closed region; s is the highest degree for smoothing, 0 keeps straight edges, and
// above 16 nothing is drawn.
void contourMask(cv::Mat& mask, const keyPts_eye& e, int32_t s) {
  if (s > 16) return;
  std::vector<cv::Point> outline;
  if (s != 0) {
    std::vector<cv::Point> upper{e.startPt}, lower{e.endPt};
    upper.insert(upper.end(), e.upperPts.begin(), e.upperPts.end());
    upper.push_back(e.endPt);
    // The lower points are taken backwards, so the outline runs from start to end along the top
    // and returns along the bottom. In file order the polygon would cross itself.
    lower.insert(lower.end(), e.lowerPts.rbegin(), e.lowerPts.rend());
    lower.push_back(e.startPt);
    appendSmoothed(outline, upper, s);
    appendSmoothed(outline, lower, s);
  } else {
    outline.push_back(e.startPt);
    outline.insert(outline.end(), e.upperPts.begin(), e.upperPts.end());
    outline.push_back(e.endPt);
    outline.insert(outline.end(), e.lowerPts.rbegin(), e.lowerPts.rend());
  }
  fillPolygon(mask, outline);
  // The smoothing cuts the corners; two triangles put them back.
  if (!e.upperPts.empty() && !e.lowerPts.empty()) {
    fillPolygon(mask, {e.startPt, e.upperPts.front(), e.lowerPts.front()});
    fillPolygon(mask, {e.endPt, e.upperPts.back(), e.lowerPts.back()});
  }
  // An eighth of the distance between the corners, up to 8: a region 40 wide gets circles of
  // radius 5, and one 100 wide gets 8.
  const int r = limitRadius(static_cast<int>(static_cast<float>(distance(e.startPt, e.endPt)) * 0.125f), 8);
  cv::circle(mask, e.startPt, r, kFeature, cv::FILLED, cv::LINE_8);
  cv::circle(mask, e.endPt, r, kFeature, cv::FILLED, cv::LINE_8);
}

// Covers the lower edge of the nose with overlapping circles along a line. Nothing is drawn if the
// base or either side has no points.
void noseOutlineMask(cv::Mat& mask, const keyPts_nose& nose, int32_t s) {
  if (s > 16 || nose.base.empty() || nose.leftSide.empty() || nose.rightSide.empty()) return;
  std::vector<cv::Point> line;
  // Only the last two points of each side are used. The right side is added in reverse, so the
  // line runs down the left side, across the base and up the right.
  const size_t nl = std::min<size_t>(2, nose.leftSide.size()), nr = std::min<size_t>(2, nose.rightSide.size());
  line.insert(line.end(), nose.leftSide.end() - nl, nose.leftSide.end());
  line.insert(line.end(), nose.base.begin(), nose.base.end());
  line.insert(line.end(), nose.rightSide.rbegin(), nose.rightSide.rbegin() + nr);
  const cv::Point c = nose.base[nose.base.size() / 2];
  const double d1 = distance(nose.leftSide.back(), c), d2 = distance(nose.rightSide.back(), c);
  const float halfSum = static_cast<float>((d1 + d2) * 0.5);
  int r = 0;
  bool drawn = false;
  if (s != 0) {
    // Half the mean distance from the base's middle point to the side ends, up to 11. This radius
    // is kept even if the fit fails below.
    r = limitRadius(static_cast<int>(halfSum * 0.5), 11);
    std::vector<FPoint> pts;
    for (const auto& p : line) pts.push_back({float(p.x), float(p.y)});
    std::vector<FPoint> probe;
    int32_t L = 0;
    const int degree = std::min(int(pts.size()) - 1, s);
    // A first fit with a single sample obtains the length L, which decides how many samples the
    // second fit needs.
    if (fitAndSample(pts, degree, 1, probe, &L)) {
      std::vector<FPoint> samples;
      // Two samples for each whole radius in L: L = 100 and r = 8 give 2 * 12 = 24 circles. A
      // length shorter than the radius still gives one.
      fitAndSample(pts, degree, std::max(1, 2 * (L / r)), samples);
      for (const auto& q : samples) cv::circle(mask, {int(q.x), int(q.y)}, r, kFeature, cv::FILLED, cv::LINE_8);
      drawn = true;
    }
  }
  if (!drawn) {
    // Without smoothing the radius is an eighth of the mean distance instead of half: 16 gives 2
    // rather than 8.
    if (s == 0) r = limitRadius(static_cast<int>(halfSum * 0.125), 11);
    for (const auto& p : line) cv::circle(mask, p, r, kFeature, cv::FILLED, cv::LINE_8);
  }
  if (nose.base.size() == 5) {
    auto nostril = [&](cv::Point a, cv::Point b) {
      // The midpoint of a and b, moved at right angles by a quarter of their distance. For a = (0,
      // 0) and b = (8, 0) the centre is (4, -2), which is upwards in image coordinates.
      const cv::Point m(int(std::lrint((a.x + b.x) * 0.5) + std::lrint((b.y - a.y) * 0.25)),
                        int(std::lrint((a.y + b.y) * 0.5) + std::lrint((a.x - b.x) * 0.25)));
      cv::circle(mask, m, r, kFeature, cv::FILLED, cv::LINE_8);
    };
    nostril(nose.base[0], nose.base[1]);
    nostril(nose.base[3], nose.base[4]);
  }
}

void facialFeaturesMask(cv::Mat& mask, const keyPts_t& kp) {
  keyPts_t h;
  facialFeaturesScaleBy2(kp, h);
  const int W = mask.cols, H = mask.rows;
  // The regions are enlarged before drawing and need the mask's size for it. This changes only h,
  // so the caller's key points stay as they were.
  expandRegionPts(h.leftEye, 1.2f, 1.2f, 1.3f, 1.2f, 1.8f, W, H);
  expandRegionPts(h.rightEye, 1.2f, 1.2f, 1.3f, 1.2f, 1.8f, W, H);
  expandRegionPts(h.leftBrow, 1.05f, 1.1f, 1.1f, 1.1f, 1.1f, W, H);
  expandRegionPts(h.rightBrow, 1.05f, 1.1f, 1.1f, 1.1f, 1.1f, W, H);
  expandRegionPts(h.mouth, 1.2f, 1.2f, 1.2f, 1.2f, 1.8f, W, H);
  contourMask(mask, h.leftEye, 3);
  contourMask(mask, h.rightEye, 3);
  contourMask(mask, h.leftBrow, 3);
  contourMask(mask, h.rightBrow, 3);
  // A mouth with one upper and one lower point has three points per half, just enough for degree
  // 2. Any other mouth is filled with straight edges.
  contourMask(mask, h.mouth, h.mouth.upperPts.size() == 1 && h.mouth.lowerPts.size() == 1 ? 2 : 0);
  // 6 is an upper limit, since noseOutlineMask lowers the degree to the number of points less one.
  // With fewer than two left side points the raw points are drawn instead.
  noseOutlineMask(mask, h.nose, h.nose.leftSide.size() > 1 ? 6 : 0);
}
