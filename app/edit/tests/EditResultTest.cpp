// What save gives against what the canvas showed: the same picture at the
// photo's own pixel size, the chosen background up to the photo's edges,
// the strokes as drawn, and nothing of a held compare or an earlier export.
#include "app/edit/tests/EditDriving.h"
#include "app/edit/tests/EditScreenFixture.h"
#include "app/edit/widgets/KVRBGColor.h"
#include "app/screens/KVRSaveViewController.h"
#include "platform/ui/UIEventInjection.h"

namespace {

class EditResult : public EditScreenTest {
 protected:
  void chooseBackground(long item) {
    open(bar()->mainBar->bgcolorBtn);
    driver.tap(bar()->bgcolorBar->collectionView->cellForItemAtIndexPath({0, item}));
    driver.tap(bar()->bgcolorBar->closeBtn);
    driver.advance(0.5);
  }
  // The points of a grid over the photo where the saved image and the canvas
  // on the screen differ by more than the tolerance.
  std::vector<std::string> differences(const std::shared_ptr<UIImage>& saved, int tolerance = 24) {
    const auto shot = driver.screenshotImage();
    const auto sp = rgba(shot), rp = rgba(saved);
    const size_t sw = CGImageGetWidth(shot->CGImage()), rw = CGImageGetWidth(saved->CGImage());
    const double scale = double(sw) / shot->size().width;
    const CGSize rs = saved->size();
    std::vector<std::string> out;
    for (int j = 0; j < 40; ++j)
      for (int i = 0; i < 30; ++i) {
        const double u = (i + 0.5) / 30, v = (j + 0.5) / 40;
        const CGPoint p = onPhoto(u, v);
        const Px seen = at(sp, sw, p.x * scale, p.y * scale),
                 got = at(rp, rw, u * rs.width, v * rs.height);
        // The two are sampled at different sizes: a pixel or two off in the
        // photo's fine detail is the same picture.
        bool near = false;
        for (int dy = -2; dy <= 2 && !near; ++dy)
          for (int dx = -2; dx <= 2 && !near; ++dx) {
            const double x = std::clamp(u * rs.width + dx, 0.0, rs.width - 1),
                         y = std::clamp(v * rs.height + dy, 0.0, rs.height - 1);
            near = close(seen, at(rp, rw, x, y), tolerance);
          }
        if (!near || got.a != 255)
          out.push_back("(" + std::to_string(u) + "," + std::to_string(v) + ") screen " +
                        str(seen) + " saved " + str(got));
      }
    return out;
  }
  static std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }
  // Every pixel of the saved image's outer ring: opaque and of the colour the
  // background has at that height.
  static void expectBackgroundEdge(const std::shared_ptr<UIImage>& saved, Px top, Px bottom,
                                   int tolerance) {
    const auto px = rgba(saved);
    const size_t w = CGImageGetWidth(saved->CGImage()), h = CGImageGetHeight(saved->CGImage());
    auto expected = [&](size_t y) {
      const double t = h > 1 ? double(y) / double(h - 1) : 0;
      auto mix = [&](int a, int b) { return int(std::lround(a + (b - a) * t)); };
      return Px{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), 255};
    };
    // The person reaches the bottom edge; the top row and the sides above the
    // shoulders are background.
    const size_t shoulders = h / 2;
    int bad = 0;
    for (size_t x = 0; x < w; ++x) {
      const Px p = at(px, w, double(x), 0);
      if (!close(p, expected(0), tolerance) || p.a != 255) ++bad;
    }
    for (size_t y = 0; y < shoulders; ++y)
      for (size_t x : {size_t(0), w - 1}) {
        const Px p = at(px, w, double(x), double(y));
        if (!close(p, expected(y), tolerance) || p.a != 255) ++bad;
      }
    for (size_t x = 0; x < w; ++x) bad += at(px, w, double(x), double(h - 1)).a != 255;
    EXPECT_EQ(bad, 0) << "edge pixels off the background (or not opaque)";
  }
};

// The whole road: a gradient background, whitening, a makeup suit, an erase
// stroke across the face and a restore over half of it, then save.
TEST_F(EditResult, TheSavedPhotoIsWhatTheCanvasShowed) {
  settle();
  chooseBackground(3);  // 438edb over c4e0ff
  open(bar()->mainBar->beautyBtn);
  EditDriving_slideTo(driver, bar()->slider, 70);
  driver.tap(bar()->beautyBar->closeBtn);
  driver.advance(0.5);
  open(bar()->mainBar->makeupBtn);
  driver.tap(bar()->makeupBar->makeup1Btn);
  driver.tap(bar()->makeupBar->closeBtn);
  driver.advance(0.5);
  open(bar()->mainBar->paintBtn);
  const double y = CGRectGetMidY(personBox) / kCutH;
  driver.drag({onPhoto(0.2, y), onPhoto(0.8, y)}, 0.5);
  driver.tap(bar()->paintBar->eraserbtn);
  driver.drag({onPhoto(0.2, y), onPhoto(0.5, y)}, 0.4);
  driver.screenshot(out("edit_result_canvas.png"));  // to look at

  auto saved = save();
  ASSERT_TRUE(saved);
  UITestDriver::writePNG(saved, out("edit_result_saved.png"));  // to look at
  EXPECT_EQ(saved->size(), CGSizeMake(kCutW, kCutH));
  EXPECT_EQ(saved->scale(), 1);
  // Compared with the screen as it was before the sheet came up.
  closeSheet();
  open(bar()->mainBar->paintBtn);
  const auto diff = differences(saved);
  EXPECT_LE(diff.size(), 12u) << joined(diff);
  expectBackgroundEdge(saved, {0x43, 0x8e, 0xdb, 255}, {0xc4, 0xe0, 0xff, 255}, 12);

  const auto px = rgba(saved);
  const size_t w = size_t(kCutW);
  // The erased right half shows the gradient at that height; the restored
  // left half shows the person again.
  const double t = y;
  const Px bgThere{int(0x43 + (0xc4 - 0x43) * t), int(0x8e + (0xe0 - 0x8e) * t),
                   int(0xdb + (0xff - 0xdb) * t), 255};
  const Px erased = at(px, w, kCutW * 0.7, kCutH * y);
  EXPECT_TRUE(close(erased, bgThere, 16)) << str(erased);
  const Px restored = at(px, w, kCutW * 0.35, kCutH * y);
  EXPECT_FALSE(close(restored, bgThere, 30)) << str(restored);
  EXPECT_EQ(restored.a, 255);
}

TEST_F(EditResult, SavedWithoutAChangeIsThePhotoOnWhite) {
  settle();
  auto saved = save();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->size(), CGSizeMake(kCutW, kCutH));
  UITestDriver::writePNG(saved, out("edit_result_unchanged.png"));  // to look at
  expectBackgroundEdge(saved, {255, 255, 255, 255}, {255, 255, 255, 255}, 4);
  // The cut itself where it is opaque (whitening at 1 barely moves it).
  const auto sp = rgba(saved), cp = rgba(cut);
  const size_t w = size_t(kCutW);
  int off = 0, seen = 0;
  for (double v = 0.02; v < 1; v += 0.04)
    for (double u = 0.02; u < 1; u += 0.04) {
      const Px c = at(cp, w, u * kCutW, v * kCutH);
      const Px s = at(sp, w, u * kCutW, v * kCutH);
      const Px expected = c.a == 255 ? c : c.a == 0 ? Px{255, 255, 255, 255} : s;
      ++seen;
      if (!close(s, expected, 12) || s.a != 255) ++off;
    }
  EXPECT_LE(off, seen / 50) << "of " << seen;
  closeSheet();
  // Saved again with nothing changed: the same picture.
  auto again = save();
  ASSERT_TRUE(again);
  EXPECT_EQ(rgba(again), rgba(saved));
}

// A background chosen after a stroke fills the erased line too, and nothing
// of the first colour is left.
TEST_F(EditResult, ABackgroundChosenAfterAStrokeFillsItToo) {
  settle();
  chooseBackground(1);  // red
  open(bar()->mainBar->paintBtn);
  const double y = 0.6;
  driver.drag({onPhoto(0.3, y), onPhoto(0.7, y)}, 0.4);
  // And one out over the photo's left edge, low on the suit.
  driver.drag({onPhoto(0.15, 0.9), onPhoto(0.05, 0.9), onPhoto(-0.05, 0.9)}, 0.4);
  driver.tap(bar()->paintBar->closeBtn);
  driver.advance(0.5);
  chooseBackground(2);  // 408edb
  auto saved = save();
  ASSERT_TRUE(saved);
  UITestDriver::writePNG(saved, out("edit_result_rechosen.png"));  // to look at
  const Px blue{0x40, 0x8e, 0xdb, 255};
  expectBackgroundEdge(saved, blue, blue, 6);
  const auto px = rgba(saved);
  const size_t w = size_t(kCutW), h = size_t(kCutH);
  EXPECT_TRUE(close(at(px, w, kCutW * 0.5, kCutH * y), blue, 10))
      << str(at(px, w, kCutW * 0.5, kCutH * y));
  for (double x : {0.0, 2.0, kCutW * 0.1}) {
    const Px edge = at(px, w, x, kCutH * 0.9);
    EXPECT_TRUE(close(edge, blue, 10)) << x << ": " << str(edge);
    EXPECT_EQ(edge.a, 255) << x;
  }
  // Where the cut is not fully opaque (the suit has red of its own).
  const auto cp = rgba(cut);
  size_t red = 0;
  for (size_t i = 0; i < w * h * 4; i += 4)
    red += cp[i + 3] < 255 && px[i] > 200 && px[i + 1] < 60 && px[i + 2] < 60;
  EXPECT_EQ(red, 0u) << "the old background left in the result";
  closeSheet();
  const auto diff = differences(saved);
  EXPECT_LE(diff.size(), 12u) << joined(diff);
}

// The compare button held down while save is tapped with another finger:
// the result is the edit, and the screen comes back to the edit on release.
TEST_F(EditResult, SaveWithCompareHeldGivesTheEdit) {
  settle();
  chooseBackground(1);  // red
  UIEventInjector finger;
  finger.begin({driver.screenCenterOf(bar()->compareBtn)});
  driver.runUntilIdle();
  ASSERT_TRUE(canvas()->brushView->isHidden());
  auto saved = save();
  ASSERT_TRUE(saved);
  UITestDriver::writePNG(saved, out("edit_result_compare_held.png"));  // to look at
  expectBackgroundEdge(saved, {255, 0, 0, 255}, {255, 0, 0, 255}, 6);
  const Px face =
      at(rgba(saved), size_t(kCutW), CGRectGetMidX(personBox), CGRectGetMidY(personBox));
  EXPECT_EQ(face.a, 255);
  EXPECT_FALSE(close(face, {255, 0, 0, 255}, 30))
      << "the person, not the background: " << str(face);
  EXPECT_TRUE(canvas()->brushView->isHidden()) << "the unedited photo while still held";
  finger.end();
  driver.runUntilIdle();
  closeSheet();
  EXPECT_FALSE(canvas()->brushView->isHidden());
  EXPECT_TRUE(canvas()->originalImageView->isHidden());
}

}  // namespace
