// Two-dimensional maps of the synthesis engine and the adapters from plain
// images. Element (x, y) is element x + y * width of the storage.
#pragma once

#include <cstdint>

#include "editsdk/retouch/glibProxy.h"

struct SynthPoint {
  int32_t x;
  int32_t y;
};

struct SynthMap {
  uint32_t width;
  uint32_t height;
  uint32_t bytesPerPixel;
  s_array* storage;
};

struct SynthImage {
  uint8_t* data;
  uint32_t width;
  uint32_t height;
  uint64_t rowBytes;
};

VIX_EXPORT s_array* new_pixmap(SynthMap* map, uint32_t width, uint32_t height, uint32_t bytesPerPixel);
VIX_EXPORT s_array* new_bytemap(SynthMap* map, uint32_t width, uint32_t height);
VIX_EXPORT s_array* new_intmap(SynthMap* map, uint32_t width, uint32_t height);
VIX_EXPORT s_array* new_coordmap(SynthMap* map, uint32_t width, uint32_t height);
VIX_EXPORT void free_map(SynthMap* map);
VIX_EXPORT void set_bytemap(SynthMap* map, uint8_t value);
VIX_EXPORT void invert_bytemap(SynthMap* map);
// Byte 3 of every pixel := byte 0 of the mask's pixel; sizes must agree.
VIX_EXPORT void interleave_mask(SynthMap* pixmap, SynthMap* mask);

VIX_EXPORT void adaptImage(const SynthImage* image, SynthMap* map, uint32_t offset, uint32_t count);
VIX_EXPORT void adaptImageAndMask(const SynthImage* image, const SynthImage* mask, SynthMap* imageMap,
                                  SynthMap* maskMap, uint32_t count);
// Both maps get count + 1 bytes per pixel: the image's colour, then the mask
// (target) or its complement (corpus). count must be 3.
VIX_EXPORT s_array* adaptSimpleAPI(const SynthImage* image, const SynthImage* mask, SynthMap* targetMap,
                                   SynthMap* corpusMap, uint32_t count);

inline uint8_t* pixmap_at(const SynthMap* m, int32_t x, int32_t y) {
  return static_cast<uint8_t*>(m->storage->data) + (size_t(x) + size_t(y) * m->width) * m->bytesPerPixel;
}
inline uint8_t& bytemap_at(const SynthMap* m, int32_t x, int32_t y) {
  return static_cast<uint8_t*>(m->storage->data)[size_t(x) + size_t(y) * m->width];
}
inline int32_t& intmap_at(const SynthMap* m, int32_t x, int32_t y) {
  return static_cast<int32_t*>(m->storage->data)[size_t(x) + size_t(y) * m->width];
}
inline SynthPoint& coordmap_at(const SynthMap* m, int32_t x, int32_t y) {
  return static_cast<SynthPoint*>(m->storage->data)[size_t(x) + size_t(y) * m->width];
}
inline bool map_contains(const SynthMap* m, SynthPoint p) {
  return p.x >= 0 && p.y >= 0 && uint32_t(p.x) < m->width && uint32_t(p.y) < m->height;
}

VIX_EXPORT bool equal_points(SynthPoint a, SynthPoint b);
VIX_EXPORT SynthPoint add_points(SynthPoint a, SynthPoint b);
VIX_EXPORT SynthPoint subtract_points(SynthPoint a, SynthPoint b);
VIX_EXPORT void get_bounds(const SynthPoint* points, uint32_t count, SynthPoint* min, SynthPoint* max);
VIX_EXPORT SynthPoint get_center(const SynthPoint* points, uint32_t count);
