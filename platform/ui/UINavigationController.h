// A stack of screens with a bar on top.
//
//   auto nav = std::make_shared<UINavigationController>(home);
//   window->setRootViewController(nav);
//   nav->pushViewController(detail, true);   // detail slides in from the right
//   nav->popViewControllerAnimated(true);
//
// A pan from the left screen edge pops interactively (past half the width,
// or flung right, it completes; else it cancels); its recogniser takes a
// delegate. The top's viewWillDisappear and the screen below's
// viewWillAppear come as it begins; once the screens have settled, the
// did-calls, or on cancel the screen below's viewWillDisappear and
// viewDidDisappear, then the top's viewWillAppear and viewDidAppear.
// Under the finger the stack is as it was; as the finger lets go to pop, the
// top leaves the stack while it slides out.
// Leaving the window mid-swipe (a tab switch) ends it there, cancelled
// while the finger is down: the screen below disappears again with the top,
// and the one left on top appears when the controller is shown again.
// Transitions call, in order: the leaving top's viewWillDisappear, the
// arriving one's viewWillAppear, then after the slide (0.35 s on the
// clock) viewDidDisappear and viewDidAppear. They run only while the
// controller's view is in a window; otherwise the stack just changes. A
// push, pop, new stack or back swipe while a slide runs ends that slide
// first, with its did-calls.
// Should the controller leave the window before the arriving screen has
// appeared (its tab deselected mid-slide), that screen gets no further
// calls until the controller is shown again; the leaving one still ends
// with viewDidDisappear.
//
// For an animated transition on screen the delegate may answer an animator
// (UIViewControllerTransitioning.h) that runs in place of the slide:
//
//   std::shared_ptr<UIViewControllerAnimatedTransitioning> navigationControllerAnimationControllerForOperation(
//       UINavigationController*, UINavigationControllerOperation op, UIViewController*, UIViewController*) override {
//     return op == UINavigationControllerOperationPush ? zoomIn : zoomOut;
//   }
//
// Its container lies below the bar. The appearance calls keep their order,
// the did-calls following completeTransition(true). completeTransition(false)
// puts the stack back as it was, takes the arriving view out and balances
// the calls (arriving will-disappear, leaving will-appear, then the two
// did-calls); the delegate's did-show then names the controller that stayed,
// as after a cancelled edge swipe. Until the animator completes, pushes and
// pops are refused. An edge swipe with an animator for the pop runs that
// pop at once, not under the finger.
//
// hidesBottomBarWhenPushed: while any controller on the stack has it, the
// tab bar of the tab bar controller that shows this stack is hidden. An
// animated push that hides it lets it leave with the screen pushed away
// (under the arriving one); it is hidden at its place in the tab bar
// controller's view once the push has settled. A push without animation or
// by a custom animator hides it as it starts. A pop that brings it back,
// sliding or under the finger, shows it at once riding in with the screen
// below (under the leaving one); it is at its place in the tab bar
// controller's view once the screens have settled, or hidden there again
// when the swipe is cancelled. A tab switch, the stack leaving the window or
// another push or pop mid-slide puts it back at its place at once.
// Status bar: the top controller answers; for its style only while the bar
// is hidden (the shown bar's own style is the default one).
#pragma once

#include "platform/graphics/NSAttributedString.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIViewControllerTransitioning.h"

#include <memory>
#include <vector>

class UINavigationController;

class UINavigationControllerDelegate {
 public:
  virtual ~UINavigationControllerDelegate() = default;
  virtual void navigationControllerWillShowViewController(UINavigationController*, UIViewController*, bool) {}
  virtual void navigationControllerDidShowViewController(UINavigationController*, UIViewController*, bool) {}
  // nil: the standard slide.
  virtual std::shared_ptr<UIViewControllerAnimatedTransitioning> navigationControllerAnimationControllerForOperation(
      UINavigationController*, UINavigationControllerOperation, UIViewController* /*from*/, UIViewController* /*to*/) {
    return nullptr;
  }
};

// The bar: the top screen's title, centred, below the safe-area top.
class UINavigationBar : public UIView {
 public:
  explicit UINavigationBar(CGRect frame = CGRectZero);
  const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
  // The title's font and colour; keys left empty keep the bar's defaults.
  const NSAttributes& titleTextAttributes() const { return titleAttributes_; }
  void setTitleTextAttributes(const NSAttributes& a);
  void layoutSubviews() override;

 private:
  std::shared_ptr<UILabel> titleLabel_;
  NSAttributes titleAttributes_;
};

class UINavigationController : public UIViewController {
 public:
  static constexpr double kTransitionDuration = 0.35;
  static constexpr CGFloat kBarHeight = 44;

  UINavigationController() = default;
  explicit UINavigationController(const std::shared_ptr<UIViewController>& root);

  const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return stack_; }
  // The stack operations are virtual so that a subclass adds to them; the
  // base's own operations never call each other through them.
  // Replaces the stack; controllers repeated, empty or holding this one are refused.
  virtual bool setViewControllers(const std::vector<std::shared_ptr<UIViewController>>& vcs, bool animated);
  std::shared_ptr<UIViewController> topViewController() const;
  // The top controller, or what it presents.
  std::shared_ptr<UIViewController> visibleViewController() const;

  // Refuses nil, a controller already on a stack and one that holds this
  // controller (UIViewController::holds).
  virtual bool pushViewController(const std::shared_ptr<UIViewController>& vc, bool animated);
  // The popped controller, or nil at the root.
  virtual std::shared_ptr<UIViewController> popViewControllerAnimated(bool animated);
  // The popped controllers (top last); empty when vc is not on the stack.
  virtual std::vector<std::shared_ptr<UIViewController>> popToViewController(
      const std::shared_ptr<UIViewController>& vc, bool animated);
  virtual std::vector<std::shared_ptr<UIViewController>> popToRootViewControllerAnimated(bool animated);

  const std::shared_ptr<UINavigationBar>& navigationBar();
  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false);

  const std::shared_ptr<UIScreenEdgePanGestureRecognizer>& interactivePopGestureRecognizer();

  std::shared_ptr<UINavigationControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<UINavigationControllerDelegate>& d) { delegate_ = d; }

  void loadView() override;
  void viewDidLayoutSubviews() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  std::shared_ptr<UIViewController> childViewControllerForStatusBarStyle() const override;
  std::shared_ptr<UIViewController> childViewControllerForStatusBarHidden() const override;
  // A controller on the stack changed its title.
  void titleDidChange(UIViewController* vc);
  // Whether a controller on the stack hides the bottom bar.
  bool hidesBottomBar() const;

 private:
  class Context;
  enum class Direction { Forward, Back, None };
  using Stack = std::vector<std::shared_ptr<UIViewController>>;
  Stack popTo(const std::shared_ptr<UIViewController>& vc, bool animated);
  void transition(const std::shared_ptr<UIViewController>& from, Direction dir, bool animated, const Stack& before);
  void runAnimator(const std::shared_ptr<UIViewControllerAnimatedTransitioning>& animator,
                   const std::shared_ptr<UIViewController>& from, const std::shared_ptr<UIViewController>& to,
                   UINavigationControllerOperation op, const Stack& before);
  void finishCustom(Context& ctx, bool completed);
  void adopt(const std::shared_ptr<UIViewController>& vc);
  void barsWillChange();
  void barsDidChange();
  bool onScreen() const;
  CGRect contentFrame() const;
  // Where vc's view goes, after its extended-layout edges.
  CGRect frameFor(const std::shared_ptr<UIViewController>& vc) const;
  void updateBar();
  void handleEdgePan(UIScreenEdgePanGestureRecognizer* g);
  void settleInteractivePop(bool complete, bool flung);
  // A push, pop or new stack during an edge swipe ends the swipe first, at
  // once and the way it was settling (under the finger: back), so the change
  // works on the stack as the swipe leaves it.
  void endInteractivePopNow();
  void endInteractivePop(bool complete);
  // A push, pop, new stack or back swipe while a slide runs ends the slide
  // first, at once and as it would have ended, so each screen's calls come
  // in order and the change starts from settled screens.
  void endSlideNow();
  void endSwipeOffWindow(bool animated);
  // The tab bar rides with the view of the screen coming in when a pop
  // shows what the stack hid, or with the leaving one when a push hides it;
  // dx is that view's offset from its place.
  void rideTabBar(bool hiddenBefore, bool hiddenAfter, const UIView::Ref& below, CGFloat dx);
  void moveTabBar(CGFloat dx);
  void endTabBarRide();

  std::vector<std::shared_ptr<UIViewController>> stack_;
  std::shared_ptr<UIView> content_;  // holds the top screen's view, below the bar
  std::shared_ptr<UINavigationBar> bar_;
  bool barHidden_ = false;
  std::weak_ptr<UINavigationControllerDelegate> delegate_;
  std::shared_ptr<UIScreenEdgePanGestureRecognizer> edgePan_;
  std::shared_ptr<UIViewController> popFrom_, popTo_;  // during an interactive pop
  std::shared_ptr<Context> custom_;                     // while an animator runs
  std::function<void()> endSlide_;                      // while a slide runs
  std::shared_ptr<UIViewControllerAnimatedTransitioning> swipeAnimator_;
  bool popSettling_ = false, popCompletes_ = false;  // the finger has lifted, and which way it goes
  unsigned swipe_ = 0;  // how often an interactive pop ended off the window, for its late settling
  // An interactive pop that ended as the controller left the window, until its did-calls.
  struct SwipeEnd {
    std::shared_ptr<UIViewController> from, to;
    bool popped = false;
  } swipeEnd_;
  // The arriving top of a transition on screen, until it has appeared.
  std::shared_ptr<UIViewController> appearing_;
  unsigned dropped_ = 0;  // how often the controller left the window with appearing_ set
  bool skipDidDisappear_ = false;
  std::weak_ptr<UITabBarController> barRide_;  // whose bar rides with the slide
  unsigned rides_ = 0;                          // rides begun, so a late slide end leaves a newer one
};
