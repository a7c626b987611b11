/*
 * Stores elements as raw bytes in one malloc block, with every position computed from the element
 * size given at creation. Single inserts grow the block by doubling, while bulk appends and
 * inserts reserve just the room they need. Removing elements lowers the count and leaves the
 * capacity alone until vector_shrink. Growth may move the block, so pointers handed out by the
 * getters last only until then.
 */
#include "editsdk/makeuplab/vector.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editsdk/makeuplab/MakeUpCommon.h"

namespace QVMakeUpLab {

namespace {
constexpr const char* kSource = "vector";

// Steps in bytes, so the item_size must match the real element: with 20-byte elements, index 3
// lies 60 bytes in.
char* at(const vector_t* self, size_t index) { return static_cast<char*>(self->items) + index * self->item_size; }
}  // namespace

vector_t* vector_new(size_t item_size) {
  MU_ASSERT(item_size, kSource);
  auto* self = static_cast<vector_t*>(std::malloc(sizeof(vector_t)));
  if (!self) {
    std::fprintf(stderr, "line %d: No more memory for allocating data\n", 17);
    std::exit(EXIT_FAILURE);
  }
  self->item_size = item_size;
  self->size = 0;
  // Room for one element is made up front, matching the malloc below.
  self->allocated = 1;
  self->items = std::malloc(item_size);
  return self;
}

void vector_delete(vector_t* self) {
  MU_ASSERT(self, kSource);
  std::free(self->items);
  std::free(self);
}

const void* vector_get(const vector_t* self, size_t index) {
  MU_ASSERT(self, kSource);
  MU_ASSERT(self->size, kSource);
  MU_ASSERT(index < self->size, kSource);
  return at(self, index);
}

const void* vector_front(const vector_t* self) {
  MU_ASSERT(self, kSource);
  MU_ASSERT(self->size, kSource);
  return vector_get(self, 0);
}

const void* vector_back(const vector_t* self) {
  MU_ASSERT(self, kSource);
  MU_ASSERT(self->size, kSource);
  return vector_get(self, self->size - 1);
}

// Linear search where cmp gets the sought item first and the stored element second, and 0 means a
// match. An empty vector gives false.
bool vector_contains(const vector_t* self, const void* item, int (*cmp)(const void*, const void*)) {
  MU_ASSERT(self, kSource);
  for (size_t i = 0; i < self->size; ++i)
    if ((*cmp)(item, at(self, i)) == 0) return true;
  return false;
}

bool vector_empty(const vector_t* self) {
  MU_ASSERT(self, kSource);
  return self->size == 0;
}

size_t vector_size(const vector_t* self) {
  MU_ASSERT(self, kSource);
  return self->size;
}

size_t vector_capacity(const vector_t* self) {
  MU_ASSERT(self, kSource);
  return self->allocated;
}

// Only ever grows, to exactly the size asked for; the element count stays as it is.
void vector_reserve(vector_t* self, size_t size) {
  MU_ASSERT(self, kSource);
  if (self->allocated < size) {
    self->items = std::realloc(self->items, size * self->item_size);
    self->allocated = size;
  }
}

void vector_shrink(vector_t* self) {
  MU_ASSERT(self, kSource);
  if (self->size < self->allocated) {
    // realloc to 0 bytes may free the block; keep one element's room then.
    self->items = std::realloc(self->items, (self->size ? self->size : 1) * self->item_size);
    // Becomes 0 for an empty vector although one element's room is kept, which is why
    // vector_insert handles a zero capacity.
    self->allocated = self->size;
  }
}

void vector_clear(vector_t* self) {
  MU_ASSERT(self, kSource);
  self->size = 0;
}

// Overwrites an existing element with a byte copy, so pointers inside an element are shared, not
// duplicated.
void vector_set(vector_t* self, size_t index, const void* item) {
  MU_ASSERT(self, kSource);
  MU_ASSERT(self->size, kSource);
  MU_ASSERT(index < self->size, kSource);
  std::memcpy(at(self, index), item, self->item_size);
}

// An index equal to the size appends. The item must not point into this vector, since growth or
// the shift can move it before it is copied.
void vector_insert(vector_t* self, size_t index, const void* item) {
  MU_ASSERT(self, kSource);
  MU_ASSERT(index <= self->size, kSource);
  // Capacity goes 1, 2, 4, 8; doubling alone would stay at 0 after an empty vector was shrunk.
  if (self->allocated <= self->size) vector_reserve(self, self->allocated ? 2 * self->allocated : 1);
  if (index < self->size)
    std::memmove(at(self, index + 1), at(self, index), (self->size - index) * self->item_size);
  // The count rises first because vector_set asserts that the index is below it.
  self->size++;
  vector_set(self, index, item);
}

// Removes the half-open range from first up to but not including last. With 6 elements, erasing 1
// to 3 moves 3 elements down to position 1 and leaves 4.
void vector_erase_range(vector_t* self, size_t first, size_t last) {
  MU_ASSERT(self, kSource);
  MU_ASSERT(first < self->size, kSource);
  MU_ASSERT(last < self->size + 1, kSource);
  MU_ASSERT(first < last, kSource);
  std::memmove(at(self, first), at(self, last), (self->size - last) * self->item_size);
  self->size -= (last - first);
}

void vector_erase(vector_t* self, size_t index) {
  MU_ASSERT(self, kSource);
  MU_ASSERT(index < self->size, kSource);
  vector_erase_range(self, index, index + 1);
}

void vector_push_back(vector_t* self, const void* item) { vector_insert(self, vector_size(self), item); }

void vector_pop_back(vector_t* self) {
  MU_ASSERT(self, kSource);
  MU_ASSERT(self->size, kSource);
  self->size--;
}

// Elements gained by growing are not initialised; a smaller size keeps the capacity.
void vector_resize(vector_t* self, size_t size) {
  MU_ASSERT(self, kSource);
  if (size > self->allocated) {
    vector_reserve(self, size);
    // The reserve has just set the capacity to the requested size, so both are equal here.
    self->size = self->allocated;
  } else {
    self->size = size;
  }
}

void vector_push_back_data(vector_t* self, const void* data, size_t count) {
  MU_ASSERT(self, kSource);
  MU_ASSERT(data, kSource);
  MU_ASSERT(count, kSource);
  if (self->allocated < self->size + count) vector_reserve(self, self->size + count);
  std::memmove(at(self, self->size), data, count * self->item_size);
  self->size += count;
}

// Opens a gap of count elements, then fills it: with 5 elements, index 2 and count 3, the last 3
// move to position 5 and the size becomes 8.
void vector_insert_data(vector_t* self, size_t index, const void* data, size_t count) {
  MU_ASSERT(self, kSource);
  MU_ASSERT(index <= self->size, kSource);
  MU_ASSERT(data, kSource);
  MU_ASSERT(count, kSource);
  // Reserving comes before any address is computed, as realloc may move the block.
  if (self->allocated < self->size + count) vector_reserve(self, self->size + count);
  std::memmove(at(self, index + count), at(self, index), (self->size - index) * self->item_size);
  std::memmove(at(self, index), data, count * self->item_size);
  self->size += count;
}

// Sorts in place with qsort, so elements that compare equal may end in any order.
void vector_sort(vector_t* self, int (*cmp)(const void*, const void*)) {
  MU_ASSERT(self, kSource);
  MU_ASSERT(self->size, kSource);
  std::qsort(self->items, self->size, self->item_size, cmp);
}

}  // namespace QVMakeUpLab
