// The older render controller: it prepares every photo itself (auto level,
// red clear, matting), keeps matte, paint mask and background in a texture
// holder, runs the makeup output through the merge or copy pass into an
// image and hands finished frames out as BGRA pixel buffers. Nothing on the
// live road uses it; KVRRender is the edit screen's controller.
#pragma once

#include "app/render/MakeupManager.h"
#include "app/render/MultiyImageMerge.h"
#include "app/render/RenderImageManager.h"
#include "app/render/RenderParams.h"
#include "app/render/TransformTexture.h"
#include "platform/foundation/NSObject.h"
#include "platform/gl/CVPixelBuffer.h"
#include "platform/gl/EAGLContext.h"
#include "platform/graphics/UIImage.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVRender : public NSObject {
 public:
  ~QVRender() override;

  // On a system above version 12 the one shared instance, else a new one.
  static std::shared_ptr<QVRender> getRenderInstance();

  bool initPortWithSize(CGSize size, std::function<void()> textureFrameAvailable);
  bool initSDKs(CGSize size);
  void initContext(std::shared_ptr<EAGLContext> context);
  void initMakeupSDK();

  bool setInputImage(const std::optional<NSData>& photo, const std::optional<NSData>& mask, const NSData& bgColor);
  bool setPaintMaskImageData(const std::optional<NSData>& data);
  bool setBackgroundColorWith(const NSData& data);
  bool setupFacesWithRect(CGRect rect, CGSize imageSize, const std::vector<double>& points);
  bool preProgressImage(const std::shared_ptr<UIImage>& photo);
  std::shared_ptr<UIImage> mattingPicture(const std::shared_ptr<UIImage>& photo);
  std::shared_ptr<UIImage> autoLevelAndRedClear(const std::shared_ptr<UIImage>& image, CGSize size);
  uint32_t loadImageToTexture(const std::shared_ptr<UIImage>& image);

  bool changeRenderMode(uint64_t mode);
  uint32_t createTextureWithMask();
  uint32_t createThinMaskTexture();
  bool isTextureReady() const;
  std::shared_ptr<UIImage> getMergeVantorImage();
  bool renderVantorToBuffer();
  bool getRenderVantorImage();
  void makeNextFrame();
  void renderToBuffer(const std::shared_ptr<UIImage>& image);
  // Takes the newest frame, leaving none; the caller releases it. Any thread.
  CVPixelBufferRef copyPixelBuffer();
  // One reference for the caller; nullptr when the buffer cannot be made.
  CVPixelBufferRef createPixelBufferWithImage(const std::shared_ptr<UIImage>& image);
  std::optional<NSData> makeForRaw();

  void whiteFace(float v, bool save);
  void thinFace(float v, bool save);
  void moPiFace(float v, bool save);
  void makeupSuits(int32_t index, int32_t value, bool save);
  void clearSuits();
  void oneKeyFace(float, bool) {}
  void actionSetMopi(float smooth, float thin, float white, int32_t suit, int32_t suitValue, float r, float g, float b);

  void disposeTextures();
  void disposeSDK();

  bool isMaking() const { return isMaking_; }
  void setIsMaking(bool v) { isMaking_ = v; }
  bool isIOS13() const { return isIOS13_; }
  void setIsIOS13(bool v) { isIOS13_ = v; }
  const std::shared_ptr<UIImage>& latestImage() const { return latestImage_; }
  const std::function<void()>& textureFrameAvailable() const { return textureFrameAvailable_; }
  void setTextureFrameAvailable(std::function<void()> v) { textureFrameAvailable_ = std::move(v); }
  const std::shared_ptr<EAGLContext>& context() const { return context_; }
  const std::shared_ptr<TransformTexture>& pTransformTexture() const { return pTransformTexture_; }
  const std::shared_ptr<MultiyImageMerge>& pMultiImageMerge() const { return pMultiImageMerge_; }
  const std::shared_ptr<RenderImageManager>& pTextureManager() const { return pTextureManager_; }
  const std::shared_ptr<MakeupManager>& pMakeupManager() const { return pMakeupManager_; }
  const std::shared_ptr<RenderParams>& pRenderParams() const { return pRenderParams_; }

 private:
  void handOver(CVPixelBufferRef buffer);
  void saveSequence();
  // Uploads an image as a slot texture of the given size; nullptr for no image.
  std::shared_ptr<IDPhotoTexture> upload(const std::shared_ptr<UIImage>& image, CGSize size);

  // Cleared by copyPixelBuffer, which a frame consumer calls from its own thread.
  std::atomic<bool> isMaking_{false};
  bool isIOS13_ = false;
  std::atomic<CVPixelBufferRef> latestPixelBuffer_{nullptr};
  std::shared_ptr<UIImage> latestImage_;
  std::function<void()> textureFrameAvailable_;
  std::shared_ptr<EAGLContext> context_;
  std::shared_ptr<TransformTexture> pTransformTexture_;
  std::shared_ptr<MultiyImageMerge> pMultiImageMerge_;
  std::shared_ptr<RenderImageManager> pTextureManager_;
  std::shared_ptr<MakeupManager> pMakeupManager_;
  std::shared_ptr<RenderParams> pRenderParams_;
};
