#include "app/edit/KVREditViewController.h"

#include "app/foundation/AppColors.h"
#include "app/matting/EditImageUtils.h"
#include "app/screens/KVRSaveViewController.h"
#include "app/screens/ToolScreens.h"
#include "platform/foundation/Dispatch.h"
#include "platform/services/BottomSheet.h"
#include "platform/services/ProgressHUD.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIView+Masonry.h"
#include "uikit/veloxa/UIViewController+Veloxa.h"
#include "uikit/veloxa/VXToastConfigure.h"
#include "uikit/veloxa/Veloxa.h"

#include <cstdio>

namespace {
// The app's word for a failure it has no text of its own for.
const char* const kRenderFailed = "抱歉出错了，请重试";
}  // namespace

KVREditViewController::~KVREditViewController() {
  std::fputs("😁eidt release\n", stderr);
  // Now, not when the tool bar's last slide lets go of the model.
  if (viewModel_) viewModel_->releaseRender();
}

void KVREditViewController::viewDidLoad() {
  KVRBaseViewController::viewDidLoad();
  view()->setBackgroundColor(AppColors::appViewBGClolor());
  fakeNav()->titleLabel()->setText(product_ ? product_->name() : "");
  doneBtn_ = ToolScreens_barButton(this, "保存", {44, 44}, UIFont::boldSystemFontOfSize(15));
  doneBtn_->addTarget(self<KVREditViewController>(), &KVREditViewController::doneActionWithSender,
                      UIControlEventTouchUpInside);
  mas_makeConstraints(doneBtn_->imageView(), [](MASConstraintMaker& make) { make.size().equalTo(CGSizeMake(20, 20)); });
  setup();
}

void KVREditViewController::viewDidAppear(bool animated) {
  KVRBaseViewController::viewDidAppear(animated);
  UIViewController_setClosePopGestureRecognizer(this, true);
}

void KVREditViewController::setup() {
  auto me = self<KVREditViewController>();
  std::weak_ptr<KVREditViewController> weak = me;
  auto root = view();
  const CGFloat W = Veloxa::w(), H = Veloxa::h(), N = Veloxa::statusWithNavBarHeight(), S = Veloxa::safeBottomHeight();
  auto render = KVRRender::getRenderInstance();

  canvas_ = KVREditCanvas::init(CGRectMake(0, N, W, H - N - 160 - S), render->context(),
                                croppedImage_ ? croppedImage_->size() : CGSizeZero);
  canvas_->delegate = me;
  root->addSubview(canvas_);

  viewModel_ = KVREditViewModel::init(croppedImage_, mattingImage_, KVREditViewModel::Faces{face_}, [weak] {
    if (auto s = weak.lock()) s->showTexture();
  });

  toolbar_ = KVREditToolBar::init(viewModel_);
  toolbar_->delegate = me;
  root->addSubview(toolbar_);
  mas_makeConstraints(toolbar_, [&](MASConstraintMaker& make) {
    make.leading().trailing().bottom().equalTo(root);
    make.height().equalTo(160 + S);
  });

  ProgressHUD::show(true);
  // Held strongly: a screen left within the delay still runs its first render.
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(1.5 * NSEC_PER_SEC)), dispatch_get_main_queue(),
                 [me] { me->firstRender(); });
}

void KVREditViewController::showTexture() {
  const uint32_t tid = viewModel_->render->latestTid();
  canvas_->renderTid = tid;
  canvas_->brushView->setSourceTid(tid);
}

void KVREditViewController::firstRender() {
  // Left, and the next screen has the render controller (and the spinner).
  if (!viewModel_->ownsRender()) return;
  ProgressHUD::dismiss();
  // The spinner lets touches through: a whitening the user chose by now
  // stays, and a slider showing the untouched 0 follows the start value.
  float& white = viewModel_->param.faceBeauty.whiteValue;
  if (white == 0) {
    white = 1;
    if (toolbar_->currentEditType == KVRBeautyType::white && !toolbar_->slider->isHidden())
      toolbar_->slider->setValue(1);
  }
  viewModel_->render->whiteFace(white, true);
  showTexture();
  // GL gave no picture of the photo (no context, or a photo past its
  // texture limit), or the view cannot draw it (its shader did not build):
  // the screen would only show its background or the view's clear colour.
  if (viewModel_->render->latestTid() == 0 || !canvas_->brushView->showsRenderedPicture())
    UIViewController_toast(this, kRenderFailed, 1.0);
}

void KVREditViewController::doneActionWithSender(UIButton*) {
  // Before it has appeared the tap is the second one on "下一步", at the same place.
  if (!isShown() || exporting_ || presentedViewController()) return;
  exporting_ = true;
  ProgressHUD::show(true);
  logClickEvent("保存");
  auto me = self<KVREditViewController>();
  dispatch_async(dispatch_get_main_queue(), [me] { me->exportResult(); });
}

void KVREditViewController::exportResult() {
  // Back was tapped in the same turn as save: the screen is on its way out,
  // and a sheet would come up over the screen gone back to.
  if (!isShown()) {
    ProgressHUD::dismiss();
    exporting_ = false;
    return;
  }
  // Without a rendered photo the export would be the bare background, saved
  // as if it were the edit.
  auto rendered = viewModel_->render->latestImage();
  if (!rendered) {
    ProgressHUD::dismiss();
    exporting_ = false;
    UIViewController_toast(this, kRenderFailed, 1.0);
    return;
  }
  auto sticker = canvas_->stickerImageView;
  sticker->setHidden(true);
  // A held compare hides the edit; the export is of the edit all the same.
  auto brush = canvas_->brushView;
  const bool comparing = brush->isHidden();
  brush->setHidden(false);
  auto r = brush->getResult(rendered);
  brush->setHidden(comparing);
  sticker->setHidden(false);
  std::shared_ptr<UIImage> image;
  if (r) {
    const CGSize size = r->size();
    auto photo = std::make_shared<UIImageView>(CGRectMake(0, 0, size.width, size.height));
    photo->setImage(r);
    if (auto stickerImage = sticker->image()) {
      const auto& s = viewModel_->param.sticker;
      const CGSize shown = sticker->bounds().size;
      const double sw = size.width * s.scale;
      const double sh = shown.width > 0 ? sw * (shown.height / shown.width) : 0;
      auto overlay = std::make_shared<UIImageView>(
          CGRectMake(size.width * s.centerX - sw / 2, size.height * s.centerY - sh / 2, sw, sh));
      overlay->setImage(stickerImage);
      photo->addSubview(overlay);
    }
    image = EditImageUtils::imageWithView(photo);
  }
  if (!image) {
    ProgressHUD::dismiss();
    exporting_ = false;
    return;
  }
  auto sheet = std::make_shared<KVRSaveViewController>();
  sheet->setProduct(product_);
  sheet->setImage(image);
  // Under the spinner while a worker averages the photo down for the sheet's
  // preview; a screen left meanwhile presents nothing.
  KVRSaveViewController::preparePreview(image, [weak = weakSelf<KVREditViewController>(), sheet] {
    ProgressHUD::dismiss();
    auto self = weak.lock();
    if (!self) return;
    self->exporting_ = false;
    if (self->isShown()) BottomSheet_present(self, sheet);
  });
}

void KVREditViewController::toolBarBrushSizeDidChange(float size, bool ended) {
  canvas_->paintSize = size;
  canvas_->brushView->setPaintWidth(size);
  canvas_->brushView->paintCenterDidChange({size / 2.0, size / 2.0}, ended);
}

void KVREditViewController::toolBarDidReturnToMain() {
  logClickEvent("主界面");
  canvas_->editMode = KVREditCanvas::KVREditModel::none;
  canvas_->updateEditMode();
  // Off paint mode the canvas shows the live texture: a read-back (the whole
  // photo, a long turn on a large one) would only be thrown away.
  canvas_->brushView->updatePaintMode(false, nullptr);
}

void KVREditViewController::switchMode(KVREditCanvas::KVREditModel mode, const std::string& click, bool paint) {
  canvas_->editMode = mode;
  canvas_->updateEditMode();
  logClickEvent(click);
  // Only paint mode shows the still copy.
  canvas_->brushView->updatePaintMode(paint, paint ? viewModel_->render->latestImage() : nullptr);
}

void KVREditViewController::toolBarDidSelectSticker() { switchMode(KVREditCanvas::KVREditModel::sticker, "服装", false); }

void KVREditViewController::toolBarDidSelectPaint() { switchMode(KVREditCanvas::KVREditModel::paint, "涂抹", true); }

void KVREditViewController::toolBarDidSelectBackgroundColor(const KVRBGColor& color) {
  auto image = color.gradientImage({10, 10});
  if (!image) image = std::make_shared<UIImage>(nullptr, 1, UIImageOrientationUp);
  canvas_->bgColor = image;
  canvas_->brushView->setBackgroundImage(image);
}
