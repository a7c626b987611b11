// The small container and random-number layer of the texture-synthesis
// engine: fixed-capacity arrays and the process-wide generator.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "editsdk/vix/VixComdef.h"

// Guards the engine's own invariants in every build type, quoting the
// failed expression.
#define SYNTH_ASSERT(expr)                                          \
  do {                                                              \
    if (!(expr)) {                                                  \
      std::fprintf(stderr, "synthesis check failed: %s\n", #expr);  \
      std::abort();                                                 \
    }                                                               \
  } while (0)

// Never grows: whoever creates it sizes it for the most elements it holds.
struct s_array {
  void* data;
  uint32_t len;
  uint32_t capacity;
  uint32_t elementSize;
};

// Record with zeroed storage for capacity elements.
VIX_EXPORT s_array* s_array_sized_new(int, int, uint32_t elementSize, uint32_t capacity);
// Record only; the caller points data at storage it owns (and clears data
// before s_array_free).
VIX_EXPORT s_array* s_array_sized_new1(int, int, uint32_t elementSize, uint32_t capacity);
VIX_EXPORT void s_array_free(s_array* a, int);
// Appends one element; an append to a full array is dropped.
VIX_EXPORT s_array* s_array_append_vals(s_array* a, const void* value, int);
VIX_EXPORT void s_array_sort(s_array* a, int (*compare)(const void*, const void*));

template <typename T>
T* s_array_at(s_array* a, uint32_t i) {
  return static_cast<T*>(a->data) + i;
}

// Seeds the platform generator (srand); the handle is always null.
VIX_EXPORT void* s_rand_new_with_seed(uint32_t seed);
// A value in [lo, hi); 0 when hi is 0 (nothing drawn).
VIX_EXPORT int32_t s_rand_int_range(void* handle, int32_t lo, int32_t hi);
