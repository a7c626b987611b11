/*
 * Helpers that tool screens call for bar buttons, picture layout, template images, save messages
 * and background encoding. They keep no state of their own; the caller passes in the screen, view
 * or callbacks to work on.
 */
#include "app/screens/ToolScreens.h"

#include "app/foundation/AppColors.h"
#include "platform/foundation/Dispatch.h"
#include "platform/services/ProgressHUD.h"
#include "platform/services/SKStoreReviewController.h"
#include "platform/services/Toast.h"
#include "platform/ui/UIView+Masonry.h"

std::shared_ptr<UIButton> ToolScreens_barButton(VXViewController* screen, const std::string& title, CGSize size,
                                                UIFont::Ref font) {
  auto b = UIButton::buttonWithType(UIButtonTypeCustom);
  b->setTitle(title, UIControlStateNormal);
  b->setTitleColor(AppColors::appDarkTextColor(), UIControlStateNormal);
  b->titleLabel()->setFont(std::move(font));
  b->setTintColor(AppColors::appDarkTextColor());
  auto bar = screen->fakeNav();
  // The button must join the bar before the constraints below, which tie it to the bar as its
  // ancestor.
  bar->addSubview(b);
  mas_makeConstraints(b, [&](MASConstraintMaker& make) {
    make.right().equalTo(bar).offset(-10);
    make.bottom().equalTo(bar);
    make.size().equalTo(size);
  });
  return b;
}

CGRect ToolScreens_fitInBand(CGSize size, CGFloat W, CGFloat N, CGFloat A) {
  CGSize box{W, A};
  if (size.width > 0 && size.height > 0) {
    // With W 300, N 88 and A 400, a 600 by 400 picture has ratio 1.5, above 0.75, so it becomes
    // 300 by 200 at (0, 188). A size with a zero or negative side skips this and gets the whole
    // band.
    const double r = size.width / size.height;
    box = r > W / A ? CGSizeMake(W, W / r) : CGSizeMake(A * r, A);
  }
  return CGRectMake(W / 2 - box.width / 2, N + A / 2 - box.height / 2, box.width, box.height);
}

std::shared_ptr<UIImage> ToolScreens_templateImage(const std::string& name) {
  auto image = UIImage::imageNamed(name);
  return image ? image->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate) : nullptr;
}

void ToolScreens_showSaveResult(const UIView::Ref& view, bool success) {
  ProgressHUD::dismiss();
  if (success) {
    makeToast(view, "保存成功");
    SKStoreReviewController::requestReview();
  } else {
    makeToast(view, "保存失败,请重试");
  }
}

void ToolScreens_bytesOffTheMainThread(std::function<NSData()> make, std::function<void(NSData)> then) {
  dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0),
                 [make = std::move(make), then = std::move(then)]() mutable {
                   // The shared pointer lets both closures be copied without copying the bytes,
                   // and lets the inner one move them out although its captures are const. That
                   // move empties the data, so the block is good for one run.
                   auto data = std::make_shared<NSData>(make());
                   make = nullptr;
                   dispatch_async(dispatch_get_main_queue(),
                                  [data, then = std::move(then)] { then(std::move(*data)); });
                 });
}
