// Re-finds known faces: for each face a 64 × 64 chip aligned on its five key
// points, one network run on the chip, and the best face found there mapped
// back into the image. Faces the network does not confirm are dropped.
#pragma once

#include <vector>

#include "app/face/lightface/FaceBoxes.h"
#include "app/face/lightface/FaceRecords.h"
#include "app/face/lightface/ModelLoader.h"

namespace qvlf {

class FaceTracker : public ModelBase {
 public:
  FaceTracker();
  ~FaceTracker();

  bool Init(int threads);
  std::vector<FaceBox> Track(const image_info& image, const std::vector<FaceBox>& faces);
  void Release();

  float score_threshold = 0.7f;
  float nms_threshold = 0.4f;
  ChipPoint reference_points[5] = {{9.6, 19.2}, {54.4, 19.2}, {32, 22.4}, {32, 35.2}, {32, 54.4}};
  std::vector<Prior> priors;

 private:
  std::vector<FaceBox> DecodeChip(const double affine[6]);
};

}  // namespace qvlf
