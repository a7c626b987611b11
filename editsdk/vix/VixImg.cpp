/*
 * Describes an image by format, size, plane pointers and strides, and either borrows its pixels or
 * owns one block. The allocating constructor gets strides and byte count from layout, requests a
 * block through VixMalloc, and lets placePlanes split it. Of the constructors, only that one sets
 * owns to 1, and the destructor frees planes[0] on that flag, so planes[0] must remain the address
 * VixMalloc returned.
 */
#include "editsdk/vix/VixComdef.h"

#include <cstring>

namespace {

bool hasLayout(uint32_t f) {
  return f == VIX_FMT_RGB || f == VIX_FMT_BGR || f == VIX_FMT_RGBA || f == VIX_FMT_BGRA ||
         f == VIX_FMT_GRAY || f == VIX_FMT_YV12;
}

// Sets the strides the allocating constructor uses; returns the block size.
size_t layout(uint32_t format, uint32_t w, uint32_t h, int32_t strides[4]) {
  switch (format) {
    case VIX_FMT_RGB:
    case VIX_FMT_BGR:
      strides[0] = static_cast<int32_t>(3 * w);
      return static_cast<size_t>(3) * w * h;
    case VIX_FMT_RGBA:
    case VIX_FMT_BGRA:
      strides[0] = static_cast<int32_t>(4 * w);
      return static_cast<size_t>(4) * w * h;
    case VIX_FMT_GRAY:
      strides[0] = static_cast<int32_t>(w);
      return static_cast<size_t>(w) * h;
    // Chroma sizes round down: 640 x 480 takes 307200 + 2 * 320 * 240 = 460800 bytes, 5 x 5 takes
    // 25 + 8 = 33.
    case VIX_FMT_YV12:
      strides[0] = static_cast<int32_t>(w);
      strides[1] = strides[2] = static_cast<int32_t>(w / 2);
      return static_cast<size_t>(w) * h + 2 * static_cast<size_t>(w / 2) * (h / 2);
    default:
      return 0;
  }
}

void placePlanes(uint32_t format, uint32_t w, uint32_t h, uint8_t* data, uint8_t* planes[4]) {
  planes[0] = data;
  if (format == VIX_FMT_YV12) {
    planes[1] = data + static_cast<size_t>(w) * h;
    planes[2] = planes[1] + static_cast<size_t>(w / 2) * (h / 2);
  }
}

}  // namespace

VixImg::VixImg() : owns(0) {
  format = 0;
  width = height = 0;
  std::memset(planes, 0, sizeof(planes));
  std::memset(strides, 0, sizeof(strides));
}

// Copies pointers, not pixels: the copy does not free them, so it must not outlive the memory
// behind other.
VixImg::VixImg(VixImg& other)
    : owns(0), format(other.format), width(other.width), height(other.height) {
  std::memcpy(planes, other.planes, sizeof(planes));
  std::memcpy(strides, other.strides, sizeof(strides));
}

VixImg::VixImg(const VIXIMAGE_T& desc)
    : owns(0), format(desc.format), width(desc.width), height(desc.height) {
  std::memcpy(planes, desc.planes, sizeof(planes));
  std::memcpy(strides, desc.strides, sizeof(strides));
}

// An unknown format, an oversized request or a failed allocation leaves the planes null and owns
// at 0, with format and size still set.
VixImg::VixImg(uint32_t fmt, uint32_t w, uint32_t h)
    : owns(0), format(fmt), width(static_cast<int32_t>(w)), height(static_cast<int32_t>(h)) {
  std::memset(planes, 0, sizeof(planes));
  std::memset(strides, 0, sizeof(strides));
  if (!hasLayout(fmt)) return;
  const size_t bytes = layout(fmt, w, h, strides);
  if (bytes > 0xFFFFFFFFu - 24) return;  // beyond what the allocator can describe
  auto* block = static_cast<uint8_t*>(VixMalloc(static_cast<uint32_t>(bytes)));
  if (!block) return;
  placePlanes(fmt, w, h, block, planes);
  owns = 1;
}

// The caller keeps data and must supply at least the byte count that layout computes.
VixImg::VixImg(uint32_t fmt, uint32_t w, uint32_t h, uint8_t* data)
    : owns(0), format(fmt), width(static_cast<int32_t>(w)), height(static_cast<int32_t>(h)) {
  std::memset(planes, 0, sizeof(planes));
  std::memset(strides, 0, sizeof(strides));
  if (!hasLayout(fmt)) return;
  layout(fmt, w, h, strides);
  placePlanes(fmt, w, h, data, planes);
}

VixImg::~VixImg() {
  if (owns == 1 && planes[0]) VixFree(planes[0]);
}
