/*
 * Wraps GL textures, a frame buffer and shader programs so that each object knows whether it has a
 * GL name to free. A texture is filled by creating it anew or by replacing the pixels of storage
 * whose size still fits, and is read back through a temporary frame buffer. A GL object that
 * cannot be made shows as an empty wrapper or a program name of 0, with a message printed.
 * Bindings and the viewport changed on the way are not restored, so callers set their own state
 * before drawing.
 */
#include "editsdk/sdk/MKXTexture.h"

#include "editsdk/makeuplab/GLTools.h"

#include <cstdio>
#include <new>
#include <utility>

namespace MKX {

// A name held without ownership is merely dropped, so a borrowed texture survives its wrapper. A
// second call does nothing because the name is 0 by then.
void MKXTexture::fDelete() {
  if (mOwns && mTextureID != 0) glDeleteTextures(1, &mTextureID);
  mTextureID = 0;
  mWidth = mHeight = 0;
  mOwns = false;
}

// A new size loses the pixels and may bring a new GL name, so a name fetched earlier must be
// fetched again. A wrapper that borrowed its texture ends up owning the new one.
void MKXTexture::fUpdateSize(int width, int height) {
  if (width == mWidth && height == mHeight) return;
  sCreateTexture(this, nullptr, width, height, GL_BGRA);
}

void MKXTexture::sCreateTexture(MKXTexture* texture, unsigned char* data, int width, int height, int format) {
  // The old texture goes first, so a refused size leaves the object empty instead of holding the
  // former picture.
  texture->fDelete();
  GLuint name = 0;
  if (QVMakeUpLab::gltSizeFits(width, height)) glGenTextures(1, &name);
  if (name == 0) {
    std::printf("创建失败");
    std::fflush(stdout);
    return;
  }
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, static_cast<GLenum>(format), GL_UNSIGNED_BYTE, data);
  texture->mTextureID = name;
  texture->mWidth = width;
  texture->mHeight = height;
  texture->mOwns = true;
}

MKXTexture* MKXTexture::sCreateTexture(unsigned char* data, int width, int height, int format) {
  auto* texture = new MKXTexture();
  sCreateTexture(texture, data, width, height, format);
  return texture;
}

unsigned char* MKXTexture::fReadPixelsBGRA() {
  if (mWidth < 1 || mHeight < 1 || mTextureID == 0) return nullptr;
  // The cast makes the product size_t before it can overflow int.
  auto* buffer = new (std::nothrow) unsigned char[static_cast<std::size_t>(mWidth) * mHeight * 4];
  if (!buffer) return nullptr;
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, mWidth, mHeight);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, mTextureID);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mTextureID, 0);
  // Rows are width × 4 bytes, so alignment 4 adds no padding; a setting of 8 left by other code
  // could make GL write past the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, mWidth, mHeight, GL_BGRA, GL_UNSIGNED_BYTE, buffer);
  // Deleting the bound frame buffer puts the binding back to 0, not to the one the caller had.
  glDeleteFramebuffers(1, &fbo);
  return buffer;
}

// Equal sizes overwrite the storage in place, even in a texture that is only borrowed.
void MKXTexture::fSetTextureFromImageData(unsigned char* data, int width, int height, int format) {
  fUpdateSize(width, height);
  if (mTextureID == 0) return;
  glBindTexture(GL_TEXTURE_2D, mTextureID);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, static_cast<GLenum>(format), GL_UNSIGNED_BYTE, data);
}

void MKXTexture::fExchange(MKXTexture* other) {
  std::swap(mTextureID, other->mTextureID);
  std::swap(mWidth, other->mWidth);
  std::swap(mHeight, other->mHeight);
  // Ownership moves with the name; otherwise a wrapper could delete a texture it only borrowed.
  std::swap(mOwns, other->mOwns);
}

MKXFrameBuffers::MKXFrameBuffers() { glGenFramebuffers(1, &mFBO); }

MKXFrameBuffers::~MKXFrameBuffers() {
  if (mFBO != 0) glDeleteFramebuffers(1, &mFBO);
  mFBO = 0;
}

void MKXFrameBuffers::fBindFBO(MKXTexture* texture) {
  glBindFramebuffer(GL_FRAMEBUFFER, mFBO);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->fGetTextureID(), 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    glViewport(0, 0, texture->fGetWidth(), texture->fGetHeight());
    fCheckErrors("MKXBindFBO", 0);
  } else {
    std::fprintf(stderr, "QVMakeUp::%s - %s - ", "WMakeUpBase", "fBindFBO");
    std::fprintf(stderr, "bind fbo faild");
    std::fprintf(stderr, "\n");
  }
}

// glGetError hands out a pending flag and clears it. Validation tests the program against the
// present GL state, and program 0 skips it.
bool MKXFrameBuffers::fCheckErrors(const std::string& label, GLuint program) {
  bool wrong = false;
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    std::fprintf(stderr, "QVMakeUp::%s - %s - ", "GLTools", "fCheckErrors");
    std::fprintf(stderr, "A GL Error has occured: %d <%s>", static_cast<int>(error), label.c_str());
    std::fprintf(stderr, "\n");
    wrong = true;
  }
  if (program != 0) {
    glValidateProgram(program);
    GLint status = 0;
    glGetProgramiv(program, GL_VALIDATE_STATUS, &status);
    if (status == 0) {
      std::fprintf(stderr, "The current program(%d) is not valid\n", static_cast<int>(program));
      wrong = true;
    }
  }
  return wrong;
}

namespace {
bool compiled(GLuint shader) {
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return true;
  char log[256] = {};
  glGetShaderInfoLog(shader, sizeof log, nullptr, log);
  std::fprintf(stderr, "%s\n", log);
  return false;
}
}  // namespace

MKXShader::MKXShader(const char* vertexSource, const char* fragmentSource) {
  const GLuint vs = glCreateShader(GL_VERTEX_SHADER);
  const GLuint fs = glCreateShader(GL_FRAGMENT_SHADER);
  fLoadShaderSrc(vertexSource, vs);
  fLoadShaderSrc(fragmentSource, fs);
  glCompileShader(vs);
  glCompileShader(fs);
  // A failed vertex shader ends the test early, so the fragment log is not printed then. mProgram
  // stays 0.
  if (!compiled(vs) || !compiled(fs)) {
    glDeleteShader(vs);
    glDeleteShader(fs);
    return;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  // Locations take effect at link time, so they are bound before glLinkProgram.
  glBindAttribLocation(program, 0, "vVertex");
  glBindAttribLocation(program, 1, "vTexCoord0");
  glBindAttribLocation(program, 2, "vTexCoord1");
  glBindAttribLocation(program, 3, "vNormal");
  glLinkProgram(program);
  // The attached shaders are only marked here; GL frees them together with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) {
    char log[256] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    std::fprintf(stderr, "%s\n", log);
    glDeleteProgram(program);
    return;
  }
  mProgram = program;
}

MKXShader::~MKXShader() {
  if (mProgram != 0) glDeleteProgram(mProgram);
}

void MKXShader::fLoadShaderSrc(const char* source, GLuint shader) { glShaderSource(shader, 1, &source, nullptr); }

}  // namespace MKX
