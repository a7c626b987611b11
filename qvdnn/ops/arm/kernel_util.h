// Small helpers every ARM kernel shares.
#pragma once

#include <cstdint>

#include "qvdnn/core/device.h"
#include "qvdnn/core/operator.h"

namespace qvd {
namespace ops {
namespace arm {

inline ThreadPool* thread_pool(const OpContext* context) {
  return context->device()->cpu_runtime()->thread_pool();
}

inline index_t align64(index_t bytes) { return (bytes + 63) / 64 * 64; }

// Asks for the cache lines of [p, p + bytes) in a writable state ahead of the
// stores. A block the planner hands on was last written by other cores;
// without this, each store to one of its lines waits for that line's
// transfer.
inline void prefetch_for_write(const void* p, index_t bytes) {
  const char* b = static_cast<const char*>(p);
  const uintptr_t first = reinterpret_cast<uintptr_t>(b) & ~uintptr_t{63};
  const uintptr_t end = reinterpret_cast<uintptr_t>(b + bytes);
  for (uintptr_t line = first; line < end; line += 64) __builtin_prefetch(reinterpret_cast<const void*>(line), 1, 3);
}

}  // namespace arm
}  // namespace ops
}  // namespace qvd
