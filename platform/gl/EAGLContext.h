// EAGL on EGL: OpenGL ES 2 contexts, share groups, the per-thread current
// context, and the drawable a display view renders into.
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/gl/gl.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum EAGLRenderingAPI {
  kEAGLRenderingAPIOpenGLES1 = 1,
  kEAGLRenderingAPIOpenGLES2 = 2,
  kEAGLRenderingAPIOpenGLES3 = 3,
};

namespace kalmora::gl {
struct ContextBackend;
struct SharegroupBackend;
}  // namespace kalmora::gl

// The objects (textures, buffers, programs, renderbuffers) that its contexts
// share. It keeps them alive as long as it lives, even with no context left.
class EAGLSharegroup : public NSObject {
 public:
  ~EAGLSharegroup() override;
  EAGLSharegroup(const EAGLSharegroup&) = delete;
  EAGLSharegroup& operator=(const EAGLSharegroup&) = delete;

  kalmora::gl::SharegroupBackend& backend() const { return *backend_; }

 private:
  friend class EAGLContext;
  explicit EAGLSharegroup(std::unique_ptr<kalmora::gl::SharegroupBackend> backend);
  std::unique_ptr<kalmora::gl::SharegroupBackend> backend_;
};

extern const char* const kEAGLColorFormatRGBA8;
extern const char* const kEAGLColorFormatRGB565;

// The drawable properties of a layer (a dictionary with fixed keys).
struct EAGLDrawableProperties {
  bool kEAGLDrawablePropertyRetainedBacking = false;
  std::string kEAGLDrawablePropertyColorFormat = kEAGLColorFormatRGBA8;
};

// What presentRenderbuffer hands to the drawable: width × height pixels,
// 8 bits a channel, bytes R, G, B, A with alpha premultiplied, rows of
// width × 4 bytes (what a CGImage with premultiplied-last alpha and default
// byte order holds). The rows are as GL reads them, the bottom of the
// screen first (`bottomUp`), so a frame costs one copy, the read-back;
// pixel(x, y) counts y from the top either way.
struct EAGLBitmap {
  int width = 0;
  int height = 0;
  bool bottomUp = false;
  std::vector<std::uint8_t> pixels;

  std::size_t bytesPerRow() const { return static_cast<std::size_t>(width) * 4; }
  // Row y from the top of the screen.
  const std::uint8_t* row(int y) const {
    return pixels.data() + static_cast<std::size_t>(bottomUp ? height - 1 - y : y) * bytesPerRow();
  }
  const std::uint8_t* pixel(int x, int y) const { return row(y) + static_cast<std::size_t>(x) * 4; }
};

// The protocol of a layer that a renderbuffer can be backed by. The layer of
// a GL display view implements it; the geometry getters are virtual so that
// a layer can answer from its own bounds and scale.
class EAGLDrawable {
 public:
  using PresentHandler = std::function<void(const std::shared_ptr<const EAGLBitmap>&)>;

  virtual ~EAGLDrawable() = default;

  const EAGLDrawableProperties& drawableProperties() const { return properties_; }
  void setDrawableProperties(EAGLDrawableProperties properties) { properties_ = std::move(properties); }

  // Size in points and the points-to-pixels scale; storage is their product,
  // each side truncated to whole pixels.
  virtual double drawableBoundsWidth() const { return boundsWidth_; }
  virtual double drawableBoundsHeight() const { return boundsHeight_; }
  virtual double drawableContentsScale() const { return contentsScale_; }
  void setDrawableBounds(double width, double height) { boundsWidth_ = width, boundsHeight_ = height; }
  void setDrawableContentsScale(double scale) { contentsScale_ = scale; }

  // Called by presentRenderbuffer with the frame just read back. The base
  // keeps it as the drawable's contents and tells the handler.
  virtual void presentDrawable(std::shared_ptr<const EAGLBitmap> frame);
  std::shared_ptr<const EAGLBitmap> presentedContents() const;
  void setPresentHandler(PresentHandler handler);

 private:
  EAGLDrawableProperties properties_;
  double boundsWidth_ = 0, boundsHeight_ = 0, contentsScale_ = 1;
  mutable std::mutex mutex_;
  std::shared_ptr<const EAGLBitmap> contents_;
  PresentHandler handler_;
};

class EAGLContext : public NSObject {
 public:
  // Only OpenGL ES 2 is offered; other APIs give an empty pointer. A null
  // share group makes a new one.
  static std::shared_ptr<EAGLContext> initWithAPI(EAGLRenderingAPI api);
  static std::shared_ptr<EAGLContext> initWithAPI(EAGLRenderingAPI api, std::shared_ptr<EAGLSharegroup> sharegroup);

  ~EAGLContext() override;
  EAGLContext(const EAGLContext&) = delete;
  EAGLContext& operator=(const EAGLContext&) = delete;

  EAGLRenderingAPI API() const { return api_; }
  std::shared_ptr<EAGLSharegroup> sharegroup() const { return sharegroup_; }

  // The calling thread's current context; the thread keeps a reference to it.
  // Making an empty pointer current releases the thread's context.
  static bool setCurrentContext(std::shared_ptr<EAGLContext> context);
  static std::shared_ptr<EAGLContext> currentContext();

  // Gives the renderbuffer bound to GL_RENDERBUFFER storage of the drawable's
  // pixel size. This context must be current.
  bool renderbufferStorage(GLenum target, std::shared_ptr<EAGLDrawable> drawable);
  // Reads the bound renderbuffer back and hands it to its drawable.
  bool presentRenderbuffer(GLenum target);

  kalmora::gl::ContextBackend& backend() const { return *backend_; }

 private:
  EAGLContext(EAGLRenderingAPI api, std::shared_ptr<EAGLSharegroup> sharegroup,
              std::unique_ptr<kalmora::gl::ContextBackend> backend);

  EAGLRenderingAPI api_;
  std::shared_ptr<EAGLSharegroup> sharegroup_;
  std::unique_ptr<kalmora::gl::ContextBackend> backend_;
};
