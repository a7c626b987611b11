/*
 * Copies single planes of pixel buffers into GL textures and gathers the names of released ones
 * for later deletion. Creation checks the arguments against the plane, packs padded rows tight and
 * uploads them in a context of the cache's share group. Each texture retains its cache, and its
 * destructor only queues the GL name in the cache's released list, under the mutex. A flush, or
 * the cache's own destructor, then deletes the queued names in a context of the group.
 */
#include "platform/gl/GLBackend.h"

#include "platform/gl/CVOpenGLESTextureCache.h"

#include <cstdio>
#include <cstring>
#include <optional>

using namespace kalmora::gl;

namespace {

// Runs GL work in a context of the cache's share group: the caller's current
// one when it is in that group, else the cache's context for the moment.
template <class F>
bool inCacheGroup(const EAGLContext& context, F&& work) {
  // Share groups are compared, not contexts: texture names are common to the group, so the
  // caller's context serves as well as the cache's and no switch is needed.
  if (currentSharegroup() == &context.sharegroup()->backend()) {
    work();
    return true;
  }
  ScopedCurrent scope(context.backend());
  if (!scope.ok()) return false;
  work();
  // Submits the commands before the scope puts the previous context back, as other contexts of the
  // group may use the textures next.
  glFlush();
  return true;
}

void deleteTextures(const EAGLContext& context, std::vector<GLuint> names) {
  if (names.empty()) return;
  if (!inCacheGroup(context, [&] { glDeleteTextures(static_cast<GLsizei>(names.size()), names.data()); }))
    std::fprintf(stderr, "CVOpenGLESTextureCache: %zu textures left undeleted, the cache's context is busy\n",
                 names.size());
}

// Gives 0 for a format the cache does not offer, which the caller turns into a refusal.
std::size_t bytesPerPixel(GLenum format) {
  switch (format) {
    case GL_RGBA:
    case GL_BGRA_EXT:
      return 4;
    case GL_RGB:
      return 3;
    case GL_LUMINANCE_ALPHA:
      return 2;
    case GL_LUMINANCE:
    case GL_ALPHA:
      return 1;
    default:
      return 0;
  }
}

// The four-byte formats may be mixed, so GL_RGBA storage takes GL_BGRA_EXT pixels. Any other
// format must equal its storage: GL_RGB with GL_RGB passes, GL_RGBA with GL_RGB does not.
bool formatsFit(GLint internalFormat, GLenum format) {
  const bool fourBytes = format == GL_RGBA || format == GL_BGRA_EXT;
  const bool rgbaStorage = internalFormat == GL_RGBA || internalFormat == GL_BGRA_EXT || internalFormat == GL_RGBA8_OES;
  return fourBytes ? rgbaStorage : static_cast<GLenum>(internalFormat) == format;
}

CVReturn refuse(CVReturn code, const char* why) {
  std::fprintf(stderr, "CVOpenGLESTextureCacheCreateTextureFromImage: %s\n", why);
  return code;
}

}  // namespace

// Textures retain the cache, so none is left by now: the names still to delete are all in
// released, and no lock is needed.
__CVOpenGLESTextureCache::~__CVOpenGLESTextureCache() {
  if (context) deleteTextures(*context, std::move(released));
}

__CVOpenGLESTexture::~__CVOpenGLESTexture() {
  if (!cache) return;
  {
    std::lock_guard lock(cache->mutex);
    cache->released.push_back(name);
  }
  // Comes after the lock's scope has closed, because this release may free the cache together with
  // its mutex.
  CFRelease(cache);
}

CVReturn CVOpenGLESTextureCacheCreate(CFAllocatorRef, CFDictionaryRef cacheAttributes,
                                      std::shared_ptr<EAGLContext> eaglContext, CFDictionaryRef textureAttributes,
                                      CVOpenGLESTextureCacheRef* cacheOut) {
  if (!cacheOut) return kCVReturnInvalidArgument;
  *cacheOut = nullptr;
  if (!eaglContext) {
    std::fprintf(stderr, "CVOpenGLESTextureCacheCreate: no EAGLContext\n");
    return kCVReturnInvalidArgument;
  }
  if (cacheAttributes || textureAttributes) {
    std::fprintf(stderr, "CVOpenGLESTextureCacheCreate: attributes are not supported\n");
    return kCVReturnUnsupported;
  }
  auto* cache = new __CVOpenGLESTextureCache;
  cache->context = std::move(eaglContext);
  *cacheOut = cache;
  return kCVReturnSuccess;
}

CVReturn CVOpenGLESTextureCacheCreateTextureFromImage(CFAllocatorRef, CVOpenGLESTextureCacheRef cache,
                                                      CVImageBufferRef image, CFDictionaryRef textureAttributes,
                                                      GLenum target, GLint internalFormat, GLsizei width,
                                                      GLsizei height, GLenum format, GLenum type,
                                                      std::size_t planeIndex, CVOpenGLESTextureRef* textureOut) {
  if (!textureOut) return refuse(kCVReturnInvalidArgument, "no place for the result");
  *textureOut = nullptr;
  if (!cache || !image) return refuse(kCVReturnInvalidArgument, "no cache or no image");
  if (textureAttributes) return refuse(kCVReturnUnsupported, "texture attributes are not supported");
  if (!image->ioSurfaceBacked)
    return refuse(kCVReturnPixelBufferNotOpenGLCompatible, "the pixel buffer has no I/O-surface properties");
  if (target != GL_TEXTURE_2D || type != GL_UNSIGNED_BYTE)
    return refuse(kCVReturnInvalidArgument, "only GL_TEXTURE_2D of GL_UNSIGNED_BYTE is offered");
  const std::size_t planes = image->planar ? image->planes.size() : 1;
  if (planeIndex >= planes) return refuse(kCVReturnInvalidArgument, "no such plane");
  const __CVBuffer::Plane& plane = image->planes[planeIndex];
  const std::size_t bpp = bytesPerPixel(format);
  if (!bpp || !formatsFit(internalFormat, format))
    return refuse(kCVReturnInvalidArgument, "the GL formats do not go together");
  // A texture covers a whole plane. For a 640 x 480 bi-planar buffer, plane 1 is 320 x 240 at 2
  // bytes a pixel, so it takes GL_LUMINANCE_ALPHA at 320 x 240. The sign tests come before the
  // casts, which would turn a negative size into a huge one.
  if (bpp != plane.bytesPerPixel || width < 0 || height < 0 || static_cast<std::size_t>(width) != plane.width ||
      static_cast<std::size_t>(height) != plane.height) {
    std::fprintf(stderr,
                 "CVOpenGLESTextureCacheCreateTextureFromImage: %d x %d at %zu bytes a pixel does not match the "
                 "plane's %zu x %zu at %zu\n",
                 width, height, bpp, plane.width, plane.height, plane.bytesPerPixel);
    return kCVReturnInvalidArgument;
  }

  const std::uint8_t* rows = image->base + plane.offset;
  std::vector<std::uint8_t> tight;
  // Plain OpenGL ES 2 has no unpack setting for the row length, so padded rows are copied together
  // first. A row of 100 BGRA pixels has 400 bytes but takes 448 in the buffer: row 1 moves from
  // offset 448 to 400.
  if (plane.bytesPerRow != plane.width * bpp) {
    tight.resize(plane.width * bpp * plane.height);
    for (std::size_t y = 0; y < plane.height; ++y)
      std::memcpy(tight.data() + y * plane.width * bpp, rows + y * plane.bytesPerRow, plane.width * bpp);
    rows = tight.data();
  }

  GLuint name = 0;
  GLint maxSize = 0;
  GLenum uploadError = GL_NO_ERROR;
  bool made = inCacheGroup(*cache->context, [&] {
    // Past the GL's largest texture the upload fails and leaves a texture
    // without pixels (and an error in the caller's context).
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // Leaves name at 0 and uploadError clear; the size test after the work reports this case.
    if (width > maxSize || height > maxSize) return;
    GLint previous = 0, alignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // The default minifying filter expects mipmaps and the default wrap mode repeats; with either,
    // plain OpenGL ES 2 samples a texture whose sides are not powers of two as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The rows now follow each other without gaps. With the default alignment of 4, a row of 5 RGB
    // pixels, 15 bytes, would be read as 16 and the image would shear.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Takes out older errors, so that the check after the upload sees only the upload's own. The
    // bound ends the loop even if errors keep coming.
    for (int i = 0; i < 32 && shimGetError() != GL_NO_ERROR; ++i) {
    }
    shimTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, type, rows);
    uploadError = shimGetError();
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    // Out of memory, the name would stay without pixels and sample black.
    if (uploadError != GL_NO_ERROR) {
      glDeleteTextures(1, &name);
      name = 0;
    }
  });
  // maxSize is still 0 when the work did not run, so without the test of made a context failure
  // would be reported as a size problem.
  if (made && (width > maxSize || height > maxSize)) {
    std::fprintf(stderr,
                 "CVOpenGLESTextureCacheCreateTextureFromImage: %d x %d is larger than the GL's textures (%d)\n",
                 width, height, maxSize);
    return kCVReturnInvalidSize;
  }
  if (made && uploadError != GL_NO_ERROR) {
    std::fprintf(stderr, "CVOpenGLESTextureCacheCreateTextureFromImage: GL could not store %d x %d (error 0x%x)\n",
                 width, height, uploadError);
    return kCVReturnAllocationFailed;
  }
  if (!made || name == 0) return refuse(kCVReturnError, "the cache's context cannot be made current");

  auto* texture = new __CVOpenGLESTexture;
  texture->cache = cache;
  // This reference keeps the cache alive until the texture's destructor has queued its name there.
  CFRetain(cache);
  texture->target = target;
  texture->name = name;
  *textureOut = texture;
  return kCVReturnSuccess;
}

void CVOpenGLESTextureCacheFlush(CVOpenGLESTextureCacheRef cache, CVOptionFlags) {
  if (!cache) {
    std::fprintf(stderr, "CVOpenGLESTextureCacheFlush: null cache\n");
    return;
  }
  std::vector<GLuint> names;
  {
    std::lock_guard lock(cache->mutex);
    // The swap empties the list under the lock, and the GL work follows outside it, so threads
    // releasing textures do not wait for GL.
    names.swap(cache->released);
  }
  deleteTextures(*cache->context, std::move(names));
}

GLenum CVOpenGLESTextureGetTarget(CVOpenGLESTextureRef image) { return image ? image->target : 0; }
GLuint CVOpenGLESTextureGetName(CVOpenGLESTextureRef image) { return image ? image->name : 0; }
Boolean CVOpenGLESTextureIsFlipped(CVOpenGLESTextureRef) { return false; }
