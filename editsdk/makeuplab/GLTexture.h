// The texture object through which every image of the makeup engine travels:
// a GL texture name with its size, owned or borrowed.
#pragma once

#include "platform/gl/gl.h"

namespace QVMakeUpLab {

class GLTexture {
 public:
  GLTexture() = default;
  GLTexture(int width, int height);
  ~GLTexture();
  GLTexture(const GLTexture&) = delete;
  GLTexture& operator=(const GLTexture&) = delete;

  // False, the object left empty, for a size GL cannot hold.
  bool createTexture(int width, int height, unsigned char* data);
  // Deletes the texture when owned; always forgets name and size.
  void deleteTexture();
  void clear() { deleteTexture(); }

  int getWidth() const { return m_width; }
  int getHeight() const { return m_height; }
  unsigned int getValue() const { return m_value; }
  bool getNeedFreeTexture() const { return m_needFree; }
  unsigned int getTextureFormat() const { return m_format; }

  // Applies to the next texture made and to every later upload.
  void setTextureFormat(int format) { m_format = static_cast<unsigned int>(format); }
  // Keeps a texture of exactly that size (owned or borrowed), else makes one.
  bool setSize(int width, int height);
  // Takes a name without any GL call; needFree false only borrows it.
  void setTextureValue(int width, int height, unsigned int value, bool needFree);
  // Null data or a size GL cannot hold empties the object and answers false.
  bool setTextureFromImageData(unsigned char* data, int width, int height);
  void clearTextureBuffer();
  // Both objects then name one texture.
  void assginTextureData(GLTexture* other);
  void swap(GLTexture* other);
  // A new RGBA buffer (delete[]) or null when there is no texture.
  unsigned char* getTextureData();

 private:
  unsigned int m_format = GL_RGBA;
  bool m_needFree = false;
  int m_width = 0;
  int m_height = 0;
  unsigned int m_value = 0xAAAAAA;
};

}  // namespace QVMakeUpLab
