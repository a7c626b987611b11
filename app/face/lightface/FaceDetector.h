// Finds the faces of a whole image: the upright image scaled so that its
// longer side is at most the input size (both sides multiples of 32), one
// network run scoring the prior boxes and placing five key points per prior,
// then the blending suppression. SetInput (caller's thread) and Run (maybe
// the worker) never overlap.
#pragma once

#include <vector>

#include "app/face/lightface/FaceBoxes.h"
#include "app/face/lightface/FaceRecords.h"
#include "app/face/lightface/ModelLoader.h"

namespace qvlf {

class FaceDetector : public ModelBase {
 public:
  FaceDetector();
  ~FaceDetector();

  // False when the compiled-in network cannot be loaded.
  bool Init(const LightFaceParams& params, int threads);
  // False when not initialised, for format 14, or when an input side rounds
  // down to 0 (an image far longer than it is wide).
  bool SetInput(const image_info& image, uint32_t input_size);
  std::vector<FaceBox> Run();
  std::vector<FaceBox> Detect(const image_info& image, uint32_t input_size);
  void Release();

  float score_threshold = 0.7f;
  float nms_threshold = 0.4f;
  float upright_width = 0, upright_height = 0;
  int input_size[2] = {0, 0};  // height, width
  std::vector<Prior> priors;
  // How often the session was resized and the priors rebuilt (for tests).
  int resize_count = 0;
};

}  // namespace qvlf
