/*
 * Supplies the building blocks that the run template strings together for one off-screen pass:
 * program, quad buffer, output texture, draw and read-back. A subclass sets the two shader texts,
 * and run first drops the old GL names, then calls initVertexts and initOutputTexture, attaches
 * the texture and draws. A name of 0 means not made yet, and the setup methods rely on that.
 */
#include "app/render/BaseOpenGL.h"

#include "app/render/GLHelper.h"
#include "app/render/RenderBitmap.h"

const float kRenderQuad[30] = {
    1, 1, 0, 1, 1,  1, -1, 0, 1, 0,  -1, -1, 0, 0, 0,
    -1, -1, 0, 0, 0,  -1, 1, 0, 0, 1,  1, 1, 0, 1, 1,
};

const char* const kSharedVertexShader =
    "attribute vec4 aPosition;\n"
    "attribute vec2 aTextureCoord;\n"
    "varying vec2 vTexcoord;\n"
    "void main() {\n"
    "  gl_Position = aPosition;\n"
    "  vTexcoord = aTextureCoord;\n"
    "}\n";

void BaseOpenGL::setupGLProgram() {
  if (program_ != 0) return;
  program_ = linkProgramFromSources(str_vertext_.c_str(), str_fragment_.c_str());
  glUseProgram(program_);
}

void BaseOpenGL::initVertexts(const char* positionKey, const char* textureKey) {
  setupGLProgram();
  // The attributes are pointed only when the buffer is new; run zeroes vbo_ first, so each run
  // gets here with 0.
  if (vbo_ != 0) return;
  vertCount_ = 6;
  vbo_ = createVertexBuffer(GL_ARRAY_BUFFER, GL_STATIC_DRAW, sizeof kRenderQuad, kRenderQuad);
  pointQuadAttributes(program_, positionKey, textureKey);
}

bool boundFramebufferComplete() { return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE; }

void pointQuadAttributes(GLuint program, const char* positionKey, const char* textureKey) {
  const GLint position = glGetAttribLocation(program, positionKey);
  const GLint coord = glGetAttribLocation(program, textureKey);
  if (position >= 0) {
    glEnableVertexAttribArray(static_cast<GLuint>(position));
    // A vertex is five floats, hence the stride of 20 bytes; u and v follow the three position
    // floats, at byte 12.
    glVertexAttribPointer(static_cast<GLuint>(position), 3, GL_FLOAT, GL_FALSE, 20, nullptr);
  }
  if (coord >= 0) {
    glEnableVertexAttribArray(static_cast<GLuint>(coord));
    glVertexAttribPointer(static_cast<GLuint>(coord), 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(12));
  }
}

void BaseOpenGL::initOutputTexture(int32_t width, int32_t height) {
  if (outputFbo_ == 0) glGenFramebuffers(1, &outputFbo_);
  // The texture is replaced each time because its size may differ, while the framebuffer name is
  // reused.
  if (outputTexture_ != 0) glDeleteTextures(1, &outputTexture_);
  outputTexture_ = createEmptyTexture(width, height);
}

void BaseOpenGL::renderToTexture(GLuint texture) {
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  // The fragment shader used with this version has to call its sampler srcimage.
  glUniform1i(glGetUniformLocation(program_, "srcimage"), 0);
  glDrawArrays(GL_TRIANGLES, 0, vertCount_);
}

std::shared_ptr<UIImage> BaseOpenGL::convertBitsDataIntoUIImage(const uint8_t* bytes, int32_t width, int32_t height) {
  return renderbitmap::imageFromRGBA(bytes, width, height);
}

std::shared_ptr<UIImage> BaseOpenGL::readPixelToUIImage(double width, double height) {
  if (!boundFramebufferComplete()) return nullptr;
  return renderbitmap::readFramebuffer(renderbitmap::truncatedSide(width), renderbitmap::truncatedSide(height));
}

void BaseOpenGL::destoryRenderAndFrameBuffer() {
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (program_) glDeleteProgram(program_);
  if (outputFbo_) glDeleteFramebuffers(1, &outputFbo_);
  if (outputTexture_) glDeleteTextures(1, &outputTexture_);
  // Without the zeros, setupGLProgram and initVertexts would keep using deleted names.
  vbo_ = program_ = outputFbo_ = outputTexture_ = 0;
  outputImage_.reset();
}
