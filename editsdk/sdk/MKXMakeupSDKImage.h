// Platform images to plain RGBA buffers (4 bytes a pixel, R G B A, rows of
// width × 4 bytes) and back.
#pragma once

#include <memory>

#include "platform/foundation/NSObject.h"
#include "platform/graphics/UIImage.h"

class MKXMakeupSDKImage : public NSObject {
 public:
  // A new buffer (delete[]), premultiplied or not as asked; null (reported)
  // for a missing or empty image or one too large to hold.
  static unsigned char* sCreateRGBA(const std::shared_ptr<UIImage>& image, int* outW, int* outH,
                                    bool premultiplied);
  // Premultiplies the caller's buffer in place first when `premultiplied` is
  // NO; the image holds a copy.
  static std::shared_ptr<UIImage> sGetUIImage(unsigned char* rgba, int width, int height, bool premultiplied);
  static std::shared_ptr<UIImage> sConvertBitmapRGBA8ToUIImage(unsigned char* rgba, long width, long height) {
    return sGetUIImage(rgba, static_cast<int>(width), static_cast<int>(height), false);
  }
};

// Diagnostics of the public classes: "<file>: <description>" on standard
// error; they never stop the process.
void MKXReportFailure(const char* file, const char* description);
