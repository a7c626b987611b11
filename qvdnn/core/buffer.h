/*
 * Gives host blocks, images, slices and the device's scratch memory one interface, so that code
 * holding a BufferInterface pointer can map, copy, resize or clear memory without knowing its
 * kind. Buffer works through an Allocator and records whether it owns its block; Image adds a
 * shape and an element type; BufferSlice names a range inside another BufferInterface and has no
 * allocator of its own. ScratchBuffer is a Buffer with a position that rewind sets back before new
 * slices are cut.
 */
#ifndef QVDNN_CORE_BUFFER_H_
#define QVDNN_CORE_BUFFER_H_

#include <cstdint>
#include <vector>

#include "qvdnn/core/allocator.h"
#include "qvdnn/core/types.h"
#include "qvdnn/library/status.h"

namespace qvd {

// Every block a tensor allocates for itself, and every planned block, carries
// this many bytes past the data so that vector kernels may read beyond the end.
constexpr index_t QVD_EXTRA_BUFFER_PAD_SIZE = 64;

// Returned by buffer_kind(), so that a caller can tell an image from linear memory without a
// dynamic_cast.
enum BufferKind : int32_t { BUFFER = 0, IMAGE = 1 };

// The virtual destructor lets an owner delete a derived buffer through this base. size() is not
// virtual and reads size_ directly, so a derived class that changes its memory must update size_
// as well.
class BufferInterface {
 public:
  explicit BufferInterface(index_t size) : size_(size) {}
  virtual ~BufferInterface() = default;
  index_t size() const { return size_; }

  virtual BufferKind buffer_kind() const = 0;
  virtual void* memory() const = 0;
  virtual const void* data() const = 0;
  virtual void* mutable_data() = 0;
  virtual Status allocate(index_t nbytes) = 0;
  virtual Status allocate(const std::vector<size_t>& shape, DataType data_type) = 0;
  // Hands the mapped pointer to the caller, who gives it back to unmap_range. map() and unmap()
  // pass no pointer, so there the object has to remember the mapping itself.
  virtual void* map_range(index_t offset, index_t length, std::vector<size_t>* pitch) const = 0;
  virtual void unmap_range(void* mapped_ptr) const = 0;
  virtual void map(std::vector<size_t>* pitch) = 0;
  virtual void unmap() = 0;
  virtual Status resize(index_t nbytes) = 0;
  virtual void copy_from(const void* src, index_t offset, index_t length) = 0;
  virtual bool on_host() const = 0;
  virtual void clear() = 0;
  virtual void clear(index_t nbytes) = 0;
  virtual const std::vector<size_t> shape() const = 0;
  virtual index_t offset() const = 0;

  // Casts without checking element type, alignment or size, so T must match what was stored.
  // Overriding data() hides this template, which is why Buffer, Image and BufferSlice bring it
  // back with using declarations.
  template <typename T>
  const T* data() const { return reinterpret_cast<const T*>(data()); }
  template <typename T>
  T* mutable_data() { return reinterpret_cast<T*>(mutable_data()); }

 protected:
  index_t size_;
};

class Buffer : public BufferInterface {
 public:
  explicit Buffer(Allocator* allocator);
  // Wraps an existing block; never frees, allocates or resizes it.
  Buffer(Allocator* allocator, void* data, index_t size);
  ~Buffer() override;

  BufferKind buffer_kind() const override { return BUFFER; }
  void* memory() const override;
  const void* data() const override;
  void* mutable_data() override;
  Status allocate(index_t nbytes) override;
  Status allocate(const std::vector<size_t>& shape, DataType data_type) override;
  void* map_range(index_t offset, index_t length, std::vector<size_t>* pitch) const override;
  void unmap_range(void* mapped_ptr) const override;
  void map(std::vector<size_t>* pitch) override;
  void unmap() override;
  Status resize(index_t nbytes) override;
  void copy_from(const void* src, index_t offset, index_t length) override;
  bool on_host() const override;
  void clear() override;
  void clear(index_t nbytes) override;
  const std::vector<size_t> shape() const override;
  index_t offset() const override { return 0; }
  bool is_data_owner() const { return is_data_owner_; }

  using BufferInterface::data;
  using BufferInterface::mutable_data;

 protected:
  Allocator* allocator_;
  void* buf_;
  void* mapped_buf_;
  // Tells a block this object has to free from one it merely wraps.
  bool is_data_owner_;

 private:
  Status take_block(index_t nbytes);
};

// shape() returns a copy of the stored vector, so a caller's changes to it do not reach the image.
// Unlike Buffer, it has no owner flag and no constructor for an existing block.
class Image : public BufferInterface {
 public:
  explicit Image(Allocator* allocator);
  ~Image() override;

  BufferKind buffer_kind() const override { return IMAGE; }
  void* memory() const override;
  const void* data() const override;
  void* mutable_data() override;
  Status allocate(index_t nbytes) override;
  Status allocate(const std::vector<size_t>& shape, DataType data_type) override;
  void* map_range(index_t offset, index_t length, std::vector<size_t>* pitch) const override;
  void unmap_range(void* mapped_ptr) const override;
  void map(std::vector<size_t>* pitch) override;
  void unmap() override;
  Status resize(index_t nbytes) override;
  void copy_from(const void* src, index_t offset, index_t length) override;
  bool on_host() const override;
  void clear() override;
  void clear(index_t nbytes) override;
  const std::vector<size_t> shape() const override { return shape_; }
  index_t offset() const override { return 0; }

  using BufferInterface::data;
  using BufferInterface::mutable_data;

 private:
  Allocator* allocator_;
  std::vector<size_t> shape_;
  DataType data_type_;
  void* buf_;
  void* mapped_buf_;
};

// Holds its parent as a plain pointer, so the parent must outlive any slice still in use. It
// reports BUFFER whatever the parent's kind is, and offset() gives the start of the slice instead
// of zero.
class BufferSlice : public BufferInterface {
 public:
  BufferSlice();
  BufferSlice(BufferInterface* buffer, index_t offset, index_t length);
  BufferSlice(const BufferSlice& other);
  BufferSlice& operator=(const BufferSlice& other);
  ~BufferSlice() override;

  BufferKind buffer_kind() const override { return BUFFER; }
  void* memory() const override;
  const void* data() const override;
  void* mutable_data() override;
  Status allocate(index_t nbytes) override;
  Status allocate(const std::vector<size_t>& shape, DataType data_type) override;
  void* map_range(index_t offset, index_t length, std::vector<size_t>* pitch) const override;
  void unmap_range(void* mapped_ptr) const override;
  void map(std::vector<size_t>* pitch) override;
  void unmap() override;
  Status resize(index_t nbytes) override;
  void copy_from(const void* src, index_t offset, index_t length) override;
  bool on_host() const override;
  void clear() override;
  void clear(index_t nbytes) override;
  const std::vector<size_t> shape() const override;
  index_t offset() const override { return offset_; }

  using BufferInterface::data;
  using BufferInterface::mutable_data;

 private:
  BufferInterface* buffer_;
  void* mapped_buf_;
  index_t offset_;
};

// The device's one growing scratch block. Kernels rewind it, grow it once to
// all they need, then cut slices in a fixed order; nothing outlives a kernel.
class ScratchBuffer : public Buffer {
 public:
  explicit ScratchBuffer(Allocator* allocator) : Buffer(allocator), offset_(0) {}
  ~ScratchBuffer() override = default;

  Status grow_size(index_t size);
  BufferSlice scratch(index_t size);
  // Only sets the position; the block keeps its size and contents. Slices cut after a rewind may
  // cover the same bytes as earlier ones, which must no longer be in use by then.
  void rewind(index_t offset = 0) { offset_ = offset; }
  // Replaces Buffer's fixed zero with the current position in the block.
  index_t offset() const override { return offset_; }

 private:
  index_t offset_;
};

}  // namespace qvd

#endif  // QVDNN_CORE_BUFFER_H_
