/*
 * Manages the storage behind a tensor: allocating it, growing it, borrowing it from another tensor
 * and copying its contents. A tensor either owns its buffer and deletes it, or borrows one that
 * must outlive its use; is_buffer_owner_ records which. A borrowed slice is held in the tensor
 * itself, and buffer_ == &buffer_slice_ marks that case throughout. Byte sizes derive from shape_
 * and dtype_, so both must be set before raw_size() is read.
 */
#include "qvdnn/core/tensor.h"

#include <cstring>

namespace qvd {

Tensor::Tensor(Allocator* allocator, DataType dt, bool is_weight, const std::string& name)
    : allocator_(allocator), dtype_(dt), buffer_(nullptr), is_buffer_owner_(true), name_(name),
      is_weight_(is_weight) {}

Tensor::Tensor(BufferInterface* buffer, DataType dt, bool is_weight, const std::string& name)
    : allocator_(nullptr), dtype_(dt), buffer_(buffer), is_buffer_owner_(false), name_(name),
      is_weight_(is_weight) {}

Tensor::Tensor(const BufferSlice& buffer_slice, DataType dt, bool is_weight, const std::string& name)
    : allocator_(nullptr), dtype_(dt), buffer_(nullptr), buffer_slice_(buffer_slice),
      is_buffer_owner_(false), name_(name), is_weight_(is_weight) {
  // Points into this object, which is one reason a tensor cannot be copied by its constructor.
  buffer_ = &buffer_slice_;
}

Tensor::~Tensor() {
  if (is_buffer_owner_ && buffer_ != nullptr) delete buffer_;
}

int32_t Tensor::size_of_type() const {
  switch (dtype_) {
    case DT_FLOAT: return 4;
    case DT_UINT8: return 1;
    case DT_INT32: return 4;
    case DT_INVALID: LOG(FATAL) << "Invalid type";
    default: LOG(FATAL) << "Unknown type: " << static_cast<int32_t>(dtype_);
  }
}

int64_t checked_element_count(const std::vector<int64_t>& dims) {
  int64_t n = 1;
  for (int64_t d : dims) {
    if (d < 0) return -1;
    // Dividing first avoids overflow: for {65536, 32768}, 65536 is above (2^31 - 1) / 32768 =
    // 65535, so the shape is refused. A zero dimension skips the division and makes the count 0,
    // yet later dimensions are still checked for being negative.
    if (d != 0 && n > kMaxTensorElements / d) return -1;
    n *= d;
  }
  return n;
}

Status Tensor::resize(const std::vector<index_t>& shape) {
  // Shapes come from operators working on a model's data: a negative
  // dimension or a count past the 32-bit element limit is refused, not
  // allocated.
  if (checked_element_count(shape) < 0) {
    return Status(Status::INVALID_ARGS, name_ + ": shape " + make_string(shape) +
                                            " has a negative dimension or more than 2^31 - 1 elements");
  }
  shape_ = shape;
  image_shape_.clear();
  if (buffer_ != nullptr) {
    CHECK(!has_gpu_image(), name_, ": Cannot resize image, use resize_image.");
    // A slice is a window into a larger block, so no padding is asked of it; other buffers must
    // have room for the padding too.
    const index_t needed = raw_size() + (buffer_ == &buffer_slice_ ? 0 : QVD_EXTRA_BUFFER_PAD_SIZE);
    if (buffer_->size() >= needed) return Status::SUCCESS;
    LOG(WARNING) << name_ << ": resize buffer from size " << buffer_->size() << " to " << needed;
    // A slice can be viewed with a smaller shape but never grown, since its memory belongs to
    // another buffer.
    CHECK(buffer_ != &buffer_slice_, name_, ": Cannot resize tensor with buffer slice");
    return buffer_->resize(needed);
  }
  // A tensor that borrowed from one without a buffer gets here as a non-owner. Allocating then
  // would leak, as the destructor deletes only owned buffers.
  CHECK(is_buffer_owner_);
  buffer_ = new Buffer(allocator_);
  return buffer_->allocate(raw_size() + QVD_EXTRA_BUFFER_PAD_SIZE);
}

Status Tensor::resize_image(const std::vector<index_t>& shape, const std::vector<size_t>& image_shape) {
  shape_ = shape;
  image_shape_ = image_shape;
  if (buffer_ == nullptr) {
    CHECK(is_buffer_owner_);
    buffer_ = new Image(allocator_);
    return buffer_->allocate(image_shape, dtype_);
  }
  CHECK(has_gpu_image(), name_, ": Cannot resize_image buffer, use resize.");
  // An existing image is never reallocated, so the new logical shape must fit the physical one on
  // both axes.
  CHECK(image_shape[0] <= buffer_->shape()[0] && image_shape[1] <= buffer_->shape()[1],
        "tensor (source op ", name_, "): current logical image shape:", image_shape[0], ", ",
        image_shape[1], " > physical image shape: ", buffer_->shape()[0], ", ", buffer_->shape()[1]);
  return Status::SUCCESS;
}

Status Tensor::resize_like(const Tensor* other) {
  if (other->has_gpu_image()) {
    // An owned buffer of the wrong kind is dropped so that resize_image can allocate an image. A
    // borrowed one is kept and fails the check there.
    if (is_buffer_owner_ && buffer_ != nullptr && !has_gpu_image()) {
      delete buffer_;
      buffer_ = nullptr;
    }
    return resize_image(other->shape(), other->image_shape());
  }
  if (is_buffer_owner_ && buffer_ != nullptr && has_gpu_image()) {
    delete buffer_;
    buffer_ = nullptr;
  }
  return resize(other->shape());
}

void Tensor::reshape(const std::vector<index_t>& shape) {
  // Set before the check because raw_size() reads it. Nothing is allocated: the new shape must fit
  // the bytes already there.
  shape_ = shape;
  CHECK_NOTNULL(buffer_);
  CHECK(raw_size() <= buffer_->size(), "Must satisfy: ", raw_size(), " <= ", buffer_->size());
}

// Shares the other tensor's storage without owning it, so that storage must stay alive while this
// tensor uses it. The name, scale, zero point and data format stay as they were.
void Tensor::reuse_buffer(const Tensor* other) {
  if (is_buffer_owner_ && buffer_ != nullptr) delete buffer_;
  is_buffer_owner_ = false;
  // A slice lives inside its tensor, so borrowing one means copying it.
  if (other->buffer_ == &other->buffer_slice_) {
    // Keeping a pointer to the other tensor's slice member would dangle once that tensor is gone,
    // and would defeat the slice tests in resize.
    buffer_slice_ = other->buffer_slice_;
    buffer_ = &buffer_slice_;
  } else {
    buffer_ = other->buffer_;
  }
  allocator_ = other->allocator_;
  dtype_ = other->dtype_;
  shape_ = other->shape_;
  image_shape_ = other->image_shape_;
}

Status Tensor::copy(const Tensor& other) {
  // The type comes first because resize_like works out the byte size from it.
  dtype_ = other.dtype_;
  RETURN_IF_ERROR(resize_like(&other));
  CHECK(other.buffer_ != nullptr, "buffer is null");
  // Both buffers must be mapped before their host pointers are read, and the guards keep them
  // mapped until the function returns.
  TensorMapGuard src_guard(&other);
  TensorMapGuard dst_guard(this);
  std::memcpy(buffer_->mutable_data(), other.buffer_->data(), static_cast<size_t>(raw_size()));
  return Status::SUCCESS;
}

TensorMapGuard::TensorMapGuard(const Tensor* tensor) : tensor_(tensor) {
  if (tensor_ != nullptr) {
    CHECK_NOTNULL(tensor_->buffer_);
    tensor_->buffer_->map(&mapped_image_pitch_);
  }
}

TensorMapGuard::~TensorMapGuard() {
  // Reads buffer_ again, so the tensor must outlive the guard and keep the same buffer while it is
  // mapped.
  if (tensor_ != nullptr) tensor_->buffer_->unmap();
}

}  // namespace qvd
