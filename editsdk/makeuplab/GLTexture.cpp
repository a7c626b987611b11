/*
 * Creates, fills, reads back and releases one 2D GL texture, tracking its size and whether this
 * object must delete it. The creating and uploading paths go through createTexture or setSize,
 * which drop the old texture before making a new one. MU_GL_INVALID_VALUE in m_value marks the
 * empty state that the other methods test for. Methods that touch the texture need a current
 * context and leave it bound on the active unit.
 */
#include "editsdk/makeuplab/GLTexture.h"

#include <cstring>
#include <utility>
#include <vector>

#include "editsdk/makeuplab/GLTools.h"
#include "editsdk/makeuplab/MakeUpCommon.h"

namespace QVMakeUpLab {

GLTexture::GLTexture(int width, int height) { createTexture(width, height, nullptr); }

GLTexture::~GLTexture() { deleteTexture(); }

// The old texture goes first, so a refused size leaves the object empty instead of keeping the
// earlier image. With null data the storage is allocated but its contents are undefined.
bool GLTexture::createTexture(int width, int height, unsigned char* data) {
  deleteTexture();
  if (!gltSizeFits(width, height)) {
    MULog("GLTexture", "createTexture", "size beyond GL_MAX_TEXTURE_SIZE");
    return false;
  }
  // Set only after deleteTexture has read the old flag; set earlier, it would make a borrowed name
  // look owned and get it deleted.
  m_needFree = true;
  GLuint name = 0;
  glGenTextures(1, &name);
  if (name == MU_GL_INVALID_VALUE) MUFatal("createTexture", "GLTexture", __LINE__, "false");
  glBindTexture(GL_TEXTURE_2D, name);
  // GL's default minifying filter expects mipmaps, and only level 0 is filled here, so without
  // this the texture would be incomplete and not sample properly.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Rows are tightly packed. Under the default alignment of 4, a 9-byte row of three RGB texels
  // would be read as 12 bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(m_format), width, height, 0, m_format, GL_UNSIGNED_BYTE, data);
  m_value = name;
  m_width = width;
  m_height = height;
  return true;
}

void GLTexture::deleteTexture() {
  if (m_needFree && m_value != MU_GL_INVALID_VALUE) {
    GLuint name = m_value;
    glDeleteTextures(1, &name);
  }
  m_value = MU_GL_INVALID_VALUE;
  m_width = 0;
  m_height = 0;
}

// A matching size keeps the current pixels; a new texture starts with undefined ones.
bool GLTexture::setSize(int width, int height) {
  if (m_value != MU_GL_INVALID_VALUE && m_width == width && m_height == height) return true;
  deleteTexture();
  return createTexture(width, height, nullptr);
}

void GLTexture::setTextureValue(int width, int height, unsigned int value, bool needFree) {
  if (m_needFree && m_value != MU_GL_INVALID_VALUE) {
    GLuint name = m_value;
    glDeleteTextures(1, &name);
  }
  m_value = value;
  m_width = width;
  m_height = height;
  m_needFree = needFree;
}

// data must hold width * height tightly packed texels in m_format. If a borrowed texture already
// has this size, the pixels are written into it, so its owner sees them too.
bool GLTexture::setTextureFromImageData(unsigned char* data, int width, int height) {
  if (!data) {
    deleteTexture();
    return false;
  }
  if (!setSize(width, height)) return false;
  glBindTexture(GL_TEXTURE_2D, m_value);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, m_format, GL_UNSIGNED_BYTE, data);
  return true;
}

void GLTexture::clearTextureBuffer() {
  if (m_value == MU_GL_INVALID_VALUE || m_width <= 0 || m_height <= 0) return;
  // The cast makes the product size_t: 30000 x 20000 x 4 is 2,400,000,000, beyond a 32-bit int.
  std::vector<unsigned char> zeros(static_cast<size_t>(m_width) * m_height * 4, 0);
  glBindTexture(GL_TEXTURE_2D, m_value);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_width, m_height, m_format, GL_UNSIGNED_BYTE, zeros.data());
}

void GLTexture::assginTextureData(GLTexture* other) {
  m_value = other->m_value;
  m_width = other->m_width;
  m_height = other->m_height;
  m_needFree = other->m_needFree;
}

// Ownership moves with the name, so each texture is still deleted by the side that now holds it.
void GLTexture::swap(GLTexture* other) {
  std::swap(m_value, other->m_value);
  std::swap(m_width, other->m_width);
  std::swap(m_height, other->m_height);
  std::swap(m_needFree, other->m_needFree);
}

// The buffer holds width * height * 4 bytes, so a 2 x 3 texture gives 24. Unit 1 stays active
// afterwards with this texture bound, so a caller relying on another unit has to select it again.
unsigned char* GLTexture::getTextureData() {
  if (m_value == MU_GL_INVALID_VALUE || m_width <= 0 || m_height <= 0) return nullptr;
  // A frame buffer of its own, so the caller's binding is the only state
  // this read changes besides unit 1.
  GLint previous = 0;
  // Saved so that the caller's render target can be bound again before the temporary frame buffer
  // is deleted.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_value, 0);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, m_value);
  auto* out = new unsigned char[static_cast<size_t>(m_width) * m_height * 4];
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, out);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  glDeleteFramebuffers(1, &fbo);
  return out;
}

}  // namespace QVMakeUpLab
