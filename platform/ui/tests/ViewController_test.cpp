/*
 * Checks how view controllers take turns on screen: pushes and pops on a navigation stack, modal
 * presentation, child links, the navigation bar's fade and the edge swipe back. The screens the
 * fixture makes write their lifecycle calls into one log, so the order of calls across screens can
 * be compared with a written list. Tests move time on through the driver, which lets them stop
 * inside a slide, look at both screens and then let it end. Many clear the log once the setup has
 * settled, so that the list compared holds just the calls of the step under test.
 */
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/testing/UITestFixture.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// Records its lifecycle calls into a shared log, and shows one button.
class LoggedScreen : public UIViewController {
 public:
  // The log is borrowed, not owned, so it must outlive every call made on the screen.
  LoggedScreen(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  // May stay empty, in which case a tap does nothing. The tests' handlers capture locals by
  // reference, so a tap must come while those are still in scope.
  std::function<void()> onButton;

  // Logs before building anything, so the entry comes ahead of whatever the setup causes. The
  // button's title is what the tests search for with findByLabel, for example "A button". Its
  // frame ends at y = 300 + 44 = 344, so the edge swipes at y = 400 pass below it.
  void viewDidLoad() override {
    log_->push_back(name_ + ".viewDidLoad");
    view()->setBackgroundColor(UIColor::whiteColor());
    auto b = UIButton::buttonWithType(UIButtonTypeSystem);
    b->setTitle(name_ + " button", UIControlStateNormal);
    b->setFrame({{100, 300}, {175, 44}});
    // onButton is looked up at the time of the tap, so a test can set it after the view has
    // loaded. The action keeps a bare this and is valid only while the screen lives.
    b->addAction([this](UIControl*) { if (onButton) onButton(); }, UIControlEventTouchUpInside);
    view()->addSubview(b);
  }
  // The animated flag is not logged in any of these four, which is why one expected list can serve
  // both an animated change and an immediate one.
  void viewWillAppear(bool) override { log_->push_back(name_ + ".viewWillAppear"); }
  void viewDidAppear(bool) override { log_->push_back(name_ + ".viewDidAppear"); }
  void viewWillDisappear(bool) override { log_->push_back(name_ + ".viewWillDisappear"); }
  void viewDidDisappear(bool) override { log_->push_back(name_ + ".viewDidDisappear"); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

// Holds the one log that the screens of a test share. Sharing it is what shows the order between
// two screens, not just within each.
class ViewControllerTest : public UITest {
 protected:
  std::vector<std::string> log;
  // The screen comes back with its view not yet loaded, so its viewDidLoad entry appears in the
  // log when it is first shown.
  std::shared_ptr<LoggedScreen> screen(const std::string& name) { return std::make_shared<LoggedScreen>(name, &log); }
  // A navigation controller on `a` in the window, `b` pushed and a tenth of
  // a second into its slide; the log holds only the push's calls.
  std::shared_ptr<UINavigationController> midPush(const std::shared_ptr<LoggedScreen>& a,
                                                  const std::shared_ptr<LoggedScreen>& b) {
    auto nav = std::make_shared<UINavigationController>(a);
    window->setRootViewController(nav);
    // Lets the first screen finish appearing before the log is cleared; otherwise its own calls
    // could mix with those of the push.
    driver.runUntilIdle();
    log.clear();
    nav->pushViewController(b, true);
    // At 0.1 s the two "did" calls of the push are still to come, so whatever the caller does next
    // interrupts a running slide.
    driver.advance(0.1);
    return nav;
  }
};

using Log = std::vector<std::string>;

TEST_F(ViewControllerTest, PushAndPopRunTheFourLifecycleCallsInThePlatformsOrder) {
  auto a = screen("A"), b = screen("B");
  a->setTitle("First");
  auto nav = std::make_shared<UINavigationController>(a);
  window->setRootViewController(nav);
  driver.runUntilIdle();
  EXPECT_EQ(log, (Log{"A.viewDidLoad", "A.viewWillAppear", "A.viewDidAppear"}));
  EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), "First");
  EXPECT_EQ(a->navigationController(), nav);

  // The push and pop start from real taps on each screen's button, so the test also covers that
  // the screen on top receives touches.
  a->onButton = [&] { nav->pushViewController(b, true); };
  b->onButton = [&] { nav->popViewControllerAnimated(true); };
  log.clear();
  ASSERT_TRUE(driver.tap(driver.findByLabel("A button")));
  // These three calls are made within the tap itself, before time moves. The two "did" calls wait
  // for the slide to end.
  EXPECT_EQ(log, (Log{"B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear"}));
  driver.advance(0.1);
  // Mid-slide both screens are on.
  EXPECT_TRUE(a->view()->window());
  EXPECT_EQ(log.size(), 3u);
  // 0.1 + 0.4 = 0.5 s since the tap, which is past the end of the slide.
  driver.advance(0.4);
  EXPECT_EQ(log, (Log{"B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear", "A.viewDidDisappear",
                      "B.viewDidAppear"}));
  EXPECT_FALSE(a->view()->window());
  EXPECT_EQ(nav->topViewController(), b);
  EXPECT_EQ(b->parentViewController(), nav);
  // The search no longer finds A's button because A's view has left the window, although A is
  // still on the stack.
  EXPECT_EQ(driver.findByLabel("A button"), nullptr);

  log.clear();
  ASSERT_TRUE(driver.tap(driver.findByLabel("B button")));
  driver.advance(0.5);
  // No viewDidLoad here: A kept its view while it was covered, so coming back only makes it appear
  // again.
  EXPECT_EQ(log, (Log{"B.viewWillDisappear", "A.viewWillAppear", "B.viewDidDisappear", "A.viewDidAppear"}));
  EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<UIViewController>>{a}));
  // The pop cuts the parent link. The test's own pointer keeps b alive so that this can be
  // checked.
  EXPECT_EQ(b->parentViewController(), nullptr);
  EXPECT_FALSE(b->view()->window());
  EXPECT_NE(driver.findByLabel("A button"), nullptr);
}

TEST_F(ViewControllerTest, StackOperationsAndRefusals) {
  auto a = screen("A"), b = screen("B"), c = screen("C"), d = screen("D");
  auto nav = std::make_shared<UINavigationController>(a);
  window->setRootViewController(nav);
  EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);  // at the root
  EXPECT_FALSE(nav->pushViewController(nullptr, false));
  EXPECT_TRUE(nav->pushViewController(b, false));
  EXPECT_FALSE(nav->pushViewController(b, false));  // already on the stack
  EXPECT_TRUE(nav->pushViewController(c, false));
  EXPECT_TRUE(nav->pushViewController(d, false));
  EXPECT_EQ(nav->topViewController(), d);
  EXPECT_EQ(nav->visibleViewController(), d);

  // The target is not on the stack, so nothing is popped and the result is empty. The next call
  // still finds c and d above b.
  EXPECT_TRUE(nav->popToViewController(screen("X"), false).empty());
  // Removed controllers come back from the lowest to the top one, here c and then d, and b itself
  // stays.
  auto popped = nav->popToViewController(b, false);
  EXPECT_EQ(popped, (std::vector<std::shared_ptr<UIViewController>>{c, d}));
  EXPECT_EQ(c->parentViewController(), nullptr);
  EXPECT_EQ(d->parentViewController(), nullptr);
  // Makes the stack a, b, c, so that the pop to the root passes over b, a screen that is not
  // showing.
  nav->pushViewController(c, false);
  log.clear();
  popped = nav->popToRootViewControllerAnimated(true);
  EXPECT_EQ(popped, (std::vector<std::shared_ptr<UIViewController>>{b, c}));
  driver.advance(0.5);
  // Only the leaving top and the arriving root see the transition.
  EXPECT_EQ(log, (Log{"C.viewWillDisappear", "A.viewWillAppear", "C.viewDidDisappear", "A.viewDidAppear"}));

  // An empty stack and one that names a controller twice are both refused as a whole.
  EXPECT_FALSE(nav->setViewControllers({}, false));
  EXPECT_FALSE(nav->setViewControllers({b, b}, false));
  EXPECT_TRUE(nav->setViewControllers({a, b, c}, false));
  EXPECT_EQ(nav->topViewController(), c);
  EXPECT_TRUE(c->view()->window());
  EXPECT_FALSE(a->view()->window());

  nav->setNavigationBarHidden(true, true);
  // The controller reports the hidden state asked for at once, while the bar's own isHidden
  // follows when the fade ends. The 0.3 s below is enough for that.
  EXPECT_TRUE(nav->isNavigationBarHidden());
  driver.advance(0.3);
  EXPECT_TRUE(nav->navigationBar()->isHidden());
  nav->setNavigationBarHidden(false, false);
  EXPECT_FALSE(nav->navigationBar()->isHidden());
}

TEST_F(ViewControllerTest, PresentAndDismissWithCompletionAndLinks) {
  auto a = screen("A"), m = screen("M");
  window->setRootViewController(a);
  driver.runUntilIdle();
  log.clear();
  int done = 0;
  ASSERT_TRUE(a->presentViewController(m, true, [&] { ++done; }));
  EXPECT_FALSE(a->presentViewController(screen("N"), false));  // already presenting
  EXPECT_EQ(a->presentedViewController(), m);
  EXPECT_EQ(m->presentingViewController(), a);
  // Completion belongs to the end of the slide, so it has not run yet. It has at 0.35 s, just past
  // the 0.3 s the slide takes.
  EXPECT_EQ(done, 0);
  driver.advance(0.35);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(log, (Log{"M.viewDidLoad", "A.viewWillDisappear", "M.viewWillAppear", "A.viewDidDisappear",
                      "M.viewDidAppear"}));
  EXPECT_EQ(driver.findByLabel("A button"), nullptr);  // full screen covers it
  EXPECT_EQ(m->view()->frame(), window->bounds());

  log.clear();
  bool dismissed = false;
  // m presents nothing itself, so the request goes to a and still returns true. The same counter
  // is used again, so it goes from 1 to 2.
  m->onButton = [&] { dismissed = m->dismissViewControllerAnimated(true, [&] { ++done; }); };  // asks its presenter
  ASSERT_TRUE(driver.tap(driver.findByLabel("M button")));
  EXPECT_TRUE(dismissed);
  driver.advance(0.35);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(log, (Log{"M.viewWillDisappear", "A.viewWillAppear", "M.viewDidDisappear", "A.viewDidAppear"}));
  EXPECT_EQ(a->presentedViewController(), nullptr);
  EXPECT_EQ(m->presentingViewController(), nullptr);
  EXPECT_FALSE(m->view()->window());
  // a neither presents anything nor was presented, so there is no one to pass the request to and
  // it returns false.
  EXPECT_FALSE(a->dismissViewControllerAnimated(false));  // nothing to dismiss

  // Over full screen keeps the presenter showing and its appearance unchanged.
  auto o = screen("O");
  // The style has to be set before presenting, as it decides whether the presenter gets
  // disappearance calls.
  o->setModalPresentationStyle(UIModalPresentationOverFullScreen);
  log.clear();
  ASSERT_TRUE(a->presentViewController(o, false));
  // Without animation both the "will" and the "did" call are made before the present call returns,
  // so no time has to pass. No entry for A appears.
  EXPECT_EQ(log, (Log{"O.viewDidLoad", "O.viewWillAppear", "O.viewDidAppear"}));
  EXPECT_FALSE(a->view()->isHidden());
  o->dismissViewControllerAnimated(false);
  EXPECT_EQ(a->presentedViewController(), nullptr);

  // A controller shown by no window cannot present.
  EXPECT_FALSE(screen("Z")->presentViewController(screen("Y"), false));
}

// A full-screen presentation rises from below the screen over 0.3 s easing
// out and sinks back easing in. Shares of the height still to go (or gone),
// from the platform's cubic curves at a quarter and half of the time.
TEST_F(ViewControllerTest, PresentRisesEasingOutAndDismissSinksEasingIn) {
  auto a = screen("A"), m = screen("M");
  window->setRootViewController(a);
  driver.runUntilIdle();
  const CGFloat h = window->bounds().size.height;
  int done = 0;
  // One stretch of time and the position expected after it. dt counts from the step before, not
  // from the start of the slide.
  struct Step {
    const char* what;
    double dt;
    double belowShare;  // of the height, the view's top below the screen's top
  };
  // Plays one slide through its two sampled points and then closes in on its end. doneBefore is
  // the completion count before the slide, since the counter is not reset between presenting and
  // dismissing.
  auto run = [&](const Step (&steps)[2], int doneBefore) {
    for (auto& st : steps) {
      driver.advance(st.dt);
      // The presentation layer gives the position in the middle of the animation; the view's own
      // frame does not have to.
      auto f = m->view()->layer()->presentationLayer()->frame();
      EXPECT_NEAR(f.origin.y, h * st.belowShare, 0.5) << st.what;
      EXPECT_EQ(f.origin.x, 0) << st.what;
      EXPECT_EQ(done, doneBefore) << st.what;
    }
    // The two steps have used 2 × 0.075 = 0.15 s, so this stops at 0.29 s, and the next advance
    // reaches 0.31 s. If a step's dt changes, the 0.15 must change with it.
    driver.advance(0.3 - 0.15 - 0.01);
    EXPECT_EQ(done, doneBefore) << "still moving just short of 0.3 s";
    driver.advance(0.02);
    EXPECT_EQ(done, doneBefore + 1) << "done just past 0.3 s";
  };
  ASSERT_TRUE(a->presentViewController(m, true, [&] { ++done; }));
  // After a quarter of the time 0.37814 of the way is done, so the view's top is still 0.62186 of
  // the height below the screen's top.
  const Step rise[] = {{"present, a quarter", 0.075, 1 - 0.37814}, {"present, half", 0.075, 1 - 0.68464}};
  run(rise, 0);
  EXPECT_EQ(m->view()->frame(), window->bounds());
  ASSERT_TRUE(m->dismissViewControllerAnimated(true, [&] { ++done; }));
  // Easing in mirrors easing out, so the half-way share gone, 0.31536, equals the 1 - 0.68464
  // still to go when rising.
  const Step sink[] = {{"dismiss, a quarter", 0.075, 0.09346}, {"dismiss, half", 0.075, 0.31536}};
  run(sink, 1);
  EXPECT_EQ(a->presentedViewController(), nullptr);
}

// Hiding or showing the navigation bar animated fades it over 0.2 s with
// the default ease-in-out; a hiding bar is hidden only once the fade ends.
TEST_F(ViewControllerTest, TheNavigationBarFadesOverAFifthOfASecond) {
  auto nav = std::make_shared<UINavigationController>(screen("A"));
  window->setRootViewController(nav);
  driver.runUntilIdle();
  auto bar = nav->navigationBar();
  struct Step {
    double dt;
    double opacity;
  };
  // The shares mirror each other: hiding stands at 1 - 0.12916 = 0.87084 after a quarter of the
  // time, showing at 0.12916, and both cross 0.5 half way.
  struct Case {
    bool hide;
    Step steps[2];  // a quarter, then half way
  } cases[] = {
      {true, {{0.05, 1 - 0.12916}, {0.05, 0.5}}},
      {false, {{0.05, 0.12916}, {0.05, 0.5}}},
  };
  // Both cases use the same bar, so their order matters: showing starts from the hidden bar that
  // the first case leaves.
  for (auto& c : cases) {
    SCOPED_TRACE(c.hide ? "hide" : "show");
    nav->setNavigationBarHidden(c.hide, true);
    for (auto& st : c.steps) {
      driver.advance(st.dt);
      // Holds for showing too: the bar is unhidden when its fade starts, or the fade could not be
      // seen.
      EXPECT_FALSE(bar->isHidden());
      EXPECT_NEAR(bar->layer()->presentationLayer()->opacity(), st.opacity, 1e-3);
    }
    // 0.05 + 0.05 + 0.09 = 0.19 s, just short of the end; the 0.02 s that follows brings it to
    // 0.21 s.
    driver.advance(0.09);
    EXPECT_FALSE(bar->isHidden()) << "still fading just short of 0.2 s";
    driver.advance(0.02);
    EXPECT_EQ(bar->isHidden(), c.hide);
    // Opacity is back at 1 even after hiding. From then on the hidden flag keeps the bar off the
    // screen, so a later unanimated show has no faded value to undo.
    EXPECT_NEAR(bar->layer()->presentationLayer()->opacity(), 1, 1e-6);
  }
}

TEST_F(ViewControllerTest, ChildControllersAndLayoutCalls) {
  // Counts the two layout calls apart, so that a pass which makes one without the other shows up
  // as a difference.
  struct Parent : UIViewController {
    int willLayout = 0, didLayout = 0;
    void viewWillLayoutSubviews() override { ++willLayout; }
    void viewDidLayoutSubviews() override { ++didLayout; }
  };
  auto p = std::make_shared<Parent>();
  auto c = screen("C");
  p->addChildViewController(c);
  EXPECT_EQ(c->parentViewController(), p);
  EXPECT_EQ(p->childViewControllers().size(), 1u);
  p->addChildViewController(c);  // once only
  EXPECT_EQ(p->childViewControllers().size(), 1u);
  c->removeFromParentViewController();
  EXPECT_EQ(c->parentViewController(), nullptr);
  EXPECT_TRUE(p->childViewControllers().empty());

  window->setRootViewController(p);
  p->view()->setNeedsLayout();
  driver.runUntilIdle();
  // How many layout passes run is left open. What must hold is that there was at least one and
  // that the calls come in pairs.
  EXPECT_GE(p->willLayout, 1);
  EXPECT_EQ(p->willLayout, p->didLayout);
}

TEST_F(ViewControllerTest, NavigationDelegateAndPresentingFromAPushedScreen) {
  // Logs the title and, for the "will" call, whether the change was animated. The "did" call
  // leaves its flag out.
  struct NavLog : UINavigationControllerDelegate {
    std::vector<std::string> calls;
    void navigationControllerWillShowViewController(UINavigationController*, UIViewController* vc, bool animated) override {
      calls.push_back("will " + vc->title() + (animated ? " animated" : ""));
    }
    void navigationControllerDidShowViewController(UINavigationController*, UIViewController* vc, bool) override {
      calls.push_back("did " + vc->title());
    }
  };
  auto a = screen("A"), b = screen("B"), m = screen("M");
  a->setTitle("A");
  b->setTitle("B");
  auto nav = std::make_shared<UINavigationController>(a);
  auto d = std::make_shared<NavLog>();
  nav->setDelegate(d);
  window->setRootViewController(nav);
  nav->pushViewController(b, true);
  // The delegate was set before the window took the navigation controller, yet there is no entry
  // for the root: only the push is reported. Its "did" call waits for the slide's end.
  EXPECT_EQ(d->calls, (std::vector<std::string>{"will B animated"}));
  driver.advance(0.5);
  EXPECT_EQ(d->calls, (std::vector<std::string>{"will B animated", "did B"}));
  EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), "B");
  // The bar follows the title of the screen on top while it is showing, not just at the moment of
  // the push.
  b->setTitle("B2");
  EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), "B2");

  // A pushed screen presents through the navigation controller.
  ASSERT_TRUE(b->presentViewController(m, false));
  // Two links are kept: m names the navigation controller as its presenter, while b, which asked,
  // also reports m and can dismiss it. a, on the same stack, reports nothing.
  EXPECT_EQ(m->presentingViewController(), nav);
  EXPECT_EQ(nav->visibleViewController(), m);
  EXPECT_EQ(b->presentedViewController(), m) << "the screen that asked knows what it presented";
  EXPECT_FALSE(a->presentedViewController());
  EXPECT_TRUE(b->dismissViewControllerAnimated(false));
  EXPECT_EQ(nav->visibleViewController(), b);
  EXPECT_FALSE(b->presentedViewController());
}

TEST_F(ViewControllerTest, EdgeSwipePopsPastHalfwayAndCancelsShortOfIt) {
  auto a = screen("A"), b = screen("B");
  auto nav = std::make_shared<UINavigationController>(a);
  window->setRootViewController(nav);
  nav->pushViewController(b, false);
  driver.runUntilIdle();

  log.clear();
  driver.drag({{5, 400}, {100, 400}}, 1.0);  // a slow short swipe
  driver.advance(0.5);
  EXPECT_EQ(nav->topViewController(), b);
  // B never gets viewDidDisappear, nor A viewDidAppear. A cancelled swipe turns both screens
  // round: A goes through a disappearance and B appears again.
  EXPECT_EQ(log, (Log{"B.viewWillDisappear", "A.viewWillAppear", "A.viewWillDisappear", "A.viewDidDisappear",
                      "B.viewWillAppear", "B.viewDidAppear"}));
  EXPECT_EQ(b->view()->frame().origin.x, 0);

  log.clear();
  driver.drag({{5, 400}, {300, 400}}, 1.0);
  driver.advance(0.5);
  EXPECT_EQ(nav->topViewController(), a);
  EXPECT_EQ(log, (Log{"B.viewWillDisappear", "A.viewWillAppear", "B.viewDidDisappear", "A.viewDidAppear"}));
  EXPECT_FALSE(b->view()->window());

  // At the root the swipe does nothing; a delegate may forbid it.
  log.clear();
  driver.drag({{5, 400}, {300, 400}}, 1.0);
  EXPECT_TRUE(log.empty());
  struct No : UIGestureRecognizerDelegate {
    bool gestureRecognizerShouldBegin(UIGestureRecognizer*) override { return false; }
  };
  auto no = std::make_shared<No>();
  nav->interactivePopGestureRecognizer()->setDelegate(no);
  // The earlier swipe popped b, so it can be pushed again. This time the delegate refuses the
  // gesture and the same long drag leaves b on top.
  nav->pushViewController(b, false);
  driver.drag({{5, 400}, {300, 400}}, 1.0);
  driver.advance(0.5);
  EXPECT_EQ(nav->topViewController(), b);
}

// A controller that holds another (its parent, or its presenter, at any
// distance) cannot become that one's child, stack entry or presented
// controller: the chain would close on itself.
TEST_F(ViewControllerTest, AControllerIsNotTakenInOrPresentedByOneItHolds) {
  auto a = screen("A"), b = screen("B"), c = screen("C");
  a->addChildViewController(b);
  b->addChildViewController(c);
  // Tries both the direct parent b and the grandparent a. The outcome is read from the links
  // afterwards, which must be unchanged.
  for (auto& holder : {a, b}) {
    c->addChildViewController(holder);
    EXPECT_NE(holder->parentViewController(), c);
  }
  EXPECT_TRUE(c->childViewControllers().empty());
  EXPECT_EQ(a->parentViewController(), nullptr);
  EXPECT_EQ(b->parentViewController(), a);

  // A screen that shows a navigation stack inside it.
  auto holder = screen("H"), r = screen("R");
  auto nav = std::make_shared<UINavigationController>(r);
  holder->addChildViewController(nav);
  holder->view()->addSubview(nav->view());
  window->setRootViewController(holder);
  driver.runUntilIdle();
  // The holder is the navigation controller's parent, so taking it onto the stack would make each
  // hold the other.
  EXPECT_FALSE(nav->pushViewController(holder, false));
  // One bad entry refuses the whole list, and the old stack with r alone stays.
  EXPECT_FALSE(nav->setViewControllers({r, holder}, false));
  EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<UIViewController>>{r}));
  EXPECT_EQ(holder->parentViewController(), nullptr);
  EXPECT_EQ(nav->navigationController(), nullptr);

  // What the holder presents cannot present the holder, nor push it.
  auto m = screen("M");
  auto modalNav = std::make_shared<UINavigationController>(m);
  // r asks from deep inside the holder, so the chain upward from modalNav and m leads back to the
  // holder.
  ASSERT_TRUE(r->presentViewController(modalNav, false));
  EXPECT_FALSE(m->presentViewController(holder, false));
  EXPECT_FALSE(modalNav->pushViewController(holder, false));
  EXPECT_EQ(holder->presentingViewController(), nullptr);
  EXPECT_EQ(modalNav->viewControllers().size(), 1u);
  // Anything else it still presents and pushes.
  EXPECT_TRUE(modalNav->pushViewController(screen("N"), false));
  EXPECT_TRUE(m->presentViewController(screen("P"), false));
  // P is still up over the presented stack at this point, and dismissing from the holder has to
  // cope with that.
  EXPECT_TRUE(holder->dismissViewControllerAnimated(false));
  EXPECT_EQ(holder->presentedViewController(), nullptr);
}

// A push, pop or new stack while a push still slides: that slide ends
// first, so each screen's last call says whether it is on screen.
TEST_F(ViewControllerTest, AStackChangeDuringASlideEndsTheSlideFirst) {
  using VC = std::shared_ptr<UIViewController>;
  struct Case {
    const char* name;
    // Makes the change under test while B is still sliding in over A.
    std::function<void(UINavigationController&, const VC& a, const VC& b, const VC& c)> change;
    Log calls;  // after the slide's own ending
    const char* top;
  };
  const Log backToA{"B.viewWillDisappear", "A.viewWillAppear", "B.viewDidDisappear", "A.viewDidAppear"};
  // Starts with viewDidLoad because C is shown for the first time, unlike A, whose view is loaded
  // before the log is cleared.
  const Log onToC{"C.viewDidLoad", "B.viewWillDisappear", "C.viewWillAppear", "B.viewDidDisappear", "C.viewDidAppear"};
  // A row's list depends on the screen that ends on top, not on how it got there. Swapping to {b,
  // a} moves A from below to the top, so it reads just like a pop even though B stays on the
  // stack.
  const Case cases[] = {
      {"push, sliding", [](auto& nav, auto&, auto&, auto& c) { nav.pushViewController(c, true); }, onToC, "C"},
      {"push at once", [](auto& nav, auto&, auto&, auto& c) { nav.pushViewController(c, false); }, onToC, "C"},
      {"pop, sliding", [](auto& nav, auto&, auto&, auto&) { nav.popViewControllerAnimated(true); }, backToA, "A"},
      {"pop at once", [](auto& nav, auto&, auto&, auto&) { nav.popViewControllerAnimated(false); }, backToA, "A"},
      {"the root alone", [](auto& nav, auto& a, auto&, auto&) { nav.setViewControllers({a}, false); }, backToA, "A"},
      {"the two swapped", [](auto& nav, auto& a, auto& b, auto&) { nav.setViewControllers({b, a}, true); }, backToA,
       "A"},
      {"a new stack", [](auto& nav, auto&, auto&, auto& c) { nav.setViewControllers({c}, true); }, onToC, "C"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto a = screen("A"), b = screen("B"), c = screen("C");
    const std::map<std::string, VC> byName{{"A", a}, {"B", b}, {"C", c}};
    auto nav = midPush(a, b);
    k.change(*nav, a, b, c);
    driver.advance(1.0);
    // The push's own five calls come first, including the two "did" calls that the change forces
    // out early. Any call of the new change ahead of them fails the comparison.
    Log want{"B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear", "A.viewDidDisappear", "B.viewDidAppear"};
    want.insert(want.end(), k.calls.begin(), k.calls.end());
    EXPECT_EQ(log, want);
    EXPECT_EQ(nav->topViewController(), byName.at(k.top));
    // isViewLoaded is asked first, so a screen that was never shown, such as C in the pop cases,
    // counts as off screen without its view being asked for.
    for (auto& [name, vc] : byName)
      EXPECT_EQ(vc->isViewLoaded() && vc->view()->window(), name == k.top) << name;
    EXPECT_EQ(nav->topViewController()->view()->frame().origin.x, 0);
  }
}

// A back swipe begun while the push still slides: the push ends first, and
// the screen below stays under the finger to the end.
TEST_F(ViewControllerTest, ABackSwipeDuringAPushSlideBringsTheScreenBelowBack) {
  for (const bool completes : {true, false}) {
    SCOPED_TRACE(completes ? "swiped past half" : "let go short of half");
    auto a = screen("A"), b = screen("B");
    auto nav = midPush(a, b);
    driver.drag({{5, 400}, {completes ? 300.0 : 100.0, 400}}, 1.0);
    driver.advance(0.5);
    const auto top = completes ? a : b, other = completes ? b : a;
    EXPECT_EQ(nav->topViewController(), top);
    EXPECT_TRUE(top->view()->window());
    EXPECT_FALSE(other->view()->window());
    EXPECT_EQ(top->view()->frame().origin.x, 0);
    // Common to both outcomes: the push's five calls, ended early by the swipe, then the two
    // "will" calls of the swipe's start.
    const Log pushed{"B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear", "A.viewDidDisappear",
                     "B.viewDidAppear", "B.viewWillDisappear", "A.viewWillAppear"};
    Log want = pushed;
    if (completes)
      want.insert(want.end(), {"B.viewDidDisappear", "A.viewDidAppear"});
    else
      want.insert(want.end(), {"A.viewWillDisappear", "A.viewDidDisappear", "B.viewWillAppear", "B.viewDidAppear"});
    EXPECT_EQ(log, want);
  }
}

// A presenter dismissed while what it presents is still sliding in or out
// takes that along at once, whichever way its own dismissal goes.
TEST_F(ViewControllerTest, DismissingAPresenterWhoseOwnPresentationIsStillSliding) {
  struct Case {
    bool innerPresenting;  // C sliding in, else sliding out
    bool outerAnimated;
  };
  // Covers all four pairings of C's direction with the way B is dismissed.
  for (const Case k : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
    SCOPED_TRACE(std::string(k.innerPresenting ? "C sliding in" : "C sliding out") +
                 (k.outerAnimated ? ", B dismissed with animation" : ", B dismissed at once"));
    auto a = screen("A"), b = screen("B"), c = screen("C");
    window->setRootViewController(a);
    driver.runUntilIdle();
    ASSERT_TRUE(a->presentViewController(b, false));
    // Counts the completion of whichever slide of C is running, in or out. The unanimated present
    // in the else branch passes no completion and adds nothing.
    int cDone = 0;
    log.clear();
    if (k.innerPresenting) {
      ASSERT_TRUE(b->presentViewController(c, true, [&] { ++cDone; }));
    } else {
      ASSERT_TRUE(b->presentViewController(c, false));
      ASSERT_TRUE(b->dismissViewControllerAnimated(true, [&] { ++cDone; }));
    }
    driver.advance(0.1);
    int bDone = 0;
    ASSERT_TRUE(a->dismissViewControllerAnimated(k.outerAnimated, [&] { ++bDone; }));
    // Checked before time moves again, so C's slide must have been finished inside the dismiss
    // call. The count is read again after 0.5 s to show that it does not run a second time.
    EXPECT_EQ(cDone, 1) << "C's slide ended before B went";
    EXPECT_FALSE(c->view()->window());
    EXPECT_EQ(b->presentedViewController(), nullptr);
    EXPECT_EQ(c->presentingViewController(), nullptr);
    driver.advance(0.5);
    EXPECT_EQ(cDone, 1);
    EXPECT_EQ(bDone, 1);
    EXPECT_FALSE(b->view()->window());
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_FALSE(a->view()->isHidden());
    // Every appearance has its end, and A is back.
    for (const std::string who : {"A", "B", "C"}) {
      // Counts exact entries, so every "will" can be matched with a "did" whatever order the four
      // cases produce.
      const auto n = [&](const std::string& call) { return std::count(log.begin(), log.end(), who + "." + call); };
      EXPECT_EQ(n("viewWillAppear"), n("viewDidAppear")) << who;
      EXPECT_EQ(n("viewWillDisappear"), n("viewDidDisappear")) << who;
    }
    // Guards the next line, since back() on an empty vector is undefined.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "A.viewDidAppear");
    // A taking a new presentation shows that nothing of the old one still blocks it.
    EXPECT_TRUE(a->presentViewController(screen("D"), false));
    a->dismissViewControllerAnimated(false);
  }
}

}  // namespace
