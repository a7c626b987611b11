/*
 * Puts the phone's GL behaviour on top of the driver for BGRA transfers, renderbuffer bookkeeping
 * and vertex array objects. probeBGRA tries real transfers and records which of them the driver
 * gets right; the texture and read-back shims consult those flags on each call and otherwise swap
 * red and blue on the CPU. The renderbuffer shims keep the share group's drawable map in step with
 * GL, under the group's mutex. GLBackend.h turns the redirect off, so gl* calls written here reach
 * the driver directly, neither counted nor sent back into the shims.
 */
#include "platform/gl/GLBackend.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace kalmora::gl {
namespace {

// One counter per thread, so Counted can increment it without a lock.
thread_local std::uint64_t tCalls = 0;

// The first pair is what the shims obey. The gProbe pair keeps the probe's findings, so that
// setBGRAShimMode can go to Swizzle and back without probing again.
std::atomic<bool> gUploadDirect{false};
std::atomic<bool> gReadDirect{false};
std::atomic<bool> gProbeUploadDirect{false};
std::atomic<bool> gProbeReadDirect{false};

// Tests: uploads still to fail as a driver out of memory fails them, and the
// error such a failure left for glGetError on this thread.
std::atomic<int> gFailingUploads{0};
thread_local GLenum tPendingError = GL_NO_ERROR;

// A failed exchange reloads left, so the count cannot drop below zero: with 1 remaining and two
// threads competing, one takes it and the other sees 0 and returns false.
bool takeFailingUpload() {
  int left = gFailingUploads.load();
  while (left > 0 && !gFailingUploads.compare_exchange_weak(left, left - 1)) {
  }
  return left > 0;
}

bool isRGBAStorage(GLint internalformat) {
  return internalformat == GL_RGBA || internalformat == GL_BGRA_EXT || internalformat == GL_RGBA8_OES ||
         internalformat == GL_BGRA8_EXT;
}

// Bytes from one row start to the next for 4-byte pixels under an alignment.
std::size_t rowStride(GLsizei width, GLenum alignmentParameter) {
  GLint alignment = 4;
  glGetIntegerv(alignmentParameter, &alignment);
  if (alignment < 1) alignment = 1;
  std::size_t row = static_cast<std::size_t>(width) * 4;
  // Rounds up to the alignment: width 3 is 12 bytes, which under an alignment of 8 gives (12 + 7)
  // / 8 * 8 = 16.
  return (row + alignment - 1) / alignment * alignment;
}

// The swap is its own inverse, so it serves uploads and read-backs alike. Padding at the end of a
// row is left alone.
void swapRedBlue(std::uint8_t* data, GLsizei width, GLsizei height, std::size_t stride) {
  for (GLsizei y = 0; y < height; ++y) {
    std::uint8_t* p = data + stride * y;
    for (GLsizei x = 0; x < width; ++x, p += 4) std::swap(p[0], p[2]);
  }
}

// Sizes the shim may safely convert; anything else goes to the driver, which
// reports it.
bool sane(GLsizei width, GLsizei height) {
  // Stays 0 if the query writes nothing, which sends the call on to the driver.
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  return width > 0 && height > 0 && width <= maxSize && height <= maxSize;
}

// Keeps the caller's row stride, so the driver reads the copy under the unpack alignment already
// set. Sizes must have passed sane(), as height - 1 would wrap for 0. For 3×2 pixels at alignment
// 8 the stride is 16, the buffer 32 bytes, and 16 + 12 = 28 are copied.
std::vector<std::uint8_t> swizzledCopy(const void* pixels, GLsizei width, GLsizei height) {
  std::size_t stride = rowStride(width, GL_UNPACK_ALIGNMENT);
  std::vector<std::uint8_t> copy(stride * height);
  // GL reads the last row up to its last pixel, not to the next alignment.
  std::memcpy(copy.data(), pixels, stride * (height - 1) + static_cast<std::size_t>(width) * 4);
  swapRedBlue(copy.data(), width, height, stride);
  return copy;
}

}  // namespace

std::uint64_t glCallCount() { return tCalls; }
std::uint64_t& glCallCounter() { return tCalls; }

// probeBGRA sets the active flags itself, so a mode holds only when chosen after the probe has
// run.
void setBGRAShimMode(BGRAShimMode mode) {
  bool probe = mode == BGRAShimMode::Probe;
  gUploadDirect = probe && gProbeUploadDirect;
  gReadDirect = probe && gProbeReadDirect;
}

bool driverUploadsBGRAOntoRGBA() { return gProbeUploadDirect; }
bool driverReadsBGRA() { return gProbeReadDirect; }

// Needs a current context, and leaves that context's pixel store alignments at 1.
void probeBGRA() {
  // One 2×1 texture: pixel 0 marked in blue, pixel 1 in red.
  const std::uint8_t bgra[8] = {200, 20, 10, 255, 10, 20, 200, 128};
  const std::uint8_t rgba[8] = {10, 20, 200, 255, 200, 20, 10, 128};
  // Clears older errors, so that the checks below concern the probe's own calls.
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint texture = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  auto readsBack = [&](const std::uint8_t* expected) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::uint8_t out[8] = {};
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    glReadPixels(0, 0, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
    return glGetError() == GL_NO_ERROR && std::memcmp(out, expected, 8) == 0;
  };

  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, bgra);
  // The absence of an error is not enough: the pixels must also come back with red and blue in the
  // right places.
  bool upload = glGetError() == GL_NO_ERROR && readsBack(rgba);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 1, GL_BGRA_EXT, GL_UNSIGNED_BYTE, bgra);
  // One flag governs both shimTexImage2D and shimTexSubImage2D, so both kinds of upload have to
  // pass.
  upload = upload && glGetError() == GL_NO_ERROR && readsBack(rgba);

  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  bool read = false;
  // The BGRA read is judged only once a plain RGBA read has shown that the texture holds the known
  // pixels.
  if (readsBack(rgba)) {
    std::uint8_t out[8] = {};
    glReadPixels(0, 0, 2, 1, GL_BGRA_EXT, GL_UNSIGNED_BYTE, out);
    read = glGetError() == GL_NO_ERROR && std::memcmp(out, bgra, 8) == 0;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  while (glGetError() != GL_NO_ERROR) {
  }
  gProbeUploadDirect = upload;
  gProbeReadDirect = read;
  gUploadDirect = upload;
  gReadDirect = read;
}

// Replaces the remaining count instead of adding to it; a negative count becomes 0.
void failTextureUploadsForTests(int count) { gFailingUploads = count > 0 ? count : 0; }

GLenum shimGetError() {
  // A forced error is reported once and cleared, ahead of anything the driver holds.
  if (tPendingError != GL_NO_ERROR) return std::exchange(tPendingError, static_cast<GLenum>(GL_NO_ERROR));
  return glGetError();
}

void shimTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,
                    GLenum format, GLenum type, const void* pixels) {
  // As GL does: the name stays, without storage, and the first error is kept.
  if (takeFailingUpload()) {
    if (tPendingError == GL_NO_ERROR) tPendingError = GL_OUT_OF_MEMORY;
    return;
  }
  if (format == GL_BGRA_EXT && isRGBAStorage(internalformat) && type == GL_UNSIGNED_BYTE) {
    // Without pixels there is nothing to swap, so plain RGBA storage does whatever the probe
    // found.
    if (!pixels) {
      glTexImage2D(target, level, GL_RGBA, width, height, border, GL_RGBA, type, nullptr);
      return;
    }
    if (gUploadDirect) {
      // The same pairing of GL_RGBA storage with GL_BGRA_EXT data that the probe tested.
      glTexImage2D(target, level, GL_RGBA, width, height, border, GL_BGRA_EXT, type, pixels);
      return;
    }
    if (sane(width, height)) {
      auto rgba = swizzledCopy(pixels, width, height);
      glTexImage2D(target, level, GL_RGBA, width, height, border, GL_RGBA, type, rgba.data());
      return;
    }
  }
  glTexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
}

void shimTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                       GLenum format, GLenum type, const void* pixels) {
  if (format == GL_BGRA_EXT && type == GL_UNSIGNED_BYTE && pixels && !gUploadDirect && sane(width, height)) {
    auto rgba = swizzledCopy(pixels, width, height);
    glTexSubImage2D(target, level, xoffset, yoffset, width, height, GL_RGBA, type, rgba.data());
    return;
  }
  glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, pixels);
}

void shimReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels) {
  if (format == GL_BGRA_EXT && type == GL_UNSIGNED_BYTE && pixels && !gReadDirect && sane(width, height)) {
    // Reads into the caller's own buffer and swaps in place, using the pack alignment where
    // uploads use the unpack one.
    glReadPixels(x, y, width, height, GL_RGBA, type, pixels);
    swapRedBlue(static_cast<std::uint8_t*>(pixels), width, height, rowStride(width, GL_PACK_ALIGNMENT));
    return;
  }
  glReadPixels(x, y, width, height, format, type, pixels);
}

void shimDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers) {
  if (SharegroupBackend* group = currentSharegroup(); group && renderbuffers && n > 0) {
    std::lock_guard lock(group->mutex);
    // Entries go before the names are freed, so a reused name cannot find an old drawable. Names
    // without an entry are skipped by erase.
    for (GLsizei i = 0; i < n; ++i) group->renderbuffers.erase(renderbuffers[i]);
  }
  glDeleteRenderbuffers(n, renderbuffers);
}

void shimRenderbufferStorage(GLenum target, GLenum internalformat, GLsizei width, GLsizei height) {
  // Plain storage replaces whatever drawable backed the bound renderbuffer.
  if (SharegroupBackend* group = currentSharegroup(); group && target == GL_RENDERBUFFER) {
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    std::lock_guard lock(group->mutex);
    group->renderbuffers.erase(static_cast<GLuint>(bound));
  }
  glRenderbufferStorage(target, internalformat, width, height);
}

namespace {

// Each wrapper below checks its own pointer for null before calling.
struct VertexArrayEntryPoints {
  PFNGLGENVERTEXARRAYSOESPROC gen = nullptr;
  PFNGLBINDVERTEXARRAYOESPROC bind = nullptr;
  PFNGLDELETEVERTEXARRAYSOESPROC del = nullptr;
  PFNGLISVERTEXARRAYOESPROC is = nullptr;
};

const VertexArrayEntryPoints& vertexArrays() {
  // The static is initialised once even if threads race, so the message is printed at most once.
  static const VertexArrayEntryPoints p = [] {
    VertexArrayEntryPoints e;
    e.gen = reinterpret_cast<PFNGLGENVERTEXARRAYSOESPROC>(eglGetProcAddress("glGenVertexArraysOES"));
    e.bind = reinterpret_cast<PFNGLBINDVERTEXARRAYOESPROC>(eglGetProcAddress("glBindVertexArrayOES"));
    e.del = reinterpret_cast<PFNGLDELETEVERTEXARRAYSOESPROC>(eglGetProcAddress("glDeleteVertexArraysOES"));
    e.is = reinterpret_cast<PFNGLISVERTEXARRAYOESPROC>(eglGetProcAddress("glIsVertexArrayOES"));
    if (!e.gen || !e.bind || !e.del || !e.is)
      std::fprintf(stderr, "GL: the driver offers no OES vertex array objects\n");
    return e;
  }();
  return p;
}

}  // namespace

void loadedGenVertexArraysOES(GLsizei n, GLuint* arrays) {
  // Without the entry point the caller gets zeros, not uninitialised names; binding and deleting
  // then do nothing if theirs are missing too.
  if (auto f = vertexArrays().gen)
    f(n, arrays);
  else if (arrays)
    for (GLsizei i = 0; i < n; ++i) arrays[i] = 0;
}

void loadedBindVertexArrayOES(GLuint array) {
  if (auto f = vertexArrays().bind) f(array);
}

void loadedDeleteVertexArraysOES(GLsizei n, const GLuint* arrays) {
  if (auto f = vertexArrays().del) f(n, arrays);
}

GLboolean loadedIsVertexArrayOES(GLuint array) {
  auto f = vertexArrays().is;
  return f ? f(array) : GL_FALSE;
}

}  // namespace kalmora::gl
