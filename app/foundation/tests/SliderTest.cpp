#include "app/foundation/RQCenterCustomSlider.h"
#include "app/foundation/ZBinding.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/testing/UITestDriver.h"
#include "platform/ui/UIViewController.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Sliders across the screen at y 300: the groove runs from x 12 to 363.
constexpr CGFloat kTop = 300, kGrooveX = 12, kGrooveW = 351;
CGFloat at(double position) { return kGrooveX + position * kGrooveW; }
constexpr CGFloat kMidY = kTop + 22;

class SliderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetKits();
    UIKit_resetForTests();
    UIFeedbackGenerator_resetForTests();
    window = std::make_shared<UIWindow>();
    root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    window->setHidden(true);
    window = nullptr;
    resetKits();
    UIKit_resetForTests();
  }
  static void resetKits() {
    ZBinderManager::resetForTests();
    ZSkinManager::resetForTests();
  }
  // A 0 to 100 slider on the screen, logging its blocks and value-changed events.
  std::shared_ptr<RQCenterCustomSlider> slider(RQSliderLayout layout = {}, double defaultValue = 0, double value = 0) {
    auto s = RQCenterCustomSlider::initWithFrame(CGRectMake(0, kTop, 375, 44), layout, defaultValue);
    s->setMinimumValue(0);
    s->setMaximumValue(100);
    s->setValue(value);
    s->beginEvent = [this](double v) { log.push_back("begin " + std::to_string(int(v))); };
    s->stepEvent = [this](double v) { log.push_back("step " + std::to_string(int(v))); };
    s->continueEvent = [this](double v) { continued.push_back(v); };
    s->endEvent = [this](double v) { log.push_back("end " + std::to_string(int(v))); };
    s->addAction([this](UIControl*) { ++changes; }, UIControlEventValueChanged);
    root->view()->addSubview(s);
    driver.runUntilIdle();
    return s;
  }
  // Down on the thumb, along to the position, up.
  void dragTo(const std::shared_ptr<RQCenterCustomSlider>& s, double position) {
    driver.drag({{at(s->innerValue()), kMidY}, {at(position), kMidY}});
  }

  std::shared_ptr<UIWindow> window;
  std::shared_ptr<UIViewController> root;
  UITestDriver driver;
  std::vector<std::string> log;
  std::vector<double> continued;
  int changes = 0;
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
  EXPECT_DOUBLE_EQ(s->innerValue(), 0.7);
  EXPECT_DOUBLE_EQ(s->normalizedDefault(), 0) << "no default position on an inverted range";
}

TEST_F(SliderTest, ReleasingSnapsToWholeUnitsHalvesAwayFromZero) {
  struct Case {
    double position;
    double value;
  } cases[] = {{0.4567, 46}, {0.125, 13}, {0.0049, 0}, {1.2, 100}};
  for (const auto& c : cases) {
    auto s = slider();
    dragTo(s, c.position);
    EXPECT_DOUBLE_EQ(s->value(), c.value) << c.position;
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
      EXPECT_EQ(s->value(), lo + k) << lo << " to " << hi << ", unit " << k;
      s->layoutIfNeeded();
      EXPECT_EQ(s->mTipLabel()->text(), std::to_string(int(lo) + k)) << lo << " to " << hi << ", unit " << k;
    }
  }
  // Released by hand on the compress screen's 1 to 100 scale at 28.
  s->setMinimumValue(1);
  s->setMaximumValue(100);
  dragTo(s, 27.0 / 99);
  EXPECT_EQ(log.back(), "end 28");
}

TEST_F(SliderTest, DampingSnapsOntoTheDefaultWithinOneHundredth) {
  struct Case {
    const char* what;
    RQSliderLayout layout;
    bool enableDefaultDamping;
    double position;
    bool damped;
  } cases[] = {
      {"centre point, inside", {true, false, false, false}, false, 0.5 + 0.0099, true},
      {"centre point, outside", {true, false, false, false}, false, 0.5 + 0.011, false},
      {"default damping, inside", {}, true, 0.5 - 0.0099, true},
      {"default damping, outside", {}, true, 0.5 - 0.011, false},
      {"no damping", {}, false, 0.5 + 0.005, false},
  };
  for (const auto& c : cases) {
    auto s = slider(c.layout, 50, 20);
    s->enableDefaultDamping = c.enableDefaultDamping;
    UIEventInjector finger;
    finger.begin({{at(0.2), kMidY}});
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
  dragTo(s, 0.53);
  EXPECT_EQ(s->value(), 50);
  EXPECT_EQ(changes, 1) << "only the release's event: the drag itself changed nothing";
  ASSERT_FALSE(continued.empty());
  for (double v : continued) EXPECT_EQ(v, 50) << "the continue block runs with the unchanged value";
  dragTo(s, 1.3);
  EXPECT_EQ(s->value(), 100) << "the very end is never filtered";
}

TEST_F(SliderTest, ATapBesideTheThumbStepsOneUnit) {
  auto s = slider({false, true, false, false}, 0, 50);
  driver.tap({at(0.8), kMidY});
  EXPECT_DOUBLE_EQ(s->value(), 51);
  EXPECT_EQ(log, (std::vector<std::string>{"begin 51", "step 51", "end 51"}));
  EXPECT_EQ(changes, 1);
  log.clear();
  driver.tap({at(0.1), kMidY});
  EXPECT_DOUBLE_EQ(s->value(), 50) << "towards the tap";

  // Within 15 points beside the thumb a touch starts a drag instead.
  log.clear();
  const CGFloat thumbRight = s->mThumbView()->frame().origin.x + s->mThumbView()->frame().size.width;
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
  driver.drag({{at(0.9), kMidY}, {at(0.95), kMidY}});
  EXPECT_EQ(s->value(), 50);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(changes, 0);
  driver.drag({{at(0.5) + 20, kMidY - 7}, {at(0.6), kMidY}});
  EXPECT_EQ(s->value(), 60) << "within 15 points beside and 8 above the thumb";
}

TEST_F(SliderTest, TheHapticPlaysOncePerEntryIntoTheBand) {
  auto s = slider({}, 50, 20);
  s->setEnableImpactFeedback(true);
  UIEventInjector finger;
  finger.begin({{at(0.2), kMidY}});
  for (double p : {0.3, 0.495, 0.5, 0.505, 0.6, 0.509, 0.4, 0.42}) finger.move({{at(p), kMidY}});
  finger.end();
  driver.runUntilIdle();
  int impacts = 0;
  for (const auto& r : UIFeedbackGenerator_recorded()) impacts += r == "impact light";
  EXPECT_EQ(impacts, 2);
}

TEST_F(SliderTest, TheTipShowsTheValueTruncatedAboveTheThumb) {
  auto s = slider();
  s->setValue(46.9);
  s->layoutIfNeeded();
  EXPECT_EQ(s->mTipLabel()->text(), "46");
  s->setMinimumValue(-10);
  s->setMaximumValue(10);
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
  EXPECT_DOUBLE_EQ(CGRectGetMaxY(tip), thumb.origin.y - 8);
  EXPECT_DOUBLE_EQ(CGRectGetMidX(tip), CGRectGetMidX(thumb));
  finger.end();
  driver.advance(0.6);
  EXPECT_FALSE(s->mTipImageView()->isHidden()) << "the bubble fades from 0.5 s after the lift";
  driver.advance(0.2);
  EXPECT_TRUE(s->mTipImageView()->isHidden());
}

TEST_F(SliderTest, AnEmptyRangeMovesNothing) {
  auto s = slider({true, true, false, false}, 5, 0);
  s->setEnableImpactFeedback(true);
  s->setMinimumValue(5);
  s->setMaximumValue(5);
  s->setValue(7);
  EXPECT_EQ(s->innerValue(), 0);
  EXPECT_EQ(s->value(), 5);
  dragTo(s, 0.7);
  EXPECT_EQ(s->innerValue(), 0);
  driver.tap({at(0.9), kMidY});
  EXPECT_EQ(s->innerValue(), 0);
  driver.runUntilIdle();
  EXPECT_TRUE(std::isfinite(s->mThumbView()->frame().origin.x));
  EXPECT_TRUE(std::isfinite(s->trackView()->frame().size.width));
  EXPECT_TRUE(UIFeedbackGenerator_recorded().empty());
  EXPECT_FALSE(s->initialValueFlagView()->superview()) << "no default mark on an empty range";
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
  EXPECT_EQ(int(std::lround(g * 255)), 188) << "reached: the highlight";
  s->setShowDefaultValueIndicator(false);
  EXPECT_FALSE(s->hasInitialValueFlagView());
}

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
  const CGPoint thumb = driver.screenCenterOf(tipped->mThumbView());
  finger.begin({thumb});
  finger.move({{thumb.x + 2, thumb.y}});
  driver.runUntilIdle();
  auto image = driver.snapshotImage(board);
  finger.end();
  UITestDriver::writePNG(image, std::string(KALMORA_BUILD_DIR) + "/foundation_slider.png");
  std::string why;
  EXPECT_TRUE(UITestDriver::matchesGolden(image, KALMORA_TESTDATA "/golden/foundation_slider.png", &why)) << why;
}

}  // namespace
