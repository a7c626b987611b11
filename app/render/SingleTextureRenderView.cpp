/*
 * Draws a texture onto a CAEAGLLayer through a GL context that shares objects with the caller's.
 * Creation sets up the layer, then the context, then the program and vertex buffer, because the GL
 * steps need the new context current. Each draw switches to that context, rebuilds the
 * renderbuffer and framebuffer, draws, presents, and switches back to the context given at
 * creation. The texture is borrowed: the view keeps its name and does not delete it.
 */
#include "app/render/SingleTextureRenderView.h"

#include "app/render/BaseOpenGL.h"
#include "app/render/GLHelper.h"
#include "platform/foundation/NSBundle.h"
#include "platform/ui/UIWindow.h"

SingleTextureRenderView::SingleTextureRenderView(CGRect frame) : UIView(frame, CAEAGLLayer::layer()) {}

std::shared_ptr<SingleTextureRenderView> SingleTextureRenderView::initWithFrame(CGRect frame,
                                                                                std::shared_ptr<EAGLContext> context) {
  if (!context) return nullptr;
  auto view = std::make_shared<SingleTextureRenderView>(frame);
  view->setupLayer();
  if (!view->setupContext(context)) return nullptr;
  view->setupGLProgram();
  view->setupVBO();
  EAGLContext::setCurrentContext(view->lastContext_);
  return view;
}

SingleTextureRenderView::~SingleTextureRenderView() {
  if (!context_) return;
  // GL names are resolved in the current context, and framebuffers are not shared between
  // contexts, so the view's own must be current while they are deleted.
  EAGLContext::setCurrentContext(context_);
  destoryRenderAndFrameBuffer();
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (program_) glDeleteProgram(program_);
  EAGLContext::setCurrentContext(lastContext_);
}

void SingleTextureRenderView::setupLayer() {
  eaglLayer_ = std::dynamic_pointer_cast<CAEAGLLayer>(layer());
  setOpaque(false);
  eaglLayer_->setFrame(bounds());
  eaglLayer_->setContentsScale(UIScreen::mainScreen()->scale());
  eaglLayer_->setContentsGravity(kCAGravityResize);
  EAGLDrawableProperties properties;
  // The content is not kept after presenting, so every frame has to be drawn whole; render starts
  // with a clear.
  properties.kEAGLDrawablePropertyRetainedBacking = false;
  properties.kEAGLDrawablePropertyColorFormat = kEAGLColorFormatRGBA8;
  eaglLayer_->setDrawableProperties(properties);
}

bool SingleTextureRenderView::setupContext(std::shared_ptr<EAGLContext> context) {
  lastContext_ = context;
  // The same API and share group let texture names made in the given context be drawn here.
  context_ = EAGLContext::initWithAPI(context->API(), context->sharegroup());
  return context_ && EAGLContext::setCurrentContext(context_);
}

void SingleTextureRenderView::setupGLProgram() {
  auto bundle = NSBundle::mainBundle();
  const std::string vert = bundle->pathForResource("vert.glsl", "");
  const std::string frag = bundle->pathForResource("frag.glsl", "");
  program_ = createProgramFromFiles(vert.c_str(), frag.c_str());
  glUseProgram(program_);
}

void SingleTextureRenderView::setupVBO() {
  vertCount_ = 6;
  vbo_ = createVertexBuffer(GL_ARRAY_BUFFER, GL_STATIC_DRAW, sizeof kRenderQuad, kRenderQuad);
  // An attribute pointer refers to the buffer bound when it is set, so the vertex buffer has to be
  // made first.
  pointQuadAttributes(program_, "position", "texcoord");
}

void SingleTextureRenderView::setupFrameAndRenderBuffer() {
  glGenRenderbuffers(1, &colorRenderBuffer_);
  glBindRenderbuffer(GL_RENDERBUFFER, colorRenderBuffer_);
  // The storage takes its size from the layer, which is why it is made anew for each draw: a
  // resized view then gets a buffer that fits.
  context_->renderbufferStorage(GL_RENDERBUFFER, eaglLayer_);
  glGenFramebuffers(1, &frameBuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRenderBuffer_);
}

void SingleTextureRenderView::destoryRenderAndFrameBuffer() {
  if (frameBuffer_) glDeleteFramebuffers(1, &frameBuffer_);
  // Zeroed so that a second call, such as the destructor's after a draw, does not delete the name
  // again.
  frameBuffer_ = 0;
  if (colorRenderBuffer_) glDeleteRenderbuffers(1, &colorRenderBuffer_);
  colorRenderBuffer_ = 0;
}

void SingleTextureRenderView::setupTexute(uint32_t texture, CGSize size) {
  if (texture == 0) return;
  texture_ = texture;
  textureSize_ = size;
}

void SingleTextureRenderView::render() {
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const CGFloat scale = UIScreen::mainScreen()->scale();
  // Bounds are in points and the viewport in pixels: 375 points at scale 2 give 750, in step with
  // the layer's contentsScale.
  glViewport(0, 0, static_cast<GLsizei>(bounds().size.width * scale), static_cast<GLsizei>(bounds().size.height * scale));
  glUseProgram(program_);
  // The quad's attributes were pointed once; the buffer is bound again for
  // contexts whose state another draw changed.
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture_);
  // The sampler takes the unit number, 0 for GL_TEXTURE0, not the texture's name.
  glUniform1i(glGetUniformLocation(program_, "image"), 0);
  glDrawArrays(GL_TRIANGLES, 0, vertCount_);
  context_->presentRenderbuffer(GL_RENDERBUFFER);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void SingleTextureRenderView::renderWithTextureId(uint32_t texture, CGSize textureSize) {
  EAGLContext::setCurrentContext(context_);
  destoryRenderAndFrameBuffer();
  setupFrameAndRenderBuffer();
  setupTexute(texture, textureSize);
  render();
  EAGLContext::setCurrentContext(lastContext_);
}

void SingleTextureRenderView::layoutSubviews() {
  UIView::layoutSubviews();
  // Only the layer follows the new bounds here; the buffers keep their old size until the next
  // draw.
  if (eaglLayer_) eaglLayer_->setFrame(bounds());
}
