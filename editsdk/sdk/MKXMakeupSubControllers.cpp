// The real-time, still-image and helper sub-controllers.
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "editsdk/sdk/MKXMakeupHelperController.h"
#include "editsdk/sdk/MKXMakeupParamsCtr.h"
#include "editsdk/sdk/MKXMakeupRealTimerController.h"
#include "editsdk/sdk/MKXMakeupRealTimerCtr.h"
#include "editsdk/sdk/MKXMakeupSDKCtr.h"
#include "editsdk/sdk/MKXMakeupSDKImage.h"
#include "editsdk/sdk/MKXMakeupStaticController.h"
#include "editsdk/sdk/MKXMakeupStaticCtr.h"
#include "editsdk/sdk/MKXTexture.h"

namespace {
// Hands out a texture's name and size while the texture object stays with its owner. Nothing is
// written on failure, so the caller's variables keep their old values; on success all three
// pointers must be valid, as they are written without a test.
bool writeTexture(MKX::MKXTexture* texture, int* id, int* w, int* h) {
  if (!texture || texture->fGetTextureID() == 0) return false;
  *id = static_cast<int>(texture->fGetTextureID());
  *w = texture->fGetWidth();
  *h = texture->fGetHeight();
  return true;
}

// Wraps one face's points in a face list. With no points the list still holds one face, an empty
// one, so testing the list with empty() does not reveal that points are missing.
MKX::MKXFaceList oneFace(const std::vector<CGPoint>& points) {
  MKX::MKXFace face;
  for (const CGPoint& p : points) face.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
  return {face};
}
}  // namespace

// ---- real time ----

std::shared_ptr<MKXMakeupRealTimerController> MKXMakeupRealTimerController::initWithSDK(
    MKX::MKXMakeupSDKCtr* ctr, const std::shared_ptr<MKXMakeupSDKSession>& s) {
  auto self = std::make_shared<MKXMakeupRealTimerController>();
  // setUp keeps the session weakly and the core as a plain pointer, so this object keeps neither
  // of them alive.
  self->setUp(ctr, s);
  return self;
}

bool MKXMakeupRealTimerController::fRealTimerMakeForTextureID(int* textureID, int* width, int* height) {
  return locked(true, false, [&](MKX::MKXMakeupSDKCtr& core) {
    MKX::MKXMakeupRealTimerCtr* inner = core.fGetRealTimerCtr();
    // The render runs inside the lock and with the library's context current, as does reading the
    // texture's name and size, so no other call that takes the lock can replace the texture in
    // between.
    return inner && writeTexture(inner->fRealTimerMakeForTexture(), textureID, width, height);
  });
}

MKXRealTimerParamsForDebug MKXMakeupRealTimerController::fRealTimerParamsForDebug() {
  // A lost session or core gives the same default values as a core without a real-time controller,
  // so the caller cannot tell the two apart.
  return locked(true, MKXRealTimerParamsForDebug(), [&](MKX::MKXMakeupSDKCtr& core) {
    MKXRealTimerParamsForDebug out;
    if (MKX::MKXMakeupRealTimerCtr* inner = core.fGetRealTimerCtr()) {
      const auto& p = inner->fGetParamsForDebug();
      // The values are copied while the lock is held; returning the reference instead would let
      // the caller read them after the lock is released.
      out = {p.iAvg, p.iMax, p.iMin, p.fGamma};
    }
    return out;
  });
}

// ---- still image ----

std::shared_ptr<MKXMakeupStaticController> MKXMakeupStaticController::initWithSDK(
    MKX::MKXMakeupSDKCtr* ctr, const std::shared_ptr<MKXMakeupSDKSession>& s) {
  auto self = std::make_shared<MKXMakeupStaticController>();
  self->setUp(ctr, s);
  return self;
}

std::shared_ptr<UIImage> MKXMakeupStaticController::fStaticMakeForRAW() {
  return locked(true, std::shared_ptr<UIImage>(), [&](MKX::MKXMakeupSDKCtr& core) -> std::shared_ptr<UIImage> {
    int w = 0, h = 0;
    MKX::MKXMakeupStaticCtr* still = core.fGetStaticCtr();
    // w and h are set by the render and mean nothing when it returns null, which is why the pixels
    // are tested before the sizes are used.
    unsigned char* pixels = still ? still->fStaticMakeForRAW(w, h) : nullptr;
    if (!pixels) return nullptr;
    // The conversion premultiplies in place, and the pixels may be the input
    // itself: a copy keeps the input as it was for the next render.
    std::vector<unsigned char> copy(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
    // Passing false says the pixels are not premultiplied yet, so the conversion does that on the
    // copy. The image holds its own pixels, so the vector may go when this returns.
    return MKXMakeupSDKImage::sGetUIImage(copy.data(), w, h, false);
  });
}

bool MKXMakeupStaticController::fStaticMakeForTextureID(int* textureID, int* width, int* height) {
  return locked(true, false, [&](MKX::MKXMakeupSDKCtr& core) {
    MKX::MKXMakeupStaticCtr* still = core.fGetStaticCtr();
    return still && writeTexture(still->fStaticMakeForTexture(), textureID, width, height);
  });
}

bool MKXMakeupStaticController::fSetup_MoPi_Pro(float, CGRect) {
  // The arguments are ignored. The report is made only while the session and the core exist; after
  // that the answer is a silent false.
  return locked(true, false, [&](MKX::MKXMakeupSDKCtr&) {
    MKXReportFailure("MKXMakeupSDKController", "");
    return false;
  });
}

// ---- helper ----

std::shared_ptr<MKXMakeupHelperController> MKXMakeupHelperController::initWithSDK(
    MKX::MKXMakeupSDKCtr* ctr, const std::shared_ptr<MKXMakeupSDKSession>& s) {
  auto self = std::make_shared<MKXMakeupHelperController>();
  self->setUp(ctr, s);
  return self;
}

// Retouches a copy of the image's pixels and returns a new buffer of w × h × 4 bytes, which the
// caller must release with delete[]. The size comes back through outW and outH, either of which
// may be null. If the image cannot be unpacked, the result is null and the sizes are not written.
unsigned char* MKXMakeupHelperController::fMakeSkinPro(const std::shared_ptr<UIImage>& image, long strength,
                                                       const std::vector<CGPoint>& facePoints, CGRect faceRect,
                                                       long* outW, long* outH) {
  return locked(true, static_cast<unsigned char*>(nullptr), [&](MKX::MKXMakeupSDKCtr& core) -> unsigned char* {
    int w = 0, h = 0;
    unsigned char* source = MKXMakeupSDKImage::sCreateRGBA(image, &w, &h, false);
    if (!source) return nullptr;
    // Numbers past int (or none) have no int: they become the nearest one, or 0.
    auto whole = [](CGFloat v) {
      // NaN has to be caught first: it fails both comparisons in clamp, so it would come through
      // unchanged, and converting it to int is undefined. Ordinary fractions are cut toward zero,
      // so 10.7 becomes 10 and -0.5 becomes 0.
      return std::isnan(v) ? 0 : static_cast<int>(std::clamp<CGFloat>(v, INT32_MIN, INT32_MAX));
    };
    const cv::Rect_<int> rect(whole(faceRect.origin.x), whole(faceRect.origin.y), whole(faceRect.size.width),
                              whole(faceRect.size.height));
    // Widening w first keeps the product out of int arithmetic, where a large picture could
    // overflow. A 100 × 50 picture needs 20,000 bytes.
    auto* destination = new unsigned char[static_cast<std::size_t>(w) * h * 4];
    MKX::MKXFaceList faces = oneFace(facePoints);
    core.fMakeSkinPro(source, w, h, faces, rect, static_cast<int>(strength), destination);
    if (outW) *outW = w;
    if (outH) *outH = h;
    delete[] source;
    return destination;
  });
}

// Follows the same path as fMakeSkinPro: unpack, process into a second buffer, free the source.
// The returned buffer belongs to the caller and needs delete[]; null means that the session or
// core is gone or the image could not be unpacked.
unsigned char* MKXMakeupHelperController::fAutoCleanAcne(const std::shared_ptr<UIImage>& image, long width,
                                                         long height, const std::vector<CGPoint>& facePoints,
                                                         long maxSpotNum, double alphaBetaRatio,
                                                         double darknessThres, double salencyThres) {
  return locked(true, static_cast<unsigned char*>(nullptr), [&](MKX::MKXMakeupSDKCtr& core) -> unsigned char* {
    int w = static_cast<int>(width), h = static_cast<int>(height);
    // w and h are passed as outputs, so the buffer below is sized by what the conversion reports.
    unsigned char* source = MKXMakeupSDKImage::sCreateRGBA(image, &w, &h, false);
    if (!source) return nullptr;
    auto* destination = new unsigned char[static_cast<std::size_t>(w) * h * 4];
    MKX::MKXFaceList faces = oneFace(facePoints);
    if (!core.fAutoCleanAcne(source, w, h, faces, destination, static_cast<int>(maxSpotNum),
                             static_cast<float>(alphaBetaRatio), static_cast<float>(darknessThres),
                             static_cast<float>(salencyThres))) {
      std::printf("fAutoCleanAcne 失败");
      std::fflush(stdout);
    }
    delete[] source;
    return destination;
  });
}
