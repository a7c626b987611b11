#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/testing/UITestFixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct ScrollLog : UIScrollViewDelegate {
  std::vector<std::string> calls;
  int scrolls = 0;
  void scrollViewDidScroll(UIScrollView*) override { ++scrolls; }
  void scrollViewWillBeginDragging(UIScrollView*) override { calls.push_back("willBeginDragging"); }
  void scrollViewDidEndDragging(UIScrollView*, bool decelerate) override {
    calls.push_back(decelerate ? "didEndDragging+decelerate" : "didEndDragging");
  }
  void scrollViewDidEndDecelerating(UIScrollView*) override { calls.push_back("didEndDecelerating"); }
  void scrollViewDidEndScrollingAnimation(UIScrollView*) override { calls.push_back("didEndScrollingAnimation"); }
};

using Calls = std::vector<std::string>;

class ScrollViewTest : public UITest {
 protected:
  std::shared_ptr<UIScrollView> pager() {
    auto sv = std::make_shared<UIScrollView>(CGRect{{0, 200}, {375, 300}});
    sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
    sv->setContentSize({375 * 4, 300});
    sv->setPagingEnabled(true);
    for (int i = 0; i < 4; ++i) {
      auto page = std::make_shared<UIView>(CGRect{{375.0 * i, 0}, {375, 300}});
      page->setBackgroundColor(i % 2 ? UIColor::grayColor() : UIColor::whiteColor());
      page->setAccessibilityIdentifier("page" + std::to_string(i));
      sv->addSubview(page);
    }
    rootView->addSubview(sv);
    sv->setDelegate(log);
    return sv;
  }
  std::shared_ptr<ScrollLog> log = std::make_shared<ScrollLog>();
};

TEST_F(ScrollViewTest, PagingScrollViewLandsOnPageBoundariesAfterADrag) {
  auto sv = pager();
  struct Case {
    std::vector<CGPoint> path;
    double seconds;
    CGFloat page;  // the page it must land on, from page 1
  };
  const Case cases[] = {
      {{{300, 350}, {100, 350}}, 0.3, 2},   // a quick swipe left turns one page
      {{{100, 350}, {300, 350}}, 0.3, 0},   // a quick swipe right
      {{{300, 350}, {260, 350}}, 1.0, 1},   // a slow short drag springs back
      {{{350, 350}, {50, 350}}, 2.0, 2},    // a slow long drag goes to the nearer page
      {{{300, 350}, {240, 350}}, 0.15, 2},  // a short flick still turns the page
  };
  for (const auto& c : cases) {
    sv->setContentOffset({375, 0});
    log->calls.clear();
    driver.drag(c.path, c.seconds);
    driver.advance(1.0);
    EXPECT_DOUBLE_EQ(sv->contentOffset().x, 375 * c.page) << c.path.front().x << "→" << c.path.back().x;
    EXPECT_EQ(sv->contentOffset().y, 0);
    EXPECT_EQ(log->calls, (Calls{"willBeginDragging", "didEndDragging+decelerate", "didEndDecelerating"}));
    EXPECT_FALSE(sv->isDecelerating());
  }
  // At the last page a swipe further left bounces back to it.
  sv->setContentOffset({375 * 3, 0});
  driver.drag({{300, 350}, {100, 350}}, 0.3);
  driver.advance(1.0);
  EXPECT_DOUBLE_EQ(sv->contentOffset().x, 375 * 3);
}

TEST_F(ScrollViewTest, FreeScrollingDeceleratesOnTheClockAndStaysInside) {
  auto sv = std::make_shared<UIScrollView>(CGRect{{0, 100}, {375, 600}});
  sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
  sv->setContentSize({375, 3000});
  sv->setContentInset({20, 0, 40, 0});
  sv->setDelegate(log);
  rootView->addSubview(sv);
  EXPECT_EQ(sv->minContentOffset().y, -20);
  EXPECT_EQ(sv->maxContentOffset().y, 3000 + 40 - 600);

  driver.drag({{187, 600}, {187, 400}}, 0.1);
  const CGFloat atRelease = sv->contentOffset().y;
  EXPECT_TRUE(sv->isDecelerating());
  driver.advance(0.5);
  const CGFloat later = sv->contentOffset().y;
  EXPECT_GT(later, atRelease);  // keeps going after the finger lifts
  driver.advance(10);
  EXPECT_FALSE(sv->isDecelerating());
  EXPECT_GE(sv->contentOffset().y, later);
  EXPECT_LE(sv->contentOffset().y, sv->maxContentOffset().y);
  EXPECT_EQ(log->calls.back(), "didEndDecelerating");
  EXPECT_GT(log->scrolls, 5);

  // Dragging down past the top rubber-bands, then springs back to the inset.
  sv->setContentOffset({0, -20});
  driver.drag({{187, 200}, {187, 400}}, 2.0);
  driver.advance(1.0);
  EXPECT_DOUBLE_EQ(sv->contentOffset().y, -20);

  // Without bounces the drag stops at the edge.
  sv->setBounces(false);
  driver.drag({{187, 200}, {187, 400}}, 2.0);
  EXPECT_DOUBLE_EQ(sv->contentOffset().y, -20);

  // Scroll disabled: a drag does nothing.
  sv->setScrollEnabled(false);
  driver.drag({{187, 600}, {187, 300}}, 0.3);
  driver.advance(1);
  EXPECT_DOUBLE_EQ(sv->contentOffset().y, -20);
}

TEST_F(ScrollViewTest, AnimatedOffsetEndsWithTheScrollingAnimationCall) {
  auto sv = pager();
  sv->setContentOffset({750, 0}, true);
  EXPECT_EQ(sv->contentOffset().x, 0);
  driver.advance(0.15);
  EXPECT_GT(sv->contentOffset().x, 0);
  EXPECT_LT(sv->contentOffset().x, 750);
  // Easing out: three quarters of the way at half the time.
  EXPECT_NEAR(sv->contentOffset().x, 562.5, 0.01);
  driver.advance(0.3);
  EXPECT_EQ(sv->contentOffset().x, 750);
  EXPECT_EQ(log->calls, (Calls{"didEndScrollingAnimation"}));
  // The content moved with the offset: page 2 is under the scroll view's centre.
  auto hit = window->hitTest(driver.screenCenterOf(sv), nullptr);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->accessibilityIdentifier(), "page2");
  EXPECT_EQ(driver.screenCenterOf(driver.findById("page2")).x, 187.5);
}

TEST_F(ScrollViewTest, AutomaticInsetsAddTheSafeArea) {
  auto sv = std::make_shared<UIScrollView>(window->bounds());
  sv->setContentSize({375, 2000});
  rootView->addSubview(sv);
  driver.runUntilIdle();
  EXPECT_EQ(sv->adjustedContentInset().top, 44);
  EXPECT_EQ(sv->adjustedContentInset().bottom, 34);
  EXPECT_EQ(sv->minContentOffset().y, -44);
  sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
  EXPECT_EQ(sv->adjustedContentInset().top, 0);
  EXPECT_EQ(sv->minContentOffset().y, 0);
}

// Where the content may rest: from minus the top and left insets to the
// content's far end plus the bottom and right insets, never below the start.
// Automatic insets add the safe area on the axes that scroll, and on the
// vertical one also when neither does.
TEST_F(ScrollViewTest, RestingOffsetsFollowTheContentAndItsInsets) {
  struct Case {
    const char* name;
    CGRect frame;
    CGSize content;
    UIEdgeInsets inset;
    bool automatic;
    CGPoint min, max;
  };
  const Case cases[] = {
      {"insets on every side", {{0, 200}, {100, 100}}, {300, 200}, {10, 20, 30, 40}, false, {-20, -10}, {240, 130}},
      {"content shorter than the view", {{0, 200}, {100, 100}}, {50, 50}, {10, 10, 0, 0}, false, {-10, -10}, {-10, -10}},
      {"at the top, scrolling down", {{0, 0}, {375, 300}}, {375, 1000}, {}, true, {0, -44}, {0, 700}},
      {"at the top, scrolling sideways", {{0, 0}, {375, 300}}, {1000, 300}, {}, true, {0, 0}, {625, 0}},
      {"at the top, not scrolling", {{0, 0}, {375, 300}}, {100, 100}, {}, true, {0, -44}, {0, -44}},
      {"sideways, and down by its bottom inset", {{0, 0}, {375, 300}}, {1000, 300}, {0, 0, 20, 0}, true, {0, -44}, {625, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sv = std::make_shared<UIScrollView>(c.frame);
    sv->setContentInsetAdjustmentBehavior(c.automatic ? UIScrollViewContentInsetAdjustmentAutomatic
                                                      : UIScrollViewContentInsetAdjustmentNever);
    sv->setContentSize(c.content);
    sv->setContentInset(c.inset);
    rootView->addSubview(sv);
    EXPECT_EQ(sv->minContentOffset(), c.min);
    EXPECT_EQ(sv->maxContentOffset(), c.max);
    sv->removeFromSuperview();
  }
}

// Past an edge the content follows the finger at half its speed, only along
// the axis it scrolls; without bounces it stops at the edge.
TEST_F(ScrollViewTest, DragPastAnEdgeMovesTheContentAtHalfSpeed) {
  auto sv = std::make_shared<UIScrollView>(CGRect{{0, 100}, {375, 600}});
  sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
  sv->setContentSize({375, 3000});
  rootView->addSubview(sv);
  struct Case {
    const char* name;
    bool bounces;
    CGPoint start;
    CGVector finger;
    CGPoint offset;  // while the finger is still down
  };
  const Case cases[] = {
      {"down from the top", true, {0, 0}, {100, 100}, {0, -50}},
      {"up from the end", true, {0, 2400}, {0, -100}, {0, 2450}},
      {"inside the content", true, {0, 1000}, {0, -100}, {0, 1100}},
      {"from inside to past the top", true, {0, 40}, {0, 100}, {0, -30}},
      {"down from the top, no bounces", false, {0, 0}, {0, 100}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sv->setBounces(c.bounces);
    sv->setContentOffset(c.start);
    UIEventInjector f;
    f.begin({{187, 400}});
    for (int i = 1; i <= 10; ++i) {
      driver.advance(0.05);
      f.move({{187 + c.finger.dx * i / 10, 400 + c.finger.dy * i / 10}});
    }
    EXPECT_DOUBLE_EQ(sv->contentOffset().x, c.offset.x);
    EXPECT_DOUBLE_EQ(sv->contentOffset().y, c.offset.y);
    f.end();
    driver.advance(2);
  }
}

// Let go at 1000 points a second, the content slows by the deceleration
// rate each millisecond and stops below 10 points a second: about 486
// points further on at the normal rate.
TEST_F(ScrollViewTest, AFlickGlidesAsFarAsItsSpeedAndRateGive) {
  auto sv = std::make_shared<UIScrollView>(CGRect{{0, 100}, {375, 600}});
  sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
  sv->setContentSize({375, 5000});
  rootView->addSubview(sv);
  // Straight up, and drifting sideways too: the drift is along an axis the
  // view does not scroll and changes nothing.
  for (CGFloat drift : {0.0, 2.0}) {
    SCOPED_TRACE(drift);
    sv->setContentOffset({0, 1000});
    UIEventInjector f;
    f.begin({{187, 600}});
    for (int i = 1; i <= 10; ++i) {
      driver.advance(0.01);
      f.move({{187 + drift * i, 600 - 10.0 * i}});
    }
    f.end();
    EXPECT_DOUBLE_EQ(sv->contentOffset().y, 1100);
    driver.advance(5);
    EXPECT_FALSE(sv->isDecelerating());
    EXPECT_NEAR(sv->contentOffset().y - 1100, 486.5, 1.0);
    EXPECT_EQ(sv->contentOffset().x, 0);
  }
}

// A glide that reaches the end of the content: a bouncing view runs a little
// past it and springs back; one that does not bounce stops there at once.
TEST_F(ScrollViewTest, AGlideThatReachesTheEndOvershootsOnlyWhenItBounces) {
  struct Furthest : UIScrollViewDelegate {
    CGFloat y = 0;
    void scrollViewDidScroll(UIScrollView* sv) override { y = std::max(y, sv->contentOffset().y); }
  };
  struct Case {
    bool bounces;
    bool overshoots, movingAfterAFifth;
  };
  const Case cases[] = {{true, true, true}, {false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bounces ? "bounces" : "no bounces");
    auto sv = std::make_shared<UIScrollView>(CGRect{{0, 100}, {375, 600}});
    sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
    sv->setContentSize({375, 5000});  // the end: 4400
    sv->setBounces(c.bounces);
    rootView->addSubview(sv);
    sv->setContentOffset({0, 4200});
    auto furthest = std::make_shared<Furthest>();
    sv->setDelegate(furthest);
    // Let go at 4300 with 1000 points a second: the glide reaches the end
    // on its seventh tick, about 0.12 s later.
    UIEventInjector f;
    f.begin({{187, 600}});
    for (int i = 1; i <= 10; ++i) {
      driver.advance(0.01);
      f.move({{187, 600 - 10.0 * i}});
    }
    f.end();
    driver.advance(0.2);
    EXPECT_EQ(furthest->y > 4400, c.overshoots);
    EXPECT_EQ(sv->isDecelerating(), c.movingAfterAFifth);
    driver.advance(1);
    EXPECT_DOUBLE_EQ(sv->contentOffset().y, 4400);
    EXPECT_FALSE(sv->isDecelerating());
    sv->removeFromSuperview();
  }
}

// A drag that goes mostly along an axis the view cannot scroll is not its
// drag (a scroll view around it may take it); one along its axis is.
TEST_F(ScrollViewTest, ADragMostlyAlongAnAxisItCannotScrollIsNotItsDrag) {
  struct Case {
    const char* name;
    CGSize content;
    CGVector drag;
    bool drags;
  };
  const Case cases[] = {
      {"tall content, dragged down", {375, 3000}, {0, 100}, true},
      {"tall content, dragged sideways", {375, 3000}, {100, 0}, false},
      {"tall content, dragged mostly sideways", {375, 3000}, {100, 50}, false},
      {"tall content, dragged mostly down", {375, 3000}, {50, 100}, true},
      {"wide content, dragged sideways", {3000, 600}, {-100, 0}, true},
      {"wide content, dragged up", {3000, 600}, {0, -100}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sv = std::make_shared<UIScrollView>(CGRect{{0, 100}, {375, 600}});
    sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
    sv->setContentSize(c.content);
    sv->setContentOffset({c.content.width > 375 ? 1000.0 : 0.0, c.content.height > 600 ? 1000.0 : 0.0});
    auto calls = std::make_shared<ScrollLog>();
    sv->setDelegate(calls);
    rootView->addSubview(sv);
    driver.drag({{187, 400}, {187 + c.drag.dx, 400 + c.drag.dy}}, 0.5);
    EXPECT_EQ(!calls->calls.empty() && calls->calls.front() == "willBeginDragging", c.drags);
    sv->removeFromSuperview();
  }
}

TEST_F(ScrollViewTest, IndicatorsShowWhileMovingInTheirStyleAndFadeAfter) {
  auto sv = std::make_shared<UIScrollView>(CGRect{{0, 100}, {375, 600}});
  sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
  sv->setContentSize({375, 2400});
  rootView->addSubview(sv);
  auto shown = [](const CALayer::Ref& l) { return l && !l->isHidden() && l->opacity() > 0; };

  // Flashing shows the bar at rest, holds it, then fades it on the clock.
  sv->flashScrollIndicators();
  auto bar = sv->verticalScrollIndicatorLayer();
  ASSERT_TRUE(shown(bar));
  EXPECT_TRUE(sv->subviews().empty());  // a layer, not a subview
  driver.advance(0.5 + 0.125);
  EXPECT_TRUE(shown(bar));
  EXPECT_GT(bar->opacity(), 0.3);
  EXPECT_LT(bar->opacity(), 0.7);
  driver.advance(0.2);
  EXPECT_FALSE(shown(bar));

  // An animated offset shows it until a moment after the animation.
  sv->setContentOffset({0, 1200}, true);
  driver.advance(0.15);
  EXPECT_TRUE(shown(bar));
  driver.advance(0.3);
  EXPECT_TRUE(shown(bar));
  EXPECT_NEAR(bar->frame().origin.y, 1200 + 3 + (600 - 6 - bar->frame().size.height) * 1200 / 1800, 0.01);
  driver.advance(1);
  EXPECT_FALSE(shown(bar));

  // Styles and insets.
  struct Case {
    UIScrollViewIndicatorStyle style;
    CGFloat white, alpha;
  };
  const Case cases[] = {
      {UIScrollViewIndicatorStyleDefault, 0, 0.35},
      {UIScrollViewIndicatorStyleBlack, 0, 0.5},
      {UIScrollViewIndicatorStyleWhite, 1, 0.5},
  };
  sv->setContentOffset({0, 0});
  sv->setScrollIndicatorInsets({50, 0, 100, 10});
  for (const auto& c : cases) {
    sv->setIndicatorStyle(c.style);
    sv->flashScrollIndicators();
    const auto& comps = bar->backgroundColor()->components();
    EXPECT_EQ(comps.front(), c.white) << c.style;
    EXPECT_EQ(comps.back(), c.alpha) << c.style;
    EXPECT_EQ(bar->frame().origin.y, 50 + 3) << c.style;
    EXPECT_EQ(bar->frame().origin.x, 375 - 10 - 3 - 3) << c.style;
  }
  driver.advance(1);

  // Length: the visible share of the 594-point track, at least 36; pulled
  // past an edge the bar shortens by as much, down to 6.
  struct Length {
    CGFloat content, offset, length;
  };
  const Length lengths[] = {{2400, 0, 148.5}, {60000, 0, 36}, {2400, -40, 108.5}, {2400, -500, 6}};
  sv->setScrollIndicatorInsets({});
  for (const auto& l : lengths) {
    sv->setContentSize({375, l.content});
    sv->setContentOffset({0, l.offset});
    sv->flashScrollIndicators();
    EXPECT_DOUBLE_EQ(bar->frame().size.height, l.length) << l.content << " at " << l.offset;
  }
  sv->setContentSize({375, 2400});
  sv->setContentOffset({0, 0});
  driver.advance(1);

  // Only the axes that scroll and are allowed show a bar.
  auto pages = pager();
  driver.drag({{300, 350}, {100, 350}}, 0.3);
  EXPECT_TRUE(shown(pages->horizontalScrollIndicatorLayer()));
  EXPECT_FALSE(shown(pages->verticalScrollIndicatorLayer()));
  EXPECT_EQ(pages->horizontalScrollIndicatorLayer()->frame().size.width, (375 - 6) / 4.0);
  driver.advance(2);
  EXPECT_FALSE(shown(pages->horizontalScrollIndicatorLayer()));
  pages->setShowsHorizontalScrollIndicator(false);
  driver.drag({{300, 350}, {100, 350}}, 0.3);
  EXPECT_FALSE(shown(pages->horizontalScrollIndicatorLayer()));
}

}  // namespace

namespace {
// A scroll view that, like a banner that re-tiles its layout, hooks every
// offset change by overriding the setter.
struct HookedScrollView : UIScrollView {
  using UIScrollView::UIScrollView;
  using UIScrollView::setContentOffset;
  std::vector<CGPoint> seen;
  void setContentOffset(CGPoint p) override {
    UIScrollView::setContentOffset(p);
    seen.push_back(contentOffset());
  }
};
}  // namespace

TEST_F(ScrollViewTest, OverriddenSetterSeesDragsAnimationsAndJumps) {
  auto sv = std::make_shared<HookedScrollView>(CGRect{{0, 200}, {375, 300}});
  sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
  sv->setContentSize({375, 3000});
  rootView->addSubview(sv);

  sv->setContentOffset({0, 100}, false);  // the two-argument form still reaches the override
  ASSERT_EQ(sv->seen.size(), 1u);
  EXPECT_EQ(sv->seen.back(), (CGPoint{0, 100}));

  sv->seen.clear();
  driver.drag({{200, 450}, {200, 350}}, 1.0);
  ASSERT_FALSE(sv->seen.empty());
  EXPECT_GT(sv->seen.back().y, 150);  // dragged up by about 100

  sv->seen.clear();
  sv->setContentOffset({0, 900}, true);
  driver.advance(0.5);
  ASSERT_GT(sv->seen.size(), 2u);  // every step of the animation
  EXPECT_EQ(sv->seen.back(), (CGPoint{0, 900}));
}

TEST_F(ScrollViewTest, ContentOffsetIsObservableWithOldAndNewValues) {
  auto sv = pager();
  std::vector<std::pair<CGPoint, CGPoint>> changes;
  int scrollsWhenHeard = -1;
  auto token = sv->observe("contentOffset", NSKeyValueObservingOptionOld | NSKeyValueObservingOptionNew,
                           [&](const std::string& key, NSKeyValueObservable*, const NSKeyValueChange& c) {
                             EXPECT_EQ(key, "contentOffset");
                             ASSERT_TRUE(c.oldAs<CGPoint>() && c.newAs<CGPoint>());
                             changes.push_back({*c.oldAs<CGPoint>(), *c.newAs<CGPoint>()});
                             scrollsWhenHeard = log->scrolls;
                           });
  sv->setContentOffset({375, 0});
  sv->setContentOffset({375, 0});  // no change, no report
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].first, (CGPoint{0, 0}));
  EXPECT_EQ(changes[0].second, (CGPoint{375, 0}));
  EXPECT_EQ(scrollsWhenHeard, log->scrolls);  // heard after the delegate's didScroll

  // A paging swipe reports each step, each old value the previous new one.
  changes.clear();
  driver.drag({{300, 350}, {100, 350}}, 0.3);
  driver.advance(1.0);
  ASSERT_GT(changes.size(), 3u);
  for (size_t i = 1; i < changes.size(); ++i) EXPECT_EQ(changes[i].first, changes[i - 1].second);
  EXPECT_EQ(changes.back().second, (CGPoint{750, 0}));

  token->invalidate();
  changes.clear();
  sv->setContentOffset({0, 0});
  EXPECT_TRUE(changes.empty());
}

namespace {
// A vertical scroll view with a horizontal paging strip inside it, 100
// points down its content (on screen from y 200 to 400).
struct Nested {
  std::shared_ptr<UIScrollView> outer, strip;
  explicit Nested(const UIView::Ref& root) {
    outer = std::make_shared<UIScrollView>(CGRect{{0, 100}, {375, 600}});
    outer->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
    outer->setContentSize({375, 2000});
    strip = std::make_shared<UIScrollView>(CGRect{{0, 100}, {375, 200}});
    strip->setContentSize({375 * 3, 200});
    strip->setPagingEnabled(true);
    outer->addSubview(strip);
    root->addSubview(outer);
  }
};
}  // namespace

TEST_F(ScrollViewTest, DragsGoToTheScrollViewThatCanScrollTheirWay) {
  struct Case {
    const char* name;
    std::vector<CGPoint> path;
    CGFloat outerAtLeast, outerAtMost, stripX;
  } cases[] = {
      // (the outer view goes on a little after the finger lifts)
      {"vertical on the strip scrolls the outer view", {{187, 380}, {187, 230}}, 140, 400, 0},
      {"horizontal on the strip turns its page", {{300, 300}, {80, 300}}, 0, 0, 375},
      {"vertical beside the strip", {{187, 600}, {187, 450}}, 140, 400, 0},
  };
  for (const auto& c : cases) {
    Nested n(rootView);
    driver.drag(c.path, 1.0);
    driver.advance(2);
    EXPECT_GE(n.outer->contentOffset().y, c.outerAtLeast) << c.name;
    EXPECT_LE(n.outer->contentOffset().y, c.outerAtMost) << c.name;
    EXPECT_EQ(n.outer->contentOffset().x, 0) << c.name;
    EXPECT_EQ(n.strip->contentOffset(), (CGPoint{c.stripX, 0})) << c.name;
    n.outer->removeFromSuperview();
  }
}

TEST_F(ScrollViewTest, TheWheelScrollsTheInnermostViewThatCanMoveThatWay) {
  Nested n(rootView);
  // Down over the strip: the strip cannot go down, the outer view can.
  EXPECT_TRUE(driver.scrollWheel({187, 300}, 3));
  EXPECT_EQ(n.outer->contentOffset(), (CGPoint{0, 3 * UIWheelNotchPoints}));
  EXPECT_EQ(n.strip->contentOffset(), CGPointZero);
  // Sideways over the strip a quarter notch is the strip's (the outer view
  // does not scroll), but only a whole notch turns its page.
  EXPECT_TRUE(driver.scrollWheel({187, 200}, 0, 0.25));
  driver.advance(1);
  EXPECT_EQ(n.strip->contentOffset(), CGPointZero);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(driver.scrollWheel({187, 200}, 0, 0.25));
  driver.advance(1);
  EXPECT_EQ(n.strip->contentOffset(), (CGPoint{375, 0}));
  // Past the end the offset stops at the edge; once there, nothing moves.
  EXPECT_TRUE(driver.scrollWheel({187, 600}, 100));
  EXPECT_EQ(n.outer->contentOffset(), n.outer->maxContentOffset());
  EXPECT_FALSE(driver.scrollWheel({187, 600}, 1));
  EXPECT_FALSE(driver.scrollWheel({187, 50}, 1)) << "no scroll view above the outer one";
}

namespace {
// A delegate that, at one of its callbacks, takes the scroll view off the
// screen and lets go of the last reference to it.
struct LettingGo : UIScrollViewDelegate {
  std::shared_ptr<UIScrollView> held;
  std::string at;
  void maybeLetGo(const char* callback) {
    if (at != callback || !held) return;
    held->removeFromSuperview();
    held = nullptr;
  }
  void scrollViewWillBeginDragging(UIScrollView*) override { maybeLetGo("willBeginDragging"); }
  void scrollViewDidScroll(UIScrollView*) override { maybeLetGo("didScroll"); }
  void scrollViewDidEndDragging(UIScrollView*, bool) override { maybeLetGo("didEndDragging"); }
  void scrollViewDidEndDecelerating(UIScrollView*) override { maybeLetGo("didEndDecelerating"); }
};

TEST_F(ScrollViewTest, ADelegateMayLetGoOfTheViewFromItsCallbacksMidDrag) {
  for (const char* at : {"willBeginDragging", "didScroll", "didEndDragging", "didEndDecelerating"}) {
    auto d = std::make_shared<LettingGo>();
    d->at = at;
    auto sv = std::make_shared<UIScrollView>(CGRect{{0, 100}, {375, 600}});
    sv->setContentSize({375, 3000});
    sv->setDelegate(d);
    rootView->addSubview(sv);
    d->held = sv;
    std::weak_ptr<UIScrollView> weak = sv;
    sv = nullptr;
    driver.drag({{187, 600}, {187, 400}}, 0.1);  // a flick: it decelerates after
    driver.advance(5);
    EXPECT_TRUE(weak.expired()) << at;
    EXPECT_EQ(d->held, nullptr) << at;
  }
}

}  // namespace
