// Head angles from the landmarks: a fixed 14-point face model fitted to 14
// landmarks by the perspective-n-point solver, the rotation turned into Euler
// angles in degrees.
#pragma once

#include <array>
#include <vector>

#include "app/face/lightface/FaceRecords.h"

namespace qvlf {

class PoseEstimator {
 public:
  PoseEstimator();
  // Writes pitch, yaw and roll of every face; always true.
  bool Run(std::vector<LightFaceItem>& faces) const;

  std::vector<std::array<double, 3>> model_points;
  std::vector<int> landmark_indices;
};

}  // namespace qvlf
