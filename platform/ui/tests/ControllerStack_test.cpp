// Stacks of controllers: what a navigation controller's stack, bar and
// delegate show for each change, and how tab and presenting controllers
// hand appearance on.
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/testing/UITestFixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;
using Stack = std::vector<std::shared_ptr<UIViewController>>;

class Named : public UIViewController {
 public:
  Named(const std::string& name, Log* log) : log_(log) { setTitle(name); }
  void viewWillAppear(bool) override { log_->push_back(title() + ".willAppear"); }
  void viewDidAppear(bool) override { log_->push_back(title() + ".didAppear"); }
  void viewWillDisappear(bool) override { log_->push_back(title() + ".willDisappear"); }
  void viewDidDisappear(bool) override { log_->push_back(title() + ".didDisappear"); }

 private:
  Log* log_;
};

struct NavCalls : UINavigationControllerDelegate {
  Log calls;
  void navigationControllerWillShowViewController(UINavigationController*, UIViewController* vc,
                                                  bool animated) override {
    calls.push_back("will " + vc->title() + (animated ? " animated" : ""));
  }
  void navigationControllerDidShowViewController(UINavigationController*, UIViewController* vc,
                                                 bool animated) override {
    calls.push_back("did " + vc->title() + (animated ? " animated" : ""));
  }
};

class ControllerStackTest : public UITest {
 protected:
  std::shared_ptr<Named> screen(const std::string& name) {
    return std::make_shared<Named>(name, &log);
  }
  Log log;
};

// Before its view loads a navigation controller still refuses a screen it
// holds already, and one another controller holds; a stack without screens
// shows an empty title.
TEST_F(ControllerStackTest, TheStackAndTitleOfANavigationControllerBeforeAndAfterItsViewLoads) {
  auto a = screen("A"), b = screen("B");
  auto nav = std::make_shared<UINavigationController>(a);
  EXPECT_TRUE(nav->pushViewController(b, false));
  EXPECT_FALSE(nav->pushViewController(b, false));
  EXPECT_FALSE(nav->pushViewController(a, false));
  EXPECT_EQ(nav->viewControllers(), (Stack{a, b}));
  window->setRootViewController(nav);
  driver.runUntilIdle();
  EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), "B");
  EXPECT_EQ(nav->popViewControllerAnimated(false), b);
  EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), "A");

  // A screen another controller holds as its child is not taken.
  auto other = std::make_shared<UIViewController>();
  auto held = screen("H");
  other->addChildViewController(held);
  EXPECT_FALSE(nav->setViewControllers({a, held}, false));
  EXPECT_FALSE(nav->pushViewController(held, false));
  EXPECT_EQ(nav->viewControllers(), (Stack{a}));
  EXPECT_EQ(held->parentViewController(), other);

  auto empty = std::make_shared<UINavigationController>(nullptr);
  EXPECT_EQ(empty->navigationBar()->titleLabel()->text(), "");
  EXPECT_EQ(empty->topViewController(), nullptr);
  EXPECT_TRUE(empty->popToRootViewControllerAnimated(false).empty());
}

// The delegate hears whether each change is animated, at its start and at
// its end; a change not asked to animate is not.
TEST_F(ControllerStackTest, TheDelegateHearsWhetherEachChangeIsAnimated) {
  auto a = screen("A"), b = screen("B"), c = screen("C");
  auto nav = std::make_shared<UINavigationController>(a);
  auto d = std::make_shared<NavCalls>();
  nav->setDelegate(d);
  window->setRootViewController(nav);
  driver.runUntilIdle();
  struct Step {
    const char* what;
    std::function<void()> act;
    Log calls;
  } steps[] = {
      {"push", [&] { nav->pushViewController(b, false); }, {"will B", "did B"}},
      {"push animated",
       [&] { nav->pushViewController(c, true); },
       {"will C animated", "did C animated"}},
      {"pop to root animated",
       [&] { nav->popToRootViewControllerAnimated(true); },
       {"will A animated", "did A animated"}},
      {"replace",
       [&] {
         nav->setViewControllers({a, b}, false);
       },
       {"will B", "did B"}},
      {"pop", [&] { nav->popViewControllerAnimated(false); }, {"will A", "did A"}},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(st.what);
    d->calls.clear();
    st.act();
    driver.advance(0.6);
    EXPECT_EQ(d->calls, st.calls);
  }
}

// A new stack whose old top stays on it slides in from the right, as a
// push does; one that drops the old top slides in from the left, as a pop.
TEST_F(ControllerStackTest, ANewStackSlidesAsAPushOrAPopByWhetherTheOldTopStays) {
  struct Case {
    const char* what;
    bool oldTopStays;
    CGFloat arrivingStartX;  // in widths
  } cases[] = {{"the old top stays", true, 1}, {"the old top goes", false, -0.3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = screen("A"), b = screen("B"), top = screen("C");
    auto nav = std::make_shared<UINavigationController>(a);
    nav->pushViewController(b, false);
    window->setRootViewController(nav);
    driver.runUntilIdle();
    const CGFloat w = nav->view()->bounds().size.width;
    log.clear();
    ASSERT_TRUE(nav->setViewControllers(c.oldTopStays ? Stack{a, b, top} : Stack{a, top}, true));
    driver.advance(0.001);
    EXPECT_NEAR(top->view()->layer()->presentationLayer()->frame().origin.x, c.arrivingStartX * w,
                0.02 * w);
    const auto& subs = top->view()->superview()->subviews();
    const auto at = [&](const UIView::Ref& v) {
      return std::find(subs.begin(), subs.end(), v) - subs.begin();
    };
    EXPECT_EQ(at(top->view()) > at(b->view()), c.oldTopStays)
        << "a push arrives above, a pop below";
    driver.advance(0.6);
    EXPECT_EQ(log, (Log{"B.willDisappear", "C.willAppear", "B.didDisappear", "C.didAppear"}));
    EXPECT_EQ(top->view()->frame().origin.x, 0);
    EXPECT_EQ(b->parentViewController() == nav, c.oldTopStays);
    window->setRootViewController(root);
    driver.runUntilIdle();
  }
}

// A slow swipe from the left edge lifted exactly half way across goes back;
// a point past half way it pops.
TEST_F(ControllerStackTest, ASlowEdgeSwipeMustPassHalfTheWidthToPop) {
  struct Case {
    CGFloat to;  // the finger's end, from 5 points in
    bool pops;
  } cases[] = {{5 + 375 / 2.0, false}, {5 + 375 / 2.0 + 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    auto a = screen("A"), b = screen("B");
    auto nav = std::make_shared<UINavigationController>(a);
    nav->pushViewController(b, false);
    window->setRootViewController(nav);
    driver.runUntilIdle();
    ASSERT_EQ(nav->view()->bounds().size.width, 375);
    driver.drag({{5, 400}, {c.to, 400}}, 1.0);
    driver.advance(0.5);
    EXPECT_EQ(nav->topViewController(), c.pops ? Stack::value_type(a) : Stack::value_type(b));
  }
}

// Tabs: each controller once, in the order given, never the tab controller itself; a navigation
// controller shows its root screen's item; selection by an index or a controller that is not among
// the tabs changes nothing.
TEST_F(ControllerStackTest, TabsTakeEachControllerOnceAndIgnoreSelectionsOutsideThem) {
  auto a = screen("A"), b = screen("B"), c = screen("C");
  auto nav = std::make_shared<UINavigationController>(c);
  auto tabs = std::make_shared<UITabBarController>();
  tabs->setViewControllers({a, b, a, nav, b, tabs});
  EXPECT_EQ(tabs->viewControllers(), (Stack{a, b, nav}));
  EXPECT_EQ(nav->tabBarItem(), c->tabBarItem());
  window->setRootViewController(tabs);
  driver.runUntilIdle();
  Log titles;
  for (auto& button : tabs->tabBar()->tabButtons()) titles.push_back(button->accessibilityLabel());
  EXPECT_EQ(titles, (Log{"A", "B", "C"}));
  // The bar's width shared out evenly.
  const auto buttons = tabs->tabBar()->tabButtons();
  for (size_t i = 0; i < buttons.size(); ++i)
    EXPECT_EQ(buttons[i]->frame(), (CGRect{{125.0 * double(i), 0}, {125, 49}})) << i;
  EXPECT_EQ(log, (Log{"A.willAppear", "A.didAppear"}));

  struct Step {
    const char* what;
    std::function<void()> act;
    NSUInteger selected;
    Log log;
  } steps[] = {
      {"the index one past the last", [&] { tabs->setSelectedIndex(3); }, 0, {}},
      {"a controller not among the tabs",
       [&] { tabs->setSelectedViewController(screen("X")); },
       0,
       {}},
      {"the navigation controller",
       [&] { tabs->setSelectedViewController(nav); },
       2,
       {"A.willDisappear", "C.willAppear", "A.didDisappear", "C.didAppear"}},
      {"the last index", [&] { tabs->setSelectedIndex(2); }, 2, {}},
      {"the second",
       [&] { tabs->setSelectedIndex(1); },
       1,
       {"C.willDisappear", "B.willAppear", "C.didDisappear", "B.didAppear"}},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(st.what);
    log.clear();
    st.act();
    EXPECT_EQ(tabs->selectedIndex(), st.selected);
    EXPECT_EQ(log, st.log);
    const auto buttons = tabs->tabBar()->tabButtons();
    for (size_t i = 0; i < buttons.size(); ++i)
      EXPECT_EQ(buttons[i]->isSelected(), i == st.selected) << i;
  }
}

struct Veto : UITabBarControllerDelegate {
  bool allow = false;
  bool tabBarControllerShouldSelectViewController(UITabBarController*, UIViewController*) override {
    return allow;
  }
};

// A refused tap leaves the tapped tab's button unselected; a bar given items
// without its selected one selects none; a selected tab's title without a
// colour of its own takes the tint, not the plain state's colour.
TEST_F(ControllerStackTest, TheBarShowsWhatIsSelected) {
  auto a = screen("A"), b = screen("B");
  auto tabs = std::make_shared<UITabBarController>();
  auto veto = std::make_shared<Veto>();
  tabs->setDelegate(veto);
  tabs->setViewControllers({a, b});
  window->setRootViewController(tabs);
  driver.runUntilIdle();
  auto buttons = tabs->tabBar()->tabButtons();
  ASSERT_EQ(buttons.size(), 2u);
  ASSERT_TRUE(driver.tap(buttons[1]));
  EXPECT_EQ(tabs->selectedIndex(), 0u);
  EXPECT_TRUE(buttons[0]->isSelected());
  EXPECT_FALSE(buttons[1]->isSelected());
  EXPECT_EQ(tabs->tabBar()->selectedItem(), a->tabBarItem());
  EXPECT_EQ(buttons[0]->titleLabel()->font()->pointSize(), 10);

  // A bar put in before the view loads shows the tab selected by then.
  auto later = std::make_shared<UITabBarController>();
  auto d = screen("D");
  later->setViewControllers({screen("C"), d});
  later->setSelectedIndex(1);
  auto replaced = std::make_shared<UITabBar>();
  ASSERT_TRUE(later->setValue(replaced, "tabBar"));
  EXPECT_EQ(replaced->selectedItem(), d->tabBarItem());
  later->setSelectedIndex(0);
  EXPECT_EQ(replaced->selectedItem(), later->viewControllers()[0]->tabBarItem());

  auto bar = std::make_shared<UITabBar>(CGRect{{0, 0}, {375, 49}});
  auto x = std::make_shared<UITabBarItem>("X", nullptr, nullptr),
       y = std::make_shared<UITabBarItem>("Y", nullptr, nullptr);
  bar->setItems({x, y});
  bar->setSelectedItem(x);
  bar->setItems({y});
  EXPECT_EQ(bar->selectedItem(), nullptr);
  EXPECT_FALSE(bar->tabButtons()[0]->isSelected());

  NSAttributes grey;
  grey.foregroundColor = UIColor::grayColor();
  y->setTitleTextAttributes(grey, UIControlStateNormal);
  bar->setSelectedItem(y);
  EXPECT_TRUE(CGColorEqualToColor(bar->tabButtons()[0]->titleLabel()->textColor()->CGColor(),
                                  bar->tintColor()->CGColor()));
  bar->setSelectedItem(nullptr);
  EXPECT_TRUE(CGColorEqualToColor(bar->tabButtons()[0]->titleLabel()->textColor()->CGColor(),
                                  grey.foregroundColor->CGColor()));
}

// Containment: a child hears that it will move to a parent when added and
// that it moved to none when taken out, once each; added again to the same
// parent or to itself nothing happens, added to another it leaves the first.
TEST_F(ControllerStackTest, ChildControllersHearEachMoveOnce) {
  struct Child : UIViewController {
    Log moves;
    void willMoveToParentViewController(const std::shared_ptr<UIViewController>& p) override {
      moves.push_back("will " + (p ? p->title() : std::string("none")));
    }
    void didMoveToParentViewController(const std::shared_ptr<UIViewController>& p) override {
      moves.push_back("did " + (p ? p->title() : std::string("none")));
    }
  };
  auto p = std::make_shared<UIViewController>(), q = std::make_shared<UIViewController>();
  p->setTitle("P");
  q->setTitle("Q");
  auto c = std::make_shared<Child>();
  struct Step {
    const char* what;
    std::function<void()> act;
    Log moves;
    std::shared_ptr<UIViewController> parent;
  } steps[] = {
      {"added", [&] { p->addChildViewController(c); }, {"will P"}, p},
      {"added again", [&] { p->addChildViewController(c); }, {}, p},
      {"added to another", [&] { q->addChildViewController(c); }, {"did none", "will Q"}, q},
      {"taken out", [&] { c->removeFromParentViewController(); }, {"did none"}, nullptr},
      {"taken out again", [&] { c->removeFromParentViewController(); }, {}, nullptr},
      {"added to itself", [&] { c->addChildViewController(c); }, {}, nullptr},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(st.what);
    c->moves.clear();
    st.act();
    EXPECT_EQ(c->moves, st.moves);
    EXPECT_EQ(c->parentViewController(), st.parent);
    EXPECT_EQ(p->childViewControllers().size(), st.parent == p ? 1u : 0u);
    EXPECT_EQ(q->childViewControllers().size(), st.parent == q ? 1u : 0u);
    EXPECT_TRUE(c->childViewControllers().empty());
  }
}

// Presenting and dismissing: a full-screen controller takes the presenter's
// appearance calls, one over the full screen leaves them alone; either way
// the completion comes last, after every appearance call.
TEST_F(ControllerStackTest, PresentationAppearanceCallsAndCompletionsByStyle) {
  struct Case {
    UIModalPresentationStyle style;
    bool animated;
    Log present, dismiss;
  } cases[] = {
      {UIModalPresentationFullScreen,
       false,
       {"A.willDisappear", "M.willAppear", "A.didDisappear", "M.didAppear", "presented"},
       {"M.willDisappear", "A.willAppear", "M.didDisappear", "A.didAppear", "dismissed"}},
      {UIModalPresentationFullScreen,
       true,
       {"A.willDisappear", "M.willAppear", "A.didDisappear", "M.didAppear", "presented"},
       {"M.willDisappear", "A.willAppear", "M.didDisappear", "A.didAppear", "dismissed"}},
      {UIModalPresentationOverFullScreen,
       false,
       {"M.willAppear", "M.didAppear", "presented"},
       {"M.willDisappear", "M.didDisappear", "dismissed"}},
      {UIModalPresentationOverFullScreen,
       true,
       {"M.willAppear", "M.didAppear", "presented"},
       {"M.willDisappear", "M.didDisappear", "dismissed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.style)) + (c.animated ? " animated" : ""));
    auto a = screen("A"), m = screen("M");
    m->setModalPresentationStyle(c.style);
    window->setRootViewController(a);
    driver.runUntilIdle();
    log.clear();
    ASSERT_TRUE(a->presentViewController(m, c.animated, [&] { log.push_back("presented"); }));
    driver.advance(0.5);
    EXPECT_EQ(log, c.present);
    EXPECT_EQ(a->view()->isHidden(), c.style == UIModalPresentationFullScreen);
    log.clear();
    ASSERT_TRUE(m->dismissViewControllerAnimated(c.animated, [&] { log.push_back("dismissed"); }));
    driver.advance(0.5);
    EXPECT_EQ(log, c.dismiss);
    EXPECT_FALSE(a->view()->isHidden());
    EXPECT_EQ(a->presentedViewController(), nullptr);
    window->setRootViewController(root);
    driver.runUntilIdle();
  }
}

}  // namespace
