/*
 * Stores a face's 106 landmarks twice, as inserted and as a working copy, and regroups the working
 * copy by feature. Insertion first narrows the inner lips in the caller's array, then fills both
 * copies and the groups. Code that moves the working landmarks has to call UpdateInner afterwards,
 * or the groups keep the old positions.
 */
#include "editsdk/makeuplab/FaceFeatureAdapter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace QVMakeUpLab {

// point(i) walks across the member arrays as if they were one, so the class must have no padding
// and no other data. The groups and contour take 121 points, and the two landmark sets 106 each.
static_assert(sizeof(FaceFeatureAdapter) == FACE_FEATURE_POINT_COUNT * sizeof(cv::Point_<float>));
static_assert(offsetof(FaceFeatureAdapter, features) == 121 * sizeof(cv::Point_<float>));
static_assert(offsetof(FaceFeatureAdapter, origin_features) == 227 * sizeof(cv::Point_<float>));

namespace {

const int kEyeLeft[9] = {104, 55, 54, 72, 53, 52, 57, 73, 56};
const int kEyeRight[9] = {105, 58, 59, 75, 60, 61, 62, 76, 63};
const int kBrowsLeft[9] = {37, 36, 35, 34, 33, 64, 65, 66, 67};
const int kBrowsRight[9] = {38, 39, 40, 41, 42, 71, 70, 69, 68};
const int kNoseLeft[3] = {78, 80, 82};
const int kNoseRight[3] = {79, 81, 83};
const int kNoseMiddle[4] = {43, 44, 45, 46};
const int kNoseDown[5] = {47, 48, 49, 50, 51};
const int kLipsUp[10] = {84, 85, 86, 87, 88, 89, 90, 99, 98, 97};
const int kLipsDown[10] = {84, 95, 94, 93, 92, 91, 90, 101, 102, 103};

// Both arrays share N, so a table whose length differs from its group does not compile.
template <size_t N>
void fill(cv::Point_<float> (&group)[N], const int (&landmarks)[N], const cv::Point_<float>* from) {
  for (size_t i = 0; i < N; ++i) group[i] = from[landmarks[i]];
}

// P moved by d along the line of A and B, toward the other point of the
// pair. The side test always uses the line through A. Worked in double: a
// near-vertical gap has a slope so steep that single precision would move
// the point by whole pixels.
cv::Point_<float> moveAlong(const cv::Point_<float>& P, const cv::Point_<float>& A, const cv::Point_<float>& B,
                            double k, double d) {
  // The horizontal part of a move of length d on slope k. It is tried to the right first and
  // flipped when that leaves the box spanned by A and B.
  const double s = std::sqrt(d * d / (k * k + 1));
  double x = P.x + s;
  const double yTest = k * x + (A.y - k * A.x);
  if (x < std::min(A.x, B.x) || x > std::max(A.x, B.x) || yTest < std::min(A.y, B.y) || yTest > std::max(A.y, B.y))
    x = P.x - s;
  return {static_cast<float>(x), static_cast<float>(k * x + (P.y - k * P.x))};
}

}  // namespace

float Distance(const cv::Point_<float>& a, const cv::Point_<float>& b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

void FaceFeatureAdapter::LipsInnerShrink(cv::Point_<float>* pts) {
  const cv::Point_<float> A = pts[102];
  const cv::Point_<float> B = pts[98];
  // The small term in the divisor keeps a vertical gap from dividing by zero.
  const float k = static_cast<float>((static_cast<double>(B.y) - A.y) / ((B.x - A.x) + 0.0001) + 0.0001);
  const float gap = Distance(A, B);
  // For a gap of 10 the outer neighbours move by 1 and the middle points by 0.2.
  const float d1 = 0.1f * gap;
  const float d2 = 0.02f * gap;
  const cv::Point_<float> dA = moveAlong(A, A, B, k, d1) - A;
  const cv::Point_<float> dB = moveAlong(B, A, B, k, d1) - B;
  const cv::Point_<float> A2 = moveAlong(A, A, B, k, d2);
  const cv::Point_<float> B2 = moveAlong(B, A, B, k, d2);
  pts[103] += dA;
  pts[101] += dA;
  pts[99] += dB;
  pts[97] += dB;
  pts[102] = A2;
  pts[98] = B2;
}

void FaceFeatureAdapter::FillGroups() {
  fill(eye_left, kEyeLeft, features);
  fill(eye_right, kEyeRight, features);
  fill(brows_left, kBrowsLeft, features);
  fill(brows_right, kBrowsRight, features);
  fill(nose_left, kNoseLeft, features);
  fill(nose_right, kNoseRight, features);
  fill(nose_middle, kNoseMiddle, features);
  fill(nose_down, kNoseDown, features);
  fill(lips_up, kLipsUp, features);
  fill(lips_down, kLipsDown, features);
  for (int i = 0; i < 33; ++i) face_contour[i] = features[i];
}

// pts is changed in place, so inserting the same array twice narrows the lips twice.
void FaceFeatureAdapter::FacePP106Insert(cv::Point_<float>* pts) {
  LipsInnerShrink(pts);
  for (int i = 0; i < 106; ++i) {
    features[i] = pts[i];
    origin_features[i] = pts[i];
  }
  FillGroups();
}

void FaceFeatureAdapter::UpdateInner() { FillGroups(); }

void FaceFeatureAdapter::Reset() {
  for (int i = 0; i < 106; ++i) features[i] = origin_features[i];
}

}  // namespace QVMakeUpLab
