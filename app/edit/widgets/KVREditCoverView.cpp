/*
 * Works out a centred frame for a spec's proportions and lays a dashed guide over the host view.
 * The frame is computed first, the overlay draws its outlines once for that size, and constraints
 * then hold it there.
 */
#include "app/edit/widgets/KVREditCoverView.h"

#include "app/foundation/AppColors.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UIView+Masonry.h"

namespace {
std::shared_ptr<CAShapeLayer> dashedOutline(CGRect bounds, const UIColor::Ref& color, CGFloat phase) {
  auto l = CAShapeLayer::layer();
  l->setFrame(bounds);
  l->setPath(CGPathCreateWithRect(bounds, nullptr));
  l->setLineWidth(1.2);
  // A shape layer fills with black unless told otherwise, which would hide the photo.
  l->setFillColor(nullptr);
  l->setStrokeColor(color->CGColor());
  l->setLineDashPattern({6, 18});
  l->setLineDashPhase(phase);
  return l;
}
}  // namespace

KVREditCoverView::KVREditCoverView(CGRect frame) : UIView(frame) {
  setBackgroundColor(UIColor::clearColor());
  // Two outlines a half period apart: dark, gap, theme, gap, every 24 pt.
  layer()->addSublayer(dashedOutline(bounds(), AppColors::appDarkTextColor(), 0));
  layer()->addSublayer(dashedOutline(bounds(), AppColors::themeColor(), 12));
  imgV_ = std::make_shared<UIImageView>();
  imgV_->setContentMode(UIViewContentModeScaleAspectFit);
  imgV_->setImage(UIImage::imageNamed("预览辅助线"));
  imgV_->setUserInteractionEnabled(true);
  addSubview(imgV_);
  UIView* self = this;
  mas_makeConstraints(imgV_, [&](MASConstraintMaker& make) {
    make.top().equalTo(self).offset(-12);
    make.leading().equalTo(self).offset(-12);
    make.trailing().equalTo(self).offset(12);
    make.bottom().equalTo(self).offset(12);
  });
}

// widthPx is a divisor and must not be zero. In a 300 × 400 host, a 300 × 450 spec starts at 240 ×
// 360, passes the 320 limit and becomes about 213 × 320.
CGRect KVREditCoverView::frameIn(CGSize host, double widthPx, double heightPx) {
  const double W = host.width, H = host.height;
  double w = W / 5 * 4;
  double h = w / widthPx * heightPx;
  if (w < h && h > H * 4 / 5) {
    // The width is scaled while h still holds the old height; set h first and the ratio would be
    // 1.
    w = (H * 4 / 5) / h * w;
    h = H * 4 / 5;
  }
  return CGRectMake((W - w) / 2, (H - h) / 2, w, h);
}

std::shared_ptr<KVREditCoverView> KVREditCoverView::install(const UIView::Ref& host, double widthPx,
                                                            double heightPx) {
  const CGRect f = frameIn(host->frame().size, widthPx, heightPx);
  auto cover = std::make_shared<KVREditCoverView>(f);
  host->addSubview(cover);
  // Width and height are constants taken from the host's present frame, so the host needs its size
  // before this call. A later resize moves the centre but does not rescale the guide.
  mas_makeConstraints(cover, [&](MASConstraintMaker& make) {
    make.center().equalTo(host);
    make.width().equalTo(f.size.width);
    make.height().equalTo(f.size.height);
  });
  return cover;
}

// Returning null rules out the subviews too, so the picture takes no touches although its
// interaction is on.
UIView::Ref KVREditCoverView::hitTest(CGPoint, UIEvent*) { return nullptr; }
