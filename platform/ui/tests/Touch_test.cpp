/*
 * Plays scripted finger movements on buttons, views and gesture recognisers, and checks which
 * callbacks fire, in what order and with what numbers. Whole gestures come from the fixture's
 * driver; a UIEventInjector is used where a test needs its own steps or must look at the state
 * between them. Time is virtual and moves when the driver or Clock advances it, so speeds and
 * press durations can be checked as exact numbers. Handlers write to logs or captured variables
 * that are read after the gesture, and these are cleared or reset where a test goes on to another
 * gesture with the same recogniser.
 */
#include "platform/foundation/Clock.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/testing/UITestFixture.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

class TouchTest : public UITest {};

// A screen-like target for target-action.
struct Target : public NSObject {
  // Shared by the button and recogniser tests. Handlers may take the sender or nothing, and
  // addTarget accepts both forms. Recogniser entries end in the numeric state, so a test can
  // follow the states in order.
  std::vector<std::string> log;
  void up(UIButton*) { log.push_back("up"); }
  void outside() { log.push_back("outside"); }
  void down() { log.push_back("down"); }
  void pan(UIPanGestureRecognizer* g) {
    log.push_back("pan" + std::to_string(g->state()));
    // Measured in the recogniser's own view, so a transform on that view changes the numbers. One
    // translation and one velocity are stored per call, which makes back() the value at the
    // gesture's end.
    translations.push_back(g->translationInView(g->view()));
    velocities.push_back(g->velocityInView(g->view()));
  }
  void pinch(UIPinchGestureRecognizer* g) {
    log.push_back("pinch" + std::to_string(g->state()));
    scales.push_back(g->scale());
  }
  void tap(UITapGestureRecognizer*) { log.push_back("tap"); }
  std::vector<CGPoint> translations, velocities;
  std::vector<double> scales;
};

TEST_F(TouchTest, ButtonFiresOnTouchUpInsideOnly) {
  auto target = std::make_shared<Target>();
  auto b = UIButton::buttonWithType(UIButtonTypeCustom);
  b->setFrame(CGRectMake(100, 100, 80, 40));
  b->setTitle("保存", UIControlStateNormal);
  b->addTarget(target, &Target::up, UIControlEventTouchUpInside);
  b->addTarget(target, &Target::outside, UIControlEventTouchUpOutside);
  b->addTarget(target, &Target::down, UIControlEventTouchDown);
  rootView->addSubview(b);

  EXPECT_TRUE(driver.tap(driver.findByLabel("保存")));
  EXPECT_EQ(target->log, (std::vector<std::string>{"down", "up"}));
  target->log.clear();
  // Within the 70-point slop a drag still ends inside.
  driver.drag({{140, 120}, {140, 200}});
  // The button covers y from 100 to 140, so lifting at 200 is 60 points below it and still counts
  // as inside.
  EXPECT_EQ(target->log, (std::vector<std::string>{"down", "up"}));
  target->log.clear();
  driver.drag({{140, 120}, {140, 400}});
  // Lifting at 400 is 260 points below the button, far past the slop, so the same touch down now
  // ends as outside.
  EXPECT_EQ(target->log, (std::vector<std::string>{"down", "outside"}));
  EXPECT_FALSE(b->isHighlighted());
  target->log.clear();
  // Disabled: nothing.
  b->setEnabled(false);
  driver.tap({140, 120});
  EXPECT_TRUE(target->log.empty());
  // A target that is gone is not called (held weakly).
  b->setEnabled(true);
  // The weak pointer tells whether the button kept the target alive: it expires only if `target`
  // was the last owner. The tap that follows must then find nobody to call.
  std::weak_ptr<Target> weak = target;
  target = nullptr;
  EXPECT_TRUE(weak.expired());
  driver.tap({140, 120});
}

TEST_F(TouchTest, ButtonHighlightsWhileTouchedAndWinsOverParentTap) {
  auto target = std::make_shared<Target>();
  auto card = std::make_shared<UIView>(CGRectMake(0, 100, 375, 300));
  rootView->addSubview(card);
  auto tap = std::make_shared<UITapGestureRecognizer>();
  tap->addTarget(target, &Target::tap);
  card->addGestureRecognizer(tap);
  auto b = UIButton::buttonWithType(UIButtonTypeSystem);
  b->setFrame(CGRectMake(10, 10, 100, 40));
  b->addTarget(target, &Target::up, UIControlEventTouchUpInside);
  card->addSubview(b);

  // The injector leaves the finger down between begin and end, which is when the highlight can be
  // seen. The card starts at y 100 and the button at (10, 10) in it, so (60, 130) is the button's
  // centre.
  UIEventInjector f;
  f.begin({{60, 130}});
  EXPECT_TRUE(b->isHighlighted());
  f.end();
  driver.runUntilIdle();
  EXPECT_FALSE(b->isHighlighted());
  EXPECT_EQ(target->log, (std::vector<std::string>{"up"})) << "the parent's tap stays away from the button";
  target->log.clear();
  // Inside the card but clear of the button: the card's recogniser does work, so its silence
  // before was due to the button.
  driver.tap({300, 300});
  EXPECT_EQ(target->log, (std::vector<std::string>{"tap"}));
}

TEST_F(TouchTest, PanReportsTranslationVelocityAndStates) {
  auto target = std::make_shared<Target>();
  auto area = std::make_shared<UIView>(CGRectMake(0, 100, 375, 500));
  rootView->addSubview(area);
  auto pan = std::make_shared<UIPanGestureRecognizer>();
  pan->addTarget(target, &Target::pan);
  area->addGestureRecognizer(pan);

  // 100 points right and 50 down in 0.5 s of virtual time.
  driver.drag({{100, 300}, {200, 350}}, 0.5, 20);
  // Began, at least one Changed and Ended. Stopping here also keeps log[1] below within range.
  ASSERT_GE(target->log.size(), 3u);
  EXPECT_EQ(target->log.front(), "pan" + std::to_string(UIGestureRecognizerStateBegan));
  EXPECT_EQ(target->log[1], "pan" + std::to_string(UIGestureRecognizerStateChanged));
  EXPECT_EQ(target->log.back(), "pan" + std::to_string(UIGestureRecognizerStateEnded));
  const CGPoint last = target->translations.back();
  // The full 100, so the distance covered before the pan began is counted in the translation and
  // not subtracted.
  EXPECT_NEAR(last.x, 100, 1e-6);
  EXPECT_NEAR(last.y, 50, 1e-6);
  const CGPoint v = target->velocities.back();
  // 100 points in 0.5 s is 200 a second across; 50 points in the same time is 100 a second down.
  EXPECT_NEAR(v.x, 200, 1e-6);
  EXPECT_NEAR(v.y, 100, 1e-6);
  EXPECT_EQ(pan->state(), UIGestureRecognizerStatePossible) << "reset after the gesture";

  // Translation is in the view's coordinates: a scaled view sees half.
  target->log.clear();
  target->translations.clear();
  // At scale 2 each point of the view covers two on screen, so a drag of 100 must read as 50.
  area->setTransform(CGAffineTransformMakeScale(2, 2));
  driver.drag({{180, 350}, {280, 350}}, 0.5, 10);
  EXPECT_NEAR(target->translations.back().x, 50, 1e-6);

  // A small movement does not begin a pan.
  target->log.clear();
  // 5 across and 2 down is about 5.4 points, short of the 10 a pan needs to begin.
  driver.drag({{180, 350}, {185, 352}}, 0.2, 5);
  EXPECT_TRUE(target->log.empty());
}

TEST_F(TouchTest, PanSetTranslationResetsTheBase) {
  auto area = std::make_shared<UIView>(CGRectMake(0, 100, 375, 500));
  rootView->addSubview(area);
  auto pan = std::make_shared<UIPanGestureRecognizer>();
  std::vector<double> xs;
  pan->addTarget([&](UIGestureRecognizer* g) {
    auto* p = static_cast<UIPanGestureRecognizer*>(g);
    xs.push_back(p->translationInView(area).x);
    // Zeroing the translation at every call turns each reading into the step since the last one.
    // Without it the last reading would be the whole 100, which the check on xs.back() rules out.
    p->setTranslation(CGPointZero, area);
  });
  area->addGestureRecognizer(pan);
  driver.drag({{100, 300}, {200, 300}}, 0.5, 10);
  double sum = 0;
  for (double x : xs) sum += x;
  EXPECT_NEAR(sum, 100, 1e-6) << "increments add up to the whole movement";
  EXPECT_LT(xs.back(), 20);
}

TEST_F(TouchTest, PinchReportsCumulativeScale) {
  auto target = std::make_shared<Target>();
  auto area = std::make_shared<UIView>(CGRectMake(0, 100, 375, 500));
  rootView->addSubview(area);
  auto pinch = std::make_shared<UIPinchGestureRecognizer>();
  pinch->addTarget(target, &Target::pinch);
  area->addGestureRecognizer(pinch);

  driver.pinch({187, 350}, 100, 250, 0.3, 10);
  ASSERT_FALSE(target->scales.empty());
  EXPECT_EQ(target->log.front(), "pinch" + std::to_string(UIGestureRecognizerStateBegan));
  EXPECT_EQ(target->log.back(), "pinch" + std::to_string(UIGestureRecognizerStateEnded));
  EXPECT_NEAR(target->scales.back(), 2.5, 1e-9);
  target->scales.clear();
  // From 200 apart to 100 is a scale of 0.5. Had the 2.5 of the gesture before carried over, this
  // would end at 1.25.
  driver.pinch({187, 350}, 200, 100, 0.3, 10);
  EXPECT_NEAR(target->scales.back(), 0.5, 1e-9) << "each gesture starts at 1";
  // A scale set during the gesture is what the rest of it multiplies: set to
  // 2 as it begins (the fingers then 110 apart), 200 apart ends at 2 × 200 / 110.
  bool set = false;
  // A second handler on the same recogniser, next to Target::pinch. The flag makes the change once
  // and lets the test assert that it took place, since otherwise the final scale would prove
  // nothing about setScale.
  pinch->addTarget([&](UIGestureRecognizer* g) {
    if (g->state() == UIGestureRecognizerStateBegan && !set) {
      set = true;
      static_cast<UIPinchGestureRecognizer*>(g)->setScale(2);
    }
  });
  target->scales.clear();
  driver.pinch({187, 350}, 100, 200, 0.3, 10);
  ASSERT_TRUE(set);
  EXPECT_NEAR(target->scales.back(), 2 * 200 / 110.0, 1e-9);
}

TEST_F(TouchTest, PanAndPinchTogetherOnlyWhenTheDelegateAllows) {
  struct Both : public UIGestureRecognizerDelegate {
    bool allow = false;
    bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer*,
                                                                            UIGestureRecognizer*) override {
      return allow;
    }
  };
  auto d = std::make_shared<Both>();
  auto area = std::make_shared<UIView>(CGRectMake(0, 100, 375, 500));
  rootView->addSubview(area);
  auto pan = std::make_shared<UIPanGestureRecognizer>();
  auto pinch = std::make_shared<UIPinchGestureRecognizer>();
  int pans = 0, pinches = 0;
  pan->addTarget([&](UIGestureRecognizer*) { ++pans; });
  pinch->addTarget([&](UIGestureRecognizer*) { ++pinches; });
  // Only the pan has the delegate, so consent from one side must be enough for both to run.
  pan->setDelegate(d);
  area->addGestureRecognizer(pan);
  area->addGestureRecognizer(pinch);
  // Both fingers move right while spreading: both gestures want the touches.
  UIEventInjector f;
  f.begin({{100, 300}, {200, 300}});
  for (int i = 1; i <= 10; ++i) {
    Clock::advance(0.02);
    // The left finger moves 2 points a step and the right one 8. After ten steps their midpoint
    // has moved 50 points right and the gap has grown from 100 to 160, enough for a pan and for a
    // pinch.
    f.move({{100 + 2.0 * i, 300}, {200 + 8.0 * i, 300}});
  }
  f.end();
  driver.runUntilIdle();
  // The comparison of the two conditions is an exclusive or: it fails if both fire and if neither
  // does, and leaves open which one wins.
  EXPECT_TRUE((pans > 0) != (pinches > 0)) << "only one wins: pans " << pans << " pinches " << pinches;
  d->allow = true;
  pans = pinches = 0;
  f.begin({{100, 300}, {200, 300}});
  for (int i = 1; i <= 10; ++i) {
    Clock::advance(0.02);
    f.move({{100 + 2.0 * i, 300}, {200 + 8.0 * i, 300}});
  }
  f.end();
  driver.runUntilIdle();
  EXPECT_GT(pans, 0);
  EXPECT_GT(pinches, 0);
}

// Each recogniser's thresholds, one step either side: how far a pan must
// move to begin, a tap may move and still count, a long press may wander,
// how near an edge a screen-edge pan starts and how far a pinch must spread.
TEST_F(TouchTest, RecognisersBeginOnlyPastTheirThresholds) {
  const CGRect w = window->bounds();
  const CGFloat right = w.origin.x + w.size.width, bottom = w.origin.y + w.size.height;
  using Gesture = std::function<void(UIEventInjector&, UITestDriver&)>;
  // One finger down at `from`, moved to `to`, held `hold` seconds, lifted.
  auto one = [](CGPoint from, CGPoint to, double hold = 0.05) -> Gesture {
    // The points and the hold time are captured by value, because the gesture is played in the
    // loop below, long after this call has returned.
    return [=](UIEventInjector& f, UITestDriver& d) {
      f.begin({from});
      d.advance(0.02);
      // The whole distance comes in a single move, so the recogniser judges exactly the length
      // named in the case, with no smaller steps before it.
      f.move({to});
      d.advance(hold);
      f.end();
    };
  };
  // Two fingers across a centre, from one distance apart to another.
  auto two = [](CGPoint c, CGFloat from, CGFloat to, double hold = 0.02) -> Gesture {
    return [=](UIEventInjector& f, UITestDriver& d) {
      // The fingers sit at equal distances either side of the centre, so their midpoint stays put
      // and only the gap changes. With `from` equal to `to` they rest, which serves for two-finger
      // taps and presses.
      f.begin({{c.x - from / 2, c.y}, {c.x + from / 2, c.y}});
      d.advance(0.02);
      f.move({{c.x - to / 2, c.y}, {c.x + to / 2, c.y}});
      d.advance(hold);
      f.end();
    };
  };
  auto pan = [] { return std::make_shared<UIPanGestureRecognizer>(); };
  auto twoFingerPan = [] {
    auto p = std::make_shared<UIPanGestureRecognizer>();
    p->setMinimumNumberOfTouches(2);
    return std::shared_ptr<UIGestureRecognizer>(p);
  };
  // Two fingers 40 apart, moved together.
  auto slide = [](CGPoint from, CGVector by) -> Gesture {
    return [=](UIEventInjector& f, UITestDriver& d) {
      // The gap stays at 40 throughout, so this moves the midpoint without any spread.
      f.begin({from, {from.x + 40, from.y}});
      d.advance(0.02);
      f.move({{from.x + by.dx, from.y + by.dy}, {from.x + 40 + by.dx, from.y + by.dy}});
      d.advance(0.02);
      f.end();
    };
  };
  auto tap = [](NSUInteger fingers) {
    // Returns a maker rather than a recogniser, so the table can hold the settings while the loop
    // builds the object.
    return [fingers] {
      auto t = std::make_shared<UITapGestureRecognizer>();
      t->setNumberOfTouchesRequired(fingers);
      return std::shared_ptr<UIGestureRecognizer>(t);
    };
  };
  auto press = [] { return std::make_shared<UILongPressGestureRecognizer>(); };
  auto edge = [](UIRectEdge e) {
    return [e] {
      auto g = std::make_shared<UIScreenEdgePanGestureRecognizer>();
      g->setEdges(e);
      return std::shared_ptr<UIGestureRecognizer>(g);
    };
  };
  auto pinch = [] { return std::make_shared<UIPinchGestureRecognizer>(); };
  struct Case {
    const char* name;
    std::function<std::shared_ptr<UIGestureRecognizer>()> make;
    Gesture gesture;
    bool recognised;
  };
  // Slanted moves are measured along the straight line: 6 across and 8 down is exactly 10, while 5
  // and 5 is about 7.1. The limits themselves are included: 10 points begins a pan yet still
  // counts as a tap or a long press, and 20 points from an edge still starts an edge pan.
  const Case cases[] = {
      {"pan moved 9.9", pan, one({100, 300}, {109.9, 300}), false},
      {"pan moved 10", pan, one({100, 300}, {110, 300}), true},
      {"pan moved 10 on a slant", pan, one({100, 300}, {106, 308}), true},
      {"pan moved 7 on a slant", pan, one({100, 300}, {105, 305}), false},
      {"two-finger pan, one finger", twoFingerPan, one({100, 300}, {130, 300}), false},
      {"two-finger pan, two fingers", twoFingerPan, slide({100, 300}, {30, 0}), true},
      {"tap moved 10", tap(1), one({100, 300}, {106, 308}), true},
      {"tap moved 10.5", tap(1), one({100, 300}, {110.5, 300}), false},
      {"one-finger tap, two fingers", tap(1), two({150, 300}, 40, 40), false},
      {"two-finger tap, two fingers", tap(2), two({150, 300}, 40, 40), true},
      {"two-finger tap, one finger", tap(2), one({100, 300}, {100, 300}), false},
      {"long press moved 10", press, one({100, 300}, {106, 308}, 0.6), true},
      {"long press moved 10.5", press, one({100, 300}, {110.5, 300}, 0.6), false},
      {"long press with two fingers", press, two({150, 300}, 40, 40, 0.6), false},
      {"left edge, 20 in", edge(UIRectEdgeLeft), one({w.origin.x + 20, 300}, {w.origin.x + 120, 300}), true},
      {"left edge, 21 in", edge(UIRectEdgeLeft), one({w.origin.x + 21, 300}, {w.origin.x + 121, 300}), false},
      {"right edge, 20 in", edge(UIRectEdgeRight), one({right - 20, 300}, {right - 120, 300}), true},
      {"right edge, 21 in", edge(UIRectEdgeRight), one({right - 21, 300}, {right - 121, 300}), false},
      {"top edge, 20 in", edge(UIRectEdgeTop), one({150, w.origin.y + 20}, {150, w.origin.y + 120}), true},
      {"top edge, 21 in", edge(UIRectEdgeTop), one({150, w.origin.y + 21}, {150, w.origin.y + 121}), false},
      {"bottom edge, 20 in", edge(UIRectEdgeBottom), one({150, bottom - 20}, {150, bottom - 120}), true},
      {"bottom edge, 21 in", edge(UIRectEdgeBottom), one({150, bottom - 21}, {150, bottom - 121}), false},
      // Each finger 1.5 points further from the centre, then 2.5.
      {"pinch spread by 1.5", pinch, two({150, 300}, 100, 103), false},
      {"pinch spread by 2.5", pinch, two({150, 300}, 100, 105), true},
  };
  // Fills the window, so touches close to any of its four edges land on this view.
  auto area = std::make_shared<UIView>(w);
  rootView->addSubview(area);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = c.make();
    bool recognised = false;
    g->addTarget([&](UIGestureRecognizer* r) {
      // A tap reports its recognition as Ended, while the continuous gestures start with Began, so
      // either counts. The result is accumulated, so a later state cannot undo it.
      recognised |= r->state() == UIGestureRecognizerStateBegan || r->state() == UIGestureRecognizerStateEnded;
    });
    area->addGestureRecognizer(g);
    UIEventInjector fingers;
    c.gesture(fingers, driver);
    driver.runUntilIdle();
    EXPECT_EQ(recognised, c.recognised);
    // The handler refers to this round's `recognised`, so the recogniser must leave the view
    // before that variable goes out of scope. It would also compete with the next case's
    // recogniser.
    area->removeGestureRecognizer(g);
    driver.advance(1);  // no tap counts on from this one
  }
}

// A pan's velocity is that of the last tenth of a second: a flick that
// slows to a crawl ends slow. A pinch's velocity is its scale per second.
TEST_F(TouchTest, VelocitiesComeFromTheLatestMovement) {
  auto area = std::make_shared<UIView>(window->bounds());
  rootView->addSubview(area);
  auto pan = std::make_shared<UIPanGestureRecognizer>();
  CGPoint endVelocity{-1, -1};
  pan->addTarget([&](UIGestureRecognizer* g) {
    if (g->state() == UIGestureRecognizerStateEnded)
      endVelocity = static_cast<UIPanGestureRecognizer*>(g)->velocityInView(area);
  });
  area->addGestureRecognizer(pan);
  UIEventInjector f;
  f.begin({{100, 300}});
  // 100 points in 0.1 s, then a point every 0.04 s for 0.4 s.
  driver.advance(0.05);
  f.move({{150, 300}});
  driver.advance(0.05);
  f.move({{200, 300}});
  // The crawl lasts 0.4 s, so by the end the fast part is well outside the last tenth of a second.
  for (int i = 1; i <= 10; ++i) {
    driver.advance(0.04);
    f.move({{200.0 + i, 300 - 2.0 * i}});
  }
  f.end();
  driver.runUntilIdle();
  // One point right every 0.04 s is 25 a second, and two points up is -50. An average over the
  // whole gesture would give 110 / 0.5 = 220 across.
  EXPECT_NEAR(endVelocity.x, 25, 1e-6);
  EXPECT_NEAR(endVelocity.y, -50, 1e-6);
  // Taken away so that it cannot claim the two fingers of the pinch that follows.
  area->removeGestureRecognizer(pan);

  auto pinch = std::make_shared<UIPinchGestureRecognizer>();
  std::vector<double> velocities;
  pinch->addTarget([&](UIGestureRecognizer* g) {
    if (g->state() == UIGestureRecognizerStateChanged)
      velocities.push_back(static_cast<UIPinchGestureRecognizer*>(g)->velocity());
  });
  area->addGestureRecognizer(pinch);
  // 100 apart, then 110 and 120 a tenth of a second apart: 1.1, then 1.2.
  driver.advance(1);
  f.begin({{100, 300}, {200, 300}});
  for (CGFloat d : {110.0, 120.0}) {
    driver.advance(0.1);
    f.move({{150 - d / 2, 300}, {150 + d / 2, 300}});
  }
  f.end();
  driver.runUntilIdle();
  // The move to 110 apart begins the pinch, so only the move to 120 arrives as Changed. Its
  // velocity is (1.2 - 1.1) / 0.1 = 1 a second.
  ASSERT_EQ(velocities.size(), 1u);
  EXPECT_NEAR(velocities[0], 1.0, 1e-6);
}

// A finger that comes to rest before it lifts lets go at rest: the pan's
// end velocity is nought, and the content it dragged stays where it is.
TEST_F(TouchTest, APanHeldStillBeforeLiftingEndsAtRest) {
  auto area = std::make_shared<UIView>(window->bounds());
  rootView->addSubview(area);
  auto pan = std::make_shared<UIPanGestureRecognizer>();
  struct Case {
    const char* name;
    double rest;  // seconds still before lifting
    CGFloat speed;
  };
  const Case cases[] = {
      {"lifted while moving", 0, 1000},
      {"lifted after a moment's rest", 0.5, 0},
  };
  // A value neither case expects, so a pan that never ends cannot pass for one that ended at rest.
  CGPoint endVelocity{-1, -1};
  pan->addTarget([&](UIGestureRecognizer* g) {
    if (g->state() == UIGestureRecognizerStateEnded)
      endVelocity = static_cast<UIPanGestureRecognizer*>(g)->velocityInView(area);
  });
  area->addGestureRecognizer(pan);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UIEventInjector f;
    f.begin({{100, 300}});
    for (int i = 1; i <= 10; ++i) {
      driver.advance(0.01);
      f.move({{100.0 + 10 * i, 300}});
    }
    // No touch event is sent during the rest, so the recogniser can learn of it only from the time
    // that has passed when the finger lifts.
    driver.advance(c.rest);
    f.end();
    driver.runUntilIdle();
    // Steps of 10 points each 0.01 s make 1000 a second. Half a second's rest outlasts the tenth
    // of a second that velocity looks back on, which leaves 0.
    EXPECT_NEAR(endVelocity.x, c.speed, 1e-6);
    EXPECT_NEAR(endVelocity.y, 0, 1e-6);
    driver.advance(1);
  }
}

// Two fingers that stop spreading and rest before they lift let go at rest
// too: the pinch's velocity at its end is nought, not its last speed.
TEST_F(TouchTest, APinchHeldStillBeforeLiftingEndsAtRest) {
  auto area = std::make_shared<UIView>(window->bounds());
  rootView->addSubview(area);
  auto pinch = std::make_shared<UIPinchGestureRecognizer>();
  struct Case {
    const char* name;
    double rest;  // seconds still before lifting
    CGFloat velocity;
  };
  // 100 apart, spreading 10 points each hundredth of a second: 10 a second.
  const Case cases[] = {
      {"lifted while spreading", 0, 10},
      {"lifted just after spreading", 0.02, 10},
      {"lifted after a moment's rest", 0.5, 0},
  };
  CGFloat endVelocity = -1;
  pinch->addTarget([&](UIGestureRecognizer* g) {
    if (g->state() == UIGestureRecognizerStateEnded)
      endVelocity = static_cast<UIPinchGestureRecognizer*>(g)->velocity();
  });
  area->addGestureRecognizer(pinch);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UIEventInjector f;
    f.begin({{100, 300}, {200, 300}});
    for (int i = 1; i <= 5; ++i) {
      driver.advance(0.01);
      // The gap grows from 100 to 150 in five steps, each adding 0.1 to the scale in 0.01 s.
      const CGFloat d = 100.0 + 10 * i;
      f.move({{150 - d / 2, 300}, {150 + d / 2, 300}});
    }
    driver.advance(c.rest);
    f.end();
    driver.runUntilIdle();
    // A rest of 0.02 s must not water the speed down: spreading the scale's growth of 0.5 over
    // 0.07 s would give about 7.1 instead of 10.
    EXPECT_NEAR(endVelocity, c.velocity, 1e-6);
    driver.advance(1);
  }
}

TEST_F(TouchTest, LongPressBeginsAfterItsDuration) {
  auto area = std::make_shared<UIView>(CGRectMake(0, 100, 375, 500));
  rootView->addSubview(area);
  auto lp = std::make_shared<UILongPressGestureRecognizer>();
  std::vector<UIGestureRecognizerState> states;
  lp->addTarget([&](UIGestureRecognizer* g) { states.push_back(g->state()); });
  area->addGestureRecognizer(lp);
  driver.longPress({100, 300}, 0.4);
  // Lifting at 0.4 s reports nothing at all, and that failed press must not stop the same
  // recogniser from accepting the next one. The finger never moves, so the longer press goes from
  // Began to Ended with no Changed between.
  EXPECT_TRUE(states.empty());
  driver.longPress({100, 300}, 0.6);
  EXPECT_EQ(states, (std::vector<UIGestureRecognizerState>{UIGestureRecognizerStateBegan, UIGestureRecognizerStateEnded}));
}

TEST_F(TouchTest, TapWaitsForTheRecogniserItRequiresToFail) {
  auto area = std::make_shared<UIView>(CGRectMake(0, 100, 375, 500));
  rootView->addSubview(area);
  auto tap = std::make_shared<UITapGestureRecognizer>();
  auto pan = std::make_shared<UIPanGestureRecognizer>();
  std::vector<std::string> log;
  tap->addTarget([&](UIGestureRecognizer*) { log.push_back("tap"); });
  pan->addTarget([&](UIGestureRecognizer* g) {
    if (g->state() == UIGestureRecognizerStateBegan) log.push_back("pan");
  });
  // The tap is held back until the pan has failed. A finger that lifts without moving fails the
  // pan and frees the tap; once the pan begins, the tap can no longer fire.
  tap->requireGestureRecognizerToFail(pan);
  area->addGestureRecognizer(tap);
  area->addGestureRecognizer(pan);
  driver.tap({100, 300});
  EXPECT_EQ(log, (std::vector<std::string>{"tap"})) << "the pan failed, so the tap goes ahead";
  log.clear();
  driver.drag({{100, 300}, {200, 300}});
  EXPECT_EQ(log, (std::vector<std::string>{"pan"}));
}

TEST_F(TouchTest, RecogniserCancelsTouchesInItsView) {
  struct Touchy : public UIView {
    std::vector<std::string> log;
    using UIView::UIView;
    void touchesBegan(const UITouchSet&, UIEvent*) override { log.push_back("began"); }
    void touchesMoved(const UITouchSet&, UIEvent*) override {
      // Runs of moves are logged once, so the expected lists do not depend on how many steps a
      // drag has.
      if (log.empty() || log.back() != "moved") log.push_back("moved");
    }
    void touchesEnded(const UITouchSet&, UIEvent*) override { log.push_back("ended"); }
    void touchesCancelled(const UITouchSet&, UIEvent*) override { log.push_back("cancelled"); }
  };
  auto v = std::make_shared<Touchy>(CGRectMake(0, 100, 375, 500));
  rootView->addSubview(v);
  auto pan = std::make_shared<UIPanGestureRecognizer>();
  v->addGestureRecognizer(pan);
  // Small steps: the view sees moves before the pan takes over.
  driver.drag({{100, 300}, {200, 300}}, 0.3, 40);
  // The 40 steps are 2.5 points each, so the view sees moves of up to 7.5 points before the pan
  // reaches its 10. Once cancelled, the view hears nothing more of that touch, not even its end.
  EXPECT_EQ(v->log, (std::vector<std::string>{"began", "moved", "cancelled"}));
  v->log.clear();
  pan->setCancelsTouchesInView(false);
  driver.drag({{100, 300}, {200, 300}});
  EXPECT_EQ(v->log, (std::vector<std::string>{"began", "moved", "ended"}));
  // A delegate can keep a touch from a recogniser.
  struct Refuse : public UIGestureRecognizerDelegate {
    bool gestureRecognizerShouldReceiveTouch(UIGestureRecognizer*, UITouch*) override { return false; }
  };
  auto refuse = std::make_shared<Refuse>();
  // Cancelling is switched back on so that the delegate alone can explain the result: the pan
  // never receives the touch, and the view therefore sees it through to the end.
  pan->setCancelsTouchesInView(true);
  pan->setDelegate(refuse);
  v->log.clear();
  driver.drag({{100, 300}, {200, 300}});
  EXPECT_EQ(v->log.back(), "ended");
}

TEST_F(TouchTest, ScreenEdgePanStartsOnlyAtItsEdge) {
  auto area = std::make_shared<UIView>(CGRectMake(0, 100, 375, 500));
  rootView->addSubview(area);
  auto edge = std::make_shared<UIScreenEdgePanGestureRecognizer>();
  edge->setEdges(UIRectEdgeLeft);
  int began = 0;
  // Adds 1 at Began and 0 at any other state, so this counts gestures rather than callbacks.
  edge->addTarget([&](UIGestureRecognizer* g) { began += g->state() == UIGestureRecognizerStateBegan; });
  area->addGestureRecognizer(edge);
  driver.drag({{5, 300}, {150, 300}});
  EXPECT_EQ(began, 1);
  driver.drag({{60, 300}, {200, 300}});
  // The count carries over from the first drag, so still 1 means that the drag starting 60 points
  // in began nothing.
  EXPECT_EQ(began, 1);
}

}  // namespace
