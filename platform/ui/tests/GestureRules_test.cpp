// The recognisers' settings that screens set, each on a small case: taps
// required, the press's duration and allowed movement, the pan's most
// fingers.
#include "platform/foundation/Clock.h"
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/testing/UITestFixture.h"

#include <cmath>
#include <functional>
#include <vector>

namespace {

class GestureRulesTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    area = std::make_shared<UIView>(CGRectMake(0, 100, 375, 500));
    rootView->addSubview(area);
  }
  // How often the recogniser reached a recognised state (began, or ended
  // for a discrete one) while `gesture` ran.
  int recognitions(const std::shared_ptr<UIGestureRecognizer>& g, const std::function<void()>& gesture) {
    int n = 0;
    g->addTarget([&](UIGestureRecognizer* r) {
      n += r->state() == UIGestureRecognizerStateBegan || r->state() == UIGestureRecognizerStateEnded;
    });
    area->addGestureRecognizer(g);
    gesture();
    driver.runUntilIdle();
    area->removeGestureRecognizer(g);
    driver.advance(1);  // no tap counts on into the next case
    return n;
  }
  UIView::Ref area;
};

// A tap that needs two taps fires on the second of two quick taps, and not
// for one alone or two far apart in time; one that needs one fires on each.
// Once it has fired, the next quick tap counts as the first of a new sequence.
TEST_F(GestureRulesTest, ATapFiresOnlyOnTheTapsItRequires) {
  struct Case {
    const char* name;
    NSUInteger required;
    int taps;
    double gap;  // seconds between taps
    int fired;
  };
  const Case cases[] = {
      {"double tap, one tap", 2, 1, 0, 0},
      {"double tap, two quick taps", 2, 2, 0.1, 1},
      {"double tap, two slow taps", 2, 2, 0.5, 0},
      {"double tap, three quick taps", 2, 3, 0.1, 1},
      {"double tap, four quick taps", 2, 4, 0.1, 2},
      {"triple tap, two quick taps", 3, 2, 0.1, 0},
      {"triple tap, six quick taps", 3, 6, 0.1, 2},
      {"single tap, two quick taps", 1, 2, 0.1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tap = std::make_shared<UITapGestureRecognizer>();
    tap->setNumberOfTapsRequired(c.required);
    const int fired = recognitions(tap, [&] {
      for (int i = 0; i < c.taps; ++i) {
        if (i) driver.advance(c.gap);
        driver.tap({100, 300});
      }
    });
    EXPECT_EQ(fired, c.fired);
  }
}

// A long press begins once held for its duration, unless the finger moved
// further than it allows first.
TEST_F(GestureRulesTest, ALongPressKeepsToItsDurationAndMovement) {
  struct Case {
    const char* name;
    double duration;
    CGFloat allowed, moved;
    double held;
    bool begins;
  };
  const Case cases[] = {
      {"a second, held 0.8", 1.0, 10, 0, 0.8, false},
      {"a second, held 1.2", 1.0, 10, 0, 1.2, true},
      {"0.2, held 0.3", 0.2, 10, 0, 0.3, true},
      {"30 allowed, moved 25", 0.5, 30, 25, 0.8, true},
      {"30 allowed, moved 35", 0.5, 30, 35, 0.8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto press = std::make_shared<UILongPressGestureRecognizer>();
    press->setMinimumPressDuration(c.duration);
    press->setAllowableMovement(c.allowed);
    const int n = recognitions(press, [&] {
      UIEventInjector f;
      f.begin({{100, 300}});
      driver.advance(0.05);
      f.move({{100 + c.moved, 300}});
      driver.advance(c.held - 0.05);
      f.end();
    });
    EXPECT_EQ(n > 0, c.begins);
  }
}

// A pan allowed one finger at most does not take a drag of two.
TEST_F(GestureRulesTest, APanTakesNoMoreFingersThanItAllows) {
  struct Case {
    const char* name;
    NSUInteger most;
    int fingers;
    bool begins;
  };
  const Case cases[] = {
      {"one allowed, one", 1, 1, true},
      {"one allowed, two", 1, 2, false},
      {"two allowed, two", 2, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    pan->setMaximumNumberOfTouches(c.most);
    const int n = recognitions(pan, [&] {
      auto at = [&](CGFloat dx) {
        std::vector<CGPoint> p{{100 + dx, 300}};
        if (c.fingers == 2) p.push_back({160 + dx, 300});
        return p;
      };
      UIEventInjector f;
      f.begin(at(0));
      for (int i = 1; i <= 5; ++i) {
        driver.advance(0.02);
        f.move(at(10.0 * i));
      }
      f.end();
    });
    EXPECT_EQ(n > 0, c.begins);
  }
}

// Fingers that rest longer than a tenth of a second before lifting let go
// at rest, a pan's as a pinch's: 0.15 s still after moving at 1000 points
// (or spreading at 10 points) a second.
TEST_F(GestureRulesTest, ARestLongerThanATenthBeforeTheLiftEndsAtRest) {
  struct Case {
    const char* name;
    bool pinch;
    double rest;
  };
  const Case cases[] = {{"pan", false, 0.15}, {"pinch", true, 0.15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<UIGestureRecognizer> g;
    if (c.pinch)
      g = std::make_shared<UIPinchGestureRecognizer>();
    else
      g = std::make_shared<UIPanGestureRecognizer>();
    CGFloat speed = -1;
    g->addTarget([&](UIGestureRecognizer* r) {
      if (r->state() != UIGestureRecognizerStateEnded) return;
      if (c.pinch) {
        speed = static_cast<UIPinchGestureRecognizer*>(r)->velocity();
      } else {
        const CGPoint v = static_cast<UIPanGestureRecognizer*>(r)->velocityInView(area);
        speed = std::hypot(v.x, v.y);
      }
    });
    area->addGestureRecognizer(g);
    UIEventInjector f;
    auto at = [&](int i) {
      if (!c.pinch) return std::vector<CGPoint>{{100.0 + 10 * i, 300}};
      const CGFloat d = 100.0 + 10 * i;
      return std::vector<CGPoint>{{150 - d / 2, 300}, {150 + d / 2, 300}};
    };
    f.begin(at(0));
    for (int i = 1; i <= 10; ++i) {
      driver.advance(0.01);
      f.move(at(i));
    }
    driver.advance(c.rest);
    f.end();
    driver.runUntilIdle();
    EXPECT_EQ(speed, 0);
    area->removeGestureRecognizer(g);
    driver.advance(1);
  }
}

// A moving touch tells where it is and where it was, in the window or in a
// view's own coordinates (a painting brush draws from one to the other):
// the finger goes from (60, 120) to (80, 150) on the screen.
TEST_F(GestureRulesTest, AMovingTouchTellsWhereItIsAndWasInAView) {
  struct Seen : UIView {
    using UIView::UIView;
    std::weak_ptr<UIView> in;  // the view to ask about, or none for the window (weak: it may be this one)
    CGPoint now{-1, -1}, before{-1, -1};
    void touchesMoved(const UITouchSet& ts, UIEvent*) override {
      now = ts.front()->locationInView(in.lock());
      before = ts.front()->previousLocationInView(in.lock());
    }
  };
  struct Case {
    const char* name;
    bool own;       // in the touched view's coordinates, else the window's
    CGFloat scale;  // the view's transform, about its centre
    CGPoint now, before;
  };
  const Case cases[] = {
      {"in the window", false, 1, {80, 150}, {60, 120}},
      {"in a view at (50, 100)", true, 1, {30, 50}, {10, 20}},
      // centre (150, 200), 200 × 200 bounds: (p - centre) / 2 + (100, 100)
      {"in that view scaled twice", true, 2, {65, 75}, {55, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = std::make_shared<Seen>(CGRectMake(50, 100, 200, 200));
    v->setTransform(CGAffineTransformMakeScale(c.scale, c.scale));
    rootView->addSubview(v);
    if (c.own) v->in = v;
    UIEventInjector f;
    f.begin({{60, 120}});
    driver.advance(0.02);
    f.move({{80, 150}});
    f.end();
    driver.runUntilIdle();
    EXPECT_EQ(v->now, c.now);
    EXPECT_EQ(v->before, c.before);
    v->removeFromSuperview();
  }
}

// Fingers that come down and lift one at a time, in window points (the
// injector puts all of them down and lifts them together).
class Hand {
 public:
  explicit Hand(std::shared_ptr<UIWindow> w) : window_(std::move(w)) {}
  void add(CGPoint p) {
    auto t = std::make_shared<UITouch>();
    t->windowLocation_ = t->previousWindowLocation_ = p;
    t->phase_ = UITouchPhaseBegan;
    send(t);
    fingers_.push_back(t);
  }
  void move(size_t i, CGPoint p) {
    fingers_[i]->windowLocation_ = p;
    fingers_[i]->phase_ = UITouchPhaseMoved;
    send(nullptr);
  }
  void lift(size_t i) {
    auto t = fingers_[i];
    t->phase_ = UITouchPhaseEnded;
    fingers_.erase(fingers_.begin() + static_cast<long>(i));
    send(t);
  }

 private:
  // One event: the changed touch (or the moved one) with the others at rest.
  void send(const std::shared_ptr<UITouch>& changed) {
    Clock::advance(0.02);
    UIEvent e;
    e.timestamp_ = Clock::now();
    for (auto& f : fingers_) {
      if (f->phase_ != UITouchPhaseMoved || changed) f->phase_ = UITouchPhaseStationary;
      e.touches_.push_back(f);
    }
    if (changed) e.touches_.push_back(changed);
    window_->sendEvent(&e);
    for (auto& f : fingers_) {
      f->previousWindowLocation_ = f->windowLocation_;
      f->phase_ = UITouchPhaseStationary;
    }
  }
  std::shared_ptr<UIWindow> window_;
  UITouchSet fingers_;
};

// A finger that joins or lifts during a pan moves the fingers' centre, not
// the photo: the translation goes on from where it was. A pinch likewise
// keeps its scale when a third finger comes and goes.
TEST_F(GestureRulesTest, FingersJoiningOrLiftingDoNotMoveTheGesture) {
  auto pan = std::make_shared<UIPanGestureRecognizer>();
  pan->setMaximumNumberOfTouches(2);
  area->addGestureRecognizer(pan);
  Hand hand(window);
  hand.add({100, 300});
  hand.move(0, {150, 300});
  ASSERT_EQ(pan->state(), UIGestureRecognizerStateBegan);
  const struct {
    const char* what;
    std::function<void()> step;
    CGPoint translation;
  } pans[] = {
      {"a second finger joins", [&] { hand.add({250, 400}); }, {50, 0}},
      {"the first moves on", [&] { hand.move(0, {170, 300}); }, {60, 0}},
      {"the second moves", [&] { hand.move(1, {250, 420}); }, {60, 10}},
      {"the first lifts", [&] { hand.lift(0); }, {60, 10}},
      {"the one left moves", [&] { hand.move(0, {260, 430}); }, {70, 20}},
  };
  for (const auto& c : pans) {
    SCOPED_TRACE(c.what);
    c.step();
    EXPECT_TRUE(pan->state() == UIGestureRecognizerStateBegan || pan->state() == UIGestureRecognizerStateChanged);
    const CGPoint t = pan->translationInView(nullptr);
    EXPECT_NEAR(t.x, c.translation.x, 1e-9);
    EXPECT_NEAR(t.y, c.translation.y, 1e-9);
  }
  hand.lift(0);
  driver.runUntilIdle();
  area->removeGestureRecognizer(pan);

  auto pinch = std::make_shared<UIPinchGestureRecognizer>();
  area->addGestureRecognizer(pinch);
  hand.add({100, 300});
  hand.add({200, 300});
  hand.move(1, {240, 300});  // spread 50 → 70
  ASSERT_EQ(pinch->state(), UIGestureRecognizerStateBegan);
  const struct {
    const char* what;
    std::function<void()> step;
    CGFloat scale;
  } pinches[] = {
      {"a third finger joins", [&] { hand.add({170, 400}); }, 1.4},
      {"the third lifts", [&] { hand.lift(2); }, 1.4},
      {"the two spread on", [&] { hand.move(1, {254, 300}); }, 1.54},
  };
  for (const auto& c : pinches) {
    SCOPED_TRACE(c.what);
    c.step();
    EXPECT_NEAR(pinch->scale(), c.scale, 1e-9);
  }
  hand.lift(1);
  hand.lift(0);
  driver.runUntilIdle();
  area->removeGestureRecognizer(pinch);
}

}  // namespace
