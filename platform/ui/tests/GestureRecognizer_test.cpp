#include "platform/foundation/Clock.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/testing/UITestFixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

class GestureRecognizerTest : public UITest {
 protected:
  // A finger that comes down at (100, 300) and moves right in 10-point steps.
  void press() { fingers.begin({{100, 300}}); }
  void moveOn(int steps) {
    for (int i = 0; i < steps; ++i) {
      Clock::advance(0.02);
      x += 10;
      fingers.move({{x, 300}});
    }
  }
  void lift() {
    fingers.end();
    driver.runUntilIdle();
  }
  UIEventInjector fingers;
  double x = 100;
};

// A screen that keeps its recogniser while the view it sits on goes away in
// the middle of a drag: the recogniser lets go of the view and gets no more
// touches; the gesture closes as cancelled, and the recogniser works again
// on the next view it is put on.
TEST_F(GestureRecognizerTest, RecogniserOutlivingItsViewStopsWithIt) {
  auto pan = std::make_shared<UIPanGestureRecognizer>();
  std::vector<UIGestureRecognizerState> states;
  std::vector<bool> withView;
  pan->addTarget([&](UIGestureRecognizer* g) {
    states.push_back(g->state());
    withView.push_back(g->view() != nullptr);
  });
  {
    auto area = std::make_shared<UIView>(CGRectMake(0, 100, 375, 500));
    area->addSubview(std::make_shared<UIView>(area->bounds()));  // the touched view
    area->addGestureRecognizer(pan);
    rootView->addSubview(area);
  }
  press();
  moveOn(5);
  ASSERT_EQ(states.front(), UIGestureRecognizerStateBegan);
  rootView->subviews().back()->removeFromSuperview();
  EXPECT_EQ(pan->view(), nullptr);
  states.clear();
  withView.clear();
  moveOn(3);
  EXPECT_TRUE(states.empty()) << "no touches after the view went";
  lift();
  EXPECT_EQ(states, (std::vector<UIGestureRecognizerState>{UIGestureRecognizerStateCancelled}));
  EXPECT_EQ(withView, (std::vector<bool>{false}));
  EXPECT_EQ(pan->state(), UIGestureRecognizerStatePossible);

  auto next = std::make_shared<UIView>(CGRectMake(0, 100, 375, 500));
  rootView->addSubview(next);
  next->addGestureRecognizer(pan);
  states.clear();
  driver.drag({{100, 300}, {200, 300}});
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), UIGestureRecognizerStateBegan);
  EXPECT_EQ(states.back(), UIGestureRecognizerStateEnded);
}

// Pan and pinch together on a photo: the pan's action closes the screen,
// and the pinch on the same (now gone) view must not go on with the touch.
TEST_F(GestureRecognizerTest, ActionThatClosesTheViewEndsItsOtherRecognisers) {
  struct Together : public UIGestureRecognizerDelegate {
    bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer*,
                                                                            UIGestureRecognizer*) override {
      return true;
    }
  };
  auto together = std::make_shared<Together>();
  std::weak_ptr<UIView> photo;
  std::vector<std::string> log;
  {
    auto area = std::make_shared<UIView>(CGRectMake(0, 100, 375, 500));
    area->addSubview(std::make_shared<UIView>(area->bounds()));
    photo = area;
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    auto pinch = std::make_shared<UIPinchGestureRecognizer>();
    pan->setDelegate(together);
    pan->addTarget([&](UIGestureRecognizer* g) {
      log.push_back("pan" + std::to_string(g->state()));
      if (auto v = photo.lock()) v->removeFromSuperview();
    });
    pinch->addTarget([&](UIGestureRecognizer* g) { log.push_back("pinch" + std::to_string(g->state())); });
    area->addGestureRecognizer(pan);
    area->addGestureRecognizer(pinch);
    rootView->addSubview(area);
  }
  // Both fingers move right while spreading: both gestures start on one move.
  fingers.begin({{100, 300}, {200, 300}});
  for (int i = 1; i <= 10; ++i) {
    Clock::advance(0.02);
    fingers.move({{100 + 5.0 * i, 300}, {200 + 15.0 * i, 300}});
  }
  lift();
  EXPECT_TRUE(photo.expired());
  EXPECT_EQ(log, (std::vector<std::string>{"pan" + std::to_string(UIGestureRecognizerStateBegan)}));
}

// A long press whose recogniser is taken away during the press does not
// begin when its time comes.
TEST_F(GestureRecognizerTest, LongPressTakenAwayDuringThePressDoesNotBegin) {
  struct Case {
    const char* name;
    std::function<void(std::shared_ptr<UIView>&, const std::shared_ptr<UILongPressGestureRecognizer>&)> takeAway;
  };
  const std::vector<Case> cases = {
      {"removed from its view", [](auto& v, auto& g) { v->removeGestureRecognizer(g); }},
      {"disabled", [](auto&, auto& g) { g->setEnabled(false); }},
      {"its view gone",
       [](auto& v, auto&) {
         v->removeFromSuperview();
         v = nullptr;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto area = std::make_shared<UIView>(CGRectMake(0, 100, 375, 500));
    area->addSubview(std::make_shared<UIView>(area->bounds()));
    rootView->addSubview(area);
    auto press = std::make_shared<UILongPressGestureRecognizer>();
    std::vector<UIGestureRecognizerState> states;
    press->addTarget([&](UIGestureRecognizer* g) { states.push_back(g->state()); });
    area->addGestureRecognizer(press);
    fingers.begin({{100, 300}});
    driver.advance(0.2);
    c.takeAway(area, press);
    driver.advance(0.6);
    lift();
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(press->state(), UIGestureRecognizerStatePossible);
    if (area) area->removeFromSuperview();
  }
}

// A tap that delays touchesBegan keeps the touch from its view while it may
// still recognise: a tap the view never sees, a drag (the tap failed) the
// view sees whole, began first.
TEST_F(GestureRecognizerTest, DelayedTouchesReachTheViewOnlyWhenTheTapFails) {
  struct Touchy : public UIView {
    std::vector<std::string> log;
    using UIView::UIView;
    void touchesBegan(const UITouchSet& ts, UIEvent*) override {
      log.push_back(ts.front()->phase() == UITouchPhaseBegan ? "began" : "began in another phase");
    }
    void touchesMoved(const UITouchSet&, UIEvent*) override {
      if (log.empty() || log.back() != "moved") log.push_back("moved");
    }
    void touchesEnded(const UITouchSet&, UIEvent*) override { log.push_back("ended"); }
    void touchesCancelled(const UITouchSet&, UIEvent*) override { log.push_back("cancelled"); }
  };
  struct Case {
    const char* name;
    std::vector<CGPoint> path;
    int taps;
    std::vector<std::string> seen;
  };
  const std::vector<Case> cases = {
      {"tap", {{100, 300}}, 1, {}},
      {"drag", {{100, 300}, {200, 300}}, 0, {"began", "moved", "ended"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = std::make_shared<Touchy>(CGRectMake(0, 100, 375, 500));
    rootView->addSubview(v);
    auto tap = std::make_shared<UITapGestureRecognizer>();
    tap->setDelaysTouchesBegan(true);
    int taps = 0;
    tap->addTarget([&](UIGestureRecognizer*) { ++taps; });
    v->addGestureRecognizer(tap);
    if (c.path.size() == 1)
      driver.tap(c.path.front());
    else
      driver.drag(c.path);
    EXPECT_EQ(taps, c.taps);
    EXPECT_EQ(v->log, c.seen);
    v->removeFromSuperview();
  }
}

}  // namespace

