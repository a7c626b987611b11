/*
 * Gives out host memory through posix_memalign and takes it back with free. Buffer requests are
 * checked against a limit, aligned and zeroed, while image requests end in a fatal log. Mapping is
 * plain pointer arithmetic because host memory is already addressable, so unmapping has nothing to
 * undo.
 */
#include "qvdnn/core/allocator.h"

#include <cstdlib>
#include <cstring>

#include "qvdnn/core/runtime_failure_mock.h"
#include "qvdnn/utils/logging.h"

namespace qvd {

Status alloc_aligned_mem(void** result, size_t alignment, size_t num_bytes) {
  void* p = nullptr;
  if (posix_memalign(&p, alignment, num_bytes) != 0 || p == nullptr) {
    *result = nullptr;
    return Status::OUT_OF_RESOURCES;
  }
  *result = p;
  return Status::SUCCESS;
}

Status CPUAllocator::allocate_buffer(size_t num_bytes, void** result) {
  VLOG(3) << "allocate CPU buffer: " << num_bytes;
  // A zero-byte request succeeds without writing *result, so the caller must set the pointer
  // beforehand if it means to test it afterwards.
  if (num_bytes == 0) return Status::SUCCESS;
  if (should_mock_runtime_failure() || exceeds_buffer_limit(num_bytes)) {
    *result = nullptr;
    return Status::OUT_OF_RESOURCES;
  }
  RETURN_IF_ERROR(alloc_aligned_mem(result, kMemAlignment, num_bytes));
  std::memset(*result, 0, num_bytes);
  return Status::SUCCESS;
}

Status CPUAllocator::allocate_image(const std::vector<size_t>&, DataType, void**) {
  LOG(FATAL) << "allocate CPU image";
}

void CPUAllocator::free_buffer(void* data) {
  CHECK_NOTNULL(data);
  VLOG(3) << "Free CPU buffer";
  std::free(data);
}

void CPUAllocator::free_image(void*) { LOG(FATAL) << "Free CPU image"; }

void* CPUAllocator::map_buffer(void* buffer, size_t offset, size_t) {
  return static_cast<char*>(buffer) + offset;
}

void* CPUAllocator::map_image(void* buffer, const std::vector<size_t>&, std::vector<size_t>*) {
  return buffer;
}

void CPUAllocator::unmap(void*, void*) {}

// Built on the first call and never deleted, so the pointer stays valid during static destruction.
Allocator* get_cpu_allocator() {
  static CPUAllocator* allocator = new CPUAllocator();
  return allocator;
}

}  // namespace qvd
