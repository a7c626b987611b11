#include "app/render/KVRRender.h"

#include "app/render/AutoLevelProcess.h"
#include "app/render/RenderBitmap.h"


KVRRender::~KVRRender() { disposeSDK(); }

std::shared_ptr<KVRRender> KVRRender::getRenderInstance() {
  // Lives for the whole process: never destroyed, so no GL work runs while
  // the libraries are being finalised at exit.
  static std::shared_ptr<KVRRender>* instance = [] {
    auto* made = new std::shared_ptr<KVRRender>(std::make_shared<KVRRender>());
    (*made)->initContext(nullptr);
    return made;
  }();
  return *instance;
}

void KVRRender::initContext(std::shared_ptr<EAGLContext> context) {
  if (context_) return;
  if (context) context_ = EAGLContext::initWithAPI(context->API(), context->sharegroup());
  else context_ = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
}

void KVRRender::initMakeupSDK() {
  if (!pMultiImageMerge_) pMultiImageMerge_ = std::make_shared<MultiyImageMerge>();
  if (!pMakeupManager_) {
    pMakeupManager_ = std::make_shared<MakeupManager>();
    pMakeupManager_->initMakupSDK(context_);
  }
}

bool KVRRender::setInputImage(std::shared_ptr<UIImage> photo, std::function<void()> textureUpdate) {
  initMakeupSDK();
  textureFrameAvailable_ = std::move(textureUpdate);
  photo = preProgressImage(std::move(photo));
  const uint32_t tid = loadImageToTexture(photo);
  // No new texture: an earlier photo's stays, as it is still the library's
  // input; disposal frees it.
  if (tid == 0 && srcTexture_ && srcTexture_->tid() != 0) return false;
  // This edit has no render: a name kept from the last one is a texture its
  // library freed, which GL may have handed out again by now.
  if (tid == 0) latestTid_ = 0;
  // A photo set again without a disposal in between: the earlier one's
  // texture goes (after the upload, so the new name is not the old one).
  if (srcTexture_) srcTexture_->releaseTexture();
  const CGSize size = photo ? photo->size() : CGSizeZero;
  srcTexture_ = IDPhotoTexture::initWithTid(tid, static_cast<int32_t>(size.width), static_cast<int32_t>(size.height));
  // The library cannot render without an input texture: no render then.
  if (tid == 0) return false;
  pMakeupManager_->setInputTxture(tid, size.width, size.height);
  latestTid_ = pMakeupManager_->runEngin(pRenderParams_);
  return true;
}

bool KVRRender::setupFacesWithRect(CGRect rect, CGSize imageSize, const std::vector<double>& points) {
  if (!pMakeupManager_) return false;
  if (!pRenderParams_) pRenderParams_ = std::make_shared<RenderParams>();
  return pMakeupManager_->setFacesWithRect(rect, imageSize, points);
}

void KVRRender::whiteFace(float strength, bool) {
  if (pRenderParams_) pRenderParams_->setWhiteFaceValue(strength);
  renderVantorToBuffer();
}

void KVRRender::moPiFace(float strength, bool) {
  if (pRenderParams_) pRenderParams_->setSmoothFaceValue(strength);
  renderVantorToBuffer();
}

void KVRRender::thinFace(float strength, bool) {
  if (pRenderParams_) pRenderParams_->setThinFaceValue(strength);
  renderVantorToBuffer();
}

void KVRRender::makeupSuits(int32_t index, int32_t value, bool) {
  if (pRenderParams_) {
    pRenderParams_->setSuitsIndex(index);
    pRenderParams_->setSuitsValue(value);
  }
  renderVantorToBuffer();
}

void KVRRender::clearSuits() {
  if (pRenderParams_) {
    pRenderParams_->setSuitsIndex(0);
    pRenderParams_->setSuitsValue(0);
  }
  renderVantorToBuffer();
}

void KVRRender::renderVantorToBuffer() {
  // No photo texture (GL refused it): the library has no input to render.
  if (!pMakeupManager_ || !srcTexture_ || srcTexture_->tid() == 0) return;
  const uint32_t tid = pMakeupManager_->runEngin(pRenderParams_);
  if (tid == 0) return;
  latestTid_ = tid;
  if (textureFrameAvailable_) {
    // A copy, so that the callback may replace the stored one.
    auto callback = textureFrameAvailable_;
    callback();
  }
}

uint32_t KVRRender::makeNextFrame() { return pMakeupManager_ ? pMakeupManager_->runEngin(pRenderParams_) : 0; }

std::shared_ptr<UIImage> KVRRender::latestImage() {
  // Nothing rendered for this photo: the bound framebuffer holds some other
  // picture, or none, and would be saved as the edit.
  if (latestTid_ == 0 || !srcTexture_ || srcTexture_->tid() == 0) {
    latestImage_ = nullptr;
    return latestImage_;
  }
  const CGSize size = CGSizeMake(srcTexture_->width(), srcTexture_->height());
  latestImage_ = loadImageFromTexture(latestTid_, size);
  return latestImage_;
}

std::shared_ptr<UIImage> KVRRender::loadImageFromTexture(uint32_t, CGSize size) {
  return renderbitmap::readFramebuffer(static_cast<int32_t>(size.width), static_cast<int32_t>(size.height));
}

std::shared_ptr<UIImage> KVRRender::convertBitsDataIntoUIImage(const uint8_t* bytes, int32_t width, int32_t height) {
  return renderbitmap::imageFromRGBA(bytes, width, height);
}

uint32_t KVRRender::loadImageToTexture(const std::shared_ptr<UIImage>& image) { return renderbitmap::uploadImage(image); }

std::shared_ptr<UIImage> KVRRender::autoLevelAndRedClear(const std::shared_ptr<UIImage>& image, CGSize size) {
  return autoLevelAndRedClearImage(image, size, context_);
}

void KVRRender::disposeTextures() {
  // The photo texture and the library's own are names of the render context;
  // deleting them in another context would hit that context's textures.
  if (context_ && EAGLContext::currentContext() != context_) EAGLContext::setCurrentContext(context_);
  if (pMakeupManager_) pMakeupManager_->releaseSDKTextures();
  if (pMultiImageMerge_) {
    pMultiImageMerge_->destoryRenderAndFrameBuffer();
    pMultiImageMerge_.reset();
  }
  if (pRenderParams_) {
    pRenderParams_->resetParams();
    pRenderParams_.reset();
  }
  if (srcTexture_) srcTexture_->releaseTexture();
}

void KVRRender::disposeSDK() {
  disposeTextures();
  if (pMakeupManager_) {
    pMakeupManager_->releaseMakeupSDK();
    pMakeupManager_.reset();
  }
}
