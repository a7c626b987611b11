// The Vix image functions: filters, colour conversion, morphology, curves,
// matrices, region detection, tracking and the worker pool.
#pragma once

#include <cstdint>
#include <vector>

#include "editsdk/vix/VixComdef.h"

// ---- blur filters ---------------------------------------------------------
// Packed single planes; input and output may be the same buffer. A call whose
// checks fail returns without touching the output.
class VIX_EXPORT VixBlur {
 public:
  VixBlur() = default;
  ~VixBlur() = default;

  void blur(const uint16_t* src, uint16_t* dst, uint32_t width, uint32_t height, VixSize ksize);
  void blur(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, VixSize ksize);
  void blur(const float* src, float* dst, uint32_t width, uint32_t height, VixSize ksize);
  void GaussianBlurF32(const float* src, float* dst, int32_t width, int32_t height, VixSize ksize,
                       double sigmaX, double sigmaY);
  void GaussianBlurU8(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      VixSize ksize, double sigmaX, double sigmaY);
  void GaussianBlurO1F32(const float* src, float* dst, int32_t width, int32_t height,
                         VixSize ksize, float sigmaX, float sigmaY);
  void GaussianBlurO1U8(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        VixSize ksize, float sigmaX, float sigmaY);
};

VIX_EXPORT void guidedFilterGray(const uint8_t* guide, const uint8_t* input, const uint8_t* weight,
                                 uint8_t* out, int32_t width, int32_t height, int32_t radius,
                                 float eps);

// ---- colour conversion ----------------------------------------------------
// 0 success, -1 null argument, -2 format or size mismatch.
VIX_EXPORT int VixColorRGBAtoGrayu8(VixImg* src, VixImg* dst);
extern "C" {
VIX_EXPORT int VixColorRGBtoI420u8(const VIXIMAGE_T* src, VIXIMAGE_T* dst);
VIX_EXPORT int VixColorRGBAtoI420u8(const VIXIMAGE_T* src, VIXIMAGE_T* dst);
VIX_EXPORT int VixColorBGRAtoI420u8(const VIXIMAGE_T* src, VIXIMAGE_T* dst);
VIX_EXPORT int VixColorI420toRGBu8(const VIXIMAGE_T* src, VIXIMAGE_T* dst);
VIX_EXPORT int VixColorI420toRGBAu8(const VIXIMAGE_T* src, VIXIMAGE_T* dst);
VIX_EXPORT int VixColorI420toBGRAu8(const VIXIMAGE_T* src, VIXIMAGE_T* dst);
VIX_EXPORT int VixColorYV12toBGRAu8(const VIXIMAGE_T* src, VIXIMAGE_T* dst);
// Raw members: no checks; swap != 0 means byte 0 is blue.
VIX_EXPORT void VixColorRGBxx2Gray(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                                   int32_t srcStride, int32_t dstStride, int32_t swap,
                                   int32_t srcPixelBytes);
VIX_EXPORT void VixColorRGBA2LAB(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                                 int32_t srcStride, int32_t dstStride, int32_t swap,
                                 int32_t srcPixelBytes);
VIX_EXPORT void VixColorLAB2RGBA(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                                 int32_t srcStride, int32_t dstStride, int32_t swap,
                                 int32_t dstPixelBytes);
// ---- morphology support ---------------------------------------------------
VIX_EXPORT extern const uint8_t qarnixMinMaxTable[768];
VIX_EXPORT extern const uint8_t* const pQarnixMinMaxTable;  // T[i] = clamp(i, 0, 255), i in -256..511
// ---- plane utilities ------------------------------------------------------
VIX_EXPORT void VixAbsDiff(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t length);
}

namespace VixZT {

// ---- morphology and labelling --------------------------------------------
VIX_EXPORT void erode(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, VixSize ksize);
VIX_EXPORT void dilate(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, VixSize ksize);
VIX_EXPORT void VixErode3x3Gray(VixImg& src, VixImg& dst);
// Labels start at 2; returns the number of components. connectivity 0 = 4, else 8.
VIX_EXPORT int32_t bwlabel(const uint8_t* mask, int32_t width, int32_t height, int32_t* labels,
                           int64_t connectivity);
VIX_EXPORT void keepBiggestCC(const int32_t* labels, uint8_t* out, int32_t width, int32_t height,
                              int32_t firstLabel, int32_t count);

}  // namespace VixZT
