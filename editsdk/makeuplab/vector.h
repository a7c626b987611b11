// A growable array of fixed-size elements, the storage of vertex buffers.
#pragma once

#include <cstddef>

namespace QVMakeUpLab {

// Code outside the vector functions also reads these fields directly, such as the upload that
// takes its byte count from size * item_size.
struct vector_t {
  // Owned block, freed by vector_delete; its address can change when the capacity does.
  void* items;
  // Capacity in elements, not bytes.
  size_t allocated;
  // Elements in use, kept at or below allocated.
  size_t size;
  // Bytes per element, set once by vector_new and the unit of all the address arithmetic.
  size_t item_size;
};

vector_t* vector_new(size_t item_size);
void vector_delete(vector_t* self);
const void* vector_get(const vector_t* self, size_t index);
const void* vector_front(const vector_t* self);
const void* vector_back(const vector_t* self);
bool vector_contains(const vector_t* self, const void* item, int (*cmp)(const void*, const void*));
bool vector_empty(const vector_t* self);
size_t vector_size(const vector_t* self);
size_t vector_capacity(const vector_t* self);
void vector_reserve(vector_t* self, size_t size);
void vector_shrink(vector_t* self);
void vector_clear(vector_t* self);
void vector_set(vector_t* self, size_t index, const void* item);
void vector_erase(vector_t* self, size_t index);
void vector_erase_range(vector_t* self, size_t first, size_t last);
void vector_push_back(vector_t* self, const void* item);
void vector_pop_back(vector_t* self);
void vector_resize(vector_t* self, size_t size);
void vector_insert(vector_t* self, size_t index, const void* item);
void vector_insert_data(vector_t* self, size_t index, const void* data, size_t count);
void vector_push_back_data(vector_t* self, const void* data, size_t count);
void vector_sort(vector_t* self, int (*cmp)(const void*, const void*));

}  // namespace QVMakeUpLab
