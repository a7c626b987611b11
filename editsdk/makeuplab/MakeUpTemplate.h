// Where fixed landmarks lie on the 1107 × 1476 template face that the
// makeup materials are drawn on (pixels, x right, y down). Each table pairs
// entry by entry with the same landmarks of a real face.
#pragma once

#include <opencv2/core/types.hpp>

namespace QVMakeUpLab {

constexpr int MAKEUP_TEMPLATE_WIDTH = 1107;
constexpr int MAKEUP_TEMPLATE_HEIGHT = 1476;

// Centre, inner corner, upper lid inner to outer, outer corner, lower lid
// outer to inner.
extern const cv::Point_<float> std_eye_right_features[9];
extern const cv::Point_<float> std_eye_left_features[9];
extern const cv::Point_<int> std_lips_down_features[10];
extern const cv::Point_<int> std_lips_up_features[10];
extern const cv::Point_<int> std_brows_left_features[9];
extern const cv::Point_<int> std_brows_right_features[9];
extern const cv::Point_<int> std_nose_left_features[3];
extern const cv::Point_<int> std_nose_right_features[3];
extern const cv::Point_<int> std_nose_middle_features[4];
extern const cv::Point_<int> std_nose_down_features[5];
extern const cv::Point_<int> std_face_left_sparse_features[5];
extern const cv::Point_<int> std_face_right_sparse_features[5];

}  // namespace QVMakeUpLab
