// The display window's size as it opens: the screen one for one where the
// monitor has room, else shrunk whole onto the monitor, and the mouse still
// landing where the shrunk screen shows.
#include "platform/ui/UIDisplay.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/testing/UITestFixture.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class DisplayOpeningSizeTest : public UITest {
 protected:
  void TearDown() override {
    UIDisplay_setMonitorAreaForTests(0, 0);
    ::unsetenv("KALMORA_WINDOW_ZOOM");
    UITest::TearDown();
  }
};

TEST_F(DisplayOpeningSizeTest, WindowSizeByMonitor) {
  struct Case {
    const char* name;
    double width, height, scale, dpr;  // screen points and scale, the monitor's pixel ratio
    int areaWidth, areaHeight;         // the monitor's available area in points
    int wantWidth, wantHeight;         // the window in points
  };
  const Case cases[] = {
      {"1920 x 1080", 375, 812, 2, 1, 1920, 1080, 477, 1032},
      {"1920 x 1080 less a panel", 375, 812, 2, 1, 1920, 1040, 458, 992},
      {"1366 x 768", 375, 812, 2, 1, 1366, 768, 333, 720},
      {"2560 x 1440 laptop at ratio 2", 375, 812, 2, 2, 1280, 720, 310, 672},
      {"2560 x 1440 at ratio 1.5", 375, 812, 2, 1.5, 1707, 960, 421, 912},
      {"2560 x 1600", 375, 812, 2, 1, 2560, 1600, 717, 1552},
      {"a larger screen at scale 3", 414, 896, 3, 1, 1920, 1080, 477, 1032},
      {"a landscape screen on 1366 x 768", 812, 375, 2, 1, 1366, 768, 1350, 623},
      {"tiny: no room left for a title bar", 375, 812, 2, 1, 300, 80, 37, 80},
      // Where the screen fits one for one it opens so, title bar or not.
      {"750 x 1624", 375, 812, 2, 1, 750, 1624, 750, 1624},
      {"800 x 1700", 375, 812, 2, 1, 800, 1700, 750, 1624},
      {"3840 x 2160 at ratio 2", 375, 812, 2, 2, 1920, 1080, 375, 812},
      {"3840 x 2160 at ratio 1", 375, 812, 2, 1, 3840, 2160, 750, 1624},
      {"no area known", 375, 812, 2, 1, 0, 0, 750, 1624},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double zoom = UIDisplay_openingZoom(c.width, c.height, c.scale, c.dpr, c.areaWidth, c.areaHeight);
    EXPECT_EQ(std::lround(c.width * zoom), c.wantWidth);
    EXPECT_EQ(std::lround(c.height * zoom), c.wantHeight);
  }
}

TEST_F(DisplayOpeningSizeTest, AFittedWindowTakesTapsWhereItShowsTheScreen) {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (!qpa || std::string(qpa) != "offscreen") GTEST_SKIP() << "needs Qt's offscreen platform";
  if (UIDisplay_makeWindow()->devicePixelRatio() != 1) GTEST_SKIP() << "needs a monitor at ratio 1";
  // Offscreen there is no monitor: the window opens one for one as always.
  EXPECT_EQ(UIDisplay_makeWindow()->size(), QSize(750, 1624));

  UIDisplay_setMonitorAreaForTests(1366, 768);
  ::setenv("KALMORA_WINDOW_ZOOM", "1", 1);
  EXPECT_EQ(UIDisplay_makeWindow()->size(), QSize(375, 812)) << "an asked zoom is kept";
  ::unsetenv("KALMORA_WINDOW_ZOOM");
  auto display = UIDisplay_makeWindow();
  ASSERT_EQ(display->size(), QSize(333, 720));

  auto tap = std::make_shared<UITapGestureRecognizer>();
  std::vector<CGPoint> taps;
  tap->addTarget([&](UIGestureRecognizer* g) { taps.push_back(g->locationInView(rootView)); });
  rootView->addGestureRecognizer(tap);
  const double k = 720.0 / 812;
  // Near the corners too: the tab bar and the bottom buttons are there.
  for (const CGPoint at : {CGPoint{187, 406}, CGPoint{10, 60}, CGPoint{365, 790}, CGPoint{30, 780}}) {
    SCOPED_TRACE(std::to_string(at.x) + ", " + std::to_string(at.y));
    taps.clear();
    const QPointF p(at.x * 333 / 375, at.y * k);
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(type, p, p, p, Qt::LeftButton, type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                    Qt::NoModifier);
      QCoreApplication::sendEvent(display.get(), &e);
    }
    driver.advance(0.5);
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_NEAR(taps[0].x, at.x, 1);
    EXPECT_NEAR(taps[0].y, at.y, 1);
  }
}

}  // namespace
