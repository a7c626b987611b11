/*
 * Finds the rotation that best lays a fixed 3D face over each face's landmarks and stores its
 * angles in the record. The constructor sets up the point pairs; Run then treats every face on its
 * own, with a camera made up from the face's box, and keeps no state between calls.
 */
#include "app/face/lightface/PoseEstimator.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

namespace qvlf {

PoseEstimator::PoseEstimator() {
  model_points = {{6.825897, 6.760612, 4.402142},   {1.330353, 7.122144, 6.903745},  {-1.330353, 7.122144, 6.903745},
                  {-6.825897, 6.760612, 4.402142},  {5.311432, 5.485328, 3.987654},  {1.78993, 5.393625, 4.413414},
                  {-1.78993, 5.393625, 4.413414},   {-5.311432, 5.485328, 3.987654}, {2.005628, 1.409845, 6.165652},
                  {-2.005628, 1.409845, 6.165652},  {2.774015, -2.080775, 5.048531}, {-2.774015, -2.080775, 5.048531},
                  {0, -3.116408, 6.097667},         {0, -7.415691, 4.070434}};
  // Pairs with model_points by position, so the two lists must change together. The largest index
  // is 93: each face needs at least 94 landmarks before Run.
  landmark_indices = {33, 67, 68, 42, 52, 55, 58, 61, 82, 83, 84, 90, 93, 16};
}

bool PoseEstimator::Run(std::vector<LightFaceItem>& faces) const {
  std::vector<cv::Point3d> object;
  for (const auto& p : model_points) object.emplace_back(p[0], p[1], p[2]);
  for (LightFaceItem& face : faces) {
    const double w = static_cast<double>(face.x2) - face.x1, h = static_cast<double>(face.y2) - face.y1;
    // A box without width or height leaves the camera singular: no pose to tell.
    if (!(w > 0) || !(h > 0)) {
      face.pitch = face.yaw = face.roll = 0;
      continue;
    }
    // The focal length follows the box width and the optical centre is the box's middle: a box 200
    // wide and 240 high gives about 173.2 and (100, 120). The landmarks are therefore taken
    // relative to the box's corner below.
    const double f = w * 0.8660254193280633;
    const cv::Matx33d camera(f, 0, w / 2, 0, f, h / 2, 0, 0, 1);
    const cv::Mat distortion = cv::Mat::zeros(4, 1, CV_64F);
    std::vector<cv::Point2d> image;
    for (int i : landmark_indices)
      image.emplace_back(static_cast<double>(face.landmarks[i].x) - face.x1,
                         static_cast<double>(face.landmarks[i].y) - face.y1);
    cv::Mat rvec, tvec;
    cv::solvePnP(object, image, camera, distortion, rvec, tvec, false, cv::SOLVEPNP_ITERATIVE);
    cv::Mat R;
    cv::Rodrigues(rvec, R);
    cv::Mat P;
    // The decomposition wants a 3 × 4 matrix, so the translation is appended to the rotation as a
    // fourth column.
    cv::hconcat(R, tvec, P);
    cv::Mat K, Rm, T, Rx, Ry, Rz, euler;
    cv::decomposeProjectionMatrix(P, K, Rm, T, Rx, Ry, Rz, euler);
    face.pitch = static_cast<float>(euler.at<double>(0));
    face.yaw = static_cast<float>(euler.at<double>(1));
    face.roll = static_cast<float>(euler.at<double>(2));
  }
  return true;
}

}  // namespace qvlf
