#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIViewControllerTransitioning.h"
#include "platform/ui/testing/UITestFixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;
using Stack = std::vector<std::shared_ptr<UIViewController>>;

class Screen : public UIViewController {
 public:
  Screen(std::string name, Log* log) : name_(std::move(name)), log_(log) { setTitle(name_); }
  bool hideStatusBar = false;
  UIStatusBarStyle style = UIStatusBarStyleDefault;

  void viewWillAppear(bool) override { log_->push_back(name_ + ".willAppear"); }
  void viewDidAppear(bool) override { log_->push_back(name_ + ".didAppear"); }
  void viewWillDisappear(bool) override { log_->push_back(name_ + ".willDisappear"); }
  void viewDidDisappear(bool) override { log_->push_back(name_ + ".didDisappear"); }
  bool prefersStatusBarHidden() const override { return hideStatusBar; }
  UIStatusBarStyle preferredStatusBarStyle() const override { return style; }

 private:
  std::string name_;
  Log* log_;
};

// Fades the arriving view in over the leaving one, then completes as told.
class Fade : public UIViewControllerAnimatedTransitioning {
 public:
  explicit Fade(Log* log) : log_(log) {}
  double duration = 0.5;
  bool completes = true;
  UIViewControllerContextTransitioning::Ref context;

  NSTimeInterval transitionDuration(const UIViewControllerContextTransitioning::Ref&) override { return duration; }
  void animateTransition(const UIViewControllerContextTransitioning::Ref& ctx) override {
    context = ctx;
    auto to = ctx->viewForKey(UITransitionContextToViewKey);
    to->setFrame(ctx->finalFrameForViewController(ctx->viewControllerForKey(UITransitionContextToViewControllerKey)));
    to->setAlpha(0);
    ctx->containerView()->addSubview(to);
    UIView::animateWithDuration(duration, [&] { to->setAlpha(1); },
                                [this, ctx](bool) { ctx->completeTransition(completes && !ctx->transitionWasCancelled()); });
  }
  void animationEnded(bool completed) override { log_->push_back(completed ? "ended" : "ended cancelled"); }

 private:
  Log* log_;
};

// Answers the animator it holds (or nil) and records what it is asked.
class Delegate : public UINavigationControllerDelegate {
 public:
  std::shared_ptr<UIViewControllerAnimatedTransitioning> animator;
  std::vector<std::string> asked;
  Log* log = nullptr;

  std::shared_ptr<UIViewControllerAnimatedTransitioning> navigationControllerAnimationControllerForOperation(
      UINavigationController*, UINavigationControllerOperation op, UIViewController* from,
      UIViewController* to) override {
    const char* name = op == UINavigationControllerOperationPush  ? "push"
                       : op == UINavigationControllerOperationPop ? "pop"
                                                                  : "none";
    asked.push_back(std::string(name) + " " + from->title() + ">" + to->title());
    return animator;
  }
  void navigationControllerDidShowViewController(UINavigationController*, UIViewController* vc, bool) override {
    if (log) log->push_back("didShow " + vc->title());
  }
};

class NavigationTransitionTest : public UITest {
 protected:
  Log log;
  std::shared_ptr<Screen> screen(const std::string& name) { return std::make_shared<Screen>(name, &log); }
  std::shared_ptr<UINavigationController> show(const std::shared_ptr<UINavigationController>& nav) {
    window->setRootViewController(nav);
    driver.runUntilIdle();
    log.clear();
    return nav;
  }
};

TEST_F(NavigationTransitionTest, CustomAnimatorRunsPushAndPopOnTheClock) {
  auto a = screen("A"), b = screen("B");
  auto nav = show(std::make_shared<UINavigationController>(a));
  auto d = std::make_shared<Delegate>();
  auto fade = std::make_shared<Fade>(&log);
  d->animator = fade;
  d->log = &log;
  nav->setDelegate(d);

  ASSERT_TRUE(nav->pushViewController(b, true));
  EXPECT_EQ(d->asked, (std::vector<std::string>{"push A>B"}));
  EXPECT_EQ(log, (Log{"A.willDisappear", "B.willAppear"}));
  auto ctx = fade->context;
  ASSERT_TRUE(ctx);
  EXPECT_TRUE(ctx->isAnimated());
  EXPECT_FALSE(ctx->isInteractive());
  EXPECT_EQ(ctx->viewControllerForKey(UITransitionContextFromViewControllerKey), a);
  EXPECT_EQ(ctx->viewControllerForKey(UITransitionContextToViewControllerKey), b);
  EXPECT_EQ(ctx->viewControllerForKey("other"), nullptr);
  EXPECT_EQ(ctx->viewForKey(UITransitionContextFromViewKey), a->view());
  EXPECT_EQ(ctx->initialFrameForViewController(a), nav->view()->bounds());
  EXPECT_EQ(ctx->finalFrameForViewController(b), nav->view()->bounds());
  EXPECT_EQ(ctx->initialFrameForViewController(b), CGRectZero);
  EXPECT_EQ(ctx->finalFrameForViewController(a), CGRectZero);
  // The container lies below the bar, so the arriving screen does not cover it.
  auto& subs = nav->view()->subviews();
  auto container = std::find(subs.begin(), subs.end(), ctx->containerView());
  auto bar = std::find(subs.begin(), subs.end(), nav->navigationBar());
  EXPECT_LT(container, bar);
  EXPECT_EQ(nav->topViewController(), b);

  driver.advance(0.45);  // the animator's own 0.5 s, not the slide's 0.35 s
  EXPECT_EQ(log.size(), 2u);
  EXPECT_TRUE(a->view()->window());
  driver.advance(0.1);
  EXPECT_EQ(log, (Log{"A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear", "ended", "didShow B"}));
  EXPECT_FALSE(a->view()->window());
  EXPECT_EQ(b->view()->superview(), ctx->containerView());
  EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), "B");

  log.clear();
  ctx->completeTransition(false);  // a late second call changes nothing
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(nav->topViewController(), b);

  auto popped = nav->popViewControllerAnimated(true);
  EXPECT_EQ(popped, b);
  EXPECT_EQ(d->asked.back(), "pop B>A");
  EXPECT_NE(fade->context, ctx);
  EXPECT_EQ(b->parentViewController(), nav);  // until the pop has ended
  driver.advance(0.55);
  EXPECT_EQ(log, (Log{"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear", "ended", "didShow A"}));
  EXPECT_EQ(nav->viewControllers(), Stack{a});
  EXPECT_EQ(b->parentViewController(), nullptr);
  EXPECT_FALSE(b->view()->window());

  // Without animation the delegate is not asked.
  d->asked.clear();
  nav->pushViewController(b, false);
  nav->popViewControllerAnimated(false);
  EXPECT_TRUE(d->asked.empty());
}

TEST_F(NavigationTransitionTest, CancelledCustomTransitionKeepsTheStackAndBalancesTheCalls) {
  struct Case {
    const char* name;
    std::function<void(UINavigationController&, const Stack&)> run;  // given A, B, C, D
    Log calls;
  };
  const std::vector<Case> cases = {
      {"push", [](UINavigationController& n, const Stack& s) { n.pushViewController(s[3], true); },
       {"C.willDisappear", "D.willAppear", "D.willDisappear", "C.willAppear", "D.didDisappear", "C.didAppear",
        "ended cancelled", "didShow C"}},
      {"pop", [](UINavigationController& n, const Stack&) { n.popViewControllerAnimated(true); },
       {"C.willDisappear", "B.willAppear", "B.willDisappear", "C.willAppear", "B.didDisappear", "C.didAppear",
        "ended cancelled", "didShow C"}},
      {"pop to root", [](UINavigationController& n, const Stack&) { n.popToRootViewControllerAnimated(true); },
       {"C.willDisappear", "A.willAppear", "A.willDisappear", "C.willAppear", "A.didDisappear", "C.didAppear",
        "ended cancelled", "didShow C"}},
      {"set", [](UINavigationController& n, const Stack& s) { n.setViewControllers({s[0], s[3]}, true); },
       {"C.willDisappear", "D.willAppear", "D.willDisappear", "C.willAppear", "D.didDisappear", "C.didAppear",
        "ended cancelled", "didShow C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = screen("A"), b = screen("B"), cc = screen("C"), dd = screen("D");
    auto nav = std::make_shared<UINavigationController>(a);
    nav->pushViewController(b, false);
    nav->pushViewController(cc, false);
    show(nav);
    auto d = std::make_shared<Delegate>();
    auto fade = std::make_shared<Fade>(&log);
    fade->completes = false;
    d->animator = fade;
    d->log = &log;
    nav->setDelegate(d);
    const Stack before = nav->viewControllers();

    c.run(*nav, {a, b, cc, dd});
    // While the animator runs, the stack cannot change.
    EXPECT_FALSE(nav->pushViewController(screen("E"), false));
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);
    EXPECT_TRUE(nav->popToRootViewControllerAnimated(false).empty());
    driver.advance(0.6);

    EXPECT_EQ(log, c.calls);
    EXPECT_TRUE(fade->context->transitionWasCancelled());
    EXPECT_EQ(nav->viewControllers(), before);
    for (auto& vc : before) EXPECT_EQ(vc->parentViewController(), nav);
    EXPECT_EQ(dd->parentViewController(), nullptr);
    EXPECT_TRUE(cc->view()->window());
    for (auto& other : {a, b, dd})
      if (other->isViewLoaded()) {
        EXPECT_FALSE(other->view()->window());
      }
    EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), "C");
    // And the stack works as before.
    log.clear();
    d->animator = nullptr;
    EXPECT_EQ(nav->popViewControllerAnimated(false), cc);
    EXPECT_EQ(nav->topViewController(), b);
    log.clear();
  }
}

TEST_F(NavigationTransitionTest, NilAnimatorFallsBackToTheSlideAndAnAnimatorMayCompleteAtOnce) {
  auto a = screen("A"), b = screen("B");
  auto nav = show(std::make_shared<UINavigationController>(a));
  auto d = std::make_shared<Delegate>();
  nav->setDelegate(d);
  nav->pushViewController(b, true);
  EXPECT_EQ(d->asked, (std::vector<std::string>{"push A>B"}));
  const CGFloat w = nav->view()->bounds().size.width;
  driver.advance(0.175);  // half-way through the slide
  const CGFloat shownB = b->view()->layer()->presentationLayer()->frame().origin.x;
  const CGFloat shownA = a->view()->layer()->presentationLayer()->frame().origin.x;
  EXPECT_GT(shownB, 0.1 * w);
  EXPECT_LT(shownB, 0.9 * w);
  EXPECT_LT(shownA, 0);
  EXPECT_GT(shownA, -0.3 * w);
  driver.advance(0.2);
  EXPECT_EQ(log, (Log{"A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear"}));
  EXPECT_EQ(b->view()->frame().origin.x, 0);

  // An animator that completes inside animateTransition.
  struct AtOnce : UIViewControllerAnimatedTransitioning {
    NSTimeInterval transitionDuration(const UIViewControllerContextTransitioning::Ref&) override { return 0; }
    void animateTransition(const UIViewControllerContextTransitioning::Ref& ctx) override {
      ctx->completeTransition(true);  // without adding the arriving view
    }
  };
  d->animator = std::make_shared<AtOnce>();
  log.clear();
  nav->popViewControllerAnimated(true);
  EXPECT_EQ(log, (Log{"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear"}));
  EXPECT_TRUE(a->view()->window());
  EXPECT_FALSE(b->view()->window());
}

TEST_F(NavigationTransitionTest, EdgeSwipeWithACustomPopAnimatorRunsThatAnimator) {
  auto a = screen("A"), b = screen("B");
  auto nav = std::make_shared<UINavigationController>(a);
  nav->pushViewController(b, false);
  show(nav);
  auto d = std::make_shared<Delegate>();
  d->animator = std::make_shared<Fade>(&log);
  nav->setDelegate(d);
  driver.drag({{5, 400}, {60, 400}}, 0.3);
  EXPECT_EQ(d->asked, (std::vector<std::string>{"pop B>A"}));
  driver.advance(0.6);
  EXPECT_EQ(nav->topViewController(), a);
  EXPECT_EQ(log, (Log{"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear", "ended"}));
}

// A navigation controller that is its own delegate and its swipe's delegate,
// with a replaceable animation source, keeping the swipe off while animated
// pushes run and on root screens.
class OwnDelegateNav : public UINavigationController,
                       public UINavigationControllerDelegate,
                       public UIGestureRecognizerDelegate {
 public:
  using UINavigationController::UINavigationController;
  std::function<std::shared_ptr<UIViewControllerAnimatedTransitioning>(UINavigationControllerOperation,
                                                                       UIViewController*, UIViewController*)>
      animationBlock;
  std::vector<UIViewController*> swipeOff;

  void viewDidLoad() override {
    UINavigationController::viewDidLoad();
    auto me = std::dynamic_pointer_cast<OwnDelegateNav>(shared_from_this());
    interactivePopGestureRecognizer()->setDelegate(me);
    setDelegate(me);
  }
  bool pushViewController(const std::shared_ptr<UIViewController>& vc, bool animated) override {
    if (animated) interactivePopGestureRecognizer()->setEnabled(false);
    if (!viewControllers().empty()) vc->setHidesBottomBarWhenPushed(true);
    return UINavigationController::pushViewController(vc, animated);
  }
  void navigationControllerDidShowViewController(UINavigationController*, UIViewController* vc, bool) override {
    const bool off = std::find(swipeOff.begin(), swipeOff.end(), vc) != swipeOff.end();
    interactivePopGestureRecognizer()->setEnabled(!off);
  }
  std::shared_ptr<UIViewControllerAnimatedTransitioning> navigationControllerAnimationControllerForOperation(
      UINavigationController*, UINavigationControllerOperation op, UIViewController* from,
      UIViewController* to) override {
    return animationBlock ? animationBlock(op, from, to) : nullptr;
  }
  bool gestureRecognizerShouldBegin(UIGestureRecognizer* g) override {
    if (!interactivePopGestureRecognizer()->isEnabled()) return false;
    if (g != interactivePopGestureRecognizer().get()) return true;
    return viewControllers().size() > 1;
  }
};

TEST_F(NavigationTransitionTest, ANavigationControllerCanBeItsOwnDelegateWithAReplaceableAnimationSource) {
  auto a = screen("A"), b = screen("B"), c = screen("C");
  auto nav = std::make_shared<OwnDelegateNav>(a);
  auto tabs = std::make_shared<UITabBarController>();
  tabs->setViewControllers({nav});
  window->setRootViewController(tabs);  // the view loads: the controller is now its own delegate
  driver.runUntilIdle();
  EXPECT_EQ(nav->delegate().get(), static_cast<UINavigationControllerDelegate*>(nav.get()));
  EXPECT_FALSE(a->hidesBottomBarWhenPushed());

  std::vector<UINavigationControllerOperation> ops;
  nav->animationBlock = [&](UINavigationControllerOperation op, UIViewController*, UIViewController*) {
    ops.push_back(op);
    return std::make_shared<Fade>(&log);
  };
  nav->swipeOff = {c.get()};
  auto swipe = nav->interactivePopGestureRecognizer();
  nav->pushViewController(b, true);
  EXPECT_TRUE(b->hidesBottomBarWhenPushed());
  EXPECT_TRUE(tabs->tabBar()->isHidden());
  EXPECT_FALSE(swipe->isEnabled());  // while the push runs
  driver.advance(0.6);
  EXPECT_TRUE(swipe->isEnabled());
  nav->pushViewController(c, true);
  driver.advance(0.6);
  EXPECT_FALSE(swipe->isEnabled());  // c keeps it off
  nav->popViewControllerAnimated(true);
  driver.advance(0.6);
  EXPECT_EQ(ops, (std::vector<UINavigationControllerOperation>{UINavigationControllerOperationPush,
                                                                UINavigationControllerOperationPush,
                                                                UINavigationControllerOperationPop}));
  EXPECT_TRUE(swipe->isEnabled());
  EXPECT_TRUE(tabs->tabBar()->isHidden());  // b is still on the stack

  nav->animationBlock = nullptr;  // back to the slide, and the swipe pops under the finger
  driver.drag({{5, 400}, {300, 400}}, 1.0);
  driver.advance(0.5);
  EXPECT_EQ(nav->topViewController(), a);
  EXPECT_FALSE(tabs->tabBar()->isHidden());
  log.clear();
  driver.drag({{5, 400}, {300, 400}}, 1.0);  // at the root it never begins
  EXPECT_TRUE(log.empty());
}

TEST_F(NavigationTransitionTest, BottomBarHidesWhilePushedScreensThatAskForItAreOnTheStack) {
  auto a = screen("A"), b = screen("B"), c = screen("C"), other = screen("Other");
  auto nav = std::make_shared<UINavigationController>(a);
  auto tabs = std::make_shared<UITabBarController>();
  tabs->setViewControllers({nav, std::make_shared<UINavigationController>(other)});
  window->setRootViewController(tabs);
  driver.runUntilIdle();
  auto bar = tabs->tabBar();
  EXPECT_FALSE(bar->isHidden());

  b->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(b, true);
  EXPECT_FALSE(bar->isHidden());  // it leaves with A (TabBarRideTest)
  driver.advance(0.4);
  EXPECT_TRUE(bar->isHidden());
  nav->pushViewController(c, false);  // c does not ask, but b is still below it
  EXPECT_TRUE(bar->isHidden());

  // Another tab shows its bar; coming back hides it again.
  tabs->setSelectedIndex(1);
  EXPECT_FALSE(bar->isHidden());
  tabs->setSelectedIndex(0);
  EXPECT_TRUE(bar->isHidden());

  nav->popViewControllerAnimated(false);
  EXPECT_TRUE(bar->isHidden());
  nav->popViewControllerAnimated(true);
  driver.advance(0.2);
  EXPECT_FALSE(bar->isHidden());  // it comes in with A (TabBarRideTest)
  driver.advance(0.2);
  EXPECT_FALSE(bar->isHidden());

  // A stack replaced without animation follows at once.
  nav->setViewControllers({a, b}, false);
  EXPECT_TRUE(bar->isHidden());
  nav->popToRootViewControllerAnimated(false);
  EXPECT_FALSE(bar->isHidden());

  // A cancelled custom push of such a screen brings the bar back.
  auto d = std::make_shared<Delegate>();
  auto fade = std::make_shared<Fade>(&log);
  fade->completes = false;
  d->animator = fade;
  nav->setDelegate(d);
  nav->pushViewController(b, true);
  EXPECT_TRUE(bar->isHidden());
  driver.advance(0.6);
  EXPECT_EQ(nav->topViewController(), a);
  EXPECT_FALSE(bar->isHidden());
}

// A stack whose tab is not shown, from the start of its change or from
// mid-slide on, calls nothing on the screens it reveals until its tab is
// selected again; then they appear once. Leaving screens that began to
// disappear still end with viewDidDisappear, and nothing disappears that
// never appeared.
TEST_F(NavigationTransitionTest, AStackOnAnUnselectedTabShowsItsNewTopOnlyWhenItsTabComesBack) {
  enum class Change { Pop, Push };
  enum class Animation { None, Slide, Custom, CustomCancelled };
  struct Case {
    const char* name;
    Change change;
    Animation animation;
    bool switchFirst;  // the tab goes before the change, else right after it starts
    const char* top;   // shown when the tab comes back
  };
  const Case cases[] = {
      {"slide pop, tab switched during it", Change::Pop, Animation::Slide, false, "Root"},
      {"slide push, tab switched during it", Change::Push, Animation::Slide, false, "Pushed"},
      {"custom pop, tab switched during it", Change::Pop, Animation::Custom, false, "Root"},
      {"cancelled custom pop, tab switched during it", Change::Pop, Animation::CustomCancelled, false, "Pushed"},
      {"slide pop on a hidden tab", Change::Pop, Animation::Slide, true, "Root"},
      {"plain pop on a hidden tab", Change::Pop, Animation::None, true, "Root"},
      {"plain push on a hidden tab", Change::Push, Animation::None, true, "Pushed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto home = screen("Home"), root = screen("Root"), pushed = screen("Pushed");
    auto nav = std::make_shared<UINavigationController>(root);
    auto tabs = std::make_shared<UITabBarController>();
    tabs->setViewControllers({std::make_shared<UINavigationController>(home), nav});
    tabs->setSelectedIndex(1);
    window->setRootViewController(tabs);
    if (c.change == Change::Pop) nav->pushViewController(pushed, false);
    auto d = std::make_shared<Delegate>();
    auto fade = std::make_shared<Fade>(&log);
    fade->completes = c.animation != Animation::CustomCancelled;
    if (c.animation == Animation::Custom || c.animation == Animation::CustomCancelled) d->animator = fade;
    nav->setDelegate(d);
    driver.runUntilIdle();
    log.clear();

    if (c.switchFirst) tabs->setSelectedIndex(0);
    const bool animated = c.animation != Animation::None;
    if (c.change == Change::Pop)
      ASSERT_FALSE(nav->popToRootViewControllerAnimated(animated).empty());
    else
      ASSERT_TRUE(nav->pushViewController(pushed, animated));
    if (!c.switchFirst) tabs->setSelectedIndex(0);
    driver.advance(1);
    ASSERT_EQ(tabs->selectedIndex(), 0u);
    auto count = [&](const std::string& entry) { return std::count(log.begin(), log.end(), entry); };
    for (const char* name : {"Root", "Pushed"}) {
      const std::string n = name;
      EXPECT_EQ(count(n + ".didAppear"), 0) << n;
      EXPECT_EQ(count(n + ".willDisappear"), count(n + ".didDisappear")) << n;
    }
    EXPECT_EQ(count("Home.willAppear"), 1);
    EXPECT_EQ(count("Home.didAppear"), 1);

    log.clear();
    tabs->setSelectedIndex(1);
    driver.advance(1);
    const std::string top = c.top;
    EXPECT_EQ(nav->topViewController()->title(), top);
    EXPECT_EQ(log, (Log{"Home.willDisappear", top + ".willAppear", "Home.didDisappear", top + ".didAppear"}));
    window->setRootViewController(nullptr);
    driver.runUntilIdle();
    log.clear();
  }
}

// Where a screen's appearance calls leave it, starting from shown or gone:
// "shown", "gone", "appearing" or "disappearing", or the first call that
// breaks UIKit's pairs (a will is followed by its did or by the opposite will).
std::string appearanceState(const Log& log, const std::string& name, bool shown) {
  enum State { Gone, Appearing, Shown, Disappearing } s = shown ? Shown : Gone;
  for (const auto& entry : log) {
    if (entry.compare(0, name.size() + 1, name + ".") != 0) continue;
    const std::string call = entry.substr(name.size() + 1);
    if (call == "willAppear" && (s == Gone || s == Disappearing)) s = Appearing;
    else if (call == "didAppear" && s == Appearing) s = Shown;
    else if (call == "willDisappear" && (s == Shown || s == Appearing)) s = Disappearing;
    else if (call == "didDisappear" && s == Disappearing) s = Gone;
    else return "unbalanced " + entry;
  }
  const char* names[] = {"gone", "appearing", "shown", "disappearing"};
  return names[s];
}

class EdgeSwipeTest : public NavigationTransitionTest {
 protected:
  std::shared_ptr<Screen> home = screen("Home"), a = screen("A"), b = screen("B");
  std::shared_ptr<UINavigationController> nav = std::make_shared<UINavigationController>(a);
  std::shared_ptr<UITabBarController> tabs = std::make_shared<UITabBarController>();
  std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
  UIEventInjector finger;

  // B over A on the shown second tab, Home's stack on the first.
  void SetUp() override {
    NavigationTransitionTest::SetUp();
    tabs->setViewControllers({std::make_shared<UINavigationController>(home), nav});
    tabs->setSelectedIndex(1);
    window->setRootViewController(tabs);
    nav->pushViewController(b, false);
    delegate->log = &log;
    nav->setDelegate(delegate);
    driver.runUntilIdle();
    log.clear();
  }
  // From the left edge to x over the time given; the finger stays down.
  void dragTo(CGFloat x, double seconds) {
    finger.begin({{5, 400}});
    for (int i = 1; i <= 10; ++i) {
      driver.advance(seconds / 10);
      finger.move({{5 + (x - 5) * i / 10, 400}});
    }
  }
};

TEST_F(EdgeSwipeTest, CallsComeInUIKitsOrderWhetherTheSwipeFinishesOrIsCancelled) {
  enum class Release { Lift, TouchCancelled };
  struct Case {
    const char* name;
    CGFloat x;
    double seconds;
    Release release;
    bool pops;
  };
  const Case cases[] = {
      {"past half", 300, 1.0, Release::Lift, true},
      {"flung short of half", 100, 0.1, Release::Lift, true},
      {"slow short of half", 100, 1.0, Release::Lift, false},
      {"touch cancelled past half", 300, 1.0, Release::TouchCancelled, false},
      // Either side of the thresholds: half the width (187.5) and 300 points a second.
      {"slow just past half", 200, 2.0, Release::Lift, true},
      {"slow just short of half", 175, 2.0, Release::Lift, false},
      {"short at 380 a second", 100, 0.25, Release::Lift, true},
      {"short at 240 a second", 100, 0.4, Release::Lift, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dragTo(c.x, c.seconds);
    EXPECT_EQ(log, (Log{"B.willDisappear", "A.willAppear"}));
    EXPECT_EQ(nav->viewControllers(), (Stack{a, b}));
    if (c.release == Release::Lift) finger.end();
    else finger.cancel();
    // The rest comes when the screens have settled; the stack is the one
    // the swipe leaves as soon as the finger lets go, so that B, sliding
    // out, sees it is no longer on it.
    EXPECT_EQ(log, (Log{"B.willDisappear", "A.willAppear"}));
    EXPECT_EQ(nav->viewControllers(), c.pops ? Stack{a} : (Stack{a, b}));
    EXPECT_EQ(nav->topViewController(), c.pops ? a : b);
    driver.advance(0.5);
    if (c.pops) {
      EXPECT_EQ(log, (Log{"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear", "didShow A"}));
      EXPECT_EQ(nav->viewControllers(), (Stack{a}));
      EXPECT_EQ(b->parentViewController(), nullptr);
    } else {
      EXPECT_EQ(log, (Log{"B.willDisappear", "A.willAppear", "A.willDisappear", "A.didDisappear", "B.willAppear",
                          "B.didAppear", "didShow B"}));
      EXPECT_EQ(nav->viewControllers(), (Stack{a, b}));
    }
    auto top = c.pops ? a : b, under = c.pops ? b : a;
    EXPECT_EQ(appearanceState(log, "A", false), c.pops ? "shown" : "gone");
    EXPECT_EQ(appearanceState(log, "B", true), c.pops ? "gone" : "shown");
    EXPECT_TRUE(top->view()->window());
    EXPECT_EQ(top->view()->frame().origin.x, 0);
    EXPECT_FALSE(under->view()->window());
    EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), top->title());
    if (c.pops) nav->pushViewController(b, false);
    driver.runUntilIdle();
    log.clear();
  }
}

// Under the finger the top screen moves with it and the one below follows
// at 0.3 of its speed, both held within the width; let go slowly short of
// half, they slide back in a quarter of a second.
TEST_F(EdgeSwipeTest, TheScreensFollowTheFingerWithinTheWidth) {
  struct Step {
    CGFloat fingerX, topX, belowX;
  };
  const Step steps[] = {
      {200, 195, -0.3 * (375 - 195)},
      {400, 375, 0},         // past the right edge
      {-50, 0, -0.3 * 375},  // back past where it began
      {60, 55, -0.3 * (375 - 55)},
  };
  dragTo(steps[0].fingerX, 1.0);
  for (const auto& st : steps) {
    SCOPED_TRACE(st.fingerX);
    driver.advance(0.1);
    finger.move({{st.fingerX, 400}});
    EXPECT_EQ(b->view()->frame().origin.x, st.topX);
    EXPECT_NEAR(a->view()->frame().origin.x, st.belowX, 1e-9);
  }
  // Held still a moment, then let go short of half.
  driver.advance(0.5);
  finger.move({{61, 400}});
  finger.end();
  // The screens settle in a quarter of a second, easing out: half way in
  // time the top has come 0.6847 of its 56 points back.
  driver.advance(0.125);
  EXPECT_NEAR(b->view()->layer()->presentationLayer()->frame().origin.x, 56 * (1 - 0.6847), 0.1);
  EXPECT_NEAR(a->view()->layer()->presentationLayer()->frame().origin.x, -0.3 * (375 - 56) - 0.3 * 56 * 0.6847, 0.1);
  driver.advance(0.115);
  EXPECT_NE(log.back(), "didShow B");
  driver.advance(0.02);
  EXPECT_EQ(log.back(), "didShow B");
  EXPECT_EQ(nav->viewControllers(), (Stack{a, b}));
  EXPECT_EQ(b->view()->frame().origin.x, 0);
}

// A push slides the new screen in from the right edge over 0.35 s, easing
// in and out: a quarter of the way in time it has come 0.1291 of the way.
TEST_F(EdgeSwipeTest, APushSlidesInEasingInAndOut) {
  auto c = screen("C");
  nav->pushViewController(c, true);
  driver.advance(0.35 / 4);
  EXPECT_NEAR(c->view()->layer()->presentationLayer()->frame().origin.x, 375 * (1 - 0.1291), 0.1);
  EXPECT_NEAR(b->view()->layer()->presentationLayer()->frame().origin.x, -0.3 * 375 * 0.1291, 0.1);
  driver.advance(0.35 / 4 * 3 + 0.01);
  EXPECT_EQ(log.back(), "didShow C");
}

// A second edge swipe while the first one's screens settle neither moves
// them nor settles them again.
TEST_F(EdgeSwipeTest, ASecondSwipeWhileTheFirstSettlesChangesNothing) {
  for (const CGFloat firstTo : {300.0, 100.0}) {
    SCOPED_TRACE(firstTo);
    const bool pops = firstTo > 187;
    dragTo(firstTo, 1.0);
    finger.end();
    driver.advance(0.05);
    UIEventInjector second;
    second.begin({{5, 400}});
    for (int i = 1; i <= 3; ++i) {
      driver.advance(0.02);
      second.move({{5 + 100.0 * i, 400}});
    }
    second.end();
    driver.advance(1);
    EXPECT_EQ(nav->viewControllers(), pops ? Stack{a} : (Stack{a, b}));
    EXPECT_EQ(appearanceState(log, "A", false), pops ? "shown" : "gone");
    EXPECT_EQ(appearanceState(log, "B", true), pops ? "gone" : "shown");
    EXPECT_EQ(log.size(), pops ? 5u : 7u);
    EXPECT_EQ((pops ? a : b)->view()->frame().origin.x, 0);
    if (pops) nav->pushViewController(b, false);
    driver.runUntilIdle();
    log.clear();
  }
}

// The stack leaving the window under the finger or while the screens settle
// ends the swipe there: the arriving screen, never shown, disappears again
// with the leaving one, and whichever is on top appears once the tab is
// shown again. Neither the finger nor the settling does anything more.
TEST_F(EdgeSwipeTest, AStackThatLeavesTheWindowMidSwipeBalancesItsScreensCalls) {
  enum class When { Dragging, SettlingToPop, SettlingBack };
  struct Case {
    const char* name;
    When when;
    bool pops;
  };
  const Case cases[] = {
      {"tab switched while the finger drags", When::Dragging, false},
      {"tab switched while a finished swipe settles", When::SettlingToPop, true},
      {"tab switched while a cancelled swipe settles", When::SettlingBack, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dragTo(c.when == When::SettlingBack ? 100 : 300, 1.0);
    if (c.when != When::Dragging) {
      finger.end();
      driver.advance(0.1);
    }
    tabs->setSelectedIndex(0);
    const std::string top = c.pops ? "A" : "B";
    EXPECT_EQ(log, (Log{"B.willDisappear", "A.willAppear", "A.willDisappear", "Home.willAppear", "A.didDisappear",
                        "B.didDisappear", "didShow " + top, "Home.didAppear"}));
    // The finger goes on past half and lifts; the settling would have ended.
    if (finger.isDown()) {
      driver.advance(0.1);
      finger.move({{320, 400}});
      finger.end();
    }
    driver.advance(1);
    EXPECT_EQ(log.size(), 8u);
    EXPECT_EQ(nav->viewControllers(), c.pops ? Stack{a} : (Stack{a, b}));

    log.clear();
    tabs->setSelectedIndex(1);
    driver.advance(1);
    EXPECT_EQ(log, (Log{"Home.willDisappear", top + ".willAppear", "Home.didDisappear", top + ".didAppear"}));
    auto shown = c.pops ? a : b, other = c.pops ? b : a;
    EXPECT_TRUE(shown->view()->window());
    EXPECT_EQ(shown->view()->frame().origin.x, 0);
    EXPECT_FALSE(other->view()->window());

    // A new swipe runs as usual.
    if (!c.pops) {
      log.clear();
      driver.drag({{5, 400}, {300, 400}}, 1.0);
      driver.advance(0.5);
      EXPECT_EQ(log, (Log{"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear", "didShow A"}));
    }
    nav->pushViewController(b, false);
    driver.runUntilIdle();
    log.clear();
  }
}

// A tab whose root shows the tab bar and whose pushed B hides it: popping B
// brings the bar in with A, at A's offset, above A's view and under B's,
// whether the finger drags or the pop slides. It is back at its place in the
// tab bar controller's view as the screens come to rest, hidden again when
// the swipe is cancelled, and right after a tab switch mid-swipe it shows
// for the other tab at its place. Nothing moves where A and B agree.
class TabBarRideTest : public EdgeSwipeTest {
 protected:
  CGFloat W = 0;
  CGRect rest = CGRectZero;  // the bar's place in the tab bar controller's view
  void SetUp() override {
    b->setHidesBottomBarWhenPushed(true);
    EdgeSwipeTest::SetUp();
    W = UIScreen::mainScreen()->bounds().size.width;
    const CGFloat H = UIScreen::mainScreen()->bounds().size.height;
    rest = CGRectMake(0, H - UITabBar::kHeight - 34, W, UITabBar::kHeight + 34);
  }
  static size_t indexIn(const UIView::Ref& v) {
    const auto& subs = v->superview()->subviews();
    return size_t(std::find(subs.begin(), subs.end(), v) - subs.begin());
  }
  // Shown and lent: in A's superview, just above A's view and under B's.
  void expectRiding(const UIView::Ref& bar) {
    EXPECT_FALSE(bar->isHidden());
    ASSERT_EQ(bar->superview(), a->view()->superview());
    EXPECT_EQ(indexIn(bar), indexIn(a->view()) + 1);
    EXPECT_EQ(indexIn(b->view()), indexIn(bar) + 1);
  }
  // Back at its place among the tab bar controller's subviews, and not moving.
  void expectAtRest(const UIView::Ref& bar, size_t restIndex) {
    EXPECT_EQ(bar->superview(), tabs->view());
    EXPECT_EQ(indexIn(bar), restIndex);
    EXPECT_EQ(bar->frame(), rest);
    EXPECT_EQ(bar->layer()->presentationLayer()->frame(), rest);
  }
  // Saves the window as png and tells, for each point, whether the bar's own
  // grey (250 in every channel; yellow and blue each have a 0) shows there.
  std::vector<bool> barShowsAt(const std::string& png, const std::vector<CGPoint>& points) {
    EXPECT_TRUE(driver.screenshot(out(png)));
    auto shot = driver.screenshotImage();
    if (!shot) return {};
    NSData px = CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
    const size_t row = CGImageGetBytesPerRow(shot->CGImage());
    const CGFloat scale = shot->scale();
    std::vector<bool> shows;
    for (const auto& p : points) {
      const size_t i = size_t(p.y * scale) * row + size_t(p.x * scale) * 4;
      bool grey = true;
      for (size_t k = 0; k < 3; ++k)
        if (px[i + k] < 245 || px[i + k] > 252) grey = false;
      shows.push_back(grey);
    }
    return shows;
  }
};

TEST_F(TabBarRideTest, TheBarComesInWithTheScreenBelowAndRestsOrHidesAsThePopEnds) {
  enum class Step {
    Held,             // the finger holds at x 190
    Finished,         // lifted past half, settled
    Cancelled,        // lifted slowly short of half, settled
    TouchCancelled,   // past half, the touch cancelled, settled
    SettlingToPop,    // lifted past half, 0.24 s of the 0.25 s settle
    SettlingBack,     // lifted slowly short of half, 0.1 s of the 0.25 s settle
    TabSwitchHeld,    // the other tab selected under the finger
    TabSwitchSettling,  // the other tab selected while a finished swipe settles
    SlidingPop,       // popViewControllerAnimated, 0.175 s of the 0.35 s slide
    SlidPop,          // popViewControllerAnimated, done
  };
  enum class Bar { Riding, Shown, Hidden };  // riding: shown, lent to the stack's view
  struct Case {
    const char* name;
    bool aHides, bHides;
    Step step;
    Bar bar;
    bool backHidden = false;  // after a tab switch, when the tab comes back
  };
  const Case cases[] = {
      {"held half-way", false, true, Step::Held, Bar::Riding},
      {"finished", false, true, Step::Finished, Bar::Shown},
      {"cancelled", false, true, Step::Cancelled, Bar::Hidden},
      {"touch cancelled", false, true, Step::TouchCancelled, Bar::Hidden},
      {"just before the swipe settles", false, true, Step::SettlingToPop, Bar::Riding},
      {"settling back", false, true, Step::SettlingBack, Bar::Riding},
      {"tab switched under the finger", false, true, Step::TabSwitchHeld, Bar::Shown, true},
      {"tab switched while settling to pop", false, true, Step::TabSwitchSettling, Bar::Shown, false},
      {"sliding pop half-way", false, true, Step::SlidingPop, Bar::Riding},
      {"sliding pop done", false, true, Step::SlidPop, Bar::Shown},
      {"neither hides, held", false, false, Step::Held, Bar::Shown},
      {"neither hides, sliding", false, false, Step::SlidingPop, Bar::Shown},
      {"both hide, held", true, true, Step::Held, Bar::Hidden},
      {"both hide, sliding", true, true, Step::SlidingPop, Bar::Hidden},
      {"both hide, finished", true, true, Step::Finished, Bar::Hidden},
  };
  auto bar = tabs->tabBar();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    a->setHidesBottomBarWhenPushed(c.aHides);
    b->setHidesBottomBarWhenPushed(c.bHides);
    nav->setViewControllers({a, b}, false);
    driver.runUntilIdle();
    ASSERT_EQ(bar->isHidden(), c.aHides || c.bHides);
    ASSERT_EQ(bar->superview(), tabs->view());
    const size_t restIndex = indexIn(bar);

    switch (c.step) {
      case Step::Held:
      case Step::TabSwitchHeld: dragTo(190, 1.0); break;
      case Step::Finished:
      case Step::SettlingToPop:
      case Step::TabSwitchSettling: dragTo(300, 1.0); finger.end(); break;
      case Step::Cancelled:
      case Step::SettlingBack: dragTo(100, 1.0); finger.end(); break;
      case Step::TouchCancelled: dragTo(300, 1.0); finger.cancel(); break;
      case Step::SlidingPop:
      case Step::SlidPop: nav->popViewControllerAnimated(true); break;
    }
    switch (c.step) {
      case Step::Finished:
      case Step::Cancelled:
      case Step::TouchCancelled: driver.advance(0.5); break;
      case Step::SettlingToPop: driver.advance(0.24); break;
      case Step::SettlingBack: driver.advance(0.1); break;
      case Step::TabSwitchHeld: tabs->setSelectedIndex(0); break;
      case Step::TabSwitchSettling: driver.advance(0.1); tabs->setSelectedIndex(0); break;
      case Step::SlidingPop: driver.advance(0.175); break;
      case Step::SlidPop: driver.advance(0.4); break;
      case Step::Held: break;
    }

    if (c.bar == Bar::Riding) {
      expectRiding(bar);
      // At A's offset (on screen, as it moves).
      const CGRect onScreen = bar->layer()->presentationLayer()->frame();
      const CGFloat dx = a->view()->layer()->presentationLayer()->frame().origin.x;
      EXPECT_LT(dx, 0);
      EXPECT_EQ(onScreen, CGRectOffset(rest, dx, 0));
      // The finger 185 points in: A is 0.3 of the rest of the width to the left.
      if (c.step == Step::Held) {
        EXPECT_DOUBLE_EQ(dx, -0.3 * (W - 185));
      }
    } else {
      EXPECT_EQ(bar->isHidden(), c.bar == Bar::Hidden);
      expectAtRest(bar, restIndex);
    }
    if (c.step == Step::TabSwitchHeld || c.step == Step::TabSwitchSettling) {
      tabs->setSelectedIndex(1);
      EXPECT_EQ(bar->isHidden(), c.backHidden);
      EXPECT_EQ(bar->superview(), tabs->view());
      EXPECT_EQ(bar->frame(), rest);
    }
    if (finger.isDown()) finger.end();
    driver.advance(1);
    // Settled, the bar is at its place, hidden as the stack says.
    EXPECT_EQ(bar->superview(), tabs->view());
    EXPECT_EQ(bar->frame(), rest);
    EXPECT_EQ(bar->isHidden(), nav->hidesBottomBar());
    log.clear();
  }
}

// The mirror on the way in: pushing B from A, the bar leaves with A (above
// A's view, under B's, at A's offset) and is hidden at its place once the
// push has settled. A push without animation or by a custom animator hides
// it as it starts; nothing moves where A and B agree; a tab switch, the
// stack leaving the window or another push or pop mid-slide puts it back at
// once, as the stack then decides.
TEST_F(TabBarRideTest, TheBarLeavesWithThePushedAwayScreenAndHidesAsThePushEnds) {
  enum class Step {
    Sliding,     // 0.175 s of the 0.35 s slide
    Slid,        // done
    NotAnimated,
    Custom,      // a custom animator's push, as it starts
    TabSwitch,   // the other tab selected mid-slide
    OffWindow,   // the window's root replaced mid-slide
    PushMid,     // another push, not animated, mid-slide
    PopMid,      // a pop, not animated, mid-slide
  };
  enum class Bar { Riding, Shown, Hidden };
  struct Case {
    const char* name;
    bool aHides, bHides;
    Step step;
    Bar bar;
  };
  const Case cases[] = {
      {"sliding push half-way", false, true, Step::Sliding, Bar::Riding},
      {"sliding push done", false, true, Step::Slid, Bar::Hidden},
      {"push not animated", false, true, Step::NotAnimated, Bar::Hidden},
      {"custom animator's push", false, true, Step::Custom, Bar::Hidden},
      {"neither hides, sliding", false, false, Step::Sliding, Bar::Shown},
      {"both hide, sliding", true, true, Step::Sliding, Bar::Hidden},
      {"tab switched mid-slide", false, true, Step::TabSwitch, Bar::Shown},  // Home's bar
      {"stack off the window mid-slide", false, true, Step::OffWindow, Bar::Hidden},
      {"another push mid-slide", false, true, Step::PushMid, Bar::Hidden},
      {"a pop mid-slide", false, true, Step::PopMid, Bar::Shown},
  };
  auto bar = tabs->tabBar();
  auto c2 = screen("C");
  auto fade = std::make_shared<Fade>(&log);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    a->setHidesBottomBarWhenPushed(c.aHides);
    b->setHidesBottomBarWhenPushed(c.bHides);
    nav->setViewControllers({a}, false);
    driver.runUntilIdle();
    ASSERT_EQ(bar->isHidden(), c.aHides);
    ASSERT_EQ(bar->superview(), tabs->view());
    const size_t restIndex = indexIn(bar);

    delegate->animator = c.step == Step::Custom ? fade : nullptr;
    ASSERT_TRUE(nav->pushViewController(b, c.step != Step::NotAnimated));
    if (c.step != Step::NotAnimated && c.step != Step::Custom) driver.advance(c.step == Step::Slid ? 0.4 : 0.175);
    switch (c.step) {
      case Step::TabSwitch: tabs->setSelectedIndex(0); break;
      case Step::OffWindow: window->setRootViewController(nullptr); break;
      case Step::PushMid: nav->pushViewController(c2, false); break;
      case Step::PopMid: nav->popViewControllerAnimated(false); break;
      default: break;
    }

    if (c.bar == Bar::Riding) {
      expectRiding(bar);
      // Half-way through the ease-in-out slide A is half of its 0.3 of the width
      // to the left, and the bar with it.
      const CGFloat dx = a->view()->layer()->presentationLayer()->frame().origin.x;
      EXPECT_DOUBLE_EQ(dx, -0.15 * W);
      EXPECT_EQ(bar->layer()->presentationLayer()->frame(), CGRectOffset(rest, -0.15 * W, 0));
      // B comes over both from the right.
      EXPECT_DOUBLE_EQ(b->view()->layer()->presentationLayer()->frame().origin.x, 0.5 * W);
    } else {
      EXPECT_EQ(bar->isHidden(), c.bar == Bar::Hidden);
      expectAtRest(bar, restIndex);
    }
    if (c.step == Step::TabSwitch) {
      tabs->setSelectedIndex(1);
      EXPECT_TRUE(bar->isHidden());
      EXPECT_EQ(bar->superview(), tabs->view());
      EXPECT_EQ(bar->frame(), rest);
    }
    driver.advance(1);
    if (c.step == Step::OffWindow) {
      // Off the window the bar stays put, hidden for B; back on, it still is.
      EXPECT_EQ(bar->superview(), tabs->view());
      EXPECT_TRUE(bar->isHidden());
      window->setRootViewController(tabs);
      driver.runUntilIdle();
    }
    // Settled, the bar is at its place, hidden as the stack says.
    expectAtRest(bar, restIndex);
    EXPECT_EQ(bar->isHidden(), nav->hidesBottomBar());
    log.clear();
  }
  delegate->animator = nullptr;
}

// Seen half-way, under the finger and in the slide: A and the bar come in
// from the left together, B covers the bar's right part.
TEST_F(TabBarRideTest, HalfWayTheBarShowsUnderTheLeavingScreen) {
  a->view()->setBackgroundColor(UIColor::yellowColor());
  b->view()->setBackgroundColor(UIColor::blueColor());
  // B's left edge at 185 (the finger) and at 187.5 (the slide's middle).
  const struct {
    const char* png;
    bool swipe;
  } shots[] = {{"tab_bar_swipe_half_way.png", true}, {"tab_bar_pop_slide_half_way.png", false}};
  for (const auto& c : shots) {
    SCOPED_TRACE(c.png);
    if (c.swipe) {
      dragTo(190, 1.0);
    } else {
      nav->popViewControllerAnimated(true);
      driver.advance(0.175);
    }
    const CGFloat inBar = rest.origin.y + 8;
    // Left of B's edge, B over it, A above it.
    EXPECT_EQ(barShowsAt(c.png, {{100, inBar}, {300, inBar}, {100, 400}}), (std::vector<bool>{true, false, false}));
    if (finger.isDown()) finger.end();
    driver.advance(1);
    if (nav->viewControllers().size() == 1) nav->pushViewController(b, false);
    driver.runUntilIdle();
  }
}

// Half-way through the push A and the bar have gone 0.15 of the width to
// the left, B's left edge is at the middle and covers the bar's right part.
TEST_F(TabBarRideTest, HalfWayThroughAPushTheBarShowsUnderTheArrivingScreen) {
  a->view()->setBackgroundColor(UIColor::yellowColor());
  b->view()->setBackgroundColor(UIColor::blueColor());
  nav->setViewControllers({a}, false);
  driver.runUntilIdle();
  nav->pushViewController(b, true);
  driver.advance(0.175);
  const CGFloat inBar = rest.origin.y + 8;
  // The bar from -56.25 to 318.75, B from 187.5 on.
  EXPECT_EQ(barShowsAt("tab_bar_push_slide_half_way.png", {{2, inBar}, {180, inBar}, {195, inBar}, {100, 400}}),
            (std::vector<bool>{true, true, false, false}));
  driver.advance(1);
  EXPECT_EQ(barShowsAt("tab_bar_push_done.png", {{2, inBar}, {100, inBar}}), (std::vector<bool>{false, false}));
}

TEST_F(NavigationTransitionTest, StatusBarFollowsTheTopAndPresentedController) {
  auto app = UIApplication::sharedApplication();
  auto a = screen("A"), cam = screen("Camera"), light = screen("Light");
  cam->hideStatusBar = true;
  light->style = UIStatusBarStyleLightContent;
  auto nav = std::make_shared<UINavigationController>(a);
  show(nav);
  EXPECT_FALSE(app->isStatusBarHidden());

  nav->pushViewController(cam, true);
  EXPECT_TRUE(app->isStatusBarHidden());
  driver.advance(0.4);
  EXPECT_TRUE(app->isStatusBarHidden());
  EXPECT_EQ(app->statusBarFrame(), CGRectZero);
  nav->popViewControllerAnimated(true);
  driver.advance(0.4);
  EXPECT_FALSE(app->isStatusBarHidden());

  // The style is the top's only while the platform bar is hidden.
  nav->pushViewController(light, false);
  EXPECT_EQ(app->statusBarStyle(), UIStatusBarStyleDefault);
  nav->setNavigationBarHidden(true);
  EXPECT_EQ(app->statusBarStyle(), UIStatusBarStyleLightContent);
  light->style = UIStatusBarStyleDarkContent;
  EXPECT_EQ(app->statusBarStyle(), UIStatusBarStyleLightContent);  // until asked to update
  light->setNeedsStatusBarAppearanceUpdate();
  EXPECT_EQ(app->statusBarStyle(), UIStatusBarStyleDarkContent);
  nav->popViewControllerAnimated(false);
  EXPECT_EQ(app->statusBarStyle(), UIStatusBarStyleDefault);

  // Full-screen presentation takes over; over full screen does not.
  auto modal = screen("Modal");
  modal->hideStatusBar = true;
  a->presentViewController(modal, true);
  driver.advance(0.4);
  EXPECT_TRUE(app->isStatusBarHidden());
  modal->dismissViewControllerAnimated(true);
  driver.advance(0.4);
  EXPECT_FALSE(app->isStatusBarHidden());
  modal->setModalPresentationStyle(UIModalPresentationOverFullScreen);
  a->presentViewController(modal, false);
  EXPECT_FALSE(app->isStatusBarHidden());
  modal->dismissViewControllerAnimated(false);

  // A tab bar controller hands over to its selected tab.
  auto tabs = std::make_shared<UITabBarController>();
  auto camNav = std::make_shared<UINavigationController>(screen("Camera2"));
  std::static_pointer_cast<Screen>(camNav->topViewController())->hideStatusBar = true;
  tabs->setViewControllers({std::make_shared<UINavigationController>(screen("Home")), camNav});
  window->setRootViewController(tabs);
  EXPECT_FALSE(app->isStatusBarHidden());
  tabs->setSelectedIndex(1);
  EXPECT_TRUE(app->isStatusBarHidden());

  // Only the key window's controllers decide.
  auto other = std::make_shared<UIWindow>();
  other->setRootViewController(std::make_shared<UINavigationController>(cam));
  tabs->setSelectedIndex(0);
  EXPECT_FALSE(app->isStatusBarHidden());
  other->makeKeyAndVisible();
  EXPECT_TRUE(app->isStatusBarHidden());
  other->setHidden(true);
}

TEST_F(NavigationTransitionTest, ScreensOffExtendedEdgesStopAtTheShownBars) {
  const CGFloat H = UIScreen::mainScreen()->bounds().size.height, W = UIScreen::mainScreen()->bounds().size.width;
  const CGFloat navBottom = 44 + UINavigationController::kBarHeight, tabTop = H - UITabBar::kHeight - 34;
  auto a = screen("A"), b = screen("B"), c = screen("C"), plain = screen("Plain"), d = screen("D");
  for (auto& s : {a, b, c, plain}) s->setEdgesForExtendedLayout(UIRectEdgeNone);
  b->setHidesBottomBarWhenPushed(true);
  auto nav = std::make_shared<UINavigationController>(a);
  auto tabs = std::make_shared<UITabBarController>();
  tabs->setViewControllers({nav, plain, std::make_shared<UINavigationController>(d)});
  window->setRootViewController(tabs);
  driver.runUntilIdle();
  a->view()->setBackgroundColor(UIColor::yellowColor());
  EXPECT_EQ(a->view()->frame(), CGRectMake(0, navBottom, W, tabTop - navBottom));
  EXPECT_EQ(a->view()->safeAreaInsets().bottom, 0);
  driver.screenshot(out("extended_edges.png"));

  nav->pushViewController(b, true);
  driver.advance(0.4);
  EXPECT_EQ(b->view()->frame(), CGRectMake(0, navBottom, W, H - navBottom));  // no tab bar for it
  nav->pushViewController(c, false);
  EXPECT_EQ(c->view()->frame(), CGRectMake(0, navBottom, W, H - navBottom));  // b below still hides it
  nav->setNavigationBarHidden(true);
  driver.runUntilIdle();
  EXPECT_EQ(c->view()->frame(), CGRectMake(0, 0, W, H));
  nav->popToRootViewControllerAnimated(true);
  driver.advance(0.4);
  EXPECT_EQ(a->view()->frame(), CGRectMake(0, 0, W, tabTop));

  // A tab that is no navigation controller stops at the tab bar too; all edges reach under it.
  tabs->setSelectedIndex(1);
  driver.runUntilIdle();
  EXPECT_EQ(plain->view()->frame(), CGRectMake(0, 0, W, tabTop));
  plain->setEdgesForExtendedLayout(UIRectEdgeAll);
  driver.runUntilIdle();
  EXPECT_EQ(plain->view()->frame(), CGRectMake(0, 0, W, H));
  tabs->setSelectedIndex(2);
  EXPECT_EQ(d->view()->frame(), CGRectMake(0, 0, W, H));
}

TEST_F(NavigationTransitionTest, BarTitleTextAttributes) {
  auto a = screen("A");
  auto nav = show(std::make_shared<UINavigationController>(a));
  auto bar = nav->navigationBar();
  auto plainFont = bar->titleLabel()->font();
  auto red = UIColor::redColor();
  NSAttributes attrs;
  attrs.foregroundColor = red;
  bar->setTitleTextAttributes(attrs);
  EXPECT_EQ(bar->titleTextAttributes().foregroundColor, red);
  EXPECT_EQ(bar->titleLabel()->textColor(), red);
  EXPECT_EQ(bar->titleLabel()->font()->pointSize(), plainFont->pointSize());
  attrs.font = UIFont::systemFontOfSize(22);
  bar->setTitleTextAttributes(attrs);
  EXPECT_EQ(bar->titleLabel()->font()->pointSize(), 22);
  bar->setTitleTextAttributes({});
  EXPECT_EQ(bar->titleLabel()->font()->pointSize(), plainFont->pointSize());
}

// A push, pop or new stack while an edge swipe is under the finger or
// settling (a tap during the swipe, or a screen pushed as its data arrives)
// ends the swipe first, the way it was going, then works on the stack
// the swipe left: nothing is popped twice, every screen on the stack is a
// child and the top's view alone is in the window, the calls stay paired and
// the bar is at its place as the stack says.
TEST_F(TabBarRideTest, AChangeOfTheStackDuringASwipeEndsTheSwipeFirst) {
  enum class When { Dragging, SettlingToPop, SettlingBack };
  enum class Change { Push, Pop, SetStack };
  const struct {
    const char* name;
    When when;
  } whens[] = {{"dragging", When::Dragging}, {"settling to pop", When::SettlingToPop},
               {"settling back", When::SettlingBack}};
  const struct {
    const char* name;
    Change change;
  } changes[] = {{"push", Change::Push}, {"pop", Change::Pop}, {"set", Change::SetStack}};
  auto bar = tabs->tabBar();
  for (const auto& w : whens) {
    for (const auto& ch : changes) {
      SCOPED_TRACE(std::string(w.name) + ", " + ch.name);
      nav->setViewControllers({a, b}, false);
      driver.runUntilIdle();
      log.clear();
      const size_t restIndex = indexIn(bar);
      auto c = screen("C");
      c->setHidesBottomBarWhenPushed(true);
      dragTo(w.when == When::SettlingBack ? 100 : w.when == When::Dragging ? 190 : 300, 1.0);
      if (w.when != When::Dragging) {
        finger.end();
        driver.advance(0.1);
      }
      Stack expected = w.when == When::SettlingToPop ? Stack{a} : Stack{a, b};
      switch (ch.change) {
        case Change::Push:
          EXPECT_TRUE(nav->pushViewController(c, true));
          expected.push_back(c);
          break;
        case Change::Pop:
          nav->popViewControllerAnimated(true);
          expected = {a};
          break;
        case Change::SetStack:
          EXPECT_TRUE(nav->setViewControllers({a, c}, true));
          expected = {a, c};
          break;
      }
      if (finger.isDown()) {
        finger.move({{320, 400}});
        finger.end();
      }
      driver.advance(1);
      EXPECT_EQ(nav->viewControllers(), expected);
      for (const auto& s : {a, b, c}) {
        const bool on = std::find(expected.begin(), expected.end(), s) != expected.end();
        const bool top = s == expected.back();
        EXPECT_EQ(s->parentViewController().get(), on ? nav.get() : nullptr) << s->title();
        EXPECT_EQ(s->view()->window() != nullptr, top) << s->title();
        EXPECT_EQ(appearanceState(log, s->title(), s == b), top ? "shown" : "gone") << s->title();
      }
      EXPECT_EQ(expected.back()->view()->frame().origin.x, 0);
      EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), expected.back()->title());
      expectAtRest(bar, restIndex);
      EXPECT_EQ(bar->isHidden(), nav->hidesBottomBar());
      EXPECT_EQ(bar->isHidden(), expected.size() > 1);
    }
  }
}

}  // namespace
