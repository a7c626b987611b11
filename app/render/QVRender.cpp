/*
 * Turns a photo, a matte, a background and beauty settings into a finished image and, on request,
 * a pixel buffer for a frame consumer. Inputs are uploaded into pTextureManager_, changeRenderMode
 * picks which texture the makeup engine reads, and getMergeVantorImage runs the engine and then
 * the merge or copy pass. renderVantorToBuffer only refreshes the image and notifies;
 * makeNextFrame and renderToBuffer publish a buffer through latestPixelBuffer_, which
 * copyPixelBuffer empties. initSDKs must run before inputs are set, and again after
 * disposeTextures.
 */
#include "app/render/QVRender.h"

#include "app/matting/CQVMatting.h"
#include "app/render/AutoLevelProcess.h"
#include "app/render/GLHelper.h"
#include "app/render/RenderBitmap.h"
#include "platform/graphics/CGContext.h"
#include "platform/ui/UIDevice.h"

#include <cstdlib>
#include <mutex>

namespace {

// A missing holder reads as 0, the name GL reserves for no texture, so callers need one test for
// both cases.
GLuint nameOf(const std::shared_ptr<IDPhotoTexture>& t) { return t ? t->tid() : 0; }

// Compares the number before the first dot: "13.1" gives 13 and true, "12.4" gives 12 and false.
// Strings under four characters, such as "9.3", answer false without being parsed.
bool isAbove12(const std::string& version) {
  if (version.size() < 4) return false;
  return std::atoi(version.substr(0, version.find('.')).c_str()) > 12;
}

}  // namespace

QVRender::~QVRender() { disposeSDK(); }

std::shared_ptr<QVRender> QVRender::getRenderInstance() {
  if (!isAbove12(UIDevice::currentDevice()->systemVersion())) return std::make_shared<QVRender>();
  // Kept for the whole process, as the live controller is.
  static std::shared_ptr<QVRender>* shared = [] {
    // The heap-held pointer is never deleted, so this instance's destructor does not run at
    // process exit. The static's initialiser runs once even if several threads arrive together.
    // The flag set next makes disposeSDK keep the makeup manager.
    auto* made = new std::shared_ptr<QVRender>(std::make_shared<QVRender>());
    (*made)->isIOS13_ = true;
    return made;
  }();
  return *shared;
}

// The callback is stored only after the set-up succeeded, so nothing is notified while the parts
// are still being made.
bool QVRender::initPortWithSize(CGSize size, std::function<void()> textureFrameAvailable) {
  const bool ok = initSDKs(size);
  if (ok) textureFrameAvailable_ = std::move(textureFrameAvailable);
  return ok;
}

// Makes only what is missing, so a call after disposeTextures restores the parameters and both
// passes while keeping the context and texture holder. The context comes first because
// initMakeupSDK hands it to the library. The size is not used.
bool QVRender::initSDKs(CGSize) {
  if (!context_) initContext(nullptr);
  if (!pTextureManager_) pTextureManager_ = std::make_shared<RenderImageManager>();
  if (!pRenderParams_) {
    pRenderParams_ = std::make_shared<RenderParams>();
    // Starting in mode 1 makes the first setInputImage build the thinned matte; changeRenderMode
    // then moves on to 3.
    pRenderParams_->setRenderMode(1);
  }
  if (!pTransformTexture_) pTransformTexture_ = std::make_shared<TransformTexture>();
  if (!pMultiImageMerge_) pMultiImageMerge_ = std::make_shared<MultiyImageMerge>();
  initMakeupSDK();
  return true;
}

// The first context stays: later calls return at once. A given context is not adopted; a new one
// is made in its sharegroup, so textures are visible from both. Without one, a separate OpenGL ES
// 2 context is made.
void QVRender::initContext(std::shared_ptr<EAGLContext> context) {
  if (context_) return;
  context_ = context ? EAGLContext::initWithAPI(context->API(), context->sharegroup())
                     : EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
}

void QVRender::initMakeupSDK() {
  if (pMakeupManager_) return;
  pMakeupManager_ = std::make_shared<MakeupManager>();
  pMakeupManager_->initMakupSDK(context_);
  // A frame still waiting from before this manager existed is dropped; the exchange gives this
  // thread sole ownership before the release.
  CVPixelBufferRelease(latestPixelBuffer_.exchange(nullptr, std::memory_order_seq_cst));
}

// The upload goes to whichever context is current, so ours is made current first. The recorded
// size is the caller's, not read from the image.
std::shared_ptr<IDPhotoTexture> QVRender::upload(const std::shared_ptr<UIImage>& image, CGSize size) {
  if (context_ && EAGLContext::currentContext() != context_) EAGLContext::setCurrentContext(context_);
  return IDPhotoTexture::initWithTid(loadImageToTexture(image), static_cast<int32_t>(size.width),
                                     static_cast<int32_t>(size.height));
}

// A supplied matte is uploaded before the photo, so preProgressImage finds a mask texture and
// skips matting. The background is recorded at the matte's size. The last step renders, so true
// means an image was produced.
bool QVRender::setInputImage(const std::optional<NSData>& photo, const std::optional<NSData>& mask,
                             const NSData& bgColor) {
  if (!photo || !pTextureManager_) return false;
  if (mask) {
    auto matte = UIImage::imageWithData(*mask);
    if (!matte) return false;
    pTextureManager_->setBgColorTexture(upload(UIImage::imageWithData(bgColor), matte->size()));
    pTextureManager_->setMaskTexture(upload(matte, matte->size()));
    if (nameOf(pTextureManager_->maskTexture()) == 0) return false;
  }
  auto image = UIImage::imageWithData(*photo);
  if (!image || !preProgressImage(image)) return false;
  return changeRenderMode(pRenderParams_ ? pRenderParams_->renderMode() : 3);
}

// The old paint is released before the new data is decoded: undecodable data returns false with
// the old paint gone and no render. No data at all removes the paint and renders again.
bool QVRender::setPaintMaskImageData(const std::optional<NSData>& data) {
  if (!pTextureManager_) return false;
  if (pTextureManager_->paintTexture()) pTextureManager_->paintTexture()->releaseTexture();
  if (data) {
    auto image = UIImage::imageWithData(*data);
    if (!image) return false;
    pTextureManager_->setPaintTexture(upload(image, image->size()));
  }
  return renderVantorToBuffer();
}

// The background is recorded at the source photo's size, or zero without a photo. In that case it
// is still stored, but the result is false because there is nothing to render.
bool QVRender::setBackgroundColorWith(const NSData& data) {
  if (!pTextureManager_) return false;
  const auto& src = pTextureManager_->srcTexture();
  const CGSize size = src ? CGSizeMake(src->width(), src->height()) : CGSizeZero;
  auto image = UIImage::imageWithData(data);
  std::shared_ptr<IDPhotoTexture> t = upload(image, size);
  // Undecodable data still gives a texture, without contents.
  if (t->tid() == 0 && size.width >= 1 && size.height >= 1)
    t->setTid(createEmptyTexture(static_cast<int32_t>(size.width), static_cast<int32_t>(size.height)));
  pTextureManager_->setBgColorTexture(t);
  return renderVantorToBuffer();
}

bool QVRender::setupFacesWithRect(CGRect rect, CGSize imageSize, const std::vector<double>& points) {
  if (!pMakeupManager_) return false;
  return pMakeupManager_->setFacesWithRect(rect, imageSize, points);
}

// Matting works on the levelled photo, not the original, and runs only when no mask texture exists
// yet. Source and matte are both recorded at the photo's size. Any failing step returns false,
// with the textures stored so far left in the holder.
bool QVRender::preProgressImage(const std::shared_ptr<UIImage>& photo) {
  if (!photo || !pTextureManager_) return false;
  auto prepared = autoLevelAndRedClear(photo, photo->size());
  if (!prepared) return false;
  pTextureManager_->setSrcTexture(upload(prepared, photo->size()));
  if (nameOf(pTextureManager_->srcTexture()) == 0) return false;
  if (nameOf(pTextureManager_->maskTexture()) != 0) return true;
  auto matte = mattingPicture(prepared);
  if (!matte) return false;
  pTextureManager_->setMaskTexture(upload(matte, photo->size()));
  return nameOf(pTextureManager_->maskTexture()) != 0;
}

// The matting engine lives for one call: it is destroyed even when no matte came out, and a failed
// init returns before there is anything to destroy.
std::shared_ptr<UIImage> QVRender::mattingPicture(const std::shared_ptr<UIImage>& photo) {
  auto matting = std::make_shared<CQVMatting>();
  if (!matting->initMattingSDK()) return nullptr;
  auto matte = matting->mattingPicture(photo);
  matting->destroyMattingSDK();
  return matte;
}

std::shared_ptr<UIImage> QVRender::autoLevelAndRedClear(const std::shared_ptr<UIImage>& image, CGSize size) {
  return autoLevelAndRedClearImage(image, size, context_);
}

uint32_t QVRender::loadImageToTexture(const std::shared_ptr<UIImage>& image) { return renderbitmap::uploadImage(image); }

// Chooses the engine's input and renders. Mode 0 feeds it the photo already merged with the matte;
// other modes feed it the photo itself. Mode 1 is a passing state: it rebuilds the thinned matte
// and is stored as 3, so asking for 1 leaves renderMode() at 3 and a later repeat of the stored
// mode does not rebuild.
bool QVRender::changeRenderMode(uint64_t mode) {
  if (!pRenderParams_ || !pTextureManager_ || !pMakeupManager_) return false;
  pRenderParams_->setRenderMode(mode);
  const auto& src = pTextureManager_->srcTexture();
  const double w = src ? src->width() : 0, h = src ? src->height() : 0;
  if (mode == 1) {
    createThinMaskTexture();
    // Needed after createThinMaskTexture, which leaves the engine pointed at the matte; without it
    // the matte would be rendered as the photo.
    pMakeupManager_->setInputTxture(nameOf(src), w, h);
    pRenderParams_->setRenderMode(3);
  } else if (mode == 0) {
    createTextureWithMask();
    pMakeupManager_->setInputTxture(nameOf(pTextureManager_->srcMergeWithMaskTexture()), w, h);
  } else {
    pMakeupManager_->setInputTxture(nameOf(src), w, h);
  }
  return renderVantorToBuffer();
}

// Without a source the size is 0 by 0, so no texture is created, the merge returns early and an
// empty holder with name 0 is stored.
uint32_t QVRender::createTextureWithMask() {
  if (!pTextureManager_ || !pMultiImageMerge_) return 0;
  if (auto old = pTextureManager_->srcMergeWithMaskTexture()) old->releaseTexture();
  const auto& src = pTextureManager_->srcTexture();
  const int32_t w = src ? src->width() : 0, h = src ? src->height() : 0;
  pMultiImageMerge_->setOutputSize(w, h);
  const GLuint t = w > 0 && h > 0 ? createEmptyTexture(w, h) : 0;
  pMultiImageMerge_->mergeReturnTexture(nameOf(src), nameOf(pTextureManager_->maskTexture()),
                                        nameOf(pTextureManager_->paintTexture()), t,
                                        nameOf(pTextureManager_->bgColorTexture()), context_);
  pTextureManager_->setSrcMergeWithMaskTexture(IDPhotoTexture::initWithTid(t, w, h));
  pMultiImageMerge_->destoryRenderAndFrameBuffer();
  return t;
}

// Warps the matte the same way the engine thins the face, so that its outline follows the thinned
// photo. It leaves the engine's input set to the matte, so the caller must set the input again
// before rendering the photo.
uint32_t QVRender::createThinMaskTexture() {
  if (!pTextureManager_ || !pTransformTexture_ || !pMakeupManager_ || !pRenderParams_) return 0;
  if (auto old = pTextureManager_->thinMaskTexture()) old->releaseTexture();
  const auto& mask = pTextureManager_->maskTexture();
  const int32_t w = mask ? mask->width() : 0, h = mask ? mask->height() : 0;
  // Works on a copy, so the thin-face-only flag does not leak into the settings used for the
  // photo.
  auto params = std::make_shared<RenderParams>();
  params->copy(*pRenderParams_);
  params->setBOnlyThinFace(true);
  if (w < 1 || h < 1 || nameOf(mask) == 0) return 0;
  const GLuint t = createEmptyTexture(w, h);
  pMakeupManager_->setInputTxture(nameOf(mask), w, h);
  const GLuint e = pMakeupManager_->runEngin(params);
  // The engine's output is drawn into a texture of the matte's own size, and that texture is what
  // the holder keeps.
  pTransformTexture_->transformToTexture(e, t, w, h, context_);
  pTransformTexture_->destoryRenderAndFrameBuffer();
  pTextureManager_->setThinMaskTexture(IDPhotoTexture::initWithTid(t, w, h));
  return t;
}

bool QVRender::isTextureReady() const { return pTextureManager_ && nameOf(pTextureManager_->maskTexture()) != 0; }

// Modes 1 to 3 run the engine and then the merge pass; mode 0 only copies the engine's output, as
// its input was merged beforehand. Mode 4 or higher gives nullptr, as does a missing mask texture.
// The output has the source photo's size.
std::shared_ptr<UIImage> QVRender::getMergeVantorImage() {
  if (!isTextureReady() || !pRenderParams_ || !pMakeupManager_) return nullptr;
  const uint64_t m = pRenderParams_->renderMode();
  const auto& src = pTextureManager_->srcTexture();
  const int32_t w = src ? src->width() : 0, h = src ? src->height() : 0;
  if (m >= 1 && m <= 3) {
    if (!pMultiImageMerge_) return nullptr;
    const GLuint p = nameOf(pTextureManager_->paintTexture());
    const GLuint e = pMakeupManager_->runEngin(pRenderParams_);
    const GLuint thin = nameOf(pTextureManager_->thinMaskTexture());
    // The thinned matte is preferred when there is one; otherwise the plain matte stands in.
    const GLuint k = thin != 0 ? thin : nameOf(pTextureManager_->maskTexture());
    pMultiImageMerge_->setOutputSize(w, h);
    latestImage_ =
        pMultiImageMerge_->mergeReturnUIImage(e, k, p, nameOf(pTextureManager_->bgColorTexture()), context_);
    return latestImage_;
  }
  if (m == 0) {
    if (!pTransformTexture_) return nullptr;
    const GLuint e = pMakeupManager_->runEngin(pRenderParams_);
    latestImage_ = pTransformTexture_->transformToUIImage(e, w, h, context_);
    pTransformTexture_->destoryRenderAndFrameBuffer();
    return latestImage_;
  }
  return nullptr;
}

bool QVRender::renderVantorToBuffer() {
  if (!pTextureManager_ || nameOf(pTextureManager_->srcTexture()) == 0) return false;
  auto image = getMergeVantorImage();
  if (image && textureFrameAvailable_) {
    // Called through a copy, so a callback that replaces or clears textureFrameAvailable_, for
    // instance through disposeTextures, does not destroy the function while it runs.
    auto callback = textureFrameAvailable_;
    callback();
  }
  return image != nullptr;
}

// Renders like renderVantorToBuffer but without notifying the listener.
bool QVRender::getRenderVantorImage() {
  if (!pTextureManager_ || nameOf(pTextureManager_->srcTexture()) == 0) return false;
  return getMergeVantorImage() != nullptr;
}

// Renders afresh and publishes the result as the waiting frame, without calling
// textureFrameAvailable_. If no image comes out, the earlier frame stays.
void QVRender::makeNextFrame() {
  auto image = getMergeVantorImage();
  if (image) handOver(createPixelBufferWithImage(image));
}

// isMaking_ stays true until copyPixelBuffer takes the frame; without an image it is cleared at
// once, as no frame will follow. The buffer is published before the callback, so a listener can
// take it right there.
void QVRender::renderToBuffer(const std::shared_ptr<UIImage>& image) {
  isMaking_ = true;
  if (!image) {
    isMaking_ = false;
    return;
  }
  handOver(createPixelBufferWithImage(image));
  if (textureFrameAvailable_) {
    auto callback = textureFrameAvailable_;
    callback();
  }
}

// Takes over the caller's reference to the buffer and releases the frame it displaces.
void QVRender::handOver(CVPixelBufferRef buffer) {
  // A buffer that could not be made is no frame: the last one stays.
  if (!buffer) return;
  CVPixelBufferRef old = latestPixelBuffer_.load();
  // A failed exchange reloads old, so the loop ends with exactly the buffer it displaced. If a
  // consumer took the frame in between, old becomes nullptr and that consumer's buffer is not
  // released here.
  while (!latestPixelBuffer_.compare_exchange_weak(old, buffer, std::memory_order_seq_cst)) {
  }
  CVPixelBufferRelease(old);
}

// The exchange passes the waiting frame to one taker only; a second call before a new frame gets
// nullptr.
CVPixelBufferRef QVRender::copyPixelBuffer() {
  CVPixelBufferRef taken = latestPixelBuffer_.exchange(nullptr, std::memory_order_seq_cst);
  isMaking_ = false;
  return taken;
}

CVPixelBufferRef QVRender::createPixelBufferWithImage(const std::shared_ptr<UIImage>& image) {
  if (!image || !image->CGImage()) return nullptr;
  const CGSize size = image->size();
  // Fractions are cut off: 99.5 gives 99 pixels, and anything under 1 gives 0 and no buffer.
  const size_t w = static_cast<size_t>(size.width), h = static_cast<size_t>(size.height);
  if (w == 0 || h == 0) return nullptr;
  CVPixelBufferAttributes attributes;
  attributes.kCVPixelBufferOpenGLESCompatibilityKey = true;
  attributes.kCVPixelBufferIOSurfacePropertiesKey = true;
  CVPixelBufferRef buffer = nullptr;
  if (CVPixelBufferCreate(nullptr, w, h, kCVPixelFormatType_32BGRA, &attributes, &buffer) != kCVReturnSuccess ||
      !buffer)
    return nullptr;
  // The base address may be used by the CPU only between lock and unlock.
  CVPixelBufferLockBaseAddress(buffer, 0);
  // The row length is asked of the buffer because rows may be padded: 100 pixels need 400 bytes,
  // but a row may be longer. Alpha first in a little-endian 32-bit word lies in memory as B, G, R,
  // A, matching the buffer's format.
  CGContextRef c = CGBitmapContextCreate(CVPixelBufferGetBaseAddress(buffer), w, h, 8,
                                         CVPixelBufferGetBytesPerRow(buffer), CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  if (c) {
    const CGImageRef& cg = image->CGImage();
    CGContextDrawImage(c, CGRectMake(0, 0, double(CGImageGetWidth(cg)), double(CGImageGetHeight(cg))), cg);
  }
  // Unlocked on both paths, before the buffer is either returned or released.
  CVPixelBufferUnlockBaseAddress(buffer, 0);
  if (!c) {
    CVPixelBufferRelease(buffer);
    return nullptr;
  }
  return buffer;
}

// Encodes the merge pass's last image without rendering again; nullopt if there is none or the
// pass has been disposed of.
std::optional<NSData> QVRender::makeForRaw() {
  auto image = pMultiImageMerge_ ? pMultiImageMerge_->getLastMergeUIImage() : nullptr;
  if (!image) return std::nullopt;
  return UIImagePNGRepresentation(image);
}

// Goes through mode 1 so that the thinned matte is rebuilt with the current settings before the
// frame is published. Starting from mode 0, the stored mode runs 1, then 3, then back to 0. Each
// change renders and may notify the listener.
void QVRender::saveSequence() {
  if (!pRenderParams_) return;
  const uint64_t mode = pRenderParams_->renderMode();
  changeRenderMode(1);
  makeNextFrame();
  changeRenderMode(mode);
}

void QVRender::whiteFace(float v, bool save) {
  if (pRenderParams_) pRenderParams_->setWhiteFaceValue(v);
  renderVantorToBuffer();
  if (save) saveSequence();
}

// With save false the render reuses the thinned matte already there; only the save path rebuilds
// it for the new value. This keeps repeated adjustments shorter than a full save.
void QVRender::thinFace(float v, bool save) {
  if (pRenderParams_) pRenderParams_->setThinFaceValue(v);
  renderVantorToBuffer();
  if (save) saveSequence();
}

void QVRender::moPiFace(float v, bool save) {
  if (pRenderParams_) pRenderParams_->setSmoothFaceValue(v);
  renderVantorToBuffer();
  if (save) saveSequence();
}

void QVRender::makeupSuits(int32_t index, int32_t value, bool save) {
  if (pRenderParams_) {
    pRenderParams_->setSuitsIndex(index);
    pRenderParams_->setSuitsValue(value);
  }
  renderVantorToBuffer();
  if (save) saveSequence();
}

// Index and value both return to 0, and the result is always saved, unlike makeupSuits.
void QVRender::clearSuits() {
  if (pRenderParams_) {
    pRenderParams_->setSuitsIndex(0);
    pRenderParams_->setSuitsValue(0);
  }
  renderVantorToBuffer();
  saveSequence();
}

// Sets all five values before rendering, so no image shows a partial mix, then publishes a frame
// without notifying the listener. The last three arguments are ignored.
void QVRender::actionSetMopi(float smooth, float thin, float white, int32_t suit, int32_t suitValue, float, float,
                             float) {
  if (pRenderParams_) {
    pRenderParams_->setThinFaceValue(thin);
    pRenderParams_->setSmoothFaceValue(smooth);
    pRenderParams_->setWhiteFaceValue(white);
    pRenderParams_->setSuitsIndex(suit);
    pRenderParams_->setSuitsValue(suitValue);
  }
  getRenderVantorImage();
  makeNextFrame();
}

// The context is made current first because GL deletes names in the current context. Each pass
// gives up its buffers before its object is dropped. The texture holder, context and makeup
// manager remain, but rendering yields nothing until initSDKs makes new parameters.
void QVRender::disposeTextures() {
  if (context_ && EAGLContext::currentContext() != context_) EAGLContext::setCurrentContext(context_);
  if (pMakeupManager_) pMakeupManager_->releaseSDKTextures();
  if (pMultiImageMerge_) {
    pMultiImageMerge_->destoryRenderAndFrameBuffer();
    pMultiImageMerge_.reset();
  }
  if (pTransformTexture_) {
    pTransformTexture_->destoryRenderAndFrameBuffer();
    pTransformTexture_.reset();
  }
  isMaking_ = false;
  textureFrameAvailable_ = nullptr;
  if (pRenderParams_) {
    pRenderParams_->resetParams();
    pRenderParams_.reset();
  }
  if (pTextureManager_) pTextureManager_->releaseTextures();
  // The same exchange as copyPixelBuffer, so a consumer taking the frame at
  // this moment cannot get a buffer released here.
  CVPixelBufferRelease(latestPixelBuffer_.exchange(nullptr, std::memory_order_seq_cst));
}

void QVRender::disposeSDK() {
  disposeTextures();
  // The shared instance keeps its makeup manager, so a later initMakeupSDK returns at once instead
  // of starting the library again. Other instances release it, after their textures.
  if (!isIOS13_ && pMakeupManager_) {
    pMakeupManager_->releaseMakeupSDK();
    pMakeupManager_.reset();
  }
}
