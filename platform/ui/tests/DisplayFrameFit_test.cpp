// The display window's picture when the window is a pixel off the screen's
// size (fractional desktop scales, 1.5 and the like, round the window's
// device size so): the screen still goes onto it pixel for pixel.
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIDisplay.h"
#include "platform/ui/UIKitPrivate.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/testing/UITestFixture.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <cstdlib>
#include <string>

namespace {

class DisplayFrameFitTest : public UITest {};

TEST_F(DisplayFrameFitTest, AWindowAPixelOffShowsTheScreenPixelForPixel) {
  auto label = std::make_shared<UILabel>(CGRectMake(20, 200, 335, 60));
  label->setText("Kalmora 证件照 0123456789");
  label->setFont(UIFont::systemFontOfSize(17));
  rootView->addSubview(label);
  auto bar = std::make_shared<UIView>(CGRectMake(20, 700, 335, 1));
  bar->setBackgroundColor(UIColor::blackColor());
  rootView->addSubview(bar);
  driver.runUntilIdle();
  const UIScreenPixels want = UIScreen_render();

  auto display = UIDisplay_makeWindow();
  // The window's pixels are read back from the offscreen platform's own store.
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (!qpa || std::string(qpa) != "offscreen") GTEST_SKIP() << "needs Qt's offscreen platform";
  display->show();
  const qreal dpr = display->devicePixelRatio();
  struct Case {
    const char* name;
    int dw, dh;  // device pixels more than the screen's
  };
  const Case cases[] = {{"exact", 0, 0}, {"a row more", 0, 1}, {"a column more", 1, 0}, {"both", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    display->resize(int((want.width + c.dw) / dpr), int((want.height + c.dh) / dpr));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const QImage got = QGuiApplication::primaryScreen()
                           ->grabWindow(display->winId())
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
    ASSERT_GE(got.width(), want.width);
    ASSERT_GE(got.height(), want.height);
    int differ = 0;
    for (int y = 0; y < want.height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(got.constScanLine(y));
      for (int x = 0; x < want.width; ++x)
        if ((row[x] & 0xFFFFFFu) != (want.argb[size_t(y) * size_t(want.width) + size_t(x)] & 0xFFFFFFu)) ++differ;
    }
    EXPECT_EQ(differ, 0) << "of " << want.width * want.height << " pixels";
  }
}

}  // namespace
