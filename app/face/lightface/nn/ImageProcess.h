// Turns a frame into a network input in one pass: each input pixel is
// sampled from the frame through the matrix (input pixel → frame pixel),
// reordered to the destination format and normalised, (v − mean) × normal.
//
//   ImageProcess::Config c;                 // nearest, clamp to the edge
//   c.sourceFormat = BGRA; c.destFormat = BGR;
//   std::shared_ptr<ImageProcess> p(ImageProcess::create(c));
//   p->setMatrix(m);
//   p->convert(pixels, w, h, stride, inputTensor);   // 0 on success
#pragma once

#include <cstdint>

#include "app/face/lightface/nn/Matrix.h"
#include "app/face/lightface/nn/Tensor.h"

namespace qvlf {
namespace nn {

enum ImageFormat { RGBA = 0, RGB = 1, BGR = 2, GRAY = 3, BGRA = 4 };
enum Filter { NEAREST = 0, BILINEAR = 1 };
enum Wrap { CLAMP_TO_EDGE = 0, ZERO = 1 };

enum ErrorCode { NO_ERROR = 0, INPUT_DATA_ERROR = 10, INVALID_VALUE = 11, NOT_SUPPORT = 12, COMPUTE_ERROR = 13 };

// Bytes per pixel of a source format, 0 when it is not one we read.
int BytesPerPixel(int format);

struct SampleSpec {
  Filter filter = NEAREST;
  Wrap wrap = CLAMP_TO_EDGE;
  int destFormat = BGR;  // RGB, BGR or GRAY
  float mean[4] = {0, 0, 0, 0};
  float normal[4] = {1, 1, 1, 1};
};

// Fills `out` (channels × height × width planes) from the frame. False when
// the frame or the formats are unusable.
bool SamplePlanes(const Tensor::Source& frame, const SampleSpec& spec, int width, int height, float* out);

class ImageProcess {
 public:
  struct Config {
    Filter filterType = NEAREST;
    int sourceFormat = RGBA;
    int destFormat = RGBA;
    float mean[4] = {0, 0, 0, 0};
    float normal[4] = {1, 1, 1, 1};
    Wrap wrap = CLAMP_TO_EDGE;
  };

  static ImageProcess* create(const Config& config, const Tensor* dst = nullptr);
  void setMatrix(const Matrix& m) { matrix_ = m; }
  const Matrix& matrix() const { return matrix_; }
  // The tensor must be 1 × C × H × W with C the channels of the destination format.
  ErrorCode convert(const uint8_t* source, int iw, int ih, int stride, Tensor* dest) const;

 private:
  explicit ImageProcess(const Config& config) : config_(config) {}
  Config config_;
  Matrix matrix_;
};

}  // namespace nn
}  // namespace qvlf
