// The Core Video texture cache: GL textures made from pixel buffers. Here the
// pixels are copied into the texture when it is made (the phone shares the
// memory instead), so later writes into the buffer do not show. A released
// texture's name stays valid until the next flush.
#pragma once

#include "platform/gl/CVPixelBuffer.h"
#include "platform/gl/EAGLContext.h"

#include <memory>
#include <mutex>
#include <vector>

struct __CVOpenGLESTextureCache : __CFType {
  std::shared_ptr<EAGLContext> context;
  std::mutex mutex;
  std::vector<GLuint> released;  // deleted at the next flush
  ~__CVOpenGLESTextureCache() override;
};
typedef __CVOpenGLESTextureCache* CVOpenGLESTextureCacheRef;

struct __CVOpenGLESTexture : __CFType {
  CVOpenGLESTextureCacheRef cache = nullptr;  // retained
  GLenum target = 0;
  GLuint name = 0;
  ~__CVOpenGLESTexture() override;
};
typedef __CVOpenGLESTexture* CVOpenGLESTextureRef;

// The attribute dictionaries must be null.
CVReturn CVOpenGLESTextureCacheCreate(CFAllocatorRef allocator, CFDictionaryRef cacheAttributes,
                                      std::shared_ptr<EAGLContext> eaglContext, CFDictionaryRef textureAttributes,
                                      CVOpenGLESTextureCacheRef* cacheOut);

// Makes a GL_TEXTURE_2D in the cache context's share group from one plane of
// the buffer, whose size and bytes per pixel the arguments must match; the
// buffer must have been made with I/O-surface properties. The bindings of the
// calling context are left as they were.
CVReturn CVOpenGLESTextureCacheCreateTextureFromImage(CFAllocatorRef allocator, CVOpenGLESTextureCacheRef textureCache,
                                                      CVImageBufferRef sourceImage, CFDictionaryRef textureAttributes,
                                                      GLenum target, GLint internalFormat, GLsizei width,
                                                      GLsizei height, GLenum format, GLenum type,
                                                      std::size_t planeIndex, CVOpenGLESTextureRef* textureOut);

// Deletes the textures released since the last flush.
void CVOpenGLESTextureCacheFlush(CVOpenGLESTextureCacheRef textureCache, CVOptionFlags options);

GLenum CVOpenGLESTextureGetTarget(CVOpenGLESTextureRef image);
GLuint CVOpenGLESTextureGetName(CVOpenGLESTextureRef image);
// Row 0 of the texture is row 0 of the buffer, so never flipped.
Boolean CVOpenGLESTextureIsFlipped(CVOpenGLESTextureRef image);
