#pragma once
// Drawing helpers of the image code: UIKit image contexts run as one call,
// and RGBA byte buffers (device RGB, 8 bits, alpha premultiplied last:
// R, G, B, A) drawn from images and made into images.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGImage.h"

class UIImage;

// A malloc'd w * h * 4 buffer with the image drawn to fill it; nullptr for a
// nil image, an empty size or no memory. The caller frees it.
uint8_t* MallocRGBAPixels(const CGImageRef& image, size_t w, size_t h);
// An image of scale 1 made from a copy of the bytes (4 * w a row); nullptr
// for no bytes or an empty size.
std::shared_ptr<UIImage> ImageFromRGBAPixels(const uint8_t* rgba, size_t w, size_t h);

// Opens an image context (UIKit space, y down), runs draw in it and answers
// its image; nullptr when no context can be made (an empty or huge size).
std::shared_ptr<UIImage> DrawImageInContext(CGSize size, bool opaque, CGFloat scale,
                                            const std::function<void(const CGContextRef&)>& draw);
