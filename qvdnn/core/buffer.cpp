/*
 * Implements storage that comes from an Allocator, and views into it. A Buffer or an Image holds
 * one block and at most one mapping of its own; a BufferSlice holds an offset into another buffer
 * and forwards access to it; a ScratchBuffer hands out consecutive slices of its own block. On the
 * host, a Buffer or a slice reads its block directly, while elsewhere map() has to come before
 * data(). An Image needs that mapping on the host too.
 */
#include "qvdnn/core/buffer.h"

#include <cstring>

#include "qvdnn/utils/logging.h"

namespace qvd {

// ---- Buffer ----

Buffer::Buffer(Allocator* allocator)
    : BufferInterface(0), allocator_(allocator), buf_(nullptr), mapped_buf_(nullptr),
      is_data_owner_(true) {}

// Wraps memory that belongs to someone else. With ownership off the destructor does not free it,
// and a request to reallocate or resize it fails a check.
Buffer::Buffer(Allocator* allocator, void* data, index_t size)
    : BufferInterface(size), allocator_(allocator), buf_(data), mapped_buf_(nullptr),
      is_data_owner_(false) {}

Buffer::~Buffer() {
  // Unmapping has to come before freeing, because the allocator is given the block together with
  // the mapped pointer.
  if (mapped_buf_ != nullptr) unmap();
  if (is_data_owner_ && buf_ != nullptr) allocator_->free_buffer(buf_);
}

void* Buffer::memory() const {
  CHECK_NOTNULL(buf_);
  return buf_;
}

const void* Buffer::data() const {
  if (on_host()) return CHECK_NOTNULL(buf_);
  return CHECK_NOTNULL(mapped_buf_);
}

void* Buffer::mutable_data() {
  if (on_host()) return CHECK_NOTNULL(buf_);
  return CHECK_NOTNULL(mapped_buf_);
}

Status Buffer::allocate(index_t nbytes) {
  // A request for zero or fewer bytes returns before the ownership check and keeps the current
  // block and size.
  if (nbytes <= 0) return Status::SUCCESS;
  CHECK(is_data_owner_, "data is not owned by this buffer, cannot reallocate");
  // The mapping belongs to the old block, so it is ended while that block still exists.
  if (mapped_buf_ != nullptr) unmap();
  if (buf_ != nullptr) {
    allocator_->free_buffer(buf_);
    buf_ = nullptr;
  }
  return take_block(nbytes);
}

// A block that could not be had leaves no size behind: the next resize would
// take the missing block for one big enough.
Status Buffer::take_block(index_t nbytes) {
  // Set first and taken back below if no block arrives. The null test also covers a SUCCESS
  // without a block, which is what the CPU allocator gives for zero bytes.
  size_ = nbytes;
  const Status status = allocator_->allocate_buffer(static_cast<size_t>(nbytes), &buf_);
  if (status != Status::SUCCESS || buf_ == nullptr) {
    buf_ = nullptr;
    size_ = 0;
  }
  return status;
}

Status Buffer::allocate(const std::vector<size_t>& shape, DataType data_type) {
  if (shape.empty()) return Status::SUCCESS;
  // The shape {2, 3, 4} makes n 24, so a 4-byte type asks for 96 bytes. A dimension of 0 makes the
  // product 0, and the byte overload then does nothing.
  index_t n = 1;
  for (size_t d : shape) n *= static_cast<index_t>(d);
  return allocate(n * data_type_size(data_type));
}

// The mapping is not recorded in mapped_buf_, so a direct caller has to hand the pointer back to
// unmap_range itself.
void* Buffer::map_range(index_t offset, index_t length, std::vector<size_t>*) const {
  CHECK_NOTNULL(buf_);
  return allocator_->map_buffer(buf_, static_cast<size_t>(offset), static_cast<size_t>(length));
}

void Buffer::unmap_range(void* mapped_ptr) const {
  CHECK_NOTNULL(buf_);
  CHECK_NOTNULL(mapped_ptr);
  allocator_->unmap(buf_, mapped_ptr);
}

void Buffer::map(std::vector<size_t>* pitch) {
  CHECK(mapped_buf_ == nullptr, "buf has been already mapped");
  mapped_buf_ = map_range(0, size_, pitch);
}

void Buffer::unmap() {
  unmap_range(mapped_buf_);
  mapped_buf_ = nullptr;
}

Status Buffer::resize(index_t nbytes) {
  CHECK(is_data_owner_, "data is not owned by this buffer, cannot resize");
  // An equal size keeps the block and its contents. Another size replaces the block even when it
  // is smaller: going from 64 to 32 bytes frees the old one, and nothing is carried over.
  if (nbytes == size_) return Status::SUCCESS;
  if (buf_ != nullptr) {
    allocator_->free_buffer(buf_);
    buf_ = nullptr;
  }
  return take_block(nbytes);
}

void Buffer::copy_from(const void* src, index_t offset, index_t length) {
  CHECK_NOTNULL(mapped_buf_);
  CHECK(length <= size_, "out of buffer");
  std::memcpy(mapped_buf_, static_cast<const char*>(src) + offset, static_cast<size_t>(length));
}

bool Buffer::on_host() const { return allocator_->on_host(); }

void Buffer::clear() { clear(size_); }

void Buffer::clear(index_t nbytes) {
  if (nbytes <= 0) return;
  // Off the host, mutable_data() needs a current mapping, so the buffer must be mapped before it
  // is cleared.
  std::memset(mutable_data(), 0, static_cast<size_t>(nbytes));
}

const std::vector<size_t> Buffer::shape() const {
  NOT_IMPLEMENTED;
  return {};
}

// ---- Image ----

Image::Image(Allocator* allocator)
    : BufferInterface(0), allocator_(allocator), data_type_(DT_INVALID), buf_(nullptr),
      mapped_buf_(nullptr) {}

Image::~Image() {
  if (mapped_buf_ != nullptr) unmap();
  if (buf_ != nullptr) allocator_->free_image(buf_);
  shape_.clear();
}

void* Image::memory() const { return CHECK_NOTNULL(buf_); }
const void* Image::data() const { return CHECK_NOTNULL(mapped_buf_); }
void* Image::mutable_data() { return CHECK_NOTNULL(mapped_buf_); }

Status Image::allocate(index_t) {
  LOG(FATAL) << "Image should not call this allocate function";
}

Status Image::allocate(const std::vector<size_t>& shape, DataType data_type) {
  int32_t n = 1;
  for (size_t d : shape) n *= static_cast<int32_t>(d);
  if (mapped_buf_ != nullptr) unmap();
  if (buf_ != nullptr) {
    allocator_->free_image(buf_);
    buf_ = nullptr;
  }
  size_ = static_cast<index_t>(n) * data_type_size(data_type);
  // Kept because map() has to give the allocator the image's shape.
  shape_ = shape;
  data_type_ = data_type;
  return allocator_->allocate_image(shape, data_type, &buf_);
}

void* Image::map_range(index_t, index_t, std::vector<size_t>*) const {
  NOT_IMPLEMENTED;
  return nullptr;
}

void Image::unmap_range(void* mapped_ptr) const {
  CHECK_NOTNULL(buf_);
  CHECK_NOTNULL(mapped_ptr);
  allocator_->unmap(buf_, mapped_ptr);
}

void Image::map(std::vector<size_t>* pitch) {
  CHECK_NOTNULL(buf_);
  CHECK(mapped_buf_ == nullptr, "buf has been already mapped");
  // Buffer::map accepts a null pitch, but an image must be given a place for it.
  CHECK_NOTNULL(pitch);
  mapped_buf_ = allocator_->map_image(buf_, shape_, pitch);
}

void Image::unmap() {
  unmap_range(mapped_buf_);
  mapped_buf_ = nullptr;
}

Status Image::resize(index_t) {
  NOT_IMPLEMENTED;
  return Status::SUCCESS;
}

void Image::copy_from(const void*, index_t, index_t) { NOT_IMPLEMENTED; }
bool Image::on_host() const { return allocator_->on_host(); }
void Image::clear() { NOT_IMPLEMENTED; }
void Image::clear(index_t) { NOT_IMPLEMENTED; }

// ---- BufferSlice ----

BufferSlice::BufferSlice() : BufferInterface(0), buffer_(nullptr), mapped_buf_(nullptr), offset_(0) {}

BufferSlice::BufferSlice(BufferInterface* buffer, index_t offset, index_t length)
    : BufferInterface(length), buffer_(buffer), mapped_buf_(nullptr), offset_(offset) {
  CHECK(offset >= 0, "buffer slice offset should >= 0");
  // A slice may end exactly where its parent ends: in a parent of 100 bytes, offset 60 passes with
  // length 40 and fails with 41.
  CHECK(offset + length <= buffer->size(), "buffer slice offset + length (", offset, " + ", length,
        ") should <= ", buffer->size());
}

// The copy shares the parent but starts unmapped. If it took over the mapped pointer, both
// destructors would unmap the same mapping.
BufferSlice::BufferSlice(const BufferSlice& other)
    : BufferInterface(other.size_), buffer_(other.buffer_), mapped_buf_(nullptr),
      offset_(other.offset_) {}

BufferSlice& BufferSlice::operator=(const BufferSlice& other) {
  if (this != &other) {
    // The old mapping is ended while buffer_ still names the parent that made it.
    if (buffer_ != nullptr && mapped_buf_ != nullptr) unmap();
    size_ = other.size_;
    buffer_ = other.buffer_;
    mapped_buf_ = nullptr;
    offset_ = other.offset_;
  }
  return *this;
}

BufferSlice::~BufferSlice() {
  // The slice does not own its parent, which must still be alive here if the slice is mapped.
  if (buffer_ != nullptr && mapped_buf_ != nullptr) buffer_->unmap_range(mapped_buf_);
}

void* BufferSlice::memory() const { return CHECK_NOTNULL(buffer_)->memory(); }

const void* BufferSlice::data() const {
  // The parent may be a slice as well, and then the offsets add up: a slice at 16 within a slice
  // at 32 starts at byte 48 of the block.
  if (on_host()) return static_cast<const char*>(CHECK_NOTNULL(buffer_)->data()) + offset_;
  return CHECK_NOTNULL(mapped_buf_);
}

void* BufferSlice::mutable_data() {
  if (on_host()) return static_cast<char*>(CHECK_NOTNULL(buffer_)->mutable_data()) + offset_;
  return CHECK_NOTNULL(mapped_buf_);
}

Status BufferSlice::allocate(index_t) {
  LOG(FATAL) << "BufferSlice should not call allocate function";
}

Status BufferSlice::allocate(const std::vector<size_t>&, DataType) {
  LOG(FATAL) << "BufferSlice should not call allocate function";
}

void* BufferSlice::map_range(index_t offset, index_t length, std::vector<size_t>* pitch) const {
  // The offset counts from the start of the slice: with offset_ 32, a request at 8 reaches byte 40
  // of the parent.
  return CHECK_NOTNULL(buffer_)->map_range(offset_ + offset, length, pitch);
}

void BufferSlice::unmap_range(void* mapped_ptr) const { CHECK_NOTNULL(buffer_)->unmap_range(mapped_ptr); }

void BufferSlice::map(std::vector<size_t>* pitch) {
  CHECK_NOTNULL(buffer_);
  CHECK(mapped_buf_ == nullptr, "mapped buf is not null");
  mapped_buf_ = buffer_->map_range(offset_, size_, pitch);
}

void BufferSlice::unmap() {
  CHECK_NOTNULL(mapped_buf_);
  buffer_->unmap_range(mapped_buf_);
  mapped_buf_ = nullptr;
}

Status BufferSlice::resize(index_t size) {
  // The bytes belong to the parent, so the only size accepted is the one the slice already has.
  CHECK(size == size_, "resize buffer slice from ", size_, " to ", size, " is illegal");
  return Status::SUCCESS;
}

void BufferSlice::copy_from(const void*, index_t, index_t) { NOT_IMPLEMENTED; }
bool BufferSlice::on_host() const { return CHECK_NOTNULL(buffer_)->on_host(); }
void BufferSlice::clear() { clear(size_); }

void BufferSlice::clear(index_t nbytes) {
  if (nbytes <= 0) return;
  std::memset(mutable_data(), 0, static_cast<size_t>(nbytes));
}

const std::vector<size_t> BufferSlice::shape() const {
  NOT_IMPLEMENTED;
  return {};
}

// ---- ScratchBuffer ----

Status ScratchBuffer::grow_size(index_t size) {
  // Room is counted from the current offset: with size_ 100 and offset_ 40, a request for 60
  // returns here, and one for 61 goes on to the check.
  if (offset_ + size <= size_) return Status::SUCCESS;
  VLOG(1) << "Grow scratch size to: " << size;
  // Resizing frees the block, which would leave pointers taken from earlier slices dangling, so
  // growth is allowed only while offset_ is 0.
  CHECK(offset_ == 0, "scratch is being used, cannot grow size");
  return resize(size);
}

// Successive calls give slices that do not overlap: scratch(16) and then scratch(32) start at 0
// and 16 and leave offset_ at 48. Each slice points back to this object, which therefore has to
// outlive its use.
BufferSlice ScratchBuffer::scratch(index_t size) {
  CHECK(offset_ + size <= size_, "scratch size not enough: ", offset_, " + ", size, " > ", size_);
  BufferSlice slice(this, offset_, size);
  offset_ += size;
  return slice;
}

}  // namespace qvd
