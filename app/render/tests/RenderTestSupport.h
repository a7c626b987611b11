// Shared set-up of the render tests: the build tree's main bundle, the
// recording double in place of the makeup library, and an image's pixels.
#pragma once

#include "app/render/tests/RecordingMakeupSDK.h"
#include "platform/foundation/NSBundle.h"
#include "platform/gl/testing/GLTestHarness.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIImage.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace rendertest {

// An opaque mid-grey photo of w x h pixels.
inline std::shared_ptr<UIImage> greyPhoto(int w, int h) {
  std::vector<uint8_t> px(size_t(w) * h * 4, 128);
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  return UIImage::imageWithCGImage(CGImageCreate(w, h, 8, 32, w * 4, CGColorSpaceCreateDeviceRGB(),
                                                 kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big,
                                                 CGDataProviderCreateWithData(px.data(), px.size())));
}

inline void useBuildBundle() { NSBundle::setMainBundlePathForTests(std::string(KALMORA_BUILD_DIR) + "/resources"); }

// Installs a factory that hands out one recording double and remembers it.
class RecordingLibrary {
 public:
  RecordingLibrary() {
    useBuildBundle();
    MakeupSDK::setFactoryForTests([this](std::shared_ptr<EAGLContext> context, const std::string&) {
      // As the library does: it adopts the context and makes it current.
      if (context) EAGLContext::setCurrentContext(context);
      last = std::make_shared<RecordingMakeupSDK>();
      ++made;
      return last;
    });
  }
  ~RecordingLibrary() { MakeupSDK::setFactoryForTests(nullptr); }

  std::shared_ptr<RecordingMakeupSDK> last;
  int made = 0;
};

// The image drawn into premultiplied RGBA rows, top row first.
inline kalmora::gltest::RGBAImage pixelsOf(const std::shared_ptr<UIImage>& image) {
  const size_t w = CGImageGetWidth(image->CGImage()), h = CGImageGetHeight(image->CGImage());
  kalmora::gltest::RGBAImage out{int(w), int(h)};
  CGContextRef c = CGBitmapContextCreate(out.pixels.data(), w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
  CGContextDrawImage(c, CGRectMake(0, 0, double(w), double(h)), image->CGImage());
  return out;
}

}  // namespace rendertest
