// Photo bytes in and out of GL: the RGBA bitmap an upload needs, and the
// image made from bytes read back from a framebuffer.
#pragma once

#include "platform/graphics/UIImage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace renderbitmap {

// The image's pixels as rows of R, G, B, A bytes (alpha premultiplied), top
// row first; empty for an image without pixels.
std::vector<uint8_t> rgbaPixels(const std::shared_ptr<UIImage>& image, int32_t* width, int32_t* height);
// An image of width × height from R, G, B, A bytes, premultiplied, the first
// row on top. It keeps its own copy of the bytes. nullptr for an empty size
// or one beyond the photo limit (checked before any byte is read).
std::shared_ptr<UIImage> imageFromRGBA(const uint8_t* bytes, int32_t width, int32_t height);
// The RGBA bytes of (0, 0, width, height) of the bound framebuffer, first
// row first; empty when the size is empty or the buffer cannot be had.
std::vector<uint8_t> readRGBA(int32_t width, int32_t height);
// Reads (0, 0, width, height) of the bound framebuffer into a new image;
// nullptr when the size is empty or the buffer cannot be had.
std::shared_ptr<UIImage> readFramebuffer(int32_t width, int32_t height);
// A side in pixels from a size in points, truncated; NaN gives 0 and sizes
// beyond 32 bits the nearest end, so that GL refuses them.
int32_t truncatedSide(double v);
// The upload: a texture (createTextureWithPixels, RGBA) of the image; 0 when
// the image has no pixels.
uint32_t uploadImage(const std::shared_ptr<UIImage>& image);

}  // namespace renderbitmap
