#include "app/face/LightFaceDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/face/lightface/LightFace.h"
#include "platform/graphics/CGContext.h"

namespace {

qvlf::LightFace* library(void* p) { return static_cast<qvlf::LightFace*>(p); }

// 16 megapixels of four bytes.
constexpr size_t kKeptBitmapBytes = size_t(16) << 22;

// The library's image-format code for pixels of this layout (0 RGBA, 1 RGB,
// 3 gray, 4 BGRA; the fourth byte is not read), or -1.
int32_t libraryOrder(const CGPixelLayout& l) {
  if (l.alphaOnly) return -1;
  if (l.gray) return 3;
  const bool rgb = l.r == 0 && l.g == 1 && l.b == 2, bgr = l.r == 2 && l.g == 1 && l.b == 0;
  if (l.bytesPerPixel == 3) return rgb ? 1 : -1;
  if (l.bytesPerPixel != 4) return -1;
  return rgb ? 0 : bgr ? 4 : -1;
}

}  // namespace

std::shared_ptr<LightFaceDetector> LightFaceDetector::sharedInstance() {
  // Made once and never released, as the app keeps it for its whole life.
  static std::shared_ptr<LightFaceDetector>* instance = new std::shared_ptr<LightFaceDetector>(init());
  return *instance;
}

std::shared_ptr<LightFaceDetector> LightFaceDetector::init(int threads) {
  auto detector = std::make_shared<LightFaceDetector>();
  detector->setup(threads);
  return detector;
}

LightFaceDetector::~LightFaceDetector() {
  if (detector_) delete library(detector_);
}

void LightFaceDetector::setup() { setup(1); }

void LightFaceDetector::setup(int threads) {
  stablility_ = 1.0;
  smooth_ = 0.0;
  if (detector_) delete library(detector_);
  auto* face = new qvlf::LightFace();
  detector_ = face;
  qvlf::LightFaceParams params;
  params.score_threshold = 0.8f;
  params.nms_threshold = 0.4f;
  params.detect_interval = 60;
  params.landmark = true;
  params.attribute = false;
  if (!face->Init(params, threads)) std::fputs("Failed to init DeepDetection.", stderr);
}

int32_t LightFaceDetector::rotationCode(int64_t rotation, bool isFront, bool isBuffer) {
  switch (rotation) {
    case 0: return isBuffer && !isFront ? 2 : 0;
    case 90: return isBuffer ? 3 : (isFront ? 3 : 1);
    case 180: return isBuffer && !isFront ? 0 : 2;
    case 270: return isBuffer ? 1 : (isFront ? 1 : 3);
    default: return isBuffer ? 3 : 0;
  }
}

std::vector<std::shared_ptr<QVUFaceFeature>> LightFaceDetector::runWithImage(const std::shared_ptr<UIImage>& image,
                                                                             bool isRGBA, int64_t rotation,
                                                                             bool isFront) {
  std::vector<std::shared_ptr<QVUFaceFeature>> faces;
  if (!image || !image->CGImage()) return faces;
  const int32_t code = rotationCode(rotation, isFront, false);
  const CGImageRef& cg = image->CGImage();
  const uint32_t w = static_cast<uint32_t>(CGImageGetWidth(cg));
  const uint32_t h = static_cast<uint32_t>(CGImageGetHeight(cg));
  // Rows of four bytes a pixel, whatever the source's own rows hold (a 24-bit
  // or grey image has shorter ones); the bytes lie in the order the library is
  // told: R, G, B, A for isRGBA, else B, G, R, A.
  const CGBitmapInfo layout = isRGBA ? (kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big)
                                     : (kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  const CGImageAlphaInfo alpha = CGImageGetAlphaInfo(cg);
  const bool opaque = !CGImageIsMask(cg) && (alpha == kCGImageAlphaNone || alpha == kCGImageAlphaNoneSkipLast ||
                                             alpha == kCGImageAlphaNoneSkipFirst);
  // An opaque image's own pixels are read where they lie, when the library
  // knows their order: the library then sees the colours the bitmap would
  // hold, without a copy of a camera photo.
  CGImagePixelView view;
  const int32_t order = opaque && CGImageGetPixelView(cg, &view) ? libraryOrder(view.layout) : -1;
  const size_t bytes = static_cast<size_t>(w) * h * 4;
  std::vector<LightFaceItem> items;
  {
    std::lock_guard<std::mutex> lock(run_);
    CGContextRef context;
    if (order >= 0) {
      imageInfo_ = {order, code, w, h, static_cast<uint32_t>(view.bytesPerRow), view.data};
    } else {
      // The bitmap's memory is kept from run to run (up to a camera photo's
      // size): a fresh one costs more in page faults than the drawing itself.
      // An opaque image covers every pixel; anything else is drawn over a
      // cleared one.
      if (bitmap_.size() < bytes) bitmap_.resize(bytes);
      if (!opaque) std::memset(bitmap_.data(), 0, bytes);
      context = CGBitmapContextCreate(bitmap_.data(), w, h, 8, static_cast<size_t>(w) * 4,
                                      CGColorSpaceCreateDeviceRGB(), layout);
      if (!context) return faces;
      CGContextDrawImage(context, CGRectMake(0, 0, w, h), cg);
      imageInfo_ = {isRGBA ? 0 : 4, code, w, h, w * 4, bitmap_.data()};
    }
    // Unrelated photos must not be smoothed against each other.
    library(detector_)->ForgetFaces();
    items = library(detector_)->Detect(imageInfo_, 256, static_cast<float>(smooth_), static_cast<float>(stablility_));
    imageInfo_.pixel = nullptr;
    context = nullptr;
    if (bitmap_.size() > kKeptBitmapBytes) std::vector<uint8_t>().swap(bitmap_);
  }
  for (const LightFaceItem& item : items)
    faces.push_back(transformResult(item, CGSizeMake(w, h), isFront, code, false));
  return faces;
}

std::vector<std::shared_ptr<QVUFaceFeature>> LightFaceDetector::runWithBuffer(CVPixelBufferRef buffer,
                                                                              int64_t rotation, bool isFront) {
  std::vector<std::shared_ptr<QVUFaceFeature>> faces;
  if (!buffer || CVPixelBufferIsPlanar(buffer) || CVPixelBufferGetPixelFormatType(buffer) != kCVPixelFormatType_32BGRA)
    return faces;
  const uint32_t w = static_cast<uint32_t>(CVPixelBufferGetWidth(buffer));
  const uint32_t h = static_cast<uint32_t>(CVPixelBufferGetHeight(buffer));
  const uint32_t R = static_cast<uint32_t>(CVPixelBufferGetBytesPerRow(buffer));
  CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
  const auto* base = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
  const int32_t code = rotationCode(rotation, isFront, true);
  std::vector<LightFaceItem> items;
  {
    std::lock_guard<std::mutex> lock(run_);
    imageInfo_ = {4, code, w, h, R, base};
    items = library(detector_)->Track(imageInfo_, 256, static_cast<float>(smooth_), static_cast<float>(stablility_));
    imageInfo_.pixel = nullptr;
  }
  CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
  for (const LightFaceItem& item : items)
    faces.push_back(transformResult(item, CGSizeMake(h, w), isFront, code, true));
  return faces;
}

std::shared_ptr<QVUFaceFeature> LightFaceDetector::transformResult(const LightFaceItem& source, CGSize size, bool,
                                                                   int32_t rotation, bool isBuffer) {
  LightFaceItem item = source;
  auto state = std::make_shared<QVFaceState>();
  item.yaw = -item.yaw;
  switch (rotation) {
    case 0: item.roll = -item.roll; break;
    case 1: item.roll = item.roll - 90; break;
    case 2: item.roll = item.roll > 0 ? 180 - item.roll : -(item.roll + 180); break;
    case 3: item.roll = 90 - item.roll; break;
    default: break;
  }
  const auto radians = [](float degrees) { return static_cast<float>(degrees * M_PI / 180.0); };
  const float pitch = radians(item.pitch), yaw = radians(item.yaw), roll = radians(item.roll);
  state->setHeadPitch(pitch);
  state->setHeadYaw(std::clamp(yaw, -0.7f, 0.7f));
  state->setHeadRoll(roll);

  auto face = QVUFaceFeature::initWithImageSize(size);
  face->setFaceState(state);
  face->setConfidence(item.score);
  face->setFaceId(static_cast<int64_t>(item.id));
  face->setFaceRect(CGRectMake(item.x1, item.y1, static_cast<double>(item.x2) - item.x1,
                               static_cast<double>(item.y2) - item.y1));
  const bool swap = ((rotation == 1 || rotation == 3) && !isBuffer) || (rotation % 2 == 0 && isBuffer);
  auto points = std::make_shared<QVUPointList>();
  for (const Landmark& l : item.landmarks) {
    const CGPoint n = swap ? CGPoint{l.x / size.height, l.y / size.width} : CGPoint{l.x / size.width, l.y / size.height};
    points->push_back(tranforomPointToFacePlus(n, rotation));
  }
  face->setAllOrgPoints(points);
  face->setAllSmoothPoints(points);
  return face;
}

CGPoint LightFaceDetector::tranforomPointToFacePlus(CGPoint p, int32_t rotation) {
  switch (rotation) {
    case 1: return {1 - p.y, p.x};
    case 2: return {1 - p.x, 1 - p.y};
    case 3: return {p.y, 1 - p.x};
    default: return p;
  }
}
