/*
 * Drives RQCenterCustomSlider with injected touches and checks its values, frames, colours,
 * haptics and tip bubble. A test gets a slider from the fixture, aims touches with at() and kMidY,
 * which turn a 0 to 1 position into screen points, and reads back value(), innerValue() and view
 * frames. The slider's blocks write to log and continued, which together with the fixture's event
 * count show what a touch reported. Frames follow a value change only after a layout pass, so
 * tests call layoutIfNeeded() or let the driver go idle before reading them. Loops that show
 * several sliders remove each one before showing the next.
 */
#include "app/foundation/RQCenterCustomSlider.h"
#include "app/foundation/ZBinding.h"
#include "app/foundation/tests/SliderFixture.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/testing/UITestDriver.h"
#include "platform/ui/UIViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace {

// Sliders across the screen at y 300: the groove runs from x 12 to 363.
constexpr CGFloat kTop = kSliderTop, kGrooveX = 12, kGrooveW = 351;
// Position 0 gives x 12, 0.5 gives 187.5 and 1 gives 363. Positions outside 0 to 1 are allowed and
// land beyond the groove: 1.3 gives 468.3, which tests use to drag past an end. The mapping does
// not hold for a slider with min or max labels, whose groove is shorter.
CGFloat at(double position) { return kGrooveX + position * kGrooveW; }
// The slider is 44 points high, so this is its middle, where the groove and the thumb's centre
// lie.
constexpr CGFloat kMidY = kTop + 22;

// The blocks installed here hold the fixture's this pointer, so sliders may log only while their
// test runs. The logs keep growing across all sliders of one test; that is why tests look at
// log.back() or clear the log first.
class SliderTest : public SliderScreenTest {
 protected:
  // A 0 to 100 slider on the screen, logging its blocks and value-changed events.
  std::shared_ptr<RQCenterCustomSlider> slider(RQSliderLayout layout = {}, double defaultValue = 0, double value = 0) {
    // The value is set before the blocks are installed, so the starting value cannot show up in
    // the logs. The outer lambda captures the parameters by reference, while the stored blocks
    // capture only this and so stay valid after slider() returns.
    return showSlider(layout, defaultValue, [&](RQCenterCustomSlider& s) {
      s.setValue(value);
      // int() cuts the fraction, so 46.9 is logged as 46 and a value a hair under 28 as 27. Tests
      // of whole units rely on that strictness.
      s.beginEvent = [this](double v) { log.push_back("begin " + std::to_string(int(v))); };
      s.stepEvent = [this](double v) { log.push_back("step " + std::to_string(int(v))); };
      s.continueEvent = [this](double v) { continued.push_back(v); };
      s.endEvent = [this](double v) { log.push_back("end " + std::to_string(int(v))); };
    });
  }
  // Down on the thumb, along to the position, up.
  void dragTo(const std::shared_ptr<RQCenterCustomSlider>& s, double position) {
    // Starts from innerValue() rather than value(), so the touch lands on the thumb for shifted
    // and inverted ranges too. Starting on the thumb also keeps a slider that steps on taps from
    // treating the touch as a step.
    driver.drag({{at(s->innerValue()), kMidY}, {at(position), kMidY}});
  }

  std::vector<std::string> log;
  // Kept apart from log and uncut, so that the number of moves does not disturb the begin, step
  // and end sequence and fractions can still be compared.
  std::vector<double> continued;
};

TEST_F(SliderTest, ValuesClampAndInvertedSlidersStillStartOnTheLeft) {
  auto s = slider();
  s->setValue(150);
  EXPECT_EQ(s->value(), 100);
  EXPECT_EQ(s->innerValue(), 1);
  driver.runUntilIdle();
  EXPECT_DOUBLE_EQ(s->mThumbView()->center().x, kGrooveX + kGrooveW) << "the thumb at the right end";
  s->setMinimumValue(10);
  s->setMaximumValue(0);
  EXPECT_TRUE(s->isInverted());
  s->setValue(3);
  // The left end is the minimum even when it is the larger number: (3 - 10) / (0 - 10) = 0.7. By
  // the same formula the default of 0 would sit at 1, so the 0 expected below shows that an
  // inverted range is handled apart.
  EXPECT_DOUBLE_EQ(s->innerValue(), 0.7);
  EXPECT_DOUBLE_EQ(s->normalizedDefault(), 0) << "no default position on an inverted range";
}

TEST_F(SliderTest, ReleasingSnapsToWholeUnitsHalvesAwayFromZero) {
  struct Case {
    double position;
    // 0.4567 is 45.67 and rounds to 46; 0.0049 is 0.49 and rounds to 0; 1.2 is held at the end.
    // 0.125 is exactly 12.5, and its x of 55.875 is exact in binary as well, so it really tests
    // the half: away from zero gives 13, where rounding to even would give 12.
    double value;
  } cases[] = {{0.4567, 46}, {0.125, 13}, {0.0049, 0}, {1.2, 100}};
  for (const auto& c : cases) {
    auto s = slider();
    dragTo(s, c.position);
    EXPECT_DOUBLE_EQ(s->value(), c.value) << c.position;
    // The snap moves the thumb's position as well as the value: 0.4567 becomes 0.46. It happens
    // before the end block runs, which therefore already gets the whole number.
    EXPECT_DOUBLE_EQ(s->innerValue(), c.value / 100) << c.position;
    EXPECT_EQ(log.back(), "end " + std::to_string(int(c.value)));
    s->removeFromSuperview();
  }
}

// The whole part of the value is what the edit and compress screens use: a whole unit must not
// read as the one below it (k / 99 × 99 is a hair under k for some k).
TEST_F(SliderTest, EveryWholeUnitReadsAsItself) {
  auto s = slider();
  for (const auto& [lo, hi] : {std::pair{0.0, 100.0}, std::pair{1.0, 100.0}, std::pair{-10.0, 10.0}}) {
    s->setMinimumValue(lo);
    s->setMaximumValue(hi);
    for (int k = 0; k <= int(hi - lo); ++k) {
      s->setInnerValue(k / (hi - lo));  // where the release snap leaves it
      // An exact comparison on purpose. A value one rounding error below 28 would pass
      // EXPECT_DOUBLE_EQ and still read as 27 once its fraction is cut. The 1 to 100 range has 99
      // units, so most of its positions are inexact fractions.
      EXPECT_EQ(s->value(), lo + k) << lo << " to " << hi << ", unit " << k;
      s->layoutIfNeeded();
      EXPECT_EQ(s->mTipLabel()->text(), std::to_string(int(lo) + k)) << lo << " to " << hi << ", unit " << k;
    }
  }
  // Released by hand on the compress screen's 1 to 100 scale at 28.
  s->setMinimumValue(1);
  s->setMaximumValue(100);
  // Unit 27 counted from a minimum of 1 is 28. The log cuts fractions, so "end 28" appears only if
  // the released value is not below 28.
  dragTo(s, 27.0 / 99);
  EXPECT_EQ(log.back(), "end 28");
}

// The default 50 sits at position 0.5, and the cases lie 0.0099, 0.005 or 0.011 away from it.
// Either the centre point or enableDefaultDamping turns the pull on, but the latter has no effect
// while the default mark is hidden, as the last case shows.
TEST_F(SliderTest, DampingSnapsOntoTheDefaultWithinOneHundredth) {
  struct Case {
    const char* what;
    RQSliderLayout layout;
    bool enableDefaultDamping;
    double position;
    bool damped;
    bool showMark = true;
  } cases[] = {
      {"centre point, inside", {true, false, false, false}, false, 0.5 + 0.0099, true},
      {"centre point, outside", {true, false, false, false}, false, 0.5 + 0.011, false},
      {"default damping, inside", {}, true, 0.5 - 0.0099, true},
      {"default damping, outside", {}, true, 0.5 - 0.011, false},
      {"no damping", {}, false, 0.5 + 0.005, false},
      {"default damping without the mark", {}, true, 0.5 + 0.005, false, false},
  };
  for (const auto& c : cases) {
    auto s = slider(c.layout, 50, 20);
    s->enableDefaultDamping = c.enableDefaultDamping;
    s->setShowDefaultValueIndicator(c.showMark);
    UIEventInjector finger;
    finger.begin({{at(0.2), kMidY}});
    // A stop at 0.35, well outside the band, makes the last move arrive from a free drag. The
    // checks below must come before finger.end(): the release rounds to whole units and would turn
    // 0.511 into 0.51.
    finger.move({{at(0.35), kMidY}});
    finger.move({{at(c.position), kMidY}});
    EXPECT_EQ(s->isDamping(), c.damped) << c.what;
    if (c.damped) {
      EXPECT_EQ(s->innerValue(), 0.5) << c.what << ": exactly on the default";
    } else {
      EXPECT_DOUBLE_EQ(s->innerValue(), c.position) << c.what;
    }
    finger.end();
    driver.runUntilIdle();
    s->removeFromSuperview();
  }
}

TEST_F(SliderTest, FilterRangeIgnoresSmallChangesButNotTheEnds) {
  auto s = slider({}, 0, 50);
  s->filterRange = 5;
  // From 50 to 53 is a change of 3, below the filter's 5, so the value stays. The release still
  // sends its one value-changed event and the continue block still runs, so neither is proof that
  // the value moved.
  dragTo(s, 0.53);
  EXPECT_EQ(s->value(), 50);
  EXPECT_EQ(changes, 1) << "only the release's event: the drag itself changed nothing";
  ASSERT_FALSE(continued.empty());
  for (double v : continued) EXPECT_EQ(v, 50) << "the continue block runs with the unchanged value";
  UIEventInjector finger;
  finger.begin({{at(0.5), kMidY}});
  finger.move({{at(0.56), kMidY}});
  finger.end();
  driver.runUntilIdle();
  EXPECT_EQ(s->value(), 56) << "a change of 6 passes";
  s->setValue(50);
  // The thumb takes its new place only at the next layout, and dragTo() aims at where the value
  // says it is. Going idle first makes the two agree.
  driver.runUntilIdle();
  dragTo(s, 1.3);
  EXPECT_EQ(s->value(), 100) << "the very end is never filtered";
  // The start is only 3 units away, less than filterRange, so the drag can reach 0 only because
  // the ends are exempt from the filter.
  s->setValue(3);
  driver.runUntilIdle();
  dragTo(s, -0.3);
  EXPECT_EQ(s->value(), 0) << "nor the very start";
}

TEST_F(SliderTest, ATapBesideTheThumbStepsOneUnit) {
  auto s = slider({false, true, false, false}, 0, 50);
  driver.tap({at(0.8), kMidY});
  EXPECT_DOUBLE_EQ(s->value(), 51);
  // The begin block already reports 51, so the step is applied before the blocks run. A tap gives
  // all three blocks in this order but a single value-changed event.
  EXPECT_EQ(log, (std::vector<std::string>{"begin 51", "step 51", "end 51"}));
  EXPECT_EQ(changes, 1);
  log.clear();
  driver.tap({at(0.1), kMidY});
  EXPECT_DOUBLE_EQ(s->value(), 50) << "towards the tap";

  // Within 15 points beside the thumb a touch starts a drag instead.
  log.clear();
  const CGFloat thumbRight = s->mThumbView()->frame().origin.x + s->mThumbView()->frame().size.width;
  // The thumb at 50 ends at x 195.5, so the touch is at 209.5, inside the 15-point margin. Two log
  // entries mean begin and end with no step between them.
  driver.tap({thumbRight + 14, kMidY});
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(log.front().substr(0, 5), "begin");
  EXPECT_EQ(log.back().substr(0, 3), "end");

  s->disableStepEvent = true;
  log.clear();
  driver.tap({at(0.9), kMidY});
  EXPECT_EQ(s->value(), 90) << "without stepping a tap is a short drag";
}

TEST_F(SliderTest, LimitedTrackingRefusesAFarTouch) {
  auto s = slider({}, 0, 50);
  s->isLimitThumbTracking = true;
  // The touch starts far from the thumb and is refused as a whole: moving on does not pick the
  // thumb up later, and neither the blocks nor the value-changed event fire.
  driver.drag({{at(0.9), kMidY}, {at(0.95), kMidY}});
  EXPECT_EQ(s->value(), 50);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(changes, 0);
  // 20 points from the centre is 12 beyond the thumb's edge, as the thumb is 16 wide, so the touch
  // is accepted.
  driver.drag({{at(0.5) + 20, kMidY - 7}, {at(0.6), kMidY}});
  EXPECT_EQ(s->value(), 60) << "within 15 points beside and 8 above the thumb";
}

TEST_F(SliderTest, TheHapticPlaysOncePerEntryIntoTheBand) {
  auto s = slider({}, 50, 20);
  s->setEnableImpactFeedback(true);
  UIEventInjector finger;
  finger.begin({{at(0.2), kMidY}});
  // The band reaches 0.01 to each side of 0.5. 0.495 enters it and plays once, 0.5 and 0.505 stay
  // inside and are silent, 0.6 leaves, and 0.509 enters again for the second impact.
  for (double p : {0.3, 0.495, 0.5, 0.505, 0.6, 0.509, 0.4, 0.42}) finger.move({{at(p), kMidY}});
  finger.end();
  driver.runUntilIdle();
  int impacts = 0;
  for (const auto& r : UIFeedbackGenerator_recorded()) impacts += r == "impact light";
  EXPECT_EQ(impacts, 2);

  UIFeedbackGenerator_resetForTests();
  finger.begin({{at(0.2), kMidY}});
  // The finger jumps from one side of the band to the other without a touch inside it. Only the
  // positions delivered count, not the path between them, so nothing plays.
  for (double p : {0.489, 0.511, 0.3}) finger.move({{at(p), kMidY}});
  finger.end();
  driver.runUntilIdle();
  EXPECT_TRUE(UIFeedbackGenerator_recorded().empty()) << "0.011 from the default is outside the band";
  finger.begin({{at(0.3), kMidY}});
  for (double p : {0.495, 0.515, 0.505}) finger.move({{at(p), kMidY}});
  finger.end();
  driver.runUntilIdle();
  EXPECT_EQ(UIFeedbackGenerator_recorded().size(), 2u) << "0.015 away has left the band";
}

TEST_F(SliderTest, TheTipShowsTheValueTruncatedAboveTheThumb) {
  auto s = slider();
  s->setValue(46.9);
  s->layoutIfNeeded();
  EXPECT_EQ(s->mTipLabel()->text(), "46");
  s->setMinimumValue(-10);
  s->setMaximumValue(10);
  // Truncation goes towards zero, so -3.7 shows as -3; rounding down would show -4.
  s->setValue(-3.7);
  s->layoutIfNeeded();
  EXPECT_EQ(s->mTipLabel()->text(), "-3");

  EXPECT_TRUE(s->mTipImageView()->isHidden());
  UIEventInjector finger;
  finger.begin({{at(s->innerValue()), kMidY}});
  finger.move({{at(0.7), kMidY}});
  driver.runUntilIdle();
  const CGRect tip = s->mTipImageView()->frame(), thumb = s->mThumbView()->frame();
  EXPECT_FALSE(s->mTipImageView()->isHidden());
  EXPECT_EQ(tip.size, CGSizeMake(33, 42));
  // The thumb's top is at y 14, so the bubble spans -36 to 6 and sticks out above the slider's own
  // bounds.
  EXPECT_DOUBLE_EQ(CGRectGetMaxY(tip), thumb.origin.y - 8);
  EXPECT_DOUBLE_EQ(CGRectGetMidX(tip), CGRectGetMidX(thumb));
  finger.end();
  // 0.6 s after the lift is halfway through the fade, which runs from 0.5 to 0.7 s, so the bubble
  // is still present. The next 0.15 s pass its end.
  driver.advance(0.6);
  EXPECT_FALSE(s->mTipImageView()->isHidden()) << "the bubble fades from 0.5 s after the lift";
  driver.advance(0.15);
  EXPECT_TRUE(s->mTipImageView()->isHidden()) << "over 0.2 s";
  driver.advance(0.2);
  EXPECT_TRUE(s->mTipImageView()->isHidden());
}

TEST_F(SliderTest, AnEmptyRangeMovesNothing) {
  // Centre dot, tip image and haptics are all on, so damping, stepping and feedback each meet a
  // range of length zero. The default of 5 equals both ends and still gets no mark.
  auto s = slider({true, true, false, false}, 5, 0);
  s->setEnableImpactFeedback(true);
  s->setMinimumValue(5);
  s->setMaximumValue(5);
  s->setValue(7);
  EXPECT_EQ(s->innerValue(), 0);
  EXPECT_EQ(s->value(), 5);
  dragTo(s, 0.7);
  EXPECT_EQ(s->innerValue(), 0);
  // One unit is 1 / (maximum - minimum) of the groove, which would be a division by zero here; the
  // step has to leave the position at 0.
  driver.tap({at(0.9), kMidY});
  EXPECT_EQ(s->innerValue(), 0);
  driver.runUntilIdle();
  EXPECT_TRUE(std::isfinite(s->mThumbView()->frame().origin.x));
  EXPECT_TRUE(std::isfinite(s->trackView()->frame().size.width));
  EXPECT_TRUE(UIFeedbackGenerator_recorded().empty());
  EXPECT_FALSE(s->initialValueFlagView()->superview()) << "no default mark on an empty range";
  EXPECT_EQ(s->normalizedDefault(), 0);
}

// Values that are no numbers, or ends that are none: the slider keeps a
// position it can draw and a value inside its range.
TEST_F(SliderTest, NonNumbersNeverReachThePosition) {
  // NaN needs handling of its own, since comparisons with it are false and a plain clamp can let
  // it through. It is expected to give the minimum, while the infinities and 1e308 go to the
  // nearer end.
  auto s = slider({true, true, false, false}, 50, 40);
  struct Case {
    const char* what;
    double value;
    double expectedValue;
  } cases[] = {{"NaN", NAN, 0}, {"+inf", INFINITY, 100}, {"-inf", -INFINITY, 0}, {"huge", 1e308, 100},
               {"tiny negative", -1e-300, 0}};
  for (const Case& c : cases) {
    s->setValue(c.value);
    EXPECT_TRUE(std::isfinite(s->innerValue())) << c.what;
    EXPECT_GE(s->innerValue(), 0) << c.what;
    EXPECT_LE(s->innerValue(), 1) << c.what;
    EXPECT_DOUBLE_EQ(s->value(), c.expectedValue) << c.what;
    driver.runUntilIdle();
    EXPECT_TRUE(std::isfinite(s->mThumbView()->frame().origin.x)) << c.what;
    EXPECT_TRUE(std::isfinite(s->trackView()->frame().size.width)) << c.what;
  }
  // Ends that are not numbers make an empty range: the thumb sits on the left.
  for (double end : {double(NAN), double(INFINITY)}) {
    // With an infinite maximum, 30 / infinity is a harmless 0, but 0 × infinity on the way back is
    // NaN. So the position is checked both after setValue() and after a drag.
    s->setMaximumValue(end);
    s->setValue(30);
    EXPECT_TRUE(std::isfinite(s->innerValue())) << end;
    driver.runUntilIdle();
    EXPECT_TRUE(std::isfinite(s->mThumbView()->frame().origin.x)) << end;
    dragTo(s, 0.7);
    EXPECT_TRUE(std::isfinite(s->innerValue())) << end;
    // Restores a usable range, so the next bad end is tried from the same start.
    s->setMaximumValue(100);
  }
}

TEST_F(SliderTest, TheDefaultMarkSitsAtTheDefaultAndLightsWhenReached) {
  auto s = slider({}, 30, 10);
  const auto& mark = s->initialValueFlagView();
  ASSERT_TRUE(mark->superview());
  EXPECT_EQ(mark->frame().size, CGSizeMake(7, 7));
  EXPECT_DOUBLE_EQ(CGRectGetMidX(mark->frame()), at(0.3)) << "placed on the groove as laid out";
  CGFloat r, g, b, a;
  mark->backgroundColor()->getRed(&r, &g, &b, &a);
  EXPECT_LT(a, 1) << "not reached: the groove's colour";
  s->setValue(40);
  s->layoutIfNeeded();
  mark->backgroundColor()->getRed(&r, &g, &b, &a);
  // Green alone tells the states apart: 188 is the highlight, while the yellow of the track has
  // 207 and the grey of the groove 204.
  EXPECT_EQ(int(std::lround(g * 255)), 188) << "reached: the highlight";
  s->setValue(30);
  s->layoutIfNeeded();
  mark->backgroundColor()->getRed(&r, &g, &b, &a);
  EXPECT_EQ(int(std::lround(g * 255)), 188) << "on the default counts as reached";
  s->setShowDefaultValueIndicator(false);
  EXPECT_FALSE(s->hasInitialValueFlagView());
}

// The parts' colours as 0–255 components, alpha in hundredths: the yellow
// thumb and track on a faint grey groove, the darker yellow of a reached
// default, and the light grey of a slider that is off.
TEST_F(SliderTest, ThePartsTakeTheirColours) {
  auto s = slider({}, 30, 10);
  const auto& mark = s->initialValueFlagView();
  auto rgba = [](const UIColor::Ref& c) {
    CGFloat r, g, b, a;
    EXPECT_TRUE(c && c->getRed(&r, &g, &b, &a));
    return std::vector<long>{std::lround(r * 255), std::lround(g * 255), std::lround(b * 255), std::lround(a * 100)};
  };
  const std::vector<long> yellow{252, 207, 43, 100}, grey{204, 204, 204, 30}, reached{240, 188, 0, 100},
      off{238, 238, 238, 100};
  struct Part {
    const char* name;
    // The changes run in order on one slider, each on top of the last. The list holds the views
    // themselves, and their colours are read only after the change and a layout.
    std::function<void()> change;
    std::vector<std::pair<UIView::Ref, std::vector<long>>> colours;
  } parts[] = {
      {"on, below the default", [] {}, {{s->mThumbView(), yellow}, {s->trackView(), yellow},
                                        {s->mSliderView(), grey}, {mark, grey}}},
      {"the default reached", [&] { s->setValue(40); }, {{mark, reached}}},
      {"off", [&] { s->setEnabled(false); }, {{s->mThumbView(), off}, {s->trackView(), off}, {s->mSliderView(), grey}}},
  };
  for (const auto& p : parts) {
    SCOPED_TRACE(p.name);
    p.change();
    s->layoutIfNeeded();
    for (const auto& [view, want] : p.colours) EXPECT_EQ(rgba(view->backgroundColor()), want);
  }
}

TEST_F(SliderTest, TheBuiltPartsTakeTheirSizesAndPlaces) {
  auto bare = RQCenterCustomSlider::initWithFrame(CGRectMake(0, 0, 375, 44));
  EXPECT_EQ(bare->minimumValue(), 0);
  // A slider built directly spans 0 to 10. The 0 to 100 range used elsewhere has to be set.
  EXPECT_EQ(bare->maximumValue(), 10);
  EXPECT_EQ(bare->value(), 0);
  EXPECT_EQ(bare->intrinsicContentSize().height, 44);

  auto s = slider({}, 0, 50);
  EXPECT_EQ(s->subviews()[0], s->mSliderView()) << "the groove at the back";
  EXPECT_EQ(s->subviews()[1], s->trackView()) << "then the track";
  EXPECT_EQ(s->trackView()->tag(), 999);
  // The groove is 3 points high and centred in 44, hence y 20.5, and 375 less 12 on both sides
  // leaves 351. Half of that, 175.5, is the track at value 50, and the thumb's x is its centre
  // 187.5 less half its width.
  EXPECT_EQ(s->mSliderView()->frame(), CGRectMake(12, 20.5, 351, 3));
  EXPECT_EQ(s->trackView()->frame(), CGRectMake(12, 20.5, 175.5, 3)) << "from the left end to the thumb";
  EXPECT_EQ(s->mSliderView()->layer()->cornerRadius(), 1.5);
  EXPECT_EQ(s->trackView()->layer()->cornerRadius(), 1.5);
  EXPECT_EQ(s->mThumbView()->frame(), CGRectMake(12 + 175.5 - 8, 14, 16, 16));
  EXPECT_EQ(s->mThumbView()->layer()->cornerRadius(), 8);
  EXPECT_TRUE(s->mThumbView()->clipsToBounds());
  // The tip label is the bubble's box moved up 2.5 points.
  EXPECT_EQ(s->mTipLabel()->frame(), CGRectMake(0, -2.5, 33, 42));

  auto labelled = slider({false, false, true, true}, 0, 0);
  labelled->setMinText("0");
  labelled->setMaxText("100");
  labelled->layoutIfNeeded();
  const CGRect min = labelled->minLabel()->frame(), max = labelled->maxLabel()->frame(),
               groove = labelled->mSliderView()->frame();
  EXPECT_EQ(min.origin.x, 20);
  EXPECT_EQ(CGRectGetMaxX(max), 375 - 20);
  EXPECT_DOUBLE_EQ(groove.origin.x, CGRectGetMaxX(min) + 15);
  EXPECT_DOUBLE_EQ(CGRectGetMaxX(groove), max.origin.x - 15);
  EXPECT_DOUBLE_EQ(CGRectGetMidY(min), 22);

  s->setThumbViewSize({24, 20});
  // The new size applies at once, without a layout call in between, and the thumb loses its round
  // corners.
  EXPECT_EQ(s->mThumbView()->frame().size, CGSizeMake(24, 20));
  EXPECT_EQ(s->mThumbView()->layer()->cornerRadius(), 0);
  EXPECT_DOUBLE_EQ(CGRectGetMidX(s->mThumbView()->frame()), at(0.5)) << "still centred on the value";
}

// With the centre dot the track runs from the groove's centre (x 187.5) to the
// thumb; an inverted slider mirrors which side the value lies on.
TEST_F(SliderTest, TheCentredTrackRunsFromTheCentreToTheThumb) {
  struct Case {
    double min, max, value;
    bool hideCentre;
    CGFloat x, width;
  } cases[] = {
      {0, 100, 80, false, 187.5, 0.3 * 351},
      {0, 100, 20, false, 12 + 0.2 * 351, 0.3 * 351},
      {0, 100, 50, false, 187.5, 0},
      {0, 100, 45, false, 187.5 - 0.05 * 351, 0.05 * 351},
      {100, 0, 80, false, 12 + 0.2 * 351, 0.3 * 351},  // value 80 lies left of the centre
      {100, 0, 20, false, 187.5, 0.3 * 351},
      {0, 100, 80, true, 12, 0.8 * 351},  // centre hidden: from the left end
  };
  for (const auto& c : cases) {
    auto s = slider({true, false, false, false}, 0, 0);
    s->setMinimumValue(c.min);
    s->setMaximumValue(c.max);
    // The value goes last because setValue() clamps to the range in force at that moment. For 100
    // to 0, value 80 lies at (80 - 100) / (0 - 100) = 0.2, so the track covers x 82.2 to 187.5, a
    // width of 105.3.
    s->setValue(c.value);
    s->layoutIfNeeded();
    // Hidden only after a first layout, so the track has to change from centred to starting at the
    // left end while the dot keeps its position and size.
    s->forceHideCenterPointWithoutChangeLayout(c.hideCentre);
    s->layoutIfNeeded();
    const CGRect track = s->trackView()->frame();
    EXPECT_NEAR(track.origin.x, c.x, 1e-9) << c.min << " to " << c.max << " at " << c.value;
    EXPECT_NEAR(track.size.width, c.width, 1e-9) << c.min << " to " << c.max << " at " << c.value;
    const auto& dot = s->centerPointLayer();
    EXPECT_EQ(dot->isHidden(), c.hideCentre);
    EXPECT_EQ(dot->position(), CGPointMake(187.5, 22));
    EXPECT_EQ(dot->bounds().size, CGSizeMake(6, 6));
    EXPECT_EQ(dot->cornerRadius(), 3);
    EXPECT_TRUE(dot->masksToBounds());
    const auto& layers = s->layer()->sublayers();
    // Sublayers are drawn from back to front, so coming directly before the thumb's layer puts the
    // dot over the track and under the thumb.
    const auto thumbAt = std::find(layers.begin(), layers.end(), s->mThumbView()->layer());
    ASSERT_NE(thumbAt, layers.end());
    EXPECT_EQ(std::find(layers.begin(), layers.end(), dot) + 1, thumbAt) << "right below the thumb";
    s->removeFromSuperview();
  }
}

// Damping touches call the begin block, also while moving, with the default.
TEST_F(SliderTest, DampedTouchesReportTheDefaultThroughTheBeginBlock) {
  auto s = slider({true, false, false, false}, 50, 20);
  UIEventInjector finger;
  finger.begin({{at(0.505), kMidY}});
  EXPECT_TRUE(s->isDamping());
  EXPECT_EQ(s->value(), 50);
  finger.move({{at(0.495), kMidY}});
  finger.move({{at(0.7), kMidY}});
  // Checked before finger.end(), which would add an end entry. The second begin comes from the
  // move to 0.495, which is still in the band.
  EXPECT_EQ(log, (std::vector<std::string>{"begin 50", "begin 50"}));
  ASSERT_EQ(continued.size(), 1u) << "only the free move continues";
  EXPECT_DOUBLE_EQ(continued[0], 70);
  finger.end();
  driver.runUntilIdle();
}

// The thumb's frame grown by 15 points beside and 8 above and below decides
// between a drag and a step.
TEST_F(SliderTest, TheGrownThumbDecidesBetweenADragAndAStep) {
  struct Case {
    CGFloat dx, dy;
    double value;
  } cases[] = {
      {8 + 14.5, 0, 56},   // beside the thumb, within 15: a drag to there (50 + 22.5 / 3.51)
      {8 + 15.5, 0, 51},   // just outside: one step
      {0, -8 - 7.5, 50},   // above, within 8: a drag that stays
      {0, -8 - 8.5, 51},   // just above: a step, to the right as the box's left edge is left of the touch
      {0, 8 + 8.5, 51},
      {-8 - 15.5, 0, 49},  // left of the box: a step down
  };
  for (const auto& c : cases) {
    auto s = slider({false, true, false, false}, 0, 50);
    // With the largest offset, 16.5 points, the touch is 5.5 points inside the slider's top or
    // bottom edge. It still reaches the slider, and only the thumb's grown box decides the
    // outcome.
    driver.tap({at(0.5) + c.dx, kMidY + c.dy});
    EXPECT_EQ(std::lround(s->value()), c.value) << c.dx << ", " << c.dy;
    s->removeFromSuperview();
  }
}

TEST_F(SliderTest, AStepIsOneUnitOfAnyRange) {
  struct Case {
    // A unit is 1 divided by the length of the range, so 0 to 10 moves the position by 0.1 and 0
    // to 100 by 0.01. On the inverted range a tap to the right raises the position to 0.6 while
    // the value falls from 5 to 4.
    double min, max, value, tapAt, inner;
  } cases[] = {
      {0, 10, 5, 0.9, 0.6},
      {0, 10, 5, 0.1, 0.4},
      {10, 0, 5, 0.9, 0.6},  // inverted: still one unit towards the tap
      {0, 100, 100, 0.5, 0.99},
      {0, 100, 0, 0.5, 0.01},
  };
  for (const auto& c : cases) {
    auto s = slider({false, true, false, false}, 0, 0);
    s->setMinimumValue(c.min);
    s->setMaximumValue(c.max);
    s->setValue(c.value);
    // The tap is judged against the thumb's frame, so the thumb must first be laid out at the new
    // value.
    driver.runUntilIdle();
    driver.tap({at(c.tapAt), kMidY});
    EXPECT_NEAR(s->innerValue(), c.inner, 1e-12) << c.min << " to " << c.max << " from " << c.value;
    s->removeFromSuperview();
  }
  // Right of the thumb at 99.5 (the groove ends before the label): the step stops at the end.
  auto labelled = slider({false, true, false, true}, 0, 99.5);
  labelled->setMaxText("100");
  driver.runUntilIdle();
  // A drag to x 370 would also end at 1. Making sure that the touch is outside the thumb's margin
  // is what makes this a step, from 99.5 to 100.5 and held at 100.
  ASSERT_LT(CGRectGetMaxX(labelled->mThumbView()->frame()) + 15, 370);
  driver.tap({370, kMidY});
  EXPECT_EQ(labelled->innerValue(), 1);
  labelled->removeFromSuperview();

  auto plain = slider({}, 0, 50);
  driver.tap({at(0.9), kMidY});
  EXPECT_EQ(plain->value(), 90) << "without the tip image a tap is a short drag";
}

TEST_F(SliderTest, ATapStepShowsTheBubbleForHalfASecondThenFades) {
  auto s = slider({false, true, false, false}, 0, 50);
  UIEventInjector tap;
  tap.begin({{at(0.9), kMidY}});
  tap.end();
  EXPECT_EQ(s->value(), 51);
  EXPECT_FALSE(s->mTipImageView()->isHidden());
  EXPECT_EQ(s->mTipImageView()->alpha(), 1);
  driver.advance(0.45);
  EXPECT_EQ(s->mTipImageView()->alpha(), 1) << "the fade starts after 0.5 s";
  driver.advance(0.2);
  EXPECT_FALSE(s->mTipImageView()->isHidden()) << "and lasts 0.2 s";
  driver.advance(0.1);
  EXPECT_TRUE(s->mTipImageView()->isHidden());

  // With the value tip turned off the bubble is still unhidden during a drag but has alpha 0, so
  // isHidden() alone does not tell whether it can be seen.
  s->showTipValue = false;
  UIEventInjector finger;
  finger.begin({{at(s->innerValue()), kMidY}});
  EXPECT_EQ(s->mTipImageView()->alpha(), 0);
  finger.move({{at(0.3), kMidY}});
  EXPECT_FALSE(s->mTipImageView()->isHidden());
  EXPECT_EQ(s->mTipImageView()->alpha(), 0) << "present but transparent";
  finger.end();
  driver.runUntilIdle();
}

// floor(W × 0.088) by floor(W × 0.112), floor(W × −0.0213…) above the thumb.
TEST_F(SliderTest, TheBubbleScalesWithTheScreenWidth) {
  struct Case {
    CGFloat width;
    CGSize size;
    CGFloat margin;
  } cases[] = {{375, {33, 42}, -8},
               {414, {36, 46}, -9},
               {320, {28, 35}, -7},
               {428, {37, 47}, -10}};  // 428 × −0.0213… is −9.13, which floors to −10
  auto s = slider();
  for (const auto& c : cases) {
    // The same slider is asked after each change of screen, so both results must follow the
    // current width. 414 gives 36.4 by 46.4, cut to 36 by 46, and its margin of -8.83 is floored
    // away from zero to -9.
    UIScreen::configure({c.width, 800}, 2, {});
    EXPECT_EQ(s->tipSize(), c.size) << c.width;
    EXPECT_EQ(s->tipMargin(), c.margin) << c.width;
  }
}

struct ProminentSlider : RQCenterCustomSlider {
  using RQCenterCustomSlider::RQCenterCustomSlider;
  // Overriding this is what selects the outlined style. The shadow and the outline get different
  // colours, so a test can tell if one is used in place of the other.
  std::shared_ptr<QVSliderProminentConfig> prominent() const override {
    auto c = std::make_shared<QVSliderProminentConfig>();
    c->shadowColor = UIColor::blueColor();
    c->strokColor = UIColor::redColor();
    return c;
  }
};

TEST_F(SliderTest, TheProminentStyleOutlinesGrooveTrackThumbAndReachedMark) {
  // The fixture's slider() builds the plain class, so the range, the value and the place in the
  // view tree are set by hand here. The default mark sits at 30, above the starting value of 10.
  auto s = RQCenterCustomSlider::initWithFrame<ProminentSlider>(CGRectMake(0, kTop, 375, 44), {}, 30);
  s->setMinimumValue(0);
  s->setMaximumValue(100);
  s->setValue(10);
  root->view()->addSubview(s);
  driver.runUntilIdle();
  const auto red = UIColor::redColor()->CGColor(), blue = UIColor::blueColor()->CGColor();
  const auto& groove = s->mSliderView()->layer();
  EXPECT_TRUE(CGColorEqualToColor(groove->shadowColor(), blue));
  EXPECT_EQ(groove->shadowOffset(), CGSizeZero);
  EXPECT_EQ(groove->shadowOpacity(), 1);
  const auto& track = s->trackView()->layer();
  EXPECT_FALSE(s->trackView()->clipsToBounds());
  EXPECT_TRUE(CGColorEqualToColor(track->borderColor(), red));
  EXPECT_FLOAT_EQ(float(track->borderWidth()), 0.2f);
  EXPECT_EQ(track->cornerRadius(), 1.5);
  const auto& thumb = s->mThumbView()->layer();
  // The plain thumb clips to its bounds; here clipping would cut off the shadow that is drawn
  // outside them.
  EXPECT_FALSE(s->mThumbView()->clipsToBounds());
  EXPECT_TRUE(CGColorEqualToColor(thumb->shadowColor(), blue));
  EXPECT_TRUE(CGColorEqualToColor(thumb->borderColor(), red));
  EXPECT_FLOAT_EQ(float(thumb->borderWidth()), 0.2f);
  EXPECT_EQ(thumb->cornerRadius(), 8);
  EXPECT_EQ(thumb->shadowOpacity(), 1);
  EXPECT_EQ(thumb->shadowRadius(), 4);
  EXPECT_EQ(thumb->shadowOffset(), CGSizeZero);

  const auto& mark = s->initialValueFlagView();
  EXPECT_TRUE(CGColorEqualToColor(mark->layer()->borderColor(), UIColor::clearColor()->CGColor())) << "not reached";
  s->setValue(40);
  s->layoutIfNeeded();
  EXPECT_FALSE(mark->clipsToBounds());
  EXPECT_TRUE(CGColorEqualToColor(mark->layer()->borderColor(), red));
  EXPECT_FLOAT_EQ(float(mark->layer()->borderWidth()), 0.2f);
  EXPECT_EQ(mark->layer()->cornerRadius(), 3.5);
}

// Draws four sliders on one board and compares them with a stored picture: labels with a default
// mark, a centre dot, a disabled slider and one with its bubble showing. The picture depends on
// the order of layout, touch, snapshot and release below.
TEST_F(SliderTest, Golden) {
  auto board = std::make_shared<UIView>(CGRectMake(0, 100, 375, 300));
  board->setBackgroundColor(UIColor::whiteColor());
  root->view()->addSubview(board);
  auto add = [&](RQSliderLayout layout, double defaultValue, double value, CGFloat y) {
    auto s = RQCenterCustomSlider::initWithFrame(CGRectMake(0, y, 375, 44), layout, defaultValue);
    s->setMinimumValue(0);
    s->setMaximumValue(100);
    s->setValue(value);
    board->addSubview(s);
    return s;
  };
  auto labelled = add({false, false, true, true}, 30, 60, 20);
  labelled->setMinText("0");
  labelled->setMaxText("100");
  add({true, false, false, false}, 50, 80, 90);
  add({}, 40, 25, 160)->setEnabled(false);
  auto tipped = add({false, true, false, false}, 0, 46, 240);
  driver.runUntilIdle();
  UIEventInjector finger;
  // The board is offset on the screen, so at() and kMidY do not fit here and the driver supplies
  // the thumb's screen position.
  const CGPoint thumb = driver.screenCenterOf(tipped->mThumbView());
  finger.begin({thumb});
  // Two points are about 0.57 units, so the value becomes about 46.57 and the bubble still reads
  // 46.
  finger.move({{thumb.x + 2, thumb.y}});
  driver.runUntilIdle();
  // Taken while the finger is down, since the bubble fades after the lift.
  auto image = driver.snapshotImage(board);
  finger.end();
  // Written before the comparison, so the picture is there to look at when the match fails.
  UITestDriver::writePNG(image, std::string(KALMORA_BUILD_DIR) + "/foundation_slider.png");
  std::string why;
  EXPECT_TRUE(UITestDriver::matchesGolden(image, KALMORA_TESTDATA "/golden/foundation_slider.png", &why)) << why;
}

}  // namespace
