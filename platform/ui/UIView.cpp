/*
 * Keeps a tree of views in step with a tree of layers: geometry, opacity and hidden state live in
 * the layer, while the view adds ownership, notifications, layout and touch handling. A parent
 * holds its subviews by shared pointer and they point back with a raw one, so insertion and
 * removal update the list, the back pointer and the sublayers together, between "will" and "did"
 * calls. Layout requests set a flag that a later top-down pass consumes. An animation block pushes
 * a context on a stack, which changes to view layers consult while the block runs.
 */
#include "platform/ui/UIView.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIAnimationPrivate.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIKitPrivate.h"
#include "platform/ui/UIView+Masonry.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <cmath>

// ---- animation blocks ----

namespace {
std::vector<uikit::AnimationContext>& animationStack() {
  static std::vector<uikit::AnimationContext> s;
  return s;
}
bool gAnimationsEnabled = true;
// A depth rather than a flag, so nested performWithoutAnimation calls keep animations off until
// the outermost one returns.
int gWithoutAnimation = 0;
// The latest end of the animations recorded so far, on Clock's time scale; animateChange can raise
// it but not lower it.
double gAnimationsEnd = 0;
}  // namespace

namespace uikit {

double animationsEndAt() { return gAnimationsEnd; }

AnimationContext* currentAnimation() {
  // The innermost block wins. The pointer leads into the stack's vector, so use it before another
  // block is pushed or popped.
  if (!gAnimationsEnabled || gWithoutAnimation > 0 || animationStack().empty()) return nullptr;
  return &animationStack().back();
}

void animateChange(CALayer& layer, const std::string& key, const std::vector<double>& from,
                   const std::vector<double>& to) {
  AnimationContext* c = currentAnimation();
  // Only the layers of views animate inside a view animation block.
  if (!c || !layer.delegate() || c->duration <= 0 || from == to) return;
  CALayer::Animation a;
  a.from = from;
  a.to = to;
  a.begin = c->begin;
  a.duration = c->duration;
  // The curve sits in bits 16 and 17 of the options: ease-out is 2 << 16, so the shift and mask
  // give 2.
  a.curve = unsigned((c->options >> 16) & 3);
  // begin already includes the delay: a change that begins at 10.2 and lasts 0.3 moves the end to
  // 10.5 unless a later one is known.
  gAnimationsEnd = std::max(gAnimationsEnd, a.begin + a.duration);
  layer.addAnimation(key, std::move(a));
  c->group->animationCount++;
}

}  // namespace uikit

void UIView::animateWithDuration(NSTimeInterval duration, const std::function<void()>& animations,
                                 const std::function<void(bool)>& completion) {
  animateWithDuration(duration, 0, UIViewAnimationOptionCurveEaseInOut, animations, completion);
}

void UIView::animateWithDuration(NSTimeInterval duration, NSTimeInterval delay, UIViewAnimationOptions options,
                                 const std::function<void()>& animations, const std::function<void(bool)>& completion) {
  uikit::AnimationContext ctx;
  ctx.duration = std::max(0.0, duration);
  ctx.delay = std::max(0.0, delay);
  ctx.options = unsigned(options);
  // Read once before the block runs, so the changes made in it start together however long the
  // block takes.
  ctx.begin = Clock::now() + ctx.delay;
  ctx.group = std::make_shared<uikit::AnimationGroup>();
  // The stack gets a copy, but both copies share one group, so the count raised by animateChange
  // can still be read here after the pop.
  animationStack().push_back(ctx);
  if (animations) animations();
  animationStack().pop_back();
  if (!completion) return;
  auto done = [completion] { completion(true); };
  // With nothing to wait for, the completion still goes through the main queue, so it does not run
  // inside this call. Otherwise it waits for delay plus duration: 0.1 and 0.3 give 0.4 seconds, in
  // nanoseconds.
  if (ctx.group->animationCount == 0 || ctx.duration <= 0 || !gAnimationsEnabled)
    dispatch_async(dispatch_get_main_queue(), done);
  else
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t((ctx.delay + ctx.duration) * double(NSEC_PER_SEC))),
                   dispatch_get_main_queue(), done);
}

void UIView::performWithoutAnimation(const std::function<void()>& actions) {
  ++gWithoutAnimation;
  if (actions) actions();
  --gWithoutAnimation;
}

void UIView::setAnimationsEnabled(bool enabled) { gAnimationsEnabled = enabled; }
bool UIView::areAnimationsEnabled() { return gAnimationsEnabled; }

// ---- content modes ----

const std::string& UIViewContentMode_gravity(UIViewContentMode mode) {
  // ScaleToFill and Redraw have no case of their own and take the plain resize gravity, as does a
  // value outside the enum.
  switch (mode) {
    case UIViewContentModeScaleAspectFit: return kCAGravityResizeAspect;
    case UIViewContentModeScaleAspectFill: return kCAGravityResizeAspectFill;
    case UIViewContentModeCenter: return kCAGravityCenter;
    case UIViewContentModeTop: return kCAGravityTop;
    case UIViewContentModeBottom: return kCAGravityBottom;
    case UIViewContentModeLeft: return kCAGravityLeft;
    case UIViewContentModeRight: return kCAGravityRight;
    case UIViewContentModeTopLeft: return kCAGravityTopLeft;
    case UIViewContentModeTopRight: return kCAGravityTopRight;
    case UIViewContentModeBottomLeft: return kCAGravityBottomLeft;
    case UIViewContentModeBottomRight: return kCAGravityBottomRight;
    default: return kCAGravityResize;
  }
}

// ---- life ----

UIView::UIView(CGRect frame) : UIView(frame, std::make_shared<CALayer>()) {}

UIView::UIView(CGRect frame, CALayer::Ref layer) : layer_(layer ? std::move(layer) : std::make_shared<CALayer>()) {
  // The layer is shared and may outlive the view, which is why the destructor clears this pointer.
  layer_->setDelegate(this);
  layer_->setContentsScale(UIGraphics_mainScreenScale());
  // Overrides of setFrame and boundsSizeDidChange do not run from here, because the derived part
  // of the object is not built yet.
  UIView::setFrame(frame);
}

UIView::~UIView() {
  layer_->setDelegate(nullptr);
  // Subviews held elsewhere outlive their parent; without this their back pointers would dangle.
  // They get no removal calls.
  for (auto& s : subviews_) s->superview_ = nullptr;
}

void UIView::setFrame(CGRect f) {
  const CGSize old = bounds().size;
  layer_->setFrame(f);
  // The size is read back from the layer, since under a transform it can differ from the frame's.
  // A pure move, say from (0, 0) to (20, 0), keeps the size and asks for no layout.
  if (!(old == bounds().size)) {
    setNeedsLayout();
    boundsSizeDidChange();
  }
}

void UIView::setBounds(CGRect b) {
  const CGSize old = bounds().size;
  layer_->setBounds(b);
  if (!(old == b.size)) {
    setNeedsLayout();
    boundsSizeDidChange();
  }
}

void UIView::setHidden(bool h) {
  const bool changed = h != isHidden();
  layer_->setHidden(h);
  // Hidden subviews are left out when a container is measured by its
  // content; one that decides none of its superview's edges changes nothing
  // there, since hidden views are still placed.
  if (changed && MAS_sizesSuperview(this)) MAS_markContainersSizedBy(this);
}

void UIView::setBackgroundColor(UIColor::Ref c) {
  backgroundColor_ = c;
  layer_->setBackgroundColor(c ? c->CGColor() : nullptr);
}

// Looked up on each call instead of being copied down the tree, so a view moved to another parent
// picks up the new tint by itself.
UIColor::Ref UIView::tintColor() const {
  for (const UIView* v = this; v; v = v->superview_)
    if (v->tintColor_) return v->tintColor_;
  return UIColor::colorWithRed(0, 122 / 255.0, 1, 1);
}

void UIView::setTintColor(UIColor::Ref c) {
  tintColor_ = std::move(c);
  // The walk stops at a subview with its own tint: neither its colour nor that of the views
  // inheriting from it has changed.
  std::function<void(UIView*)> tell = [&](UIView* v) {
    v->tintColorDidChange();
    for (auto& s : v->subviews_)
      if (!s->tintColor_) tell(s.get());
  };
  tell(this);
}

// ---- hierarchy ----

UIView::Ref UIView::superview() const {
  // Also null while no shared_ptr owns the parent, for example during the parent's constructor;
  // superviewPtr() still answers then.
  if (!superview_ || superview_->weak_from_this().expired()) return nullptr;
  return std::static_pointer_cast<UIView>(superview_->shared_from_this());
}

UIWindow* UIView::windowPtr() const {
  // The search starts above the receiver, so callers that may themselves be a window test for that
  // separately.
  for (const UIView* v = superview_; v; v = v->superview_)
    if (auto* w = dynamic_cast<UIWindow*>(const_cast<UIView*>(v))) return w;
  return nullptr;
}

std::shared_ptr<UIWindow> UIView::window() const {
  UIWindow* w = windowPtr();
  if (!w || w->weak_from_this().expired()) return nullptr;
  return std::static_pointer_cast<UIWindow>(w->shared_from_this());
}

// Runs twice around a move, first with did false and then true, parents before their subviews.
// Equal windows end it at once, as when a view joins a tree that is in no window.
void UIView::notifyWindowChange(UIWindow* from, UIWindow* to, bool did) {
  if (from == to) return;
  if (did) {
    if (!to) {
      uikit::viewDidLeaveWindow(this);
      // With the record cleared, the next layout pass in a window with non-zero insets sees a
      // difference and calls safeAreaInsetsDidChange again.
      lastSafeArea_ = {};  // outside a window the insets are zero
    }
    didMoveToWindow();
  } else {
    willMoveToWindow(to);
  }
  // These calls may change the hierarchy (a view that takes itself away as
  // its window goes): tell the subviews still here, and those taken away on
  // the way out, which left the window with this view.
  const auto subs = subviews_;
  for (auto& s : subs)
    if (s->superview_ == this || (did && !to && !s->superview_)) s->notifyWindowChange(from, to, did);
}

void UIView::addSubview(const Ref& view) { insertSubviewAtIndex(view, subviews_.size()); }

void UIView::insertSubviewAtIndex(const Ref& view, size_t index) {
  // Putting a view into itself or into one of its descendants would make a loop in the tree.
  if (!view || view.get() == this || isDescendantOfView(view.get())) return;
  Ref keep = view;
  const bool sameParent = view->superview_ == this;
  if (sameParent) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    const size_t old = size_t(it - subviews_.begin());
    if (old == std::min(index, subviews_.size() - 1)) return;  // already there
    subviews_.erase(it);
    // The index counts places as they were before the view was taken out. With [A, B, C], moving A
    // to 2 leaves [B, C], the index drops to 1, and the result is [B, A, C].
    if (old < index) --index;
  } else {
    // A view that already has another parent hears of the new one here, then gets the null calls
    // that removeFromSuperview sends.
    view->willMoveToSuperview(this);
    view->removeFromSuperview();
  }
  // Taken from its old parent it was told it left that window, so it comes
  // from none (a move within one window tells it it is back).
  UIWindow* oldWindow = view->windowPtr();
  if (auto* w = dynamic_cast<UIWindow*>(view.get())) oldWindow = w;
  UIWindow* newWindow = dynamic_cast<UIWindow*>(this) ? static_cast<UIWindow*>(this) : windowPtr();
  // A window counts as its own window wherever it is put. Making both values equal turns the
  // notifications below into no-ops for it and its subviews.
  if (dynamic_cast<UIWindow*>(view.get())) newWindow = oldWindow;
  if (!sameParent) view->notifyWindowChange(oldWindow, newWindow, false);
  // Clamped only now, because the calls above run overridable code that may have changed the list.
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + long(index), view);
  view->superview_ = this;
  placeLayer(index);
  if (!sameParent) {
    view->didMoveToSuperview();
    view->notifyWindowChange(oldWindow, newWindow, true);
    didAddSubview(view.get());
  }
  if (!sameParent) {
    view->setNeedsLayout();
    MAS_markContainersSizedBy(view.get());  // constraints made before it was added
  }
  setNeedsLayout();
}

void UIView::placeLayer(size_t index) {
  // Layers follow the view order; other sublayers keep their places.
  CALayer* mine = layer_.get();
  const CALayer::Ref& moving = subviews_[index]->layer_;
  // Taken out before the search, so the position found below is not shifted by its removal.
  if (moving->superlayerPtr() == mine) moving->removeFromSuperlayer();
  size_t layerIndex = mine->sublayers().size();
  // Goes just beneath the layer of the next view above that has one here, or on top if there is
  // none. With subviews [A, X, B] and layers [a, g, b], g being no view's, X's layer goes in at 2:
  // [a, g, x, b].
  for (size_t i = index + 1; i < subviews_.size(); ++i) {
    auto& sl = mine->sublayers();
    auto it = std::find(sl.begin(), sl.end(), subviews_[i]->layer_);
    if (it != sl.end()) {
      layerIndex = size_t(it - sl.begin());
      break;
    }
  }
  mine->insertSublayerAtIndex(moving, layerIndex);
}

void UIView::insertSubviewAboveSubview(const Ref& view, const Ref& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  // An unknown sibling gives no position, so the view goes to the front instead of being refused.
  if (it == subviews_.end()) return addSubview(view);
  size_t i = size_t(it - subviews_.begin()) + 1;
  insertSubviewAtIndex(view, i);
}

void UIView::insertSubviewBelowSubview(const Ref& view, const Ref& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  if (it == subviews_.end()) return addSubview(view);
  insertSubviewAtIndex(view, size_t(it - subviews_.begin()));
}

void UIView::exchangeSubviewAtIndex(size_t a, size_t b) {
  if (a >= subviews_.size() || b >= subviews_.size() || a == b) return;
  std::swap(subviews_[a], subviews_[b]);
  // Only the two moved layers are placed again. [A, B, C] with 0 and 2 exchanged goes from layers
  // [a, b, c] to [a, c, b] and then [c, b, a].
  placeLayer(std::min(a, b));
  placeLayer(std::max(a, b));
  setNeedsLayout();
}

void UIView::bringSubviewToFront(const Ref& view) {
  // A view that is not a subview here is ignored, not added, so the insertion below is a pure
  // reorder without hierarchy callbacks.
  if (!view || view->superview_ != this) return;
  // Already the last subview: its layer still goes above sublayers added
  // since (gradients, outlines), as on the phone.
  if (subviews_.back() == view) {
    placeLayer(subviews_.size() - 1);
    return;
  }
  insertSubviewAtIndex(view, subviews_.size());
}

void UIView::sendSubviewToBack(const Ref& view) {
  if (view && view->superview_ == this) insertSubviewAtIndex(view, 0);
}

void UIView::removeFromSuperview() {
  UIView* parent = superview_;
  if (!parent) return;
  // The erase below may drop the last other reference; this one keeps the object alive until the
  // final callbacks are done. lock() gives null, where shared_from_this() would throw, if no
  // shared_ptr owns the view.
  Ref keep = std::static_pointer_cast<UIView>(weak_from_this().lock());
  // Must be read before the back pointer is cleared, since the window is found by walking up
  // through it.
  UIWindow* oldWindow = windowPtr();
  parent->willRemoveSubview(this);
  willMoveToSuperview(nullptr);
  notifyWindowChange(oldWindow, nullptr, false);
  MAS_markContainersSizedBy(this);  // while its constraints still say what it sized
  auto& subs = parent->subviews_;
  subs.erase(std::remove_if(subs.begin(), subs.end(), [&](const Ref& v) { return v.get() == this; }), subs.end());
  superview_ = nullptr;
  layer_->removeFromSuperlayer();
  MAS_viewRemoved(this);
  didMoveToSuperview();
  notifyWindowChange(oldWindow, nullptr, true);
  parent->setNeedsLayout();
}

// A view counts as its own descendant, which insertSubviewAtIndex relies on; a null argument gives
// false.
bool UIView::isDescendantOfView(const UIView* view) const {
  for (const UIView* v = this; v; v = v->superview_)
    if (v == view) return true;
  return false;
}

UIView::Ref UIView::viewWithTag(NSInteger tag) {
  // Depth first, receiver first, so the first of several equal tags wins. Tags start at 0, so
  // asking for 0 on an untagged view returns the view itself.
  if (tag_ == tag) return std::static_pointer_cast<UIView>(shared_from_this());
  for (auto& s : subviews_)
    if (auto f = s->viewWithTag(tag)) return f;
  return nullptr;
}

std::shared_ptr<UIResponder> UIView::nextResponder() const {
  // The controller goes on from this view's superview in its own nextResponder, so it sits between
  // the two in the chain.
  if (auto vc = viewDelegate_.lock()) return vc;
  return superview();
}

// ---- layout ----

void UIView::setNeedsLayout() {
  needsLayout_ = true;
  uikit::scheduleDisplay();
}

void UIView::layoutIfNeeded() {
  // Lay out from the topmost ancestor that needs it, so constraints that
  // reach outside the receiver see settled frames.
  UIView* top = this;
  // Goes up to the root instead of stopping at the first clean ancestor: the flag is not passed
  // upwards, so a marked view may sit above a clean one.
  for (UIView* v = superview_; v; v = v->superview_)
    if (v->needsLayout_) top = v;
  std::function<void(UIView*)> pass = [&](UIView* v) {
    Ref keep = v->weak_from_this().expired() ? nullptr : std::static_pointer_cast<UIView>(v->shared_from_this());
    if (const UIEdgeInsets in = v->safeAreaInsets(); !(in == v->lastSafeArea_)) {
      v->lastSafeArea_ = in;
      v->safeAreaInsetsDidChange();
      v->needsLayout_ = true;
    }
    if (v->needsLayout_) {
      // Cleared before the callbacks, so a setNeedsLayout made during them is kept for a later
      // pass.
      v->needsLayout_ = false;
      auto vc = v->viewDelegate_.lock();
      if (vc) vc->viewWillLayoutSubviews();
      v->layoutSubviews();
      if (vc) vc->viewDidLayoutSubviews();
    }
    // Copied after the layout, so subviews it added are visited in this pass, and the copy keeps
    // them alive. Clean views are walked through too, as a marked one may lie deeper.
    auto subs = v->subviews_;
    for (auto& s : subs) pass(s.get());
  };
  // Shared by all views: a layoutIfNeeded called from within layoutSubviews runs its own pass but
  // leaves the repeated solving to the outermost call.
  static int depth = 0;
  ++depth;
  pass(top);
  --depth;
  if (depth > 0) return;
  // Constraints that read views in other containers: solve again when those moved.
  UIView* whole = top;
  while (whole->superview_) whole = whole->superview_;
  // The limit of four ends the loop even when constraints keep moving one another. Each round
  // starts at the root because the moved views may lie outside top.
  for (int round = 0; round < 4 && MAS_externalTargetsMoved(); ++round) {
    ++depth;
    pass(whole);
    --depth;
  }
}

void UIView::layoutSubviews() { MAS_layoutSubviewsOf(this); }

CGSize UIView::sizeThatFits(CGSize) const { return bounds().size; }

void UIView::sizeToFit() {
  CGSize s = sizeThatFits(bounds().size);
  CGRect f = frame();
  f.size = s;
  setFrame(f);
}

CGFloat UIView::intrinsicHeightForWidth(CGFloat) const { return intrinsicContentSize().height; }

void UIView::invalidateIntrinsicContentSize() {
  // The superview may place this view by its intrinsic size, so its layout is stale as well as the
  // view's own.
  if (superview_) superview_->setNeedsLayout();
  setNeedsLayout();
  MAS_markContainersSizedBy(this);
}

UIEdgeInsets UIView::safeAreaInsets() const {
  UIWindow* w = dynamic_cast<UIWindow*>(const_cast<UIView*>(this));
  if (!w) w = windowPtr();
  if (!w) return {};
  const UIEdgeInsets wi = w->windowSafeAreaInsets();
  if (w == this) return wi;
  const CGRect wb = w->bounds();
  // In window coordinates each inset is the depth to which the window's inset reaches into this
  // view. With a top inset of 40, a view at y 10 gets 30, one at y 50 gets 0, and one at y 0 that
  // is 20 high gets 20.
  const CGRect r = layer_->convertRectToLayer(bounds(), w->layer().get());
  UIEdgeInsets in;
  in.top = std::clamp(wb.origin.y + wi.top - r.origin.y, 0.0, r.size.height);
  in.left = std::clamp(wb.origin.x + wi.left - r.origin.x, 0.0, r.size.width);
  in.bottom = std::clamp(r.origin.y + r.size.height - (wb.origin.y + wb.size.height - wi.bottom), 0.0, r.size.height);
  in.right = std::clamp(r.origin.x + r.size.width - (wb.origin.x + wb.size.width - wi.right), 0.0, r.size.width);
  return in;
}

// ---- drawing ----

void UIView::drawRect(CGRect) { baseDrawRectRan_ = true; }

void UIView::drawLayerInContext(CALayer*, const CGContextRef& ctx) {
  baseDrawRectRan_ = false;
  // Returns before the check below, so a view that draws directly goes on reporting content.
  if (drawsDirectly_) {
    UIGraphicsPushContext(ctx);
    drawRect(bounds());
    UIGraphicsPopContext();
    return;
  }
  drawRect(bounds());
  // A view that only runs the base drawRect has nothing to draw; stop
  // asking until someone calls setNeedsDisplay.
  if (baseDrawRectRan_) drawsContent_ = false;
}

void UIView::setNeedsDisplay() {
  // Undoes the stop that drawLayerInContext makes after a drawRect that drew nothing.
  drawsContent_ = true;
  layer_->setNeedsDisplay();
}

void UIView::setNeedsDisplayInRect(CGRect) { setNeedsDisplay(); }

// ---- hit testing and conversion ----

UIView::Ref UIView::hitTest(CGPoint point, UIEvent* event) {
  // A view refused here takes its whole subtree out of hit testing, and so does a point outside
  // its bounds.
  if (!userInteractionEnabled_ || isHidden() || alpha() <= 0.01) return nullptr;
  if (!pointInside(point, event)) return nullptr;
  // Later subviews lie in front, so the walk goes backwards and the frontmost hit wins.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    const Ref& s = *it;
    const CGAffineTransform t = s->layer_->transformToSuperlayer();
    // Scaled to nothing along an axis (a zoom's start) it covers no point;
    // the inverse would answer the transform itself and take every touch.
    if (t.a * t.d - t.b * t.c == 0) continue;
    // The inverse brings the point into the subview's coordinates: with a plain shift of (100,
    // 50), the point (120, 60) becomes (20, 10).
    const CGPoint local = CGPointApplyAffineTransform(point, CGAffineTransformInvert(t));
    if (Ref hit = s->hitTest(local, event)) return hit;
  }
  return std::static_pointer_cast<UIView>(shared_from_this());
}

bool UIView::pointInside(CGPoint point, UIEvent*) { return CGRectContainsPoint(bounds(), point); }

namespace {
const CALayer* targetLayer(const UIView* from, const UIView::Ref& view) {
  if (view) return view->layer().get();
  if (UIWindow* w = from->windowPtr()) return w->layer().get();
  return nullptr;
}
}  // namespace

CGPoint UIView::convertPointToView(CGPoint p, const Ref& view) const {
  return layer_->convertPointToLayer(p, targetLayer(this, view));
}

CGPoint UIView::convertPointFromView(CGPoint p, const Ref& view) const {
  return layer_->convertPointFromLayer(p, targetLayer(this, view));
}

CGRect UIView::convertRectToView(CGRect r, const Ref& view) const {
  return layer_->convertRectToLayer(r, targetLayer(this, view));
}

CGRect UIView::convertRectFromView(CGRect r, const Ref& view) const {
  return layer_->convertRectFromLayer(r, targetLayer(this, view));
}

// ---- gesture recognisers ----

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& g) {
  if (!g) return;
  // A recogniser belongs to one view at a time. Adding one that is already here moves it to the
  // end of the list.
  if (auto old = g->view()) old->removeGestureRecognizer(g);
  recognizers_.push_back(g);
  g->setView(this);
}

void UIView::removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& g) {
  auto it = std::find(recognizers_.begin(), recognizers_.end(), g);
  if (it == recognizers_.end()) return;
  // Done before the erase, because g may refer to the very element being erased.
  g->setView(nullptr);
  recognizers_.erase(it);
}
