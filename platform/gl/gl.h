// OpenGL ES 2 as the phone platform offers it, on Mesa.
//
// Include this header instead of <GLES2/gl2.h>. Every gl* call written after
// it goes through a thin wrapper that counts the call (see glCallCount) and,
// for a few entry points, behaves as the phone's driver does:
//  - uploads in GL_BGRA onto GL_RGBA storage and GL_BGRA read-backs work
//    whatever Mesa accepts (probed once, swizzled on the CPU when needed);
//  - renderbuffers given storage by EAGLContext::renderbufferStorage are
//    tracked so that presentRenderbuffer knows their drawable;
//  - the OES vertex array object calls are loaded through eglGetProcAddress.
//
// Headers that declare gl* names themselves (Qt's OpenGL headers) must be
// included before this one.
#pragma once

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdint>

#ifndef GL_BGRA
#define GL_BGRA GL_BGRA_EXT
#endif
#ifndef GL_RGBA8
#define GL_RGBA8 GL_RGBA8_OES
#endif

namespace kalmora::gl {

// GL calls made through this header on the calling thread since it started.
std::uint64_t glCallCount();
std::uint64_t& glCallCounter();

template <auto F>
struct Counted;
template <class R, class... A, R (*F)(A...)>
struct Counted<F> {
  static R call(A... a) {
    ++glCallCounter();
    return F(a...);
  }
};

// The entry points that do more than forward to the driver.
void shimTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                    GLint border, GLenum format, GLenum type, const void* pixels);
void shimTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                       GLsizei height, GLenum format, GLenum type, const void* pixels);
void shimReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                    void* pixels);
void shimDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers);
void shimRenderbufferStorage(GLenum target, GLenum internalformat, GLsizei width, GLsizei height);
// glGetError, which also reports the failures forced below.
GLenum shimGetError();

// Tests: the next `count` glTexImage2D calls on any thread define no storage
// and leave GL_OUT_OF_MEMORY, as a driver that ran out of memory does.
void failTextureUploadsForTests(int count);

// OES_vertex_array_object, resolved once through eglGetProcAddress.
void loadedGenVertexArraysOES(GLsizei n, GLuint* arrays);
void loadedBindVertexArrayOES(GLuint array);
void loadedDeleteVertexArraysOES(GLsizei n, const GLuint* arrays);
GLboolean loadedIsVertexArrayOES(GLuint array);

// How BGRA transfers are carried out. Probe uses the driver wherever the
// start-up probe found it right; Swizzle always converts on the CPU.
enum class BGRAShimMode { Probe, Swizzle };
void setBGRAShimMode(BGRAShimMode mode);
// What the probe found (false before any context was created).
bool driverUploadsBGRAOntoRGBA();
bool driverReadsBGRA();

}  // namespace kalmora::gl

#ifndef KALMORA_GL_NO_REDIRECT
#include "platform/gl/GLRedirect.h"
#endif
