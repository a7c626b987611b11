// The display window fed as high-resolution wheels and touchpads feed it: a
// notch comes in small steps (Qt's angle delta below 120).
#include "platform/ui/UIDisplay.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/testing/UITestFixture.h"

#include <QCoreApplication>
#include <QWheelEvent>
#include <QWindow>

namespace {

class DisplayWheelStepsTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    display = UIDisplay_makeWindow();
  }
  void TearDown() override {
    display.reset();
    UITest::TearDown();
  }
  void wheel(QPointF at, int angleY, Qt::KeyboardModifiers mods) {
    QWheelEvent e(at, at, QPoint(), QPoint(0, angleY), Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(display.get(), &e);
    driver.runUntilIdle();
  }
  std::unique_ptr<QWindow> display;
};

// Ctrl + wheel in steps zooms as much as whole notches do; a step back the
// other way starts the count again.
TEST_F(DisplayWheelStepsTest, CtrlWheelInSmallStepsZoomsLikeWholeNotches) {
  auto view = std::make_shared<UIView>(CGRect{{0, 100}, {375, 600}});
  rootView->addSubview(view);
  auto pinch = std::make_shared<UIPinchGestureRecognizer>();
  CGFloat zoom = 1;  // the scales of the pinches one after another
  pinch->addTarget([&](UIGestureRecognizer* g) {
    if (g->state() == UIGestureRecognizerStateEnded) zoom *= static_cast<UIPinchGestureRecognizer*>(g)->scale();
  });
  view->addGestureRecognizer(pinch);
  const CGSize screen = UIScreen::mainScreen()->bounds().size;
  const QPointF at(187 * display->width() / screen.width, 400 * display->height() / screen.height);
  struct Case {
    const char* name;
    std::vector<int> steps;  // angle deltas, one event each
    CGFloat zoom;            // what they add up to
  };
  const Case cases[] = {
      {"whole notches", {120, 120}, 1.1 * 1.1},
      {"eighths of a notch, in", std::vector<int>(16, 15), 1.1 * 1.1},
      {"eighths of a notch, out", std::vector<int>(8, -15), 1 / 1.1},
      {"half a notch", {60}, 1},
      {"half in, then a notch out", {60, -60, -60}, 1 / 1.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    display = UIDisplay_makeWindow();  // nothing left over from the case before
    zoom = 1;
    for (int s : c.steps) wheel(at, s, Qt::ControlModifier);
    EXPECT_NEAR(zoom, c.zoom, 0.01);
  }
}

}  // namespace
