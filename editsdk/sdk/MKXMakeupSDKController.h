// The makeup library's public controller: one per edit screen and GL
// context. It owns the whole library stack and hands out four
// sub-controllers (parameters, real-time render, still image, helper).
//
//   auto sdk = MKXMakeupSDKController::initWithContext(context, std::nullopt);
//   sdk->mParamsController()->fSetupMaterials_Defect(maskPath);
//   sdk->fSetupTextureID(photoTexture, w, h, false);      // the caller keeps its texture
//   sdk->fSetupFacesPoints({face106});                    // points in image pixels
//   sdk->mParamsController()->fSetupParam_SkinStrength(50);
//   int id, tw, th;
//   if (sdk->mRealTimerController()->fRealTimerMakeForTextureID(&id, &tw, &th)) draw(id, tw, th);
//   sdk->fClearAllTextures();                             // then drop sdk
//
// Faces are lists of CGPoint in pixels of the input image. Every method
// below that sets or clears holds the session lock.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editsdk/sdk/MKXMakeupHelperController.h"
#include "editsdk/sdk/MKXMakeupParamsController.h"
#include "editsdk/sdk/MKXMakeupRealTimerController.h"
#include "editsdk/sdk/MKXMakeupSDKImage.h"
#include "editsdk/sdk/MKXMakeupSDKSession.h"
#include "editsdk/sdk/MKXMakeupStaticController.h"
#include "platform/gl/CMSampleBuffer.h"
#include "platform/gl/CVOpenGLESTextureCache.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIImage.h"

class MKXMakeupSDKController : public NSObject {
 public:
  using FacePoints = std::vector<std::vector<CGPoint>>;

  // A nil context makes a new OpenGL ES 2 context; the context is current
  // after the call. Null when the library could not be built completely.
  static std::shared_ptr<MKXMakeupSDKController> initWithContext(std::shared_ptr<EAGLContext> context,
                                                                 const std::optional<std::string>& modelZipPath);
  // Not the supported way: builds as initWithContext(nullptr, nullopt) and reports.
  static std::shared_ptr<MKXMakeupSDKController> init();
  // Deletes every GL object of the library with its context current, then
  // gives the caller's context back.
  ~MKXMakeupSDKController() override;
  MKXMakeupSDKController(const MKXMakeupSDKController&) = delete;
  MKXMakeupSDKController& operator=(const MKXMakeupSDKController&) = delete;

  std::optional<std::string> fGetVersion() const;
  std::optional<std::string> fGetSHA_1() const;

  // free YES: the library deletes the texture when the input is replaced or
  // cleared, or the controller goes. NO: the caller keeps it.
  bool fSetupTextureID(int textureID, int width, int height, bool free);
  // The library takes the buffer over (it must come from new[]); a null
  // buffer or a size below 1 clears the RGBA input.
  bool fSetupRGBA(unsigned char* rgba, int width, int height);
  bool fSetupUIImage(const std::shared_ptr<UIImage>& image);
  // NO (nothing changes) for a point that is not a number or a face of other
  // than 106 points; an empty list empties the library's faces.
  bool fSetupFacesPoints(const FacePoints& faces);
  FacePoints fGetWarpedFacePoints();
  bool fClearMakedTextures();
  bool fClearAllTextures();
  void fSetupDebugEnable(bool on);
  void fSetupDebug_FacePointType(int type);
  // Camera input (32-bit BGRA buffers).
  bool fSetSampleBuffer(CMSampleBufferRef sampleBuffer, CVOpenGLESTextureCacheRef cache) {
    return fSetSampleBuffer(sampleBuffer, cache, true);
  }
  bool fSetSampleBuffer(CMSampleBufferRef sampleBuffer, CVOpenGLESTextureCacheRef cache, bool useCache);

  // Created on first use for the session's context; null when that fails.
  CVOpenGLESTextureCacheRef mOpenGLESTextureCacheRef();
  void setMOpenGLESTextureCacheRef(CVOpenGLESTextureCacheRef cache) { mOpenGLESTextureCacheRef_ = cache; }

  std::shared_ptr<MKXMakeupRealTimerController> mRealTimerController() const { return mRealTimerController_; }
  std::shared_ptr<MKXMakeupStaticController> mStaticController() const { return mStaticController_; }
  std::shared_ptr<MKXMakeupParamsController> mParamsController() const { return mParamsController_; }
  std::shared_ptr<MKXMakeupHelperController> mHelperController() const { return mHelperController_; }
  std::shared_ptr<MKXMakeupSDKSession> mSession() const { return mSession_; }
  void setMSession(std::shared_ptr<MKXMakeupSDKSession> session) { mSession_ = std::move(session); }

  // The core, for the library's own tests and tools.
  MKX::MKXMakeupSDKCtr* fGetCore() const { return mMKXMakeupSDKCtr; }

  MKXMakeupSDKController() = default;  // use initWithContext

 private:
  template <class R, class Body>
  R locked(R gone, Body&& body);

  MKX::MKXMakeupSDKCtr* mMKXMakeupSDKCtr = nullptr;
  std::shared_ptr<MKXMakeupRealTimerController> mRealTimerController_;
  std::shared_ptr<MKXMakeupStaticController> mStaticController_;
  std::shared_ptr<MKXMakeupParamsController> mParamsController_;
  std::shared_ptr<MKXMakeupHelperController> mHelperController_;
  std::shared_ptr<MKXMakeupSDKSession> mSession_;
  CVOpenGLESTextureCacheRef mOpenGLESTextureCacheRef_ = nullptr;
};
