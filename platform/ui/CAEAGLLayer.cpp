#include "platform/ui/CAEAGLLayer.h"

void CAEAGLLayer::presentDrawable(std::shared_ptr<const EAGLBitmap> frame) {
  EAGLDrawable::presentDrawable(frame);
  if (!frame || frame->width <= 0 || frame->height <= 0) return;
  // Premultiplied RGBA, top row first: a CGImage as it stands.
  auto data = CGDataProviderCreateWithData(frame->pixels.data(), frame->pixels.size());
  setContents(CGImageCreate(size_t(frame->width), size_t(frame->height), 8, 32, frame->bytesPerRow(),
                            CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big,
                            data));
}

CALayer::Ref CAEAGLLayer::makeCopy() const {
  auto c = std::make_shared<CAEAGLLayer>();
  copyInto(*c);
  return c;
}
