/*
 * Puts a title bar, a toast and a failure HUD on one screen and compares the rendered picture with
 * a stored golden image. Colours, fonts and frames are fixed here and the driver's clock is
 * stepped by hand, so the picture is taken at a known moment. The clock then runs on until the HUD
 * and the toast must be gone.
 */
#include "platform/services/ProgressHUD.h"
#include "platform/services/SegmentedTitleBar.h"
#include "platform/services/Toast.h"
#include "platform/ui/testing/UITestFixture.h"

namespace {

// Splits 0xRRGGBB into its channels: 0xf9d436 gives 249, 212 and 54, each over 255.
UIColor::Ref hex(unsigned rgb) {
  return UIColor::colorWithRed(((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1);
}

using ServiceViewsGoldenTest = UITest;

// A spec list at the top, a failed save in the middle, its toast below.
TEST_F(ServiceViewsGoldenTest, TitleBarToastAndFailedHud) {
  rootView->setBackgroundColor(hex(0xfefefe));
  SegmentedTitleBarStyle s;
  s.indicatorColor = hex(0xf9d436);
  s.indicatorAlpha = 0.75;
  s.titleFont = s.selectedTitleFont = UIFont::systemFontOfSize(14, UIFontWeightSemibold);
  s.titleColor = hex(0x777777);
  s.selectedTitleColor = hex(0x272727);
  auto bar = std::make_shared<SegmentedTitleBar>(CGRectZero, s,
                                                 std::vector<std::string>{"常用尺寸", "签证", "考试", "职业资格", "学历"});
  bar->setBackgroundColor(UIColor::whiteColor());
  bar->setFrame({{0, 44}, {375, 40}});
  rootView->addSubview(bar);
  // Without animation the indicator takes its place at once, so the picture does not depend on a
  // slide.
  bar->selectIndex(1, false);

  ToastStyle t;
  t.backgroundColor = UIColor::blackColor();
  t.messageColor = UIColor::whiteColor();
  t.messageFont = UIFont::systemFontOfSize(20, UIFontWeightSemibold);
  t.messageAlignment = NSTextAlignmentCenter;
  makeToast(window, "保存失败,请重试", 1.0, ToastPositionBottom, "", t);
  ProgressHUD::showFailure();
  // Half of the toast's 1.0 seconds, so it still shows.
  driver.advance(0.5);

  std::string why;
  EXPECT_TRUE(UITestDriver::matchesGolden(driver.screenshotImage(),
                                          std::string(KALMORA_TESTDATA) + "/golden/services_hud_toast_titlebar.png", &why))
      << why;
  driver.screenshot(out("services_hud_toast_titlebar.png"));
  // Now 3.5 seconds in: both must have left by themselves, as nothing here dismisses them.
  driver.advance(3);
  EXPECT_FALSE(ProgressHUD::current());
  EXPECT_FALSE(activeToast(window));
}

}  // namespace
