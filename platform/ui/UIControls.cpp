/*
 * Draws and runs a slider, a segmented control, a progress bar and a spinner. The two controls get
 * their touches through UIControl's tracking hooks, turn the position into a value or an index,
 * and send ValueChanged from there; setters called by code redraw without sending. The slider uses
 * the same track and thumb rectangles for drawing and for touches, so the two agree. The progress
 * bar resizes a child view, and the spinner advances through delayed blocks on the main queue that
 * each schedule the next.
 */
#include "platform/ui/UIControls.h"

#include "platform/foundation/Dispatch.h"
#include "platform/graphics/UIBezierPath.h"
#include "platform/graphics/UIGraphics.h"

#include <algorithm>
#include <cmath>

// ---- slider ----

UISlider::UISlider(CGRect frame) : UIControl(frame) {
  setOpaque(false);
  // Redraw mode has the content drawn again when the bounds change, rather than stretched.
  setContentMode(UIViewContentModeRedraw);
}

// Not a number is no value and no bound: it would slip through the clamp.
void UISlider::setValue(float v, bool) {
  if (std::isnan(v)) return;
  // std::clamp needs a low bound that is not above the high one. With the range 0 to 1, a value of
  // 1.5 becomes 1.
  value_ = std::clamp(v, std::min(min_, max_), std::max(min_, max_));
  setNeedsDisplay();
}

// A minimum above the maximum pulls the maximum along: on 0 to 1, a minimum of 5 gives 5 to 5 and
// the value 5. Set the value after the bounds: 50 set on 0 to 1 is cut to 1 and stays 1 when the
// maximum later becomes 100.
void UISlider::setMinimumValue(float v) {
  if (std::isnan(v)) return;
  min_ = v;
  if (max_ < min_) max_ = min_;
  setValue(value_);
}

void UISlider::setMaximumValue(float v) {
  if (std::isnan(v)) return;
  max_ = v;
  // The mirror case: on 1 to 100, a maximum of 0 moves the minimum to 0 as well.
  if (min_ > max_) min_ = max_;
  setValue(value_);
}

void UISlider::setThumbImage(std::shared_ptr<UIImage> image, UIControlState state) {
  thumbs_[state] = std::move(image);
  setNeedsDisplay();
}

// Looks for the exact combination of state bits, then for the normal image. Highlighted and
// selected (5) doesn't find an image stored for highlighted (1). A stored null counts as none; a
// null result makes drawRect paint a round thumb.
std::shared_ptr<UIImage> UISlider::thumbImageForState(UIControlState state) const {
  auto it = thumbs_.find(state);
  if (it != thumbs_.end() && it->second) return it->second;
  it = thumbs_.find(UIControlStateNormal);
  return it != thumbs_.end() ? it->second : nullptr;
}

// A strip 4 high, 2 in from either side: bounds of 200 by 31 give x 2, y 13.5, width 196.
CGRect UISlider::trackRectForBounds(CGRect b) const {
  return CGRectMake(b.origin.x + 2, b.origin.y + (b.size.height - 4) / 2, std::max(0.0, b.size.width - 4), 4);
}

CGRect UISlider::thumbRectForBounds(CGRect b, CGRect track, float value) const {
  auto img = thumbImageForState(state());
  const CGSize t = img ? img->size() : CGSizeMake(28, 28);
  const float range = max_ - min_;
  // An empty range puts the thumb at the left end instead of dividing by zero.
  const double f = range > 0 ? (value - min_) / range : 0;
  // The -2 and +4 undo the track's inset, so the thumb travels the full width. With bounds 200
  // wide and a thumb of 28, x runs from 0 to 172, and a value halfway gives 86.
  const double x = track.origin.x - 2 + f * (track.size.width + 4 - t.width);
  return CGRectMake(x, b.origin.y + (b.size.height - t.height) / 2, t.width, t.height);
}

// The inverse of thumbRectForBounds: it places the thumb's centre under the finger, less
// grabOffset_. With the same 200 and 28, a finger at 100 gives (100 - 14) / 172 = 0.5. A change to
// one formula needs the same change in the other.
void UISlider::track(UITouch* touch, bool send) {
  const CGRect b = bounds();
  const CGRect tr = trackRectForBounds(b);
  const CGRect th = thumbRectForBounds(b, tr, value_);
  const CGFloat x = touch->locationInView(std::static_pointer_cast<UIView>(shared_from_this())).x - grabOffset_;
  const double span = tr.size.width + 4 - th.size.width;
  // A thumb as wide as the bounds or wider leaves no travel, so the value goes to the minimum.
  const double f = span > 0 ? (x - (tr.origin.x - 2) - th.size.width / 2) / span : 0;
  const float old = value_;
  setValue(float(min_ + std::clamp(f, 0.0, 1.0) * (max_ - min_)));
  // Compared after clamping, so dragging on past an end sends nothing more.
  if (send && value_ != old) sendActionsForControlEvents(UIControlEventValueChanged);
}

// The thumb can be taken up to 10 points outside its edge. Taken 5 right of its centre, it stores
// an offset of 5 and the value doesn't jump; a touch elsewhere stores 0 and brings the centre to
// the finger. The offset must be set before track, which subtracts it.
bool UISlider::beginTrackingWithTouch(UITouch* touch, UIEvent*) {
  const CGRect b = bounds();
  const CGRect th = thumbRectForBounds(b, trackRectForBounds(b), value_);
  const CGPoint p = touch->locationInView(std::static_pointer_cast<UIView>(shared_from_this()));
  // Grabbing the thumb keeps it under the finger where it was taken.
  grabOffset_ = CGRectContainsPoint(CGRectInset(th, -10, -10), p) ? float(p.x - (th.origin.x + th.size.width / 2)) : 0;
  track(touch, continuous_);
  return true;
}

bool UISlider::continueTrackingWithTouch(UITouch* touch, UIEvent*) {
  track(touch, continuous_);
  return true;
}

void UISlider::endTrackingWithTouch(UITouch* touch, UIEvent*) {
  const float before = value_;
  if (touch) track(touch, continuous_);
  // When not continuous, the drag has moved the value silently, so this send is the one that
  // reports it, even if the value ended where it began.
  if (!continuous_ || value_ != before) sendActionsForControlEvents(UIControlEventValueChanged);
}

void UISlider::drawRect(CGRect) {
  CGContextRef c = UIGraphicsGetCurrentContext();
  const CGRect b = bounds();
  const CGRect tr = trackRectForBounds(b);
  const CGRect th = thumbRectForBounds(b, tr, value_);
  const CGFloat split = th.origin.x + th.size.width / 2;
  auto maxC = maxTrack_ ? maxTrack_ : UIColor::colorWithRed(0.47, 0.47, 0.5, 0.2);
  auto minC = minTrack_ ? minTrack_ : tintColor();
  CGContextSetFillColorWithColor(c, maxC->CGColor());
  CGContextFillRect(c, tr);
  CGContextSetFillColorWithColor(c, minC->CGColor());
  // The filled part is painted over the full track and ends at the thumb's centre, which the thumb
  // then covers.
  CGContextFillRect(c, CGRectMake(tr.origin.x, tr.origin.y, std::max(0.0, split - tr.origin.x), tr.size.height));
  if (auto img = thumbImageForState(state())) {
    img->drawInRect(th);
  } else {
    // The saved state keeps the shadow from reaching anything drawn after the thumb.
    CGContextSaveGState(c);
    // Core Graphics doesn't apply the current transform to shadow offsets, so the scale is
    // multiplied in: at scale 2 the offset is -6.
    CGContextSetShadowWithColor(c, CGSizeMake(0, -3 * UIGraphics_mainScreenScale()), 4, CGColorCreateGenericRGB(0, 0, 0, 0.25));
    CGContextSetFillColorWithColor(c, (thumbTint_ ? thumbTint_ : UIColor::whiteColor())->CGColor());
    CGContextFillEllipseInRect(c, th);
    CGContextRestoreGState(c);
  }
}

// ---- segmented control ----

UISegmentedControl::UISegmentedControl(const std::vector<std::string>& items) : UIControl(CGRectZero), titles_(items) {
  setOpaque(false);
  setContentMode(UIViewContentModeRedraw);
  // Starts at 60 points a segment, so two titles give 120 by 32; an empty list is sized as one
  // segment.
  setFrame(CGRectMake(0, 0, std::max<double>(1, double(items.size())) * 60, 32));
}

void UISegmentedControl::setSelectedSegmentIndex(NSInteger i) {
  // An index outside the titles clears the selection: with two segments, 2 becomes -1.
  selected_ = i >= 0 && size_t(i) < titles_.size() ? i : UISegmentedControlNoSegment;
  setNeedsDisplay();
}

void UISegmentedControl::setTitle(const std::string& title, NSUInteger segment) {
  if (segment < titles_.size()) titles_[segment] = title;
  setNeedsDisplay();
  invalidateIntrinsicContentSize();
}

void UISegmentedControl::insertSegmentWithTitle(const std::string& title, NSUInteger segment, bool) {
  // A position past the end appends.
  segment = std::min<NSUInteger>(segment, titles_.size());
  titles_.insert(titles_.begin() + long(segment), title);
  // Keeps the same title selected: with 1 selected, inserting at 0 or 1 moves the selection to 2,
  // and inserting at 2 leaves it. No selection (-1) stays as it is.
  if (selected_ >= NSInteger(segment)) ++selected_;
  setNeedsDisplay();
  invalidateIntrinsicContentSize();
}

void UISegmentedControl::removeAllSegments() {
  titles_.clear();
  selected_ = UISegmentedControlNoSegment;
  setNeedsDisplay();
}

void UISegmentedControl::setTitleTextAttributes(const NSAttributes& a, UIControlState state) {
  attributes_[state] = a;
  setNeedsDisplay();
  invalidateIntrinsicContentSize();
}

NSAttributes UISegmentedControl::titleTextAttributesForState(UIControlState state) const {
  auto it = attributes_.find(state);
  return it != attributes_.end() ? it->second : NSAttributes{};
}

// Three segments across 300 are 100 wide each, so x 150 gives 1. The upper limit guards against
// rounding at the right edge. The bounds are strict here, without the slop of UIControl, so a
// finger lifted just outside sends TouchUpInside but selects nothing.
NSInteger UISegmentedControl::segmentAtPoint(CGPoint p) const {
  const CGRect b = bounds();
  if (titles_.empty() || !CGRectContainsPoint(b, p)) return UISegmentedControlNoSegment;
  const double w = b.size.width / double(titles_.size());
  return std::min<NSInteger>(NSInteger((p.x - b.origin.x) / w), NSInteger(titles_.size()) - 1);
}

CGSize UISegmentedControl::intrinsicContentSize() const {
  NSAttributes a = titleTextAttributesForState(UIControlStateNormal);
  if (!a.font) a.font = UIFont::systemFontOfSize(13);
  double widest = 0;
  for (auto& t : titles_) widest = std::max(widest, NSString_sizeWithAttributes(t, a).width);
  // Every segment gets the width of the widest title plus 24: a widest of 40.2 with two titles
  // gives 128.4, rounded up to 129.
  return {std::ceil((widest + 24) * double(std::max<size_t>(1, titles_.size()))), 32};
}

void UISegmentedControl::endTrackingWithTouch(UITouch* touch, UIEvent*) {
  if (!touch) return;
  const NSInteger i = segmentAtPoint(touch->locationInView(std::static_pointer_cast<UIView>(shared_from_this())));
  if (i == UISegmentedControlNoSegment || i == selected_) return;
  // Selected before sending, so actions read the new index.
  setSelectedSegmentIndex(i);
  sendActionsForControlEvents(UIControlEventValueChanged);
}

void UISegmentedControl::drawRect(CGRect) {
  CGContextRef c = UIGraphicsGetCurrentContext();
  const CGRect b = bounds();
  auto bg = UIBezierPath::bezierPathWithRoundedRect(b, 8);
  CGContextSetRGBFillColor(c, 0.463, 0.463, 0.502, 0.12);
  CGContextAddPath(c, bg->CGPath());
  CGContextFillPath(c);
  // Returning here also keeps the width below from being divided by zero.
  if (titles_.empty()) return;
  const double w = b.size.width / double(titles_.size());
  if (selected_ >= 0) {
    // With two segments across 200 and the second selected, the marker runs from 102 to 198.
    const CGRect s = CGRectInset(CGRectMake(b.origin.x + w * double(selected_), b.origin.y, w, b.size.height), 2, 2);
    auto p = UIBezierPath::bezierPathWithRoundedRect(s, 7);
    CGContextSetFillColorWithColor(c, (selectedTint_ ? selectedTint_ : UIColor::whiteColor())->CGColor());
    CGContextAddPath(c, p->CGPath());
    CGContextFillPath(c);
  }
  for (size_t i = 0; i < titles_.size(); ++i) {
    NSAttributes a = titleTextAttributesForState(UIControlStateNormal);
    if (NSInteger(i) == selected_) {
      // Only the font and text colour of the selected attributes are used; the rest comes from the
      // normal ones.
      NSAttributes sel = titleTextAttributesForState(UIControlStateSelected);
      if (sel.font) a.font = sel.font;
      if (sel.foregroundColor) a.foregroundColor = sel.foregroundColor;
    }
    // The default comes after the merge, so a font set for normal also serves the selected title,
    // without the semibold.
    if (!a.font) a.font = UIFont::systemFontOfSize(13, NSInteger(i) == selected_ ? UIFontWeightSemibold : UIFontWeightRegular);
    if (!a.foregroundColor) a.foregroundColor = UIColor::blackColor();
    auto style = std::make_shared<NSParagraphStyle>();
    style->alignment = NSTextAlignmentCenter;
    style->lineBreakMode = NSLineBreakByTruncatingTail;
    // Replaces a paragraph style given in the attributes.
    a.paragraphStyle = style;
    const CGFloat lh = a.font->lineHeight();
    NSString_drawInRect(titles_[i], CGRectMake(b.origin.x + w * double(i) + 4, b.origin.y + (b.size.height - lh) / 2, w - 8, lh + 0.5), a);
  }
}

// ---- progress view ----

UIProgressView::UIProgressView(UIProgressViewStyle style) : UIView(CGRectMake(0, 0, 150, 4)), style_(style) {
  setClipsToBounds(true);
  bar_ = std::make_shared<UIView>();
  addSubview(bar_);
  setBackgroundColor(UIColor::colorWithRed(0.47, 0.47, 0.5, 0.2));
  bar_->setBackgroundColor(tintColor());
}

void UIProgressView::setProgress(float p, bool animated) {
  // Not a number (a ratio of nothing to nothing) leaves the bar as it was,
  // as the slider does with its value.
  if (std::isnan(p)) return;
  // Stored before the bar moves, so that a layout pass works from the new value: 0.5 on a width of
  // 150 gives a bar of 75.
  progress_ = std::clamp(p, 0.0f, 1.0f);
  const CGRect b = bounds();
  const CGRect f = CGRectMake(b.origin.x, b.origin.y, b.size.width * double(progress_), b.size.height);
  if (animated) {
    // Only the end moves: the bar takes the track's height and place at once
    // (before the first layout it has none).
    UIView::performWithoutAnimation([&] { bar_->setFrame({f.origin, {bar_->frame().size.width, f.size.height}}); });
    UIView::animateWithDuration(0.25, [&] { bar_->setFrame(f); });
  } else {
    UIView::performWithoutAnimation([&] { bar_->setFrame(f); });
  }
}

void UIProgressView::setProgressTintColor(UIColor::Ref c) {
  progressTint_ = std::move(c);
  // A null colour returns the bar to the tint colour, which tintColorDidChange then keeps current.
  bar_->setBackgroundColor(progressTint_ ? progressTint_ : tintColor());
}

void UIProgressView::setTrackTintColor(UIColor::Ref c) {
  trackTint_ = std::move(c);
  setBackgroundColor(trackTint_ ? trackTint_ : UIColor::colorWithRed(0.47, 0.47, 0.5, 0.2));
}

void UIProgressView::tintColorDidChange() {
  if (!progressTint_) bar_->setBackgroundColor(tintColor());
}

void UIProgressView::layoutSubviews() {
  UIView::layoutSubviews();
  const CGRect b = bounds();
  // The bar's width is a share of the bounds, so it must be worked out again when they change.
  bar_->setFrame(CGRectMake(b.origin.x, b.origin.y, b.size.width * double(progress_), b.size.height));
}

// ---- activity indicator ----

UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style)
    : UIView(CGRectZero), style_(style) {
  setOpaque(false);
  // Touches go past the spinner to the views behind it.
  setUserInteractionEnabled(false);
  const CGSize s = intrinsicContentSize();
  setFrame({{0, 0}, s});
  setHidden(true);
}

CGSize UIActivityIndicatorView::intrinsicContentSize() const {
  const bool large = style_ == UIActivityIndicatorViewStyleLarge || style_ == UIActivityIndicatorViewStyleWhiteLarge;
  return large ? CGSizeMake(37, 37) : CGSizeMake(20, 20);
}

void UIActivityIndicatorView::setHidesWhenStopped(bool h) {
  hidesWhenStopped_ = h;
  // While it turns, the new setting waits for stopAnimating.
  if (!animating_) setHidden(h);
}

void UIActivityIndicatorView::startAnimating() {
  // A second start would otherwise begin a second chain of ticks and double the speed.
  if (animating_) return;
  animating_ = true;
  setHidden(false);
  ++generation_;
  tick();
}

void UIActivityIndicatorView::stopAnimating() {
  animating_ = false;
  // A block still waiting holds the old number and ends when it fires. Without this, a stop and
  // start within a twelfth of a second could leave two chains running.
  ++generation_;
  if (hidesWhenStopped_) setHidden(true);
}

void UIActivityIndicatorView::tick() {
  // Without a shared_ptr owner there is nothing to hold weakly, so a start made that early sets
  // animating_ but schedules no tick.
  if (!animating_ || weak_from_this().expired()) return;
  std::weak_ptr<UIActivityIndicatorView> weak = std::static_pointer_cast<UIActivityIndicatorView>(shared_from_this());
  const unsigned long gen = generation_;
  // Twelve steps a second over twelve spokes make about one turn a second. The block holds the
  // view weakly, so a waiting tick doesn't keep it alive.
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(NSEC_PER_SEC / 12)), dispatch_get_main_queue(), [weak, gen] {
    auto self = weak.lock();
    if (!self || self->generation_ != gen || !self->animating_) return;
    self->step_ = (self->step_ + 1) % 12;
    self->setNeedsDisplay();
    self->tick();
  });
}

void UIActivityIndicatorView::drawRect(CGRect) {
  CGContextRef c = UIGraphicsGetCurrentContext();
  const CGRect b = bounds();
  const bool white = style_ == UIActivityIndicatorViewStyleWhite || style_ == UIActivityIndicatorViewStyleWhiteLarge;
  auto colour = color_ ? color_ : white ? UIColor::whiteColor() : UIColor::grayColor();
  const CGPoint mid{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  const CGFloat r = std::min(b.size.width, b.size.height) / 2;
  CGContextSetLineWidth(c, std::max(1.5, r / 5));
  CGContextSetLineCap(c, kCGLineCapRound);
  for (int i = 0; i < 12; ++i) {
    const double a = (double(i) / 12) * 2 * M_PI - M_PI / 2;
    // The spoke at step_ is faintest and the one before it strongest: at step 3, spoke 3 has alpha
    // 0.25 and spoke 2 has 0.25 + 0.75 * 11/12 = 0.94. Adding 12 keeps the remainder from going
    // negative.
    const double fade = double((i - step_ + 12) % 12) / 12;
    CGContextSetStrokeColorWithColor(c, colour->colorWithAlphaComponent(0.25 + 0.75 * fade)->CGColor());
    CGContextMoveToPoint(c, mid.x + std::cos(a) * r * 0.5, mid.y + std::sin(a) * r * 0.5);
    CGContextAddLineToPoint(c, mid.x + std::cos(a) * r * 0.9, mid.y + std::sin(a) * r * 0.9);
    CGContextStrokePath(c);
  }
}
