#include "platform/foundation/Clock.h"
#include "platform/ui/UIAnimationPrivate.h"
#include "platform/ui/testing/UITestFixture.h"

#include <cmath>

#include <functional>
#include <string>
#include <vector>

namespace {

class AnimationTest : public UITest {
 protected:
  double shownAlpha(const UIView::Ref& v) { return v->layer()->presentationLayer()->opacity(); }
};

TEST_F(AnimationTest, AlphaIsHalfWayAtHalfTimeAndCompletesOnce) {
  auto v = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
  rootView->addSubview(v);
  int done = 0;
  bool finished = false;
  UIView::animateWithDuration(0.3, [&] { v->setAlpha(0); }, [&](bool f) {
    ++done;
    finished = f;
  });
  EXPECT_EQ(v->alpha(), 0) << "the model takes the new value at once";
  EXPECT_NEAR(shownAlpha(v), 1, 1e-9);
  driver.advance(0.15);
  EXPECT_NEAR(shownAlpha(v), 0.5, 1e-6) << "ease in-out is symmetric";
  EXPECT_EQ(done, 0);
  driver.advance(0.15);
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(finished);
  EXPECT_NEAR(shownAlpha(v), 0, 1e-9);
  driver.advance(1);
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(v->layer()->animationKeys().empty());
}

TEST_F(AnimationTest, CurvesDelaysAndProperties) {
  auto v = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
  rootView->addSubview(v);
  struct Case {
    UIViewAnimationOptions curve;
    double at;  // share of the duration
    double want;
  };
  // Eased progress of the platform's cubic curves.
  const Case cases[] = {
      {UIViewAnimationOptionCurveLinear, 0.25, 0.25},
      {UIViewAnimationOptionCurveEaseIn, 0.5, 0.3153},
      {UIViewAnimationOptionCurveEaseOut, 0.5, 0.6847},
      {UIViewAnimationOptionCurveEaseInOut, 0.25, 0.1291},
  };
  for (auto& c : cases) {
    v->setCenter({50, 50});
    driver.advance(10);
    UIView::animateWithDuration(1.0, 0.5, c.curve, [&] { v->setCenter({150, 50}); });
    driver.advance(0.5);
    EXPECT_NEAR(v->layer()->presentationLayer()->position().x, 50, 1e-9) << "nothing moves during the delay";
    driver.advance(c.at);
    EXPECT_NEAR(v->layer()->presentationLayer()->position().x, 50 + 100 * c.want, 0.05) << c.curve;
    driver.advance(1);
  }
  // Frame, transform and colour animate together.
  v->setBackgroundColor(UIColor::colorWithRed(1, 0, 0, 1));
  UIView::animateWithDuration(1.0, 0, UIViewAnimationOptionCurveLinear, [&] {
    v->setFrame(CGRectMake(0, 0, 200, 50));
    v->setTransform(CGAffineTransformMakeScale(3, 3));
    v->setBackgroundColor(UIColor::colorWithRed(0, 0, 1, 1));
  });
  driver.advance(0.5);
  auto p = v->layer()->presentationLayer();
  EXPECT_NEAR(p->bounds().size.width, 150, 1e-6);
  EXPECT_NEAR(p->affineTransform().a, 2, 1e-6);
  CGFloat rgba[4];
  p->backgroundColor()->getRGBA(rgba);
  EXPECT_NEAR(rgba[0], 0.5, 1e-6);
  EXPECT_NEAR(rgba[2], 0.5, 1e-6);
}

// A delay holds back both the motion and the completion; one below zero
// starts at once.
TEST_F(AnimationTest, ADelayHoldsTheMotionAndTheCompletion) {
  struct Case {
    const char* name;
    double delay;
    double startsAt;  // seconds after the call
  };
  const Case cases[] = {
      {"half a second", 0.5, 0.5},
      {"none", 0, 0},
      {"below zero", -0.5, 0},
  };
  auto v = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
  rootView->addSubview(v);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    v->setAlpha(1);
    std::vector<bool> log;
    UIView::animateWithDuration(1.0, c.delay, UIViewAnimationOptionCurveLinear, [&] { v->setAlpha(0); },
                                [&log](bool f) { log.push_back(f); });
    EXPECT_GE(uikit::animationsEndAt(), Clock::now() + c.startsAt + 1.0);
    driver.advance(c.startsAt + 0.25);
    EXPECT_NEAR(shownAlpha(v), 0.75, 1e-6);
    driver.advance(0.74);
    EXPECT_TRUE(log.empty());
    driver.advance(0.02);
    EXPECT_EQ(log, std::vector<bool>{true});
    driver.advance(1);
  }
  // The display repaints until the last of the animations started ends,
  // whichever order they came in (at least: an earlier test's clock may
  // have run further).
  UIView::animateWithDuration(2.0, [&] { v->setAlpha(0.5); });
  UIView::animateWithDuration(1.0, [&] { v->setCenter({40, 40}); });
  EXPECT_GE(uikit::animationsEndAt(), Clock::now() + 2.0);
  driver.advance(3);
}

TEST_F(AnimationTest, BeginsFromWhatIsShownAndSkipsWhatDoesNotChange) {
  auto v = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
  rootView->addSubview(v);
  UIView::animateWithDuration(1.0, 0, UIViewAnimationOptionCurveLinear, [&] { v->setAlpha(0); });
  driver.advance(0.5);
  UIView::animateWithDuration(1.0, 0, UIViewAnimationOptionCurveLinear | UIViewAnimationOptionBeginFromCurrentState,
                              [&] { v->setAlpha(1); });
  EXPECT_NEAR(shownAlpha(v), 0.5, 1e-6);
  // Additive: the first animation's remainder plus the second's.
  driver.advance(0.25);
  EXPECT_NEAR(shownAlpha(v), 1 + 1 * 0.25 - 1 * 0.75, 1e-6);
  driver.advance(0.75);
  EXPECT_NEAR(shownAlpha(v), 1, 1e-6);

  // A block that changes nothing completes on the next turn.
  std::vector<bool> log;
  UIView::animateWithDuration(5, [&] { v->setAlpha(v->alpha()); }, [&](bool f) { log.push_back(f); });
  driver.runUntilIdle();
  EXPECT_EQ(log, std::vector<bool>{true});
  // Without animations the change is immediate.
  UIView::performWithoutAnimation([&] {
    UIView::animateWithDuration(1, [&] { v->setAlpha(0.2); });
  });
  EXPECT_NEAR(shownAlpha(v), 0.2, 1e-6);
  // A plain change while an animation runs keeps the motion around the new value.
  UIView::animateWithDuration(1.0, 0, UIViewAnimationOptionCurveLinear, [&] { v->setAlpha(1); });
  driver.advance(0.5);
  v->setAlpha(0.5);
  EXPECT_NEAR(shownAlpha(v), 0.5 + (0.2 - 1) * 0.5, 1e-6);
  // Standalone layers change at once.
  auto layer = CALayer::layer();
  UIView::animateWithDuration(1, [&] { layer->setOpacity(0.3f); });
  EXPECT_TRUE(layer->animationKeys().empty());
}

TEST_F(AnimationTest, TransformsTurnAndZoomOnTheWay) {
  // Half way (linear) between two transforms: the angle and the scale are
  // half way, not the matrix numbers.
  struct Case {
    const char* name;
    CGAffineTransform from, to;
    double angle, scale;  // at the middle
  };
  const Case cases[] = {
      {"quarter turn", CGAffineTransformIdentity, CGAffineTransformMakeRotation(M_PI / 2), M_PI / 4, 1},
      {"zoom", CGAffineTransformIdentity, CGAffineTransformMakeScale(3, 3), 0, 2},
      {"turn and zoom", CGAffineTransformMakeScale(0.5, 0.5),
       CGAffineTransformScale(CGAffineTransformMakeRotation(-M_PI / 3), 1.5, 1.5), -M_PI / 6, 1},
      // 170° to -170° goes the short way, through 180°.
      {"short way round", CGAffineTransformMakeRotation(170 * M_PI / 180), CGAffineTransformMakeRotation(-170 * M_PI / 180),
       M_PI, 1},
  };
  auto v = std::make_shared<UIView>(CGRectMake(100, 100, 40, 40));
  rootView->addSubview(v);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v->setTransform(c.from);
    UIView::animateWithDuration(1.0, 0, UIViewAnimationOptionCurveLinear, [&] { v->setTransform(c.to); });
    driver.advance(0.5);
    const CGAffineTransform t = v->layer()->presentationLayer()->affineTransform();
    EXPECT_NEAR(std::hypot(t.a, t.b), c.scale, 1e-9);
    EXPECT_NEAR(std::hypot(t.c, t.d), c.scale, 1e-9);
    EXPECT_NEAR(std::remainder(std::atan2(t.b, t.a) - c.angle, 2 * M_PI), 0, 1e-9);
    driver.advance(1);
    const CGAffineTransform end = v->layer()->presentationLayer()->affineTransform();
    for (auto [got, want] : {std::pair{end.a, c.to.a}, {end.b, c.to.b}, {end.c, c.to.c}, {end.d, c.to.d}})
      EXPECT_NEAR(got, want, 1e-9);
  }
}

// However the animated view fares before the end, the completion runs once,
// when the animation's time is up (at once when nothing animates).
TEST_F(AnimationTest, CompletionRunsOnceWhateverHappensToTheView) {
  struct Case {
    const char* name;
    double duration;
    // Runs inside the block (with the view), then half way through.
    std::function<void(UIView::Ref&)> during, halfWay;
    double doneAt;  // seconds after the call
  };
  const auto fade = [](UIView::Ref& v) { v->setAlpha(0); };
  const auto none = [](UIView::Ref&) {};
  const Case cases[] = {
      {"left alone", 1, fade, none, 1},
      {"removed from its window", 1, fade, [](UIView::Ref& v) { v->removeFromSuperview(); }, 1},
      {"released", 1, fade, [](UIView::Ref& v) { v->removeFromSuperview(), v = nullptr; }, 1},
      {"animated again", 1, fade, [](UIView::Ref& v) { UIView::animateWithDuration(2, [&] { v->setAlpha(1); }); }, 1},
      {"an inner block", 1, [](UIView::Ref& v) { UIView::animateWithDuration(3, [&] { v->setAlpha(0.5); }); v->setCenter({80, 80}); },
       none, 1},
      {"zero duration", 0, fade, none, 0},
      {"negative duration", -1, fade, none, 0},
      {"not a number", NAN, fade, none, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    rootView->addSubview(v);
    std::vector<bool> log;
    UIView::animateWithDuration(c.duration, [&] { c.during(v); }, [&log](bool f) { log.push_back(f); });
    if (c.doneAt == 0) {
      EXPECT_TRUE(log.empty()) << "not from inside the call";
      driver.runUntilIdle();
      EXPECT_EQ(log, std::vector<bool>{true});
      EXPECT_TRUE(v->layer()->animationKeys().empty());
    } else {
      driver.advance(c.doneAt / 2);
      c.halfWay(v);
      driver.advance(c.doneAt / 2 - 0.01);
      EXPECT_TRUE(log.empty());
      driver.advance(0.02);
      EXPECT_EQ(log, std::vector<bool>{true});
    }
    driver.advance(5);
    EXPECT_EQ(log.size(), 1u);
  }
}

// A completion may start the next animation or let go of what owns the
// animation (a toast that fades out and is gone).
TEST_F(AnimationTest, ACompletionMayChainOrReleaseItsOwner) {
  auto v = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
  rootView->addSubview(v);
  std::vector<std::string> log;
  UIView::animateWithDuration(0.5, [&] { v->setAlpha(0); }, [&](bool) {
    log.push_back("out");
    UIView::animateWithDuration(0.5, [&] { v->setAlpha(1); }, [&](bool) { log.push_back("in"); });
  });
  driver.advance(0.75);
  EXPECT_EQ(log, std::vector<std::string>{"out"});
  EXPECT_NEAR(shownAlpha(v), 0.5, 1e-6) << "the second half runs from what the first left";
  driver.advance(0.3);
  EXPECT_EQ(log, (std::vector<std::string>{"out", "in"}));

  struct Owner {
    UIView::Ref view = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
  };
  auto owner = std::make_shared<Owner>();
  std::weak_ptr<Owner> gone = owner;
  rootView->addSubview(owner->view);
  auto* slot = &owner;
  UIView::animateWithDuration(0.3, [&] { owner->view->setAlpha(0); }, [slot, o = owner](bool) {
    o->view->removeFromSuperview();
    *slot = nullptr;  // the last reference left is the completion's own
  });
  driver.advance(0.4);
  EXPECT_EQ(owner, nullptr);
  EXPECT_TRUE(gone.expired()) << "the completion lets go of what it held";
}

}  // namespace
