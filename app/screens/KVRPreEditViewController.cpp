#include "app/screens/KVRPreEditViewController.h"

#include "app/matting/EditProcessManager.h"
#include "app/matting/ImageEnhance.h"
#include "app/screens/KVREditScreenFactory.h"
#include "app/screens/ToolScreens.h"
#include "platform/foundation/Dispatch.h"
#include "platform/services/ProgressHUD.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIView+Masonry.h"
#include "uikit/veloxa/VXToastConfigure.h"
#include "uikit/veloxa/Veloxa.h"

#include <cmath>
#include <new>

namespace {
CGSize pixelSize(const std::shared_ptr<UIImage>& image) {
  if (!image || !image->CGImage()) return image ? image->size() : CGSizeZero;
  return CGSizeMake(double(CGImageGetWidth(image->CGImage())), double(CGImageGetHeight(image->CGImage())));
}
}  // namespace

void KVRPreEditViewController::viewDidLoad() {
  KVRBaseViewController::viewDidLoad();
  fakeNav()->titleLabel()->setText(product ? product->name() : "");
  setupViews();
}

void KVRPreEditViewController::setupViews() {
  auto me = self<KVRPreEditViewController>();
  auto root = view();
  exportBtn = ToolScreens_barButton(this, "下一步", {60, 44}, UIFont::systemFontOfSize(16));
  exportBtn->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentRight);
  exportBtn->addTarget(me, &KVRPreEditViewController::exportActionWithSender, UIControlEventTouchUpInside);

  editCtView = std::make_shared<UIView>();
  editCtView->setClipsToBounds(true);
  root->addSubview(editCtView);
  const CGFloat N = Veloxa::statusWithNavBarHeight(), S = Veloxa::safeBottomHeight();
  mas_makeConstraints(editCtView, [&](MASConstraintMaker& make) {
    make.left().right().equalTo(root);
    make.top().equalTo(root).offset(N);
    make.bottom().equalTo(root).offset(-S);
  });
  auto board = std::make_shared<UIImageView>();
  board->setImage(UIImage::imageNamed("棋盘"));
  board->setContentMode(UIViewContentModeScaleAspectFill);
  editCtView->addSubview(board);
  mas_makeConstraints(board, [&](MASConstraintMaker& make) { make.edges().equalTo(editCtView); });
  root->layoutIfNeeded();

  imgCtView = std::make_shared<UIImageView>();
  imgCtView->setFrame(CGRectZero);
  imgCtView->setUserInteractionEnabled(true);
  imgCtView->setContentMode(UIViewContentModeScaleAspectFit);
  editCtView->addSubview(imgCtView);

  // Filling the matte's edge takes a good part of a second for a large
  // photo: done on a worker under the spinner; until it is in, gestures and
  // "下一步" find no photo and do nothing.
  ProgressHUD::show(true);
  std::weak_ptr<KVRPreEditViewController> weak = me;
  dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0),
                 [weak, photo = originalImage, matte = mattingImage] {
                   // Refused memory must not end the worker (and the app): no
                   // filled photo, as when the fill cannot be made.
                   std::shared_ptr<UIImage> filled;
                   try {
                     filled = ImageEnhance::enhanceImage(photo, matte);
                   } catch (const std::bad_alloc&) {
                     filled = nullptr;
                   }
                   dispatch_async(dispatch_get_main_queue(), [weak, filled] {
                     if (auto s = weak.lock()) s->fillAndPlacePhoto(filled);
                     else ProgressHUD::dismiss();  // the user left meanwhile
                   });
                 });

  auto pan = std::make_shared<UIPanGestureRecognizer>();
  pan->addTarget(me, &KVRPreEditViewController::panGestureWithSender);
  editCtView->addGestureRecognizer(pan);
  auto pinch = std::make_shared<UIPinchGestureRecognizer>();
  pinch->addTarget(me, &KVRPreEditViewController::pinchGestureWithSender);
  editCtView->addGestureRecognizer(pinch);
}

void KVRPreEditViewController::fillAndPlacePhoto(const std::shared_ptr<UIImage>& filled) {
  imgCtView->setImage(filled);
  installCoverView();
  const CGSize px = pixelSize(originalImage);
  if (imgCtView->image() && defaultCropRect && defaultCropRect->size.width > 0) {
    const CGRect F = coverView->frame(), R = *defaultCropRect;
    const double s = F.size.width / R.size.width;
    const CGRect P = CGRectMake(F.origin.x - R.origin.x * s, F.origin.y - R.origin.y * s, px.width * s, px.height * s);
    auto photo = imgCtView;
    UIView::performWithoutAnimation([photo, P] { photo->setFrame(P); });
    currentScale = px.width / R.size.width;
  }
  ProgressHUD::dismiss();
}

void KVRPreEditViewController::installCoverView() {
  if (coverView) coverView->removeFromSuperview();
  coverView = KVREditCoverView::install(editCtView, double(product->width_px()), double(product->height_px()));
  view()->layoutIfNeeded();
  const CGRect F = coverView->frame();
  if (auto image = imgCtView->image()) {
    const CGSize is = image->size();
    imgCtView->setFrame(CGRectMake(F.origin.x, F.origin.y, F.size.width, F.size.width * is.height / is.width));
    currentScale = 1;
  } else {
    imgCtView->setFrame(F);
  }
  snapToFrame(true);
}

void KVRPreEditViewController::snapToFrame(bool animated) {
  const CGRect F = coverView->frame(), P = imgCtView->frame();
  const double x = P.origin.x, y = P.origin.y, pw = P.size.width, ph = P.size.height;
  double e = pw, d = ph;
  if (pw < F.size.width) {
    e = F.size.width;
    d = ph * F.size.width / pw;
  }
  if (d < F.size.height) {
    d = F.size.height;
    e = pw * F.size.height / ph;
  }
  double nx = x, ny = y;
  if (x > CGRectGetMinX(F)) nx = CGRectGetMinX(F);
  if (x + e < CGRectGetMaxX(F)) nx = CGRectGetMaxX(F) - e;
  if (y > CGRectGetMinY(F)) ny = CGRectGetMinY(F);
  if (y + d < CGRectGetMaxY(F)) ny = CGRectGetMaxY(F) - d;
  currentScale = e / F.size.width;
  auto photo = imgCtView;
  const CGRect target = CGRectMake(nx, ny, e, d);
  if (animated)
    UIView::animateWithDuration(0.3, [photo, target] { photo->setFrame(target); });
  else
    photo->setFrame(target);
}

void KVRPreEditViewController::handlePan(UIPanGestureRecognizer* g) {
  if (!imgCtView->image()) return;
  const CGPoint t = g->translationInView(editCtView);
  CGRect P = imgCtView->frame();
  P.origin.x += t.x;
  P.origin.y += t.y;
  imgCtView->setFrame(P);
  g->setTranslation(CGPointZero, editCtView);
  // A gesture the system cancels ends as a lifted one does.
  if (g->state() == UIGestureRecognizerStateEnded || g->state() == UIGestureRecognizerStateCancelled)
    snapToFrame(true);
}

void KVRPreEditViewController::handlePinch(UIPinchGestureRecognizer* g) {
  if (!imgCtView->image()) return;
  const double k = g->scale() * currentScale;
  const CGRect P = imgCtView->frame(), F = coverView->frame();
  const double w = F.size.width * k, h = w * P.size.height / P.size.width;
  // Fingers pinched together give a scale of 0: a photo of no size has no
  // aspect left to snap back by, so such a size (or one beyond numbers) is skipped.
  if (w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h))
    imgCtView->setFrame(CGRectMake(P.origin.x - (w - P.size.width) / 2, P.origin.y - (h - P.size.height) / 2, w, h));
  if (g->state() == UIGestureRecognizerStateEnded || g->state() == UIGestureRecognizerStateCancelled)
    snapToFrame(true);
}

CGRect KVRPreEditViewController::cutRect(CGRect P, CGRect F, CGSize f) {
  return CGRectMake((F.origin.x - P.origin.x) / P.size.width * f.width, (F.origin.y - P.origin.y) / P.size.height * f.height,
                    F.size.width / P.size.width * f.width, F.size.height / P.size.height * f.height);
}

void KVRPreEditViewController::exportCut() {
  auto shown = imgCtView->image();
  if (!shown) return;
  // A second tap while the face is sought or the edit screen is being pushed does nothing.
  if (seekingFace_) return;
  if (auto nav = navigationController(); nav && nav->topViewController().get() != this) return;
  const CGRect rect = cutRect(imgCtView->frame(), coverView->frame(), shown->size());
  CGImageRef photo = shown->CGImage() ? CGImageCreateWithImageInRect(shown->CGImage(), rect) : nullptr;
  CGImageRef matte = mattingImage && mattingImage->CGImage() ? CGImageCreateWithImageInRect(mattingImage->CGImage(), rect)
                                                             : nullptr;
  if (!photo || !matte) {
    UIViewController_toast(this, "图像处理失败", 1.0);
    return;
  }
  KVREditScreenRequest request;
  request.product = product;
  request.croppedImage = UIImage::imageWithCGImage(photo, 1);
  request.mattingImage = UIImage::imageWithCGImage(matte, 1);
  // Finding the face in the cut takes the main thread long enough to freeze
  // the screen: done on a worker under the spinner.
  seekingFace_ = true;
  ProgressHUD::show(true);
  std::weak_ptr<KVRPreEditViewController> weak = self<KVRPreEditViewController>();
  dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0), [weak, request]() mutable {
    // Refused memory left to end this worker would end the app: the cut
    // fails as one that cannot be made does.
    bool failed = false;
    try {
      request.face = EditProcessManager::defaultManager()->getMaxFaceWithImage(request.croppedImage);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    dispatch_async(dispatch_get_main_queue(), [weak, request, failed] {
      ProgressHUD::dismiss();
      auto s = weak.lock();
      if (!s) return;
      if (!failed) return s->showEdit(request);
      s->seekingFace_ = false;
      UIViewController_toast(s.get(), "图像处理失败", 1.0);
    });
  });
}

void KVRPreEditViewController::showEdit(const KVREditScreenRequest& request) {
  seekingFace_ = false;
  // Left meanwhile (back tapped): nothing goes onto a stack this screen is no longer on top of.
  auto nav = navigationController();
  if (!nav || nav->topViewController().get() != this) return;
  if (auto edit = KVREditScreenFactory_make(request)) nav->pushViewController(edit, true);
}
