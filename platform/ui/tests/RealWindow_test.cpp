// The display in a real X window: the demo program under Xvfb, read back
// with xwd, shows what the offscreen screenshot shows.
#include "platform/ui/tests/ComposedScreen.h"
#include "platform/ui/testing/UITestFixture.h"
#include "platform/ui/testing/XvfbSession.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class RealWindowTest : public UITest {
 protected:
  // Background, card, icon, gradient top and bottom, masked circle, button.
  const std::vector<std::pair<int, int>> probes = {{200, 500}, {300, 130}, {44, 133}, {90, 210},
                                                   {90, 315}, {72, 400}, {60, 736}, {30, 355}};
  // Starts the demo program in the session and answers the same screen
  // offscreen: the window shows it at its scale, pixel for pixel.
  auto startDemo(XvfbSession& x) {
    x.launch({std::string(KALMORA_BUILD_DIR) + "/platform/ui/ui_demo"}, {});
    ComposedScreen_build(rootView);
    return driver.screenshotImage();
  }
};

TEST_F(RealWindowTest, DemoWindowUnderXvfbShowsTheOffscreenPicture) {
  if (!XvfbSession::available()) GTEST_SKIP() << "Xvfb or xwd missing";
  XvfbSession x;
  if (!x.start("800x1700x24")) GTEST_SKIP() << "Xvfb did not start";
  auto shot = startDemo(x);
  std::string last;
  // The window appears when the demo has started and painted.
  const bool matched = x.waitForPicture(out("ui_xvfb.xwd"), shot, probes, &last);
  EXPECT_TRUE(matched) << last;
}

// Made smaller (by the window manager or the person), the window draws the
// whole screen again at its new size at once, not only when next touched.
TEST_F(RealWindowTest, AResizedDemoWindowShowsTheWholeScreenAtItsNewSize) {
  if (!XvfbSession::available() || std::system("command -v xdotool >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "Xvfb, xwd or xdotool missing";
  XvfbSession x;
  if (!x.start("800x1700x24")) GTEST_SKIP() << "Xvfb did not start";
  auto shot = startDemo(x);
  std::string why;
  ASSERT_TRUE(x.waitForPicture(out("ui_xvfb_resize.xwd"), shot, probes, &why)) << why;

  // Half the size: one window pixel a screen point.
  const CGSize size = UIScreen::mainScreen()->bounds().size;
  const std::string resize = "DISPLAY=" + x.display() + " xdotool search --sync --name Kalmora windowsize %@ " +
                             std::to_string(int(size.width)) + " " + std::to_string(int(size.height)) + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(resize.c_str()), 0);
  const NSData px = CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
  const size_t bpr = CGImageGetBytesPerRow(shot->CGImage());
  XvfbSession::Dump last;
  const bool shown = x.waitFor(out("ui_xvfb_resize.xwd"), [&](const XvfbSession::Dump& d) {
    for (auto [px_, py] : probes) {
      const uint8_t* p = px.data() + size_t(py * 2 + 1) * bpr + size_t(px_ * 2 + 1) * 4;  // BGRA
      const auto got = d.at(px_, py);
      if (std::abs(int(got[0]) - p[2]) > 24 || std::abs(int(got[1]) - p[1]) > 24 || std::abs(int(got[2]) - p[0]) > 24) {
        why = "probe (" + std::to_string(px_) + ", " + std::to_string(py) + ") differs";
        return false;
      }
    }
    return true;
  }, &last);
  EXPECT_TRUE(shown) << why;
}

}  // namespace
