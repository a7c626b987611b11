/*
 * Keeps a tensor's shape and its flat float buffer in step: construction and reshape size the
 * buffer from the shape and fill it with zeros.
 */
#include "app/face/lightface/nn/Tensor.h"

namespace qvlf {
namespace nn {
namespace {

// A zero or negative dimension gives no elements; an empty shape also gives none, though its
// product would be 1.
size_t count(const std::vector<int>& shape) {
  size_t n = 1;
  for (int d : shape) n *= d > 0 ? static_cast<size_t>(d) : 0;
  return shape.empty() ? 0 : n;
}

}  // namespace

Tensor::Tensor(const std::vector<int>& shape, DimensionType type) : shape_(shape), type_(type), data_(count(shape)) {}

Tensor::Tensor(const Tensor* like, DimensionType type) : type_(type) {
  if (like) {
    shape_ = like->shape_;
    data_.assign(like->data_.size(), 0.f);
  }
}

void Tensor::reshape(const std::vector<int>& shape) {
  shape_ = shape;
  data_.assign(count(shape), 0.f);
}

bool Tensor::copyToHostTensor(Tensor* host) const {
  if (!host) return false;
  host->shape_ = shape_;
  host->data_ = data_;
  return true;
}

}  // namespace nn
}  // namespace qvlf
