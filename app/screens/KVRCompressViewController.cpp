/*
 * Encodes a photo as JPEG at the slider's quality, shows the size that gives and saves the result
 * to the album. Encoding runs off the main thread and its answers come back to state held in
 * pending_, which the callbacks share so that it outlives the screen. Size requests are numbered
 * and just the newest may change the label; its bytes stay in shown_ for a save at the same
 * quality. The callbacks use the label and pending_ without a lock, so they must arrive on the
 * main thread.
 */
#include "app/screens/KVRCompressViewController.h"

#include "app/foundation/AppColors.h"
#include "app/screens/KVRSaveViewController.h"
#include "app/screens/ToolScreens.h"
#include "platform/foundation/Dispatch.h"
#include "platform/services/ProgressHUD.h"
#include "platform/services/Toast.h"
#include "platform/ui/UIView+Masonry.h"
#include "uikit/veloxa/UIKit+Veloxa.h"
#include "uikit/veloxa/Veloxa.h"

#include <cstdio>
#include <functional>
#include <new>

namespace {

// The size line until the first size is in.
std::string pendingText() { return "当前文件大小:…"; }

// Refused memory for a large photo's bytes is a failed encoding, not the end
// of the app from a worker.
NSData jpeg(const std::shared_ptr<UIImage>& image, double quality) {
  // Empty data stands for failure, whether there was no image or no memory, and the callers test
  // for nothing else.
  if (!image) return {};
  try {
    return UIImageJPEGRepresentation(image, quality);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace

// The limits belong to the smaller unit: 1024 gives "1024B", 1536 gives "1.5KB", 1048576 still
// gives "1024.0KB" and 1572864 gives "1.5MB".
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
  // Height left for the photo between the bar and the 120 points kept for the label and slider:
  // with H = 844, S = 34 and N = 88 it is 602.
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
  // The slider belongs to the screen, so its callback holds the screen weakly. int() drops the
  // fraction: 79.6 becomes 79 and so a quality of 0.79.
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
  if (!sourceImage_) return showSize(0);
  // This text is also a marker: requestSize compares the label with it to tell whether a size has
  // been shown yet.
  noticeLabel->setText(pendingText());
  requestSize(1.0, false);
}

void KVRCompressViewController::showSize(size_t bytes) { noticeLabel->setText("当前文件大小:" + sizeText(bytes)); }

void KVRCompressViewController::recompress(int v) {
  // The same double travels through requestSize into shown_->quality, so saveCompressed can
  // compare the two exactly.
  currentValue = v / 100.0;
  // Nothing to encode: the size stays as it reads.
  if (!sourceImage_) return;
  requestSize(currentValue, true);
}

void KVRCompressViewController::requestSize(double quality, bool spinner) {
  // If request 3 starts while 2 is still encoding, the answer to 2 no longer matches latestSize
  // and is dropped, whichever finishes first.
  const uint64_t request = ++pending_->latestSize;
  if (spinner) {
    ProgressHUD::show(true);
    pending_->spinning = true;
  }
  std::weak_ptr<KVRCompressViewController> weak = self<KVRCompressViewController>();
  auto pending = pending_;
  auto encode = [image = sourceImage_, quality] { return jpeg(image, quality); };
  ToolScreens_bytesOffTheMainThread(encode, [weak, pending, request, quality, image = sourceImage_](NSData data) {
    if (request != pending->latestSize) return;
    // A dropped answer leaves the spinner to the newest one. A running save has its own HUD up,
    // which a size must not take down. This comes before the screen is looked up, so the spinner
    // also ends when the screen has gone.
    if (pending->spinning && !pending->saving) ProgressHUD::dismiss();
    pending->spinning = false;
    auto s = weak.lock();
    if (!s) return;
    // A moved slider whose encoding failed keeps the size it showed.
    if (data.empty() && s->noticeLabel->text() != pendingText()) return;
    // Empty data gets this far while the label still holds the pending text, and then reads "0B".
    s->showSize(data.size());
    // Moved last, after the size has been read. When an encoding fails, shown_ keeps its older
    // quality, which does not match the new slider value, so a save encodes again.
    if (!data.empty()) s->shown_ = Encoded{image, quality, std::move(data)};
  });
}

void KVRCompressViewController::saveCompressed() {
  // One save at a time: further taps are ignored until the flag is cleared, on failed encoding or
  // by the album's answer.
  if (pending_->saving) return;
  ProgressHUD::show(true);
  pending_->saving = true;
  std::weak_ptr<KVRCompressViewController> weak = self<KVRCompressViewController>();
  auto pending = pending_;
  // The screen may be gone once the bytes are in: the save still goes ahead.
  auto save = [weak, pending](NSData data) {
    if (data.empty()) {
      pending->saving = false;
      ProgressHUD::dismiss();
      if (auto s = weak.lock()) makeToast(s->view(), "保存失败,请重试");
      return;
    }
    KVRSaveViewController::saveImageDataToAlbum(false, std::move(data), [weak, pending](bool ok, std::shared_ptr<PHAsset>) {
      pending->saving = false;
      if (auto s = weak.lock()) {
        ToolScreens_showSaveResult(s->view(), ok);
      } else {
        // With no view left to show the result on, the HUD is just taken down.
        ProgressHUD::dismiss();
      }
    });
  };
  // The bytes of the size shown, when they are the slider's value.
  if (shown_ && shown_->image == sourceImage_ && shown_->quality == currentValue) {
    // The bytes are moved out to spare a copy, and shown_ is cleared with them, or a later save
    // would match it and hand over moved-from data. A second save at the same quality therefore
    // encodes afresh.
    NSData data = std::move(shown_->data);
    shown_.reset();
    return save(std::move(data));
  }
  // The image and quality are captured now, so moving the slider during the encoding does not
  // change what is saved.
  ToolScreens_bytesOffTheMainThread([image = sourceImage_, quality = currentValue] { return jpeg(image, quality); }, save);
}
