/*
 * Provides EAGL contexts, share groups and drawables on top of EGL. The EGL display is opened
 * once, at first use, and contexts are created against the anchor context of their share group, so
 * that they see each other's objects. Each thread's current EAGL context is held in tCurrent, by
 * which the share group lookup and the renderbuffer calls go. Storage for a renderbuffer records
 * its drawable in the share group; presenting looks that record up, reads the pixels back and
 * hands them to the drawable as a bitmap.
 */
#include "platform/gl/GLBackend.h"

#include "platform/gl/EAGLContext.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

const char* const kEAGLColorFormatRGBA8 = "EAGLColorFormatRGBA8";
const char* const kEAGLColorFormatRGB565 = "EAGLColorFormat565";

namespace kalmora::gl {
namespace {

// Finds whole names only, as one extension's name may begin another's. Looking for "EGL_A" in
// "EGL_AB EGL_A", the hit at 0 fails because B follows, the search resumes at 1, and the hit at 7
// ends the string and counts. A null list has no extensions.
bool hasExtension(const char* list, std::string_view name) {
  if (!list) return false;
  std::string_view all(list);
  for (std::size_t at = all.find(name); at != std::string_view::npos; at = all.find(name, at + 1)) {
    bool startOk = at == 0 || all[at - 1] == ' ';
    bool endOk = at + name.size() == all.size() || all[at + name.size()] == ' ';
    if (startOk && endOk) return true;
  }
  return false;
}

EGLDisplay platformDisplay(EGLenum platform, void* native) {
  // An extension function need not be exported by the EGL library, so it is looked up at run time.
  // Callers first check that the extension is listed, since an address alone does not prove
  // support.
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return EGL_NO_DISPLAY;
  return getPlatformDisplay(platform, native, nullptr);
}

bool initialize(EGLDisplay display) {
  EGLint major = 0, minor = 0;
  return display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor);
}

// Surfaceless Mesa first (no window system, llvmpipe without a GPU), then the
// first EGL device, then whatever the default display is.
Display openDisplay() {
  Display d;
  // Without a display this asks for the client extensions, which tell how a display may be opened.
  // An EGL that cannot answer gives null, which hasExtension takes as an empty list.
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (hasExtension(client, "EGL_MESA_platform_surfaceless")) {
    EGLDisplay dpy = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY);
    if (initialize(dpy)) d.display = dpy;
  }
  if (d.display == EGL_NO_DISPLAY && hasExtension(client, "EGL_EXT_platform_device")) {
    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    EGLDeviceEXT device = nullptr;
    EGLint count = 0;
    // Asks for one device at most; the call may succeed with a count of 0, and device is then
    // still null.
    if (queryDevices && queryDevices(1, &device, &count) && count > 0) {
      EGLDisplay dpy = platformDisplay(EGL_PLATFORM_DEVICE_EXT, device);
      if (initialize(dpy)) d.display = dpy;
    }
  }
  if (d.display == EGL_NO_DISPLAY) {
    EGLDisplay dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (initialize(dpy)) d.display = dpy;
  }
  if (d.display == EGL_NO_DISPLAY) {
    std::fprintf(stderr, "EAGL: no EGL display could be opened (0x%x)\n", eglGetError());
    return d;
  }
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    std::fprintf(stderr, "EAGL: the EGL display offers no OpenGL ES\n");
    return d;
  }
  const char* ext = eglQueryString(d.display, EGL_EXTENSIONS);
  d.surfaceless = hasExtension(ext, "EGL_KHR_surfaceless_context");
  bool configless = hasExtension(ext, "EGL_KHR_no_config_context") || hasExtension(ext, "EGL_MESA_configless_context");
  // A configuration is needed if contexts cannot be made without one, or if they need a pbuffer,
  // which is always made from one.
  if (!configless || !d.surfaceless) {
    // The surface type is named even when no surface is wanted: left out, it defaults to window
    // support, which a display without windows may not have.
    EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE,
                           d.surfaceless ? 0 : EGL_PBUFFER_BIT, EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(d.display, attributes, &d.config, 1, &count) || count < 1) {
      std::fprintf(stderr, "EAGL: the EGL display has no OpenGL ES 2 configuration\n");
      return d;
    }
  }
  d.ok = true;
  return d;
}

// Holds a reference, so a context stays alive while it is current in a thread even if the caller
// drops it.
thread_local std::shared_ptr<EAGLContext> tCurrent;

// Gives both the context and, where the display needs one, its surface, or on failure neither. The
// new context shares objects with shareWith unless that is EGL_NO_CONTEXT.
bool createContext(const Display& d, EGLContext shareWith, EGLContext* context, EGLSurface* surface) {
  // The bound API is a setting of each thread, so binding it when the display was opened does not
  // cover contexts created in other threads.
  eglBindAPI(EGL_OPENGL_ES_API);
  const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  *context = eglCreateContext(d.display, d.config ? d.config : EGL_NO_CONFIG_KHR, shareWith, attributes);
  if (*context == EGL_NO_CONTEXT) {
    std::fprintf(stderr, "EAGL: eglCreateContext failed (0x%x)\n", eglGetError());
    return false;
  }
  *surface = EGL_NO_SURFACE;
  // Without surfaceless support a context needs some surface to become current; a pbuffer of 1 x 1
  // is enough for that.
  if (!d.surfaceless) {
    const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    *surface = eglCreatePbufferSurface(d.display, d.config, size);
    if (*surface == EGL_NO_SURFACE) {
      std::fprintf(stderr, "EAGL: eglCreatePbufferSurface failed (0x%x)\n", eglGetError());
      eglDestroyContext(d.display, *context);
      *context = EGL_NO_CONTEXT;
      return false;
    }
  }
  return true;
}

}  // namespace

const Display& display() {
  // The static is initialised once, even when several threads arrive together. A failure is kept
  // as well, so a display that did not open is not tried again.
  static const Display d = [] {
    Display opened = openDisplay();
    if (opened.ok) {
      ContextBackend probe;
      if (createContext(opened, EGL_NO_CONTEXT, &probe.context, &probe.surface)) {
        // probeBGRA runs with the probe context current. The thread may already have another
        // context, so that one is remembered and put back.
        EGLDisplay prevDisplay = eglGetCurrentDisplay();
        EGLContext prevContext = eglGetCurrentContext();
        EGLSurface prevDraw = eglGetCurrentSurface(EGL_DRAW), prevRead = eglGetCurrentSurface(EGL_READ);
        if (eglMakeCurrent(opened.display, probe.surface, probe.surface, probe.context)) {
          probeBGRA();
          if (prevContext != EGL_NO_CONTEXT)
            eglMakeCurrent(prevDisplay, prevDraw, prevRead, prevContext);
          else
            eglMakeCurrent(opened.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(opened.display, probe.context);
        if (probe.surface != EGL_NO_SURFACE) eglDestroySurface(opened.display, probe.surface);
        // The probe's destructor would call display(), whose static is still being initialised
        // here, and would destroy the handles a second time. With the context cleared it returns
        // at once.
        probe.context = EGL_NO_CONTEXT;
        probe.surface = EGL_NO_SURFACE;
      }
    }
    return opened;
  }();
  return d;
}

SharegroupBackend::~SharegroupBackend() {
  if (anchor != EGL_NO_CONTEXT) eglDestroyContext(display().display, anchor);
}

ContextBackend::~ContextBackend() {
  if (context == EGL_NO_CONTEXT) return;
  EGLDisplay dpy = display().display;
  // EGL puts off destroying a context that is current, so it is first taken off this thread.
  if (eglGetCurrentContext() == context) eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(dpy, context);
  if (surface != EGL_NO_SURFACE) eglDestroySurface(dpy, surface);
}

// Goes by tCurrent, not by EGL, so a switch made by ScopedCurrent does not show here.
SharegroupBackend* currentSharegroup() { return tCurrent ? tCurrent->backend().sharegroup : nullptr; }

ScopedCurrent::ScopedCurrent(const ContextBackend& context)
    : display_(eglGetCurrentDisplay()),
      draw_(eglGetCurrentSurface(EGL_DRAW)),
      read_(eglGetCurrentSurface(EGL_READ)),
      context_(eglGetCurrentContext()) {
  // Already current: switched_ keeps its initial value and the destructor has nothing to put back.
  if (context_ == context.context) {
    ok_ = true;
    return;
  }
  // Fails, for example, while the context is current in another thread; the previous context then
  // stays in place.
  ok_ = eglMakeCurrent(display().display, context.surface, context.surface, context.context);
  switched_ = ok_;
}

ScopedCurrent::~ScopedCurrent() {
  if (!switched_) return;
  // If nothing was current, display_ is EGL_NO_DISPLAY, which cannot be relied on for the call, so
  // the release names our own display.
  if (context_ != EGL_NO_CONTEXT)
    eglMakeCurrent(display_, draw_, read_, context_);
  else
    eglMakeCurrent(display().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

}  // namespace kalmora::gl

using namespace kalmora::gl;

EAGLSharegroup::EAGLSharegroup(std::unique_ptr<SharegroupBackend> backend) : backend_(std::move(backend)) {}
// Defined where the backend's full type is known, which the unique_ptr needs in order to delete
// it.
EAGLSharegroup::~EAGLSharegroup() = default;

void EAGLDrawable::presentDrawable(std::shared_ptr<const EAGLBitmap> frame) {
  PresentHandler handler;
  {
    std::lock_guard lock(mutex_);
    contents_ = frame;
    handler = handler_;
  }
  // Called outside the lock, on a copy, so the handler may itself call presentedContents or
  // setPresentHandler without deadlock. The frame is stored by then. A handler replaced at the
  // same moment may still get this one frame.
  if (handler) handler(frame);
}

std::shared_ptr<const EAGLBitmap> EAGLDrawable::presentedContents() const {
  std::lock_guard lock(mutex_);
  return contents_;
}

void EAGLDrawable::setPresentHandler(PresentHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

EAGLContext::EAGLContext(EAGLRenderingAPI api, std::shared_ptr<EAGLSharegroup> sharegroup,
                         std::unique_ptr<ContextBackend> backend)
    : api_(api), sharegroup_(std::move(sharegroup)), backend_(std::move(backend)) {}

EAGLContext::~EAGLContext() = default;

std::shared_ptr<EAGLContext> EAGLContext::initWithAPI(EAGLRenderingAPI api) { return initWithAPI(api, nullptr); }

std::shared_ptr<EAGLContext> EAGLContext::initWithAPI(EAGLRenderingAPI api, std::shared_ptr<EAGLSharegroup> sharegroup) {
  if (api != kEAGLRenderingAPIOpenGLES2) {
    std::fprintf(stderr, "EAGLContext: rendering API %d is not offered, only OpenGL ES 2\n", static_cast<int>(api));
    return nullptr;
  }
  const Display& d = display();
  if (!d.ok) return nullptr;
  // A new group gets an anchor, a context that serves only as the one to share with.
  if (!sharegroup) {
    auto group = std::make_unique<SharegroupBackend>();
    EGLSurface unused = EGL_NO_SURFACE;
    if (!createContext(d, EGL_NO_CONTEXT, &group->anchor, &unused)) return nullptr;
    // The anchor is not made current, so a pbuffer made along with it has no use.
    if (unused != EGL_NO_SURFACE) eglDestroySurface(d.display, unused);
    sharegroup = std::shared_ptr<EAGLSharegroup>(new EAGLSharegroup(std::move(group)));
  }
  auto backend = std::make_unique<ContextBackend>();
  // A plain pointer is enough, as the EAGLContext built below holds a reference to the share
  // group.
  backend->sharegroup = &sharegroup->backend();
  if (!createContext(d, backend->sharegroup->anchor, &backend->context, &backend->surface)) return nullptr;
  return std::shared_ptr<EAGLContext>(new EAGLContext(api, std::move(sharegroup), std::move(backend)));
}

bool EAGLContext::setCurrentContext(std::shared_ptr<EAGLContext> context) {
  const Display& d = display();
  if (!context) {
    if (d.ok) eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    // Follows the unbinding, since dropping the last reference destroys the context.
    tCurrent.reset();
    return true;
  }
  const ContextBackend& b = context->backend();
  if (!eglMakeCurrent(d.display, b.surface, b.surface, b.context)) {
    std::fprintf(stderr, "EAGLContext: setCurrentContext failed (0x%x)\n", eglGetError());
    return false;
  }
  // Set only after EGL has accepted the switch, so a failure leaves tCurrent and EGL both at the
  // previous context.
  tCurrent = std::move(context);
  return true;
}

std::shared_ptr<EAGLContext> EAGLContext::currentContext() { return tCurrent; }

namespace {

GLuint boundRenderbuffer() {
  GLint name = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &name);
  return static_cast<GLuint>(name);
}

}  // namespace

bool EAGLContext::renderbufferStorage(GLenum target, std::shared_ptr<EAGLDrawable> drawable) {
  if (target != GL_RENDERBUFFER) {
    std::fprintf(stderr, "EAGLContext: renderbufferStorage needs GL_RENDERBUFFER, got 0x%x\n", target);
    return false;
  }
  if (!drawable) {
    std::fprintf(stderr, "EAGLContext: renderbufferStorage without a drawable\n");
    return false;
  }
  // The renderbuffer binding belongs to the context current in EGL, so on another context the
  // query below would name the wrong renderbuffer.
  if (tCurrent.get() != this) {
    std::fprintf(stderr, "EAGLContext: renderbufferStorage on a context that is not current\n");
    return false;
  }
  GLuint renderbuffer = boundRenderbuffer();
  if (renderbuffer == 0) {
    std::fprintf(stderr, "EAGLContext: renderbufferStorage with no renderbuffer bound\n");
    return false;
  }
  const double scale = drawable->drawableContentsScale();
  // Bounds times scale, cut to whole pixels: a width of 187.5 at scale 3 is 562.5 and gives 562.
  const double w = std::trunc(drawable->drawableBoundsWidth() * scale);
  const double h = std::trunc(drawable->drawableBoundsHeight() * scale);
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
  // Written as a negated test so that NaN, for which each comparison is false, is refused too. The
  // limits also keep the casts to integers below in range.
  if (!(w >= 1 && h >= 1) || w > maxSize || h > maxSize) {
    std::fprintf(stderr, "EAGLContext: renderbufferStorage: drawable of %g x %g pixels (1 to %d allowed)\n", w, h,
                 maxSize);
    return false;
  }
  const std::string& colorFormat = drawable->drawableProperties().kEAGLDrawablePropertyColorFormat;
  GLenum format = 0;
  if (colorFormat == kEAGLColorFormatRGBA8)
    format = GL_RGBA8_OES;
  else if (colorFormat == kEAGLColorFormatRGB565)
    format = GL_RGB565;
  else {
    std::fprintf(stderr, "EAGLContext: renderbufferStorage: unknown colour format \"%s\"\n", colorFormat.c_str());
    return false;
  }
  glRenderbufferStorage(GL_RENDERBUFFER, format, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
  SharegroupBackend& group = *backend_->sharegroup;
  std::lock_guard lock(group.mutex);
  // Renderbuffer names are common to the share group, so the record is too, and another context of
  // the group may present. New storage for the same name replaces the old record, and the drawable
  // is not kept alive by it.
  group.renderbuffers[renderbuffer] = {drawable, static_cast<int>(w), static_cast<int>(h)};
  return true;
}

bool EAGLContext::presentRenderbuffer(GLenum target) {
  if (target != GL_RENDERBUFFER) {
    std::fprintf(stderr, "EAGLContext: presentRenderbuffer needs GL_RENDERBUFFER, got 0x%x\n", target);
    return false;
  }
  if (tCurrent.get() != this) {
    std::fprintf(stderr, "EAGLContext: presentRenderbuffer on a context that is not current\n");
    return false;
  }
  GLuint renderbuffer = boundRenderbuffer();
  RenderbufferStorage storage;
  {
    SharegroupBackend& group = *backend_->sharegroup;
    std::lock_guard lock(group.mutex);
    auto it = group.renderbuffers.find(renderbuffer);
    // Copies the record, so that the lock is not held during the slow read-back or while the
    // drawable's handler runs.
    if (renderbuffer != 0 && it != group.renderbuffers.end()) storage = it->second;
  }
  // Null both when no record was found and when the drawable has since been destroyed.
  auto drawable = storage.drawable.lock();
  if (!drawable) {
    std::fprintf(stderr, "EAGLContext: presentRenderbuffer: renderbuffer %u has no drawable storage\n", renderbuffer);
    return false;
  }

  GLint previousFramebuffer = 0, packAlignment = 4;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  // glReadPixels reads from a framebuffer, not a renderbuffer, so the renderbuffer is attached to
  // a temporary one and the caller's own attachments are left alone.
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  auto frame = std::make_shared<EAGLBitmap>();
  if (complete) {
    frame->width = storage.width;
    frame->height = storage.height;
    frame->pixels.resize(frame->bytesPerRow() * storage.height);
    // GL's row 0 is the bottom of the layer; the frame keeps that order.
    frame->bottomUp = true;
    // RGBA rows are multiples of 4 bytes, so this alignment adds no gaps: 3 pixels take 12 bytes.
    // An alignment of 8 left by the caller would stretch them to 16 and write past the end of
    // pixels.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Waits until the drawing is finished. GL converts RGB565 storage to RGBA on the way, so
    // frames have one layout for both colour formats.
    glReadPixels(0, 0, storage.width, storage.height, GL_RGBA, GL_UNSIGNED_BYTE, frame->pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  }
  // Restores the caller's binding before completeness is judged, so the failing path leaves it
  // intact as well.
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
  glDeleteFramebuffers(1, &framebuffer);
  if (!complete) {
    std::fprintf(stderr, "EAGLContext: presentRenderbuffer: renderbuffer %u cannot be read\n", renderbuffer);
    return false;
  }
  // The present handler runs in this thread, before the call returns.
  drawable->presentDrawable(std::move(frame));
  return true;
}
