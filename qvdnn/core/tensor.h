#ifndef QVDNN_CORE_TENSOR_H_
#define QVDNN_CORE_TENSOR_H_

#include <cstdint>
#include <string>
#include <vector>

#include "qvdnn/core/buffer.h"
#include "qvdnn/core/types.h"
#include "qvdnn/library/status.h"
#include "qvdnn/utils/logging.h"

namespace qvd {

class TensorMapGuard;

// A named, typed, shaped view on a buffer. Buffers only grow; every block a
// tensor allocates itself is 64-byte aligned, zero-filled and padded by
// QVD_EXTRA_BUFFER_PAD_SIZE bytes.
// The engine's 32-bit element limit: no tensor holds more.
constexpr int64_t kMaxTensorElements = (int64_t{1} << 31) - 1;

// Elements of a shape, or -1 when a dimension is negative or the count
// passes kMaxTensorElements.
int64_t checked_element_count(const std::vector<int64_t>& dims);

class Tensor {
 public:
  static constexpr index_t kSaturatedSize = INT64_MAX / 16;

  using MappingGuard = TensorMapGuard;

  Tensor(Allocator* allocator, DataType dt, bool is_weight = false, const std::string& name = "");
  Tensor(BufferInterface* buffer, DataType dt, bool is_weight = false, const std::string& name = "");
  Tensor(const BufferSlice& buffer_slice, DataType dt, bool is_weight = false,
         const std::string& name = "");
  ~Tensor();
  Tensor(const Tensor&) = delete;
  Tensor& operator=(const Tensor&) = delete;

  const std::string& name() const { return name_; }
  DataType dtype() const { return dtype_; }
  DataType data_type() const { return dtype_; }
  void set_dtype(DataType dtype) { dtype_ = dtype; }
  bool is_weight() const { return is_weight_; }

  const std::vector<index_t>& shape() const { return shape_; }
  const std::vector<index_t>& configured_shape() const { return configured_shape_; }
  void set_configured_shape(const std::vector<index_t>& shape) { configured_shape_ = shape; }
  const std::vector<size_t>& image_shape() const { return image_shape_; }

  index_t dim_size() const { return static_cast<index_t>(shape_.size()); }
  index_t dim(uint32_t index) const {
    CHECK(index < shape_.size(), name_, ": Dim out of range: ", index, " >= ", shape_.size());
    return shape_[index];
  }
  // The product of the dimensions, in 64 bits: resize() refuses shapes past
  // the 32-bit element limit, and a larger one set otherwise saturates
  // instead of overflowing (raw_size() stays in range too).
  index_t size() const {
    index_t n = 1;
    for (index_t d : shape_)
      if (__builtin_mul_overflow(n, d, &n)) return kSaturatedSize;
    return n;
  }
  int32_t size_of_type() const;
  index_t raw_size() const { return size() * size_of_type(); }

  bool has_gpu_image() const {
    return buffer_ != nullptr && !buffer_->on_host() && buffer_->buffer_kind() == IMAGE;
  }

  BufferInterface* buffer() const { return buffer_; }
  Allocator* allocator() const { return allocator_; }
  bool is_buffer_owner() const { return is_buffer_owner_; }

  const void* raw_data() const {
    CHECK(buffer_ != nullptr, "buffer is null");
    return buffer_->data();
  }
  void* raw_mutable_data() {
    CHECK(buffer_ != nullptr, "buffer is null");
    return buffer_->mutable_data();
  }
  template <typename T>
  const T* data() const {
    CHECK_NOTNULL(buffer_);
    return buffer_->data<T>();
  }
  template <typename T>
  T* mutable_data() {
    CHECK_NOTNULL(buffer_);
    return buffer_->mutable_data<T>();
  }

  void clear() {
    CHECK_NOTNULL(buffer_);
    buffer_->clear(raw_size());
  }

  Status resize(const std::vector<index_t>& shape);
  Status resize_image(const std::vector<index_t>& shape, const std::vector<size_t>& image_shape);
  Status resize_like(const Tensor* other);
  void reshape(const std::vector<index_t>& shape);
  void reuse_buffer(const Tensor* other);
  // Takes the other's type and shape and copies its elements.
  Status copy(const Tensor& other);

  float scale() const { return scale_; }
  void set_scale(float scale) { scale_ = scale; }
  int32_t zero_point() const { return zero_point_; }
  void set_zero_point(int32_t zero_point) { zero_point_ = zero_point; }
  float minval() const { return minval_; }
  float maxval() const { return maxval_; }
  // The four quantisation words, as the model's QuantizeInfo lays them out.
  void set_quantize_info(float scale, int32_t zero_point, float minval, float maxval) {
    scale_ = scale;
    zero_point_ = zero_point;
    minval_ = minval;
    maxval_ = maxval;
  }

  DataOrder data_format() const { return data_format_; }
  void set_data_format(DataOrder format) { data_format_ = format; }

 private:
  friend class TensorMapGuard;

  Allocator* allocator_;
  DataType dtype_;
  std::vector<index_t> shape_;
  std::vector<index_t> configured_shape_;
  std::vector<size_t> image_shape_;
  BufferInterface* buffer_;
  BufferSlice buffer_slice_;
  bool is_buffer_owner_;
  std::string name_;
  bool is_weight_;
  float scale_ = 0;
  int32_t zero_point_ = 0;
  float minval_ = 0;
  float maxval_ = 0;
  DataOrder data_format_ = NONE;
};

// Maps a tensor's buffer for host access for the guard's lifetime. A null
// tensor (an absent optional input) is accepted and does nothing.
class TensorMapGuard {
 public:
  explicit TensorMapGuard(const Tensor* tensor);
  ~TensorMapGuard();
  TensorMapGuard(const TensorMapGuard&) = delete;
  TensorMapGuard& operator=(const TensorMapGuard&) = delete;

 private:
  const Tensor* tensor_;
  std::vector<size_t> mapped_image_pitch_;
};

}  // namespace qvd

#endif  // QVDNN_CORE_TENSOR_H_
