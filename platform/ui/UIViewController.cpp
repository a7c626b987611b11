// Appearance, containment and presentation of view controllers.
#include "platform/ui/UIViewController.h"

#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <utility>

namespace {
constexpr double kPresentDuration = 0.3;

// Null while no shared_ptr owns the controller, for example in its constructor; callers test for
// that instead of handling an exception.
std::shared_ptr<UIViewController> selfRef(const UIViewController* vc) {
  auto* mut = const_cast<UIViewController*>(vc);
  return std::static_pointer_cast<UIViewController>(mut->weak_from_this().lock());
}
}  // namespace

void UIViewController::setTitle(const std::string& t) {
  title_ = t;
  if (auto nav = navigationController()) nav->titleDidChange(this);
}

void UIViewController::setEdgesForExtendedLayout(UIRectEdge e) {
  extendedEdges_ = e;
  // The container places the view again.
  if (auto p = parentViewController(); p && p->isViewLoaded()) p->viewIfLoaded()->setNeedsLayout();
}

void UIViewController::addChildViewController(const std::shared_ptr<UIViewController>& child) {
  auto me = selfRef(this);
  // holds() is also true for the controller itself, so this refuses a child that is this
  // controller or stands above it, which would close a loop.
  if (!child || !me || child->holds(this)) return;
  if (child->parentViewController() == me) return;
  // Leaves the old parent first, so the child is not in two lists at once. No
  // didMoveToParentViewController follows for the new parent here, while removal does send its own
  // null call.
  child->removeFromParentViewController();
  child->willMoveToParentViewController(me);
  child->parent_ = me;
  children_.push_back(child);
}

void UIViewController::removeFromParentViewController() {
  auto parent = parent_.lock();
  if (!parent) return;
  // The parent's list may hold the last reference, and the callback below still needs this object.
  auto keep = selfRef(this);
  auto& c = parent->children_;
  c.erase(std::remove_if(c.begin(), c.end(), [&](const auto& x) { return x.get() == this; }), c.end());
  parent_.reset();
  didMoveToParentViewController(nullptr);
}

bool UIViewController::holds(const UIViewController* vc) const {
  if (vc == this) return true;
  if (!vc) return false;
  // One step up is the parent or, without one, the presenter. If a container presents M, it holds
  // M and what M contains, but its other children do not hold M.
  auto holder = [](const UIViewController* c) {
    auto p = c->parent_.lock();
    return p ? p : c->presenting_.lock();
  };
  for (auto up = holder(vc); up; up = holder(up.get()))
    if (up.get() == this) return true;
  return false;
}

std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
  for (auto p = parent_.lock(); p; p = p->parent_.lock())
    if (auto nav = std::dynamic_pointer_cast<UINavigationController>(p)) return nav;
  return nullptr;
}

void UIViewController::setNeedsStatusBarAppearanceUpdate() {
  // Up to the controller that holds the window.
  auto top = selfRef(this);
  if (!top) return;
  for (;;) {
    if (auto p = top->parentViewController()) top = p;
    else if (auto q = top->presentingViewController()) top = q;
    else break;
  }
  auto app = UIApplication::sharedApplication();
  auto window = app->keyWindow();
  // A controller outside the key window's tree must not change the bar, so its request ends here.
  if (!window || window->rootViewController() != top) return;
  // Down to the controller that answers; the hop count guards against
  // containers that name each other.
  auto decide = [&top](bool forStyle) {
    auto vc = top;
    for (int hops = 0; hops < 64; ++hops) {
      auto p = vc->presentedViewController();
      // A full screen presentation is followed before any child is asked; with other styles the
      // presenter keeps its say.
      if (p && p->modalPresentationStyle() == UIModalPresentationFullScreen) {
        vc = p;
        continue;
      }
      auto c = forStyle ? vc->childViewControllerForStatusBarStyle() : vc->childViewControllerForStatusBarHidden();
      if (!c || c == vc) break;
      vc = c;
    }
    return vc;
  };
  // Decided separately, as containers may name one child for the style and another for hiding.
  app->setStatusBarStyle(decide(true)->preferredStatusBarStyle());
  app->setStatusBarHidden(decide(false)->prefersStatusBarHidden());
}

bool UIViewController::presentViewController(const std::shared_ptr<UIViewController>& vc, bool animated,
                                             const std::function<void()>& completion) {
  // Children present from the controller that holds the screen.
  auto presenter = selfRef(this);
  if (!presenter) return false;
  while (auto p = presenter->parentViewController()) presenter = p;
  if (presenter.get() != this) {
    if (!presenter->presentViewController(vc, animated, completion)) return false;
    // The container is the real presenter; this weak note lets the child's
    // presentedViewController() answer as well.
    presentedForChild_ = vc;
    return true;
  }
  // Refuses a controller already in use or one that stands above this one, and a second
  // presentation while one is up or moving. On false nothing has changed and the completion is not
  // called.
  if (!vc || vc->holds(this) || presented_ || transitioning_ || vc->presentingViewController() ||
      vc->parentViewController() || !isViewLoaded())
    return false;
  auto window = viewIfLoaded()->window();
  if (!window) return false;

  // Linked before view() is called, so viewDidLoad and the appearance callbacks can already see
  // the presenter.
  presented_ = vc;
  vc->presenting_ = presenter;
  transitioning_ = true;
  const bool covers = vc->modalPresentationStyle() == UIModalPresentationFullScreen;
  auto v = vc->view();
  const CGRect b = window->bounds();
  if (covers) viewWillDisappear(animated);
  vc->viewWillAppear(animated);
  window->addSubview(v);
  setNeedsStatusBarAppearanceUpdate();
  auto finish = [presenter, vc, covers, animated, completion](bool) {
    // Cleared before the callbacks, so viewDidAppear or the completion may start a dismissal.
    presenter->transitioning_ = false;
    if (covers) {
      // Hidden only at the end, because the covered view still shows while the new one slides over
      // it.
      if (presenter->isViewLoaded()) presenter->viewIfLoaded()->setHidden(true);
      presenter->viewDidDisappear(animated);
    }
    vc->viewDidAppear(animated);
    presenter->setNeedsStatusBarAppearanceUpdate();
    if (completion) completion();
  };
  if (animated) {
    vc->animatePresentation(true, b, kPresentDuration, endable(finish, endTransition_, false));
  } else {
    v->setFrame(b);
    finish(true);
  }
  return true;
}

void UIViewController::animatePresentation(bool presenting, CGRect b, NSTimeInterval duration,
                                           const std::function<void(bool)>& done) {
  auto v = view();
  // Exactly one height down: bounds 800 high at y 0 start the slide at y 800, just out of sight.
  const CGRect below{{b.origin.x, b.origin.y + b.size.height}, b.size};
  if (presenting) {
    // Without this wrapper the jump to the start would itself animate when the caller is inside an
    // animation block.
    UIView::performWithoutAnimation([&] { v->setFrame(below); });
    UIView::animateWithDuration(duration, 0, UIViewAnimationOptionCurveEaseOut, [&] { v->setFrame(b); }, done);
  } else {
    UIView::animateWithDuration(duration, 0, UIViewAnimationOptionCurveEaseIn, [&] { v->setFrame(below); }, done);
  }
}

std::shared_ptr<UIViewController> UIViewController::presentedViewController() const {
  if (presented_) return presented_;
  auto p = presentedForChild_.lock();
  // The weak reference can outlive the dismissal if someone keeps the controller; a cleared
  // presenter shows that it is no longer up.
  return p && p->presentingViewController() ? p : nullptr;
}

bool UIViewController::dismissViewControllerAnimated(bool animated, const std::function<void()>& completion) {
  auto me = selfRef(this);
  if (!me) return false;
  if (!presented_) {
    // A presented controller (or its child) asks its presenter.
    auto top = me;
    while (auto p = top->parentViewController()) top = p;
    if (auto presenter = top->presentingViewController()) return presenter->dismissViewControllerAnimated(animated, completion);
    // A child without a presenter above it hands the call to its topmost container, which may be
    // the one presenting. When that has nothing up either, the answer is false.
    if (top.get() != this) return top->dismissViewControllerAnimated(animated, completion);
    return false;
  }
  if (transitioning_) return false;
  auto vc = presented_;
  // Whatever the presented controller presents goes first, without animation;
  // a slide of its own still running ends first, or it would be refused.
  vc->endTransitionNow();
  if (vc->presentedViewController()) vc->dismissViewControllerAnimated(false);
  transitioning_ = true;
  const bool covers = vc->modalPresentationStyle() == UIModalPresentationFullScreen;
  vc->viewWillDisappear(animated);
  if (covers) {
    // Shown again before the slide starts, since the leaving view uncovers it on the way down.
    if (isViewLoaded()) viewIfLoaded()->setHidden(false);
    viewWillAppear(animated);
  }
  auto v = vc->view();
  auto finish = [me, vc, v, covers, animated, completion](bool) {
    v->removeFromSuperview();
    me->transitioning_ = false;
    // Drops this controller's reference; the captured vc keeps the other alive for the calls
    // below. The state is cleared before them, so they may present again.
    me->presented_ = nullptr;
    vc->presenting_.reset();
    vc->viewDidDisappear(animated);
    if (covers) me->viewDidAppear(animated);
    me->setNeedsStatusBarAppearanceUpdate();
    if (completion) completion();
  };
  if (animated) {
    vc->animatePresentation(false, v->frame(), kPresentDuration, endable(finish, endTransition_, false));
  } else {
    finish(true);
  }
  return true;
}

// Wraps finish so that it runs once, whether the slide's completion or endNow gets there first.
// When endNow does, stop runs before it and finish receives finishedEarly.
std::function<void(bool)> UIViewController::endable(std::function<void(bool)> finish, std::function<void()>& endNow,
                                                    bool finishedEarly, std::function<void()> stop) {
  // The slide's completion owns the end; the controller only reaches it while
  // the slide may still call it, so the two hold no cycle between them.
  struct End {
    std::function<void(bool)> finish;
    bool ended = false;
    void operator()(bool finished) {
      if (ended) return;
      // Set before the call, so a callback that ends the transition again from inside finish does
      // nothing.
      ended = true;
      finish(finished);
    }
  };
  auto owned = std::make_shared<End>(End{std::move(finish)});
  endNow = [weak = std::weak_ptr<End>(owned), finishedEarly, stop = std::move(stop)] {
    auto end = weak.lock();
    if (!end || end->ended) return;
    if (stop) stop();
    (*end)(finishedEarly);
  };
  return [owned](bool finished) { (*owned)(finished); };
}

void UIViewController::endTransitionNow() {
  // The member is emptied before the call, so a transition started from within it can store its
  // own end without losing it.
  if (auto end = std::exchange(endTransition_, nullptr)) end();
}

// ---- the view ----

UIView::Ref UIViewController::view() {
  if (!view_) {
    // loadView must not call view(): view_ is still null there, so it would load again without
    // end.
    loadView();
    if (!view_) view_ = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    if (!weak_from_this().expired())
      view_->viewDelegate_ = std::static_pointer_cast<UIViewController>(shared_from_this());
    // Comes after view_ is set, so a call to view() from viewDidLoad returns this view instead of
    // loading another.
    viewDidLoad();
  }
  return view_;
}

void UIViewController::setView(const UIView::Ref& v) {
  view_ = v;
  if (v && !weak_from_this().expired())
    v->viewDelegate_ = std::static_pointer_cast<UIViewController>(shared_from_this());
}

void UIViewController::loadView() { view_ = std::make_shared<UIView>(UIScreen::mainScreen()->bounds()); }

std::shared_ptr<UIResponder> UIViewController::nextResponder() const {
  // Reads the stored view, so walking the responder chain does not load one; without a view the
  // chain ends here.
  if (view_) return view_->superview();
  return nullptr;
}
