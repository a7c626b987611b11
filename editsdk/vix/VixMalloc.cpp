/*
 * Hands out blocks aligned to 16 bytes and keeps the raw malloc pointer just below each for
 * VixFree.
 */
#include "editsdk/vix/VixComdef.h"

#include <cstdlib>
#include <cstring>

void* VixMalloc(uint32_t size) {
  const size_t total = static_cast<size_t>(size) + 24;  // no 32-bit overflow
  void* raw = std::malloc(total);
  if (!raw) return nullptr;
  // p ends up 8 to 23 bytes above raw: 0x1008 gives 0x1010.
  uintptr_t p = (reinterpret_cast<uintptr_t>(raw) + 23) & ~static_cast<uintptr_t>(15);
  std::memcpy(reinterpret_cast<void*>(p - sizeof(void*)), &raw, sizeof(void*));
  return reinterpret_cast<void*>(p);
}

void VixFree(void* p) {
  if (!p) return;
  void* raw;
  std::memcpy(&raw, static_cast<uint8_t*>(p) - sizeof(void*), sizeof(void*));
  std::free(raw);
}
