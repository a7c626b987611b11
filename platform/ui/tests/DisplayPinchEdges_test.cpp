// The display window at its edges: pinches made with the mouse (Ctrl +
// wheel, Ctrl + drag) near the screen's sides, over a view that fills the
// screen, land both fingers on it and keep their centre; a window a little
// off the screen's size; key text that holds no whole character.
#include "platform/ui/UIDisplay.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIKitPrivate.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/testing/UITestFixture.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>

#include <cstdlib>
#include <string>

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

// Ctrl + drag: the fingers start 50 pt either side of the centre (the press,
// moved in to 50 pt from the sides) and the second mirrors the first about
// that centre, which stays where it began.
TEST_F(DisplayPinchEdgesTest, MouseDragPinchKeepsItsCentre) {
  const CGSize screen = UIScreen::mainScreen()->bounds().size;
  auto photo = std::make_shared<UIView>(CGRect{{0, 100}, {screen.width, 500}});
  rootView->addSubview(photo);
  auto pinch = std::make_shared<UIPinchGestureRecognizer>();
  CGFloat scale = 1;
  CGPoint centre{};
  pinch->addTarget([&](UIGestureRecognizer* g) {
    scale = static_cast<UIPinchGestureRecognizer*>(g)->scale();
    centre = g->locationInView(nullptr);
  });
  photo->addGestureRecognizer(pinch);
  struct Case {
    const char* name;
    CGFloat press, drag;  // x of the press and of the drag's end
    CGFloat centre, scale;
  };
  const Case cases[] = {
      // Fingers 100 pt apart, then 2 * (50 + 30) = 160.
      {"middle", screen.width / 2, screen.width / 2 + 30, screen.width / 2, 1.6},
      // Centre 50: fingers 2 * (50 + 40) = 180 apart.
      {"near the left", 10, 50, 50, 1.8},
      // Centre 51 in from the right (its edge is off the screen): 2 * (50 - 30).
      {"near the right", screen.width - 10, screen.width - 40, screen.width - 51, 0.4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QPointF p = at({c.press, 350}), q = at({c.drag, 350});
    QMouseEvent press(QEvent::MouseButtonPress, p, p, p, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    send(&press);
    QMouseEvent move(QEvent::MouseMove, q, q, q, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    send(&move);
    EXPECT_NEAR(scale, c.scale, 0.02);
    EXPECT_NEAR(centre.x, c.centre, 0.5);
    EXPECT_NEAR(centre.y, 350, 0.5);
    QMouseEvent release(QEvent::MouseButtonRelease, q, q, q, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    send(&release);
    driver.advance(0.5);
  }
}

// A window one device pixel larger than the screen shows the screen pixel for
// pixel with the spare column or row black; two or more off, the screen is
// stretched over the whole window, to its last pixels.
TEST_F(DisplayPinchEdgesTest, SpareWindowPixelsAreBlackOnlyWhenOnePixelOff) {
  rootView->setBackgroundColor(UIColor::whiteColor());
  driver.runUntilIdle();
  const UIScreenPixels want = UIScreen_render();
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (!qpa || std::string(qpa) != "offscreen") GTEST_SKIP() << "needs Qt's offscreen platform";
  display->show();
  const qreal dpr = display->devicePixelRatio();
  struct Case {
    const char* name;
    int dw, dh;
    bool black;  // the window's last column and row
  };
  const Case cases[] = {{"a column more", 1, 0, true}, {"a row more", 0, 1, true}, {"two columns more", 2, 0, false},
                        {"two rows more", 0, 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    display->resize(int((want.width + c.dw) / dpr), int((want.height + c.dh) / dpr));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const QImage got =
        QGuiApplication::primaryScreen()->grabWindow(display->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(got.width(), want.width + c.dw);
    ASSERT_EQ(got.height(), want.height + c.dh);
    const QRgb edge = c.dw ? got.pixel(got.width() - 1, want.height / 2) : got.pixel(want.width / 2, got.height() - 1);
    EXPECT_EQ(qRed(edge) + qGreen(edge) + qBlue(edge) == 0, c.black) << std::hex << edge;
  }
}

// A key's text that starts with a high surrogate not followed by a low one
// holds no whole character: nothing is typed (U+D83D U+E000 would otherwise
// read as U+1F800, a printable arrow).
TEST_F(DisplayPinchEdgesTest, KeyTextStartingWithABrokenPairIsNotTyped) {
  auto field = std::make_shared<UITextField>(CGRect{{20, 100}, {335, 40}});
  rootView->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  const char16_t seconds[] = {0xE000, u'a', 0xD83D};
  for (char16_t second : seconds) {
    const QChar pair[] = {QChar(0xD83D), QChar(second)};
    const QString text(pair, 2);
    field->setText("");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QCoreApplication::sendEvent(display.get(), &press);
    EXPECT_EQ(field->text(), "") << std::hex << unsigned(second);
  }
}

}  // namespace
