// Accelerate's box convolution on 8-bit four-channel buffers (vImage).
//
//   vImage_Buffer src{bytes, h, w, w * 4}, dst{out, h, w, w * 4};
//   vImage_Error e = vImageBoxConvolve_ARGB8888(&src, &dst, nullptr, 0, 0, 21, 21, nullptr, kvImageEdgeExtend);
//
// Each channel of dest pixel (x, y) is the rounded mean of the kernel_width ×
// kernel_height window centred on source pixel (x + roiX, y + roiY); the
// channel order does not matter. Edges: kvImageEdgeExtend repeats the edge
// pixels, kvImageBackgroundColorFill uses backgroundColor. The source may be
// the destination. tempBuffer is not needed.
#pragma once

#include <cstddef>
#include <cstdint>

using vImage_Error = long;
using vImage_Flags = uint32_t;
using vImagePixelCount = unsigned long;
using Pixel_8888 = uint8_t[4];

struct vImage_Buffer {
  void* data = nullptr;
  vImagePixelCount height = 0;
  vImagePixelCount width = 0;
  size_t rowBytes = 0;
};

inline constexpr vImage_Flags kvImageNoFlags = 0;
inline constexpr vImage_Flags kvImageLeaveAlphaUnchanged = 1;
inline constexpr vImage_Flags kvImageCopyInPlace = 2;
inline constexpr vImage_Flags kvImageBackgroundColorFill = 4;
inline constexpr vImage_Flags kvImageEdgeExtend = 8;
inline constexpr vImage_Flags kvImageDoNotTile = 16;
inline constexpr vImage_Flags kvImageTruncateKernel = 64;
inline constexpr vImage_Flags kvImageGetTempBufferSize = 128;

inline constexpr vImage_Error kvImageNoError = 0;
inline constexpr vImage_Error kvImageRoiLargerThanInputBuffer = -21766;
inline constexpr vImage_Error kvImageInvalidKernelSize = -21767;
inline constexpr vImage_Error kvImageInvalidEdgeStyle = -21768;
inline constexpr vImage_Error kvImageNullPointerArgument = -21772;
inline constexpr vImage_Error kvImageUnknownFlagsBit = -21775;

// Odd kernel sizes only; exactly one of kvImageEdgeExtend or
// kvImageBackgroundColorFill (kvImageCopyInPlace and kvImageTruncateKernel
// are refused with kvImageInvalidEdgeStyle). With kvImageGetTempBufferSize
// answers 0 and draws nothing.
vImage_Error vImageBoxConvolve_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest, void* tempBuffer,
                                        vImagePixelCount srcOffsetToROI_X, vImagePixelCount srcOffsetToROI_Y,
                                        uint32_t kernel_height, uint32_t kernel_width, const uint8_t* backgroundColor,
                                        vImage_Flags flags);
