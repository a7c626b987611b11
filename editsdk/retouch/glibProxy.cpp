/*
 * Keeps untyped elements in one heap block, addressed by index times element size, and draws
 * random numbers from rand. Because srand state is process-wide, reseeding or other users of rand
 * change the sequence.
 */
#include "editsdk/retouch/glibProxy.h"

#include <cstring>

s_array* s_array_sized_new(int, int, uint32_t elementSize, uint32_t capacity) {
  auto* a = new s_array{nullptr, 0, capacity, elementSize};
  // The extra byte keeps the request nonzero at capacity 0, so null means the allocation failed.
  a->data = std::calloc(size_t(capacity) * elementSize + 1, 1);
  if (!a->data) a->capacity = 0;  // out of memory: an array that takes nothing
  return a;
}

s_array* s_array_sized_new1(int, int, uint32_t elementSize, uint32_t capacity) {
  return new s_array{nullptr, 0, capacity, elementSize};
}

void s_array_free(s_array* a, int) {
  if (!a) return;
  std::free(a->data);
  delete a;
}

s_array* s_array_append_vals(s_array* a, const void* value, int) {
  // Callers size their arrays for every append; a full one must not overflow.
  if (a->len >= a->capacity) return a;
  std::memcpy(static_cast<uint8_t*>(a->data) + size_t(a->len) * a->elementSize, value, a->elementSize);
  ++a->len;
  return a;
}

void s_array_sort(s_array* a, int (*compare)(const void*, const void*)) {
  if (a->len > 1) std::qsort(a->data, a->len, a->elementSize, compare);
}

void* s_rand_new_with_seed(uint32_t seed) {
  std::srand(seed);
  return nullptr;
}

int32_t s_rand_int_range(void*, int32_t lo, int32_t hi) {
  if (hi == 0 || hi == lo) return hi == 0 ? 0 : lo;
  const uint32_t span = uint32_t(hi) - uint32_t(lo);
  const uint32_t r = uint32_t(std::rand());
  // For lo 0 and hi 10 the divisor is 214748365, so even a draw of 2147483647 yields 9.
  return int32_t(uint32_t(lo) + r / (2147483647u / span + 1));
}
