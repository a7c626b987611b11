// Shows one GL texture (the render controller's latestTid) stretched over the
// view. It draws in a context of its own in the share group of the context it
// is given, and makes that given context current again after every draw.
//
//   auto view = SingleTextureRenderView::initWithFrame(bounds, KVRRender::getRenderInstance()->context());
//   view->renderWithTextureId(render->latestTid(), photo->size());
#pragma once

#include "platform/gl/EAGLContext.h"
#include "platform/gl/gl.h"
#include "platform/ui/CAEAGLLayer.h"
#include "platform/ui/UIView.h"

#include <cstdint>
#include <memory>

class SingleTextureRenderView : public UIView {
 public:
  // nullptr without a context or when the view's own cannot be made current.
  static std::shared_ptr<SingleTextureRenderView> initWithFrame(CGRect frame, std::shared_ptr<EAGLContext> context);
  ~SingleTextureRenderView() override;

  // A name of 0 draws the texture drawn last again.
  void renderWithTextureId(uint32_t texture, CGSize textureSize);
  void makeNextFrame() { renderWithTextureId(texture_, textureSize_); }
  void layoutSubviews() override;

  void setupLayer();
  bool setupContext(std::shared_ptr<EAGLContext> context);
  void setupGLProgram();
  void setupVBO();
  void setupFrameAndRenderBuffer();
  void setupTexute(uint32_t texture, CGSize size);
  void destoryRenderAndFrameBuffer();
  void render();

  const std::shared_ptr<CAEAGLLayer>& eaglLayer() const { return eaglLayer_; }
  const std::shared_ptr<EAGLContext>& context() const { return context_; }
  const std::shared_ptr<EAGLContext>& lastContext() const { return lastContext_; }
  GLuint colorRenderBuffer() const { return colorRenderBuffer_; }
  GLuint frameBuffer() const { return frameBuffer_; }
  GLuint program() const { return program_; }
  // False when its shader did not build: it draws its clear colour only.
  bool drawsTextures() const { return program_ != 0; }
  GLuint vbo() const { return vbo_; }
  uint32_t texture() const { return texture_; }
  CGSize textureSize() const { return textureSize_; }
  int32_t vertCount() const { return vertCount_; }

  explicit SingleTextureRenderView(CGRect frame);

 private:
  std::shared_ptr<CAEAGLLayer> eaglLayer_;
  std::shared_ptr<EAGLContext> context_;
  std::shared_ptr<EAGLContext> lastContext_;
  GLuint colorRenderBuffer_ = 0;
  GLuint frameBuffer_ = 0;
  GLuint program_ = 0;
  GLuint vbo_ = 0;
  uint32_t texture_ = 0;
  CGSize textureSize_ = CGSizeZero;
  int32_t vertCount_ = 0;
};
