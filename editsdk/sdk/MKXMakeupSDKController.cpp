/*
 * Puts the C++ core behind an app-facing facade that owns the context session, the core and four
 * sub-controllers, and converts images, face points and camera buffers on the way in. Calls that
 * set up or clear the core's data go through locked, which returns a fallback when the facade is
 * not built and otherwise holds the session lock. The texture setup and clear calls also switch to
 * the library's GL context and back. Pixel blocks made from an image change owner when they are
 * handed to fSetupRGBA.
 */
#include "editsdk/sdk/MKXMakeupSDKController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "editsdk/sdk/MKXMakeupParamsCtr.h"
#include "editsdk/sdk/MKXMakeupRealTimerCtr.h"
#include "editsdk/sdk/MKXMakeupSDKCtr.h"
#include "editsdk/sdk/MKXTexture.h"
#include "platform/graphics/CGContext.h"

void MKXReportFailure(const char* file, const char* description) {
  std::fprintf(stderr, "%s: %s\n", file, description);
}

// ---- session ----

bool MKXMakeupSDKSession::fCheckContext() {
  if (EAGLContext::currentContext() == mEAGLContext_) return true;
  EAGLContext::setCurrentContext(mEAGLContext_);
  return EAGLContext::currentContext() != nullptr;
}

// Switches only when the library has a context and a different one is current. A scope nested in
// another therefore changes nothing, and its end does not restore the former context too early.
MKXMakeupSDKSession::ContextScope::ContextScope(const MKXMakeupSDKSession& session) {
  std::shared_ptr<EAGLContext> mine = session.mEAGLContext();
  previous_ = EAGLContext::currentContext();
  if (mine && previous_ != mine) switched_ = EAGLContext::setCurrentContext(mine);
}

MKXMakeupSDKSession::ContextScope::~ContextScope() {
  if (switched_) EAGLContext::setCurrentContext(previous_);
}

// ---- images ----

namespace {
// Bytes in memory run R, G, B, A with colour already multiplied by alpha. Core Graphics has no
// bitmap context for straight alpha, hence the conversions by hand below.
constexpr CGBitmapInfo kRGBAPremultipliedLast = kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big;

// The alpha must not be 0; both callers skip such pixels first. For 128 the factor is 1.9921875.
float alphaFactor(unsigned char a) { return static_cast<float>(255.0 / a); }
}  // namespace

// Returns a new[] block of width * height * 4 bytes that the caller must free or hand on, or null
// after a report.
unsigned char* MKXMakeupSDKImage::sCreateRGBA(const std::shared_ptr<UIImage>& image, int* outW, int* outH,
                                              bool premultiplied) {
  const CGImageRef cg = image ? image->CGImage() : nullptr;
  const size_t w = cg ? CGImageGetWidth(cg) : 0, h = cg ? CGImageGetHeight(cg) : 0;
  if (w == 0 || h == 0) {
    MKXReportFailure("MKXMakeupSDKImage", "");
    return nullptr;
  }
  // The limit also bounds the byte count: 20000 * 20000 * 4 is 1,600,000,000, which fits a 32-bit
  // size.
  if (w > 20000 || h > 20000) {
    MKXReportFailure("MKXMakeupSDKImage", "image too large");
    return nullptr;
  }
  // Written before the allocation, so the sizes can be set even when the result is null; callers
  // must test the pointer.
  if (outW) *outW = static_cast<int>(w);
  if (outH) *outH = static_cast<int>(h);
  // Zeroed: the image is drawn over the block, so half-transparent pixels
  // would otherwise blend with whatever the memory held.
  auto* block = new (std::nothrow) unsigned char[w * 4 * h]();
  if (!block) {
    MKXReportFailure("MKXMakeupSDKImage", "out of memory");
    return nullptr;
  }
  CGContextRef context = CGBitmapContextCreate(block, w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                               kRGBAPremultipliedLast);
  if (!context) {
    delete[] block;
    MKXReportFailure("MKXMakeupSDKImage", "no bitmap context");
    return nullptr;
  }
  CGContextDrawImage(context, CGRectMake(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h)), cg);
  // Undoes the premultiplication: with alpha 128 a stored 64 becomes 64 * 1.9921875 = 127.5, cut
  // to 127.
  if (!premultiplied) {
    for (size_t i = 0; i < w * h * 4; i += 4) {
      const unsigned char a = block[i + 3];
      if (a == 0) continue;
      const float f = alphaFactor(a);
      // A colour above its alpha (a filter's output) gives the brightest
      // value, not one wrapped past 255.
      for (int c = 0; c < 3; ++c)
        block[i + c] = static_cast<unsigned char>(std::min(255.0f, static_cast<float>(block[i + c]) * f));
    }
  }
  return block;
}

// When premultiplied is false, the caller's pixels are multiplied by their alpha in place, so the
// block has changed after the call: with alpha 128 a 200 becomes 200 / 1.9921875 = 100.39, cut to
// 100. The block is not freed here.
std::shared_ptr<UIImage> MKXMakeupSDKImage::sGetUIImage(unsigned char* rgba, int width, int height,
                                                        bool premultiplied) {
  if (!rgba || width < 1 || height < 1) return nullptr;
  const size_t n = static_cast<size_t>(width) * height * 4;
  if (!premultiplied) {
    for (size_t i = 0; i < n; i += 4) {
      const unsigned char a = rgba[i + 3];
      if (a == 0) continue;
      const float f = alphaFactor(a);
      for (int c = 0; c < 3; ++c) rgba[i + c] = static_cast<unsigned char>(static_cast<float>(rgba[i + c]) / f);
    }
  }
  CGContextRef context = CGBitmapContextCreate(rgba, static_cast<size_t>(width), static_cast<size_t>(height), 8,
                                               static_cast<size_t>(width) * 4, CGColorSpaceCreateDeviceRGB(),
                                               kRGBAPremultipliedLast);
  if (!context) return nullptr;
  return UIImage::imageWithCGImage(CGBitmapContextCreateImage(context), 1.0, UIImageOrientationUp);
}

// ---- facade ----

std::shared_ptr<MKXMakeupSDKController> MKXMakeupSDKController::initWithContext(
    std::shared_ptr<EAGLContext> context, const std::optional<std::string>& modelZipPath) {
  auto self = std::make_shared<MKXMakeupSDKController>();
  if (!context) context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  self->mSession_ = MKXMakeupSDKSession::init();
  self->mSession_->setMEAGLContext(context);
  // Comes before the core is built, since GL calls act on the thread's current context. The
  // context stays current when this method returns.
  self->mSession_->fCheckContext();
  self->mMKXMakeupSDKCtr = new MKX::MKXMakeupSDKCtr(modelZipPath.value_or(std::string()));
  if (!self->mMKXMakeupSDKCtr->fIsReady()) return nullptr;  // the destructor frees what was built
  // The sub-controllers come last because each is given the core's raw pointer, and only a ready
  // core is handed out.
  self->mRealTimerController_ = MKXMakeupRealTimerController::initWithSDK(self->mMKXMakeupSDKCtr, self->mSession_);
  self->mStaticController_ = MKXMakeupStaticController::initWithSDK(self->mMKXMakeupSDKCtr, self->mSession_);
  self->mParamsController_ = MKXMakeupParamsController::initWithSDK(self->mMKXMakeupSDKCtr, self->mSession_);
  self->mHelperController_ = MKXMakeupHelperController::initWithSDK(self->mMKXMakeupSDKCtr, self->mSession_);
  return self;
}

std::shared_ptr<MKXMakeupSDKController> MKXMakeupSDKController::init() {
  auto self = initWithContext(nullptr, std::nullopt);
  MKXReportFailure("MKXMakeupSDKController", "");
  return self;
}

// The cache and the core go first, under the lock and in the library's context, because freeing GL
// objects needs it. The inner block ends before the session is reset, so the guard unlocks and the
// former context returns while the session still exists. Sub-controllers are shared pointers that
// the app may still hold, so each one is detached.
MKXMakeupSDKController::~MKXMakeupSDKController() {
  if (mSession_) {
    std::lock_guard<MKXMakeupSDKSession> hold(*mSession_);
    MKXMakeupSDKSession::ContextScope scope(*mSession_);
    if (mOpenGLESTextureCacheRef_) CFRelease(mOpenGLESTextureCacheRef_);
    mOpenGLESTextureCacheRef_ = nullptr;
    delete mMKXMakeupSDKCtr;
    mMKXMakeupSDKCtr = nullptr;
  }
  for (MKXMakeupSubController* sub : std::initializer_list<MKXMakeupSubController*>{
           mRealTimerController_.get(), mStaticController_.get(), mParamsController_.get(), mHelperController_.get()})
    if (sub) sub->detach();
  mSession_.reset();
  mHelperController_.reset();
  mParamsController_.reset();
  mStaticController_.reset();
  mRealTimerController_.reset();
}

// Runs body with the session lock held, or returns gone without calling it when there is no
// session or core. R is deduced from gone, so body's result must convert to that type.
template <class R, class Body>
R MKXMakeupSDKController::locked(R gone, Body&& body) {
  if (!mSession_ || !mMKXMakeupSDKCtr) return gone;
  std::lock_guard<MKXMakeupSDKSession> hold(*mSession_);
  return body(*mMKXMakeupSDKCtr);
}

std::optional<std::string> MKXMakeupSDKController::fGetVersion() const {
  if (!mMKXMakeupSDKCtr) return std::nullopt;
  return mMKXMakeupSDKCtr->fGetVersion();
}

std::optional<std::string> MKXMakeupSDKController::fGetSHA_1() const {
  if (!mMKXMakeupSDKCtr) return std::nullopt;
  return mMKXMakeupSDKCtr->fGetSHA_1();
}

bool MKXMakeupSDKController::fSetupTextureID(int textureID, int width, int height, bool free) {
  return locked(false, [&](MKX::MKXMakeupSDKCtr& core) {
    // Replacing an owned input deletes its name: in the library's context.
    MKXMakeupSDKSession::ContextScope scope(*mSession_);
    return core.fSetupTextureID(textureID, width, height, free);
  });
}

// Takes over rgba, which must come from new[]. locked would return its fallback without freeing
// the block, so the same test is made here first.
bool MKXMakeupSDKController::fSetupRGBA(unsigned char* rgba, int width, int height) {
  if (!mSession_ || !mMKXMakeupSDKCtr) {
    delete[] rgba;
    return false;
  }
  return locked(false, [&](MKX::MKXMakeupSDKCtr& core) {
    core.fSetupRGBA(rgba, width, height);
    return true;
  });
}

// The pixels are converted before the lock is taken and stay premultiplied. fSetupRGBA then takes
// over the block, so nothing is freed here.
bool MKXMakeupSDKController::fSetupUIImage(const std::shared_ptr<UIImage>& image) {
  int w = 0, h = 0;
  unsigned char* rgba = MKXMakeupSDKImage::sCreateRGBA(image, &w, &h, true);
  if (!rgba) return false;
  return fSetupRGBA(rgba, w, h);
}

// One NaN coordinate rejects the whole set before the core is called, so the former faces stay.
// The debug overlay converts points to int, which is undefined for NaN.
bool MKXMakeupSDKController::fSetupFacesPoints(const FacePoints& faces) {
  return locked(false, [&](MKX::MKXMakeupSDKCtr& core) {
    MKX::MKXFaceList list;
    for (const auto& face : faces) {
      MKX::MKXFace points;
      for (const CGPoint& p : face) {
        if (std::isnan(p.x) || std::isnan(p.y)) {
          MKXReportFailure("MKXMakeupSDKController", "fSetupFacesPoints: a point is not a number");
          return false;
        }
        points.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
      }
      list.push_back(std::move(points));
    }
    return core.fSetupFacesPoints(list);
  });
}

// Copies the points while the lock is held, so the result stays usable when the core changes its
// list.
MKXMakeupSDKController::FacePoints MKXMakeupSDKController::fGetWarpedFacePoints() {
  return locked(FacePoints(), [&](MKX::MKXMakeupSDKCtr& core) {
    FacePoints out;
    for (const auto& face : core.fGetWarpedFacePoints()) {
      std::vector<CGPoint> points;
      for (const auto& p : face) points.push_back(CGPoint{p.x, p.y});
      out.push_back(std::move(points));
    }
    return out;
  });
}

bool MKXMakeupSDKController::fClearMakedTextures() {
  return locked(false, [&](MKX::MKXMakeupSDKCtr& core) {
    MKXMakeupSDKSession::ContextScope scope(*mSession_);
    return core.fClearMakedTextures();
  });
}

bool MKXMakeupSDKController::fClearAllTextures() {
  return locked(false, [&](MKX::MKXMakeupSDKCtr& core) {
    MKXMakeupSDKSession::ContextScope scope(*mSession_);
    return core.fClearAllTextures();
  });
}

void MKXMakeupSDKController::fSetupDebugEnable(bool on) {
  locked(true, [&](MKX::MKXMakeupSDKCtr& core) {
    core.fSetupDebugEnable(on);
    return true;
  });
}

void MKXMakeupSDKController::fSetupDebug_FacePointType(int type) {
  locked(true, [&](MKX::MKXMakeupSDKCtr& core) {
    core.fSetupDebug_FacePointType(type);
    return true;
  });
}

// Made on first use and kept until the destructor releases it, so callers only borrow it. After a
// failed creation the next call tries again. It takes no lock itself, which lets fSetSampleBuffer
// call it from inside locked.
CVOpenGLESTextureCacheRef MKXMakeupSDKController::mOpenGLESTextureCacheRef() {
  if (!mOpenGLESTextureCacheRef_ && mSession_) {
    const CVReturn err = CVOpenGLESTextureCacheCreate(nullptr, nullptr, mSession_->mEAGLContext(), nullptr,
                                                      &mOpenGLESTextureCacheRef_);
    if (err != 0) {
      std::fprintf(stderr, "CVOpenGLESTextureCacheCreate error = %d\n", static_cast<int>(err));
      MKXReportFailure("MKXMakeupSDKController", "");
      mOpenGLESTextureCacheRef_ = nullptr;
    }
  }
  return mOpenGLESTextureCacheRef_;
}

// Takes a camera frame in one of two ways. With useCache the buffer reaches GL through a texture
// cache and the CPU side runs too, giving the result. Otherwise the pixels go into a new texture
// bytesPerRow / 4 wide: 4352 bytes give 1088 pixels. The base address is unlocked just before the
// final return, so an early return in between would leave the buffer locked.
bool MKXMakeupSDKController::fSetSampleBuffer(CMSampleBufferRef sampleBuffer, CVOpenGLESTextureCacheRef cache,
                                              bool useCache) {
  return locked(false, [&](MKX::MKXMakeupSDKCtr& core) {
    mSession_->fCheckContext();
    CVImageBufferRef buffer = CMSampleBufferGetImageBuffer(sampleBuffer);
    if (!buffer) {
      MKXReportFailure("MKXMakeupSDKController", "fSetSampleBuffer: no image buffer");
      return false;
    }
    bool result = false;
    CVPixelBufferLockBaseAddress(buffer, 0);
    const int height = static_cast<int>(CVPixelBufferGetHeight(buffer));
    const int width = static_cast<int>(CVPixelBufferGetWidth(buffer));
    const int bytesPerRow = static_cast<int>(CVPixelBufferGetBytesPerRow(buffer));
    auto* base = static_cast<unsigned char*>(CVPixelBufferGetBaseAddress(buffer));
    if (useCache) {
      if (!cache) cache = mOpenGLESTextureCacheRef();
      CVOpenGLESTextureRef texture = nullptr;
      const CVReturn err = cache ? CVOpenGLESTextureCacheCreateTextureFromImage(
                                       nullptr, cache, buffer, nullptr, GL_TEXTURE_2D, GL_RGBA, width, height,
                                       GL_BGRA, GL_UNSIGNED_BYTE, 0, &texture)
                                 : -1;
      if (err != 0 || !texture) {
        std::fprintf(stderr, "CVOpenGLESTextureCacheCreateTextureFromImage error %d\n", static_cast<int>(err));
      } else {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(CVOpenGLESTextureGetTarget(texture), CVOpenGLESTextureGetName(texture));
        // OpenGL ES 2 without an extension can sample a texture whose sides are not powers of two
        // only with edge clamping and a filter that uses no mipmaps, and its defaults are neither.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The last argument is false because the name belongs to the cache's texture object, so it
        // is not the store's to delete.
        if (!core.fSetupTextureID(static_cast<int>(CVOpenGLESTextureGetName(texture)), width, height, false))
          MKXReportFailure("MKXMakeupSDKController", "Error: SetImage");
        MKX::MKXMakeupRealTimerCtr* realtime = core.fGetRealTimerCtr();
        if (realtime->fIsUseBuffer2RGBA()) {
          result = realtime->fProcessBufferPixelMode(MKX::MKX_PIXEL_MODE_BGRA, base, width, height, bytesPerRow);
          if (!result) MKXReportFailure("MKXMakeupSDKController", "Error: fProcessBufferForMat4");
        } else {
          result = realtime->fProcessBufferPixelMode(MKX::MKX_PIXEL_MODE_BGRA, nullptr, 0, 0, 0);
          if (!result) MKXReportFailure("MKXMakeupSDKController", "Error: fProcessBufferForMat4 nullptr");
        }
      }
      if (cache) CVOpenGLESTextureCacheFlush(cache, 0);
      if (texture) CFRelease(texture);
    } else {
      // Row padding becomes part of the picture.
      MKX::MKXTexture* input = MKX::MKXTexture::sCreateTexture(base, bytesPerRow / 4, height, GL_BGRA);
      result = core.fSetupTexture(input);
      if (!result) MKXReportFailure("MKXMakeupSDKController", "Error: SetImage");
    }
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    return result;
  });
}
