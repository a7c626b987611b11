/*
 * Takes a photo from the live preview or the album through to the pre-edit screen. The tool bar
 * passes its taps to the screen as its delegate, and both photo sources end in processImage, which
 * hands the photo and its spec to EditProcessManager. didProcessImage checks the answer and looks
 * for a crop on a worker, and showPlacement pushes the next screen from the main queue. The HUD
 * and the touch lock span several of these callbacks, so a new way out of the path has to end
 * whichever of them is on.
 */
#include "app/screens/KVRCameraViewController.h"

#include "app/foundation/AppColors.h"
#include "app/matting/EditProcessManager.h"
#include "app/matting/ImageEnhance.h"
#include "app/screens/KVRPreEditViewController.h"
#include "app/screens/KVRProductNoticeViewController.h"
#include "app/screens/ToolScreens.h"
#include "app/screens/UIButton+ExProperty.h"
#include "platform/foundation/Dispatch.h"
#include "platform/services/ProgressHUD.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIView+Masonry.h"
#include "uikit/veloxa/UIKit+Veloxa.h"
#include "uikit/veloxa/Veloxa.h"

#include <new>

namespace {
std::shared_ptr<UIButton> barButton(const std::string& image, const UIColor::Ref& tint) {
  auto b = UIButton::buttonWithType(UIButtonTypeCustom);
  b->setImage(ToolScreens_templateImage(image), UIControlStateNormal);
  b->setTintColor(tint);
  return b;
}

// A caption under a bar button.
void caption(const UIView::Ref& parent, const std::shared_ptr<UIButton>& button, const std::string& text) {
  auto l = std::make_shared<UILabel>();
  l->setText(text);
  l->setFont(UIFont::systemFontOfSize(12, UIFontWeightSemibold));
  l->setTextColor(AppColors::appDarkTextColor());
  // Added to the parent before it is constrained, because a constraint between two views needs a
  // common ancestor.
  parent->addSubview(l);
  mas_makeConstraints(l, [&](MASConstraintMaker& make) {
    make.centerX().equalTo(button);
    make.top().equalTo(mas_bottom(button)).offset(3);
  });
}

// Size in pixels and not in points: an image of 600 × 800 pixels at scale 2 has a size() of 300 ×
// 400 but gives 600 × 800 here. The crop is worked out in this unit. Without a CGImage the point
// size has to do.
CGSize pixelSize(const std::shared_ptr<UIImage>& image) {
  if (!image->CGImage()) return image->size();
  return CGSizeMake(double(CGImageGetWidth(image->CGImage())), double(CGImageGetHeight(image->CGImage())));
}
}  // namespace

// ---------------------------------------------------------------- bar

std::shared_ptr<KVRCameraToolBar> KVRCameraToolBar::make(CGRect frame) {
  // Setup is a second step because setupUI calls self(), which needs a shared_ptr that already
  // owns the bar; inside the constructor there is none yet. Build bars through make, or they stay
  // empty.
  auto bar = std::make_shared<KVRCameraToolBar>(frame);
  bar->setupUI();
  return bar;
}

void KVRCameraToolBar::setupUI() {
  auto me = self<KVRCameraToolBar>();
  setBackgroundColor(UIColor_hex("f2f2f2", 1));
  contentView = std::make_shared<UIView>();
  addSubview(contentView);
  // Pinned to the top at a fixed height, while the screen makes the bar S + 110 tall. With S = 34
  // the bar is 144 points and its lowest 34 hold background alone, so the buttons stay centred
  // above the safe area.
  mas_makeConstraints(contentView, [&](MASConstraintMaker& make) {
    make.left().right().top().equalTo(me);
    make.height().equalTo(110);
  });
  toggleBtn = barButton("镜头切换", AppColors::appDarkTextColor());
  albumBtn = barButton("相册", AppColors::appDarkTextColor());
  shotBtn = barButton("拍照", AppColors::themeColor());
  for (const auto& b : {toggleBtn, albumBtn, shotBtn}) contentView->addSubview(b);
  mas_makeConstraints(toggleBtn, [&](MASConstraintMaker& make) {
    make.left().equalTo(contentView).offset(48);
    make.centerY().equalTo(contentView);
    make.size().equalTo(CGSizeMake(32, 32));
  });
  mas_makeConstraints(albumBtn, [&](MASConstraintMaker& make) {
    make.right().equalTo(contentView).offset(-48);
    make.centerY().equalTo(contentView);
    make.size().equalTo(CGSizeMake(32, 32));
  });
  mas_makeConstraints(shotBtn, [&](MASConstraintMaker& make) {
    make.center().equalTo(contentView);
    make.size().equalTo(CGSizeMake(66, 66));
  });
  caption(contentView, toggleBtn, "翻转镜头");
  caption(contentView, albumBtn, "相册");
  toggleBtn->addTarget(me, &KVRCameraToolBar::toggleActionWithSender, UIControlEventTouchUpInside);
  albumBtn->addTarget(me, &KVRCameraToolBar::albumActionWithSender, UIControlEventTouchUpInside);
  shotBtn->addTarget(me, &KVRCameraToolBar::shotActionWithSender, UIControlEventTouchUpInside);
}

// The screen owns the bar and is also its delegate, so the link back is weak to avoid a cycle.
// Once the screen has gone, a tap does nothing.
void KVRCameraToolBar::toggleActionWithSender(UIButton*) {
  if (auto d = delegate.lock()) d->switchCamera();
}
void KVRCameraToolBar::albumActionWithSender(UIButton*) {
  if (auto d = delegate.lock()) d->pickFromAlbum();
}
void KVRCameraToolBar::shotActionWithSender(UIButton*) {
  if (auto d = delegate.lock()) d->capture();
}

// ---------------------------------------------------------------- screen

const std::shared_ptr<CameraController>& KVRCameraViewController::camera() {
  // Creation alone: the preview, device, flash mode and preset are given in setupPreview, which
  // runs from viewDidLoad and so before viewWillAppear starts the camera.
  if (!camera_) camera_ = std::make_shared<CameraController>();
  return camera_;
}

void KVRCameraViewController::viewDidLoad() {
  KVRBaseViewController::viewDidLoad();
  view()->setBackgroundColor(AppColors::appDarkTextColor());
  auto bar = fakeNav();
  bar->setBackgroundColor(UIColor::colorWithWhite(0, 0.6));
  bar->titleLabel()->setText("");
  bar->leftButton()->setTintColor(UIColor_hex("fefefe", 1));
  std::weak_ptr<KVRCameraViewController> weak = self<KVRCameraViewController>();
  // Takes the place of the back action that the base viewDidLoad installed, so it has to be set
  // after that call. Unlike the base action it has no dismissal to fall back on: without a
  // navigation controller the tap does nothing.
  bar->setLeftButtonHandler([weak] {
    if (auto s = weak.lock(); s && s->isShown())
      if (auto nav = s->navigationController()) nav->popViewControllerAnimated(true);
  });
  setupViews();
}

void KVRCameraViewController::setupViews() {
  auto me = self<KVRCameraViewController>();
  auto root = view();
  const CGFloat T = Veloxa::statusBarHeight(), N = Veloxa::statusWithNavBarHeight(), S = Veloxa::safeBottomHeight();
  const bool notched = Veloxa::isX();
  const UIColor::Ref light = UIColor_hex("fefefe", 1);

  // The bar comes first because the preview and the guide both end at its top edge.
  toolBar = KVRCameraToolBar::make(CGRectZero);
  toolBar->delegate = me;
  root->addSubview(toolBar);
  mas_makeConstraints(toolBar, [&](MASConstraintMaker& make) {
    make.left().right().bottom().equalTo(root);
    make.height().equalTo(S + 110);
  });

  // The preview starts at the very top of the screen and runs under the translucent navigation
  // bar, while the guide added over it starts below that bar, at N.
  cameraView = std::make_shared<UIView>();
  root->addSubview(cameraView);
  mas_makeConstraints(cameraView, [&](MASConstraintMaker& make) {
    make.left().right().top().equalTo(root);
    make.bottom().equalTo(mas_top(toolBar));
  });
  setupPreview(cameraView);

  coverImgView = std::make_shared<UIImageView>();
  coverImgView->setImage(UIImage::imageNamed(notched ? "辅助线X" : "辅助线"));
  coverImgView->setContentMode(UIViewContentModeScaleAspectFill);
  root->addSubview(coverImgView);
  mas_makeConstraints(coverImgView, [&](MASConstraintMaker& make) {
    make.left().right().equalTo(root);
    make.top().equalTo(root).offset(N);
    make.bottom().equalTo(mas_top(toolBar));
  });

  // Puts the button into root before returning it, since the callers go on to constrain it against
  // root and against the other button.
  auto topButton = [&](const std::string& image, const std::string& title) {
    auto b = UIButton::buttonWithType(UIButtonTypeCustom);
    b->setTintColor(light);
    b->titleLabel()->setFont(UIFont::systemFontOfSize(11));
    b->titleLabel()->setTextAlignment(NSTextAlignmentCenter);
    setWithImage(b.get(), ToolScreens_templateImage(image), title, Position::bottom, 30, UIControlStateNormal);
    b->imageView()->setContentMode(UIViewContentModeScaleAspectFit);
    // Whatever the insets place, the picture is 24 × 24 across the middle and
    // the title runs the full width along the bottom.
    mas_makeConstraints(b->imageView(), [&](MASConstraintMaker& make) {
      make.size().equalTo(CGSizeMake(24, 24));
      make.centerX().equalTo(b);
    });
    mas_makeConstraints(b->titleLabel(), [&](MASConstraintMaker& make) { make.left().right().bottom().equalTo(b); });
    root->addSubview(b);
    return b;
  };
  flashBtn = topButton("闪光灯关闭", "闪光灯关闭");
  mas_makeConstraints(flashBtn, [&](MASConstraintMaker& make) {
    make.top().equalTo(root).offset(T + 48);
    make.right().equalTo(root).offset(-12);
    make.size().equalTo(CGSizeMake(60, 60));
  });
  noticeBtn = topButton("问号", "拍摄提示");
  mas_makeConstraints(noticeBtn, [&](MASConstraintMaker& make) {
    // On a notched screen the tips button sits under the flash button, otherwise to its left. With
    // T = 44 the flash button starts at 92 and the tips at 152. With T = 20 both start at 68, and
    // the right edge of the tips is 12 + 60 + 6 = 78 points from the screen's edge.
    if (notched) {
      make.top().equalTo(mas_bottom(flashBtn));
      make.right().equalTo(root).offset(-12);
    } else {
      make.top().equalTo(root).offset(T + 48);
      make.right().equalTo(mas_left(flashBtn)).offset(-6);
    }
    make.size().equalTo(CGSizeMake(60, 60));
  });
  flashBtn->addTarget(me, &KVRCameraViewController::flashActionWithSender, UIControlEventTouchUpInside);
  noticeBtn->addTarget(me, &KVRCameraViewController::noticeActionWithSender, UIControlEventTouchUpInside);

  // The preview and the guide were added after the navigation bar and would cover it. The two
  // buttons are raised last and so end above the bar.
  root->bringSubviewToFront(fakeNav());
  root->bringSubviewToFront(flashBtn);
  root->bringSubviewToFront(noticeBtn);
}

void KVRCameraViewController::setupPreview(const UIView::Ref& preview) {
  auto& c = camera();
  c->attachPreview(preview);
  // The preview follows the view's size.
  mas_makeConstraints(c->previewView(), [&](MASConstraintMaker& make) { make.edges().equalTo(preview); });
  // The starting flash mode must match the picture and title flashBtn was made with, because
  // toggleFlash reads the mode from the controller and does not look at the button.
  c->setCameraDevice(0);
  c->setFlashMode(CameraFlashModeOff);
  c->setCaptureSessionPreset(AVCaptureSessionPresetPhoto);
}

void KVRCameraViewController::viewWillAppear(bool animated) {
  KVRBaseViewController::viewWillAppear(animated);
  // Started before the screen is visible and stopped as it begins to leave, so the camera does not
  // run behind the pre-edit screen and starts again on the way back.
  camera()->startRunning();
}

void KVRCameraViewController::viewWillDisappear(bool animated) {
  // The base call clears shown_ first, so the controls have stopped answering by the time the
  // camera stops.
  KVRBaseViewController::viewWillDisappear(animated);
  camera()->stopRunning();
}

void KVRCameraViewController::showFlash(const std::string& image, const std::string& title) {
  setWithImage(flashBtn.get(), ToolScreens_templateImage(image), title, Position::bottom, 30, UIControlStateNormal);
  flashBtn->imageView()->setContentMode(UIViewContentModeScaleAspectFit);
  // Applies the layout for the new title now instead of in the next pass.
  view()->layoutIfNeeded();
}

void KVRCameraViewController::toggleFlash(UIButton*) {
  logClickEvent("闪光灯");
  auto& c = camera();
  // Off goes to automatic, automatic to on, and on back to off, so three taps return to the start.
  // Each case changes the mode and the button together; a new mode needs its own case, or a tap in
  // it changes nothing.
  switch (c->flashMode()) {
    case CameraFlashModeOff:
      c->setFlashMode(CameraFlashModeAuto);
      showFlash("闪光灯自动", "闪光灯自动");
      break;
    case CameraFlashModeAuto:
      c->setFlashMode(CameraFlashModeOn);
      showFlash("闪光灯", "闪光灯常开");
      break;
    case CameraFlashModeOn:
      c->setFlashMode(CameraFlashModeOff);
      showFlash("闪光灯关闭", "闪光灯关闭");
      break;
  }
}

void KVRCameraViewController::showNotice() {
  logClickEvent("拍摄提示");
  KVRProductNoticeViewController::presentFrom(self<UIViewController>());
}

void KVRCameraViewController::switchCamera() {
  // The three delegate actions check isShown themselves, since the bar calls them directly; flash
  // and tips are checked in their button handlers.
  if (!isShown()) return;
  logClickEvent("翻转相机");
  feedBackGenertor()->impactOccurred();
  auto& c = camera();
  // Device 0 goes to 1, and any other value goes back to 0.
  c->setCameraDevice(c->cameraDevice() == 0 ? 1 : 0);
}

void KVRCameraViewController::pickFromAlbum() {
  if (!isShown()) return;
  logClickEvent("相册");
  feedBackGenertor()->impactOccurred();
  std::weak_ptr<KVRCameraViewController> weak = self<KVRCameraViewController>();
  // The picker's busy HUD is gone when the photo arrives; the preparation
  // shows it again until it answers.
  pickImageFromAlbum(1, [weak](std::shared_ptr<UIImage> image) {
    auto s = weak.lock();
    // Checked before the HUD goes up: with the screen gone there would be nobody left to take it
    // down.
    if (!s || !image) return;
    ProgressHUD::show(true);
    s->processImage(image);
  });
}

void KVRCameraViewController::capture() {
  if (!isShown()) return;
  logClickEvent("拍摄");
  feedBackGenertor()->impactOccurred();
  ProgressHUD::show(true);
  std::weak_ptr<KVRCameraViewController> weak = self<KVRCameraViewController>();
  camera()->capture([weak](std::shared_ptr<UIImage> image, const std::string& error) {
    auto s = weak.lock();
    // These are the outcomes that do not reach processImage. On success the HUD stays up and the
    // preparation carries on under it.
    if (!error.empty() || !image || !s) ProgressHUD::dismiss();  // also when the screen has gone
    if (!s) return;
    // The camera's own message comes first; the general one is for a missing image that came
    // without an error.
    if (!error.empty()) return Veloxa::toast(error);
    if (!image) return Veloxa::toast("拍摄出错，请重试");
    s->processImage(image);
  });
}

void KVRCameraViewController::processImage(const std::shared_ptr<UIImage>& image) {
  // The preparation refuses a photo over its side bound with the same empty
  // answer as one without a face: its failure is given words here, where the
  // reason is still known, instead of a bare failure icon.
  const CGFloat largest = EditProcessManager::kMaxPhotoSide;
  if (image && (image->size().width > largest || image->size().height > largest)) {
    // Both callers have put the busy HUD up, so it goes before the failure is shown. Either side
    // over the bound is enough to refuse a photo, while a side equal to it passes. Touches are
    // still on here.
    ProgressHUD::dismiss();
    ProgressHUD::showFailure("抱歉出错了，请重试", true);
    return;
  }
  // Blocks a second shot, and the back button too, until the answer is in. didProcessImage turns
  // touches on again on failure and showPlacement on success, so the answer has to reach one of
  // them.
  view()->setUserInteractionEnabled(false);
  auto spec = product_;
  if (!spec) {
    // A fresh custom spec for each photo; the screen's own stays empty.
    spec = VantorProduct::productWithWidth(600, 800);
    spec->setName("自定义");
  }
  // Held strongly, unlike in the other callbacks: the screen lives until the answer comes, so
  // didProcessImage gets to end the HUD even if the user has left by then.
  auto me = self<KVRCameraViewController>();
  EditProcessManager::defaultManager()->starProcessImage(
      image, spec, [me, spec](std::shared_ptr<UIImage> photo, std::shared_ptr<UIImage> matte) {
        me->didProcessImage(photo, matte, spec);
      });
}

// Has to run on the main queue, as it touches the HUD and the view. It can be entered twice for
// one photo: with the images first, then with null ones when the crop search runs out of memory,
// so that both failures take the same way out.
void KVRCameraViewController::didProcessImage(const std::shared_ptr<UIImage>& photo,
                                              const std::shared_ptr<UIImage>& matte,
                                              const std::shared_ptr<VantorProduct>& spec) {
  // A matte that keeps no pixel would show an empty placement with nothing to cut.
  if (!photo || !matte || !ImageEnhance::keepsAnyPixel(matte)) {
    // Undoes what the capture and processImage set up, leaving the screen ready for another try.
    feedBackGenertor()->impactOccurred();
    ProgressHUD::dismiss();
    view()->setUserInteractionEnabled(true);
    ProgressHUD::showFailure("", true);
    return;
  }
  // Finding the face in a large photo takes a good part of a second: done on
  // a worker while the spinner shows and the screen still takes no touches.
  std::weak_ptr<KVRCameraViewController> weak = self<KVRCameraViewController>();
  // The worker owns the images and the spec through its captures but holds the screen weakly, so a
  // user who leaves does not keep the screen alive for the length of the search.
  dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0), [weak, photo, matte, spec] {
    auto manager = EditProcessManager::defaultManager();
    const CGSize size = pixelSize(photo);
    // The prepared photo already has the spec's aspect: without a face the
    // default crop is the whole of it.
    CGRect crop = CGRectMake(0, 0, size.width, size.height);
    // Refused memory left to end this worker would end the app: the photo
    // fails as a preparation does.
    bool failed = false;
    try {
      // With no face found, crop keeps its starting value: a prepared photo of 1200 × 1600 pixels
      // gives 0, 0, 1200, 1600.
      if (auto face = manager->getMaxFaceWithImage(photo)) crop = manager->getCropRect(face, spec, size);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    dispatch_async(dispatch_get_main_queue(), [weak, photo, matte, spec, crop, failed] {
      // Locked here and not on the worker, so the worker cannot be the one that drops the last
      // reference and destroys the screen off the main thread.
      auto me = weak.lock();
      if (!me) ProgressHUD::dismiss();  // the user left meanwhile
      else if (failed) me->didProcessImage(nullptr, nullptr, spec);
      else me->showPlacement(photo, matte, spec, crop);
    });
  });
}

void KVRCameraViewController::showPlacement(const std::shared_ptr<UIImage>& photo,
                                            const std::shared_ptr<UIImage>& matte,
                                            const std::shared_ptr<VantorProduct>& spec, CGRect crop) {
  feedBackGenertor()->impactOccurred();
  ProgressHUD::dismiss();
  // Done before the check for the top screen, so the HUD and the lock are gone even when nothing
  // is pushed.
  view()->setUserInteractionEnabled(true);
  // The fields are filled before the push, because pushing loads the next screen's view. If the
  // push does not happen, the new screen is simply released.
  auto next = std::make_shared<KVRPreEditViewController>();
  next->mattingImage = matte;
  next->originalImage = photo;
  next->defaultCropRect = crop;
  next->product = spec;
  // Swiped back while the photo was prepared, the screen is no longer on top
  // (it may still be sliding out): going back dropped the shot.
  if (auto nav = navigationController(); nav && nav->topViewController().get() == this)
    nav->pushViewController(next, true);
}
