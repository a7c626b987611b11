/*
 * Keeps a stack of screens, shows the top one under a title bar and moves between them by a plain
 * slide, a delegate's animator or a swipe from the left edge. Push, pop and replace first end a
 * running slide or swipe, then change stack_ and call transition, which sends the appearance calls
 * and starts the movement. While an animator runs (custom_ set) stack changes are refused. A swipe
 * keeps its own state in popFrom_ and popTo_ and changes the stack only once let go. The counters
 * dropped_, swipe_ and rides_ let a late completion see that it has been overtaken.
 */
#include "platform/ui/UINavigationController.h"

#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <utility>

namespace {
UIFont::Ref defaultTitleFont() { return UIFont::systemFontOfSize(17, UIFontWeightSemibold); }
}  // namespace

UINavigationBar::UINavigationBar(CGRect frame) : UIView(frame) {
  setBackgroundColor(UIColor::whiteColor());
  titleLabel_ = std::make_shared<UILabel>();
  titleLabel_->setFont(defaultTitleFont());
  titleLabel_->setTextColor(UIColor::blackColor());
  titleLabel_->setTextAlignment(NSTextAlignmentCenter);
  addSubview(titleLabel_);
}

// Of the attributes just the font and colour reach the label; a missing one goes back to the
// default rather than keeping the last value.
void UINavigationBar::setTitleTextAttributes(const NSAttributes& a) {
  titleAttributes_ = a;
  titleLabel_->setFont(a.font ? a.font : defaultTitleFont());
  titleLabel_->setTextColor(a.foregroundColor ? a.foregroundColor : UIColor::blackColor());
}

// The running custom transition, as its animator sees it.
class UINavigationController::Context : public UIViewControllerContextTransitioning {
 public:
  std::shared_ptr<UINavigationController> nav;  // kept alive until completion
  std::shared_ptr<UIViewControllerAnimatedTransitioning> animator;
  UIView::Ref container;
  std::shared_ptr<UIViewController> from, to;
  // The stack before the change, put back if the animator reports a cancelled transition.
  Stack before;
  unsigned dropped = 0;  // the controller's count when the transition began
  CGRect fromFrame = CGRectZero, toFrame = CGRectZero;
  bool cancelled = false;

  UIView::Ref containerView() const override { return container; }
  bool isAnimated() const override { return true; }
  bool isInteractive() const override { return false; }
  bool transitionWasCancelled() const override { return cancelled; }
  std::shared_ptr<UIViewController> viewControllerForKey(const std::string& key) const override {
    if (key == UITransitionContextFromViewControllerKey) return from;
    if (key == UITransitionContextToViewControllerKey) return to;
    return nullptr;
  }
  UIView::Ref viewForKey(const std::string& key) const override {
    if (key == UITransitionContextFromViewKey) return from ? from->view() : nullptr;
    if (key == UITransitionContextToViewKey) return to ? to->view() : nullptr;
    return nullptr;
  }
  CGRect initialFrameForViewController(const std::shared_ptr<UIViewController>& vc) const override {
    // Known for the leaving screen alone; other controllers, null included, get the zero
    // rectangle.
    return vc && vc == from ? fromFrame : CGRectZero;
  }
  CGRect finalFrameForViewController(const std::shared_ptr<UIViewController>& vc) const override {
    return vc && vc == to ? toFrame : CGRectZero;
  }
  void completeTransition(bool didComplete) override {
    if (!nav) return;  // only the first call counts
    // Moving nav out first makes a nested or second call return above, and n keeps the controller
    // alive until finishCustom is done.
    auto n = std::move(nav);
    cancelled = !didComplete;
    n->finishCustom(*this, didComplete);
  }
};

void UINavigationBar::layoutSubviews() {
  UIView::layoutSubviews();
  const CGRect b = bounds();
  const CGFloat barH = UINavigationController::kBarHeight;
  // The title takes the lowest kBarHeight points, below the safe area, with 60 points left free at
  // each side: a bar 320 wide gives it x 60 and width 200. A bar narrower than 120 gives width 0,
  // not a negative one.
  titleLabel_->setFrame({{b.origin.x + 60, b.origin.y + b.size.height - barH}, {std::max(0.0, b.size.width - 120), barH}});
}

UINavigationController::UINavigationController(const std::shared_ptr<UIViewController>& root) {
  // The root is not made a child yet; loadView adopts it.
  if (root) stack_.push_back(root);
}

std::shared_ptr<UIViewController> UINavigationController::topViewController() const {
  return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<UIViewController> UINavigationController::visibleViewController() const {
  if (auto p = presentedViewController()) return p;
  return topViewController();
}

const std::shared_ptr<UINavigationBar>& UINavigationController::navigationBar() {
  // Asking for the view loads it, and loadView is what makes bar_; before that the pointer would
  // be null.
  view();
  return bar_;
}

void UINavigationController::loadView() {
  auto v = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
  v->setBackgroundColor(UIColor::whiteColor());
  content_ = std::make_shared<UIView>(v->bounds());
  v->addSubview(content_);
  bar_ = std::make_shared<UINavigationBar>();
  // setNavigationBarHidden may have been called before the bar existed; its flag is applied here.
  bar_->setHidden(barHidden_);
  v->addSubview(bar_);
  setView(v);
  edgePan_ = std::make_shared<UIScreenEdgePanGestureRecognizer>();
  edgePan_->setEdges(UIRectEdgeLeft);
  // A plain this is captured: a shared pointer would keep the controller alive through its own
  // recogniser.
  edgePan_->addTarget([this](UIGestureRecognizer* g) { handleEdgePan(static_cast<UIScreenEdgePanGestureRecognizer*>(g)); });
  v->addGestureRecognizer(edgePan_);
  // The initial stack becomes children once the view exists.
  for (auto& vc : stack_) adopt(vc);
  // Lower screens' views are not loaded here; each waits until a pop or a swipe brings its screen
  // up.
  if (auto top = topViewController()) {
    auto tv = top->view();
    tv->setFrame(frameFor(top));
    content_->addSubview(tv);
  }
  updateBar();
}

// Makes vc a child unless it is one already, so callers can run it over a whole stack without
// sending the parent calls twice.
void UINavigationController::adopt(const std::shared_ptr<UIViewController>& vc) {
  if (vc->parentViewController().get() == this) return;
  addChildViewController(vc);
  vc->didMoveToParentViewController(std::static_pointer_cast<UIViewController>(shared_from_this()));
}

CGRect UINavigationController::contentFrame() const {
  // Screens extend under the bar, as with a translucent bar.
  return content_ ? content_->bounds() : UIScreen::mainScreen()->bounds();
}

namespace {
// Tells whether one of the first count screens hides the tab bar. A count past the end is cut to
// the size, and a count of 0 gives false.
bool anyHidesBottomBar(const std::vector<std::shared_ptr<UIViewController>>& vcs, size_t count) {
  return std::any_of(vcs.begin(), vcs.begin() + long(std::min(count, vcs.size())),
                     [](const auto& vc) { return vc->hidesBottomBarWhenPushed(); });
}
}  // namespace

// The place of vc's view in the content. Screens that do not extend under an edge stop at the bar
// there: in a 320 by 568 content with the bar's bottom at 64, such a screen gets y 64 and height
// 504. Heights stop at 0. A null vc gets the whole content.
CGRect UINavigationController::frameFor(const std::shared_ptr<UIViewController>& vc) const {
  CGRect f = contentFrame();
  if (!vc) return f;
  const UIRectEdge edges = vc->edgesForExtendedLayout();
  if (!(edges & UIRectEdgeTop) && bar_ && !barHidden_) {
    const CGFloat barBottom = viewIfLoaded()->safeAreaInsets().top + kBarHeight;
    f.origin.y += barBottom;
    f.size.height = std::max(0.0, f.size.height - barBottom);
  }
  if (!(edges & UIRectEdgeBottom)) {
    auto tabs = tabBarController();
    // The tab bar shows for vc unless it or a controller below it hides it.
    auto it = std::find(stack_.begin(), stack_.end(), vc);
    // For a screen on the stack the distance is the number of screens below it. For one already
    // popped the search gives end(), so the whole remaining stack counts as below it.
    const bool hidden = vc->hidesBottomBarWhenPushed() || anyHidesBottomBar(stack_, size_t(it - stack_.begin()));
    if (tabs && !hidden) f.size.height = std::max(0.0, f.size.height - tabs->tabBarHeight());
  }
  return f;
}

void UINavigationController::viewDidLayoutSubviews() {
  if (!bar_) return;
  const CGFloat top = viewIfLoaded()->safeAreaInsets().top;
  const CGRect b = viewIfLoaded()->bounds();
  content_->setFrame(b);
  bar_->setFrame({b.origin, {b.size.width, top + kBarHeight}});
  // Outside transitions the top screen follows bars and bounds.
  auto t = topViewController();
  // The swipe and the animator place the views themselves, so a layout pass must not pull the top
  // back under them. The superview check leaves alone a top whose view sits elsewhere.
  if (t && !popFrom_ && !custom_ && t->isViewLoaded() && t->viewIfLoaded()->superviewPtr() == content_.get())
    t->viewIfLoaded()->setFrame(frameFor(t));
}

bool UINavigationController::hidesBottomBar() const { return anyHidesBottomBar(stack_, stack_.size()); }

// Borrows the tab bar so that it moves along with the screen `below`, starting dx points off its
// place. A loan that succeeds raises rides_, and callers read that number to know whether they got
// one and whether it is still theirs.
void UINavigationController::rideTabBar(bool hiddenBefore, bool hiddenAfter, const UIView::Ref& below, CGFloat dx) {
  endTabBarRide();
  auto tabs = tabBarController();
  // Only the bar this stack decides (UITabBarController::updateTabBarVisibility),
  // and only when the change shows or hides it.
  if (hiddenBefore == hiddenAfter || !tabs || tabs->selectedViewController().get() != this) return;
  tabs->lendTabBar(below, dx);
  // The tab bar controller may not have lent the bar; then there is nothing to move or give back.
  if (!tabs->isTabBarLent()) return;
  barRide_ = tabs;
  ++rides_;
}

void UINavigationController::moveTabBar(CGFloat dx) {
  if (auto tabs = barRide_.lock()) tabs->moveLentTabBar(dx);
}

void UINavigationController::endTabBarRide() {
  // barRide_ is emptied before the bar goes back, so a second or nested call does nothing. The
  // weak pointer also covers a tab bar controller that has gone.
  if (auto tabs = std::exchange(barRide_, {}).lock()) tabs->returnTabBar();
}

std::shared_ptr<UIViewController> UINavigationController::childViewControllerForStatusBarStyle() const {
  // With the bar hidden the top screen lies under the status bar and picks its style; otherwise
  // null leaves the choice to this controller.
  return barHidden_ ? topViewController() : nullptr;
}

std::shared_ptr<UIViewController> UINavigationController::childViewControllerForStatusBarHidden() const {
  return topViewController();
}

void UINavigationController::barsWillChange() {
  // The tab bar goes as the hiding push starts; it returns only at the end.
  if (auto t = tabBarController(); t && hidesBottomBar()) t->updateTabBarVisibility();
  setNeedsStatusBarAppearanceUpdate();
}

void UINavigationController::barsDidChange() {
  if (auto t = tabBarController()) t->updateTabBarVisibility();
  setNeedsStatusBarAppearanceUpdate();
}

void UINavigationController::updateBar() {
  if (!bar_) return;
  auto top = topViewController();
  bar_->titleLabel()->setText(top ? top->title() : "");
}

void UINavigationController::titleDidChange(UIViewController* vc) {
  // A title changed lower in the stack is not on the bar; updateBar reads it when that screen
  // becomes the top.
  if (vc == topViewController().get()) updateBar();
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool animated) {
  if (hidden == barHidden_) return;
  barHidden_ = hidden;
  setNeedsStatusBarAppearanceUpdate();  // the top now answers for the style, or no longer
  if (!bar_) return;
  viewIfLoaded()->setNeedsLayout();  // screens that stop at the bar move
  if (!animated) {
    bar_->setHidden(hidden);
    return;
  }
  auto bar = bar_;
  // A hidden bar would not show its fade, so it is unhidden first in both directions; when hiding,
  // the completion hides it at the end.
  bar->setHidden(false);
  UIView::animateWithDuration(
      0.2, [&] { bar->setAlpha(hidden ? 0 : 1); },
      [bar, hidden, this, keep = shared_from_this()](bool) {
        // Another call may have turned the flag round during the fade; then the newer call
        // decides. The alpha goes back to 1 either way, so that a bar shown later without
        // animation is not left clear.
        if (barHidden_ == hidden) bar->setHidden(hidden);
        bar->setAlpha(1);
      });
  if (!hidden) {
    // Showing starts from clear: the alpha drops to 0 at once and then rises to 1.
    UIView::performWithoutAnimation([&] { bar->setAlpha(0); });
    UIView::animateWithDuration(0.2, [&] { bar->setAlpha(1); });
  }
}

bool UINavigationController::onScreen() const {
  return isViewLoaded() && viewIfLoaded()->window() != nullptr;
}

void UINavigationController::viewWillAppear(bool animated) {
  if (auto t = topViewController()) t->viewWillAppear(animated);
}
void UINavigationController::viewDidAppear(bool animated) {
  if (auto t = topViewController()) t->viewDidAppear(animated);
}
// Three cases: a swipe in progress is wound up by endSwipeOffWindow, a top still coming in is
// dropped without a disappearance, and a settled top is told as usual. viewDidDisappear has a
// matching branch for each.
void UINavigationController::viewWillDisappear(bool animated) {
  if (popFrom_) return endSwipeOffWindow(animated);
  // The bar goes home before its tab bar controller shows another tab.
  endTabBarRide();
  auto t = topViewController();
  if (t && t == appearing_) {
    // Leaving the window while the top is still coming in: it never
    // appeared, so it neither disappears now nor appears when the slide ends.
    appearing_ = nullptr;
    // The running transition took a copy of this count at its start; finding it changed, its end
    // leaves out viewDidAppear.
    ++dropped_;
    skipDidDisappear_ = true;
    return;
  }
  if (t) t->viewWillDisappear(animated);
}
void UINavigationController::viewDidDisappear(bool animated) {
  if (swipeEnd_.from) {
    // Taken out before the callbacks, so that one of them leading back here does not end the same
    // swipe twice.
    auto e = std::exchange(swipeEnd_, {});
    e.to->viewDidDisappear(animated);
    e.from->viewDidDisappear(animated);
    if (e.popped) e.from->removeFromParentViewController();
    if (auto d = delegate()) d->navigationControllerDidShowViewController(this, (e.popped ? e.to : e.from).get(), true);
    barsDidChange();
    return;
  }
  // The flag serves one disappearance: it is read and cleared together, and the next one goes to
  // the top screen again.
  if (std::exchange(skipDidDisappear_, false)) return;
  if (auto t = topViewController()) t->viewDidDisappear(animated);
}

// Puts vc on top and returns whether it did. Null, a vc that holds this controller, a running
// animator, and a vc that has a parent or is on the stack already are refused.
bool UINavigationController::pushViewController(const std::shared_ptr<UIViewController>& vc, bool animated) {
  if (!vc || vc->holds(this) || custom_) return false;
  endInteractivePopNow();
  endSlideNow();
  // Checked after the two endings, since these take a popped screen from its parent: a screen
  // still sliding out can thus be pushed again at once.
  if (vc->parentViewController() || std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) return false;
  auto from = topViewController();
  // Copied before the change: transition compares the tab bar's state before and after, and a
  // cancelled animator restores this stack.
  const Stack before = stack_;
  stack_.push_back(vc);
  if (isViewLoaded()) adopt(vc);
  transition(from, Direction::Forward, animated, before);
  return true;
}

std::shared_ptr<UIViewController> UINavigationController::popViewControllerAnimated(bool animated) {
  if (stack_.size() < 2 || custom_) return nullptr;
  auto popped = popTo(stack_[stack_.size() - 2], animated);
  // The popped screens come in stack order, so the last is the former top.
  return popped.empty() ? nullptr : popped.back();
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToRootViewControllerAnimated(bool animated) {
  if (stack_.empty()) return {};
  return popTo(stack_.front(), animated);
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToViewController(
    const std::shared_ptr<UIViewController>& vc, bool animated) {
  return popTo(vc, animated);
}

// Removes the screens above vc and returns them from the lowest up. With A, B, C, D and vc B it
// returns C and D: C loses its parent at once, D when its transition ends.
UINavigationController::Stack UINavigationController::popTo(const std::shared_ptr<UIViewController>& vc,
                                                            bool animated) {
  if (!vc || custom_) return {};
  const auto target = vc;  // vc may be an element of the stack the swipe's end changes
  endInteractivePopNow();
  endSlideNow();
  auto it = std::find(stack_.begin(), stack_.end(), target);
  // A target that is not on the stack, or is the top already, changes nothing.
  if (it == stack_.end() || it + 1 == stack_.end()) return {};
  auto from = topViewController();
  const Stack before = stack_;
  std::vector<std::shared_ptr<UIViewController>> popped(it + 1, stack_.end());
  stack_.erase(it + 1, stack_.end());
  // Those under the leaving top were never on screen; they leave now.
  for (auto& p : popped)
    if (p != from) p->removeFromParentViewController();
  transition(from, Direction::Back, animated, before);
  return popped;
}

// Replaces the whole stack and returns whether it did. The list is checked completely before
// anything changes, so a refusal for a null, repeated or foreign child leaves the stack and a
// running swipe as they were.
bool UINavigationController::setViewControllers(const std::vector<std::shared_ptr<UIViewController>>& vcs,
                                                bool animated) {
  if (vcs.empty() || custom_) return false;
  for (size_t i = 0; i < vcs.size(); ++i) {
    if (!vcs[i] || vcs[i]->holds(this)) return false;
    for (size_t j = 0; j < i; ++j)
      if (vcs[j] == vcs[i]) return false;
    auto parent = vcs[i]->parentViewController();
    if (parent && parent.get() != this) return false;
  }
  endInteractivePopNow();
  endSlideNow();
  auto from = topViewController();
  // Decides the direction: if the old top is still in the new list the change looks like a push,
  // else like a pop. From A, B to A, B, C slides forward; from A, B to C slides back.
  const bool wasOnStack = std::find(vcs.begin(), vcs.end(), from) != vcs.end();
  auto oldStack = stack_;
  stack_ = vcs;
  // The old top is left out, as its view is still showing; the end of the transition takes it from
  // its parent.
  for (auto& old : oldStack)
    if (old != from && std::find(vcs.begin(), vcs.end(), old) == vcs.end()) old->removeFromParentViewController();
  if (isViewLoaded())
    for (auto& vc : stack_)
      if (!vc->parentViewController()) adopt(vc);
  // The same screen stays on top, so no appearance calls are sent; the bars still need a look,
  // because the screens below it may hide the tab bar.
  if (from == topViewController()) {
    barsDidChange();
    return true;
  }
  transition(from, wasOnStack ? Direction::Forward : (from ? Direction::Back : Direction::None), animated, oldStack);
  return true;
}

// Moves the display from `from` to the top of stack_, which the caller has changed already;
// `before` is the stack as it was. The will calls go out here, and the did calls come from finish
// or, with an animator, from finishCustom.
void UINavigationController::transition(const std::shared_ptr<UIViewController>& from, Direction dir,
                                        bool animated, const Stack& before) {
  auto to = topViewController();
  endTabBarRide();
  updateBar();
  // Taken and cleared ahead of the early return, so an animator found by the edge swipe cannot
  // reach a later transition.
  auto animator = std::move(swipeAnimator_);
  swipeAnimator_ = nullptr;
  if (!isViewLoaded()) return;
  auto container = content_;
  const bool visible = onScreen();
  // Without a window, an old top or a direction there is nothing to slide, and the change is made
  // at once.
  animated = animated && visible && from && dir != Direction::None;
  auto me = std::static_pointer_cast<UINavigationController>(shared_from_this());
  auto tv = to->view();
  auto d = delegate();
  if (d) d->navigationControllerWillShowViewController(this, to.get(), animated);
  const auto op = dir == Direction::Forward ? UINavigationControllerOperationPush : UINavigationControllerOperationPop;
  if (!animated) animator = nullptr;
  else if (!animator && d) animator = d->navigationControllerAnimationControllerForOperation(this, op, from.get(), to.get());
  barsWillChange();
  if (visible) {
    if (from) from->viewWillDisappear(animated);
    to->viewWillAppear(animated);
    // Marks `to` as between its will and did calls; viewWillDisappear uses this to tell a top that
    // never finished appearing.
    appearing_ = to;
  }
  // Copied so that the end can tell whether the controller left the window in between.
  const unsigned dropped = dropped_;
  if (animator) return runAnimator(animator, from, to, op, before);
  const CGRect f = frameFor(to), ff = frameFor(from);
  container->addSubview(tv);
  unsigned ride = 0;  // the tab bar's, when it rides in with the screen below or out with the one pushed away
  if (animated) {
    const bool back = dir == Direction::Back;
    // On a pop the arriving view lies under the leaving one, which slides off it.
    if (back) container->insertSubviewBelowSubview(tv, from->view());
    const bool hid = anyHidesBottomBar(before, before.size()), hides = hidesBottomBar();
    // A pop shows the bar with the arriving screen, a push hides it with the
    // leaving one; any other change of the bar is made at once.
    const unsigned rides = rides_;
    // A pop from a screen that hid the bar starts it with the arriving view, at -96 for a width of
    // 320; a push that hides it starts at 0 on the leaving view.
    if (back ? hid && !hides : !hid && hides)
      rideTabBar(hid, hides, back ? tv : from->view(), back ? -0.3 * f.size.width : 0);
    // Remembers which loan is this transition's; 0 means none was made.
    if (rides_ != rides) ride = rides_;
  }
  const bool fromPopped = from && std::find(stack_.begin(), stack_.end(), from) == stack_.end();
  auto finish = [me, from, to, visible, animated, fromPopped, ff, dropped, ride](bool) {
    // The leaving view ends the slide off its place, so its frame is put back once it is out of
    // the tree. The check on the top spares a screen that has become the top again meanwhile.
    if (from && from != me->topViewController() && from->isViewLoaded()) {
      from->viewIfLoaded()->removeFromSuperview();
      from->viewIfLoaded()->setFrame(ff);
    }
    // A later transition may hold a loan of its own by now; its higher number keeps this end from
    // returning that bar.
    if (ride && me->rides_ == ride) me->endTabBarRide();
    if (me->appearing_ == to) me->appearing_ = nullptr;
    if (visible) {
      if (from) from->viewDidDisappear(animated);
      if (dropped == me->dropped_) to->viewDidAppear(animated);
    }
    if (fromPopped) from->removeFromParentViewController();
    if (auto d = me->delegate()) d->navigationControllerDidShowViewController(me.get(), to.get(), animated);
    me->barsDidChange();
  };
  if (!animated) {
    tv->setFrame(f);
    finish(true);
    return;
  }
  const CGFloat w = f.size.width;
  UIView::performWithoutAnimation([&] {
    CGRect start = f;
    // For a width of 320 a pushed screen starts at 320, just outside on the right, while a screen
    // uncovered by a pop starts at -96 and moves the shorter way.
    start.origin.x += dir == Direction::Forward ? w : -0.3 * w;
    tv->setFrame(start);
  });
  auto fv = from->view();
  // Ended early (endSlideNow), the views jump to where the slide takes them.
  auto slide = endable(std::move(finish), endSlide_, true,
                       [tw = std::weak_ptr<UIView>(tv), fw = std::weak_ptr<UIView>(fv)] {
                         for (auto& w : {tw, fw})
                           if (auto v = w.lock()) v->layer()->removeAllAnimations();
                       });
  UIView::animateWithDuration(kTransitionDuration, 0, UIViewAnimationOptionCurveEaseInOut,
                              [&] {
                                // Both views and the borrowed bar move in one animation and stay
                                // in step: on a push the old screen and the bar on it go to -0.3
                                // of the width, on a pop the bar comes to rest at 0.
                                tv->setFrame(f);
                                moveTabBar(dir == Direction::Forward ? -0.3 * w : 0);
                                CGRect end = ff;
                                end.origin.x += dir == Direction::Forward ? -0.3 * w : w;
                                fv->setFrame(end);
                              },
                              slide);
}

void UINavigationController::endSlideNow() {
  // Emptied before the call, because finish runs callbacks that may push or pop and so come back
  // here.
  if (auto end = std::exchange(endSlide_, nullptr)) end();
}

void UINavigationController::runAnimator(const std::shared_ptr<UIViewControllerAnimatedTransitioning>& animator,
                                         const std::shared_ptr<UIViewController>& from,
                                         const std::shared_ptr<UIViewController>& to, UINavigationControllerOperation,
                                         const Stack& before) {
  auto ctx = std::make_shared<Context>();
  ctx->nav = std::static_pointer_cast<UINavigationController>(shared_from_this());
  ctx->animator = animator;
  ctx->container = content_;
  ctx->from = from;
  ctx->to = to;
  ctx->before = before;
  // Read before the animator starts, since it is free to move the views.
  ctx->fromFrame = from->view()->frame();
  ctx->toFrame = frameFor(to);
  ctx->dropped = dropped_;
  // Set before the animator is called: one that completes within animateTransition must find its
  // context here for finishCustom to clear.
  custom_ = ctx;
  animator->animateTransition(ctx);
}

void UINavigationController::finishCustom(Context& ctx, bool completed) {
  auto keep = custom_;  // the context outlives this call
  // Cleared ahead of the callbacks below, so that they may push or pop again.
  if (custom_.get() == &ctx) custom_ = nullptr;
  auto from = ctx.from, to = ctx.to;
  auto tv = to->view(), fv = from->view();
  if (appearing_ == to) appearing_ = nullptr;
  // The controller left the window while the animator ran.
  const bool dropped = ctx.dropped != dropped_;
  if (completed) {
    // An animator that never added the arriving view still leaves it showing.
    if (tv->superviewPtr() != content_.get()) content_->addSubview(tv);
    // If `from` is the top again its view stays in the tree.
    if (from != topViewController()) fv->removeFromSuperview();
    from->viewDidDisappear(true);
    if (!dropped) to->viewDidAppear(true);
    // Only a popped screen leaves its parent; after a push `from` is still on the stack.
    if (std::find(stack_.begin(), stack_.end(), from) == stack_.end()) from->removeFromParentViewController();
    updateBar();
    // Let go of the animator: one that keeps its context would otherwise
    // keep both alive.
    std::exchange(ctx.animator, nullptr)->animationEnded(true);
    if (auto d = delegate()) d->navigationControllerDidShowViewController(this, to.get(), true);
  } else {
    const Stack after = stack_;
    // The stack was changed when the transition began, so a cancelled one puts the old one back. A
    // pop over several screens had removed the middle ones from their parent, hence the adopting
    // of the whole stack.
    stack_ = ctx.before;
    for (auto& vc : stack_) adopt(vc);
    tv->removeFromSuperview();
    if (fv->superviewPtr() != content_.get()) content_->addSubview(fv);
    if (dropped && !onScreen()) {
      // Out of the window the screen that stays ends its disappearance; it
      // appears when the controller is shown again.
      from->viewDidDisappear(true);
    } else {
      // The will calls already sent are reversed in pairs: the arriving screen goes away again and
      // the old top comes back.
      to->viewWillDisappear(true);
      from->viewWillAppear(true);
      to->viewDidDisappear(true);
      from->viewDidAppear(true);
    }
    // Screens that were new with the cancelled change lose their parent, as nothing refers to them
    // on the restored stack.
    for (auto& vc : after)
      if (std::find(stack_.begin(), stack_.end(), vc) == stack_.end()) vc->removeFromParentViewController();
    updateBar();
    std::exchange(ctx.animator, nullptr)->animationEnded(false);
    if (auto d = delegate()) d->navigationControllerDidShowViewController(this, from.get(), true);
  }
  barsDidChange();
}

const std::shared_ptr<UIScreenEdgePanGestureRecognizer>& UINavigationController::interactivePopGestureRecognizer() {
  view();
  return edgePan_;
}

// Runs the interactive pop: Began chooses the two screens and falls through to place them, Changed
// follows the finger, and Ended or Cancelled hands over to settleInteractivePop. The stack keeps
// the top until then.
void UINavigationController::handleEdgePan(UIScreenEdgePanGestureRecognizer* g) {
  auto container = content_;
  const CGFloat w = container->bounds().size.width;
  switch (g->state()) {
    case UIGestureRecognizerStateBegan: {
      if (stack_.size() < 2 || popFrom_ || custom_ || !onScreen()) return;
      // A push still sliding in ends first: its end would take the screen
      // below away from under the finger.
      endSlideNow();
      auto d = delegate();
      if (d) {
        // A custom pop animation runs as a whole, not under the finger.
        auto a = d->navigationControllerAnimationControllerForOperation(
            this, UINavigationControllerOperationPop, stack_.back().get(), stack_[stack_.size() - 2].get());
        if (a) {
          // popTo goes to transition, which takes this animator instead of asking the delegate
          // again. Clearing it afterwards covers a popTo that returned early.
          swipeAnimator_ = a;
          popTo(stack_[stack_.size() - 2], true);
          swipeAnimator_ = nullptr;
          return;
        }
      }
      popFrom_ = stack_.back();
      popTo_ = stack_[stack_.size() - 2];
      auto tv = popTo_->view();
      if (d) d->navigationControllerWillShowViewController(this, popTo_.get(), true);
      popFrom_->viewWillDisappear(true);
      popTo_->viewWillAppear(true);
      container->insertSubviewBelowSubview(tv, popFrom_->view());
      // The bar's state is compared for the stack now and for the stack without its top, which is
      // what a completed swipe leaves.
      rideTabBar(hidesBottomBar(), anyHidesBottomBar(stack_, stack_.size() - 1), tv, -0.3 * w);
      [[fallthrough]];
    }
    case UIGestureRecognizerStateChanged: {
      // Without a swipe of its own, or with one already settling, the finger moves nothing.
      if (!popFrom_ || popSettling_) return;
      // A finger left of its start counts as 0. With a width of 320 and x at 100 the top screen
      // stands at 100, and the one below and the bar at -0.3 * 220 = -66.
      const CGFloat x = std::clamp(g->translationInView(container).x, 0.0, w);
      const CGRect ff = frameFor(popFrom_), ft = frameFor(popTo_);
      UIView::performWithoutAnimation([&] {
        popFrom_->view()->setFrame({{ff.origin.x + x, ff.origin.y}, ff.size});
        popTo_->view()->setFrame({{ft.origin.x - 0.3 * (w - x), ft.origin.y}, ft.size});
        moveTabBar(-0.3 * (w - x));
      });
      break;
    }
    case UIGestureRecognizerStateEnded:
    case UIGestureRecognizerStateCancelled: {
      if (!popFrom_ || popSettling_) return;
      const CGFloat x = g->translationInView(container).x, v = g->velocityInView(container).x;
      const bool flung = v > 300;
      // Let go past half the width, 160 of 320, or moving right faster than 300 points a second,
      // the pop is made. A cancelled gesture goes back whatever its distance.
      settleInteractivePop(g->state() == UIGestureRecognizerStateEnded && (x > w / 2 || flung), flung);
      break;
    }
    default:
      break;
  }
}

void UINavigationController::endSwipeOffWindow(bool animated) {
  // Under the finger the swipe is cancelled; settling, it keeps its way. The
  // top has begun to disappear already; the screen below, never shown,
  // disappears again, and both end with the controller's viewDidDisappear.
  auto from = popFrom_, to = popTo_;
  // Only a swipe let go towards completion pops; its screen has left stack_ already, in
  // settleInteractivePop.
  const bool pops = popSettling_ && popCompletes_;
  popFrom_ = popTo_ = nullptr;
  popSettling_ = false;
  // The settling animation's completion holds the old number and so does nothing.
  ++swipe_;
  const CGRect ff = frameFor(from), ft = frameFor(to);
  UIView::performWithoutAnimation([&] {
    from->view()->setFrame(ff);
    to->view()->setFrame(ft);
  });
  if (pops) {
    from->view()->removeFromSuperview();
    updateBar();
  } else {
    to->view()->removeFromSuperview();
  }
  endTabBarRide();
  to->viewWillDisappear(animated);
  // Kept for viewDidDisappear, which sends the did calls, frees a popped screen from its parent
  // and tells the delegate.
  swipeEnd_ = {from, to, pops};
}

// Animates the rest of a released swipe, to the popped or the original layout. popFrom_ and popTo_
// stay set meanwhile, which blocks a second swipe, and endInteractivePop finishes the work.
void UINavigationController::settleInteractivePop(bool complete, bool) {
  auto me = std::static_pointer_cast<UINavigationController>(shared_from_this());
  auto from = popFrom_, to = popTo_;
  const CGRect ff = frameFor(from), ft = frameFor(to);
  const CGFloat w = contentFrame().size.width;
  popSettling_ = true;
  popCompletes_ = complete;
  // Let go past half, the pop is made: the stack is the one the slide shows
  // coming, so that a screen sliding out (its data arriving) can see it has
  // gone, and a push now goes onto the screen below.
  if (complete) stack_.pop_back();
  // The number of this swipe, captured by value for the completion to compare.
  const unsigned swipe = swipe_;
  UIView::animateWithDuration(
      0.25, 0, UIViewAnimationOptionCurveEaseOut,
      [&] {
        // Completed, the top goes out by the full width and the lower screen to its place;
        // cancelled, the top returns and the lower one goes back to -0.3 of the width.
        from->view()->setFrame(complete ? CGRect{{ff.origin.x + w, ff.origin.y}, ff.size} : ff);
        to->view()->setFrame(complete ? ft : CGRect{{ft.origin.x - 0.3 * w, ft.origin.y}, ft.size});
        moveTabBar(complete ? 0 : -0.3 * w);
      },
      [me, complete, swipe](bool) {
        if (me->swipe_ != swipe) return;  // ended already: off the window, or by a change of the stack
        me->endInteractivePop(complete);
      });
}

// Ends a swipe at once, before the stack changes. A swipe settling towards the pop is completed,
// and others are cancelled.
void UINavigationController::endInteractivePopNow() {
  if (!popFrom_) return;
  ++swipe_;  // its settling, if any, then ends nothing
  popFrom_->view()->layer()->removeAllAnimations();
  popTo_->view()->layer()->removeAllAnimations();
  // Under the finger it goes back, as a cancelled touch does.
  endInteractivePop(popSettling_ && popCompletes_);
}

// Finishes a swipe with the final views, appearance calls and delegate call. When complete, stack_
// has lost its top already; when cancelled, it was not touched.
void UINavigationController::endInteractivePop(bool complete) {
  auto from = popFrom_, to = popTo_;
  const CGRect ff = frameFor(from), ft = frameFor(to);
  // Cleared before the callbacks: a push or pop from one of them would otherwise end this swipe
  // again through endInteractivePopNow.
  popFrom_ = popTo_ = nullptr;
  popSettling_ = false;
  // At its place as the screens come to rest: shown, or hidden again.
  endTabBarRide();
  if (complete) {
    from->viewIfLoaded()->removeFromSuperview();
    from->viewIfLoaded()->setFrame(ff);
    from->viewDidDisappear(true);
    to->viewDidAppear(true);
    // Done after the did calls, so the popped screen is still a child while it hears that it has
    // disappeared.
    from->removeFromParentViewController();
    updateBar();
    if (auto d = delegate()) d->navigationControllerDidShowViewController(this, to.get(), true);
  } else {
    // Cancelled: the arriving screen leaves again, then the top comes back.
    UIView::performWithoutAnimation([&] { from->view()->setFrame(ff); });
    to->viewWillDisappear(true);
    to->viewIfLoaded()->removeFromSuperview();
    to->viewIfLoaded()->setFrame(ft);
    to->viewDidDisappear(true);
    from->viewWillAppear(true);
    from->viewDidAppear(true);
    if (auto d = delegate()) d->navigationControllerDidShowViewController(this, from.get(), true);
  }
  barsDidChange();
}
