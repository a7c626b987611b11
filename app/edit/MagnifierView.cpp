/*
 * Draws another view's layer, enlarged around a target point, into a small window that moves with
 * that point. The setters store their value and pass through setTargetPoint, applyStyle or the
 * label as needed, so most can be called before a target is set. Moving and redrawing start once
 * setTargetWindow has supplied a live view.
 */
#include "app/edit/MagnifierView.h"

#include "platform/graphics/UIGraphics.h"

namespace {
CGColorRef borderGrey(CGFloat alpha) { return UIColor::lightGrayColor()->colorWithAlphaComponent(alpha)->CGColor(); }
}  // namespace

std::shared_ptr<MagnifierView> MagnifierView::init() {
  auto loupe = std::make_shared<MagnifierView>();
  loupe->addLabel();
  return loupe;
}

// The setters run here before a label or target exists, and they skip the work that needs one.
MagnifierView::MagnifierView() : UIWindow(CGRectMake(0, 0, 90, 90)) {
  setMagnifierWidth(90);
  setMagnification(1.5f);
  setAdjustPoint({0, 0});
  layer()->setBorderWidth(1);
  layer()->setBorderColor(borderGrey(0.9));
  setWindowLevel(UIWindowLevelStatusBar + 1);
  layer()->setContentsScale(UIScreen::mainScreen()->scale());
  setBackgroundColor(UIColor::clearColor());
}

std::shared_ptr<UILabel> MagnifierView::addLabel() {
  // Later calls return the same label, so it is added as a subview once.
  if (addLabel_) return addLabel_;
  const CGFloat w = magnifierWidth_;
  addLabel_ = std::make_shared<UILabel>(CGRectMake(0, 0, w, w));
  addLabel_->setCenter({w / 2, w / 2});
  addLabel_->setHidden(true);
  addLabel_->setText("+");
  addLabel_->setFont(UIFont::systemFontOfSize(15));
  addLabel_->setTextAlignment(NSTextAlignmentCenter);
  addLabel_->setBackgroundColor(UIColor::clearColor());
  addLabel_->setTextColor(UIColor::redColor());
  addSubview(addLabel_);
  return addLabel_;
}

// Style 1 rounds the layer by half its width, 55 for a width of 110; for other values the layer
// stays as it is.
void MagnifierView::applyStyle() {
  if (magStyle_ != 1) return;
  layer()->setCornerRadius(magnifierWidth_ / 2);
  layer()->setMasksToBounds(true);
}

// Puts the window back at the origin; the next setTargetPoint with a live target moves it to its
// place. The radius is worked out again, as it depends on the width.
void MagnifierView::setMagnifierWidth(float width) {
  magnifierWidth_ = width;
  setFrame(CGRectMake(0, 0, width, width));
  applyStyle();
  if (addLabel_) {
    addLabel_->setFrame(CGRectMake(0, 0, width, width));
    addLabel_->setCenter({CGFloat(width) / 2, CGFloat(width) / 2});
  }
}

void MagnifierView::setMagStyle(long style) {
  magStyle_ = style;
  applyStyle();
}

void MagnifierView::setMagnification(float m) {
  // A value of 1 or less leaves the former magnification in force.
  if (m > 1) magnification_ = m;
}

void MagnifierView::setAdjustPoint(CGPoint p) {
  adjustPoint_ = p;
  setTargetPoint(targetPoint_);
}

void MagnifierView::setTargetWindow(const std::shared_ptr<UIView>& target) {
  targetWindow_ = target;
  makeKeyAndVisible();
  // Applies a point that was stored before there was a target.
  setTargetPoint(targetPoint_);
}

void MagnifierView::setTargetPoint(CGPoint p) {
  // Kept even without a target, so that setTargetWindow can use it later.
  targetPoint_ = p;
  if (targetWindow_.expired()) return;
  // The target point plus the adjustment, read as a screen position.
  setCenter({p.x + adjustPoint_.x, p.y + adjustPoint_.y});
  setNeedsDisplay();
}

void MagnifierView::setIsHiddenAddLabel(bool hidden) {
  isHiddenAddLabel_ = hidden;
  addLabel()->setHidden(hidden);
}

void MagnifierView::setHidden(bool hidden) {
  UIWindow::setHidden(hidden);
  layer()->setBorderColor(hidden ? UIColor::clearColor()->CGColor() : borderGrey(1));
}

void MagnifierView::drawRect(CGRect) {
  auto target = targetWindow_.lock();
  CGContextRef c = UIGraphicsGetCurrentContext();
  if (!target || !c) return;
  const CGRect f = frame();
  CGContextSaveGState(c);
  // Read from the last transform up: the target point goes to the origin, is scaled, then moves to
  // the loupe's middle. At width 110, scale 1.5 and target (200, 300), that point lands on (55,
  // 55) and its neighbour (210, 300) on (70, 55).
  CGContextTranslateCTM(c, f.size.width / 2, f.size.height / 2);
  CGContextScaleCTM(c, magnification_, magnification_);
  CGContextTranslateCTM(c, -targetPoint_.x, -targetPoint_.y);
  target->layer()->renderInContext(c);
  CGContextRestoreGState(c);
}
