// The display in a real X window: the demo program under Xvfb, read back
// with xwd, shows what the offscreen screenshot shows.
#include "platform/ui/tests/ComposedScreen.h"
#include "platform/ui/testing/UITestFixture.h"
#include "platform/ui/testing/XvfbSession.h"

#include <string>
#include <vector>

namespace {

class RealWindowTest : public UITest {};

TEST_F(RealWindowTest, DemoWindowUnderXvfbShowsTheOffscreenPicture) {
  if (!XvfbSession::available()) GTEST_SKIP() << "Xvfb or xwd missing";
  XvfbSession x;
  if (!x.start("800x1700x24")) GTEST_SKIP() << "Xvfb did not start";
  x.launch({std::string(KALMORA_BUILD_DIR) + "/platform/ui/ui_demo"}, {});

  // Reference: the same screen offscreen; the window shows it at its scale, pixel for pixel.
  ComposedScreen_build(rootView);
  auto shot = driver.screenshotImage();
  // Probes: background, card, icon, gradient top and bottom, masked circle, button.
  const std::vector<std::pair<int, int>> probes = {{200, 500}, {300, 130}, {44, 133}, {90, 210},
                                                   {90, 315}, {72, 400}, {60, 736}, {30, 355}};
  std::string last;
  // The window appears when the demo has started and painted.
  const bool matched = x.waitForPicture(out("ui_xvfb.xwd"), shot, probes, &last);
  EXPECT_TRUE(matched) << last;
}

}  // namespace
