// One face as the makeup engine works on it: the 106 landmarks as given and
// as the face-shape warp moves them, and the landmarks regrouped by feature
// in the order the painters read them. 333 points, copied by value.
#pragma once

#include <opencv2/core/types.hpp>

namespace QVMakeUpLab {

class FaceFeatureAdapter {
 public:
  FaceFeatureAdapter() = default;

  // Narrows the caller's inner-lip landmarks, then fills every group.
  void FacePP106Insert(cv::Point_<float>* pts);
  // Refills the groups and the contour from the working landmarks.
  void UpdateInner();
  // Working landmarks back to the inserted ones; the groups stay.
  void Reset();
  static void LipsInnerShrink(cv::Point_<float>* pts);

  // Feature point i (0..332) over all groups in order.
  cv::Point_<float>& point(int i) { return (&eye_left[0])[i]; }
  const cv::Point_<float>& point(int i) const { return (&eye_left[0])[i]; }

  cv::Point_<float> eye_left[9] = {};
  cv::Point_<float> eye_left_extra[9] = {};
  cv::Point_<float> eye_right[9] = {};
  cv::Point_<float> eye_right_extra[8] = {};
  cv::Point_<float> brows_left[9] = {};
  cv::Point_<float> brows_right[9] = {};
  cv::Point_<float> nose_left[3] = {};
  cv::Point_<float> nose_right[3] = {};
  cv::Point_<float> nose_middle[4] = {};
  cv::Point_<float> nose_down[5] = {};
  cv::Point_<float> lips_up[10] = {};
  cv::Point_<float> lips_down[10] = {};
  cv::Point_<float> face_contour[33] = {};
  cv::Point_<float> features[106] = {};
  cv::Point_<float> origin_features[106] = {};

 private:
  void FillGroups();
};

constexpr int FACE_FEATURE_POINT_COUNT = 333;

// Euclidean distance in single precision.
float Distance(const cv::Point_<float>& a, const cv::Point_<float>& b);

}  // namespace QVMakeUpLab
