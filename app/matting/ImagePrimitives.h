#pragma once
// Image helpers of the matting engine: fixed-point bilinear resizers, square
// grey morphology, the letterboxed network input and the configuration parsers.
#include <cstdint>
#include <string>
#include <vector>

#include "app/matting/SharedBuffer.h"

namespace qvdm {

// Bilinear resize with 11-bit weights. Images are packed rows; the caller owns
// dst (dst_w * dst_h * channels bytes). Memory refused throws std::bad_alloc
// on the calling thread, as from any other allocation.
void ResizeRGB(const uint8_t* src, uint32_t src_w, uint32_t src_h,
               uint8_t* dst, uint32_t dst_w, uint32_t dst_h);
void ResizeGray(const uint8_t* src, uint32_t src_w, uint32_t src_h,
                uint8_t* dst, uint32_t dst_w, uint32_t dst_h);

// Minimum / maximum over the (2r+1)^2 window clipped to the image.
ByteBuffer Erode(const uint8_t* src, uint32_t width, uint32_t height, uint32_t r);
ByteBuffer Dilate(const uint8_t* src, uint32_t width, uint32_t height, uint32_t r);

// Fits the R, G, B photo into the H x W of shape (N, C, H, W) with its aspect
// kept and returns 3 planes of normalised floats; the border holds the raw
// mean. Empty (and zero outputs) for an unusable shape, mean/std or photo.
FloatBuffer GenerateInputTensor(const uint8_t* photo, uint32_t w, uint32_t h,
                                const std::vector<int64_t>& shape,
                                const std::vector<float>& mean,
                                const std::vector<float>& std,
                                int32_t& fw, int32_t& fh, int32_t& ox, int32_t& oy);

// "1,3,512,512" -> 1, 3, 512, 512 (each field with automatic base).
void ParseShape(const std::string& text, std::vector<int64_t>& out);
// Values of qvd::DataOrder: NONE 0, NHWC 1, NCHW 2, OIHW 101.
int32_t ParseDataFormat(const std::string& name);
// 2 for exactly "GPU", otherwise 1 (CPU).
int32_t ParseDeviceType(const std::string& name);

}  // namespace qvdm
