/*
 * Shows a square of one hue, with saturation growing to the right and brightness growing upwards,
 * and turns touches into colours. The hue is the plain background; a white fade and a black fade
 * lie over it, and the round marker over both. A tap or drag computes the colour under the finger,
 * reports it to the delegate and moves the marker. The starting colour goes the other way, from
 * components to a position, once layout has given the square a width.
 */
#include "app/screens/HVPaletteGradualColorView.h"

#include "platform/ui/UIView+Masonry.h"

#include <algorithm>
#include <cmath>

namespace {
void shadow(const CALayer::Ref& l) {
  // With no offset the shadow spreads evenly on all sides, which sets the white ring and dot off
  // from pale colours.
  l->setShadowColor(UIColor::blackColor()->CGColor());
  l->setShadowOpacity(0.2);
  l->setShadowRadius(4);
  l->setShadowOffset({0, 0});
}
}  // namespace

void HVPaletteCircle::layoutSubviews() {
  UIView::layoutSubviews();
  // The ring's pointer doubles as the mark that everything is built, so repeated layouts add no
  // second ring and dot. A later change of size does not redraw them.
  if (bounds().size.width <= 0 || outerCircleLayer) return;
  const CGFloat w = bounds().size.width;
  auto ring = CAShapeLayer::layer();
  ring->setFrame(bounds());
  auto path = CGPathCreateMutable();
  // A full turn from the top. The 3-point line is centred on the edge, so a 24-point circle
  // measures 27 across its outside.
  CGPathAddArc(path, nullptr, w / 2, bounds().size.height / 2, w / 2, -M_PI / 2, 3 * M_PI / 2, false);
  ring->setPath(path);
  ring->setStrokeColor(UIColor::whiteColor()->CGColor());
  ring->setLineWidth(3);
  ring->setFillColor(UIColor::clearColor()->CGColor());
  shadow(ring);
  outerCircleLayer = ring;
  layer()->addSublayer(ring);
  auto dot = std::make_shared<UIView>();
  dot->setBackgroundColor(UIColor::whiteColor());
  dot->layer()->setCornerRadius(2);
  shadow(dot->layer());
  addSubview(dot);
  UIView* self = this;
  mas_makeConstraints(dot, [&](MASConstraintMaker& make) {
    make.center().equalTo(self);
    make.size().equalTo(CGSizeMake(4, 4));
  });
}

std::shared_ptr<HVPaletteGradualColorView> HVPaletteGradualColorView::make(
    const std::shared_ptr<HVPaletteGradualColorViewDelegate>& delegate, double hue, HVPColor color) {
  auto v = std::make_shared<HVPaletteGradualColorView>();
  // Empty layers, so that makeGradients can remove the old pair without testing for null.
  v->saturationGradient = CAGradientLayer::layer();
  v->brightnessGradient = CAGradientLayer::layer();
  v->selectedHue = hue;
  v->initialViewLoad = false;
  v->currentColor = color;
  v->delegate = delegate;
  v->setupUI();
  return v;
}

void HVPaletteGradualColorView::setupUI() {
  setBackgroundColor(UIColor::colorWithHue(selectedHue, 1, 1, 1));
  layer()->setCornerRadius(5);
  circleView = std::make_shared<HVPaletteCircle>(CGRectZero);
  addSubview(circleView);
  UIView* square = this;
  mas_makeConstraints(circleView, [&](MASConstraintMaker& make) {
    make.center().equalTo(square);
    make.size().equalTo(CGSizeMake(24, 24));
  });
  auto me = self<HVPaletteGradualColorView>();
  tapRecognizer = std::make_shared<UITapGestureRecognizer>();
  tapRecognizer->addTarget(me, &HVPaletteGradualColorView::colorTapped);
  panRecognizer = std::make_shared<UIPanGestureRecognizer>();
  panRecognizer->addTarget(me, &HVPaletteGradualColorView::colorDragged);
  addGestureRecognizer(panRecognizer);
  addGestureRecognizer(tapRecognizer);
}

void HVPaletteGradualColorView::makeGradients() {
  // Taking the old pair out first keeps a repeated call from stacking fades and darkening the
  // square.
  saturationGradient->removeFromSuperlayer();
  brightnessGradient->removeFromSuperlayer();
  saturationGradient = CAGradientLayer::layer();
  saturationGradient->setFrame(bounds());
  // Transparent white, not clear: gradients blend the colour components
  // themselves, and a fade from clear black would grey the square, so it
  // would show darker colours than the ones a tap reports.
  saturationGradient->setColors({UIColor::colorWithWhite(1, 0)->CGColor(), UIColor::whiteColor()->CGColor()});
  // Runs from right to left: the right edge shows the pure hue, saturation 1, and the left edge
  // white, saturation 0.
  saturationGradient->setStartPoint({1, 0.5});
  saturationGradient->setEndPoint({0, 0.5});
  saturationGradient->setCornerRadius(4);
  brightnessGradient = CAGradientLayer::layer();
  brightnessGradient->setFrame(bounds());
  brightnessGradient->setColors({UIColor::clearColor()->CGColor(), UIColor::blackColor()->CGColor()});
  brightnessGradient->setStartPoint({0.5, 0});
  brightnessGradient->setEndPoint({0.5, 1});
  brightnessGradient->setCornerRadius(4);
  layer()->addSublayer(saturationGradient);
  layer()->addSublayer(brightnessGradient);
  // The new layers were added on top of the marker and would hide it.
  bringSubviewToFront(circleView);
}

void HVPaletteGradualColorView::layoutSubviews() {
  UIView::layoutSubviews();
  // Waits for a real width, since the fades and the marker's position are taken from the bounds,
  // and then runs only once.
  if (bounds().size.width > 0 && !initialViewLoad) {
    initialViewLoad = true;
    makeGradients();
    updateMarker();
  }
}

// On a 200 x 100 square the point (50, 25) gives s = 1 - 150 / 200 = 0.25 and b = 75 / 100 = 0.75.
// Points outside are held to 0 or 1, so a drag past the edge still reports the edge colour.
HVPColor HVPaletteGradualColorView::colorAt(CGPoint p) const {
  const CGFloat W = bounds().size.width, H = bounds().size.height;
  const double s = 1 - std::min(std::max(W - p.x, 0.0) / W, 1.0);
  const double b = std::min(std::max(H - p.y, 0.0) / H, 1.0);
  return HVPColor{selectedHue, s, b, 1};
}

// Holds the centre 2 points inside each edge, so the 4-point dot stays whole. This affects the
// marker only; the colour comes from the raw point.
CGPoint HVPaletteGradualColorView::touchPosition(CGPoint p) const {
  const CGFloat W = bounds().size.width, H = bounds().size.height;
  return {std::min(std::max(p.x, 2.0), W - 2), std::min(std::max(p.y, 2.0), H - 2)};
}

void HVPaletteGradualColorView::placeMarker(CGPoint center) {
  auto square = self<UIView>();
  mas_remakeConstraints(circleView, [&](MASConstraintMaker& make) {
    make.centerX().equalTo(mas_left(square)).offset(center.x);
    make.centerY().equalTo(mas_top(square)).offset(center.y);
  });
  setNeedsLayout();
}

void HVPaletteGradualColorView::updateMarker() {
  const CGFloat W = bounds().size.width, H = bounds().size.height;
  // The reverse of colorAt: s = 0.25 and b = 0.75 on a 200 x 100 square give (50, 25). Full
  // saturation stops at 198.
  placeMarker({std::min(W - 2, currentColor.s * W), std::min(H - 2, (1 - currentColor.b) * H)});
  circleView->setNeedsLayout();
}

void HVPaletteGradualColorView::colorTapped(UITapGestureRecognizer* g) {
  const CGPoint p = g->locationInView(self<UIView>());
  if (auto d = delegate.lock()) d->colorChanged(colorAt(p).uiColor());
  placeMarker(touchPosition(p));
}

void HVPaletteGradualColorView::colorDragged(UIPanGestureRecognizer* g) {
  const CGPoint p = g->locationInView(self<UIView>());
  // Runs for each state the recognizer reports, so the delegate hears of colours during the drag,
  // not just at its end.
  if (auto d = delegate.lock()) d->colorChanged(colorAt(p).uiColor());
  // Wherever a colour is reported the marker goes, also for a flick that
  // begins and ends on one move.
  placeMarker(touchPosition(p));
}
