// An off-screen filter pass: one program from two source texts, a full-frame
// quad, one framebuffer and one output texture; it draws its input once into
// a texture of the asked size and can read the result back. Every run builds
// its GL objects anew, so one pass serves any size.
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/gl/EAGLContext.h"
#include "platform/gl/gl.h"
#include "platform/graphics/UIImage.h"

#include <cstdint>
#include <memory>
#include <string>

// The quad of every pass: (x, y, z, u, v) per vertex, two triangles; u and v
// follow x and y, so texel row 0 lands on framebuffer row 0.
extern const float kRenderQuad[30];

class BaseOpenGL : public NSObject {
 public:
  void initVertexts(const char* positionKey, const char* textureKey);
  void setupGLProgram();
  void initOutputTexture(int32_t width, int32_t height);
  virtual void renderToTexture(GLuint texture);
  std::shared_ptr<UIImage> convertBitsDataIntoUIImage(const uint8_t* bytes, int32_t width, int32_t height);
  std::shared_ptr<UIImage> readPixelToUIImage(double width, double height);
  void destoryRenderAndFrameBuffer();

  GLuint program() const { return program_; }
  GLuint vbo() const { return vbo_; }
  int32_t vertCount() const { return vertCount_; }
  GLuint outputFbo() const { return outputFbo_; }
  GLuint outputTexture() const { return outputTexture_; }
  const std::string& str_vertext() const { return str_vertext_; }
  const std::string& str_fragment() const { return str_fragment_; }
  const std::shared_ptr<UIImage>& outputImage() const { return outputImage_; }

 protected:
  // The shape of every run: context current (when given), GL objects anew,
  // output attached (the pass's own texture, or target when not 0), viewport,
  // draw, optional read-back, framebuffer 0.
  template <class Draw>
  std::shared_ptr<UIImage> run(const std::shared_ptr<EAGLContext>* context, const char* positionKey,
                               const char* textureKey, int32_t width, int32_t height, GLuint target, bool readBack,
                               Draw draw);

  GLuint program_ = 0;
  GLuint vbo_ = 0;
  int32_t vertCount_ = 0;
  GLuint outputFbo_ = 0;
  GLuint outputTexture_ = 0;
  std::string str_vertext_;
  std::string str_fragment_;
  std::shared_ptr<UIImage> outputImage_;
};

// Points the position (3 floats at 0) and texture-coordinate (2 floats at
// 12) attributes of program at the bound quad buffer; a name the program
// lacks (one that did not build) is left alone.
void pointQuadAttributes(GLuint program, const char* positionKey, const char* textureKey);

// Whether the bound framebuffer can be read: GL reads nothing from one it
// cannot draw into, and the zeros left in the buffer would pass for a
// transparent picture.
bool boundFramebufferComplete();

// Vertex program shared by the merge and colour passes.
extern const char* const kSharedVertexShader;

template <class Draw>
std::shared_ptr<UIImage> BaseOpenGL::run(const std::shared_ptr<EAGLContext>* context, const char* positionKey,
                                         const char* textureKey, int32_t width, int32_t height, GLuint target,
                                         bool readBack, Draw draw) {
  if (context && *context && EAGLContext::currentContext() != *context) EAGLContext::setCurrentContext(*context);
  destoryRenderAndFrameBuffer();
  initVertexts(positionKey, textureKey);
  initOutputTexture(width, height);
  // A size GL refused, or one of no pixels, leaves nothing to draw into: no
  // image, not a blank one, and no draw into an incomplete framebuffer.
  if (!target && (outputTexture_ == 0 || width < 1 || height < 1)) return nullptr;
  glBindFramebuffer(GL_FRAMEBUFFER, outputFbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target ? target : outputTexture_, 0);
  glViewport(0, 0, width, height);
  draw();
  std::shared_ptr<UIImage> image;
  if (readBack) {
    image = readPixelToUIImage(width, height);
    outputImage_ = image;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return image;
}
