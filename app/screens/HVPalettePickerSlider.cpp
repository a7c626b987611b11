/*
 * Draws the rainbow bar and turns touches into a hue from 0 to 1. Taps and drags both end in
 * touchAt, which stores the hue, moves the thumb and reports to the delegate. The owner uses
 * placeThumb instead, which moves the thumb without a report. Both position it through one
 * constraint that is remade for each move.
 */
#include "app/screens/HVPalettePickerSlider.h"

#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIView+Masonry.h"

#include <algorithm>

void HVPickerSliderView::drawRect(CGRect rect) {
  auto ctx = UIGraphicsGetCurrentContext();
  if (!ctx) return;
  const CGFloat w = rect.size.width, h = bounds().size.height;
  // Division by the floating-point w keeps the fraction: at a width of 200, column 50 gets hue
  // 0.25 and the last one 0.995. Hue 1, the same red as 0, is not reached. A zero width skips the
  // loop and so the division.
  for (int i = 0; i < w; ++i) {
    CGContextSetFillColorWithColor(ctx, UIColor::colorWithHue(i / w, 1, 1, 1)->CGColor());
    CGContextFillRect(ctx, CGRectMake(i, 0, 1, h));
  }
}

std::shared_ptr<HVPalettePickerSlider> HVPalettePickerSlider::make(
    const std::shared_ptr<HVPalettePickerSliderDelegate>& delegate, double hue) {
  auto s = std::make_shared<HVPalettePickerSlider>();
  s->currentHue = hue;
  s->delegate = delegate;
  s->setBackgroundColor(UIColor::clearColor());
  s->setupUI();
  return s;
}

void HVPalettePickerSlider::setupUI() {
  auto me = self<HVPalettePickerSlider>();
  const CGFloat r = hueThumbRadius;
  hueSlider = std::make_shared<HVPickerSliderView>(CGRectZero);
  hueSlider->layer()->setCornerRadius(sliderRadius);
  // Cuts the square-ended columns to the bar's rounded corners. The thumb is a sibling of the bar,
  // not its child, so this doesn't clip the 20 pt disc or its shadow.
  hueSlider->setClipsToBounds(true);
  addSubview(hueSlider);
  mas_makeConstraints(hueSlider, [&](MASConstraintMaker& make) {
    make.centerY().equalTo(me);
    make.leading().equalTo(me).offset(r);
    make.trailing().equalTo(me).offset(-r);
    make.height().equalTo(4);
  });
  hueThumb = std::make_shared<UIView>();
  hueThumb->setBackgroundColor(UIColor::whiteColor());
  hueThumb->layer()->setCornerRadius(r);
  hueThumb->layer()->setShadowColor(UIColor::blackColor()->CGColor());
  hueThumb->layer()->setShadowOpacity(0.3);
  hueThumb->layer()->setShadowRadius(4);
  hueThumb->layer()->setShadowOffset({0, 0});
  addSubview(hueThumb);
  // A starting place at the left end; the final width is not known yet, and the first layout moves
  // the thumb to currentHue.
  setThumbCenterX(r);
  tapRecognizer = std::make_shared<UITapGestureRecognizer>();
  tapRecognizer->addTarget(me, &HVPalettePickerSlider::colorTapped);
  panRecognizer = std::make_shared<UIPanGestureRecognizer>();
  panRecognizer->addTarget(me, &HVPalettePickerSlider::colorDragged);
  addGestureRecognizer(panRecognizer);
  addGestureRecognizer(tapRecognizer);
}

void HVPalettePickerSlider::setThumbCenterX(CGFloat x) {
  auto me = self<UIView>();
  const CGFloat r = hueThumbRadius;
  mas_remakeConstraints(hueThumb, [&](MASConstraintMaker& make) {
    make.centerY().equalTo(me);
    make.centerX().equalTo(mas_leading(me)).offset(x);
    make.size().equalTo(CGSizeMake(2 * r, 2 * r));
  });
  setNeedsLayout();
}

// With W = 220 and r = 10, hue 0.5 lands at 10 + 0.5 * 200 = 110 and hue 1 at 210, so the thumb
// stays inside the view.
void HVPalettePickerSlider::placeThumb(double hue) {
  const CGFloat r = hueThumbRadius, W = bounds().size.width;
  setThumbCenterX(r + hue * (W - 2 * r));
}

// The picker sets no height for the slider, so this 40 decides it and gives the 4 pt bar a taller
// touch area.
CGSize HVPalettePickerSlider::intrinsicContentSize() const { return {UIViewNoIntrinsicMetric, 40}; }

void HVPalettePickerSlider::layoutSubviews() {
  // Placed once, at the first real width.
  if (!initialViewLoad && bounds().size.width > 0) {
    initialViewLoad = true;
    placeThumb(currentHue);
  }
  UIView::layoutSubviews();
}

// The hue and the thumb are clamped separately. At W = 220, a touch at x = -5 gives hue 0 with the
// thumb at 10, and one at 230 gives hue 1 with the thumb at 210.
void HVPalettePickerSlider::touchAt(CGFloat x) {
  const CGFloat W = bounds().size.width, r = hueThumbRadius;
  currentHue = std::min(std::max(x / W, 0.0), 1.0);
  setThumbCenterX(std::min(std::max(x, r), W - r));
  if (auto d = delegate.lock()) d->hueChanged(currentHue);
}

void HVPalettePickerSlider::colorTapped(UITapGestureRecognizer* g) { touchAt(g->locationInView(self<UIView>()).x); }

// The end or cancellation of a drag returns early, so the last hue stays and is not reported
// again.
void HVPalettePickerSlider::colorDragged(UIPanGestureRecognizer* g) {
  // The pan begins on the drag's first move: that move sets the hue too.
  if (g->state() != UIGestureRecognizerStateBegan && g->state() != UIGestureRecognizerStateChanged) return;
  touchAt(g->locationInView(self<UIView>()).x);
}
