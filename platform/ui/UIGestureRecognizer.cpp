/*
 * Turns raw touches into gestures and decides which recogniser wins when several watch the same
 * finger. deliverTouches takes one phase change at a time, hands it to the recognisers on those
 * touches first and to the hit views afterwards, so a gesture that wins can still take the touch
 * away from its view. The tap, pan, pinch and long-press classes measure movement and ask for a
 * state, and setState grants, refuses or postpones it by looking at the rivals found through the
 * touches. Lifted touches therefore stay in a recogniser until reset, which runs once its last
 * finger is up.
 */
#include "platform/ui/UIGestureRecognizer.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace {

// In points, measured on the centroid of the fingers. A pan begins at exactly 10, while a tap at
// exactly 10 still counts and fails only beyond it.
constexpr CGFloat kPanHysteresis = 10;
constexpr CGFloat kTapMovement = 10;
// Seconds. The pan trims its samples by it, and the pinch uses it to tell a rest before the lift
// from a lift in motion.
constexpr double kVelocityWindow = 0.1;

CGFloat distance(CGPoint a, CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool active(UIGestureRecognizerState s) {
  return s == UIGestureRecognizerStateBegan || s == UIGestureRecognizerStateChanged;
}

// A window-space vector in a view's coordinates.
CGPoint vectorInView(CGPoint v, const std::shared_ptr<UIView>& view) {
  if (!view) return v;
  // Converting both ends and subtracting cancels the view's position and keeps its scale and
  // rotation. For an unscaled view at (100, 50), the vector (20, 0) gives a = (-100, -50) and b =
  // (-80, -50), so (20, 0) again.
  const CGPoint a = view->convertPointFromView(CGPointZero, nullptr);
  const CGPoint b = view->convertPointFromView(v, nullptr);
  return {b.x - a.x, b.y - a.y};
}

CGPoint windowToView(CGPoint p, const std::shared_ptr<UIView>& view) {
  return view ? view->convertPointFromView(p, nullptr) : p;
}

bool simultaneous(UIGestureRecognizer* a, UIGestureRecognizer* b) {
  // One consent is enough. Each delegate is asked with its own recogniser as the first argument.
  if (auto d = a->delegate())
    if (d->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(a, b)) return true;
  if (auto d = b->delegate())
    if (d->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(b, a)) return true;
  return false;
}

bool sharesTouches(UIGestureRecognizer* a, UIGestureRecognizer* b) {
  for (auto& t : a->touches())
    for (auto& u : b->touches())
      if (t == u) return true;
  return false;
}

// Every recogniser that holds one of the touches of `g`.
std::vector<std::shared_ptr<UIGestureRecognizer>> rivals(UIGestureRecognizer* g) {
  // The result holds strong references, so callers can change states and run actions while walking
  // it. A recogniser that watches two of the fingers is listed once.
  std::vector<std::shared_ptr<UIGestureRecognizer>> out;
  for (auto& t : g->touches())
    for (auto& w : t->recognizers_)
      if (auto r = w.lock())
        if (r.get() != g && std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
  return out;
}

bool dependsOn(UIGestureRecognizer* g, UIGestureRecognizer* other) {
  for (auto& w : g->requiredToFail_)
    if (w.lock().get() == other) return true;
  if (auto d = g->delegate())
    if (d->gestureRecognizerShouldRequireFailureOfGestureRecognizer(g, other)) return true;
  return false;
}

// Whether views between a touch's hit view and the recogniser's view let it
// begin (a control keeps single taps of its ancestors away).
bool viewsAllow(UIGestureRecognizer* g) {
  // keepHome keeps the view alive while the raw pointer is in use. The home view is asked first
  // and the walk up from each hit view stops before it, so it is not asked again for every touch.
  const auto keepHome = g->view();
  UIView* home = keepHome.get();
  if (home && !home->gestureRecognizerShouldBegin(g)) return false;
  for (auto& t : g->touches()) {
    auto hit = t->view();
    for (UIView* v = hit.get(); v && v != home; v = v->superviewPtr())
      if (!v->gestureRecognizerShouldBegin(g)) return false;
  }
  return true;
}

void cancelTouchesInViews(UIGestureRecognizer* g) {
  if (!g->cancelsTouchesInView()) return;
  std::map<UIView*, UITouchSet> byView;
  std::map<UIView*, std::shared_ptr<UIView>> keep;
  for (auto& t : g->touches()) {
    if (!t->deliveredToView_) continue;
    // Clearing the flag makes deliverTouches skip this touch from now on, so the view hears the
    // cancel below and nothing after it.
    t->deliveredToView_ = false;
    if (t->beganHeld_) continue;  // the view never had it
    if (auto v = t->view()) {
      // Grouped so that a view with several of these touches gets one cancel; keep owns the views
      // while the map is keyed by raw pointers.
      byView[v.get()].push_back(t);
      keep[v.get()] = v;
    }
  }
  for (auto& [v, ts] : byView) {
    UIEvent ev;
    ev.touches_ = ts;
    ev.timestamp_ = Clock::now();
    v->touchesCancelled(ts, &ev);
  }
}

}  // namespace

// ---- the base recogniser ----

UIGestureRecognizer::~UIGestureRecognizer() = default;

void UIGestureRecognizer::setView(UIView* v) {
  view_ = v;
  viewLife_.reset();
  viewTracked_ = false;
  trackView();
}

void UIGestureRecognizer::trackView() const {
  if (viewTracked_ || !view_) return;
  // A view that no shared_ptr owns yet, such as one still in its constructor, has no weak
  // reference to give. viewTracked_ then stays false, and view() or deliverTouches tries again
  // later.
  auto w = view_->weak_from_this();
  if (w.expired()) return;
  viewLife_ = std::move(w);
  viewTracked_ = true;
}

std::shared_ptr<UIView> UIGestureRecognizer::view() const {
  if (!view_ || viewGone()) return nullptr;
  trackView();
  return std::static_pointer_cast<UIView>(viewLife_.lock());
}

void UIGestureRecognizer::setEnabled(bool e) {
  enabled_ = e;
  // A gesture under way is told Cancelled, so its actions hear an end. One that is still Possible
  // changes nothing here; deliverTouches passes it over while it is disabled.
  if (!e && active(state_)) setState(UIGestureRecognizerStateCancelled);
}

void UIGestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other) {
  // A recogniser that required itself would find itself Possible with a finger down and wait for
  // itself.
  if (other && other.get() != this) requiredToFail_.push_back(other);
}

void UIGestureRecognizer::fire() {
  // An action may drop the last reference to this recogniser or change its list of actions, hence
  // the strong reference and the copy.
  auto keep = weak_from_this().lock();
  auto actions = actions_;
  for (auto& a : actions) a.call(this);
}

void UIGestureRecognizer::setState(UIGestureRecognizerState s) {
  auto keep = weak_from_this().lock();
  // Leaving Possible is the only step that goes through arbitration: Began for a continuous
  // gesture, Ended for one that recognises in a single step, such as a tap.
  const bool starting =
      state_ == UIGestureRecognizerStatePossible && (s == UIGestureRecognizerStateBegan || s == UIGestureRecognizerStateEnded);
  if (starting) {
    auto d = delegate();
    bool ok = viewsAllow(this) && (!d || d->gestureRecognizerShouldBegin(this));
    for (auto& r : rivals(this)) {
      if (!ok) break;
      // Someone already owns these touches.
      if ((active(r->state_) || (r->state_ == UIGestureRecognizerStateEnded && sharesTouches(this, r.get()))) &&
          !simultaneous(this, r.get()))
        ok = false;
    }
    if (!ok) {
      // A refusal fires no action. Recognisers that waited for this one replay their postponed
      // state through setState, which puts them through all the checks again.
      state_ = UIGestureRecognizerStateFailed;
      waiting_ = false;
      for (auto& r : rivals(this))
        if (r->waiting_ && dependsOn(r.get(), this)) r->setState(r->pendingState_);
      return;
    }
    // Wait while a recogniser this one depends on may still recognise.
    for (auto& w : requiredToFail_) {
      auto other = w.lock();
      // An idle recogniser is Possible too, so the finger count tells whether it is really in
      // play. The wanted state is kept in pendingState_ while state_ remains Possible.
      if (other && other->state_ == UIGestureRecognizerStatePossible && other->numberOfTouches() > 0) {
        waiting_ = true;
        pendingState_ = s;
        return;
      }
      if (other && (active(other->state_) || other->state_ == UIGestureRecognizerStateEnded)) {
        state_ = UIGestureRecognizerStateFailed;
        return;
      }
    }
    waiting_ = false;
    // Set before the rivals and the actions are dealt with, so that code reading the state from
    // there sees the new one.
    state_ = s;
    // The winner: the others on these touches fail.
    for (auto& r : rivals(this)) {
      if (simultaneous(this, r.get())) continue;
      if (r->state_ == UIGestureRecognizerStatePossible) {
        r->waiting_ = false;
        r->state_ = UIGestureRecognizerStateFailed;
      } else if (active(r->state_)) {
        r->setState(UIGestureRecognizerStateCancelled);
      }
    }
    // Before fire(), so the views have already let go of the touches when the actions run.
    cancelTouchesInViews(this);
    fire();
    return;
  }
  if (s == UIGestureRecognizerStateFailed) {
    state_ = s;
    waiting_ = false;
    // Those waiting for this one may go ahead.
    for (auto& r : rivals(this))
      if (r->waiting_ && dependsOn(r.get(), this)) r->setState(r->pendingState_);
    return;
  }
  // Began, Ended and Failed were handled above. Another state that arrives during the wait
  // replaces the postponed one without firing.
  if (state_ == UIGestureRecognizerStatePossible && waiting_) {
    pendingState_ = s;
    return;
  }
  // A gesture that has ended, failed or been cancelled ignores further changes until it is reset.
  // Changed passes here on each move, and fires each time although the state stays the same.
  if (!active(state_) && s != UIGestureRecognizerStatePossible) return;  // nothing to continue
  state_ = s;
  if (s != UIGestureRecognizerStatePossible) fire();
}

void UIGestureRecognizer::reset() {
  // Written directly instead of through setState, so starting over fires nothing. Clearing
  // touches_ also takes away the links rivals() works from, so anything that needs them has to
  // happen before.
  state_ = UIGestureRecognizerStatePossible;
  waiting_ = false;
  pendingState_ = UIGestureRecognizerStatePossible;
  touches_.clear();
}

void UIGestureRecognizer::addTouch(const std::shared_ptr<UITouch>& t) {
  // A touch held twice would weigh double in the centroid and in the finger count.
  if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t);
}

void UIGestureRecognizer::removeTouch(const UITouch* t) {
  touches_.erase(std::remove_if(touches_.begin(), touches_.end(), [&](auto& x) { return x.get() == t; }),
                 touches_.end());
}

namespace {
bool down(const std::shared_ptr<UITouch>& t) {
  return t->phase() != UITouchPhaseEnded && t->phase() != UITouchPhaseCancelled;
}
}  // namespace

NSUInteger UIGestureRecognizer::numberOfTouches() const {
  // Differs from touches_.size() once a finger is lifted, because the touch stays in the list
  // until reset.
  return NSUInteger(std::count_if(touches_.begin(), touches_.end(), down));
}

CGPoint UIGestureRecognizer::centroidInWindow() const {
  CGPoint c;
  size_t n = 0;
  for (auto& t : touches_)
    if (down(t)) c.x += t->windowLocation_.x, c.y += t->windowLocation_.y, ++n;
  // With no finger down the last known centre answers, so an action fired on the lift still gets a
  // location. With fingers at (100, 200) and (140, 220) the result is (120, 210).
  if (n == 0) return lastCentroid_;
  return {c.x / double(n), c.y / double(n)};
}

CGPoint UIGestureRecognizer::locationInView(const std::shared_ptr<UIView>& view) const {
  return windowToView(centroidInWindow(), view);
}

CGPoint UIGestureRecognizer::locationOfTouch(NSUInteger index, const std::shared_ptr<UIView>& view) const {
  // The index counts fingers that are down, since a lifted touch fails the first test before index
  // is decremented. An index past the last finger ends at the zero point below.
  for (auto& t : touches_)
    if (down(t) && index-- == 0) return windowToView(t->windowLocation_, view);
  return CGPointZero;
}

void UIGestureRecognizer::touchesBegan(const UITouchSet& t, UIEvent*) {
  for (auto& x : t) addTouch(x);
  lastCentroid_ = centroidInWindow();
}
void UIGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent*) { lastCentroid_ = centroidInWindow(); }
void UIGestureRecognizer::touchesEnded(const UITouchSet& t, UIEvent*) {
  // The lifted touches stay until reset (arbitration still needs them);
  // the centroid is where the fingers were before lifting.
  CGPoint c;
  size_t n = 0;
  for (auto& x : touches_)
    if (down(x) || std::find(t.begin(), t.end(), x) != t.end()) c.x += x->previousWindowLocation_.x, c.y += x->previousWindowLocation_.y, ++n;
  if (n) lastCentroid_ = {c.x / double(n), c.y / double(n)};
}
// The qualified call bypasses virtual dispatch. A plain touchesEnded would reach the subclass's
// override, and a cancelled tap could be recognised as a finished one.
void UIGestureRecognizer::touchesCancelled(const UITouchSet& t, UIEvent* e) { UIGestureRecognizer::touchesEnded(t, e); }

// ---- tap ----

void UITapGestureRecognizer::touchesBegan(const UITouchSet& t, UIEvent* e) {
  const bool first = touches().empty();
  UIGestureRecognizer::touchesBegan(t, e);
  if (first) start_ = centroidInWindow();
  // The most fingers down at once in this sequence. The lift compares it with fingers_, because by
  // then the fingers may have gone up one after another.
  most_ = std::max<NSUInteger>(most_, numberOfTouches());
  if (most_ > fingers_) setState(UIGestureRecognizerStateFailed);
}

void UITapGestureRecognizer::touchesMoved(const UITouchSet& t, UIEvent* e) {
  UIGestureRecognizer::touchesMoved(t, e);
  if (distance(centroidInWindow(), start_) > kTapMovement) setState(UIGestureRecognizerStateFailed);
}

void UITapGestureRecognizer::touchesEnded(const UITouchSet& t, UIEvent* e) {
  NSUInteger taps = t.empty() ? 1 : t.front()->tapCount();
  UIGestureRecognizer::touchesEnded(t, e);
  // Nothing is decided until the last finger is up, and a tap that failed earlier stays failed.
  if (numberOfTouches() > 0 || state() != UIGestureRecognizerStatePossible) return;
  // Once recognised the next quick tap starts a new sequence: a double tap
  // fires on the second and the fourth of four quick taps, not the third.
  const bool counted = taps_ <= 1 || taps % taps_ == 0;
  // With taps_ = 2, a tap count of 1 or 3 leaves a remainder and fails, while 2 and 4 recognise. A
  // two-finger tap also needs most_ to have reached exactly 2.
  if (most_ == fingers_ && counted)
    setState(UIGestureRecognizerStateEnded);
  else
    setState(UIGestureRecognizerStateFailed);
}

void UITapGestureRecognizer::touchesCancelled(const UITouchSet& t, UIEvent* e) {
  UIGestureRecognizer::touchesCancelled(t, e);
  setState(UIGestureRecognizerStateFailed);
}

void UITapGestureRecognizer::reset() {
  UIGestureRecognizer::reset();
  most_ = 0;
}

// ---- pan ----

void UIPanGestureRecognizer::sample() {
  // Old samples go while the second one is itself outside the window, so one sample from before
  // the window can remain and two are always kept once there. Samples at 0, 0.05 and 0.12 with now
  // = 0.2 lose only the first. After a rest of half a second, the last move and the lift remain,
  // at the same place, and the velocity is zero.
  const double now = Clock::now();
  samples_.push_back({now, centroidInWindow()});
  while (samples_.size() > 2 && now - samples_[1].t > kVelocityWindow) samples_.erase(samples_.begin());
}

void UIPanGestureRecognizer::touchesBegan(const UITouchSet& t, UIEvent* e) {
  const bool first = touches().empty();
  UIGestureRecognizer::touchesBegan(t, e);
  if (first && !started_) {
    start_ = centroidInWindow();
    started_ = true;
    if (!acceptsStart(start_)) setState(UIGestureRecognizerStateFailed);
  } else {
    // A finger more moves the centroid; keep the translation continuous.
    const CGPoint before = samples_.empty() ? start_ : samples_.back().p;
    // Moving start_ by the jump of the centroid leaves the difference unchanged. With start x = 80
    // and a finger at 100 the translation is 20; a second finger at 200 moves the centre to 150
    // and start to 130, still 20.
    const CGPoint now = centroidInWindow();
    start_.x += now.x - before.x;
    start_.y += now.y - before.y;
  }
  // An extra finger rules the pan out only before it has begun; a running pan carries on. The
  // samples restart below because the jump of the centroid would otherwise read as speed.
  if (numberOfTouches() > maxTouches_ && state() == UIGestureRecognizerStatePossible)
    setState(UIGestureRecognizerStateFailed);
  samples_.clear();
  sample();
}

void UIPanGestureRecognizer::touchesMoved(const UITouchSet& t, UIEvent* e) {
  UIGestureRecognizer::touchesMoved(t, e);
  sample();
  if (state() == UIGestureRecognizerStatePossible) {
    // start_ is not moved when the pan begins, so the first translation includes the hysteresis.
    // From (100, 200) to (106, 208) the distance is exactly 10: the pan begins with a translation
    // of (6, 8).
    if (numberOfTouches() >= minTouches_ && distance(centroidInWindow(), start_) >= kPanHysteresis)
      setState(UIGestureRecognizerStateBegan);
  } else if (active(state())) {
    setState(UIGestureRecognizerStateChanged);
  }
}

void UIPanGestureRecognizer::touchesEnded(const UITouchSet& t, UIEvent* e) {
  // A lifted finger shifts the centroid; keep the translation continuous.
  CGPoint before = lastCentroid_;
  {
    // The centroid with the lifted fingers still where they were.
    CGPoint c;
    size_t n = 0;
    for (auto& x : touches())
      if (down(x) || std::find(t.begin(), t.end(), x) != t.end()) c.x += x->windowLocation_.x, c.y += x->windowLocation_.y, ++n;
    if (n) before = {c.x / double(n), c.y / double(n)};
  }
  UIGestureRecognizer::touchesEnded(t, e);
  // The base class stored the previous positions. With no finger left, centroidInWindow() answers
  // with this value, so the final translation and location use where the fingers were at the lift.
  lastCentroid_ = before;
  // The pan goes on with the remaining fingers, without a change of state.
  if (numberOfTouches() > 0) {
    const CGPoint now = centroidInWindow();
    start_.x += now.x - before.x;
    start_.y += now.y - before.y;
    samples_.clear();
    sample();
    return;
  }
  // The lift is a sample too: fingers that rested before lifting let go at
  // rest, instead of with the speed they had before they stopped.
  sample();
  if (active(state()))
    setState(UIGestureRecognizerStateEnded);
  else if (state() == UIGestureRecognizerStatePossible)
    setState(UIGestureRecognizerStateFailed);
}

void UIPanGestureRecognizer::touchesCancelled(const UITouchSet& t, UIEvent* e) {
  UIGestureRecognizer::touchesCancelled(t, e);
  if (active(state()))
    setState(UIGestureRecognizerStateCancelled);
  else
    setState(UIGestureRecognizerStateFailed);
}

void UIPanGestureRecognizer::reset() {
  UIGestureRecognizer::reset();
  offset_ = CGPointZero;
  samples_.clear();
  started_ = false;
}

CGPoint UIPanGestureRecognizer::translationInView(const std::shared_ptr<UIView>& view) const {
  const CGPoint c = centroidInWindow();
  return vectorInView({c.x - start_.x + offset_.x, c.y - start_.y + offset_.y}, view);
}

void UIPanGestureRecognizer::setTranslation(CGPoint t, const std::shared_ptr<UIView>& view) {
  // offset_ (window space) = wanted translation − movement so far.
  CGPoint w = t;
  if (view) {
    // The reverse of vectorInView: both ends go to window space, and their difference drops the
    // view's position.
    const CGPoint a = view->convertPointToView(CGPointZero, nullptr);
    const CGPoint b = view->convertPointToView(t, nullptr);
    w = {b.x - a.x, b.y - a.y};
  }
  const CGPoint c = centroidInWindow();
  // After a movement of 30, a translation set to 0 stores an offset of -30. When the movement
  // reaches 35, translationInView gives 5, which lets an action work in increments.
  offset_ = {w.x - (c.x - start_.x), w.y - (c.y - start_.y)};
}

CGPoint UIPanGestureRecognizer::velocityInView(const std::shared_ptr<UIView>& view) const {
  if (samples_.size() < 2) return CGPointZero;
  const Sample& a = samples_.front();
  const Sample& b = samples_.back();
  // The average over the kept samples, in points per second: 20 points in 0.1 s is 200. Fewer than
  // two samples, or two with the same time, give zero instead of a division by zero.
  const double dt = b.t - a.t;
  if (dt <= 0) return CGPointZero;
  return vectorInView({(b.p.x - a.p.x) / dt, (b.p.y - a.p.y) / dt}, view);
}

bool UIScreenEdgePanGestureRecognizer::acceptsStart(CGPoint p) const {
  constexpr CGFloat kEdge = 20;
  auto w = view() ? view()->window() : nullptr;
  const CGRect b = w ? w->bounds() : UIScreen::mainScreen()->bounds();
  // The point is in window space, and one enabled edge within reach is enough. In a window 375
  // wide starting at 0, the right edge accepts x = 355 and beyond.
  if ((edges_ & UIRectEdgeLeft) && p.x - b.origin.x <= kEdge) return true;
  if ((edges_ & UIRectEdgeRight) && b.origin.x + b.size.width - p.x <= kEdge) return true;
  if ((edges_ & UIRectEdgeTop) && p.y - b.origin.y <= kEdge) return true;
  if ((edges_ & UIRectEdgeBottom) && b.origin.y + b.size.height - p.y <= kEdge) return true;
  return false;
}

// ---- pinch ----

CGFloat UIPinchGestureRecognizer::spread() const {
  // The mean distance of the fingers from their centre, which for two fingers is half the gap
  // between them.
  if (numberOfTouches() < 2) return 0;
  const CGPoint c = centroidInWindow();
  CGFloat s = 0;
  for (auto& t : touches())
    if (down(t)) s += distance(t->windowLocation_, c);
  return s / double(numberOfTouches());
}

void UIPinchGestureRecognizer::setScale(CGFloat s) {
  // Later scales are s times the growth of the spread from this moment on, so setting 1 after each
  // action yields increments.
  base_ = s;
  scale_ = s;
  ref_ = spread();
  lastScale_ = s;
  lastT_ = Clock::now();
}

void UIPinchGestureRecognizer::touchesBegan(const UITouchSet& t, UIEvent* e) {
  UIGestureRecognizer::touchesBegan(t, e);
  if (numberOfTouches() >= 2) {
    // A new finger changes the spread without any pinching. Taking the current scale and spread as
    // the new base keeps the scale from jumping; touchesEnded does the same when two or more
    // fingers remain.
    base_ = scale_;
    ref_ = spread();
    lastT_ = Clock::now();
    lastScale_ = scale_;
  }
}

void UIPinchGestureRecognizer::touchesMoved(const UITouchSet& t, UIEvent* e) {
  UIGestureRecognizer::touchesMoved(t, e);
  if (numberOfTouches() < 2 || ref_ <= 0) return;
  const double now = Clock::now();
  // With base_ = 1 and ref_ = 50, a spread of 55 gives 1.1. The check above keeps a zero ref_ out
  // of the division.
  scale_ = base_ * spread() / ref_;
  // Two moves at the same clock time keep the earlier velocity. lastT_ is also what the lift
  // measures a rest against.
  if (now > lastT_) {
    velocity_ = (scale_ - lastScale_) / (now - lastT_);
    lastT_ = now;
    lastScale_ = scale_;
  }
  if (state() == UIGestureRecognizerStatePossible) {
    // Since the spread is half the gap for two fingers, the gap has to change by 4 points.
    if (std::fabs(spread() - ref_) >= 2) setState(UIGestureRecognizerStateBegan);
  } else if (active(state())) {
    setState(UIGestureRecognizerStateChanged);
  }
}

void UIPinchGestureRecognizer::touchesEnded(const UITouchSet& t, UIEvent* e) {
  UIGestureRecognizer::touchesEnded(t, e);
  if (numberOfTouches() >= 2) {
    base_ = scale_;
    ref_ = spread();
    return;
  }
  // Fingers that rested longer than the velocity window before lifting let go
  // at rest; a lift right after a move keeps that move's speed.
  if (active(state()) && Clock::now() - lastT_ > kVelocityWindow) velocity_ = 0;
  // An active pinch ends as soon as fewer than two fingers remain. One that has not begun fails
  // only when the last finger is up, as a second finger may come back.
  if (active(state()))
    setState(UIGestureRecognizerStateEnded);
  else if (state() == UIGestureRecognizerStatePossible && numberOfTouches() == 0)
    setState(UIGestureRecognizerStateFailed);
}

void UIPinchGestureRecognizer::touchesCancelled(const UITouchSet& t, UIEvent* e) {
  UIGestureRecognizer::touchesCancelled(t, e);
  setState(active(state()) ? UIGestureRecognizerStateCancelled : UIGestureRecognizerStateFailed);
}

void UIPinchGestureRecognizer::reset() {
  UIGestureRecognizer::reset();
  scale_ = base_ = 1;
  velocity_ = 0;
  ref_ = 0;
}

// ---- long press ----

void UILongPressGestureRecognizer::touchesBegan(const UITouchSet& t, UIEvent* e) {
  UIGestureRecognizer::touchesBegan(t, e);
  if (numberOfTouches() > 1) {
    if (state() == UIGestureRecognizerStatePossible) setState(UIGestureRecognizerStateFailed);
    return;
  }
  start_ = centroidInWindow();
  // The queued block is not withdrawn; it carries this number and does nothing once it is out of
  // date. With duration_ = 0.5, a press lifted after 0.2 s and repeated at 0.3 s is not begun by
  // the first block at 0.5 s.
  const unsigned long gen = ++generation_;
  // Weak, so a pending block does not keep the recogniser alive. shared_from_this() throws unless
  // a shared_ptr owns the recogniser.
  std::weak_ptr<UILongPressGestureRecognizer> weak =
      std::static_pointer_cast<UILongPressGestureRecognizer>(shared_from_this());
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(duration_ * double(NSEC_PER_SEC))), dispatch_get_main_queue(),
                 [weak, gen] {
                   auto self = weak.lock();
                   if (!self || self->generation_ != gen || self->numberOfTouches() == 0) return;
                   // Taken off its view (or the view gone) during the press: it does not begin.
                   if (self->state() == UIGestureRecognizerStatePossible && self->isEnabled() && self->viewPtr())
                     self->setState(UIGestureRecognizerStateBegan);
                 });
}

void UILongPressGestureRecognizer::touchesMoved(const UITouchSet& t, UIEvent* e) {
  UIGestureRecognizer::touchesMoved(t, e);
  if (state() == UIGestureRecognizerStatePossible) {
    // The limit applies only before the press has begun; afterwards each move is reported as
    // Changed, however far it goes.
    if (distance(centroidInWindow(), start_) > movement_) setState(UIGestureRecognizerStateFailed);
  } else if (active(state())) {
    setState(UIGestureRecognizerStateChanged);
  }
}

void UILongPressGestureRecognizer::touchesEnded(const UITouchSet& t, UIEvent* e) {
  UIGestureRecognizer::touchesEnded(t, e);
  if (numberOfTouches() > 0) return;
  ++generation_;
  if (active(state()))
    setState(UIGestureRecognizerStateEnded);
  else if (state() == UIGestureRecognizerStatePossible)
    setState(UIGestureRecognizerStateFailed);
}

void UILongPressGestureRecognizer::touchesCancelled(const UITouchSet& t, UIEvent* e) {
  UIGestureRecognizer::touchesCancelled(t, e);
  ++generation_;
  setState(active(state()) ? UIGestureRecognizerStateCancelled : UIGestureRecognizerStateFailed);
}

void UILongPressGestureRecognizer::reset() {
  UIGestureRecognizer::reset();
  ++generation_;
}

// ---- delivery ----

namespace uikit {

void deliverTouches(UIEvent* event, const UITouchSet& changed) {
  if (changed.empty()) return;
  const UITouchPhase phase = changed.front()->phase();
  // Recognisers first, each with its own touches of this change.
  std::vector<std::shared_ptr<UIGestureRecognizer>> order;
  // order keeps the sequence in which recognisers were found and owns them, so the raw keys here
  // stay valid while callbacks run.
  std::map<UIGestureRecognizer*, UITouchSet> mine;
  for (auto& t : changed)
    for (auto& w : t->recognizers_)
      if (auto g = w.lock()) {
        if (!mine.count(g.get())) order.push_back(g);
        mine[g.get()].push_back(t);
      }
  // The window just found these on the touched views, so the views are alive:
  // from here on a recogniser whose view goes gets no more touches.
  if (phase == UITouchPhaseBegan)
    for (auto& g : order) g->trackView();
  for (auto& g : order) {
    // Read at this recogniser's turn, because one earlier in the loop may just have made it fail.
    const auto s = g->state();
    const bool live = g->isEnabled() && g->viewPtr() &&
                      (s == UIGestureRecognizerStatePossible || active(s));
    const UITouchSet& ts = mine[g.get()];
    if (!live) {
      // A recogniser out of play gets no callbacks but still gives up the lifted touches.
      if (phase == UITouchPhaseEnded || phase == UITouchPhaseCancelled)
        for (auto& t : ts) g->removeTouch(t.get());
      continue;
    }
    switch (phase) {
      case UITouchPhaseBegan: g->touchesBegan(ts, event); break;
      case UITouchPhaseMoved:
      case UITouchPhaseStationary: g->touchesMoved(ts, event); break;
      case UITouchPhaseEnded: g->touchesEnded(ts, event); break;
      case UITouchPhaseCancelled: g->touchesCancelled(ts, event); break;
    }
  }
  // Then the views, grouped by hit view. A touch held back from its view
  // while a recogniser that delays it may still recognise reaches the view,
  // began first, once that recogniser has failed (or the touch ends).
  std::vector<std::shared_ptr<UIView>> views;
  std::map<UIView*, UITouchSet> byView, held;
  const bool ending = phase == UITouchPhaseEnded || phase == UITouchPhaseCancelled;
  for (auto& t : changed) {
    if (!t->deliveredToView_) continue;
    bool delayed = false;
    // A touch that ends is not held any longer. For a quick tap on a view inside a delaying
    // recogniser, the view gets its began and its ended in this same call.
    if (phase == UITouchPhaseBegan || (t->beganHeld_ && !ending))
      for (auto& w : t->recognizers_)
        if (auto g = w.lock())
          if (g->delaysTouchesBegan() && g->viewPtr() && g->isEnabled() &&
              g->state() == UIGestureRecognizerStatePossible)
            delayed = true;
    if (phase == UITouchPhaseBegan) t->beganHeld_ = delayed;
    if (delayed) continue;
    if (auto v = t->view()) {
      if (!byView.count(v.get())) views.push_back(v);
      byView[v.get()].push_back(t);
      // Noted before the flag is cleared below; this list is what makes the view receive the late
      // began.
      if (t->beganHeld_) held[v.get()].push_back(t);
    }
    t->beganHeld_ = false;
  }
  for (auto& v : views) {
    const UITouchSet& ts = byView[v.get()];
    if (auto h = held.find(v.get()); h != held.end()) {
      std::vector<UITouchPhase> phases;
      // The touches show Began while the view handles the late call, then get their real phases
      // back for the call that follows.
      for (auto& t : h->second) phases.push_back(t->phase_), t->phase_ = UITouchPhaseBegan;
      v->touchesBegan(h->second, event);
      for (size_t i = 0; i < phases.size(); ++i) h->second[i]->phase_ = phases[i];
    }
    switch (phase) {
      case UITouchPhaseBegan: v->touchesBegan(ts, event); break;
      case UITouchPhaseMoved:
      case UITouchPhaseStationary: v->touchesMoved(ts, event); break;
      case UITouchPhaseEnded: v->touchesEnded(ts, event); break;
      case UITouchPhaseCancelled: v->touchesCancelled(ts, event); break;
    }
  }
  // Recognisers whose touches are all gone start over.
  if (phase == UITouchPhaseEnded || phase == UITouchPhaseCancelled) {
    for (auto& g : order) {
      if (g->numberOfTouches() > 0) continue;
      // Still waiting for a rival, so its touches and postponed state must survive until that is
      // settled.
      if (g->state() == UIGestureRecognizerStatePossible && g->waiting_) continue;  // decided by its rival
      // Closes a gesture that never got its touchesEnded, such as one whose view went away in the
      // middle.
      if (active(g->state())) g->setState(UIGestureRecognizerStateCancelled);
      // Recognisers waiting for this one: it did not recognise.
      const bool failedQuietly = g->state() == UIGestureRecognizerStatePossible;
      g->reset();
      if (failedQuietly) {
        // reset() has cleared this recogniser's touches, so rivals() would find nobody; the list
        // of this delivery is searched instead.
        for (auto& other : order)
          if (other->waiting_ && dependsOn(other.get(), g.get())) other->setState(other->pendingState_);
      }
    }
    // A second pass, because a waiting recogniser skipped above may have been settled by a later
    // one in the same loop.
    for (auto& g : order)
      if (g->numberOfTouches() == 0 && !g->waiting_ && g->state() != UIGestureRecognizerStatePossible) g->reset();
  }
}

}  // namespace uikit
