// Pinches made with the mouse (Ctrl + wheel, Ctrl + drag) near the screen's
// sides, over a view that fills the screen: both fingers land on it.
#include "platform/ui/UIDisplay.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/testing/UITestFixture.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

namespace {

class DisplayPinchEdgesTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    display = UIDisplay_makeWindow();
    const CGSize s = UIScreen::mainScreen()->bounds().size;
    kx = display->width() / s.width;
    ky = display->height() / s.height;
  }
  void TearDown() override {
    display.reset();
    UITest::TearDown();
  }
  void send(QEvent* e) {
    QCoreApplication::sendEvent(display.get(), e);
    driver.runUntilIdle();
  }
  QPointF at(CGPoint p) const { return {p.x * kx, p.y * ky}; }
  std::unique_ptr<QWindow> display;
  double kx = 1, ky = 1;
};

TEST_F(DisplayPinchEdgesTest, PinchesNearTheSidesReachTheViewUnderThePointer) {
  const CGSize screen = UIScreen::mainScreen()->bounds().size;
  auto photo = std::make_shared<UIView>(CGRect{{0, 100}, {screen.width, 500}});
  rootView->addSubview(photo);
  auto pinch = std::make_shared<UIPinchGestureRecognizer>();
  CGFloat scale = 1;
  pinch->addTarget([&](UIGestureRecognizer* g) { scale = static_cast<UIPinchGestureRecognizer*>(g)->scale(); });
  photo->addGestureRecognizer(pinch);
  struct Case {
    const char* name;
    CGFloat x;
  };
  const Case cases[] = {{"middle", screen.width / 2}, {"near the left", 10}, {"near the right", screen.width - 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QPointF p = at({c.x, 350});
    scale = 1;
    QWheelEvent wheel(p, p, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    send(&wheel);
    EXPECT_NEAR(scale, 1.1, 0.01) << "Ctrl + wheel";

    // Ctrl + drag: the pointer away from the centre spreads the fingers.
    scale = 1;
    const CGFloat inward = c.x < screen.width / 2 ? 40 : -40;
    const QPointF q = at({c.x + inward, 350});
    QMouseEvent press(QEvent::MouseButtonPress, p, p, p, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    send(&press);
    QMouseEvent move(QEvent::MouseMove, q, q, q, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    send(&move);
    QMouseEvent release(QEvent::MouseButtonRelease, q, q, q, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    send(&release);
    driver.advance(0.5);
    EXPECT_NE(scale, 1) << "Ctrl + drag";
  }
}

}  // namespace
