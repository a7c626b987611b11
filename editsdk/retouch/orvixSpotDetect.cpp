/*
 * Finds small dark spots on the skin of one face and returns them as a full-size mask. The
 * landmarks, halved, give a face rectangle and a spot size limit; inside that rectangle a skin
 * mask and a grey picture are prepared at half resolution. Extremal regions of the grey picture
 * then pass a chain of tests on shape, skin, size, contrast and edge response. The survivors are
 * ranked if there are more than the caller wants, painted, grown by a pixel and scaled up. Spot
 * coordinates count from the rectangle's corner until the painted patch is copied into the
 * half-size mask.
 */
#include "editsdk/retouch/orvixSpotDetect.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editsdk/vix/VixMSER.h"
#include "editsdk/vix/VixZT.h"

namespace {

// The epsilons keep the ratios below finite when a gradient determinant or a ring's deviation is
// zero.
constexpr float kFltEps = 1.1920929e-7f;
constexpr double kDblEps = 2.220446049250313e-16;

float distance(cv::Point a, cv::Point b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// Face region in half-resolution pixels and the largest spot extent.
struct Region {
  cv::Rect roi;
  // Longest side, in half-resolution pixels, that a region's bounding box may have.
  int sizeLimit;
};

// A plane over the caller's rows: a stride of 0 means packed rows.
cv::Mat planeOf(const VixImg* p, int type) {
  // The Mat borrows the caller's memory, so writing through it changes the plane itself.
  const size_t step = p->strides[0] > 0 ? size_t(p->strides[0]) : size_t(cv::Mat::AUTO_STEP);
  return cv::Mat(p->height, p->width, type, p->planes[0], step);
}

Region faceRegion(const keyPts_t& k, int halfW, int halfH) {
  const float e = (distance(k.leftEye.startPt, k.leftEye.endPt) + distance(k.rightEye.startPt, k.rightEye.endPt)) * 0.5f;
  const cv::Point base = k.nose.base[k.nose.base.size() / 2];
  const float q = (distance(k.nose.leftSide.back(), base) + distance(k.nose.rightSide.back(), base)) * 0.5f;
  // With q = 30 and e = 50 the limit is min(10, 10) = 10 pixels; the smaller measure wins, so one
  // overlong landmark distance cannot raise it.
  const int S = static_cast<int>(std::min(q / 3.0f, e * 0.2f));
  const cv::Point m(int(std::lrintf(float(k.leftEye.endPt.x + k.rightEye.startPt.x) * 0.5f)),
                    int(std::lrintf(float(k.leftEye.endPt.y + k.rightEye.startPt.y) * 0.5f)));
  const auto& o = k.faceOutline.outlinePts;
  const cv::Point c = o[o.size() / 2];
  // The forehead has no landmark here, so a point is extrapolated from c through m by 0.8 of their
  // distance: m.y = 100 and c.y = 200 give 20. Clamping it into the image means the clipped
  // rectangle keeps at least this point.
  const cv::Point f(std::clamp(m.x + int(std::lrintf(float(m.x - c.x) * 0.8f)), 0, halfW - 1),
                    std::clamp(m.y + int(std::lrintf(float(m.y - c.y) * 0.8f)), 0, halfH - 1));
  const std::vector<cv::Point> corners{k.leftEye.startPt, k.rightEye.endPt, f, c, o.front(), o.back()};
  const cv::Rect B = cv::boundingRect(corners);
  // A one-point outline says nothing about the face's width, hence the wider side margin.
  const float kx = o.size() == 1 ? 0.15f : 0.01f;
  const int mx = std::max(1, static_cast<int>(float(B.width) * kx));
  const int my = std::max(1, static_cast<int>(float(B.height) * 0.05f));
  const int x0 = std::min(halfW - 1, std::max(0, B.x - mx)), y0 = std::min(halfH - 1, std::max(0, B.y - my));
  const int x1 = std::min(halfW, std::max(0, B.x + B.width + mx)), y1 = std::min(halfH, std::max(0, B.y + B.height + my));
  return {cv::Rect(x0, y0, x1 - x0, y1 - y0), S};
}

cv::Mat skinMask(const VixImg* skinMap, const VixImg* featureMask, const keyPts_t& keyPoints,
                 const keyPts_t& half, const cv::Rect& roi) {
  const int w = roi.width, h = roi.height;
  cv::Mat mask;
  // The copy leaves the caller's skin map alone and has packed rows, which the labelling below
  // needs: it is given w and h but no stride.
  planeOf(skinMap, CV_8U)(roi).copyTo(mask);
  // With the Otsu flag OpenCV computes the threshold itself and ignores the 100.
  cv::threshold(mask, mask, 100, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, {7, 7}, {-1, -1});
  // Closing fills gaps narrower than the 7 x 7 element; the default border value keeps pixels
  // beyond the mask from influencing the result.
  cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, element, {-1, -1}, 1, cv::BORDER_CONSTANT,
                   cv::morphologyDefaultBorderValue());
  std::vector<int32_t> labels(size_t(w) * h);
  const int32_t count = VixZT::bwlabel(mask.data, w, h, labels.data(), 1);
  VixZT::keepBiggestCC(labels.data(), mask.data, w, h, 2, count);
  cv::bitwise_and(mask, planeOf(featureMask, CV_8U)(roi), mask);
  if (keyPoints.faceOutline.outlinePts.size() == 33) {
    // Everything below the jaw line goes.
    const auto& o = half.faceOutline.outlinePts;
    // The polygon follows the outline from the left edge to the right and returns along the
    // bottom, shifted into the mask's coordinates.
    std::vector<cv::Point> poly{{0, o.front().y - roi.y}};
    for (const auto& p : o) poly.emplace_back(p.x - roi.x, p.y - roi.y);
    poly.emplace_back(w - 1, o.back().y - roi.y);
    poly.emplace_back(w - 1, h - 1);
    poly.emplace_back(0, h - 1);
    cv::drawContours(mask, std::vector<std::vector<cv::Point>>{poly}, 0, cv::Scalar(0), cv::FILLED, cv::LINE_8);
  }
  return mask;
}

cv::Mat greyFace(const VixImg* image, const cv::Rect& roi, int halfW, int halfH) {
  cv::Mat bgr;
  switch (image->format) {
    case VIX_FMT_RGB: cv::cvtColor(planeOf(image, CV_8UC3), bgr, cv::COLOR_RGB2BGR); break;
    case VIX_FMT_BGR: bgr = planeOf(image, CV_8UC3); break;
    case VIX_FMT_RGBA: cv::cvtColor(planeOf(image, CV_8UC4), bgr, cv::COLOR_RGBA2BGR); break;
    // The caller has refused other formats, so this is BGRA.
    default: cv::cvtColor(planeOf(image, CV_8UC4), bgr, cv::COLOR_BGRA2BGR); break;
  }
  cv::Mat half, grey;
  // The whole image is halved before the crop so that its pixels line up with the skin and feature
  // maps.
  cv::resize(bgr, half, {halfW, halfH}, 0, 0, cv::INTER_LINEAR);
  cv::cvtColor(half(roi), grey, cv::COLOR_BGR2GRAY);
  return grey;
}

bool keyPointsUsable(const keyPts_t& k) {
  return !k.nose.leftSide.empty() && !k.nose.rightSide.empty() && !k.nose.base.empty() &&
         !k.faceOutline.outlinePts.empty();
}

}  // namespace

void rankSpots(std::vector<spotParam*>& order, float darknessThreshold, float saliencyThreshold, float edgeLimit) {
  for (spotParam* s : order) {
    // Being 8 above the saliency threshold scores 2, being 32 above the darkness threshold scores
    // 3. The edge term is 1.5 at the limit and grows exponentially below it, so round spots soon
    // outrank the rest. The measurements are overwritten, so a second call would score scores.
    const float ds = (s->saliency - saliencyThreshold) * 0.125f;
    const float dd = (s->darkness - darknessThreshold) * 0.03125f;
    s->saliency = float(2 * (double(ds) * ds));
    s->darkness = float(3 * (double(dd) * dd));
    s->edge = 1.5f * std::exp(-5.0f * (s->edge - edgeLimit));
    s->score = (s->saliency + s->darkness) + s->edge;
  }
  std::sort(order.begin(), order.end(), [](const spotParam* a, const spotParam* b) { return a->score > b->score; });
}

int32_t orvixSpotDetect(VixImg* image, VixImg* spotMask, VixImg* skinMap, VixImg* featureMask,
                        const keyPts_t& keyPoints, int32_t maxSpots, float eigenRatio,
                        float darknessThreshold, float saliencyThreshold, bool markSkinMap) {
  if (!image || image->format < VIX_FMT_RGB || image->format > VIX_FMT_BGRA || !image->planes[0]) return -1;
  const int W = image->width, H = image->height;
  const int halfW = (W + 1) / 2, halfH = (H + 1) / 2;
  // Planes of other sizes, or rows shorter than their pixels, would be read or
  // written past their rows.
  auto sized = [](const VixImg* p, int w, int h, int bpp) {
    // Widening to 64 bits keeps w * bpp from overflowing; a negative stride fails the comparison.
    return p && p->planes[0] && p->width == w && p->height == h &&
           (p->strides[0] == 0 || int64_t(p->strides[0]) >= int64_t(w) * bpp);
  };
  const int bpp = image->format == VIX_FMT_RGB || image->format == VIX_FMT_BGR ? 3 : 4;
  if (!sized(image, W, H, bpp) || !sized(spotMask, W, H, 1) || !sized(skinMap, halfW, halfH, 1) ||
      !sized(featureMask, halfW, halfH, 1))
    return -1;
  cv::Mat out = planeOf(spotMask, CV_8U);
  keyPts_t half;
  facialFeaturesScaleBy2(keyPoints, half);
  // Without the nose and outline, or with a face region under the detector's
  // 3 x 3 minimum, there is nothing to look at: an empty mask.
  if (!keyPointsUsable(half) || W < 1 || H < 1) {
    out.setTo(0);
    return 0;
  }
  const Region region = faceRegion(half, halfW, halfH);
  const cv::Rect roi = region.roi;
  if (roi.width < 3 || roi.height < 3) {
    out.setTo(0);
    return 0;
  }
  const int w = roi.width, h = roi.height;
  const cv::Mat skin = skinMask(skinMap, featureMask, keyPoints, half, roi);
  const cv::Mat grey = greyFace(image, roi, halfW, halfH);

  VixZT::MSER mser(1, 3, 64, 0.5, 0.2, 200, 1.01, 0.003, 5);
  std::vector<std::vector<cv::Point>> regions;
  std::vector<cv::Rect> boxes;
  mser.detectRegions(grey, regions, boxes);

  const float r = eigenRatio;
  // Edge limit for eigenvalue ratio r: r = 10 gives 121 / 10 = 12.1.
  const float L = (r + 1) * (r + 1) / r;
  std::vector<spotParam> spots;
  spots.reserve(regions.size());
  for (size_t k = 0; k < regions.size(); ++k) {
    const cv::Rect& box = boxes[k];
    const auto& pts = regions[k];
    const float a = float(box.width) / (float(box.height) + kFltEps);
    if (a > 4 || a < 0.25f) continue;
    // One pixel off the skin mask is enough to drop the region.
    if (std::any_of(pts.begin(), pts.end(), [&](const cv::Point& p) { return skin.at<uint8_t>(p) == 0; })) continue;
    if (pts.empty() || pts.size() > 127) continue;
    const cv::Rect b = cv::boundingRect(pts);
    if (std::max(b.width, b.height) > region.sizeLimit) continue;
    // The ring around the spot is 45 % of its size on each side, at least one pixel: a 10-pixel
    // box gets 4.
    const int px = std::max(1, static_cast<int>(float(b.width) * 0.45f));
    const int py = std::max(1, static_cast<int>(float(b.height) * 0.45f));
    const int l = std::min(w - 1, std::max(0, b.x - px)), t = std::min(h - 1, std::max(0, b.y - py));
    const int rr = std::min(w, std::max(0, b.x + b.width + px)), bb = std::min(h, std::max(0, b.y + b.height + py));
    const cv::Rect pr(l, t, rr - l, bb - t);
    const cv::Mat patch = grey(pr);
    cv::Mat inMask = cv::Mat::zeros(pr.size(), CV_8U);
    for (const auto& p : pts) inMask.at<uint8_t>(p.y - t, p.x - l) = 255;
    const cv::Mat ringMask = 255 - inMask;
    cv::Scalar meanIn, sdIn, meanOut, sdOut;
    cv::meanStdDev(patch, meanIn, sdIn, inMask);
    cv::meanStdDev(patch, meanOut, sdOut, ringMask);
    // Positive when the spot is darker than its ring.
    const double dark = meanOut[0] - meanIn[0];
    const float darkness = float(dark);
    if (darkness <= darknessThreshold) continue;
    const float saliency = float(dark / (sdOut[0] + kDblEps));
    if (saliency <= saliencyThreshold) continue;
    cv::Mat gx, gy;
    cv::Sobel(patch, gx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_DEFAULT);
    cv::Sobel(patch, gy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_DEFAULT);
    const float Sxx = float(cv::sum(gx.mul(gx))[0]), Syy = float(cv::sum(gy.mul(gy))[0]);
    const float Sxy = float(cv::sum(gx.mul(gy))[0]);
    // Squared trace over determinant of the gradient matrix: 4 for equal gradients in both
    // directions, huge along a straight edge.
    const float edge = (Sxx + Syy) * (Sxx + Syy) / (Sxx * Syy - Sxy * Sxy + kFltEps);
    if (edge > L) continue;
    spots.push_back({edge, darkness, saliency, 0.0f, pts});
  }

  const int32_t m = int32_t(spots.size());
  std::vector<spotParam*> order;
  // Pointers are taken once spots is complete, since a growing vector would invalidate them.
  for (auto& s : spots) order.push_back(&s);
  if (m > maxSpots) rankSpots(order, darknessThreshold, saliencyThreshold, L);

  const int32_t n = std::min(maxSpots, m);
  cv::Mat local = cv::Mat::zeros(h, w, CV_8U);
  for (int32_t i = 0; i < n; ++i)
    for (const auto& p : order[size_t(i)]->points) local.at<uint8_t>(p) = 1;
  // The empty kernel means 3 x 3, so each spot grows by one pixel.
  cv::dilate(local, local, cv::Mat(), {-1, -1}, 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  cv::Mat halfMask = cv::Mat::zeros(halfH, halfW, CV_8U);
  local.copyTo(halfMask(roi));
  // out already has this size and type, so resize writes into the caller's rows; nearest neighbour
  // keeps the values at 0 and 1.
  cv::resize(halfMask, out, {W, H}, 0, 0, cv::INTER_NEAREST);
  // Here skinMap is written too: the grown spots become 255 in it.
  if (markSkinMap && H >= 1) planeOf(skinMap, CV_8U).setTo(255, halfMask);
  return n;
}
