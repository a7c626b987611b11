// The scroll view's numbers, each checked on a small case worked out by
// hand: where the safe area counts, how fast a release turns a page, what a
// negative content size means.
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/testing/UITestFixture.h"

#include <string>
#include <vector>

namespace {

class ScrollRulesTest : public UITest {};

// Insets all round on the screen: the safe area goes into the content inset
// only on the axes the content scrolls along, and on the vertical one also
// when it scrolls along neither.
TEST_F(ScrollRulesTest, TheSafeAreaCountsOnTheAxesThatScroll) {
  UIScreen::configure({375, 812}, 2, UIEdgeInsetsMake(44, 30, 34, 20));
  struct Case {
    const char* name;
    CGSize content;
    UIEdgeInsets adjusted;
    CGPoint min, max;
  };
  const Case cases[] = {
      {"tall", {375, 2000}, {44, 0, 34, 0}, {0, -44}, {0, 2000 + 34 - 812}},
      {"wide", {2000, 812}, {0, 30, 0, 20}, {-30, 0}, {2000 + 20 - 375, 0}},
      {"both ways", {2000, 2000}, {44, 30, 34, 20}, {-30, -44}, {2000 + 20 - 375, 2000 + 34 - 812}},
      {"neither way", {100, 100}, {44, 0, 34, 0}, {0, -44}, {0, -44}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sv = std::make_shared<UIScrollView>(window->bounds());
    sv->setContentSize(c.content);
    rootView->addSubview(sv);
    driver.runUntilIdle();
    const UIEdgeInsets in = sv->adjustedContentInset();
    EXPECT_EQ(in.top, c.adjusted.top);
    EXPECT_EQ(in.left, c.adjusted.left);
    EXPECT_EQ(in.bottom, c.adjusted.bottom);
    EXPECT_EQ(in.right, c.adjusted.right);
    EXPECT_EQ(sv->minContentOffset(), c.min);
    EXPECT_EQ(sv->maxContentOffset(), c.max);
    sv->removeFromSuperview();
  }
}

// A content size below zero is no content at all.
TEST_F(ScrollRulesTest, ANegativeContentSizeIsEmpty) {
  auto sv = std::make_shared<UIScrollView>(CGRect{{0, 100}, {100, 100}});
  sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
  sv->setContentInset({0, 150, 0, 0});
  rootView->addSubview(sv);
  sv->setContentSize({-100, -50});
  EXPECT_EQ(sv->contentSize(), CGSizeZero);
  // The left inset alone is wider than the view: the content rests from
  // -150 to the empty content's end, 0 - 100.
  EXPECT_EQ(sv->minContentOffset(), (CGPoint{-150, 0}));
  EXPECT_EQ(sv->maxContentOffset(), (CGPoint{-100, 0}));
}

// Let go of a drag on a page: past 300 points a second it turns one page
// on from the page it started on, the way it went; slower it settles on the
// page nearest where it is.
TEST_F(ScrollRulesTest, TheReleaseSpeedDecidesWhetherAPageTurns) {
  auto sv = std::make_shared<UIScrollView>(CGRect{{0, 200}, {375, 300}});
  sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
  sv->setContentSize({375 * 4, 300});
  sv->setPagingEnabled(true);
  rootView->addSubview(sv);
  struct Case {
    const char* name;
    CGFloat start;
    CGFloat dx;  // the finger's way, points
    double seconds;
    CGFloat page;
  };
  const Case cases[] = {
      {"left at 200 a second", 375, -60, 0.3, 1},
      {"left at 400 a second", 375, -60, 0.15, 2},
      {"right at 200 a second", 375, 60, 0.3, 1},
      {"right at 400 a second", 375, 60, 0.15, 0},
      // the page it starts from is the nearest one, page 1 for 250
      {"from two thirds of the way, left at 400", 250, -60, 0.15, 2},
      // dragged back past half a page from page 2, the turn is still one page
      {"from page 2, right 250 at 833 a second", 750, 250, 0.3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sv->setContentOffset({c.start, 0});
    driver.drag({{200, 350}, {200 + c.dx, 350}}, c.seconds);
    driver.advance(1);
    EXPECT_EQ(sv->contentOffset(), (CGPoint{375 * c.page, 0}));
  }
}

// The content inset counts toward whether the content is longer than the
// view: content 80 wide in a view 100 wide scrolls sideways once the left
// and right insets add more than 20.
TEST_F(ScrollRulesTest, InsetsCountTowardWhetherTheContentScrolls) {
  struct Case {
    const char* name;
    CGSize content;
    UIEdgeInsets inset;
    CGVector wheel;  // points, the wheel's sense
    bool moves;
    CGPoint offset;
  };
  const Case cases[] = {
      {"sideways, insets make it longer", {80, 50}, {0, 10, 0, 20}, {-5, 0}, true, {-5, 0}},
      {"sideways, insets not enough", {80, 50}, {0, 10, 0, 10}, {-5, 0}, false, {-10, 0}},
      {"down, insets make it longer", {50, 80}, {10, 0, 20, 0}, {0, -5}, true, {0, -5}},
      {"down, insets not enough", {50, 80}, {10, 0, 10, 0}, {0, -5}, false, {0, -10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sv = std::make_shared<UIScrollView>(CGRect{{0, 100}, {100, 100}});
    sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
    sv->setContentSize(c.content);
    sv->setContentInset(c.inset);
    rootView->addSubview(sv);
    sv->setContentOffset(sv->minContentOffset());
    EXPECT_EQ(sv->scrollWheel(c.wheel), c.moves);
    EXPECT_EQ(sv->contentOffset(), c.offset);
    sv->removeFromSuperview();
  }
}

struct TrimmingScrollView : UIScrollView {
  using UIScrollView::UIScrollView;
  using UIScrollView::keepOffsetInsideContent;
};

// Content that shrank under an offset near its end: at rest the offset
// comes back to the new end on each axis; one still inside stays.
TEST_F(ScrollRulesTest, AtRestTheOffsetComesBackInsideContentThatShrank) {
  struct Case {
    const char* name;
    CGSize before, after;
    CGPoint offset, kept;
  };
  const Case cases[] = {
      {"narrower", {1000, 100}, {500, 100}, {900, 0}, {400, 0}},
      {"shorter", {100, 1000}, {100, 500}, {0, 900}, {0, 400}},
      {"both", {1000, 1000}, {300, 600}, {900, 900}, {200, 500}},
      {"still inside", {1000, 1000}, {800, 800}, {300, 200}, {300, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sv = std::make_shared<TrimmingScrollView>(CGRect{{0, 100}, {100, 100}});
    sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
    sv->setContentSize(c.before);
    rootView->addSubview(sv);
    sv->setContentOffset(c.offset);
    sv->setContentSize(c.after);
    sv->keepOffsetInsideContent();
    EXPECT_EQ(sv->contentOffset(), c.kept);
    sv->removeFromSuperview();
  }
  // Under a finger the drag's own spring brings it back later, not this.
  auto sv = std::make_shared<TrimmingScrollView>(CGRect{{0, 100}, {100, 100}});
  sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
  sv->setContentSize({100, 1000});
  rootView->addSubview(sv);
  sv->setContentOffset({0, 900});
  UIEventInjector f;
  f.begin({{50, 150}});
  driver.advance(0.05);
  f.move({{50, 170}});
  ASSERT_TRUE(sv->isDragging());
  const CGPoint dragged = sv->contentOffset();
  sv->setContentSize({100, 500});
  sv->keepOffsetInsideContent();
  EXPECT_EQ(sv->contentOffset(), dragged);
  f.end();
  driver.advance(1);
  EXPECT_EQ(sv->contentOffset(), (CGPoint{0, 400}));
}

// A flick at 1000 points a second glides on about 486 points at the normal
// rate, along whichever axis it went; a jump of the offset meanwhile (not
// animated) ends the glide where it put the content.
TEST_F(ScrollRulesTest, AFlickGlidesAlongItsAxisUntilAJumpStopsIt) {
  struct Case {
    const char* name;
    CGSize content;
    CGVector step;  // the finger, every 0.01 s
    bool jump;
    CGPoint from, to;  // offset at release, and at rest
  };
  const Case cases[] = {
      {"up", {375, 5000}, {0, -10}, false, {0, 1100}, {0, 1586.5}},
      {"left", {5000, 600}, {-10, 0}, false, {1100, 0}, {1586.5, 0}},
      {"up, then a jump", {375, 5000}, {0, -10}, true, {0, 1100}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sv = std::make_shared<UIScrollView>(CGRect{{0, 100}, {375, 600}});
    sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
    sv->setContentSize(c.content);
    rootView->addSubview(sv);
    sv->setContentOffset({c.content.width > 375 ? 1000.0 : 0.0, c.content.height > 600 ? 1000.0 : 0.0});
    UIEventInjector f;
    f.begin({{300, 600}});
    for (int i = 1; i <= 10; ++i) {
      driver.advance(0.01);
      f.move({{300 + c.step.dx * i, 600 + c.step.dy * i}});
    }
    f.end();
    EXPECT_EQ(sv->contentOffset(), c.from);
    if (c.jump) {
      driver.advance(0.1);
      ASSERT_TRUE(sv->isDecelerating());
      sv->setContentOffset({0, 0}, false);
      EXPECT_FALSE(sv->isDecelerating());
    }
    driver.advance(5);
    EXPECT_FALSE(sv->isDecelerating());
    EXPECT_NEAR(sv->contentOffset().x, c.to.x, 1.0);
    EXPECT_NEAR(sv->contentOffset().y, c.to.y, 1.0);
    sv->removeFromSuperview();
  }
}

// A wheel turn while an animated scroll runs goes on from where that
// scroll is headed, so quick turns add up. A pager turns from the page
// nearest its offset, one page each way, and not for a turn along the axis
// it does not scroll. With scrolling off the wheel moves nothing.
TEST_F(ScrollRulesTest, WheelTurnsGoOnFromWhereTheScrollIsHeaded) {
  struct Case {
    const char* name;
    bool paging, enabled;
    CGPoint start;
    bool animatedStart;           // the start is an animated scroll under way
    std::vector<CGVector> turns;  // points, the wheel's sense, one after another
    bool moves;                   // what each turn answers
    CGPoint offset;               // once settled
  };
  const Case cases[] = {
      {"free, during an animated scroll", false, true, {0, 500}, true, {{0, -30}}, true, {0, 530}},
      {"paging, two quick turns", true, true, {0, 0}, false, {{0, -40}, {0, -40}}, true, {0, 600}},
      {"paging, one turn back", true, true, {0, 600}, false, {{0, 40}}, true, {0, 300}},
      {"paging, from between pages", true, true, {0, 200}, false, {{0, -40}}, true, {0, 600}},
      {"paging, turned sideways", true, true, {0, 300}, false, {{-40, 0}}, false, {0, 300}},
      {"scrolling off", false, false, {0, 500}, true, {{0, -30}}, false, {0, 500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sv = std::make_shared<UIScrollView>(CGRect{{0, 100}, {375, 300}});
    sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
    sv->setContentSize({375, 3000});
    sv->setPagingEnabled(c.paging);
    rootView->addSubview(sv);
    sv->setContentOffset(c.start, c.animatedStart);
    if (c.animatedStart) driver.advance(0.1);
    sv->setScrollEnabled(c.enabled);
    for (const auto& t : c.turns) EXPECT_EQ(sv->scrollWheel(t), c.moves);
    driver.advance(1);
    EXPECT_EQ(sv->contentOffset(), c.offset);
    sv->removeFromSuperview();
  }
  // A turn at rest shows the bars for a moment, as a drag does.
  auto sv = std::make_shared<UIScrollView>(CGRect{{0, 100}, {375, 300}});
  sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
  sv->setContentSize({375, 3000});
  rootView->addSubview(sv);
  ASSERT_TRUE(sv->scrollWheel({0, -30}));
  const auto& bar = sv->verticalScrollIndicatorLayer();
  ASSERT_TRUE(bar);
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(bar->opacity(), 1);
  driver.advance(1);
  EXPECT_TRUE(bar->isHidden());
}

// A touchpad or a high-resolution wheel sends a notch in small steps: a
// pager turns a page once the steps one way add up to a notch, and starts
// adding again when turned back. Steps it cannot follow (at its last page)
// go on to the view around it.
TEST_F(ScrollRulesTest, APagerTurnsAPageForEachNotchOfSmallWheelSteps) {
  struct Case {
    const char* name;
    CGPoint start;
    std::vector<CGFloat> steps;  // points, the wheel's sense (below 0: further down)
    bool taken;                  // what each step answers
    CGFloat pageY;               // once settled
  };
  const Case cases[] = {
      {"a notch in eight steps", {0, 0}, std::vector<CGFloat>(8, -5), true, 300},
      {"seven steps, short of a notch", {0, 0}, std::vector<CGFloat>(7, -5), true, 0},
      {"a touchpad's sixty steps of two", {0, 0}, std::vector<CGFloat>(60, -2), true, 900},
      {"a notch in thirds", {0, 0}, std::vector<CGFloat>(3, -40.0 / 3), true, 300},
      // Fifteen steps of 8 eighths of a degree add up to a hair under a notch.
      {"a high-resolution wheel's fifteen steps", {0, 0}, std::vector<CGFloat>(15, -8 / 120.0 * UIWheelNotchPoints), true, 300},
      {"turned back half way", {0, 300}, {-20, 20, -20, 20}, true, 300},
      {"most of a notch on, then a notch back", {0, 300}, {-30, 40}, true, 0},
      {"back a notch from a page", {0, 600}, {10, 10, 10, 10}, true, 300},
      {"at the last page", {0, 2700}, std::vector<CGFloat>(8, -5), false, 2700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sv = std::make_shared<UIScrollView>(CGRect{{0, 100}, {375, 300}});
    sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
    sv->setContentSize({375, 3000});
    sv->setPagingEnabled(true);
    rootView->addSubview(sv);
    sv->setContentOffset(c.start);
    for (CGFloat s : c.steps) {
      EXPECT_EQ(sv->scrollWheel({0, s}), c.taken);
      driver.advance(0.01);
    }
    driver.advance(1);
    EXPECT_EQ(sv->contentOffset(), (CGPoint{0, c.pageY}));
    sv->removeFromSuperview();
  }
}

// Steps short of a notch that come while a page turns leave the turn on its
// way: it arrives a glide (0.3 s) after its notch, as it would alone.
TEST_F(ScrollRulesTest, StepsShortOfANotchLeaveAPageTurnOnItsWay) {
  auto sv = std::make_shared<UIScrollView>(CGRect{{0, 100}, {375, 300}});
  sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
  sv->setContentSize({375, 3000});
  sv->setPagingEnabled(true);
  rootView->addSubview(sv);
  for (CGFloat s : {-40.0, -5.0, -5.0, -5.0}) {
    EXPECT_TRUE(sv->scrollWheel({0, s}));
    driver.advance(0.05);
  }
  driver.advance(0.15);
  EXPECT_EQ(sv->contentOffset(), (CGPoint{0, 300}));
  sv->removeFromSuperview();
}

// A slanting drag moves the content only along the axes it scrolls, while
// the finger is still down.
TEST_F(ScrollRulesTest, ASlantingDragMovesOnlyTheAxesThatScroll) {
  struct Case {
    const char* name;
    CGSize content;
    CGPoint start;
    CGVector finger;
    CGPoint offset;
  };
  const Case cases[] = {
      {"sideways content", {375 * 4, 300}, {375, 0}, {-60, 30}, {435, 0}},
      {"tall content", {375, 3000}, {0, 1000}, {30, -60}, {0, 1060}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sv = std::make_shared<UIScrollView>(CGRect{{0, 200}, {375, 300}});
    sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
    sv->setContentSize(c.content);
    rootView->addSubview(sv);
    sv->setContentOffset(c.start);
    UIEventInjector f;
    f.begin({{200, 350}});
    for (int i = 1; i <= 6; ++i) {
      driver.advance(0.05);
      f.move({{200 + c.finger.dx * i / 6, 350 + c.finger.dy * i / 6}});
    }
    EXPECT_EQ(sv->contentOffset(), c.offset);
    f.end();
    driver.advance(2);
    sv->removeFromSuperview();
  }
}

// Let go slower than 10 points a second the content stays and the bars
// fade; faster, it glides on a little before it stops.
TEST_F(ScrollRulesTest, ASlowReleaseGlidesOnlyAbove10PointsASecond) {
  struct Log : UIScrollViewDelegate {
    std::vector<std::string> calls;
    void scrollViewDidEndDragging(UIScrollView*, bool decelerate) override {
      calls.push_back(decelerate ? "didEndDragging+decelerate" : "didEndDragging");
    }
    void scrollViewDidEndDecelerating(UIScrollView*) override { calls.push_back("didEndDecelerating"); }
  };
  struct Case {
    const char* name;
    CGFloat pointsPerStep;  // the finger's last moves, one every 0.05 s
    std::vector<std::string> calls;
    bool movesOn;
  };
  const Case cases[] = {
      {"20 a second", 1, {"didEndDragging+decelerate", "didEndDecelerating"}, true},
      {"4 a second", 0.2, {"didEndDragging"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sv = std::make_shared<UIScrollView>(CGRect{{0, 100}, {375, 600}});
    sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
    sv->setContentSize({375, 3000});
    rootView->addSubview(sv);
    sv->setContentOffset({0, 1000});
    auto log = std::make_shared<Log>();
    sv->setDelegate(log);
    UIEventInjector f;
    f.begin({{187, 600}});
    driver.advance(0.05);
    CGFloat y = 580;
    f.move({{187, y}});
    for (int i = 0; i < 4; ++i) {
      driver.advance(0.05);
      y -= c.pointsPerStep;
      f.move({{187, y}});
    }
    f.end();
    const CGFloat atRelease = sv->contentOffset().y;
    driver.advance(2);
    EXPECT_EQ(log->calls, c.calls);
    EXPECT_EQ(sv->contentOffset().y > atRelease, c.movesOn);
    ASSERT_TRUE(sv->verticalScrollIndicatorLayer());
    EXPECT_TRUE(sv->verticalScrollIndicatorLayer()->isHidden());
    sv->removeFromSuperview();
  }
}

// The bars of a 375 × 600 view, in the content's coordinates: 3 thick, 3
// in from the edges and the indicator insets, along a track that leaves
// room for the other bar when both show; as long as the share of the
// content (insets included) that shows, shortened by as much as the
// content is pulled past either end and pinned to that end; never longer
// than the track of a view too short for the shortest bar.
TEST_F(ScrollRulesTest, TheBarsFollowTheShareShownTheInsetsAndEachOther) {
  constexpr CGRect none = CGRectZero;
  struct Case {
    const char* name;
    CGFloat height;
    CGSize content;
    UIEdgeInsets inset, indicatorInset;
    CGPoint offset;
    CGRect vertical, horizontal;
  };
  const Case cases[] = {
      {"tall, at the top", 600, {375, 2400}, {}, {}, {0, 0}, {{369, 3}, {3, 148.5}}, none},
      {"pulled 40 past the top", 600, {375, 2400}, {}, {}, {0, -40}, {{369, -37}, {3, 108.5}}, none},
      {"pulled 40 past the end", 600, {375, 2400}, {}, {}, {0, 1840}, {{369, 1840 + 3 + 594 - 108.5}, {3, 108.5}},
       none},
      {"a view 40 tall", 40, {375, 2400}, {}, {}, {0, 0}, {{369, 3}, {3, 34}}, none},
      {"both ways", 600, {1500, 2400}, {}, {}, {0, 0}, {{369, 3}, {3, 588 / 4.0}}, {{3, 594}, {363 / 4.0, 3}}},
      {"indicator insets", 600, {1500, 2400}, {}, {50, 20, 100, 10}, {0, 0}, {{359, 53}, {3, 438 / 4.0}},
       {{23, 494}, {333 / 4.0, 3}}},
      {"content insets, tall", 600, {375, 1000}, {100, 0, 100, 0}, {}, {0, -100}, {{369, -97}, {3, 297}}, none},
      {"content insets, wide", 600, {475, 600}, {0, 100, 0, 100}, {}, {-100, 0}, none, {{-97, 594}, {205, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sv = std::make_shared<UIScrollView>(CGRect{{0, 100}, {375, c.height}});
    sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
    sv->setContentSize(c.content);
    sv->setContentInset(c.inset);
    sv->setScrollIndicatorInsets(c.indicatorInset);
    rootView->addSubview(sv);
    sv->setContentOffset(c.offset);
    sv->flashScrollIndicators();
    auto check = [](const CALayer::Ref& bar, CGRect want, const char* which) {
      if (want.size.width == 0) {
        EXPECT_TRUE(!bar || bar->isHidden()) << which;
        return;
      }
      ASSERT_TRUE(bar && !bar->isHidden()) << which;
      expectRect(bar->frame(), want, which);
    };
    check(sv->verticalScrollIndicatorLayer(), c.vertical, "vertical");
    check(sv->horizontalScrollIndicatorLayer(), c.horizontal, "horizontal");
    sv->removeFromSuperview();
  }
}

// The bars draw above the content, also above a subview added after them.
TEST_F(ScrollRulesTest, TheBarsDrawAboveSubviewsAddedAfterThem) {
  auto sv = std::make_shared<UIScrollView>(CGRect{{0, 100}, {100, 100}});
  sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
  sv->setContentSize({100, 1000});
  rootView->addSubview(sv);
  sv->flashScrollIndicators();
  auto cover = std::make_shared<UIView>(CGRect{{0, 0}, {100, 1000}});
  cover->setBackgroundColor(UIColor::whiteColor());
  sv->addSubview(cover);
  auto shot = driver.screenshotImage();
  ASSERT_TRUE(shot);
  NSData px = CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
  const size_t bpr = CGImageGetBytesPerRow(shot->CGImage());
  // The bar's middle on the screen, at scale 2: x 100 - 3 - 1.5, y 100 + 3 + 36 / 2.
  const uint8_t* bar = px.data() + 242 * bpr + 191 * 4;
  EXPECT_LT(bar[0], 200);
  EXPECT_LT(bar[1], 200);
  EXPECT_LT(bar[2], 200);
}

// Content that fits the view drags (at half speed, past both edges) only
// along an axis set to bounce always; otherwise the drag is not its own.
TEST_F(ScrollRulesTest, ContentThatFitsDragsOnlyAlongAnAxisThatAlwaysBounces) {
  struct Case {
    const char* name;
    bool vertical, horizontal;  // always bounce
    CGVector finger;
    CGPoint offset;  // while the finger is down
  };
  const Case cases[] = {
      {"down, bouncing vertically", true, false, {0, 100}, {0, -50}},
      {"down, not bouncing", false, false, {0, 100}, {0, 0}},
      {"sideways, bouncing sideways", false, true, {100, 0}, {-50, 0}},
      {"sideways, bouncing vertically only", true, false, {100, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sv = std::make_shared<UIScrollView>(CGRect{{0, 200}, {375, 300}});
    sv->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
    sv->setContentSize({375, 100});
    sv->setAlwaysBounceVertical(c.vertical);
    sv->setAlwaysBounceHorizontal(c.horizontal);
    rootView->addSubview(sv);
    UIEventInjector f;
    f.begin({{100, 300}});
    for (int i = 1; i <= 10; ++i) {
      driver.advance(0.05);
      f.move({{100 + c.finger.dx * i / 10, 300 + c.finger.dy * i / 10}});
    }
    EXPECT_EQ(sv->contentOffset(), c.offset);
    f.end();
    driver.advance(2);
    EXPECT_EQ(sv->contentOffset(), CGPointZero);
    sv->removeFromSuperview();
  }
}

}  // namespace
