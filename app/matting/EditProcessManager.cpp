#include "app/matting/EditProcessManager.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "app/face/LightFaceDetector.h"
#include "app/face/QVUFaceFeature.h"
#include "app/foundation/VantorProduct.h"
#include "app/matting/CQVMatting.h"
#include "app/matting/EditImageUtils.h"
#include "platform/foundation/Dispatch.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIGraphics.h"

namespace {

using Image = EditProcessManager::Image;

// The crop of width cw and height ch placed at (x0, y0), inset so that the
// aspect is kept: 12 px left and right, 12 x ch / cw top and bottom.
CGRect Inset(double x0, double y0, double cw, double ch) {
  const double d = (EditProcessManager::kCropInset / cw) * ch;
  return CGRectMake(x0 + EditProcessManager::kCropInset, y0 + d, cw - 2 * EditProcessManager::kCropInset, ch - 2 * d);
}

// A picked PNG may be see-through: the matte is to be the cut-out's only
// transparency, else the backdrop shows through the face. Drawn over white,
// as the picker shows it.
Image Opaque(const Image& photo) {
  if (!photo || !photo->CGImage()) return photo;
  const CGImageAlphaInfo a = CGImageGetAlphaInfo(photo->CGImage());
  if (a == kCGImageAlphaNone || a == kCGImageAlphaNoneSkipLast || a == kCGImageAlphaNoneSkipFirst) return photo;
  const CGSize size = photo->size();
  const CGRect all = CGRectMake(0, 0, size.width, size.height);
  UIGraphicsBeginImageContextWithOptions(size, true, photo->scale());
  UIColor::whiteColor()->setFill();
  UIRectFill(all);
  photo->drawInRect(all);
  Image out = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return out ? out : photo;
}

void Reply(const EditProcessManager::Callback& callback, Image photo, Image matte) {
  dispatch_async(dispatch_get_main_queue(), [callback, photo, matte] { callback(photo, matte); });
}

}  // namespace

std::shared_ptr<EditProcessManager> EditProcessManager::defaultManager() {
  // Never destroyed: a worker preparing a photo asks for it, and may do so as the process exits.
  static const auto* shared = new std::shared_ptr<EditProcessManager>(std::make_shared<EditProcessManager>());
  return *shared;
}

EditProcessManager::Face EditProcessManager::widestFace(const std::vector<Face>& faces) {
  Face best;
  for (const Face& f : faces) {
    if (!f) continue;
    if (!best || f->faceRect().size.width > best->faceRect().size.width) best = f;
  }
  return best;
}

EditProcessManager::Face EditProcessManager::getMaxFaceWithImage(const Image& image) {
  if (!image) return nullptr;
  auto detector = LightFaceDetector::sharedInstance();
  std::vector<Face> faces = detector->runWithImage(image, true, 0, true);
  if (faces.empty()) faces = detector->runWithImage(image, false, 0, true);
  return widestFace(faces);
}

Image EditProcessManager::mattingImage(const Image& image) {
  auto matting = std::make_shared<CQVMatting>();
  if (!matting->initMattingSDK()) return nullptr;
  Image matte = matting->mattingPicture(image);
  matting->destroyMattingSDK();
  return matte;
}

std::pair<Image, Image> EditProcessManager::cropAndScale(const Image& photo, const Image& matte, CGRect rect,
                                                         const std::shared_ptr<VantorProduct>& product) {
  const CGFloat wpx = CGFloat(product->width_px()), hpx = CGFloat(product->height_px());
  // Short of memory a buffer cannot be had: nothing may leave a section
  // (that ends the app), so the pair fails as a whole.
  std::atomic<bool> outOfMemory{false};
  auto one = [&](const Image& image) -> Image {
    if (!image) return nullptr;
    try {
      Image out = EditImageUtils::cropImage(image, rect);
      if (rect.size.width < wpx || rect.size.height < hpx) out = EditImageUtils::scaleImage(out, CGSizeMake(wpx, hpx));
      if (rect.size.width > kOutputMaxWidth || rect.size.height > kOutputMaxHeight)
        out = EditImageUtils::scaleImageWithMaxSize(out, CGSizeMake(kOutputMaxWidth, kOutputMaxHeight));
      return out;
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
      return nullptr;
    }
  };
  // Each image is cut and drawn whole by one thread (image contexts are per
  // thread), so the bytes do not depend on the thread count.
  Image p, m;
#pragma omp parallel sections if (matte != nullptr)
  {
#pragma omp section
    p = one(photo);
#pragma omp section
    m = one(matte);
  }
  // Short of memory Qt also answers a null image: one of the pair lost is the pair lost.
  if (outOfMemory || (photo && !p) || (matte && !m)) return {nullptr, nullptr};
  return {p, m};
}

CGRect EditProcessManager::getCropRect(const Face& face, const std::shared_ptr<VantorProduct>& product,
                                       CGSize imageSize) {
  const double W = imageSize.width, H = imageSize.height;
  if (!product || product->width_px() <= 0 || product->height_px() <= 0 || !(W > 0) || !(H > 0)) return CGRectZero;
  const double aspect = double(product->width_px()) / double(product->height_px());
  const CGRect box = face ? face->faceRect() : CGRectZero;
  if (!(box.size.width > 0 && box.size.height > 0)) {
    // No face to centre on (a second detection can miss): the largest crop
    // of the spec's aspect in the middle of the image.
    double cw = W, ch = W / aspect;
    if (ch > H) {
      ch = H;
      cw = H * aspect;
    }
    return Inset((W - cw) / 2, (H - ch) / 2, cw, ch);
  }
  // Normalise, then widen by 0.025 of the width on each side and grow by
  // e = 0.1 x h / w of the height, half above and half below.
  double x = box.origin.x / W, y = box.origin.y / H, w = box.size.width / W, h = box.size.height / H;
  const double e = (kFaceHeightGrowth / w) * h;
  x -= kFaceWidening;
  y -= e * 0.5;
  w += 2 * kFaceWidening;
  h += e;
  face->setFaceRect(CGRectMake(x, y, w, h));

  double ch = H * h / kFaceShareOfCrop;
  double cw = ch * double(product->width_px()) / double(product->height_px());
  if (cw > W || ch > H) {
    const double k = std::max(cw / W, ch / H);
    cw /= k;
    ch /= k;
  }
  double x0 = W * (x + w / 2) - cw / 2;
  double y0 = H * (y + h / 2) - ch / 2;
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x0 + cw > W) x0 = W - cw;
  if (y0 + ch > H) y0 = H - ch;
  return Inset(x0, y0, cw, ch);
}

void EditProcessManager::starProcessImage(const Image& image, const std::shared_ptr<VantorProduct>& product,
                                          Callback callback) {
  if (!callback) return;
  // A spec without a positive pixel size has no aspect to crop to.
  if (!image || !product || product->width_px() <= 0 || product->height_px() <= 0) {
    Reply(callback, nullptr, nullptr);
    return;
  }
  const CGSize size = image->size();
  if (size.width > kMaxPhotoSide || size.height > kMaxPhotoSide) {
    Reply(callback, nullptr, nullptr);
    return;
  }
  auto self = std::static_pointer_cast<EditProcessManager>(shared_from_this());
  dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [self, image, product, callback] {
    Image photo = image, matte;
    Face face;
    // Short of memory a large photo's buffers cannot be had; an exception
    // left to end this worker would end the app, so it is a failed preparation.
    try {
      if (EditImageUtils::getImageOrientation(photo) != UIImageOrientationUp)
        photo = EditImageUtils::fixImageOrientation(photo);
      photo = Opaque(photo);
      face = photo ? self->getMaxFaceWithImage(photo) : nullptr;
      if (face) matte = self->mattingImage(photo);
    } catch (const std::bad_alloc&) {
      face = nullptr;
    }
    if (!face) {
      Reply(callback, nullptr, nullptr);
      return;
    }
    // Cutting and scaling a large photo and its matte takes the main thread
    // long enough to stall the spinner: done here, only the answer goes back.
    auto [p, m] = cropAndScale(photo, matte, self->getCropRect(face, product, photo->size()), product);
    Reply(callback, p, m);
  });
}
