/*
 * Exercises view geometry, the view tree, safe areas, hit testing and layout on the window and
 * root view that the fixture supplies. Expected numbers are worked out by hand from frames,
 * centres and transforms, and from a window 812 points high with insets of 44 at the top and 34 at
 * the bottom. Small local subclasses record the callbacks they receive, so the tests can check how
 * often and in what order they come. Layout is either forced with layoutIfNeeded or left to the
 * driver, which runs until idle.
 */
#include "platform/ui/UIView.h"

#include "platform/ui/UILabel.h"

#include "platform/ui/testing/UITestFixture.h"

#include <cmath>

namespace {

// Compares with a tolerance because frames of rotated views come from sines and cosines, which do
// not land on exact values.
void expectRect(CGRect r, double x, double y, double w, double h) {
  EXPECT_NEAR(r.origin.x, x, 1e-6);
  EXPECT_NEAR(r.origin.y, y, 1e-6);
  EXPECT_NEAR(r.size.width, w, 1e-6);
  EXPECT_NEAR(r.size.height, h, 1e-6);
}

class UIViewTest : public UITest {};

TEST_F(UIViewTest, FrameBoundsCenterAndTransform) {
  auto v = std::make_shared<UIView>(CGRectMake(10, 20, 100, 50));
  expectRect(v->bounds(), 0, 0, 100, 50);
  // The centre is the origin plus half the size: 10 + 100/2 = 60 and 20 + 50/2 = 45.
  EXPECT_EQ(v->center(), CGPointMake(60, 45));
  v->setCenter({100, 100});
  expectRect(v->frame(), 50, 75, 100, 50);
  // A new bounds size grows or shrinks the view about its centre, so the frame's origin moves to
  // 100 - 40/2 = 80 on both axes.
  v->setBounds(CGRectMake(0, 0, 40, 40));
  expectRect(v->frame(), 80, 80, 40, 40);
  // Scaling about the centre keeps the centre and grows the frame.
  v->setTransform(CGAffineTransformMakeScale(2, 0.5));
  // The 40 × 40 bounds become 80 × 20 on screen, and the origin is the centre less half of that:
  // 100 - 40 = 60 and 100 - 10 = 90.
  expectRect(v->frame(), 60, 90, 80, 20);
  EXPECT_EQ(v->center(), CGPointMake(100, 100));
  expectRect(v->bounds(), 0, 0, 40, 40);
  // Given a frame while transformed it only moves there: the bounds stay.
  v->setFrame(CGRectMake(0, 0, 80, 20));
  expectRect(v->bounds(), 0, 0, 40, 40);
  EXPECT_EQ(v->center(), CGPointMake(40, 10));
  expectRect(v->frame(), 0, 0, 80, 20);
  // A quarter turn swaps the frame's sides.
  auto r = std::make_shared<UIView>(CGRectMake(0, 0, 100, 20));
  r->setTransform(CGAffineTransformMakeRotation(M_PI / 2));
  // The centre stays at (50, 10), so the turned 20 × 100 frame starts at 50 - 10 = 40 and 10 - 50
  // = -40.
  expectRect(r->frame(), 40, -40, 20, 100);
  auto t = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
  t->setTransform(CGAffineTransformMakeTranslation(5, 7));
  expectRect(t->frame(), 5, 7, 10, 10);
  // A frame given from its far corner is the same frame.
  t->setTransform(CGAffineTransformIdentity);
  t->setFrame(CGRectMake(100, 100, -40, -20));
  // The negative sizes are folded into the origin: 100 - 40 = 60 and 100 - 20 = 80.
  expectRect(t->frame(), 60, 80, 40, 20);
  expectRect(t->bounds(), 0, 0, 40, 20);
}

TEST_F(UIViewTest, HierarchyOperationsKeepViewsAndLayersInOrder) {
  auto p = std::make_shared<UIView>();
  auto a = std::make_shared<UIView>(), b = std::make_shared<UIView>(), c = std::make_shared<UIView>();
  p->addSubview(a);
  p->addSubview(b);
  p->insertSubviewAtIndex(c, 0);
  // Spells out the current children back to front, once from the subviews and once from the
  // layers. Each call therefore also checks that the two lists agree.
  auto order = [&] {
    std::string s;
    for (auto& v : p->subviews()) s += v == a ? "a" : v == b ? "b" : v == c ? "c" : "?";
    std::string l;
    for (auto& layer : p->layer()->sublayers())
      l += layer == a->layer() ? "a" : layer == b->layer() ? "b" : layer == c->layer() ? "c" : "?";
    EXPECT_EQ(s, l) << "layers follow views";
    return s;
  };
  EXPECT_EQ(order(), "cab");
  p->bringSubviewToFront(c);
  EXPECT_EQ(order(), "abc");
  p->sendSubviewToBack(b);
  EXPECT_EQ(order(), "bac");
  // A view that is already a child is moved, not added twice: b leaves "bac" and goes back in just
  // after c, which gives "acb".
  p->insertSubviewAboveSubview(b, c);
  EXPECT_EQ(order(), "acb");
  p->insertSubviewBelowSubview(b, a);
  EXPECT_EQ(order(), "bac");
  p->exchangeSubviewAtIndex(0, 2);
  EXPECT_EQ(order(), "cab");
  EXPECT_EQ(a->superview(), p);
  a->removeFromSuperview();
  EXPECT_EQ(order(), "cb");
  EXPECT_EQ(a->superview(), nullptr);
  // Moving a view to another parent takes it from the first.
  auto q = std::make_shared<UIView>();
  q->addSubview(b);
  EXPECT_EQ(order(), "c");
  EXPECT_EQ(b->superview(), q);
  // A view cannot become its own ancestor's child.
  b->addSubview(q);
  EXPECT_EQ(q->superview(), nullptr);
  EXPECT_TRUE(b->subviews().empty());
  a->setTag(7);
  b->addSubview(a);
  // a is q's grandchild through b, so the tag search must go deeper than direct children.
  EXPECT_EQ(q->viewWithTag(7), a);
  EXPECT_TRUE(a->isDescendantOfView(q.get()));
}

TEST_F(UIViewTest, WindowAndSafeArea) {
  auto v = std::make_shared<UIView>(CGRectMake(0, 0, 375, 100));
  EXPECT_EQ(v->window(), nullptr);
  rootView->addSubview(v);
  EXPECT_EQ(v->window(), window);
  EXPECT_EQ(rootView->safeAreaInsets(), UIEdgeInsetsMake(44, 0, 34, 0));
  // Only the overlap with the insets counts.
  EXPECT_EQ(v->safeAreaInsets(), UIEdgeInsetsMake(44, 0, 0, 0));
  v->setFrame(CGRectMake(0, 20, 375, 100));
  // The view now starts 20 points down, so 44 - 20 = 24 points of the top inset still cover it.
  EXPECT_EQ(v->safeAreaInsets(), UIEdgeInsetsMake(24, 0, 0, 0));
  v->setFrame(CGRectMake(0, 700, 375, 112));
  // The view ends at 700 + 112 = 812, the window's bottom edge, so the whole bottom inset of 34
  // applies.
  EXPECT_EQ(v->safeAreaInsets(), UIEdgeInsetsMake(0, 0, 34, 0));
  // A view inside a bar's band is covered no further than its own size.
  v->setFrame(CGRectMake(0, 0, 375, 20));
  EXPECT_EQ(v->safeAreaInsets(), UIEdgeInsetsMake(20, 0, 0, 0));
  v->setFrame(CGRectMake(0, 802, 375, 10));
  EXPECT_EQ(v->safeAreaInsets(), UIEdgeInsetsMake(0, 0, 10, 0));
  v->removeFromSuperview();
  EXPECT_EQ(v->safeAreaInsets(), UIEdgeInsetsZero);
}

TEST_F(UIViewTest, SafeAreaChangesAreReportedInTheLayoutPass) {
  // Keeps the insets as they stand at each notification, so the tests can check both the number of
  // reports and the values visible inside the callback.
  struct Sheet : UIView {
    using UIView::UIView;
    std::vector<UIEdgeInsets> seen;
    int layouts = 0;
    void safeAreaInsetsDidChange() override { seen.push_back(safeAreaInsets()); }
    void layoutSubviews() override {
      ++layouts;
      UIView::layoutSubviews();
    }
  };
  auto sheet = std::make_shared<Sheet>(CGRectMake(0, 600, 375, 212));
  rootView->addSubview(sheet);
  rootView->layoutIfNeeded();
  // Stops the test here if the count is wrong, since the next line indexes into the vector.
  ASSERT_EQ(sheet->seen.size(), 1u);
  EXPECT_EQ(sheet->seen[0], UIEdgeInsetsMake(0, 0, 34, 0));
  // A pass with nothing changed reports nothing.
  const int layouts = sheet->layouts;
  // Marking the root forces a real pass. Without it layoutIfNeeded would have nothing to do and
  // the check would prove nothing.
  rootView->setNeedsLayout();
  rootView->layoutIfNeeded();
  EXPECT_EQ(sheet->seen.size(), 1u);
  // Moving clear of the insets is a change too, and lays the view out.
  sheet->setFrame(CGRectMake(0, 300, 375, 212));
  // The sheet now spans 300 to 512, clear of the top 44 points and of the bottom inset that begins
  // at 812 - 34 = 778.
  driver.runUntilIdle();
  ASSERT_EQ(sheet->seen.size(), 2u);
  EXPECT_EQ(sheet->seen[1], UIEdgeInsetsZero);
  EXPECT_GT(sheet->layouts, layouts);
  // Back in a window after leaving it, the insets count as new again.
  sheet->setFrame(CGRectMake(0, 600, 375, 212));
  // No pass runs between moving the sheet, removing it and adding it again, so the three steps
  // together must give one report, not several.
  sheet->removeFromSuperview();
  rootView->addSubview(sheet);
  driver.runUntilIdle();
  ASSERT_EQ(sheet->seen.size(), 3u);
  EXPECT_EQ(sheet->seen[2], UIEdgeInsetsMake(0, 0, 34, 0));
}

TEST_F(UIViewTest, ConvertsPointsAndRectsThroughTransforms) {
  auto a = std::make_shared<UIView>(CGRectMake(100, 200, 100, 100));
  auto b = std::make_shared<UIView>(CGRectMake(10, 10, 50, 50));
  rootView->addSubview(a);
  a->addSubview(b);
  // With no target view the result is in window space. Each level adds its origin: 1 + 10 + 100 =
  // 111 and 2 + 10 + 200 = 212.
  EXPECT_EQ(b->convertPointToView({1, 2}, nullptr), CGPointMake(111, 212));
  EXPECT_EQ(b->convertPointToView({1, 2}, a), CGPointMake(11, 12));
  EXPECT_EQ(a->convertPointFromView({111, 212}, nullptr), CGPointMake(11, 12));
  expectRect(b->convertRectToView(b->bounds(), rootView), 110, 210, 50, 50);
  // Scaling the parent about its centre (150, 250) doubles distances from it.
  a->setTransform(CGAffineTransformMakeScale(2, 2));
  const CGPoint p = b->convertPointToView({0, 0}, nullptr);
  // b's origin lies 40 points left of and above a's own centre (50, 50). Doubled, that is 80,
  // which gives 150 - 80 = 70 and 250 - 80 = 170.
  EXPECT_NEAR(p.x, 150 + (10 - 50) * 2, 1e-9);
  EXPECT_NEAR(p.y, 250 + (10 - 50) * 2, 1e-9);
  const CGPoint back = b->convertPointFromView(p, nullptr);
  EXPECT_NEAR(back.x, 0, 1e-9);
  EXPECT_NEAR(back.y, 0, 1e-9);
  // Bounds origins shift content (a scrolled view).
  a->setTransform(CGAffineTransformIdentity);
  a->setBounds(CGRectMake(0, 30, 100, 100));
  // Subtracting the bounds origin moves content up: 200 + 10 - 30 = 180, while x stays at 100 + 10
  // = 110.
  EXPECT_EQ(b->convertPointToView({0, 0}, nullptr), CGPointMake(110, 180));
}

// Points and rects between views worked out by hand: up through a parent
// scaled about its centre, and down into a sibling scrolled by its bounds.
TEST_F(UIViewTest, ConversionsBetweenViewsMatchHandWorkedValues) {
  auto a = std::make_shared<UIView>(CGRectMake(100, 200, 100, 100));
  auto b = std::make_shared<UIView>(CGRectMake(10, 10, 50, 50));
  auto c = std::make_shared<UIView>(CGRectMake(0, 400, 100, 100));
  rootView->addSubview(a);
  a->addSubview(b);
  rootView->addSubview(c);
  a->setTransform(CGAffineTransformMakeScale(2, 2));  // b's (0, 0) lands at (70, 170)
  c->setBounds(CGRectMake(0, 30, 100, 100));          // c's (0, 0) is at (0, 370)
  struct Case {
    const char* name;
    UIView::Ref from, to;
    CGRect in, out;  // a point is a rect without size
  };
  // In root space b's (1, 2) is (70 + 2·1, 170 + 2·2) = (72, 174). Going into c takes off its (0,
  // 370), which leaves (72, -196). Rect sizes double on the way out of a and halve on the way back
  // in.
  const Case cases[] = {
      {"point up to the root", b, rootView, {{1, 2}, {}}, {{72, 174}, {}}},
      {"point into the scrolled sibling", b, c, {{1, 2}, {}}, {{72, -196}, {}}},
      {"point back from it", c, b, {{72, -196}, {}}, {{1, 2}, {}}},
      {"rect up to the root", b, rootView, {{0, 0}, {10, 5}}, {{70, 170}, {20, 10}}},
      {"rect into the scrolled sibling", b, c, {{0, 0}, {10, 5}}, {{70, -200}, {20, 10}}},
      {"rect back from it", c, b, {{70, -200}, {20, 10}}, {{0, 0}, {10, 5}}},
  };
  auto near = [](CGRect r, CGRect e, const char* what) {
    EXPECT_NEAR(r.origin.x, e.origin.x, 1e-9) << what;
    EXPECT_NEAR(r.origin.y, e.origin.y, 1e-9) << what;
    EXPECT_NEAR(r.size.width, e.size.width, 1e-9) << what;
    EXPECT_NEAR(r.size.height, e.size.height, 1e-9) << what;
  };
  // Each case runs through the "to" method and through its "from" twin with receiver and argument
  // swapped. Both must give the same answer.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A zero width selects the point methods, so a rect case in the table needs a width above
    // zero.
    if (k.in.size.width == 0) {
      const CGPoint to = k.from->convertPointToView(k.in.origin, k.to);
      const CGPoint from = k.to->convertPointFromView(k.in.origin, k.from);
      near({to, {}}, k.out, "to");
      near({from, {}}, k.out, "from");
    } else {
      near(k.from->convertRectToView(k.in, k.to), k.out, "to");
      near(k.to->convertRectFromView(k.in, k.from), k.out, "from");
    }
  }
  // Outside a window no view means the topmost ancestor's space.
  auto top = std::make_shared<UIView>(CGRectMake(100, 200, 50, 50));
  auto inner = std::make_shared<UIView>(CGRectMake(10, 20, 30, 30));
  top->addSubview(inner);
  // The result is in top's own coordinates, so top's origin (100, 200) is not added: 1 + 10 = 11
  // and 2 + 20 = 22.
  EXPECT_EQ(inner->convertPointToView({1, 2}, nullptr), CGPointMake(11, 22));
  EXPECT_EQ(inner->convertPointFromView({11, 22}, nullptr), CGPointMake(1, 2));
  expectRect(inner->convertRectToView(CGRectMake(1, 2, 3, 4), nullptr), 11, 22, 3, 4);
  expectRect(inner->convertRectFromView(CGRectMake(11, 22, 3, 4), nullptr), 1, 2, 3, 4);
}

class RoundView : public UIView {
 public:
  using UIView::UIView;
  // Only the inscribed circle takes touches.
  bool pointInside(CGPoint p, UIEvent*) override {
    const CGRect b = bounds();
    // The radius is half the width and also serves as the centre on both axes, so this holds only
    // for a square view whose bounds start at zero. In a 100 × 100 view the local point (5, 5) is
    // about 63.6 from the centre, beyond the radius of 50.
    const double r = b.size.width / 2;
    return std::hypot(p.x - r, p.y - r) <= r;
  }
};

TEST_F(UIViewTest, HitTestingHonoursVisibilityInteractionAndPointInside) {
  auto back = std::make_shared<UIView>(CGRectMake(0, 100, 200, 200));
  auto front = std::make_shared<UIView>(CGRectMake(0, 100, 200, 200));
  rootView->addSubview(back);
  rootView->addSubview(front);
  // The point lies in both views, which share one frame. The front one was added last, so it wins
  // unless the case rules it out.
  const CGPoint p{50, 150};
  struct Case {
    const char* name;
    std::function<void()> change;
    bool frontWins;
  };
  // The two small alphas mark the threshold: at 0.01 a view no longer takes touches, at 0.02 it
  // still does.
  const Case cases[] = {
      {"visible", [] {}, true},
      {"hidden", [&] { front->setHidden(true); }, false},
      {"alpha 0", [&] { front->setAlpha(0); }, false},
      {"alpha 0.01", [&] { front->setAlpha(0.01); }, false},
      {"alpha 0.02", [&] { front->setAlpha(0.02); }, true},
      {"interaction off", [&] { front->setUserInteractionEnabled(false); }, false},
  };
  for (auto& c : cases) {
    // Undoes whatever the previous case changed, so each case alters one property only.
    front->setHidden(false);
    front->setAlpha(1);
    front->setUserInteractionEnabled(true);
    c.change();
    EXPECT_EQ(window->hitTest(p, nullptr), c.frontWins ? front : back) << c.name;
  }
  // A child outside its parent's bounds is not reached through the parent.
  front->setHidden(true);
  auto child = std::make_shared<UIView>(CGRectMake(150, 150, 100, 100));
  back->addSubview(child);
  // The child covers (150, 250) to (250, 350) in the window, so it contains this point, but back
  // ends at x = 200 and the search never enters it. At x = 180 the point is inside both.
  EXPECT_EQ(window->hitTest({220, 270}, nullptr), rootView);
  EXPECT_EQ(window->hitTest({180, 270}, nullptr), child);

  auto round = std::make_shared<RoundView>(CGRectMake(0, 400, 100, 100));
  rootView->addSubview(round);
  EXPECT_EQ(window->hitTest({50, 450}, nullptr), round);
  EXPECT_EQ(window->hitTest({5, 405}, nullptr), rootView) << "a corner lies outside the circle";
  // The driver's tap goes the same way.
  bool hit = false;
  struct Recorder : public UIView {
    bool* flag;
    explicit Recorder(bool* f) : UIView(CGRectMake(0, 600, 100, 100)), flag(f) {}
    void touchesEnded(const UITouchSet&, UIEvent*) override { *flag = true; }
  };
  auto rec = std::make_shared<Recorder>(&hit);
  rootView->addSubview(rec);
  // With interaction off the tap must pass the view by, so its touchesEnded is not called.
  rec->setUserInteractionEnabled(false);
  driver.tap({50, 650});
  EXPECT_FALSE(hit);
  rec->setUserInteractionEnabled(true);
  driver.tap({50, 650});
  EXPECT_TRUE(hit);
}

TEST_F(UIViewTest, HitTestingFollowsTransforms) {
  // A 100 × 100 view at the window's corner, centred at (50, 50).
  struct Case {
    const char* name;
    CGAffineTransform t;
    CGPoint point;
    bool hit;
  };
  // Halved about (50, 50) the view covers 25 to 75, which leaves out (10, 10) but takes in (30,
  // 30). Turned an eighth, its sides stay 50 from the centre, while (5, 5) is about 63.6 away
  // straight towards one of them. A zero scale has no inverse, so no window point maps back into
  // the view.
  const Case cases[] = {
      {"plain, inside", CGAffineTransformIdentity, {10, 10}, true},
      {"half size, outside the shrunk frame", CGAffineTransformMakeScale(0.5, 0.5), {10, 10}, false},
      {"half size, inside it", CGAffineTransformMakeScale(0.5, 0.5), {30, 30}, true},
      {"moved away", CGAffineTransformMakeTranslation(200, 0), {10, 10}, false},
      {"moved onto the point", CGAffineTransformMakeTranslation(200, 0), {210, 10}, true},
      {"turned a quarter, a corner still inside", CGAffineTransformMakeRotation(M_PI / 2), {10, 10}, true},
      {"turned an eighth, a corner now outside", CGAffineTransformMakeRotation(M_PI / 4), {5, 5}, false},
      // Shrunk to nothing (the start of a zoom-in) it covers no point, not even its centre.
      {"scaled to zero, at its centre", CGAffineTransformMakeScale(0, 0), {50, 50}, false},
      {"scaled to zero, elsewhere", CGAffineTransformMakeScale(0, 0), {300, 600}, false},
      {"flattened to a line", CGAffineTransformMakeScale(0, 1), {50, 50}, false},
  };
  auto v = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
  rootView->addSubview(v);
  for (auto& c : cases) {
    // Setting a transform replaces the previous one, so the cases can share one view without
    // adding up.
    v->setTransform(c.t);
    EXPECT_EQ(window->hitTest(c.point, nullptr), c.hit ? v : rootView) << c.name;
  }
}

TEST_F(UIViewTest, ViewsThatChangeTheHierarchyAsTheyMoveWindowsAreEachToldOnce) {
  // A view that takes itself away when its window goes (a hint bubble), and
  // one that adds a sibling when it reaches a window.
  struct Watcher : UIView {
    std::function<void(Watcher*)> onMove;
    std::vector<bool> moves;  // whether each didMoveToWindow had a window
    void didMoveToWindow() override {
      // The move is recorded before the hook runs, because the hook may change the tree and set
      // off further calls.
      moves.push_back(windowPtr() != nullptr);
      if (onMove) onMove(this);
    }
  };
  auto panel = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
  std::vector<std::shared_ptr<Watcher>> w;
  // All four are in the panel before it reaches the window. The last one has no hook, and it shows
  // whether a neighbour is skipped when w[2] removes itself.
  for (int i = 0; i < 4; ++i) {
    w.push_back(std::make_shared<Watcher>());
    panel->addSubview(w.back());
  }
  auto extra = std::make_shared<Watcher>();
  w[0]->onMove = [](Watcher* self) {
    if (!self->windowPtr()) self->removeFromSuperview();
  };
  w[1]->onMove = [&](Watcher* self) {
    // The superview check keeps the sibling from being added a second time.
    if (self->windowPtr() && !extra->superviewPtr()) self->superviewPtr()->addSubview(extra);
  };
  w[2]->onMove = [](Watcher* self) {
    if (!self->windowPtr()) self->removeFromSuperview();
  };
  rootView->addSubview(panel);
  for (auto& x : w) EXPECT_EQ(x->moves, std::vector<bool>{true});
  // The sibling joins a parent that is still telling its children about the window, so it could be
  // told twice or not at all. Exactly one call is expected.
  EXPECT_EQ(extra->moves, std::vector<bool>{true});
  EXPECT_EQ(panel->subviews().size(), 5u);

  panel->removeFromSuperview();
  // w[0] and w[2] remove themselves from inside this very call. They have no window by then, so
  // their own removal must not add another entry.
  for (auto& x : w) EXPECT_EQ(x->moves, (std::vector<bool>{true, false}));
  EXPECT_EQ(extra->moves, (std::vector<bool>{true, false}));
  // The sibling comes last because all four watchers were already children when it was added.
  EXPECT_EQ(panel->subviews(), (std::vector<UIView::Ref>{w[1], w[3], extra}));
}

// Whatever way a view goes from one parent to another, the last window it
// is told of is the one it ends in (a GIF that pauses off the window plays
// again in its new place).
TEST_F(UIViewTest, AViewMovedToAnotherParentIsLastToldTheWindowItEndsIn) {
  struct Watcher : UIView {
    std::vector<bool> moves;  // whether each didMoveToWindow had a window
    void didMoveToWindow() override { moves.push_back(windowPtr() != nullptr); }
  };
  struct Case {
    const char* name;
    bool fromShown, toShown;
    std::function<void(const UIView::Ref& to, const UIView::Ref& v)> move;
  };
  const Case cases[] = {
      {"within the window", true, true, [](auto& to, auto& v) { to->addSubview(v); }},
      {"within the window, by index", true, true, [](auto& to, auto& v) { to->insertSubviewAtIndex(v, 0); }},
      {"out of the window", true, false, [](auto& to, auto& v) { to->addSubview(v); }},
      {"into the window", false, true, [](auto& to, auto& v) { to->addSubview(v); }},
  };
  for (auto& c : cases) {
    auto from = std::make_shared<UIView>(), to = std::make_shared<UIView>();
    // Gives the new parent a child beforehand, so that inserting at index 0 differs from
    // appending.
    to->addSubview(std::make_shared<UIView>());
    if (c.fromShown) rootView->addSubview(from);
    if (c.toShown) rootView->addSubview(to);
    auto v = std::make_shared<Watcher>();
    from->addSubview(v);
    // Drops what was recorded on joining the first parent, so only the move itself is judged.
    v->moves.clear();
    c.move(to, v);
    EXPECT_EQ(v->superview(), to) << c.name;
    ASSERT_FALSE(v->moves.empty()) << c.name;
    // Only the last entry counts. A move may report leaving the window on the way, as long as the
    // final report matches where the view ends up.
    EXPECT_EQ(v->moves.back(), c.toShown) << c.name;
    EXPECT_EQ(v->window() != nullptr, c.toShown) << c.name;
    from->removeFromSuperview();
    to->removeFromSuperview();
  }
}

TEST_F(UIViewTest, LayoutPassRunsTopDownOnce) {
  // Adds its name to a shared log, so one string shows both which views were laid out and in what
  // order.
  struct Counting : public UIView {
    int* count;
    std::string* log;
    std::string name;
    Counting(int* c, std::string* l, std::string n) : count(c), log(l), name(std::move(n)) {}
    void layoutSubviews() override {
      UIView::layoutSubviews();
      ++*count;
      *log += name;
    }
  };
  int n = 0;
  std::string log;
  auto outer = std::make_shared<Counting>(&n, &log, "o");
  auto inner = std::make_shared<Counting>(&n, &log, "i");
  outer->addSubview(inner);
  rootView->addSubview(outer);
  driver.runUntilIdle();
  EXPECT_EQ(log, "oi");
  n = 0;
  log.clear();
  driver.runUntilIdle();
  EXPECT_EQ(n, 0) << "nothing needs layout";
  // Marks the inner view first and also starts layout from it, so neither order of calls can
  // explain the outer view going first.
  inner->setNeedsLayout();
  outer->setNeedsLayout();
  inner->layoutIfNeeded();
  EXPECT_EQ(log, "oi") << "the ancestor that needs layout goes first";
  // A size change asks for layout; a move (that keeps the safe area) does not.
  log.clear();
  // The inner view keeps its size and is not laid out again, which is why only "o" is logged.
  outer->setFrame(CGRectMake(5, 300, 10, 10));
  outer->layoutIfNeeded();
  EXPECT_EQ(log, "o");
  log.clear();
  // The 10-point view goes from y = 300 to y = 395, and both places are clear of the window's
  // insets. No safe area change can ask for layout here.
  outer->setCenter({50, 400});
  outer->layoutIfNeeded();
  EXPECT_EQ(log, "");
}

TEST_F(UIViewTest, SizeToFitUsesSizeThatFits) {
  struct Fixed : public UIView {
    CGSize sizeThatFits(CGSize) const override { return {33, 44}; }
  };
  auto f = std::make_shared<Fixed>();
  f->setFrame(CGRectMake(5, 6, 1, 1));
  f->sizeToFit();
  // The origin (5, 6) is kept and the size grows from there. The centre moves instead.
  expectRect(f->frame(), 5, 6, 33, 44);
}

TEST_F(UIViewTest, SettingTheSameTextInLayoutDoesNotLoop) {
  // Sets the same text and font on every pass. If the setters asked for layout even when nothing
  // changed, each pass would bring on the next.
  struct Cell : public UIView {
    std::shared_ptr<UILabel> label = std::make_shared<UILabel>();
    int passes = 0;
    Cell() { addSubview(label); }
    void layoutSubviews() override {
      UIView::layoutSubviews();
      ++passes;
      label->setText("常用");
      label->setFont(UIFont::systemFontOfSize(10));
      label->sizeToFit();
    }
  };
  auto cell = std::make_shared<Cell>();
  cell->setFrame(CGRectMake(0, 0, 100, 40));
  rootView->addSubview(cell);
  driver.runUntilIdle();
  // The second run gives any layout still being requested a chance to show up in the count.
  driver.runUntilIdle();
  // One pass applies the new text and one more may follow from that change. Further passes would
  // mean that equal values still trigger layout.
  EXPECT_LE(cell->passes, 2);
}

}  // namespace
