#include "platform/ui/CAEAGLLayer.h"

#include "platform/graphics/GraphicsPrivate.h"

void CAEAGLLayer::presentDrawable(std::shared_ptr<const EAGLBitmap> frame) {
  EAGLDrawable::presentDrawable(frame);
  if (!frame || frame->width <= 0 || frame->height <= 0) return;
  // The image reads its rows straight from the pixels: a frame with fewer
  // than its size says is not shown (the last one stays).
  if (frame->pixels.size() < frame->bytesPerRow() * size_t(frame->height)) return;
  // The frame's own pixels become the contents, no copy: premultiplied RGBA
  // is a CGImage as it stands; the image keeps the frame alive.
  auto* keep = new std::shared_ptr<const EAGLBitmap>(frame);
  QImage pixels(frame->pixels.data(), frame->width, frame->height, qsizetype(frame->bytesPerRow()),
                QImage::Format_RGBA8888_Premultiplied,
                [](void* k) { delete static_cast<std::shared_ptr<const EAGLBitmap>*>(k); }, keep);
  CGImageRef image = gfx::imageFromQImage(pixels);
  if (frame->bottomUp)
    setContentsBottomUp(image);
  else
    setContents(image);
}

CALayer::Ref CAEAGLLayer::makeCopy() const {
  auto c = std::make_shared<CAEAGLLayer>();
  copyInto(*c);
  return c;
}
