#include "app/screens/KVRCompressViewController.h"

#include "app/foundation/AppColors.h"
#include "app/screens/KVRSaveViewController.h"
#include "app/screens/ToolScreens.h"
#include "platform/services/ProgressHUD.h"
#include "platform/services/Toast.h"
#include "platform/ui/UIView+Masonry.h"
#include "uikit/veloxa/UIKit+Veloxa.h"
#include "uikit/veloxa/Veloxa.h"

#include <cstdio>

std::string KVRCompressViewController::sizeText(size_t n) {
  char buf[64];
  if (n <= 1024)
    std::snprintf(buf, sizeof buf, "%dB", int(n));
  else if (n <= 1048576)
    std::snprintf(buf, sizeof buf, "%.1fKB", double(float(n) / 1024.0f));
  else
    std::snprintf(buf, sizeof buf, "%.1fMB", double(float(n) / 1024.0f / 1024.0f));
  return buf;
}

void KVRCompressViewController::viewDidLoad() {
  KVRBaseViewController::viewDidLoad();
  fakeNav()->titleLabel()->setText("改大小");
  setupViews();
}

void KVRCompressViewController::setupViews() {
  auto me = self<KVRCompressViewController>();
  auto root = view();
  doneBtn = ToolScreens_barButton(this, "保存", {44, 44}, UIFont::boldSystemFontOfSize(15));
  doneBtn->addTarget(me, &KVRCompressViewController::doneActionWithSender, UIControlEventTouchUpInside);

  const CGFloat W = Veloxa::w(), H = Veloxa::h(), N = Veloxa::statusWithNavBarHeight(), S = Veloxa::safeBottomHeight();
  const CGFloat A = H - S - 120 - N;
  imgView = std::make_shared<UIImageView>();
  imgView->setImage(sourceImage_);
  imgView->setContentMode(UIViewContentModeScaleAspectFit);
  imgView->setBackgroundColor(UIColor::clearColor());
  root->addSubview(imgView);
  const CGRect box = ToolScreens_fitInBand(sourceImage_ ? sourceImage_->size() : CGSizeZero, W, N, A);
  mas_makeConstraints(imgView, [&](MASConstraintMaker& make) {
    make.centerX().equalTo(mas_left(root)).offset(CGRectGetMidX(box));
    make.centerY().equalTo(mas_top(root)).offset(CGRectGetMidY(box));
    make.size().equalTo(box.size);
  });

  slider = SorrelEditUniversalSlider::make(CGRectZero, {false, true, true, false}, 100);
  slider->setMaximumValue(100);
  slider->setMinimumValue(1);
  slider->setDefaultValue(100);
  slider->setHidden(false);
  slider->setShowDefaultValueIndicator(false);
  slider->setMinText("当前压缩比");
  std::weak_ptr<KVRCompressViewController> weak = me;
  slider->endEvent = [weak](double v) {
    if (auto s = weak.lock()) s->recompress(int(v));
  };
  slider->setValue(100);
  root->addSubview(slider);
  mas_makeConstraints(slider, [&](MASConstraintMaker& make) {
    make.left().equalTo(root).offset(32);
    make.right().equalTo(root).offset(-32);
    make.bottom().equalTo(root).offset(-(24 + S));
  });

  noticeLabel = std::make_shared<UILabel>();
  noticeLabel->setFont(UIFont::systemFontOfSize(14));
  noticeLabel->setTextColor(AppColors::appDarkTextColor());
  noticeLabel->setTextAlignment(NSTextAlignmentCenter);
  root->addSubview(noticeLabel);
  mas_makeConstraints(noticeLabel, [&](MASConstraintMaker& make) {
    make.left().right().equalTo(slider);
    make.bottom().equalTo(mas_top(slider)).offset(-24);
  });
  // The size at quality 1.0; a failed encoding counts as nothing.
  showSize(UIImageJPEGRepresentation(sourceImage_, 1.0).size());
}

void KVRCompressViewController::showSize(size_t bytes) { noticeLabel->setText("当前文件大小:" + sizeText(bytes)); }

void KVRCompressViewController::recompress(int v) {
  currentValue = v / 100.0;
  ProgressHUD::show(true);
  const NSData data = UIImageJPEGRepresentation(sourceImage_, v / 100.0);
  if (!data.empty()) showSize(data.size());
  ProgressHUD::dismiss();
}

void KVRCompressViewController::saveCompressed() {
  if (saving_) return;
  ProgressHUD::show(true);
  NSData data = UIImageJPEGRepresentation(sourceImage_, 1.0);
  if (currentValue != 1.0) data = UIImageJPEGRepresentation(sourceImage_, currentValue);
  if (data.empty()) {
    ProgressHUD::dismiss();
    makeToast(view(), "保存失败,请重试");
    return;
  }
  std::weak_ptr<KVRCompressViewController> weak = self<KVRCompressViewController>();
  saving_ = true;
  KVRSaveViewController::saveImageDataToAlbum(false, std::move(data), [weak](bool ok, std::shared_ptr<PHAsset>) {
    if (auto s = weak.lock()) {
      s->saving_ = false;
      ToolScreens_showSaveResult(s->view(), ok);
    } else {
      ProgressHUD::dismiss();
    }
  });
}
