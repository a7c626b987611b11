// Image records, format codes and the aligned allocator shared by the Vix
// image functions and the CPU retouch.
#pragma once

#include <cstddef>
#include <cstdint>

#define VIX_EXPORT __attribute__((visibility("default")))

enum : uint32_t {
  VIX_FMT_RGB = 257,
  VIX_FMT_BGR = 258,
  VIX_FMT_RGBA = 259,
  VIX_FMT_BGRA = 260,
  VIX_FMT_I420 = 513,
  VIX_FMT_YV12 = 514,
  VIX_FMT_GRAY = 769,
};

// Kernel or image size: width = horizontal taps, height = vertical taps.
struct VixSize {
  int32_t width;
  int32_t height;
};

struct VixPoint2D32f {
  float x;
  float y;
};

struct VixTermCriteria {
  int32_t type;  // 1: maxCount applies, 2: epsilon applies
  int32_t maxCount;
  double epsilon;
};

// Plain descriptor; never owns pixels.
struct VIXIMAGE_T {
  uint32_t format;
  int32_t width;
  int32_t height;
  uint8_t* planes[4];
  int32_t strides[4];
};

// 16-byte aligned block; the system allocation's address sits in the 8 bytes
// before the returned pointer.
extern "C" VIX_EXPORT void* VixMalloc(uint32_t size);
extern "C" VIX_EXPORT void VixFree(void* p);

// An image record: owning (from the allocating constructor) or a view.
class VIX_EXPORT VixImg {
 public:
  int32_t owns;
  uint32_t format;
  int32_t width;
  int32_t height;
  uint8_t* planes[4];
  int32_t strides[4];

  VixImg();
  VixImg(VixImg& other);  // a view of other's pixels
  explicit VixImg(const VIXIMAGE_T& desc);
  VixImg(uint32_t format, uint32_t width, uint32_t height);
  VixImg(uint32_t format, uint32_t width, uint32_t height, uint8_t* data);
  ~VixImg();

  VixImg& operator=(const VixImg&) = delete;
};
