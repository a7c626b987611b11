// CAEAGLLayer: the layer of a GL display view. It is platform/gl's
// drawable: renderbufferStorage sizes the renderbuffer from its bounds and
// contents scale, and each presented frame becomes its contents.
//
//   auto layer = std::make_shared<CAEAGLLayer>();
//   auto glView = std::make_shared<UIView>(frame, layer);
//   layer->setContentsScale(UIScreen::mainScreen()->scale());
//   context->renderbufferStorage(GL_RENDERBUFFER, layer);
//   ... draw ...; context->presentRenderbuffer(GL_RENDERBUFFER);   // shows on screen
//
// Frames are shown stretched to the bounds (the platform's default
// gravity). Present on the main thread, as the platform expects.
#pragma once

#include "platform/gl/EAGLContext.h"
#include "platform/ui/CALayer.h"

#include <memory>

class CAEAGLLayer : public CALayer, public EAGLDrawable {
 public:
  static std::shared_ptr<CAEAGLLayer> layer() { return std::make_shared<CAEAGLLayer>(); }

  double drawableBoundsWidth() const override { return bounds().size.width; }
  double drawableBoundsHeight() const override { return bounds().size.height; }
  double drawableContentsScale() const override { return contentsScale(); }
  void presentDrawable(std::shared_ptr<const EAGLBitmap> frame) override;

 protected:
  Ref makeCopy() const override;
};
