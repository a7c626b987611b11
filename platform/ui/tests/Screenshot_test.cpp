/*
 * Checks the images the driver takes of the composed screen: the whole screen against a stored
 * golden, one card by size and pixels, and the comparison itself by the reasons it gives. Each
 * test calls compose() first, which fills the fixture's rootView.
 */
#include "platform/ui/tests/ComposedScreen.h"
#include "platform/ui/testing/UITestFixture.h"

#include <string>

namespace {

class ScreenshotTest : public UITest {
 protected:
  void compose() { ComposedScreen_build(rootView); }
};

TEST_F(ScreenshotTest, ComposedScreenMatchesItsGolden) {
  compose();
  auto shot = driver.screenshotImage();
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->size(), CGSizeMake(375, 812));
  EXPECT_EQ(shot->scale(), 2);
  // Written before the comparison, so a mismatch still leaves the actual image to look at.
  ASSERT_TRUE(UITestDriver::writePNG(shot, out("ui_composed.png")));
  std::string why;
  EXPECT_TRUE(UITestDriver::matchesGolden(shot, std::string(KALMORA_TESTDATA) + "/golden/ui_composed.png", &why)) << why;
}

TEST_F(ScreenshotTest, ViewSnapshotShowsTheViewAlone) {
  compose();
  auto card = driver.findByLabel("一寸")->superview();
  ASSERT_TRUE(card);
  auto shot = driver.snapshotImage(card);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->size(), CGSizeMake(351, 60));
  ASSERT_TRUE(UITestDriver::writePNG(shot, out("ui_card.png")));
  // Inside the rounded card it is white; its top-left corner is cut away.
  NSData px = CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
  const size_t bpr = CGImageGetBytesPerRow(shot->CGImage());
  // Row 60, column 300 is in pixels: at scale 2 that is point (150, 30), halfway down the 60-point
  // card. Offset 3 is alpha.
  EXPECT_EQ(px[size_t(60) * bpr + size_t(300) * 4 + 3], 255);
  EXPECT_EQ(px[size_t(60) * bpr + size_t(300) * 4 + 0], 255);
  EXPECT_LT(px[3], 64) << "the corner is outside the radius";
}

TEST_F(ScreenshotTest, GoldenComparisonExplainsAMismatch) {
  compose();
  auto shot = driver.screenshotImage();
  std::string why;
  EXPECT_FALSE(UITestDriver::matchesGolden(shot, "/nonexistent/golden.png", &why));
  EXPECT_NE(why.find("no golden image"), std::string::npos) << why;
  // Moving the button changes enough pixels to fail.
  driver.findByLabel("保存到相册")->setHidden(true);
  auto other = driver.screenshotImage();
  const std::string golden = out("ui_self.png");
  // The shot from before the button was hidden becomes the golden, so it must match itself and the
  // later one must not.
  ASSERT_TRUE(UITestDriver::writePNG(shot, golden));
  EXPECT_TRUE(UITestDriver::matchesGolden(shot, golden, &why)) << why;
  EXPECT_FALSE(UITestDriver::matchesGolden(other, golden, &why));
  EXPECT_NE(why.find("tiles differ"), std::string::npos) << why;
}

}  // namespace
