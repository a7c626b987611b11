// 106 landmarks per face: a 96 × 96 chip aligned on the five key points, one
// network run giving 104 points, copies of the two pupils (74, 77) as 104 and
// 105, the box made the points' bounding box, then two stabilisers against
// the faces of the last two runs so that a still face does not jitter.
#pragma once

#include <array>
#include <vector>

#include "app/face/lightface/FaceBoxes.h"
#include "app/face/lightface/FaceRecords.h"
#include "app/face/lightface/ModelLoader.h"

namespace qvlf {

class LandmarkDetector : public ModelBase {
 public:
  LandmarkDetector();
  ~LandmarkDetector();

  bool Init(int threads);
  // False, faces untouched, when not initialised, for format 14, or when the
  // network's output holds fewer than 78 points.
  bool Run(const image_info& image, std::vector<LightFaceItem>& faces, float smooth, float stability);
  void Release();
  bool IsInitialized() const { return initialised; }

  // The raw points of one face in upright-image pixels (106, or empty when
  // the output is too short).
  std::vector<ChipPoint> InferFace(const image_info& image, const LightFaceItem& face);
  static void BoxFromLandmarks(LightFaceItem& face);
  static int MatchHistoryFace(const LightFaceItem& face, const std::vector<LightFaceItem>& history,
                              std::vector<bool>& used, float threshold);
  std::vector<LightFaceItem> StabilizeAgainstLast(const std::vector<LightFaceItem>& faces, float threshold) const;
  std::vector<LightFaceItem> StabilizeAgainstLastTwo(const std::vector<LightFaceItem>& faces, float threshold) const;
  static std::vector<std::array<int, 4>> BuildNeighbourTable();

  std::vector<std::array<int, 4>> neighbours;
  std::vector<LightFaceItem> history;
  std::vector<LightFaceItem> history2;
  float coordinate_scale = 1000.f;
  ChipPoint reference_points[5] = {{4.8, 14.4}, {91.2, 14.4}, {48, 21.12}, {48, 45.12}, {48, 89.28}};
};

}  // namespace qvlf
