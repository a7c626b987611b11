// Float tensors of the face networks. Images are NCHW ("CAFFE"); a host copy
// keeps the dimension type it was made with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/face/lightface/nn/Matrix.h"

namespace qvlf {
namespace nn {

class Tensor {
 public:
  enum DimensionType { TENSORFLOW, CAFFE, CAFFE_C4 };

  Tensor() = default;
  explicit Tensor(const std::vector<int>& shape, DimensionType type = CAFFE);
  // A tensor of the same shape, filled by copyToHostTensor.
  Tensor(const Tensor* like, DimensionType type);

  const std::vector<int>& shape() const { return shape_; }
  int dimensions() const { return static_cast<int>(shape_.size()); }
  int length(int axis) const { return axis < dimensions() ? shape_[static_cast<size_t>(axis)] : 0; }
  size_t elementSize() const { return data_.size(); }
  DimensionType getDimensionType() const { return type_; }

  template <class T>
  T* host();
  template <class T>
  const T* host() const;

  void reshape(const std::vector<int>& shape);
  bool copyToHostTensor(Tensor* host) const;

  // The frame the last image conversion sampled and its matrix (tensor pixel
  // → frame pixel). Valid only while that frame lives, that is during the
  // caller's run; a network that resamples at its own size reads it.
  struct Source {
    const uint8_t* data = nullptr;
    int width = 0, height = 0, stride = 0, format = 0;
    Matrix matrix;
  };
  const Source& source() const { return source_; }
  void setSource(const Source& s) { source_ = s; }

 private:
  std::vector<int> shape_;
  DimensionType type_ = CAFFE;
  std::vector<float> data_;
  Source source_;
};

template <>
inline float* Tensor::host<float>() {
  return data_.data();
}
template <>
inline const float* Tensor::host<float>() const {
  return data_.data();
}

}  // namespace nn
}  // namespace qvlf
