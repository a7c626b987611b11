// The edit screen's render controller: one per process. It owns the render
// context, uploads the photo, hands it with the face to the beauty bridge,
// renders after every value change and reads the result back.
//
//   auto render = KVRRender::getRenderInstance();
//   render->setInputImage(photo, [weak] { /* show render->latestTid() */ });
//   render->setupFacesWithRect(faceRect, photo->size(), points212);   // normalised 0..1
//   render->whiteFace(60, false);                 // renders, then the callback
//   render->makeupSuits(1, 75, false);            // or clearSuits()
//   std::shared_ptr<UIImage> out = render->latestImage();   // upright, photo size
//   render->disposeSDK();                         // when the edit screen goes
//
// Main thread only. The display view draws latestTid in its own context of
// the same share group (SingleTextureRenderView with render->context()).
#pragma once

#include "app/render/IDPhotoTexture.h"
#include "app/render/MakeupManager.h"
#include "app/render/MultiyImageMerge.h"
#include "app/render/RenderParams.h"
#include "platform/foundation/NSObject.h"
#include "platform/gl/EAGLContext.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIImage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class KVRRender : public NSObject {
 public:
  KVRRender() = default;
  ~KVRRender() override;

  // The process-wide instance with its render context, made on the first call.
  static std::shared_ptr<KVRRender> getRenderInstance();

  void initContext(std::shared_ptr<EAGLContext> context);
  void initMakeupSDK();
  // Starts an edit: uploads the photo and renders once (before any face).
  // A photo set before without disposeSDK is freed. false, and no render,
  // when the photo cannot be uploaded; an earlier photo then stays.
  bool setInputImage(std::shared_ptr<UIImage> photo, std::function<void()> textureUpdate);
  // points: the 106 landmarks as 212 numbers normalised to 0..1.
  bool setupFacesWithRect(CGRect rect, CGSize imageSize, const std::vector<double>& points);

  void whiteFace(float strength, bool save);
  void moPiFace(float strength, bool save);
  void thinFace(float strength, bool save);
  void makeupSuits(int32_t index, int32_t value, bool save);
  void clearSuits();
  void renderVantorToBuffer();
  uint32_t makeNextFrame();

  uint32_t latestTid() const { return latestTid_; }
  void setLatestTid(uint32_t v) { latestTid_ = v; }
  // Reads the rendered photo back (not a plain getter) and keeps it.
  std::shared_ptr<UIImage> latestImage();
  void setLatestImage(std::shared_ptr<UIImage> v) { latestImage_ = std::move(v); }

  std::shared_ptr<UIImage> loadImageFromTexture(uint32_t texture, CGSize size);
  std::shared_ptr<UIImage> convertBitsDataIntoUIImage(const uint8_t* bytes, int32_t width, int32_t height);
  uint32_t loadImageToTexture(const std::shared_ptr<UIImage>& image);
  std::shared_ptr<UIImage> preProgressImage(std::shared_ptr<UIImage> image) { return image; }
  std::shared_ptr<UIImage> autoLevelAndRedClear(const std::shared_ptr<UIImage>& image, CGSize size);

  void disposeTextures();
  void disposeSDK();

  const std::shared_ptr<EAGLContext>& context() const { return context_; }
  void setContext(std::shared_ptr<EAGLContext> v) { context_ = std::move(v); }
  const std::shared_ptr<MultiyImageMerge>& pMultiImageMerge() const { return pMultiImageMerge_; }
  void setPMultiImageMerge(std::shared_ptr<MultiyImageMerge> v) { pMultiImageMerge_ = std::move(v); }
  const std::shared_ptr<MakeupManager>& pMakeupManager() const { return pMakeupManager_; }
  void setPMakeupManager(std::shared_ptr<MakeupManager> v) { pMakeupManager_ = std::move(v); }
  const std::shared_ptr<RenderParams>& pRenderParams() const { return pRenderParams_; }
  void setPRenderParams(std::shared_ptr<RenderParams> v) { pRenderParams_ = std::move(v); }
  const std::shared_ptr<IDPhotoTexture>& srcTexture() const { return srcTexture_; }
  void setSrcTexture(std::shared_ptr<IDPhotoTexture> v) { srcTexture_ = std::move(v); }
  const std::function<void()>& textureFrameAvailable() const { return textureFrameAvailable_; }
  void setTextureFrameAvailable(std::function<void()> v) { textureFrameAvailable_ = std::move(v); }

 private:
  uint32_t latestTid_ = 0;
  std::shared_ptr<UIImage> latestImage_;
  std::shared_ptr<EAGLContext> context_;
  std::shared_ptr<MultiyImageMerge> pMultiImageMerge_;
  std::shared_ptr<MakeupManager> pMakeupManager_;
  std::shared_ptr<RenderParams> pRenderParams_;
  std::shared_ptr<IDPhotoTexture> srcTexture_;
  std::function<void()> textureFrameAvailable_;
};
