// What the screen's picture holds: its size in pixels and where the status
// bar goes among the windows.
#include "platform/ui/testing/UITestFixture.h"

#include <vector>

namespace {

class ScreenPictureTest : public UITest {};

// A fractional size in pixels rounds up, so the last column and row show.
TEST_F(ScreenPictureTest, PictureCoversTheScreenInWholePixels) {
  struct Case {
    CGSize points;
    CGFloat scale;
    int width, height;
  };
  const Case cases[] = {
      {{375, 812}, 2, 750, 1624},
      {{375, 812}, 2.5, 938, 2030},
      {{100.2, 50.1}, 1, 101, 51},
  };
  for (const auto& c : cases) {
    UIScreen::configure(c.points, c.scale, UIEdgeInsetsMake(44, 0, 34, 0));
    const UIScreenPixels px = UIScreen_render();
    EXPECT_EQ(px.width, c.width) << c.points.width << " at " << c.scale;
    EXPECT_EQ(px.height, c.height) << c.points.height << " at " << c.scale;
  }
}

// The bar is drawn over windows up to its own level; a window above that
// level covers it. The bar's battery body fills (324, 21)…(345, 29) in the
// 44-point bar, black on a light screen.
TEST_F(ScreenPictureTest, StatusBarShowsOverWindowsUpToItsLevel) {
  struct Case {
    const char* name;
    UIWindowLevel level;
    bool barShows;
  };
  const Case cases[] = {
      {"normal window", UIWindowLevelNormal, true},
      {"at the bar's level", UIWindowLevelStatusBar, true},
      {"above it", UIWindowLevelStatusBar + 1, false},
  };
  const CGFloat s = UIScreen::mainScreen()->scale();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cover = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
    cover->setBackgroundColor(UIColor::whiteColor());
    cover->setWindowLevel(c.level);
    cover->setHidden(false);
    const UIScreenPixels px = UIScreen_render();
    cover->setHidden(true);
    auto at = [&](double x, double y) { return px.argb[size_t(y * s) * size_t(px.width) + size_t(x * s)] & 0xFFFFFF; };
    const uint32_t body = c.barShows ? 0x000000u : 0xFFFFFFu;
    EXPECT_EQ(at(334, 21.25), body) << "the body's top";
    EXPECT_EQ(at(334, 28.25), body) << "the body's bottom";
    EXPECT_EQ(at(334, 32.25), 0xFFFFFFu) << "below the battery";
  }
}

}  // namespace
