// Two classifications per face on a 96 × 96 chip: a nine-way head folded
// into a code 0..15 (winner and whether the runner-up lies above or below
// it) and a two-way class. Off in the app; no network ships for it.
#pragma once

#include <cstdint>
#include <vector>

#include "app/face/lightface/FaceBoxes.h"
#include "app/face/lightface/FaceRecords.h"
#include "app/face/lightface/ModelLoader.h"

namespace qvlf {

class AttributeModel : public ModelBase {
 public:
  AttributeModel();
  ~AttributeModel();

  // False when no attribute network is built in (the app ships none).
  bool Init(int threads);
  bool Run(const image_info& image, std::vector<LightFaceItem>& faces);
  void Release();
  bool IsInitialized() const { return initialised; }

  // Code and class from the network's 11 values (softmaxed in place); both 0
  // for fewer than 11 values.
  static void Decode(float* values, size_t n, uint32_t* code, uint32_t* klass);

  ChipPoint reference_points[5] = {{18, 40.0000032}, {78, 40.0000032}, {48, 48}, {48, 64.9999968}, {48, 94.9999968}};
};

}  // namespace qvlf
