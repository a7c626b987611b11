/*
 * Keeps the reference counts atomically, so that retains and releases may come from different
 * threads.
 */
#include "platform/gl/CFType.h"

#include <cstdio>

CFTypeRef CFRetain(CFTypeRef object) {
  if (!object) {
    std::fprintf(stderr, "CFRetain: null reference\n");
    return nullptr;
  }
  object->retainCount.fetch_add(1, std::memory_order_relaxed);
  return object;
}

void CFRelease(CFTypeRef object) {
  if (!object) {
    std::fprintf(stderr, "CFRelease: null reference\n");
    return;
  }
  // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
  if (object->retainCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

CFIndex CFGetRetainCount(CFTypeRef object) { return object ? object->retainCount.load() : 0; }
