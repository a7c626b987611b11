// The base screen with its drawn bar, the navigation controller's back-swipe
// and bar rules, and the controller extensions (back, jump, remove, alerts,
// title styles, the pop flag, storyboards).
#include "uikit/veloxa/UIKit+Veloxa.h"
#include "uikit/veloxa/UIViewController+Veloxa.h"
#include "uikit/veloxa/VXNavigationController.h"
#include "uikit/veloxa/VXToastConfigure.h"
#include "uikit/veloxa/VXViewController.h"
#include "uikit/veloxa/tests/VeloxaTest.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/services/Toast.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/UITabBarController.h"

namespace {

// The title doubles as a name: the tests compare whole stacks as lists of titles.
class Screen : public VXViewController {
 public:
  explicit Screen(std::string name = "") { setTitle(name); }
};
class Home : public Screen {
 public:
  using Screen::Screen;
};
// Derives from Home, so a search by kind for Home finds this class too, while Other matches
// neither. The tests for back, jump and remove rely on that difference.
class HomeDetail : public Home {
 public:
  using Home::Home;
};
class Other : public Screen {
 public:
  using Screen::Screen;
};

class Navigation : public VeloxaTest {
 protected:
  // A stack of the given screens as the window's root.
  std::shared_ptr<VXNavigationController> stack(const std::vector<std::shared_ptr<UIViewController>>& screens) {
    // The list must not be empty, since its first screen becomes the root through the constructor.
    // The others are pushed without animation once the controller is in the window, so the stack
    // has settled when it is returned.
    auto nav = std::make_shared<VXNavigationController>(screens.front());
    window->setRootViewController(nav);
    for (size_t i = 1; i < screens.size(); ++i) nav->pushViewController(screens[i], false);
    driver.runUntilIdle();
    return nav;
  }
  // Lists the stack from the root to the top, so that one comparison covers both its contents and
  // its order.
  static std::vector<std::string> titles(const std::shared_ptr<UINavigationController>& nav) {
    std::vector<std::string> out;
    for (auto& vc : nav->viewControllers()) out.push_back(vc->title());
    return out;
  }
};

TEST_F(Navigation, FakeBarJoinsOnlyWhenShownAndFillsTheTop) {
  struct Case {
    CGFloat safeTop;
    CGFloat height;
  };
  // The bar is the status bar plus 44 points: 44 + 44 = 88 on a notched screen. Without a top
  // inset the status bar still counts 20, which gives 64.
  for (const Case& c : {Case{44, 88}, Case{0, 64}}) {
    useScreen({375, 812}, {c.safeTop, 0, c.safeTop > 0 ? 34.0 : 0.0, 0});
    auto s = std::make_shared<Screen>();
    auto nav = stack({s});
    ASSERT_TRUE(s->fakeNav());
    EXPECT_FALSE(s->fakeNav()->superview()) << "made with the screen, not yet in its view";
    EXPECT_FALSE(nav->isNavigationBarHidden());
    s->showFakeNavBar();
    driver.runUntilIdle();
    EXPECT_TRUE(nav->isNavigationBarHidden()) << "the platform bar goes";
    EXPECT_EQ(s->fakeNav()->superview(), s->view());
    EXPECT_EQ(s->view()->subviews().back(), s->fakeNav());
    EXPECT_EQ(s->fakeNav()->frame(), CGRectMake(0, 0, 375, c.height));
    // The bar's parts sit in its bottom 44 points.
    EXPECT_EQ(s->fakeNav()->leftButton()->frame(), CGRectMake(4, c.height - 42, 40, 40));
    // The title leaves 44 points free on each side, 375 - 88 = 287. In the 88-point bar it runs
    // from 55 to 77, centred on 66, the middle of the bottom 44 points.
    EXPECT_EQ(s->fakeNav()->titleLabel()->frame(), CGRectMake(44, c.height - 33, 287, 22));
    // 321 + 44 = 365, so the right button ends 10 points before the screen's edge.
    EXPECT_EQ(s->fakeNav()->rightButton()->frame(), CGRectMake(321, c.height - 44, 44, 44));
    EXPECT_TRUE(s->fakeNav()->rightButton()->isHidden());

    // A view added later goes on top; showing again brings the bar forward.
    s->view()->addSubview(std::make_shared<UIView>());
    s->showFakeNavBar();
    EXPECT_EQ(s->view()->subviews().back(), s->fakeNav());
    // The reverse switch: the platform bar returns and the drawn bar is only hidden, so it can be
    // shown again without being added anew.
    s->showNavBar();
    EXPECT_TRUE(s->fakeNav()->isHidden());
    EXPECT_FALSE(nav->isNavigationBarHidden());
    EXPECT_EQ(s->fakeNav()->superview(), s->view()) << "hidden, not removed";
  }
}

TEST_F(Navigation, BarDefaultsAndHandlers) {
  auto bar = VXNavigationBar::make();
  EXPECT_TRUE(bar->backgroundColor()->isEqual(UIColor::whiteColor()));
  EXPECT_EQ(UIColor_hex(bar->titleLabel()->textColor()), "#222222");
  EXPECT_EQ(bar->titleLabel()->font()->pointSize(), 18);
  EXPECT_EQ(bar->titleLabel()->textAlignment(), NSTextAlignmentCenter);
  EXPECT_EQ(bar->titleLabel()->numberOfLines(), 1);
  EXPECT_EQ(bar->rightButton()->titleLabel()->font()->pointSize(), 16);
  EXPECT_TRUE(bar->rightButton()->titleColorForState(UIControlStateNormal)->isEqual(UIColor::blackColor()));

  auto s = std::make_shared<Screen>();
  stack({s});
  s->showFakeNavBar();
  driver.runUntilIdle();
  auto left = s->fakeNav()->leftButton();
  // The tap still returns true because it lands on the button. Only the handler is absent.
  EXPECT_TRUE(driver.tap(left)) << "a bar without a handler does nothing";
  int lefts = 0, rights = 0;
  s->fakeNav()->setLeftButtonHandler([&] { ++lefts; });
  EXPECT_TRUE(driver.tap(left));
  EXPECT_TRUE(driver.tap(left));
  EXPECT_EQ(lefts, 2);
  s->fakeNav()->setLeftButtonHandler([&] { lefts += 10; });  // replaced at any time, read at the tap
  driver.advance(1);
  EXPECT_TRUE(driver.tap(left));
  // 2 + 10 = 12 means that only the new handler ran. Had the old one stayed as well, the sum would
  // be 13.
  EXPECT_EQ(lefts, 12);
  s->fakeNav()->setRightButtonHandler([&] { ++rights; });
  // The right button starts hidden, so it has to be shown and titled before it can be found by its
  // label.
  s->fakeNav()->rightButton()->setHidden(false);
  s->fakeNav()->rightButton()->setTitle("完成", UIControlStateNormal);
  driver.runUntilIdle();
  EXPECT_TRUE(driver.tap(driver.findByLabel("完成")));
  EXPECT_EQ(rights, 1);
}

TEST_F(Navigation, BaseScreenStartsBelowTheBarsAndWhitensThePlatformBar) {
  auto s = std::make_shared<Screen>();
  auto nav = stack({s});
  ASSERT_TRUE(s->isViewLoaded());
  EXPECT_TRUE(s->view()->backgroundColor()->isEqual(UIColor::whiteColor()));
  // With no extended edges, the content starts under an opaque bar instead of behind it.
  EXPECT_EQ(s->edgesForExtendedLayout(), UIRectEdgeNone);
  EXPECT_TRUE(s->extendedLayoutIncludesOpaqueBars());
  ASSERT_TRUE(nav->navigationBar()->tintColor());
  EXPECT_TRUE(nav->navigationBar()->tintColor()->isEqual(UIColor::whiteColor()));
}

TEST_F(Navigation, LeftButtonHookPopsOrDismissesAndStatusBarSwitchesActOnTheApplication) {
  auto a = std::make_shared<Screen>("a"), b = std::make_shared<Screen>("b");
  auto nav = stack({a, b});
  // The base hook acts on the left button alone. A right tap leaves both screens on the stack.
  b->handleNavigationBarButton(UINavigationBarButtonType::right);
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  b->handleNavigationBarButton(UINavigationBarButtonType::left);
  driver.advance(0.5);
  EXPECT_EQ(titles(nav), std::vector<std::string>{"a"});

  auto modal = std::make_shared<Screen>("modal");
  // This screen has no navigation controller of its own, so the same left button dismisses it
  // instead of popping.
  ASSERT_TRUE(a->presentViewController(modal, false));
  modal->handleNavigationBarButton(UINavigationBarButtonType::left);
  driver.advance(0.5);
  EXPECT_FALSE(a->presentedViewController());

  auto app = UIApplication::sharedApplication();
  a->whiteStateBar();
  EXPECT_EQ(app->statusBarStyle(), UIStatusBarStyleLightContent);
  a->blackStateBar();
  EXPECT_EQ(app->statusBarStyle(), UIStatusBarStyleDefault);
  a->hiddenStateBar();
  EXPECT_TRUE(app->isStatusBarHidden());
  // hiddenStateBar acts on the application's flag. The screen's own preference does not follow it,
  // so code that asks the screen still gets false.
  EXPECT_FALSE(a->prefersStatusBarHidden());
  a->showStateBar();
  EXPECT_FALSE(app->isStatusBarHidden());
}

TEST_F(Navigation, LeftButtonHookLeavesWithAnimation) {
  struct Leaving : Screen {
    using Screen::Screen;
    // Stays empty until the screen is told to leave, which keeps "not told" apart from "left
    // without animation".
    std::optional<bool> animated;
    void viewWillDisappear(bool a) override {
      Screen::viewWillDisappear(a);
      animated = a;
    }
  };
  auto a = std::make_shared<Screen>("a");
  auto b = std::make_shared<Leaving>("b");
  stack({a, b});
  b->handleNavigationBarButton(UINavigationBarButtonType::left);
  // Checked before any time passes: the screen hears that it is leaving, with the animation flag,
  // inside the call itself.
  EXPECT_EQ(b->animated, true) << "popped";
  driver.advance(0.5);

  auto modal = std::make_shared<Leaving>("modal");
  ASSERT_TRUE(a->presentViewController(modal, false));
  driver.runUntilIdle();
  modal->handleNavigationBarButton(UINavigationBarButtonType::left);
  EXPECT_EQ(modal->animated, true) << "dismissed";
  driver.advance(1);
}

TEST_F(Navigation, PublicNotificationsReachTheScreenUntilItGoes) {
  struct Listening : Screen {
    // Points at a vector owned by the test, so the log can still be read after the screen is gone.
    std::vector<std::string>* log;
    void didBecomeActive() override { log->push_back("active"); }
    void didEnterBackGround() override { log->push_back("background"); }
  };
  std::vector<std::string> log;
  auto s = std::make_shared<Listening>();
  s->log = &log;
  s->addPublicNotification();
  auto app = UIApplication::sharedApplication();
  app->enterBackground();
  // Coming to the foreground adds no entry by itself. The second entry comes from becomeActive.
  app->enterForeground();
  app->becomeActive();
  EXPECT_EQ(log, (std::vector<std::string>{"background", "active"}));
  s->removeNotifacationObserver();
  app->enterBackground();
  EXPECT_EQ(log.size(), 2u);
  s->addPublicNotification();
  // Drops the last reference while the screen is still subscribed. An observer left behind would
  // add an entry below or reach a dead object.
  s = nullptr;  // gone with the screen
  app->enterForeground();
  app->becomeActive();
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(Navigation, PushesAboveTheRootHideTheTabBar) {
  auto root = std::make_shared<Screen>("root");
  auto nav = std::make_shared<VXNavigationController>(root);
  // Passing a screen to the constructor does not count as a push, so the root keeps the tab bar.
  EXPECT_FALSE(root->hidesBottomBarWhenPushed()) << "the root is not pushed";
  auto keeps = std::make_shared<Screen>("keeps");
  // An explicit false set beforehand does not survive the push below, which overwrites it.
  keeps->setHidesBottomBarWhenPushed(false);
  auto tabs = std::make_shared<UITabBarController>();
  tabs->setViewControllers({nav});
  window->setRootViewController(tabs);
  driver.runUntilIdle();
  nav->pushViewController(keeps, false);
  EXPECT_TRUE(keeps->hidesBottomBarWhenPushed()) << "even a screen that said no";
  driver.runUntilIdle();
  EXPECT_TRUE(tabs->tabBar()->isHidden());
}

TEST_F(Navigation, FirstPushOntoAnEmptyStackKeepsTheTabBarAndTheViewIsWhite) {
  auto nav = std::make_shared<VXNavigationController>();
  auto first = std::make_shared<Screen>("first"), second = std::make_shared<Screen>("second");
  // What counts is whether the stack already holds a screen, not which call adds one. This push
  // makes the root, so the flag stays off and the next push sets it.
  nav->pushViewController(first, false);
  EXPECT_FALSE(first->hidesBottomBarWhenPushed()) << "it becomes the root";
  nav->pushViewController(second, false);
  EXPECT_TRUE(second->hidesBottomBarWhenPushed());
  window->setRootViewController(nav);
  driver.runUntilIdle();
  EXPECT_TRUE(nav->view()->backgroundColor()->isEqual(UIColor::whiteColor()));
}

TEST_F(Navigation, TheBackSwipeCycle) {
  auto pop = [](const std::shared_ptr<VXNavigationController>& nav) { return nav->interactivePopGestureRecognizer(); };
  auto open = std::make_shared<Screen>("open");
  auto closed = std::make_shared<Screen>("closed");
  // The flag belongs to the screen, and the controller consults it when that screen arrives on
  // top.
  UIViewController_setClosePopGestureRecognizer(closed.get(), true);
  auto root = std::make_shared<Screen>("root");
  auto nav = stack({root});
  ASSERT_TRUE(pop(nav));
  EXPECT_EQ(pop(nav)->delegate(), nav);
  EXPECT_EQ(nav->delegate(), nav);

  struct Step {
    const char* what;
    std::function<void()> act;
    // The first value is read straight after the act, the second once half a second has let a
    // slide finish.
    bool enabledAtOnce, enabledAfter;
  };
  std::shared_ptr<UIViewController> extra = std::make_shared<Screen>("extra");
  // The steps share one controller, so each starts from the stack its predecessor left and their
  // order matters. The tops run open, closed, open, closed, "open 2", root, extra. An animated
  // change switches the swipe off at once, and the arriving screen's flag decides whether it comes
  // back on.
  const std::vector<Step> steps = {
      {"animated push of an open screen", [&] { nav->pushViewController(open, true); }, false, true},
      {"animated push of a closed screen", [&] { nav->pushViewController(closed, true); }, false, false},
      {"plain pop back to the open one", [&] { nav->popViewControllerAnimated(true); }, false, true},
      {"non-animated push: shown at once", [&] { nav->pushViewController(closed, false); }, false, false},
      {"non-animated push of another open screen", [&] { nav->pushViewController(std::make_shared<Screen>("open 2"), false); },
       true, true},
      {"animated pop to root", [&] { nav->popToRootViewControllerAnimated(true); }, false, true},
      {"animated push then pop to it", [&] {
         nav->pushViewController(extra, false);
         driver.runUntilIdle();
         nav->pushViewController(std::make_shared<Screen>("top"), false);
         driver.runUntilIdle();
         nav->popToViewController(extra, true);
       }, false, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(pop(nav)->isEnabled(), s.enabledAtOnce);
    driver.advance(0.5);
    EXPECT_EQ(pop(nav)->isEnabled(), s.enabledAfter);
  }

  // While the arriving screen appears (before the navigation controller hears
  // it was shown) only the push itself has touched the recogniser.
  struct Probe : Screen {
    std::shared_ptr<UIGestureRecognizer> watched;
    // Filled while the screen appears, and empty if that never happens, so a missed callback fails
    // the comparison too.
    std::optional<bool> enabledWhileAppearing;
    void viewWillAppear(bool animated) override {
      Screen::viewWillAppear(animated);
      enabledWhileAppearing = watched->isEnabled();
    }
  };
  for (bool animated : {false, true}) {
    // Each round goes back to the root, where the swipe is on again. Both rounds therefore start
    // from the same state, with the previous probe off the stack.
    nav->popToRootViewControllerAnimated(false);
    driver.advance(0.5);
    ASSERT_TRUE(pop(nav)->isEnabled());
    auto probe = std::make_shared<Probe>();
    probe->watched = pop(nav);
    nav->pushViewController(probe, animated);
    // An animated push must have switched the recogniser off before the screen appears. A plain
    // push must not have touched it, so the expected value is the opposite of the flag.
    EXPECT_EQ(probe->enabledWhileAppearing, !animated) << (animated ? "an animated push pauses it" : "a plain one not");
    driver.advance(0.5);
  }
}

TEST_F(Navigation, TheEdgeSwipeNeverBeginsOnTheRoot) {
  auto root = std::make_shared<Screen>("root");
  auto nav = stack({root});
  auto edge = nav->interactivePopGestureRecognizer();
  // On the root there is nothing to go back to, so the delegate refuses the edge recogniser
  // although it is enabled.
  EXPECT_FALSE(nav->gestureRecognizerShouldBegin(edge.get()));
  auto tap = std::make_shared<UITapGestureRecognizer>();
  EXPECT_TRUE(nav->gestureRecognizerShouldBegin(tap.get())) << "other recognisers are not its business";
  nav->pushViewController(std::make_shared<Screen>("second"), false);
  driver.runUntilIdle();
  EXPECT_TRUE(nav->gestureRecognizerShouldBegin(edge.get()));
  edge->setEnabled(false);
  EXPECT_FALSE(nav->gestureRecognizerShouldBegin(tap.get())) << "a disabled back-swipe refuses every recogniser";
  // Switched on again because the swipe below must fail on account of the root, not on account of
  // a disabled recogniser.
  edge->setEnabled(true);

  // The swipe itself: from the root nothing moves.
  nav->popViewControllerAnimated(false);
  driver.runUntilIdle();
  // The drag starts 2 points from the left edge and covers 298 of the 375 points, far enough to
  // pop a screen if there were one to pop.
  driver.drag({{2, 400}, {300, 400}}, 0.3);
  driver.advance(0.5);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// A push or pop the platform refuses shows nothing, so no screen arrives to
// switch the back-swipe on again: it must stay as it was.
TEST_F(Navigation, RefusedPushesAndPopsLeaveTheBackSwipeAsItWas) {
  auto root = std::make_shared<Screen>("root"), top = std::make_shared<Screen>("top");
  auto nav = stack({root, top});
  auto edge = nav->interactivePopGestureRecognizer();
  ASSERT_TRUE(edge->isEnabled());
  struct Case {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {"the top pushed again", [&] { nav->pushViewController(top, true); }},
      {"the root pushed again", [&] { nav->pushViewController(root, true); }},
      {"nothing pushed", [&] { nav->pushViewController(nullptr, true); }},
      {"a pop to the top itself", [&] { nav->popToViewController(top, true); }},
      {"a pop to a screen not on the stack", [&] { nav->popToViewController(std::make_shared<Screen>(), true); }},
  };
  // All cases run on the same controller, which works only because each of them is refused and
  // leaves root and top in place.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every act asks for animation, the case that would switch the swipe off. With no screen
    // arriving, nothing would switch it on again.
    c.act();
    driver.advance(0.5);
    EXPECT_EQ(titles(nav), (std::vector<std::string>{"root", "top"}));
    EXPECT_TRUE(edge->isEnabled());
    EXPECT_TRUE(nav->gestureRecognizerShouldBegin(edge.get()));
  }
  EXPECT_FALSE(root->hidesBottomBarWhenPushed()) << "a refused push leaves the root's flag alone";

  // On the root alone a pop to the root pops nothing either.
  nav->popViewControllerAnimated(false);
  driver.runUntilIdle();
  // Also animated and also empty, since the root is already the only screen.
  nav->popToRootViewControllerAnimated(true);
  driver.advance(0.5);
  EXPECT_TRUE(edge->isEnabled());
  nav->pushViewController(top, false);
  driver.runUntilIdle();
  EXPECT_TRUE(nav->gestureRecognizerShouldBegin(edge.get()));

  // A closed screen on top stays closed through a refused push.
  UIViewController_setClosePopGestureRecognizer(top.get(), true);
  // Pushing a screen and popping it makes top arrive once more, and an arrival is when the flag is
  // read. Despite its title, the pushed screen is an open one: top is the screen that carries the
  // flag.
  nav->pushViewController(std::make_shared<Screen>("closed"), false);
  driver.runUntilIdle();
  nav->popViewControllerAnimated(false);
  driver.runUntilIdle();
  ASSERT_FALSE(edge->isEnabled());
  // Refusing must restore the earlier state, not simply enable the swipe. Here that state is off.
  nav->pushViewController(top, true);
  driver.advance(0.5);
  EXPECT_FALSE(edge->isEnabled());
}

// Taps that land while a slide runs: the stack ends as the calls say, the
// screen on top is the one shown, and the back-swipe follows it.
TEST_F(Navigation, PushesAndPopsWhileASlideRuns) {
  auto root = std::make_shared<Screen>("root");
  auto nav = stack({root});
  auto edge = nav->interactivePopGestureRecognizer();
  auto a = std::make_shared<Screen>("a"), b = std::make_shared<Screen>("b");
  nav->pushViewController(a, true);
  driver.advance(0.05);
  nav->pushViewController(a, true);  // a double tap: one push
  // Unlike the repeated push of a, this one is a real change and is kept, although the first slide
  // is still running.
  nav->pushViewController(b, true);
  driver.advance(0.05);
  EXPECT_FALSE(edge->isEnabled()) << "off while sliding";
  driver.advance(1);
  EXPECT_EQ(titles(nav), (std::vector<std::string>{"root", "a", "b"}));
  EXPECT_TRUE(b->view()->window());
  EXPECT_TRUE(edge->isEnabled());

  nav->popViewControllerAnimated(true);
  driver.advance(0.05);
  // The second pop comes 0.05 seconds into the first one's slide. Both must take effect, and
  // neither leaving view may remain in the window.
  nav->popToRootViewControllerAnimated(true);
  driver.advance(1);
  EXPECT_EQ(titles(nav), (std::vector<std::string>{"root"}));
  EXPECT_TRUE(root->view()->window());
  EXPECT_FALSE(a->view()->window());
  EXPECT_FALSE(b->view()->window());
  EXPECT_TRUE(edge->isEnabled());
  EXPECT_FALSE(nav->gestureRecognizerShouldBegin(edge.get())) << "back on the root";

  // A push while a custom animation runs is refused; the running one ends the cycle.
  struct Held : UIViewControllerAnimatedTransitioning {
    // The animator stores the context and never completes it, so the transition stays open until
    // the test finishes it by hand.
    UIViewControllerContextTransitioning::Ref ctx;
    NSTimeInterval transitionDuration(const UIViewControllerContextTransitioning::Ref&) override { return 0.2; }
    void animateTransition(const UIViewControllerContextTransitioning::Ref& c) override { ctx = c; }
  };
  auto held = std::make_shared<Held>();
  // The block holds the local animator by reference, so it has to be cleared before the test ends.
  nav->setAnimationBlock([&](UINavigationControllerOperation, UIViewController*, UIViewController*) {
    return std::static_pointer_cast<UIViewControllerAnimatedTransitioning>(held);
  });
  auto c = std::make_shared<Screen>("c");
  nav->pushViewController(a, true);
  ASSERT_TRUE(held->ctx);
  // During a custom animation, changes are refused outright: the push returns false and the pop
  // returns an empty list. That differs from the platform's own slide, during which they were
  // accepted above.
  EXPECT_FALSE(nav->pushViewController(c, true));
  EXPECT_FALSE(nav->popToRootViewControllerAnimated(true).size());
  EXPECT_FALSE(edge->isEnabled()) << "still off: the custom slide has not ended";
  // Does by hand what an animator must do: put the arriving view into the container, then report
  // completion.
  held->ctx->containerView()->addSubview(held->ctx->viewForKey(UITransitionContextToViewKey));
  // The exchange empties the animator's reference first, so it no longer holds the context while
  // completion runs.
  std::exchange(held->ctx, nullptr)->completeTransition(true);
  driver.runUntilIdle();
  EXPECT_EQ(titles(nav), (std::vector<std::string>{"root", "a"}));
  EXPECT_TRUE(edge->isEnabled());
  EXPECT_FALSE(c->hidesBottomBarWhenPushed()) << "the refused screen keeps its flag";
  nav->setAnimationBlock(nullptr);
}

// The back button's pop slides like the others: the back-swipe is off until
// it ends, so a swipe begun meanwhile pops nothing more; a pop refused on
// the root leaves it as it was.
TEST_F(Navigation, ABackSwipeDuringAPlainPopPopsNothingMore) {
  auto root = std::make_shared<Screen>("root"), a = std::make_shared<Screen>("a"), b = std::make_shared<Screen>("b");
  auto nav = stack({root, a, b});
  auto edge = nav->interactivePopGestureRecognizer();
  ASSERT_TRUE(edge->isEnabled());
  ASSERT_TRUE(nav->popViewControllerAnimated(true));
  EXPECT_FALSE(edge->isEnabled()) << "off while sliding";
  driver.advance(0.05);
  // An edge swipe long enough to pop, made while the first pop still slides. If it were let
  // through, a would go too and the stack would be the root alone.
  driver.drag({{2, 400}, {300, 400}}, 0.2);
  driver.advance(1);
  EXPECT_EQ(titles(nav), (std::vector<std::string>{"root", "a"}));
  EXPECT_TRUE(a->view()->window());
  EXPECT_TRUE(edge->isEnabled()) << "on again on the open screen";

  nav->popViewControllerAnimated(false);
  driver.runUntilIdle();
  // The refused pop is animated on purpose: it is the kind that switches the swipe off when it
  // does go ahead.
  EXPECT_FALSE(nav->popViewControllerAnimated(true)) << "nothing to pop on the root";
  driver.advance(0.5);
  EXPECT_TRUE(edge->isEnabled());
}

// A tap that pushes or pops while a back-swipe drags or settles: the swipe
// ends first, the change slides, and the back-swipe stays off until it ends.
TEST_F(Navigation, APushOrPopDuringABackSwipe) {
  struct Case {
    const char* name;
    bool lifted;  // past half and let go: settling to pop
    bool push;
    std::vector<std::string> after;
    bool slides = true;  // false: the swipe's end leaves nothing to pop
  };
  // While the finger is down the swipe is cancelled, so a stays and b lands above it. Once
  // settling, the swipe's own pop goes through, so b lands on the root. A pop to root then finds
  // the root already on top and has nothing to slide.
  const Case cases[] = {
      {"push under the finger", false, true, {"root", "a", "b"}},
      {"push while settling", true, true, {"root", "b"}},
      {"pop to root under the finger", false, false, {"root"}},
      {"pop to root while settling", true, false, {"root"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = std::make_shared<Screen>("root"), a = std::make_shared<Screen>("a"), x = std::make_shared<Screen>("x");
    auto b = std::make_shared<Screen>("b");
    auto nav = stack({root, a, x});
    nav->popViewControllerAnimated(false);  // a on top, x gone: pop to root has something to pop
    driver.runUntilIdle();
    auto edge = nav->interactivePopGestureRecognizer();
    ASSERT_TRUE(edge->isEnabled());
    UIEventInjector finger;
    finger.begin({{5, 400}});
    for (int i = 1; i <= 10; ++i) {
      driver.advance(0.05);
      // The finger goes to 5 + 150 = 155, short of half the 375-point width, or to 5 + 295 = 300,
      // well past it.
      finger.move({{5 + (c.lifted ? 295.0 : 150.0) * i / 10, 400}});
    }
    if (c.lifted) {
      finger.end();
      // Long enough for settling to have begun, but before it ends, so that the change lands in
      // between.
      driver.advance(0.1);
    }
    if (c.push) EXPECT_TRUE(nav->pushViewController(b, true));
    else nav->popToRootViewControllerAnimated(true);
    driver.advance(0.05);
    if (c.slides) {
      EXPECT_FALSE(edge->isEnabled()) << "off while the change slides";
    }
    // In the cases under the finger, the lift comes after the change. It must not pop anything
    // further.
    if (finger.isDown()) finger.end();
    driver.advance(1);
    EXPECT_EQ(titles(nav), c.after);
    // Exactly the top screen may be in the window. The interrupted swipe must not leave a second
    // view behind.
    for (const auto& s : {root, a, b})
      EXPECT_EQ(s->view()->window() != nullptr, s->title() == c.after.back()) << s->title();
    EXPECT_TRUE(edge->isEnabled()) << "on again once the change has ended";
    // Takes this case's stack out of the window before the next one is built.
    window->setRootViewController(nullptr);
    driver.runUntilIdle();
  }
}

TEST_F(Navigation, AnimationBlockSuppliesPushAndPopAnimators) {
  struct Fade : UIViewControllerAnimatedTransitioning {
    // A new animator is made for each transition, so the count lives in the test and is reached
    // through a pointer.
    int* runs;
    NSTimeInterval transitionDuration(const UIViewControllerContextTransitioning::Ref&) override { return 0.2; }
    void animateTransition(const UIViewControllerContextTransitioning::Ref& ctx) override {
      ++*runs;
      auto to = ctx->viewForKey(UITransitionContextToViewKey);
      ctx->containerView()->addSubview(to);
      // Completes immediately instead of after the stated 0.2 seconds. Completion is what ends the
      // transition, not the duration.
      ctx->completeTransition(true);
    }
  };
  int runs = 0;
  std::vector<UINavigationControllerOperation> ops;
  auto a = std::make_shared<Screen>("a"), b = std::make_shared<Screen>("b");
  auto nav = stack({a});
  nav->setAnimationBlock([&](UINavigationControllerOperation op, UIViewController* from, UIViewController* to) {
    ops.push_back(op);
    EXPECT_TRUE(from && to);
    auto fade = std::make_shared<Fade>();
    fade->runs = &runs;
    return std::static_pointer_cast<UIViewControllerAnimatedTransitioning>(fade);
  });
  nav->pushViewController(b, true);
  driver.advance(0.5);
  nav->popViewControllerAnimated(true);
  driver.advance(0.5);
  EXPECT_EQ(ops, (std::vector<UINavigationControllerOperation>{UINavigationControllerOperationPush,
                                                               UINavigationControllerOperationPop}));
  EXPECT_EQ(runs, 2);
  nav->setAnimationBlock(nullptr);
  // Without a block the delegate offers no animator, which leaves the transition to the platform.
  EXPECT_FALSE(nav->navigationControllerAnimationControllerForOperation(nav.get(), UINavigationControllerOperationPush,
                                                                       a.get(), b.get()));
}

TEST_F(Navigation, BackGoJumpAndRemove) {
  auto home = std::make_shared<Home>("home");
  auto detail = std::make_shared<HomeDetail>("detail");
  auto o1 = std::make_shared<Other>("o1"), o2 = std::make_shared<Other>("o2");
  auto nav = stack({home, o1, detail, o2});

  // Without a match the call reports false and pops nothing, so the next line still works on all
  // four screens.
  EXPECT_FALSE(UIViewController_backSvc(o2.get(), VXKindOf<UITabBarController>()));
  // Both home and detail are of kind Home. The search starts at the bottom, so it lands on home
  // and not on the nearer detail.
  EXPECT_TRUE(UIViewController_backSvc(o2.get(), VXKindOf<Home>())) << "the bottom-most match";
  driver.advance(0.5);
  EXPECT_EQ(titles(nav), std::vector<std::string>{"home"});

  // Puts the popped screens back, so that the jump starts from the full stack again.
  nav->setViewControllers({home, o1, detail, o2}, false);
  driver.runUntilIdle();
  UIViewController_jump(o2.get(), VXKindOf<Other>());  // the receiver is of the class: nothing
  driver.advance(0.5);
  EXPECT_EQ(nav->viewControllers().size(), 4u);
  // A jump to a class found further down pops to that screen and takes away only what lies above
  // it.
  UIViewController_jump(o2.get(), VXKindOf<HomeDetail>());
  driver.advance(0.5);
  EXPECT_EQ(titles(nav), (std::vector<std::string>{"home", "o1", "detail"}));

  nav->setViewControllers({home, o1, detail, o2}, false);
  UIViewController_navRemove(o2.get(), VXKindOf<Home>());  // subclasses go too, order kept
  EXPECT_EQ(titles(nav), (std::vector<std::string>{"o1", "o2"}));
  nav->setViewControllers({home, o1, detail, o2}, false);
  // Several classes can go in one call. HomeDetail does not match its base class, so home stays.
  UIViewController_navRemove(o2.get(), std::vector<VXControllerClass>{VXKindOf<HomeDetail>(), VXKindOf<Other>()});
  EXPECT_EQ(titles(nav), std::vector<std::string>{"home"});
  auto loose = std::make_shared<Other>("loose");
  UIViewController_navRemove(loose.get(), VXKindOf<Other>());  // no navigation controller: nothing

  // go: push on a stack, present without one.
  UIViewController_go(home.get(), o1, false);
  EXPECT_EQ(nav->topViewController(), o1);
  auto bare = std::make_shared<Screen>("bare");
  // Leaves home alone on the stack, free to present the screen that follows.
  nav->setViewControllers({home}, false);
  driver.runUntilIdle();
  ASSERT_TRUE(home->presentViewController(bare, false));
  UIViewController_go(bare.get(), o2, false);
  EXPECT_EQ(bare->presentedViewController(), o2);
}

TEST_F(Navigation, BackPopsDismissesOrTakesAPresentedStackAway) {
  auto a = std::make_shared<Screen>("a"), b = std::make_shared<Screen>("b"), c = std::make_shared<Screen>("c");
  auto nav = stack({a, b, c});
  UIViewController_back(c.get(), std::nullopt, false);  // absent: one screen
  EXPECT_EQ(titles(nav), (std::vector<std::string>{"a", "b"}));
  nav->pushViewController(c, false);
  // With true the pop goes all the way: from a, b, c straight to a, where absent took away one
  // screen.
  UIViewController_back(c.get(), true, false);
  EXPECT_EQ(titles(nav), std::vector<std::string>{"a"});

  // The only screen of a presented stack takes the stack away, animated.
  auto only = std::make_shared<Screen>("only");
  auto presented = std::make_shared<VXNavigationController>(only);
  ASSERT_TRUE(a->presentViewController(presented, false));
  driver.runUntilIdle();
  // Asks for no animation, but taking a whole presented stack away is animated regardless. The
  // stack is therefore still there on the next line and gone a second later.
  UIViewController_back(only.get(), false, false);
  EXPECT_EQ(a->presentedViewController(), presented) << "still leaving: the dismissal is animated";
  driver.advance(1);
  EXPECT_FALSE(a->presentedViewController());

  // No navigation controller: dismissed.
  auto modal = std::make_shared<Screen>("modal");
  ASSERT_TRUE(a->presentViewController(modal, false));
  // Here the request for no animation is honoured, so the presenter is free as soon as the call
  // returns.
  UIViewController_back(modal.get(), false, false);
  EXPECT_FALSE(a->presentedViewController());

  // The only screen of a stack that nobody presented stays: nothing is
  // dismissed from its navigation controller, not even what it presents.
  auto root = std::make_shared<Screen>("root");
  auto rootNav = stack({root});
  auto sheet = std::make_shared<Screen>("sheet");
  // Presented from the navigation controller itself: a careless dismissal sent to that controller
  // would take this sheet away.
  ASSERT_TRUE(rootNav->presentViewController(sheet, false));
  driver.runUntilIdle();
  UIViewController_back(root.get(), false, false);
  driver.advance(1);
  EXPECT_EQ(rootNav->presentedViewController(), sheet);
  EXPECT_EQ(titles(rootNav), std::vector<std::string>{"root"});
  rootNav->dismissViewControllerAnimated(false);
}

TEST_F(Navigation, JumpWithoutAMatchDismissesEverythingPresented) {
  auto a = std::make_shared<Screen>("a");
  stack({a});
  auto m1 = std::make_shared<Screen>("m1"), m2 = std::make_shared<Screen>("m2");
  ASSERT_TRUE(a->presentViewController(m1, false));
  ASSERT_TRUE(m1->presentViewController(m2, false));
  // No screen in the chain is a Home. The jump then clears the whole chain, both m2 and the m1
  // beneath it, not just the screen it was called on.
  UIViewController_jump(m2.get(), VXKindOf<Home>());
  driver.advance(1);
  EXPECT_FALSE(a->presentedViewController());
  EXPECT_FALSE(m2->presentingViewController());
}

TEST_F(Navigation, AlertsAndActionSheets) {
  struct Case {
    const char* name;
    bool sheet;
    std::optional<std::vector<std::string>> titles;
    std::optional<long> highlighted;
    std::vector<std::string> shown;
    std::optional<std::string> preferred;
    // An index into the shown buttons. For a sheet it may point at the added cancel button, one
    // past the given titles.
    size_t tapped;
    // Empty means that the handler must not be called at all, which is what a sheet's cancel does.
    std::optional<long> reported;
  };
  // An alert without titles gets a single "OK", and a highlight of 0 applies to it. A highlight
  // past the end, such as 5 for one title, is ignored. A sheet gains a "取消" after its own titles,
  // even when it has none.
  const std::vector<Case> cases = {
      {"alert, absent titles", false, std::nullopt, std::nullopt, {"OK"}, std::nullopt, 0, 0},
      {"alert, empty titles", false, std::vector<std::string>{}, 0, {"OK"}, "OK", 0, 0},
      {"alert, two", false, std::vector<std::string>{"保存", "放弃"}, 1, {"保存", "放弃"}, "放弃", 1, 1},
      {"alert, highlight outside", false, std::vector<std::string>{"a"}, 5, {"a"}, std::nullopt, 0, 0},
      {"sheet, absent titles", true, std::nullopt, std::nullopt, {"取消"}, std::nullopt, 0, std::nullopt},
      {"sheet, two", true, std::vector<std::string>{"拍照", "相册"}, 0, {"拍照", "相册", "取消"}, "拍照", 1, 1},
      {"sheet, cancel", true, std::vector<std::string>{"拍照"}, std::nullopt, {"拍照", "取消"}, std::nullopt, 1,
       std::nullopt},
  };
  auto a = std::make_shared<Screen>("a");
  stack({a});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<long> reported;
    // Both functions take the same arguments, so one pointer serves all the cases.
    auto show = c.sheet ? UIViewController_showActionSheet : UIViewController_showAlert;
    auto alert = show(a.get(), std::string("标题"), std::nullopt, c.titles, c.highlighted,
                      [&](long i) { reported.push_back(i); });
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->preferredStyle(), c.sheet ? UIAlertControllerStyleActionSheet : UIAlertControllerStyleAlert);
    EXPECT_EQ(a->presentedViewController(), alert);
    std::vector<std::string> shown;
    for (auto& act : alert->actions()) shown.push_back(act->title());
    EXPECT_EQ(shown, c.shown);
    // Only the sheet's own last "取消" is a cancel action.
    for (size_t i = 0; i < alert->actions().size(); ++i)
      EXPECT_EQ(alert->actions()[i]->style(),
                c.sheet && i + 1 == alert->actions().size() ? UIAlertActionStyleCancel : UIAlertActionStyleDefault)
          << shown[i];
    EXPECT_EQ(alert->preferredAction() ? std::optional<std::string>(alert->preferredAction()->title()) : std::nullopt,
              c.preferred);
    // Lets the presentation finish before the button is looked up and tapped.
    driver.advance(1);
    ASSERT_TRUE(driver.tap(driver.findByLabel(c.shown[c.tapped])));
    driver.advance(1);
    EXPECT_FALSE(a->presentedViewController());
    // A list rather than a single value, so that a handler called twice would fail as well.
    EXPECT_EQ(reported, c.reported ? std::vector<long>{*c.reported} : std::vector<long>{});
  }
}

TEST_F(Navigation, TitleStylesMergeIntoTheBar) {
  auto a = std::make_shared<Screen>("a");
  auto nav = stack({a});
  EXPECT_EQ(UIViewController_navBar(a.get()), nav->navigationBar());
  // Given a navigation controller, the lookup answers that controller's own bar instead of
  // searching for one around it.
  EXPECT_EQ(UIViewController_navBar(nav.get()), nav->navigationBar());
  auto loose = std::make_shared<Screen>();
  EXPECT_FALSE(UIViewController_navBar(loose.get()));
  UIViewController_setNavTitleFont(loose.get(), UIFont::systemFontOfSize(12));  // no bar: nothing

  UIViewController_setNavTitleColor(a.get(), UIColor::redColor());
  UIViewController_setNavTitleFont(a.get(), UIFont::systemFontOfSize(20));
  const NSAttributes& attrs = nav->navigationBar()->titleTextAttributes();
  ASSERT_TRUE(attrs.foregroundColor && attrs.font);
  EXPECT_TRUE(attrs.foregroundColor->isEqual(UIColor::redColor())) << "writing the font keeps the colour";
  EXPECT_EQ(attrs.font->pointSize(), 20);
  EXPECT_FALSE(UIViewController_navTitleColor(a.get())) << "reads are always empty";
  EXPECT_FALSE(UIViewController_navTitleFont(a.get()));
  // A null font removes just that entry, and the colour written earlier stays.
  UIViewController_setNavTitleFont(a.get(), nullptr);
  EXPECT_FALSE(nav->navigationBar()->titleTextAttributes().font);
  EXPECT_TRUE(nav->navigationBar()->titleTextAttributes().foregroundColor);
}

TEST_F(Navigation, PopFlagAndStoryboards) {
  auto a = std::make_shared<Screen>(), b = std::make_shared<Screen>();
  EXPECT_FALSE(UIViewController_closePopGestureRecognizer(a.get()));
  UIViewController_setClosePopGestureRecognizer(a.get(), true);
  EXPECT_TRUE(UIViewController_closePopGestureRecognizer(a.get()));
  // The flag is stored with the one controller it was set on, so b still reads the default, false.
  EXPECT_FALSE(UIViewController_closePopGestureRecognizer(b.get()));
  objc_setAssociatedObject(b.get(), closePopGestureRecognizerKey, Value("yes"));  // not a Boolean
  EXPECT_FALSE(UIViewController_closePopGestureRecognizer(b.get()));
  EXPECT_STREQ(closePopGestureRecognizerKey, "closePopGestureRecognizer");

  // The identifier is tied to a function that makes the screen. The lookup then checks that what
  // it made is of the requested class.
  UIStoryboard::registerViewController("VeloxaMain", "home", [] { return std::make_shared<Home>("made"); });
  auto made = UIViewController_storyboard<Home>("VeloxaMain", "home");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->title(), "made");
  EXPECT_FALSE(UIViewController_storyboard<Other>("VeloxaMain", "home")) << "not of the requested class";
  // An empty or unknown identifier and an unknown board all give null, so callers must check the
  // result.
  EXPECT_FALSE(UIViewController_storyboard<Home>("VeloxaMain", ""));
  EXPECT_FALSE(UIViewController_storyboard<Home>("VeloxaMain", "missing"));
  EXPECT_FALSE(UIViewController_storyboard<Home>("NoSuchBoard", "home"));
}

}  // namespace

namespace {

// A full example screen for the image comparison: the drawn bar with both buttons and a title,
// over a grey page.
class Profile : public VXViewController {
 public:
  void viewDidLoad() override {
    VXViewController::viewDidLoad();
    showFakeNavBar();
    fakeNav()->titleLabel()->setText("证件照");
    fakeNav()->leftButton()->setTitle("‹", UIControlStateNormal);
    fakeNav()->leftButton()->setTitleColor(UIColor::blackColor(), UIControlStateNormal);
    fakeNav()->rightButton()->setTitle("保存", UIControlStateNormal);
    fakeNav()->rightButton()->setHidden(false);
    // The grey replaces the base screen's white, so the white bar stands out from the page in the
    // image.
    view()->setBackgroundColor(UIColor_hex("f2f2f2", 1));
  }
};

TEST_F(Navigation, BaseScreenWithItsBarAndAToastMatchesTheGolden) {
  auto screen = std::make_shared<Profile>();
  auto nav = std::make_shared<VXNavigationController>(screen);
  window->setRootViewController(nav);
  driver.runUntilIdle();
  EXPECT_EQ(screen->fakeNav()->frame(), CGRectMake(0, 0, 375, 88));
  Veloxa::toast("保存成功");
  driver.advance(0.3);  // faded in
  auto toast = activeToast(window);
  ASSERT_TRUE(toast);
  // The middle of the 375 × 812 window: 375 / 2 = 187.5 and 812 / 2 = 406.
  EXPECT_EQ(toast->center(), CGPointMake(187.5, 406));
  EXPECT_TRUE(toast->backgroundColor()->isEqual(UIColor::blackColor()));
  EXPECT_TRUE(toast->messageLabel()->textColor()->isEqual(UIColor::whiteColor()));
  EXPECT_EQ(toast->messageLabel()->font()->pointSize(), 20);
  EXPECT_EQ(toast->messageLabel()->textAlignment(), NSTextAlignmentCenter);
  auto shot = driver.screenshotImage();
  // Saved before the comparison, so a mismatch still leaves the actual picture to look at.
  driver.screenshot(out("veloxa_base_screen_toast.png"));
  std::string why;
  EXPECT_TRUE(UITestDriver::matchesGolden(shot, KALMORA_TESTDATA "/golden/veloxa_base_screen_toast.png", &why))
      << why;
  // Together with the 0.3 seconds above this makes 1.8, beyond the 1.45 that a toast takes with
  // its fades.
  driver.advance(1.5);
  EXPECT_FALSE(activeToast(window)) << "gone after its second";
}

TEST_F(Navigation, ToastsShowForOneSecondWhateverTheDuration) {
  auto screen = std::make_shared<Screen>();
  window->setRootViewController(screen);
  driver.runUntilIdle();
  for (double duration : {1.0, 3.0}) {
    // The duration passed in has no effect: 3.0 must be gone after the same 1.45 seconds as 1.0.
    UIViewController_toast(screen.get(), "已复制", duration);
    auto toast = activeToast(screen->view());
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->center(), screen->view()->center());
    driver.advance(1.0 + 0.2 + 0.25);  // shown, then the fade out
    EXPECT_FALSE(activeToast(screen->view())) << duration;
  }
  // In a view, in the middle of its bounds; globally, in the key window.
  auto card = std::make_shared<UIView>(CGRectMake(20, 100, 200, 300));
  screen->view()->addSubview(card);
  // The centre is half the card's 200 × 300 size. Using the centre of its frame instead would give
  // (120, 250), off the middle by the card's own origin.
  UIView_toast(card.get(), "卡片", 3);
  ASSERT_TRUE(activeToast(card));
  EXPECT_EQ(activeToast(card)->center(), CGPointMake(100, 150)) << "in the card's own coordinates";
  UIView_globalToast(card.get(), "全局");
  ASSERT_TRUE(activeToast(window));
  EXPECT_EQ(activeToast(window)->center(), window->center());
  UIViewController_globalToast(screen.get(), "again");

  // Two separate reads must agree: the shared configuration gives the same look every time.
  auto a = VXToastConfigure::shared().style(), b = VXToastConfigure::shared().style();
  EXPECT_TRUE(a.backgroundColor->isEqual(b.backgroundColor));
  EXPECT_TRUE(a.titleColor->isEqual(UIColor::whiteColor()) && a.messageColor->isEqual(UIColor::whiteColor()));
  EXPECT_TRUE(a.backgroundColor->isEqual(UIColor::blackColor()));
  EXPECT_EQ(a.titleFont->pointSize(), 20);
  EXPECT_EQ(a.titleAlignment, NSTextAlignmentCenter);
}

// A screen below the platform's bar starts 88 points down: its toast is in
// the middle of what the screen shows, not 88 points lower.
TEST_F(Navigation, ToastsSitInTheMiddleOfAScreenBelowTheBar) {
  auto screen = std::make_shared<Screen>("below the bar");
  auto nav = std::make_shared<VXNavigationController>(screen);
  window->setRootViewController(nav);
  driver.runUntilIdle();
  const CGRect frame = screen->view()->frame();
  // The check below proves something only if the view starts lower than the window. At 0, its
  // centre would be the same in both coordinate systems.
  ASSERT_GT(frame.origin.y, 0);
  UIViewController_toast(screen.get(), "已保存", 1);
  auto toast = activeToast(screen->view());
  ASSERT_TRUE(toast);
  // Half the view's own size. The view's centre property is measured in its parent and would come
  // out lower by the frame's origin.
  EXPECT_EQ(toast->center(), CGPointMake(frame.size.width / 2, frame.size.height / 2));
  driver.advance(2);
}

// A toast outlives nothing: the screen it shows on may go while it shows or
// while it waits its turn, and the next screen's toast still comes up.
TEST_F(Navigation, ToastsOnAScreenThatGoesAway) {
  auto screen = std::make_shared<Screen>();
  window->setRootViewController(screen);
  driver.runUntilIdle();
  UIViewController_toast(screen.get(), "第一条", 1);
  UIViewController_toast(screen.get(), "排队的", 1);  // waits for the first
  ASSERT_TRUE(activeToast(screen->view()));
  // Weak references, so that watching the screen and its view does not itself keep them alive.
  std::weak_ptr<Screen> gone = screen;
  std::weak_ptr<UIView> goneView = screen->view();
  auto next = std::make_shared<Screen>();
  window->setRootViewController(next);
  // The window let go of the screen when its root was replaced. This drops the test's own
  // reference, the last one it holds.
  screen = nullptr;
  driver.runUntilIdle();
  EXPECT_TRUE(gone.expired()) << "a showing toast does not keep its screen";
  driver.advance(3);
  // The view is checked only after the toasts' time has run out, whereas the screen had to go at
  // once.
  EXPECT_TRUE(goneView.expired());
  // The message that was still queued went with its screen. It must not block the queue for the
  // next one.
  UIViewController_toast(next.get(), "新的", 1);
  ASSERT_TRUE(activeToast(next->view()));
  driver.advance(2);
  EXPECT_FALSE(activeToast(next->view()));

  // A screen whose view never loaded gets it loaded for the toast.
  auto unloaded = std::make_shared<Screen>();
  UIViewController_toast(unloaded.get(), "未显示", 1);
  EXPECT_TRUE(unloaded->isViewLoaded());
  // The screen goes right after its toast was requested, and the clock then runs past the toast's
  // end without it.
  unloaded = nullptr;
  driver.advance(2);
}

}  // namespace
