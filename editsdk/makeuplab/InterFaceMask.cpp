/*
 * Turns one face's landmarks, or the pixels around its mouth, into 8-bit masks and the rectangles
 * that place them. The lip and teeth masks share one path: landmark ids become an outline, the
 * outline yields a grown box, and its points are moved into that box at the requested scale,
 * smoothed and filled. The box has to be taken before the points are moved, since the move
 * overwrites them. The pixel masks instead desaturate a rectangle of the image and end in a tone
 * curve applied in place. No state is kept between calls.
 */
#include "editsdk/makeuplab/InterFaceMask.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/CosmeticsUtil.h"
#include "editsdk/makeuplab/MathUtility.h"
#include "editsdk/makeuplab/PSCurve.h"

namespace QVMakeUpLab {

namespace {

// Where the adapter's groups keep each landmark the masks read.
constexpr int kLipsUp[10] = {84, 85, 86, 87, 88, 89, 90, 99, 98, 97};
// The mouth corners 84 and 90 stand in both lip tables, at slots 0 and 6. The lookup tests the
// upper table first, so lips_up supplies them for every outline.
constexpr int kLipsDown[10] = {84, 95, 94, 93, 92, 91, 90, 101, 102, 103};
constexpr int kEyeLeft[9] = {104, 55, 54, 72, 53, 52, 57, 73, 56};
// Both eye tables use the same slots: 1 and 5 are the ends of the width IsEyeOpen measures, 3 and
// 7 the two lids of its gap.
constexpr int kEyeRight[9] = {105, 58, 59, 75, 60, 61, 62, 76, 63};

// Landmark k as the groups hold it; the inner-lip corners 96 and 100 come
// from the working landmarks.
cv::Point_<float> landmark(const FaceFeatureAdapter* face, int k) {
  for (int i = 0; i < 10; ++i) {
    if (kLipsUp[i] == k) return face->lips_up[i];
    if (kLipsDown[i] == k) return face->lips_down[i];
  }
  for (int i = 0; i < 9; ++i) {
    if (kEyeLeft[i] == k) return face->eye_left[i];
    if (kEyeRight[i] == k) return face->eye_right[i];
  }
  // An id found in none of the four tables is used directly as an index into features.
  return face->features[k];
}

float landmarkDistance(const FaceFeatureAdapter* face, int a, int b) {
  return Distance(landmark(face, a), landmark(face, b));
}

// Mouth outlines: the upper one runs along the inner upper lip when the
// mouth is open, along the inner lower lip when it is closed.
const std::vector<int> kUpperOpen = {84, 85, 86, 87, 88, 89, 90, 100, 99, 98, 97, 96};
// Same length as the open outline, so one step table serves both. It shares 101 to 103 with the
// lower lip, which leaves no slit between the lips of a closed mouth.
const std::vector<int> kUpperClosed = {84, 85, 86, 87, 88, 89, 90, 100, 101, 102, 103, 96};
const std::vector<int> kLower = {84, 95, 94, 93, 92, 91, 90, 101, 102, 103};
const std::vector<int> kTeeth = {84, 97, 98, 99, 90, 101, 102, 103};

// Points inserted between outline points i and i + 1 by the smoother.
const std::vector<int> kUpperFine = {4, 3, 2, 2, 3, 4, 1, 4, 4, 4, 4, 1};
// Entries 6 and 11 are the edges 90–100 and 96–84, between outer and inner mouth corners; they
// take one point in both tables.
const std::vector<int> kUpperCoarse = {2, 1, 1, 1, 1, 2, 1, 2, 2, 2, 2, 1};
const std::vector<int> kLowerFine(12, 4);
const std::vector<int> kLowerCoarse(12, 3);
const std::vector<int> kTeethSteps(12, 2);
constexpr float kSmoothness = 0.6f;

std::vector<cv::Point_<int>> outline(const FaceFeatureAdapter* face, const std::vector<int>& ids) {
  std::vector<cv::Point_<int>> out;
  for (int k : ids) {
    const cv::Point_<float> p = landmark(face, k);
    // Truncates toward zero, so 120.9 becomes 120; the teeth outline is rounded instead.
    out.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
  }
  return out;
}

void mouthOutlines(FaceFeatureAdapter* face, std::vector<cv::Point_<int>>& upper,
                   std::vector<cv::Point_<int>>& lower) {
  // The closed outline on an open mouth would cover the gap between the lips as well.
  upper = outline(face, InterFaceMask::IsMouthOpen(face) ? kUpperOpen : kUpperClosed);
  lower = outline(face, kLower);
}

// The box (left, top)–(right, bottom) grown about its centre by a along its
// longer side and b along the other.
cv::Rect grownBox(int left, int top, int right, int bottom, float a, float b) {
  const float w = static_cast<float>(std::abs(right - left)), h = static_cast<float>(std::abs(bottom - top));
  float horizontal = a, vertical = b;
  // The factors follow the longer side, so a tall box takes a vertically. A 100 × 40 box at (0, 0)
  // with a = 0.3 and b = 0.7 becomes 130 × 68 at (-15, -14).
  if (w < h) std::swap(horizontal, vertical);
  const int cx = static_cast<int>(left + w / 2), cy = static_cast<int>(top + h / 2);
  const float W = static_cast<float>(w * (1.0 + horizontal)), H = static_cast<float>(h * (1.0 + vertical));
  // Not clipped to the image: near an edge the origin can be negative or the box can reach past
  // the far side.
  return {static_cast<int>(cx - W / 2), static_cast<int>(cy - H / 2), static_cast<int>(W), static_cast<int>(H)};
}

// Outline points relative to the rectangle, scaled and truncated.
void intoRect(std::vector<cv::Point_<int>>& points, const cv::Rect& rect, float scale) {
  for (cv::Point_<int>& p : points)
    p = {static_cast<int>((p.x - rect.x) * scale), static_cast<int>((p.y - rect.y) * scale)};
}

// A zeroed mask of the rectangle at the scale; false (mask emptied) when it
// has no pixel.
bool scaledMask(const cv::Rect& rect, float scale, int type, cv::Mat& mask) {
  const int cols = static_cast<int>(rect.width * scale), rows = static_cast<int>(rect.height * scale);
  // Emptying the mask drops whatever the caller passed in, so that empty() reliably signals that
  // nothing was drawn.
  if (cols <= 0 || rows <= 0) {
    mask = cv::Mat();
    return false;
  }
  mask = cv::Mat::zeros(rows, cols, type);
  return true;
}

void fill(cv::Mat& mask, const std::vector<std::vector<cv::Point_<int>>>& contours, int index,
          const cv::Scalar& colour) {
  // Thickness -1 fills the interior; an index of -1 draws all the contours instead of one.
  cv::drawContours(mask, contours, index, colour, -1, cv::LINE_AA);
}

// The odd kernel size of min(rows, columns) / 50 × factor × scale.
int oddKernel(const cv::Mat& mask, float factor, float scale) {
  // GaussianBlur accepts only odd sizes. A shorter side of 200 with factor 2 at scale 1 gives 8,
  // raised to 9; a tiny mask gives 0, raised to 1, which leaves the image unchanged.
  int k = static_cast<int>(std::min(mask.rows, mask.cols) / 50.0 * factor * scale);
  if (k % 2 == 0) ++k;
  return k;
}

void toneCurve(cv::Mat& mask, const std::vector<cv::Point_<int>>& points, bool invert) {
  // The curve walks the bytes as one unbroken run, so a mask with padded rows is left as it is.
  // Channels count as extra columns and all go through the same curve.
  if (mask.empty() || !mask.isContinuous()) return;
  InterFaceMask::RunPsCurve(mask.data, mask.cols * mask.channels(), mask.rows, points, invert);
}

}  // namespace

bool InterFaceMask::IsMouthOpen(FaceFeatureAdapter* face) {
  const float gap = landmarkDistance(face, 98, 102);
  const float lower = landmarkDistance(face, 102, 93);
  // With a lower lip 10 thick, a gap of 5 still counts as closed and 6 as open. Being a ratio, the
  // test does not depend on the size of the face.
  return static_cast<double>(gap) > 0.5 * static_cast<double>(lower);
}

bool InterFaceMask::IsEyeOpen(FaceFeatureAdapter* face, bool left) {
  const float width = left ? landmarkDistance(face, 55, 52) : landmarkDistance(face, 58, 61);
  const float gap = left ? landmarkDistance(face, 72, 73) : landmarkDistance(face, 75, 76);
  // An eye 40 wide is open once its lids are more than 6 apart.
  return static_cast<double>(gap) > 0.15 * static_cast<double>(width);
}

cv::Rect InterFaceMask::GetMouthRect(const std::vector<cv::Point_<int>>& upper,
                                     const std::vector<cv::Point_<int>>& lower, float a, float b) {
  if (upper.empty() && lower.empty()) return {};
  // Seeded from a real point of whichever list has one, so that neither the origin nor an empty
  // list can stretch the box.
  const cv::Point_<int> first = upper.empty() ? lower.front() : upper.front();
  int left = first.x, right = first.x, top = first.y, bottom = first.y;
  for (const auto* list : {&upper, &lower})
    for (const cv::Point_<int>& p : *list) {
      left = std::min(left, p.x), right = std::max(right, p.x);
      top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
  return grownBox(left, top, right, bottom, a, b);
}

cv::Rect GetScaleROI(const std::vector<cv::Point_<float>>& points, float s) {
  if (points.empty()) return {};
  float left = points[0].x, right = points[0].x, top = points[0].y, bottom = points[0].y;
  for (const cv::Point_<float>& p : points) {
    left = std::min(left, p.x), right = std::max(right, p.x);
    top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  }
  // The bounds are truncated to whole pixels before growing. With equal factors it does not matter
  // which side is longer.
  return grownBox(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom),
                  s, s);
}

cv::Rect InterFaceMask::GetMouthROI(FaceFeatureAdapter* face) {
  std::vector<cv::Point_<int>> upper, lower;
  mouthOutlines(face, upper, lower);
  // Grows the shorter side by 0.4 where GetMouthMask uses 0.7, so this box does not line up with a
  // lip mask; place the mask with the rectangle returned alongside it.
  return GetMouthRect(upper, lower, 0.3f, 0.4f);
}

void InterFaceMask::GetMouthMask(cv::Rect& rect, FaceFeatureAdapter* face, bool twoChannels, cv::Mat& mask,
                                 float scale) {
  std::vector<cv::Point_<int>> upper, lower;
  mouthOutlines(face, upper, lower);
  // Measured on the image points, before intoRect rewrites them relative to it. The caller
  // receives it even when the mask turns out empty.
  rect = GetMouthRect(upper, lower, 0.3f, 0.7f);
  // The real-time half-size mask takes the coarse subdivision.
  const bool fine = scale >= 0.95f;
  intoRect(upper, rect, scale);
  intoRect(lower, rect, scale);
  // Local copies, so the smoother never works on the shared tables.
  std::vector<int> upperSteps = fine ? kUpperFine : kUpperCoarse, lowerSteps = fine ? kLowerFine : kLowerCoarse;
  std::vector<std::vector<cv::Point_<int>>> smooth(2);
  BezierUtility::Bezier3XPoly(upper, smooth[0], upperSteps, kSmoothness);
  BezierUtility::Bezier3XPoly(lower, smooth[1], lowerSteps, kSmoothness);
  if (!scaledMask(rect, scale, twoChannels ? CV_8UC2 : CV_8UC1, mask)) return;
  // The lower lip is filled second, and its colour holds 0 in channel 0, so pixels it fully covers
  // belong to the lower lip alone.
  if (twoChannels) {
    fill(mask, smooth, 0, cv::Scalar(255, 0));
    fill(mask, smooth, 1, cv::Scalar(0, 255));
  } else {
    fill(mask, smooth, -1, cv::Scalar(255));
  }
}

void InterFaceMask::GetMouthNormalMask(FaceFeatureAdapter* face, cv::Rect& rect, cv::Mat& mask, bool twoChannels,
                                       float scale, float blurFactor, bool erode, float erodeFactor) {
  cv::Mat lips;
  GetMouthMask(rect, face, twoChannels, lips, scale);
  if (lips.empty()) {
    mask = cv::Mat();
    return;
  }
  const int k = oddKernel(lips, blurFactor, scale);
  cv::Mat blurred;
  // A sigma of 0 makes OpenCV derive it from the kernel size, so blurFactor alone sets the
  // softness.
  cv::GaussianBlur(lips, blurred, cv::Size(k, k), 0);
  if (!erode) {
    mask = blurred;
    return;
  }
  // Eroding after the blur pulls the soft edge inwards, which makes up for the blur having spread
  // it beyond the lips.
  const int k2 = oddKernel(blurred, erodeFactor, scale);
  cv::erode(blurred, mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k2, k2)), cv::Point(-1, -1), 1,
            cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
}

void InterFaceMask::GetTeethMask(cv::Rect& rect, FaceFeatureAdapter* face, cv::Mat& mask, float scale) {
  // The outline runs from corner to corner along the inner edges of both lips. It is drawn whether
  // or not the mouth is open, as IsMouthOpen is not consulted.
  std::vector<cv::Point_<float>> teeth;
  for (int k : kTeeth) teeth.push_back(landmark(face, k));
  rect = GetScaleROI(teeth, 0.3f);
  std::vector<cv::Point_<int>> points;
  for (const cv::Point_<float>& p : teeth) points.emplace_back(cvRound(p.x), cvRound(p.y));
  intoRect(points, rect, scale);
  std::vector<int> steps = kTeethSteps;
  std::vector<std::vector<cv::Point_<int>>> smooth(1);
  BezierUtility::Bezier3XPoly(points, smooth[0], steps, kSmoothness);
  if (!scaledMask(rect, scale, CV_8UC1, mask)) return;
  fill(mask, smooth, 0, cv::Scalar(255));
}

void InterFaceMask::GetToothMask(FaceFeatureAdapter* face, cv::Rect& rect, cv::Mat& mask, float scale) {
  cv::Mat teeth;
  GetTeethMask(rect, face, teeth, scale);
  if (teeth.empty()) {
    mask = cv::Mat();
    return;
  }
  // Factor 25 makes the kernel about half the shorter side: 100 pixels at scale 1 give 50, raised
  // to 51, a very soft patch.
  const int k = oddKernel(teeth, 25, scale);
  cv::GaussianBlur(teeth, mask, cv::Size(k, k), 0);
}

void InterFaceMask::FillROI(const cv::Rect& rect, cv::Mat& mask, std::vector<cv::Point_<float>> points,
                            bool invert) {
  if (rect.width <= 0 || rect.height <= 0) {
    mask = cv::Mat();
    return;
  }
  std::vector<std::vector<cv::Point_<int>>> polygon(1);
  for (const cv::Point_<float>& p : points)
    polygon[0].emplace_back(static_cast<int>(p.x - rect.x), static_cast<int>(p.y - rect.y));
  mask = cv::Mat(rect.height, rect.width, CV_8UC1, cv::Scalar(invert ? 255 : 0));
  // Without points the mask stays uniform: 0, or 255 when inverted.
  if (!polygon[0].empty()) fill(mask, polygon, 0, cv::Scalar(invert ? 0 : 255));
}

void InterFaceMask::RunPsCurve(unsigned char* data, int width, int height, const std::vector<cv::Point_<int>>& points,
                               bool invert) {
  PSCurve curve;
  for (const cv::Point_<int>& p : points) curve.AppendPS(p.x, p.y);
  const unsigned char* table = curve.MakeCurvePS();
  // Negative sizes count as 0 and leave the data alone; multiplying as size_t avoids int overflow
  // on large images.
  const size_t n = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
  for (size_t i = 0; i < n; ++i) data[i] = invert ? static_cast<unsigned char>(255 - table[data[i]]) : table[data[i]];
}

void InterFaceMask::GetMouthLusterMask(MakeUpImagePixelMode mode, const unsigned char* data, int width, int height,
                                       int stride, const cv::Rect& rect, cv::Mat& mask) {
  cv::Mat grey;
  CosmeticsUtil::DesaturationROI(mode, data, width, height, stride, rect, grey);
  if (!grey.empty()) {
    // Only grey values strictly above t turn white, which isolates the highlights before they are
    // softened. The blur grows with the rectangle: a longer side of 420 gives 7.
    const int t = DSPUtility::GetThresholdRatio(grey, 0.85f);
    cv::Mat bright;
    cv::threshold(grey, bright, t, 255, cv::THRESH_BINARY);
    DSPUtility::GaussianBlur(bright, mask, static_cast<float>(std::max(rect.width, rect.height) / 210.0 * 3.5));
  }
  // The end points lift black to 128 and lower white to 230, so areas without a highlight end at
  // mid-grey, not black.
  toneCurve(mask, {{0, 128}, {255, 230}}, false);
}

void InterFaceMask::GetMouthMoistenMask(MakeUpImagePixelMode mode, const unsigned char* data, int width,
                                        int height, int stride, const cv::Rect& rect, cv::Mat& mask) {
  // Filter sizes follow the whole image, not the rectangle: at 1920 pixels the high pass takes 30
  // and the blur 6.
  const double m = std::max(width, height);
  cv::Mat grey;
  CosmeticsUtil::DesaturationROI(mode, data, width, height, stride, rect, grey);
  if (!grey.empty()) {
    cv::Mat detail;
    if (DSPUtility::HighPass(grey, detail, static_cast<float>(m / 1280 * 20)) == 0)
      DSPUtility::GaussianBlur(detail, mask, static_cast<float>(m / 1280 * 4));
  }
  // Values up to 127 are flattened to 127 and brighter ones keep their value, so only detail
  // lighter than its surroundings survives. The extra knots hold the flat part level.
  toneCurve(mask, {{0, 127}, {64, 127}, {114, 127}, {127, 127}, {140, 140}, {255, 255}}, false);
}

void InterFaceMask::GetMouthFogMask(MakeUpImagePixelMode mode, const unsigned char* data, int width, int height,
                                    int stride, const cv::Rect& rect, cv::Vec<unsigned char, 4> colour,
                                    cv::Mat& mask) {
  const int target = DSPUtility::DeSaturation(colour[0], colour[1], colour[2]);
  CosmeticsUtil::DesaturationROI(mode, data, width, height, stride, rect, mask);
  const int avg = CosmeticsUtil::AvgLuminace(mask, static_cast<int>(std::max(rect.width, rect.height) * 0.5));
  // Ties the average lip luminance to the grey of the wanted colour, then inverts: with an average
  // of 100 and a target of 140, a pixel of 100 becomes 115.
  toneCurve(mask, {{0, 0}, {avg, target}, {255, 255}}, true);
}

int InterFaceMask::CalcMouthSuggestAlpha(unsigned char*, int, int) { return 255; }

}  // namespace QVMakeUpLab
