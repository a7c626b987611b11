// Kalmora in a real X window: under Xvfb, read back with xwd, it shows the
// tab bar and the home screen as the offscreen start-up does.
#include "app/main/AppDelegate.h"
#include "app/screens/tests/ScreenFixture.h"
#include "platform/ui/testing/XvfbSession.h"
#include "uikit/veloxa/Veloxa.h"

namespace {

class WindowTest : public ScreenTest {};

TEST_F(WindowTest, KalmoraUnderXvfbShowsTheStartUpScreen) {
  if (!XvfbSession::available()) GTEST_SKIP() << "Xvfb or xwd missing";
  // Reference: the same launch offscreen.
  window->setHidden(true);
  window = nullptr;
  Veloxa::resetForTests();
  AppDelegate::setTrackingRequestEnabled(false);
  auto delegate = std::make_shared<AppDelegate>();
  auto app = UIApplication::sharedApplication();
  app->setDelegate(delegate);
  delegate->didFinishLaunchingWithOptions(app.get(), Value());
  driver.runUntilIdle();
  auto shot = driver.screenshotImage();
  // Probes away from the turning banner: the category bar, the first card's
  // icon and body, the tab bar and its centre button.
  const std::vector<std::pair<int, int>> probes = {{300, 355}, {32, 423}, {250, 440}, {100, 795}, {187, 770}};

  XvfbSession x;
  if (!x.start("800x1700x24")) {
    window = delegate->window;
    GTEST_SKIP() << "Xvfb did not start";
  }
  x.launch({std::string(KALMORA_BUILD_DIR) + "/bin/Kalmora"},
           {"KALMORA_HOME=" + scratch_ + "/home", "XDG_DATA_HOME=" + scratch_ + "/data",
            "XDG_PICTURES_DIR=" + pictures_});
  std::string last;
  const bool matched = x.waitForPicture(out("kalmora_xvfb.xwd"), shot, probes, &last);
  window = delegate->window;  // the fixture hides it
  EXPECT_TRUE(matched) << last;
}

}  // namespace
