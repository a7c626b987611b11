/*
 * Builds a bottom sheet whose height is worked out from the screen width and the tips text, not
 * from its laid-out views. presentFrom makes the controller and gives its height to the presenter,
 * while viewDidLoad fills the view with constraints. The animation hangs from the top and the text
 * card stands on the bottom with the title on it, so contentHeight and the constraints have to
 * change together, or the two groups overlap or drift apart.
 */
#include "app/screens/KVRProductNoticeViewController.h"

#include "app/foundation/AppColors.h"
#include "platform/foundation/NSBundle.h"
#include "platform/ui/UIView+Masonry.h"
#include "uikit/veloxa/Veloxa.h"

#include <algorithm>

const std::string& KVRProductNoticeViewController::tipsText() {
  static const std::string text =
      "\n  1、请站在光线充足的纯色背景前,避免与衣服同色\n\n"
      "  2、优先使用后置摄像头,正对镜头,头不能歪\n\n"
      "  3、请在光线均匀的环境拍摄,脸部无反光，无阴影\n";
  return text;
}

namespace {
UIFont::Ref tipsFont() { return UIFont::systemFontOfSize(13, UIFontWeightMedium); }

// What the tips need beyond their own lines when the card (24 in from each
// side) is too narrow for a rule: on a 320-point screen the rules wrap.
CGFloat wrappedTipsHeight(CGFloat cardWidth) {
  // This label is only a ruler and joins no view. At a width of 1e6 no rule wraps, so the
  // difference between the two heights is just the wrapped lines, and 0 when every rule fits.
  // Font, text and line limit must match noticeLabel's.
  auto l = std::make_shared<UILabel>();
  l->setText(KVRProductNoticeViewController::tipsText());
  l->setFont(tipsFont());
  l->setNumberOfLines(0);
  return std::max<CGFloat>(0, l->intrinsicHeightForWidth(cardWidth) - l->intrinsicHeightForWidth(1e6));
}
}  // namespace

CGFloat KVRProductNoticeViewController::contentHeight() {
  const CGFloat W = Veloxa::w();
  // At W = 375 the animation takes 351 / 750 × 680 = 318.24, giving 488.24 before any wrapped
  // lines. The 170 has to hold the 12 above the animation, the title, the 6 under it, the
  // unwrapped card and the 12 below the card.
  return (W - 24) / 750 * 680 + 170 + wrappedTipsHeight(W - 48);
}

CGFloat KVRProductNoticeViewController::bottomSheetHeight() const { return contentHeight() + Veloxa::safeBottomHeight(); }

void KVRProductNoticeViewController::presentFrom(const std::shared_ptr<UIViewController>& presenter) {
  auto sheet = std::make_shared<KVRProductNoticeViewController>();
  BottomSheetOptions o;
  // The height needs screen metrics and text only, so it can be asked for before viewDidLoad has
  // made any view.
  o.height = sheet->bottomSheetHeight();
  BottomSheet_present(presenter, sheet, nullptr, CGRectZero, o);
}

void KVRProductNoticeViewController::viewDidLoad() {
  KVRBaseViewController::viewDidLoad();
  hideFakeNavBar();
  auto root = view();
  const CGFloat W = Veloxa::w(), S = Veloxa::safeBottomHeight();

  animationImgView = std::make_shared<AnimatedImageView>();
  animationImgView->setAutoPlayAnimatedImage(true);
  animationImgView->setContentMode(UIViewContentModeScaleAspectFit);
  animationImgView->setBackgroundColor(UIColor::clearColor());
  root->addSubview(animationImgView);
  mas_makeConstraints(animationImgView, [&](MASConstraintMaker& make) {
    make.left().equalTo(root).offset(12);
    make.top().equalTo(root).offset(12);
    make.right().equalTo(root).offset(-12);
    make.width().equalTo(W - 24);
    // The same expression as the first term of contentHeight; a change to one needs the other.
    make.height().equalTo((W - 24) / 750 * 680);
  });
  const std::string path = NSBundle::mainBundle()->pathForResource("unreceipt", "gif");
  // The view is handed this callback, so the callback holds it weakly and does not keep it alive.
  std::weak_ptr<AnimatedImageView> weakView = animationImgView;
  animationImgView->setImageWithURL(NSURL::fileURLWithPath(path), nullptr, AnimatedImageLoadOptionSynchronous,
                                    [weakView](const std::shared_ptr<AnimatedImage>&, const std::string& error,
                                               const std::string&) {
                                      if (auto v = weakView.lock(); v && error.empty()) v->startAnimating();
                                    });

  noticeLabel = std::make_shared<UILabel>();
  noticeLabel->setText(tipsText());
  noticeLabel->setFont(tipsFont());
  noticeLabel->setTextColor(AppColors::appDarkTextColor());
  noticeLabel->setBackgroundColor(AppColors::themeColor());
  noticeLabel->setNumberOfLines(0);
  noticeLabel->layer()->setCornerRadius(8);
  noticeLabel->setClipsToBounds(true);
  root->addSubview(noticeLabel);
  mas_makeConstraints(noticeLabel, [&](MASConstraintMaker& make) {
    make.left().equalTo(root).offset(24);
    make.right().equalTo(root).offset(-24);
    // Anchored at the bottom only, the card grows upwards when its rules wrap, and the title rises
    // with it.
    make.bottom().equalTo(root).offset(-(12 + S));
  });

  auto title = std::make_shared<UILabel>();
  title->setText("拍摄提示");
  title->setFont(UIFont::systemFontOfSize(16, UIFontWeightMedium));
  title->setTextColor(AppColors::appDarkTextColor());
  title->setTextAlignment(NSTextAlignmentCenter);
  root->addSubview(title);
  mas_makeConstraints(title, [&](MASConstraintMaker& make) {
    make.left().equalTo(root).offset(24);
    make.right().equalTo(root).offset(-24);
    make.bottom().equalTo(mas_top(noticeLabel)).offset(-6);
  });
}
