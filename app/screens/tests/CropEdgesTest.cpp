// The crop tool at its edges: a photo smaller than the size, a photo without
// pixels, a size without width, and pinches to nothing, to the huge and back.
#include "app/screens/CropViewController.h"
#include "app/screens/tests/CaptureFixture.h"

#include "platform/services/ProgressHUD.h"
#include "platform/ui/UIEventInjection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

class CropEdges : public CaptureTest {
 protected:
  // The crop screen with a custom size chosen.
  std::shared_ptr<CropViewController> open(int64_t w, int64_t h) {
    return cropWithCustomSize(w, h);
  }
  void save(const std::shared_ptr<CropViewController>& crop) {
    hideAllToasts(window);
    driver.tap(crop->saveBtn);
    driver.advance(1);
  }
  // The pixel size of the newest saved file.
  CGSize savedSize() {
    const auto files = libraryFiles();
    std::string newest;
    std::filesystem::file_time_type at{};
    for (const auto& f : files)
      if (f.size() > 4 && f.compare(f.size() - 4, 4, ".png") == 0 &&
          (newest.empty() || std::filesystem::last_write_time(f) >= at))
        newest = f, at = std::filesystem::last_write_time(f);
    auto img = newest.empty() ? nullptr : UIImage::imageWithContentsOfFile(newest);
    if (!img || !img->CGImage()) return CGSizeZero;
    return CGSizeMake(double(CGImageGetWidth(img->CGImage())), double(CGImageGetHeight(img->CGImage())));
  }
  static bool finite(CGRect r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
  }
  // Whether the photo covers the hole (both in the container's coordinates).
  static bool covers(const std::shared_ptr<CropViewController>& crop) {
    const CGRect p = crop->imgView->frame(), h = crop->converView->cropRect;
    return CGRectGetMinX(p) <= CGRectGetMinX(h) + 1e-6 && CGRectGetMaxX(p) >= CGRectGetMaxX(h) - 1e-6 &&
           CGRectGetMinY(p) <= CGRectGetMinY(h) + 1e-6 && CGRectGetMaxY(p) >= CGRectGetMaxY(h) - 1e-6;
  }
  static void pinch(const std::shared_ptr<CropViewController>& crop, std::initializer_list<double> scales) {
    auto g = std::make_shared<UIPinchGestureRecognizer>();
    g->setState(UIGestureRecognizerStateBegan);
    for (double s : scales) {
      g->setScale(s);
      crop->pinchGenstureActionWithSender(g.get());
      g->setState(UIGestureRecognizerStateChanged);
    }
    g->setState(UIGestureRecognizerStateEnded);
    crop->pinchGenstureActionWithSender(g.get());
  }
};

// A photo far smaller than the size is scaled up: the PNG has exactly the
// size's pixels.
TEST_F(CropEdges, APhotoSmallerThanTheSizeSavesAtTheSize) {
  struct Case {
    CGSize photo;
    int64_t w, h;
  } cases[] = {{{3, 4}, 600, 800}, {{1, 1}, 2000, 2000}, {{40, 2}, 295, 413}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    auto crop = open(c.w, c.h);
    crop->setSelectedImage(solid(c.photo, UIColor::redColor()));
    driver.advance(0.5);
    EXPECT_TRUE(covers(crop));
    const size_t before = libraryFiles().size();
    save(crop);
    ASSERT_EQ(libraryFiles().size(), before + 1);
    EXPECT_EQ(savedSize(), CGSizeMake(double(c.w), double(c.h)));
  }
}

// A photo that has no bitmap is placed without a size that is not a number,
// takes pinches and pans, and its save ends with the failure message,
// nothing written and the busy HUD gone.
TEST_F(CropEdges, APhotoWithoutPixelsFailsToSaveWithItsMessage) {
  auto crop = open(600, 800);
  auto empty = std::make_shared<UIImage>(CGImageRef{}, 1, UIImageOrientationUp);
  ASSERT_EQ(empty->size(), CGSizeZero);
  crop->setSelectedImage(empty);
  driver.advance(0.5);
  EXPECT_TRUE(crop->addBtn->isHidden());
  EXPECT_TRUE(finite(crop->imgView->frame()));
  pinch(crop, {0.5, 2});
  const CGPoint mid = crop->converView->convertPointToView(
      {CGRectGetMidX(crop->converView->cropRect), CGRectGetMidY(crop->converView->cropRect)}, nullptr);
  driver.drag({mid, {mid.x + 80, mid.y + 40}});
  driver.advance(0.5);
  EXPECT_TRUE(finite(crop->imgView->frame()));
  save(crop);
  EXPECT_EQ(toastText(window), "图像处理失败");
  EXPECT_TRUE(libraryFiles().empty());
  EXPECT_FALSE(ProgressHUD::isVisible());
  EXPECT_EQ(crop->imgView->image(), empty) << "the state stays as it was";
}

// A pinch down to nothing and back up keeps the photo's aspect and ends
// with the photo over the hole; a huge pinch leaves it huge and the save
// still has the size's pixels; a scale that is not a finite number changes
// nothing.
TEST_F(CropEdges, APinchToTheLimitsAndBack) {
  auto crop = open(600, 800);
  crop->setSelectedImage(solid({400, 300}, UIColor::grayColor()));
  driver.advance(0.5);
  const CGRect placed = crop->imgView->frame();
  const double scale = crop->currentScale;

  pinch(crop, {0.5, 0, 0, 1});
  driver.advance(0.5);
  EXPECT_TRUE(finite(crop->imgView->frame()));
  EXPECT_NEAR(crop->imgView->frame().size.width, placed.size.width, 1e-6) << "back at its size";
  EXPECT_NEAR(crop->imgView->frame().size.height, placed.size.height, 1e-6);
  EXPECT_NEAR(crop->currentScale, scale, 1e-9);
  EXPECT_TRUE(covers(crop));

  // Ending at nothing: the fit grows it back over the hole at its aspect.
  pinch(crop, {0.2, 0});
  driver.advance(0.5);
  EXPECT_TRUE(finite(crop->imgView->frame()));
  EXPECT_NEAR(crop->imgView->frame().size.width / crop->imgView->frame().size.height, 400.0 / 300, 1e-9);
  EXPECT_TRUE(covers(crop));

  pinch(crop, {10, 1e5});
  driver.advance(0.5);
  EXPECT_TRUE(finite(crop->imgView->frame()));
  EXPECT_GT(crop->currentScale, 1e4);
  EXPECT_TRUE(covers(crop));
  save(crop);
  EXPECT_EQ(savedSize(), CGSizeMake(600, 800)) << "one photo pixel stretched over the size";

  const CGRect before = crop->imgView->frame();
  const double kept = crop->currentScale;
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL}) {
    auto g = std::make_shared<UIPinchGestureRecognizer>();
    g->setState(UIGestureRecognizerStateBegan);
    g->setState(UIGestureRecognizerStateChanged);
    g->setScale(bad);
    crop->pinchGenstureActionWithSender(g.get());
    EXPECT_EQ(crop->imgView->frame(), before) << bad;
    g->setState(UIGestureRecognizerStateEnded);
    crop->pinchGenstureActionWithSender(g.get());
    EXPECT_EQ(crop->imgView->frame(), before) << bad;
    EXPECT_EQ(crop->currentScale, kept) << bad;
  }
}

// A size with no width or no height (the size sheet never gives one) is
// not taken: the size before it stays and is what the save cuts.
TEST_F(CropEdges, ASizeWithoutWidthOrHeightKeepsTheSizeBefore) {
  auto crop = open(600, 800);
  crop->setSelectedImage(solid({400, 300}, UIColor::grayColor()));
  driver.advance(0.5);
  const auto chosen = crop->currentSelectedProduct;
  const CGRect hole = crop->converView->cropRect, photo = crop->imgView->frame();
  for (auto wh : {std::pair<int64_t, int64_t>{0, 800}, {600, 0}, {0, 0}, {-5, 800}}) {
    SCOPED_TRACE(std::to_string(wh.first) + "x" + std::to_string(wh.second));
    crop->applyCustomSize(wh.first, wh.second);
    driver.advance(0.5);
    EXPECT_EQ(crop->currentSelectedProduct, chosen);
    EXPECT_EQ(crop->converView->cropRect, hole);
    EXPECT_EQ(crop->imgView->frame(), photo);
  }
  save(crop);
  EXPECT_EQ(savedSize(), CGSizeMake(600, 800));
}

// A pinch or a drag the system cancels (a call coming in, say) ends as a
// lifted finger does: the photo goes back over the hole and the next pinch
// starts from the size shown, so the save cuts inside the photo.
TEST_F(CropEdges, ACancelledPinchOrDragEndsOverTheHole) {
  for (const auto& c : cancelledGestures()) {
    SCOPED_TRACE(c.name);
    auto crop = open(600, 800);
    crop->setSelectedImage(solid({400, 300}, UIColor::grayColor()));
    driver.advance(0.5);
    const CGRect hole = crop->converView->convertRectToView(crop->converView->cropRect, nullptr);
    cancelMidway(c, {CGRectGetMidX(hole), CGRectGetMidY(hole)});
    EXPECT_TRUE(covers(crop));
    EXPECT_NEAR(crop->currentScale, crop->imgView->frame().size.width / crop->converView->cropRect.size.width, 1e-9);
    save(crop);
    EXPECT_EQ(savedSize(), CGSizeMake(600, 800));
  }
}

// A size past what the save cuts (the sheet takes any) keeps a hole one can
// see and fit the photo to: the shape of the size bounded at 2000 px. The
// size itself is kept, and the save refuses it.
TEST_F(CropEdges, ASizePastTheSaveBoundKeepsAHoleInSight) {
  const int64_t huge = 99999999999999;
  struct Case {
    int64_t w, h, boundW, boundH;
  } cases[] = {{huge, 50, 2000, 50}, {50, huge, 50, 2000}, {huge, huge, 2000, 2000}, {2001, 800, 2000, 800}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    auto bounded = open(c.boundW, c.boundH);
    const CGRect want = bounded->converView->cropRect;
    auto crop = open(c.w, c.h);
    crop->setSelectedImage(solid({400, 300}, UIColor::grayColor()));
    driver.advance(0.5);
    const CGRect hole = crop->converView->cropRect;
    EXPECT_EQ(hole, want);
    EXPECT_GE(std::min(hole.size.width, hole.size.height), 1);
    EXPECT_TRUE(covers(crop));
    EXPECT_EQ(crop->currentSelectedProduct->name(), std::to_string(c.w) + "x" + std::to_string(c.h) + "px");
    const size_t before = libraryFiles().size();
    save(crop);
    EXPECT_EQ(toastText(window), "宽高须小于2000px");
    EXPECT_EQ(libraryFiles().size(), before);
  }
}

}  // namespace
