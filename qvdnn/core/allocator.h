/*
 * Declares the interface through which buffers and images get, map and release their storage,
 * together with its host-memory implementation. A block goes back through the free call of its own
 * kind, buffer or image. The on_host answer tells a buffer whether its block can be used directly
 * or has to be mapped first.
 */
#ifndef QVDNN_CORE_ALLOCATOR_H_
#define QVDNN_CORE_ALLOCATOR_H_

#include <cstddef>
#include <vector>

#include "qvdnn/core/types.h"
#include "qvdnn/library/status.h"

namespace qvd {

// posix_memalign accepts only powers of two that are multiples of sizeof(void*), so a new value
// must meet both conditions.
constexpr size_t kMemAlignment = 64;

class Allocator {
 public:
  virtual ~Allocator() = default;
  virtual Status allocate_buffer(size_t num_bytes, void** result) = 0;
  virtual Status allocate_image(const std::vector<size_t>& image_shape, DataType dt,
                                void** result) = 0;
  virtual void free_buffer(void* data) = 0;
  virtual void free_image(void* data) = 0;
  virtual void* map_buffer(void* buffer, size_t offset, size_t nbytes) = 0;
  virtual void* map_image(void* buffer, const std::vector<size_t>& image_shape,
                          std::vector<size_t>* mapped_image_pitch) = 0;
  virtual void unmap(void* buffer, void* mapped_ptr) = 0;
  virtual bool on_host() const = 0;
};

// 64-byte aligned, zero-filled blocks; refuses device images.
class CPUAllocator : public Allocator {
 public:
  Status allocate_buffer(size_t num_bytes, void** result) override;
  Status allocate_image(const std::vector<size_t>& image_shape, DataType dt,
                        void** result) override;
  void free_buffer(void* data) override;
  void free_image(void* data) override;
  void* map_buffer(void* buffer, size_t offset, size_t nbytes) override;
  void* map_image(void* buffer, const std::vector<size_t>& image_shape,
                  std::vector<size_t>* mapped_image_pitch) override;
  void unmap(void* buffer, void* mapped_ptr) override;
  bool on_host() const override { return true; }
};

Allocator* get_cpu_allocator();

// On failure *result becomes null and the status is OUT_OF_RESOURCES. The bytes are not cleared
// here, and the block is released with std::free.
Status alloc_aligned_mem(void** result, size_t alignment, size_t num_bytes);

}  // namespace qvd

#endif  // QVDNN_CORE_ALLOCATOR_H_
