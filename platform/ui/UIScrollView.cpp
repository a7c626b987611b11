/*
 * Scrolls by moving the bounds origin: drags, wheel turns, timed glides and free deceleration all
 * go through setContentOffset(p), which informs the subclass hook, the bars, the delegate and the
 * observers in that order. A pan sets the offset while it lasts and on release picks a glide, a
 * deceleration or rest. Motion runs on one-shot main-queue timers: schedule() books a tick, tick()
 * moves the content and books the next, and raising generation_ makes booked ticks do nothing. The
 * bars fade on a timer chain of their own, guarded by fadeGeneration_.
 */
#include "platform/ui/UIScrollView.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/UIGestureRecognizer.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kTick = 1.0 / 60;
constexpr double kGlide = 0.3;
constexpr CGFloat kStopSpeed = 10;       // points per second
constexpr CGFloat kPageFlickSpeed = 300;  // a flick this fast turns the page

// Past the edge a drag moves the content at half the finger's speed.
CGFloat rubber(CGFloat v, CGFloat lo, CGFloat hi) {
  // With lo = 0 and hi = 100, -40 becomes -20 and 140 becomes 120.
  if (v < lo) return lo - (lo - v) / 2;
  if (v > hi) return hi + (v - hi) / 2;
  return v;
}
// Fast at first, then slowing: at half the time, t = 0.5, 0.75 of the way is done.
CGFloat easeOut(double t) { return 1 - (1 - t) * (1 - t); }

// Indicator bars: thickness, gap to the edge, shortest length, how long they
// stay after the scrolling stops and how long they take to fade.
constexpr CGFloat kBarThickness = 3;
constexpr CGFloat kBarMargin = 3;
constexpr CGFloat kBarMinLength = 36;
constexpr double kBarHold = 0.5;
constexpr double kBarFade = 0.25;
// Above any subview's layer, whatever order the subviews take.
constexpr CGFloat kBarZ = 1e9;
}  // namespace

UIScrollView::UIScrollView(CGRect frame) : UIView(frame) {
  setClipsToBounds(true);
  pan_ = std::make_shared<UIPanGestureRecognizer>();
  // No shared pointer to this view exists yet in the constructor, and one held by the recognizer
  // would form a cycle with pan_, so the callback captures the raw pointer.
  pan_->addTarget([this](UIGestureRecognizer* g) { handlePan(static_cast<UIPanGestureRecognizer*>(g)); });
  addGestureRecognizer(pan_);
  registerObservableKey("contentOffset", [this] { return std::any(contentOffset()); });
}

UIScrollView::~UIScrollView() { ++generation_; }

void UIScrollView::setScrollEnabled(bool e) {
  scrollEnabled_ = e;
  pan_->setEnabled(e);
}

void UIScrollView::setContentSize(CGSize s) {
  // Negative sizes become zero. The offset is not pulled back inside here;
  // keepOffsetInsideContent() does that.
  contentSize_ = {std::max(0.0, s.width), std::max(0.0, s.height)};
  contentOffsetDidChange();
  if (indicatorOpacity_ > 0) placeIndicators();
}

void UIScrollView::setContentInset(UIEdgeInsets in) {
  contentInset_ = in;
  contentOffsetDidChange();
}

UIEdgeInsets UIScrollView::adjustedContentInset() const {
  UIEdgeInsets in = contentInset_;
  if (adjustment_ == UIScrollViewContentInsetAdjustmentAutomatic) {
    const UIEdgeInsets safe = safeAreaInsets();
    // When neither axis scrolls, the top and bottom safe area still count; left and right count
    // only when that axis scrolls.
    if (scrollsVertically() || !scrollsHorizontally()) {
      in.top += safe.top;
      in.bottom += safe.bottom;
    }
    if (scrollsHorizontally()) {
      in.left += safe.left;
      in.right += safe.right;
    }
  }
  return in;
}

CGPoint UIScrollView::minContentOffset() const {
  const UIEdgeInsets in = adjustment_ == UIScrollViewContentInsetAdjustmentNever ? contentInset_ : adjustedContentInset();
  // A top inset of 20 lets the content rest 20 points below the top edge, at y = -20.
  return {-in.left, -in.top};
}

CGPoint UIScrollView::maxContentOffset() const {
  const UIEdgeInsets in = adjustment_ == UIScrollViewContentInsetAdjustmentNever ? contentInset_ : adjustedContentInset();
  const CGSize b = bounds().size;
  const CGPoint lo = minContentOffset();
  // Not less than the minimum, as std::clamp needs lo <= hi. Content 300 high in a view of 500
  // without insets gives max(0, -200) = 0, a single resting place.
  return {std::max(lo.x, contentSize_.width + in.right - b.width), std::max(lo.y, contentSize_.height + in.bottom - b.height)};
}

CGPoint UIScrollView::offsetCentring(const CGRect& r) const {
  // A view 500 high with a top inset of 100 and a rect centred at y = 1000 gives 1000 - 200 - 100
  // = 700: the centre shows 300 points down, midway between 100 and 500. The result is not
  // clamped.
  const UIEdgeInsets in = adjustedContentInset();
  const CGSize b = bounds().size;
  return {CGRectGetMidX(r) - (b.width - in.left - in.right) / 2 - in.left,
          CGRectGetMidY(r) - (b.height - in.top - in.bottom) / 2 - in.top};
}

bool UIScrollView::scrollsHorizontally() const {
  // Tests the plain contentInset_, because adjustedContentInset() calls this method and using it
  // here would recurse without end.
  return alwaysBounceHorizontal_ || contentSize_.width + contentInset_.left + contentInset_.right > bounds().size.width;
}
bool UIScrollView::scrollsVertically() const {
  return alwaysBounceVertical_ || contentSize_.height + contentInset_.top + contentInset_.bottom > bounds().size.height;
}

CGPoint UIScrollView::clamped(CGPoint p) const {
  const CGPoint lo = minContentOffset(), hi = maxContentOffset();
  return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

void UIScrollView::setContentOffset(CGPoint p) {
  CGRect b = bounds();
  if (b.origin.x == p.x && b.origin.y == p.y) return;
  b.origin = p;
  // The registered getter reads the live bounds, so this must come before setBounds while the old
  // offset is still there to read.
  willChangeValueForKey("contentOffset");
  UIView::setBounds(b);
  contentOffsetDidChange();
  // Programmatic jumps do not show the bars; drags and motion on the clock do.
  if (dragging_ || motion_ != Motion::None) showIndicators();
  else if (indicatorOpacity_ > 0) placeIndicators();
  if (auto d = delegate()) d->scrollViewDidScroll(this);
  // As the platform's observing wraps the setter: observers hear after the delegate.
  didChangeValueForKey("contentOffset");
}

void UIScrollView::keepOffsetInsideContent() {
  // A drag or a motion on the clock brings the offset back itself.
  if (dragging_ || motion_ != Motion::None) return;
  const CGPoint off = contentOffset(), hi = maxContentOffset();
  // Only the far end is enforced; an offset before the start stays. When content in a view 400
  // high shrinks from 1000 to 600, an offset of 600 comes back to 200.
  const CGPoint p{std::min(off.x, hi.x), std::min(off.y, hi.y)};
  if (p != off) setContentOffset(p);
}

void UIScrollView::setContentOffset(CGPoint p, bool animated) {
  // A motion left running would overwrite the new offset on its next tick. An animation cut short
  // this way does not report its end to the delegate.
  stopMotion();
  if (!animated) {
    setContentOffset(p);
    return;
  }
  animateTo(p, kGlide, false);
}

void UIScrollView::stopMotion() {
  const bool wasMoving = motion_ != Motion::None;
  motion_ = Motion::None;
  decelerating_ = false;
  // Ticks already booked carry the old number and drop out; clearing scheduled_ lets the next
  // motion book its own at once.
  ++generation_;
  scheduled_ = false;
  if (wasMoving && !dragging_) fadeIndicatorsLater();
}

void UIScrollView::animateTo(CGPoint target, double duration, bool asDeceleration) {
  // Both kinds move alike; they differ in what isDecelerating() says and in which delegate call
  // marks the end.
  motion_ = asDeceleration ? Motion::Glide : Motion::ScrollAnimation;
  decelerating_ = asDeceleration;
  glideFrom_ = contentOffset();
  glideTo_ = target;
  glideStart_ = Clock::now();
  glideDuration_ = duration;
  schedule();
}

void UIScrollView::schedule() {
  if (scheduled_) return;
  scheduled_ = true;
  lastTick_ = Clock::now();
  // Held weakly, so a pending tick does not keep a discarded view alive.
  std::weak_ptr<UIView> weak = std::static_pointer_cast<UIView>(weak_from_this().lock());
  const uint64_t gen = generation_;
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(kTick * NSEC_PER_SEC)), dispatch_get_main_queue(), [weak, gen] {
    auto v = std::static_pointer_cast<UIScrollView>(weak.lock());
    if (!v || v->generation_ != gen) return;
    v->scheduled_ = false;
    v->tick();
  });
}

void UIScrollView::tick() {
  const double now = Clock::now();
  if (motion_ == Motion::Glide || motion_ == Motion::ScrollAnimation) {
    // Progress comes from the clock, not from a count of ticks, so a late timer does not stretch
    // the glide. A zero duration arrives in one tick.
    const double t = glideDuration_ > 0 ? std::min(1.0, (now - glideStart_) / glideDuration_) : 1.0;
    const CGFloat e = easeOut(t);
    setContentOffset({glideFrom_.x + (glideTo_.x - glideFrom_.x) * e, glideFrom_.y + (glideTo_.y - glideFrom_.y) * e});
    if (t < 1) return schedule();
    const bool wasScrollAnimation = motion_ == Motion::ScrollAnimation;
    // Cleared before the delegate hears, so that an animation it starts in the callback stays in
    // force.
    motion_ = Motion::None;
    if (wasScrollAnimation) {
      fadeIndicatorsLater();
      if (auto d = delegate()) d->scrollViewDidEndScrollingAnimation(this);
    } else {
      finishDeceleration();
    }
    return;
  }
  if (motion_ != Motion::Decelerate) return;
  const double dt = now - lastTick_;
  // The rate is per millisecond: at 0.998 a tick of 1/60 s keeps 0.998^16.7, about 0.967 of the
  // speed, and longer ticks lose more in proportion to their length.
  const CGFloat keep = std::pow(decelerationRate_, dt * 1000);
  velocity_ = {velocity_.x * keep, velocity_.y * keep};
  CGPoint p = contentOffset();
  p.x += velocity_.x * dt;
  p.y += velocity_.y * dt;
  const CGPoint c = clamped(p);
  if (c.x != p.x || c.y != p.y) {
    // Hit an edge: overshoot a little when bouncing, then settle at the edge.
    setContentOffset(bounces_ ? p : c);
    // Still counted as deceleration, so the delegate gets scrollViewDidEndDecelerating once the
    // content has settled.
    return animateTo(c, bounces_ ? kGlide : 0, true);
  }
  setContentOffset(p);
  if (std::hypot(velocity_.x, velocity_.y) < kStopSpeed) {
    motion_ = Motion::None;
    return finishDeceleration();
  }
  schedule();
}

void UIScrollView::finishDeceleration() {
  decelerating_ = false;
  motion_ = Motion::None;
  fadeIndicatorsLater();
  if (auto d = delegate()) d->scrollViewDidEndDecelerating(this);
}

bool UIScrollView::gestureRecognizerShouldBegin(UIGestureRecognizer* g) {
  if (g != pan_.get()) return UIView::gestureRecognizerShouldBegin(g);
  const CGPoint t = pan_->translationInView(nullptr);
  // The larger part of the movement decides: (12, 5) is a horizontal drag. An exact diagonal is
  // accepted.
  if (std::fabs(t.x) > std::fabs(t.y)) return scrollsHorizontally();
  if (std::fabs(t.y) > std::fabs(t.x)) return scrollsVertically();
  return true;
}

bool UIScrollView::scrollWheel(CGVector points) {
  if (!scrollEnabled_ || dragging_) return false;
  const CGPoint lo = minContentOffset(), hi = maxContentOffset();
  // Wheel points are positive towards the start of the content, offsets grow towards its end, so
  // the sign turns.
  CGFloat dx = -points.dx, dy = -points.dy;
  if (!scrollsHorizontally()) dx = 0;
  if (!scrollsVertically()) dy = 0;
  // Turns made during a scroll animation add to its target, not to the offset in passing, so quick
  // turns add up.
  const CGPoint from = motion_ == Motion::ScrollAnimation ? glideTo_ : contentOffset();
  CGPoint to{std::clamp(from.x + dx, lo.x, hi.x), std::clamp(from.y + dy, lo.y, hi.y)};
  if (paging_) {
    const CGSize page = bounds().size;
    bool turns = false;
    // The page the turns head for along one axis, once they add up to a
    // notch (started again when turned back); `at` where they cannot move.
    auto turn = [&turns](CGFloat at, CGFloat d, CGFloat& pending, CGFloat size, CGFloat l, CGFloat h) {
      if (d == 0 || size <= 0) return at;
      // One page on from the nearest: at 400 with pages of 375, a forward turn rounds to page 1
      // and heads for 750, or for the end if that comes first.
      const CGFloat next = std::clamp((std::round(at / size) + (d > 0 ? 1 : -1)) * size, l, h);
      if (next == at) return at;
      turns = true;
      if ((d > 0) != (pending > 0)) pending = 0;
      pending += d;
      if (std::fabs(pending) < UIWheelNotchPoints - 1e-6) return at;  // steps of a third add up to one
      pending = 0;
      return next;
    };
    to = {turn(from.x, dx, wheelPending_.dx, page.width, lo.x, hi.x),
          turn(from.y, dy, wheelPending_.dy, page.height, lo.y, hi.y)};
    // False only when neither axis has a page to go to. A part of a notch still counts as taken,
    // which keeps a scroll view around this one from moving meanwhile.
    if (!turns) return false;
    if (to != from) setContentOffset(to, true);
    return true;
  }
  if (to == from) return false;
  stopMotion();
  setContentOffset(to);
  // The jump above does not bring up the bars by itself.
  flashScrollIndicators();
  return true;
}

void UIScrollView::handlePan(UIPanGestureRecognizer* pan) {
  // A delegate callback may take this view off the screen and let go of it;
  // the rest of the step still runs on it.
  auto keep = weak_from_this().lock();
  // Movement is measured in the superview, since this view's own coordinates shift as its bounds
  // origin moves.
  auto ref = superview();
  switch (pan->state()) {
    case UIGestureRecognizerStateBegan: {
      // Stopped first, so the offset remembered below stays put. Any fade this books is called off
      // by showIndicators().
      stopMotion();
      tracking_ = dragging_ = true;
      dragStartOffset_ = contentOffset();
      showIndicators();
      if (auto d = delegate()) d->scrollViewWillBeginDragging(this);
      // The movement that made the pan begin already counts as its first step.
      [[fallthrough]];
    }
    case UIGestureRecognizerStateChanged: {
      const CGPoint t = pan->translationInView(ref);
      const CGPoint lo = minContentOffset(), hi = maxContentOffset();
      // Reckoned from the start of the drag, not from the last step, so the halving past an edge
      // does not compound and a finger that returns retraces the same offsets.
      CGPoint p = dragStartOffset_;
      if (scrollsHorizontally()) p.x -= t.x;
      if (scrollsVertically()) p.y -= t.y;
      p = bounces_ ? CGPoint{rubber(p.x, lo.x, hi.x), rubber(p.y, lo.y, hi.y)} : clamped(p);
      setContentOffset(p);
      break;
    }
    case UIGestureRecognizerStateEnded:
    // A cancelled pan settles like a finished one, so the content is not left past an edge.
    case UIGestureRecognizerStateCancelled: {
      tracking_ = dragging_ = false;
      CGPoint v = pan->velocityInView(ref);
      v = {scrollsHorizontally() ? -v.x : 0, scrollsVertically() ? -v.y : 0};
      const CGPoint here = contentOffset();
      CGPoint target = clamped(here);
      bool glide = false;
      if (paging_) {
        const CGSize page = bounds().size;
        auto settle = [&](CGFloat off, CGFloat start, CGFloat vel, CGFloat size, CGFloat lo, CGFloat hi) {
          if (size <= 0) return off;
          CGFloat base = std::round(start / size);
          CGFloat idx = std::round(off / size);
          // A flick turns one page from where the drag began. Dragged from 375 to 450 with pages
          // of 375, a slow release rounds 1.2 to page 1 and returns to 375; at speed 400 it goes
          // on to 750.
          if (vel > kPageFlickSpeed) idx = base + 1;
          else if (vel < -kPageFlickSpeed) idx = base - 1;
          return std::clamp(idx * size, lo, hi);
        };
        const CGPoint lo = minContentOffset(), hi = maxContentOffset();
        target = {settle(here.x, dragStartOffset_.x, v.x, page.width, lo.x, hi.x),
                  settle(here.y, dragStartOffset_.y, v.y, page.height, lo.y, hi.y)};
        glide = target.x != here.x || target.y != here.y;
      } else if (target.x != here.x || target.y != here.y) {
        glide = true;  // spring back inside
      }
      const bool moving = !glide && std::hypot(v.x, v.y) >= kStopSpeed;
      // Told before the motion is set up, so isDecelerating() is still false during this call.
      if (auto d = delegate()) d->scrollViewDidEndDragging(this, glide || moving);
      if (glide) {
        animateTo(target, kGlide, true);
      } else if (moving) {
        motion_ = Motion::Decelerate;
        decelerating_ = true;
        velocity_ = v;
        schedule();
      } else {
        fadeIndicatorsLater();
      }
      break;
    }
    default:
      break;
  }
}

// ---- indicators ----

void UIScrollView::setShowsVerticalScrollIndicator(bool s) {
  showsVertical_ = s;
  // Hidden bars need no work now; they take up the new setting when next shown.
  if (indicatorOpacity_ > 0) placeIndicators();
}

void UIScrollView::setShowsHorizontalScrollIndicator(bool s) {
  showsHorizontal_ = s;
  if (indicatorOpacity_ > 0) placeIndicators();
}

void UIScrollView::setIndicatorStyle(UIScrollViewIndicatorStyle s) {
  indicatorStyle_ = s;
  if (indicatorOpacity_ > 0) placeIndicators();
}

void UIScrollView::setScrollIndicatorInsets(UIEdgeInsets in) {
  indicatorInsets_ = in;
  if (indicatorOpacity_ > 0) placeIndicators();
}

void UIScrollView::flashScrollIndicators() {
  showIndicators();
  // While something moves, the end of that drag or motion books the fade.
  if (!dragging_ && motion_ == Motion::None) fadeIndicatorsLater();
}

void UIScrollView::showIndicators() {
  ++fadeGeneration_;  // a pending fade no longer applies
  indicatorOpacity_ = 1;
  placeIndicators();
}

void UIScrollView::placeIndicators() {
  const bool vertical = showsVertical_ && scrollsVertically() && indicatorOpacity_ > 0;
  const bool horizontal = showsHorizontal_ && scrollsHorizontally() && indicatorOpacity_ > 0;
  // The bars are sublayers of the scrolling layer, whose visible part starts at the offset, so
  // their frames include it and must be set anew whenever it changes.
  const CGRect b = bounds();
  const UIEdgeInsets in = adjustment_ == UIScrollViewContentInsetAdjustmentNever ? contentInset_ : adjustedContentInset();
  const UIEdgeInsets ii = indicatorInsets_;
  const CGPoint lo = minContentOffset(), hi = maxContentOffset(), off = b.origin;
  UIColor::Ref color = indicatorStyle_ == UIScrollViewIndicatorStyleWhite   ? UIColor::colorWithWhite(1, 0.5)
                       : indicatorStyle_ == UIScrollViewIndicatorStyleBlack ? UIColor::colorWithWhite(0, 0.5)
                                                                             : UIColor::colorWithWhite(0, 0.35);
  // Length by the visible fraction, place by the offset; pulled past an
  // edge the bar shortens.
  auto bar = [&](CGFloat trackStart, CGFloat trackLength, CGFloat visible, CGFloat extent, CGFloat o, CGFloat l,
                 CGFloat h, CGFloat& start, CGFloat& length) {
    if (trackLength <= 0) return false;
    // A view 500 high over 2000 of content has a track of 494 and a fraction of 0.25, so the bar
    // is 123.5 long. At offset 750 of 1500, progress 0.5 puts it 185.25 into the track.
    const CGFloat fraction = extent > 0 ? std::min(1.0, visible / extent) : 1.0;
    length = std::min(trackLength, std::max(kBarMinLength, trackLength * fraction));
    const CGFloat over = o < l ? l - o : (o > h ? o - h : 0);
    // Pulled 30 points past an edge, a bar of 123.5 shrinks to 93.5; it stops shrinking at 6, or
    // at its own length if that is less.
    length = std::max(std::min(length, kBarThickness * 2), length - over);
    const CGFloat progress = h > l ? std::clamp((o - l) / (h - l), 0.0, 1.0) : 0.0;
    start = trackStart + progress * (trackLength - length);
    return true;
  };
  auto apply = [&](CALayer::Ref& layer, bool want, CGRect frame) {
    if (!want) {
      if (layer) layer->setHidden(true);
      return;
    }
    if (!layer) {
      layer = std::make_shared<CALayer>();
      layer->setZPosition(kBarZ);
      layer->setCornerRadius(kBarThickness / 2);
      this->layer()->addSublayer(layer);
    }
    layer->setFrame(frame);
    layer->setBackgroundColor(color->CGColor());
    layer->setOpacity(indicatorOpacity_);
    layer->setHidden(false);
  };
  CGFloat start = 0, length = 0;
  // With both bars showing, each track ends 6 points earlier so that they do not meet in the
  // corner.
  const CGFloat crossRoom = kBarThickness + kBarMargin;
  bool v = vertical && bar(off.y + ii.top + kBarMargin,
                           b.size.height - ii.top - ii.bottom - 2 * kBarMargin - (horizontal ? crossRoom : 0),
                           b.size.height, contentSize_.height + in.top + in.bottom, off.y, lo.y, hi.y, start, length);
  apply(verticalIndicator_, v,
        {{off.x + b.size.width - ii.right - kBarMargin - kBarThickness, start}, {kBarThickness, length}});
  bool h = horizontal && bar(off.x + ii.left + kBarMargin,
                             b.size.width - ii.left - ii.right - 2 * kBarMargin - (vertical ? crossRoom : 0),
                             b.size.width, contentSize_.width + in.left + in.right, off.x, lo.x, hi.x, start, length);
  apply(horizontalIndicator_, h,
        {{start, off.y + b.size.height - ii.bottom - kBarMargin - kBarThickness}, {length, kBarThickness}});
}

void UIScrollView::fadeIndicatorsLater() {
  if (indicatorOpacity_ <= 0) return;
  fadeStart_ = Clock::now() + kBarHold;
  // The new number retires any fade already booked, so the hold starts over from now.
  fadeStepAfter(kBarHold, ++fadeGeneration_);
}

void UIScrollView::fadeStep() {
  const double t = (Clock::now() - fadeStart_) / kBarFade;
  // Half opacity comes 0.125 s after the hold ends. A timer that fires early gives a negative t,
  // which counts as 0.
  indicatorOpacity_ = t >= 1 ? 0.f : float(1 - std::max(0.0, t));
  placeIndicators();
  // At zero opacity placeIndicators() has just hidden both layers, and the chain ends here.
  if (indicatorOpacity_ > 0) fadeStepAfter(kTick, fadeGeneration_);
}

// A later showing or fade takes a new generation; this step then does nothing.
void UIScrollView::fadeStepAfter(double seconds, uint64_t gen) {
  std::weak_ptr<UIView> weak = std::static_pointer_cast<UIView>(weak_from_this().lock());
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(seconds * NSEC_PER_SEC)), dispatch_get_main_queue(),
                 [weak, gen] {
                   auto v = std::static_pointer_cast<UIScrollView>(weak.lock());
                   if (v && v->fadeGeneration_ == gen) v->fadeStep();
                 });
}
