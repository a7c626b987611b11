// Internals of the GL layer: the one EGL display of the process and the EGL
// objects behind contexts and share groups. Not for use outside platform/gl.
#pragma once

#define KALMORA_GL_NO_REDIRECT
#include "platform/gl/gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <map>
#include <memory>
#include <mutex>

class EAGLDrawable;

namespace kalmora::gl {

struct Display {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;  // null when contexts need no config
  bool surfaceless = false;    // false: every context gets a 1×1 pbuffer
  bool ok = false;
};

// Opened on first use, once per process, never closed.
const Display& display();

struct RenderbufferStorage {
  std::weak_ptr<EAGLDrawable> drawable;
  int width = 0;
  int height = 0;
};

struct SharegroupBackend {
  // Never current; every context of the group shares with it, so the group's
  // objects outlive its contexts.
  EGLContext anchor = EGL_NO_CONTEXT;
  std::mutex mutex;
  std::map<GLuint, RenderbufferStorage> renderbuffers;
  ~SharegroupBackend();
};

struct ContextBackend {
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
  SharegroupBackend* sharegroup = nullptr;
  ~ContextBackend();
};

// The share group of the context current on this thread, or null.
SharegroupBackend* currentSharegroup();

// Makes a context current on this thread for a moment and puts back what was
// current before, without touching EAGL's notion of the current context.
class ScopedCurrent {
 public:
  explicit ScopedCurrent(const ContextBackend& context);
  ~ScopedCurrent();
  ScopedCurrent(const ScopedCurrent&) = delete;
  ScopedCurrent& operator=(const ScopedCurrent&) = delete;
  bool ok() const { return ok_; }

 private:
  EGLDisplay display_;
  EGLSurface draw_, read_;
  EGLContext context_;
  bool switched_ = false;
  bool ok_ = false;
};

// Runs the BGRA probe with a context of its own; called once by display().
void probeBGRA();

}  // namespace kalmora::gl
