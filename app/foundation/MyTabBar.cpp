#include "app/foundation/MyTabBar.h"

#include "platform/ui/UIWindow.h"

MyTabBar::MyTabBar() : UITabBar() { initView(); }

MyTabBar::MyTabBar(CGRect frame) : UITabBar(frame) {}

void MyTabBar::initView() {
  feedBackGenertor_ = std::make_shared<UIImpactFeedbackGenerator>(UIImpactFeedbackStyleRigid);
  const CGRect screen = UIScreen::mainScreen()->bounds();
  const CGFloat W = screen.size.width, H = screen.size.height;
  // Screens with a home indicator get the tall strip.
  const CGFloat S = (H == 812 || H == 896) ? 133 : 99;
  const CGRect frame = CGRectMake(0, -5, W, S);
  auto container = std::make_shared<UIView>(frame);
  std::shared_ptr<UIImage> strip = UIImage::imageNamed("tabBar_background");
  if (strip) strip = strip->resizableImageWithCapInsets({20, 0, 0, 0}, UIImageResizingModeStretch);
  auto stripView = std::make_shared<UIImageView>(frame);
  stripView->setImage(strip);
  stripView->setContentMode(UIViewContentModeScaleToFill);
  container->addSubview(stripView);
  insertSubviewAtIndex(container, 0);
  // Empty images: the platform draws neither its background nor its hairline.
  auto empty = std::make_shared<UIImage>(CGImageRef(), 1, UIImageOrientationUp);
  setBackgroundImage(empty);
  setShadowImage(empty);
  setBackgroundColor(UIColor::clearColor());
}

void MyTabBar::layoutSubviews() {
  UITabBar::layoutSubviews();
  const CGFloat W = UIScreen::mainScreen()->bounds().size.width;
  centerTabBarBtn()->setFrame(CGRectMake((W - 60) * 0.5, -8, 60, 60));
  // The first tab takes the left third, the second the right one; the middle
  // third is the centre button's.
  int k = 0;
  for (const auto& v : subviews()) {
    if (!std::dynamic_pointer_cast<UITabBarButton>(v)) continue;
    v->setFrame(CGRectMake(W / 3 * k, 0, W / 3, 49));
    k = k == 0 ? 2 : k + 1;
  }
}

UIView::Ref MyTabBar::hitTest(CGPoint point, UIEvent* event) {
  // Only the button's own frame counts above the bar, and only while the bar
  // itself takes touches.
  if (centerTabBarBtn_ && isUserInteractionEnabled() && !isHidden() && alpha() > 0.01 && !pointInside(point, event)) {
    const CGPoint local = convertPointToView(point, centerTabBarBtn_);
    if (auto hit = centerTabBarBtn_->hitTest(local, event)) return hit;
  }
  return UITabBar::hitTest(point, event);
}

const std::shared_ptr<UIButton>& MyTabBar::centerTabBarBtn() {
  if (!centerTabBarBtn_) {
    centerTabBarBtn_ = UIButton::buttonWithType(UIButtonTypeCustom);
    addSubview(centerTabBarBtn_);
    centerTabBarBtn_->setImage(UIImage::imageNamed("post_normal"), UIControlStateNormal);
    centerTabBarBtn_->setAdjustsImageWhenHighlighted(false);
    // The button lives in the bar; a bar that is gone is not called.
    std::weak_ptr<NSObject> weak = weak_from_this();
    MyTabBar* self = this;
    centerTabBarBtn_->addAction(
        [weak, self](UIControl*) {
          if (auto keep = weak.lock()) self->centerTabBarBtnEvent();
        },
        UIControlEventTouchUpInside);
  }
  return centerTabBarBtn_;
}

void MyTabBar::centerTabBarBtnEvent() {
  auto d = clickDelegate();
  if (!d || !d->respondsToTabbarDidSelectCamera()) return;
  if (feedBackGenertor_) feedBackGenertor_->impactOccurred();
  d->tabbarDidSelectCamera();
}
