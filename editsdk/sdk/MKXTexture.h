// GL wrappers of the SDK layer: the texture handle of every input, output
// and middle texture, the hub's frame buffer, and a program loader. They
// expect the library's context to be current.
#pragma once

#include <string>

#include "platform/gl/gl.h"

namespace MKX {

class MKXTexture {
 public:
  MKXTexture() = default;
  MKXTexture(GLuint name, int width, int height, bool owns)
      : mTextureID(name), mWidth(width), mHeight(height), mOwns(owns) {}
  ~MKXTexture() { fDelete(); }
  MKXTexture(const MKXTexture&) = delete;
  MKXTexture& operator=(const MKXTexture&) = delete;

  // Deletes the GL texture when owned; the object is empty afterwards.
  void fDelete();
  GLuint fGetTextureID() const { return mTextureID; }
  int fGetWidth() const { return mWidth; }
  int fGetHeight() const { return mHeight; }
  bool fOwns() const { return mOwns; }
  // Same size: nothing. Else a new empty owning texture of the size.
  void fUpdateSize(int width, int height);
  // Width × height × 4 bytes, B G R A, row 0 first (delete[]); null when empty.
  unsigned char* fReadPixelsBGRA();
  void fSetTextureFromImageData(unsigned char* data, int width, int height, int format);
  static void sSetTextureFromImageData(MKXTexture* texture, unsigned char* data, int width, int height,
                                       int format) {
    texture->fSetTextureFromImageData(data, width, height, format);
  }
  // Swaps name, size and ownership; no GL call.
  void fExchange(MKXTexture* other);
  // Empties the object without deleting its texture (another object names it now).
  void fForget() { mTextureID = 0, mWidth = 0, mHeight = 0, mOwns = false; }

  // Makes `texture` a new owning GL_RGBA texture (data may be null). Prints
  // "创建失败" and leaves the object empty when GL gives no name or cannot hold
  // the size (negative, or beyond GL_MAX_TEXTURE_SIZE).
  static void sCreateTexture(MKXTexture* texture, unsigned char* data, int width, int height, int format);
  static MKXTexture* sCreateTexture(unsigned char* data, int width, int height, int format);
  static MKXTexture* sCreateTexture() { return sCreateTexture(nullptr, 0, 0, GL_BGRA); }

 private:
  GLuint mTextureID = 0;
  int mWidth = 0;
  int mHeight = 0;
  bool mOwns = false;
};

class MKXFrameBuffers {
 public:
  MKXFrameBuffers();
  ~MKXFrameBuffers();
  MKXFrameBuffers(const MKXFrameBuffers&) = delete;
  MKXFrameBuffers& operator=(const MKXFrameBuffers&) = delete;

  GLuint fGetFBO() const { return mFBO; }
  void fBindFBO(MKXTexture* texture);
  // True (and logged) when a GL error is pending or the program is invalid.
  bool fCheckErrors(const std::string& label, GLuint program);

 private:
  GLuint mFBO = 0;
};

class MKXShader {
 public:
  MKXShader() = default;
  MKXShader(const char* vertexSource, const char* fragmentSource);
  ~MKXShader();
  MKXShader(const MKXShader&) = delete;
  MKXShader& operator=(const MKXShader&) = delete;

  void fLoadShaderSrc(const char* source, GLuint shader);
  GLuint fGetProgramID() const { return mProgram; }

 private:
  int mReserved = 0;
  int mTable[10] = {};
  GLuint mProgram = 0;
};

}  // namespace MKX
