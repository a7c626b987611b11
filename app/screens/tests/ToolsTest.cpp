// The tool screens end to end: crop to a size (catalogue or custom), the
// custom size sheet, compress by JPEG quality, and change the background.
#include "app/screens/BGColorViewController.h"
#include "app/screens/CropViewController.h"
#include "app/screens/KVRBatViewController.h"
#include "app/screens/KVRCompressViewController.h"
#include "app/screens/KVRCropCustomViewController.h"
#include "app/screens/tests/CaptureFixture.h"

#include "platform/graphics/UIGraphics.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace {

// The pixel size of an image file.
CGSize fileSize(const std::string& path) {
  // A file that cannot be decoded answers a zero size, so a comparison with the wanted size fails
  // as a normal expectation and nothing is read through a null image.
  auto img = UIImage::imageWithContentsOfFile(path);
  if (!img || !img->CGImage()) return CGSizeZero;
  return CGSizeMake(double(CGImageGetWidth(img->CGImage())), double(CGImageGetHeight(img->CGImage())));
}

// Picks by modification time among the paths ending in ext. A caller that has just saved asks for
// the newest and gets its own file, provided the save has finished, so the tests advance the clock
// first. With no match the answer is an empty string.
std::string newestFile(const std::vector<std::string>& files, const std::string& ext) {
  std::string best;
  // This starts at the file clock's epoch, which on some standard libraries lies after today's
  // file times. That is why the first match is taken by best being empty and not by comparing
  // times.
  std::filesystem::file_time_type at{};
  for (const auto& f : files)
    if (f.size() > ext.size() && f.compare(f.size() - ext.size(), ext.size(), ext) == 0) {
      // The strict length test above keeps the subtraction from wrapping and leaves out a name
      // that is nothing but the extension.
      const auto t = std::filesystem::last_write_time(f);
      // With >= a tie goes to the later path in the list, which matters when two saves fall within
      // one tick of the file system's clock.
      if (best.empty() || t >= at) best = f, at = t;
    }
  return best;
}

// Shared steps of the tool tests. The crop screen and the size sheet show their messages on the
// window, read with windowToast(); the compress and background screens show theirs on their own
// view, so those tests call toastText(screen->view()) instead.
class Tools : public CaptureTest {
 protected:
  std::string windowToast() { return toastText(window); }
  void tapLabel(const std::string& text) {
    auto v = driver.findByLabel(text);
    // In a helper this assertion returns from tapLabel only. The calling test carries on with the
    // failure recorded, so its later expectations may fail as a consequence.
    ASSERT_NE(v, nullptr) << text;
    driver.tap(v);
    driver.runUntilIdle();
  }
  // The photo goes into the pictures folder before the picker opens, because pickNewestPicture()
  // takes what is there. The 0.2 s wait outlasts the 0.1 s after which the screen preselects a
  // size, so the returned screen has both a size and a photo. The checks are EXPECT since ASSERT
  // cannot be used in a function that returns a value.
  std::shared_ptr<CropViewController> openCropWithPhoto() {
    putInPictures(cachedPhoto("astronaut.png"), "astronaut.png");
    auto crop = push(std::make_shared<CropViewController>());
    driver.advance(0.2);
    driver.tap(crop->addBtn);
    EXPECT_TRUE(pickNewestPicture());
    driver.advance(0.5);
    return crop;
  }
};

// The size is checked before the photo. With both missing the message asks for a size, and only
// once a size is set does it ask for a photo. The first tap must follow the push directly, as a
// wait of 0.1 s would already have chosen a size.
TEST_F(Tools, CropChecksItsSaveInOrder) {
  auto crop = push(std::make_shared<CropViewController>());
  tapLabel("保存");
  EXPECT_EQ(windowToast(), "请选择尺寸") << "within the first 0.1 s nothing is chosen";
  driver.advance(2);
  ASSERT_NE(crop->currentSelectedProduct, nullptr);
  // Index 1 and not 0, since the entry in front of it is not a catalogue size.
  EXPECT_EQ(crop->currentSelectedProduct, crop->toolbar->products()[1]) << "the first catalogue size";
  EXPECT_GT(crop->converView->cropRect.size.width, 0);
  tapLabel("保存");
  EXPECT_EQ(windowToast(), "请选择照片");
  // Neither refused save may leave a file behind.
  EXPECT_TRUE(libraryFiles().empty());
}

TEST_F(Tools, CropSavesExactlyTheSizeAndRefusesSidesOver2000) {
  // The photo comes from a local cache, so a machine without it skips the test and does not fail
  // it.
  if (!loadPhoto("astronaut.png")) GTEST_SKIP() << "no astronaut.png in the cache";
  auto crop = openCropWithPhoto();
  ASSERT_NE(crop->imgView->image(), nullptr);
  EXPECT_TRUE(crop->addBtn->isHidden());

  // "一寸" from the list: a PNG of exactly its pixels.
  tapLabel("一寸");
  driver.advance(0.5);
  ASSERT_EQ(crop->currentSelectedProduct->name(), "一寸");
  // Read from the chosen spec and not written as numbers, so the test follows the catalogue if its
  // pixel sizes change.
  const CGSize inch{double(crop->currentSelectedProduct->width_px()), double(crop->currentSelectedProduct->height_px())};
  tapLabel("保存");
  driver.advance(1);
  std::string file = newestFile(libraryFiles(), ".png");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(fileSize(file), inch);
  EXPECT_EQ(SKStoreReviewController::requestCountForTests(), 1);

  // The limit is checked per side and 2000 itself still saves: 2001 is refused as a width and as a
  // height, whatever the other side is. The last row saves again to show that a refusal leaves the
  // screen usable.
  struct Case {
    int64_t w, h;
    bool saves;
  } cases[] = {{2000, 2000, true}, {2001, 800, false}, {800, 2001, false}, {600, 800, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const size_t before = libraryFiles().size();
    crop->applyCustomSize(c.w, c.h);
    driver.advance(0.5);
    EXPECT_EQ(crop->currentSelectedProduct->name(), std::to_string(c.w) + "x" + std::to_string(c.h) + "px");
    // Both refused rows give the same message, so a toast left from 2001x800 would let 800x2001
    // pass without showing its own.
    hideAllToasts(window);
    tapLabel("保存");
    driver.advance(1);
    if (c.saves) {
      // The count is asserted before the newest file is read. Without it, a save that wrote
      // nothing would be compared using the file of an earlier row.
      ASSERT_EQ(libraryFiles().size(), before + 1);
      EXPECT_EQ(fileSize(newestFile(libraryFiles(), ".png")), CGSizeMake(double(c.w), double(c.h)));
    } else {
      EXPECT_EQ(windowToast(), "宽高须小于2000px");
      EXPECT_EQ(libraryFiles().size(), before);
    }
  }
}

TEST_F(Tools, CropSnapsBackOverTheHoleAfterAPinchOrAPan) {
  if (!loadPhoto("astronaut.png")) GTEST_SKIP() << "no astronaut.png in the cache";
  auto crop = openCropWithPhoto();
  const CGRect hole = crop->converView->convertRectToView(crop->converView->cropRect, nullptr);
  // True when the photo's rectangle contains the whole hole, both in window coordinates. The 1e-6
  // slack takes up rounding where an edge has been pushed exactly onto the hole's.
  auto covers = [&] {
    const CGRect p = crop->imgView->convertRectToView(crop->imgView->bounds(), nullptr);
    return CGRectGetMinX(p) <= CGRectGetMinX(hole) + 1e-6 && CGRectGetMaxX(p) >= CGRectGetMaxX(hole) - 1e-6 &&
           CGRectGetMinY(p) <= CGRectGetMinY(hole) + 1e-6 && CGRectGetMaxY(p) >= CGRectGetMaxY(hole) - 1e-6;
  };
  ASSERT_TRUE(covers());
  const CGPoint mid{CGRectGetMidX(hole), CGRectGetMidY(hole)};
  // The fingers close from 160 to 60, a factor of 0.375, which takes the photo below the hole's
  // size.
  driver.pinch(mid, 160, 60);
  // The layer's own frame takes its final value as soon as an animation starts. The presentation
  // layer gives what is on screen, here the still shrunken photo.
  const CGRect shrunk = crop->imgView->layer()->presentationLayer()->frame();
  EXPECT_LT(shrunk.size.width, crop->converView->cropRect.size.width) << "smaller than the hole as the gesture ends";
  driver.advance(0.4);
  EXPECT_TRUE(covers()) << "grown back in 0.3 s";
  EXPECT_GE(crop->currentScale, 1.0 - 1e-9);
  // Dragged far right: its left edge slides back onto the hole's.
  driver.drag({mid, {mid.x + 150, mid.y}});
  driver.advance(0.4);
  EXPECT_TRUE(covers());
  const CGRect p = crop->imgView->convertRectToView(crop->imgView->bounds(), nullptr);
  // Covering alone would also hold if the photo sprang back to the centre. Equal left edges show
  // that it moved only as far as it had to.
  EXPECT_NEAR(CGRectGetMinX(p), CGRectGetMinX(hole), 1e-6);
  // Zoomed in, it stays as large as left.
  driver.pinch(mid, 60, 150);
  driver.advance(0.4);
  // From 60 to 150 is a factor of 2.5. The bound of 1.5 proves the zoom was kept without depending
  // on the exact scale the recogniser reports.
  EXPECT_GT(crop->currentScale, 1.5);
  EXPECT_TRUE(covers());
}

TEST_F(Tools, CropHoleTakesFourFifthsOfTheLimitingSide) {
  struct Case {
    double ratio;
    CGRect hole;
  } cases[] = {
      {1, {90, 40, 320, 320}},       // narrower than 400 / 320: as high as allowed
      {0.5, {170, 40, 160, 320}},
      {2, {50, 100, 400, 200}},      // wider: as wide as allowed
      {1.25, {50, 40, 400, 320}},
  };
  for (const auto& c : cases) {
    auto cover = std::make_shared<CropCoverView>(CGRectMake(0, 0, 500, 400));
    EXPECT_EQ(cover->cropRect, CGRectZero) << "no hole before a size";
    cover->setCropRatio(c.ratio);
    const CGRect r = cover->cropRect;
    EXPECT_NEAR(r.origin.x, c.hole.origin.x, 1e-9) << c.ratio;
    EXPECT_NEAR(r.origin.y, c.hole.origin.y, 1e-9) << c.ratio;
    EXPECT_NEAR(r.size.width, c.hole.size.width, 1e-9) << c.ratio;
    EXPECT_NEAR(r.size.height, c.hole.size.height, 1e-9) << c.ratio;
  }
}

TEST_F(Tools, CropPreselectsTheFirstSizeAfterOneTenthOfASecond) {
  auto crop = push(std::make_shared<CropViewController>());
  // Before any photo: the 72 × 72 add button at the crop area's centre, the
  // size list inset 18 at both ends.
  const CGRect add = crop->addBtn->convertRectToView(crop->addBtn->bounds(), nullptr);
  // The crop area starts at y = 64 and is 375 × 483, so its centre is (187.5, 305.5); half the
  // button is 36.
  EXPECT_EQ(add, CGRectMake(187.5 - 36, 64 + 241.5 - 36, 72, 72));
  EXPECT_EQ(crop->toolbar->collectionView->contentInset().left, 18);
  EXPECT_EQ(crop->toolbar->collectionView->contentInset().right, 18);
  // The two waits bracket the delay: at 0.08 s nothing may be chosen yet, and at 0.12 s the size
  // must be there.
  driver.advance(0.08);
  EXPECT_EQ(crop->currentSelectedProduct, nullptr);
  driver.advance(0.04);
  EXPECT_EQ(crop->currentSelectedProduct, crop->toolbar->products()[1]);
}

class CropPlacement : public Tools {
 protected:
  // The crop screen on the plain screen with a custom size chosen: the crop
  // area is 375 × 483 (667 − 64 − 120).
  std::shared_ptr<CropViewController> open(int64_t w, int64_t h) {
    return cropWithCustomSize(w, h);
  }
  // The expected numbers are exact decimals while the layout reaches them through divisions and
  // products, hence a tolerance in place of equality.
  static void expectRect(CGRect got, CGRect want) {
    EXPECT_NEAR(got.origin.x, want.origin.x, 1e-6);
    EXPECT_NEAR(got.origin.y, want.origin.y, 1e-6);
    EXPECT_NEAR(got.size.width, want.size.width, 1e-6);
    EXPECT_NEAR(got.size.height, want.size.height, 1e-6);
  }
};

TEST_F(CropPlacement, APhotoFillsTheHoleByItsAspect) {
  auto crop = open(600, 800);
  // Every number below is worked out for this area, so a different one stops the test here. Four
  // fifths of it is 300 × 386.4, and the ratio 600 / 800 = 0.75 gives a hole 386.4 × 0.75 = 289.8
  // wide.
  ASSERT_EQ(crop->converView->frame(), CGRectMake(0, 64, 375, 483));
  // 0.75 is below 300 / 386.4: the hole is 386.4 high.
  expectRect(crop->converView->cropRect, {42.6, 48.3, 289.8, 386.4});
  // The scale is the photo's width over the hole's. The 400 × 300 photo, as high as the hole, is
  // 386.4 × 4 / 3 = 515.2 wide, and 515.2 / 289.8 = 16 / 9. The 300 × 600 one is as wide as the
  // hole, scale 1, and 579.6 high. Both are centred on (187.5, 241.5), so they overhang equally on
  // opposite sides.
  struct Case {
    CGSize photo;
    CGRect frame;
    double scale;
  } cases[] = {
      {{400, 300}, {-70.1, 48.3, 515.2, 386.4}, 16.0 / 9},  // wider than the hole: as high as it
      {{300, 600}, {42.6, -48.3, 289.8, 579.6}, 1.0},       // narrower: as wide as it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.photo.width);
    crop->setSelectedImage(solid(c.photo, UIColor::grayColor()));
    EXPECT_TRUE(crop->addBtn->isHidden());
    expectRect(crop->imgView->frame(), c.frame);
    driver.advance(0.1);
    expectRect(crop->imgView->layer()->presentationLayer()->frame(), c.frame);  // filled in place: the fit has nothing to do
    EXPECT_NEAR(crop->currentScale, c.scale, 1e-9);
  }
  // A wider size grows the narrow photo to the hole's new width, never shrinks it.
  crop->applyCustomSize(800, 400);
  expectRect(crop->converView->cropRect, {37.5, 166.5, 300, 150});
  expectRect(crop->imgView->frame(), {37.5, -58.5, 300, 600});
  crop->applyCustomSize(600, 800);
  expectRect(crop->imgView->frame(), {37.5, -58.5, 300, 600});
  // The frame has not changed but the hole is narrower again, so the scale has to be worked out
  // anew: 300 / 289.8, about 1.035.
  EXPECT_NEAR(crop->currentScale, 300 / 289.8, 1e-9);
}

// The fit works in two steps, and their order matters. It first enlarges the frame about its
// centre, keeping its aspect, until it is at least as wide and as high as the hole; then it moves
// any edge that lies inside the hole out to the hole's edge. Moving first would not help, since a
// frame smaller than the hole cannot cover it at any position.
TEST_F(CropPlacement, FitGrowsThenPushesEdgesOntoTheHole) {
  auto crop = open(800, 400);
  expectRect(crop->converView->cropRect, {37.5, 166.5, 300, 150});
  crop->setSelectedImage(solid({400, 300}, UIColor::grayColor()));
  // The hole spans x 37.5 to 337.5 and y 166.5 to 316.5. Fourth row: 100 × 20 grows by 3 to 300 ×
  // 60, still too short, then by 2.5 to 750 × 150 about the centre (50, 10). That puts it at
  // (−325, −65) with its bottom at 85, so it moves down to y = 166.5. Its x already covers the
  // hole and stays. The scale is 750 / 300 = 2.5.
  struct Case {
    CGRect from, to;
    double scale;
  } cases[] = {
      {{100, 100, 400, 100}, {0, 166.5, 600, 150}, 2.0},         // too short; gap at the bottom
      {{200, 150, 400, 300}, {37.5, 150, 400, 300}, 4.0 / 3},    // gap on the left
      {{0, 0, 100, 200}, {37.5, -200, 300, 600}, 1.0},           // too narrow; gap on the right
      {{0, 0, 100, 20}, {-325, 166.5, 750, 150}, 2.5},           // too narrow, then still too short
      {{0, 200, 400, 300}, {0, 166.5, 400, 300}, 4.0 / 3},       // gap at the top
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from.size.width);
    // The frame is set directly, so the fit keeps the proportions of this frame and not the 4:3 of
    // the photo, as the rows with other shapes show.
    crop->imgView->setFrame(c.from);
    crop->fitImage(false);
    expectRect(crop->imgView->frame(), c.to);
    EXPECT_NEAR(crop->currentScale, c.scale, 1e-9);
  }
  // Animated, the fit takes 0.3 s.
  crop->imgView->setFrame({0, 0, 100, 200});
  crop->fitImage(true);
  // The width runs from 100 to 300. Looking at 0.27 s and again at 0.33 s pins the length from
  // both sides.
  driver.advance(0.27);
  EXPECT_LT(crop->imgView->layer()->presentationLayer()->frame().size.width, 299.5) << "still moving";
  driver.advance(0.06);
  EXPECT_NEAR(crop->imgView->layer()->presentationLayer()->frame().size.width, 300, 1e-6) << "done";
}

// The handler is called directly with a recogniser made by hand, so the scales are exact and no
// touch threshold gets in the way.
TEST_F(CropPlacement, PinchScalesTheHoleWidthAboutTheCentre) {
  auto crop = open(600, 800);
  crop->setSelectedImage(solid({400, 300}, UIColor::grayColor()));
  ASSERT_NEAR(crop->currentScale, 16.0 / 9, 1e-9);
  auto pinch = std::make_shared<UIPinchGestureRecognizer>();
  pinch->setScale(1.5);
  crop->pinchGenstureActionWithSender(pinch.get());
  // The width is the hole's times the stored scale times the pinch: 289.8 × 16 / 9 × 1.5 = 772.8.
  // The height follows at 579.6, and the centre stays at (187.5, 241.5).
  expectRect(crop->imgView->frame(), {-198.9, -48.3, 772.8, 579.6});
  pinch->setScale(0.5);
  crop->pinchGenstureActionWithSender(pinch.get());
  // The recogniser reports its scale since the gesture began, so 0.5 applies to the starting 515.2
  // and gives 257.6. Had the handler multiplied the current frame, this would be 386.4.
  expectRect(crop->imgView->frame(), {58.7, 144.9, 257.6, 193.2});
  EXPECT_NEAR(crop->currentScale, 16.0 / 9, 1e-9) << "unchanged until the end";
  // Only the end of the gesture stores a new scale and fits the photo. At 0.5 the photo is 193.2
  // high, half the hole, so the fit doubles it back to 515.2 × 386.4.
  pinch->setState(UIGestureRecognizerStateBegan);
  pinch->setState(UIGestureRecognizerStateEnded);
  crop->pinchGenstureActionWithSender(pinch.get());
  expectRect(crop->imgView->frame(), {-70.1, 48.3, 515.2, 386.4});  // fitted back
  EXPECT_NEAR(crop->currentScale, 16.0 / 9, 1e-9);
}

// A photo without pixels has no aspect of its own: a pinch keeps the
// frame's, which starts as the hole's 289.8 × 386.4 about its centre.
TEST_F(CropPlacement, PinchOfAPhotoWithoutPixelsKeepsTheFramesAspect) {
  auto crop = open(600, 800);
  // A null image has neither width nor height, so an aspect taken from it would divide zero by
  // zero.
  crop->setSelectedImage(std::make_shared<UIImage>(CGImageRef{}, 1, UIImageOrientationUp));
  expectRect(crop->imgView->frame(), {42.6, 48.3, 289.8, 386.4});
  auto pinch = std::make_shared<UIPinchGestureRecognizer>();
  pinch->setScale(1.5);
  crop->pinchGenstureActionWithSender(pinch.get());
  // 1.5 times the hole's size is 434.7 × 579.6, and half of each taken from the centre (187.5,
  // 241.5) gives the origin.
  expectRect(crop->imgView->frame(), {-29.85, -48.3, 434.7, 579.6});
}

// A 400 × 300 photo red left of x = 150 and blue right of it, green above
// y = 100. The saved piece shows where the cut fell.
TEST_F(CropPlacement, SaveCutsTheHoleOutOfThePhoto) {
  auto crop = open(600, 800);
  UIGraphicsBeginImageContextWithOptions({400, 300}, true, 1);
  auto c = UIGraphicsGetCurrentContext();
  // Bit 0 of q picks the left part and bit 1 the top. Red is on in the left, green in the top and
  // blue in the right, so the four parts are yellow, cyan, red and blue, and a single pixel tells
  // on which side of both cuts it fell.
  for (int q = 0; q < 4; ++q) {
    const bool left = q & 1, top = q & 2;
    CGContextSetFillColorWithColor(c, UIColor::colorWithRed(left, top, !left, 1)->CGColor());
    CGContextFillRect(c, CGRectMake(left ? 0 : 150, top ? 0 : 100, left ? 150 : 250, top ? 100 : 200));
  }
  auto photo = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  crop->setSelectedImage(photo);
  driver.advance(0.5);
  // Cut (121.3, 74.15, 144.9, 193.2), rounded out to (121, 74, 146, 194):
  // on the 600 × 800 result red ends at x ≈ 119 and green at y ≈ 107.
  crop->imgView->setFrame({-200, -100, 800, 600});
  crop->fitImage(false);
  // This frame already covers the hole, so the fit must leave it where it is; if it moved, the cut
  // worked out above would no longer apply.
  expectRect(crop->imgView->frame(), {-200, -100, 800, 600});
  tapLabel("保存");
  driver.advance(1);
  auto saved = UIImage::imageWithContentsOfFile(newestFile(libraryFiles(), ".png"));
  ASSERT_NE(saved, nullptr);
  ASSERT_EQ(saved->size(), CGSizeMake(600, 800));
  // Each point lies at least 12 pixels from both expected edges, (119, 107), which leaves room for
  // the blur of enlarging about four times but still catches a cut displaced by a few photo
  // pixels.
  const auto inside = pixel(saved, 105, 95), outside = pixel(saved, 135, 120);
  EXPECT_GT(inside[0], 200);
  EXPECT_GT(inside[1], 200);
  EXPECT_LT(outside[0], 50);
  EXPECT_LT(outside[1], 50);
  EXPECT_GT(outside[2], 200);
}

TEST_F(Tools, CropLooks) {
  if (!loadPhoto("astronaut.png")) GTEST_SKIP() << "no astronaut.png in the cache";
  openCropWithPhoto();
  tapLabel("一寸");
  // Lets the change of size come to rest, as the picture is compared with a stored one.
  driver.advance(1);
  std::string why;
  EXPECT_TRUE(UITestDriver::matchesGolden(driver.screenshotImage(), KALMORA_TESTDATA "/golden/screens/crop.png", &why))
      << why;
}

// A side is accepted only if the whole text is a decimal number from 1 to the largest 64-bit
// value; leading zeros and a plus sign are allowed. The width is judged first, so with two bad
// fields only its message appears. The upper limit of 2000 is not the sheet's concern but is
// applied by the crop screen when it saves.
TEST_F(Tools, CustomSizeSheetReadsBothFieldsWidthFirst) {
  struct Case {
    const char* width;
    const char* height;
    const char* message;  // nullptr: accepted
    int64_t w = 0, h = 0;
  } cases[] = {
      {"", "5", "宽度填写错误"},
      {"12", "0", "高度填写错误"},
      {"", "", "宽度填写错误"},
      {"abc", "x", "宽度填写错误"},
      {"99999999999999999999", "3", "宽度填写错误"},  // beyond 64 bits
      {"0", "5", "宽度填写错误"},
      {"-5", "5", "宽度填写错误"},
      {"12", "-1", "高度填写错误"},
      {"5.5", "5", "宽度填写错误"},
      {"1e3", "5", "宽度填写错误"},
      {"12", "９", "高度填写错误"},  // a full-width digit
      {"-9223372036854775808", "5", "宽度填写错误"},
      {"007", "3", nullptr, 7, 3},
      {"3000", "4000", nullptr, 3000, 4000},  // the crop tool refuses it later
      {"9223372036854775807", "9223372036854775807", nullptr, INT64_MAX, INT64_MAX},
      {"+8", "6", nullptr, 8, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.width) + " x " + c.height);
    // Each row gets its own host and sheet, since a refused row leaves its sheet open with the bad
    // text still in it.
    auto host = show(std::make_shared<KVRBaseViewController>());
    auto sheet = std::make_shared<KVRCropCustomViewController>();
    std::optional<std::pair<int64_t, int64_t>> got;
    // Counts the answers and not just their values, because the second tap below reaches a sheet
    // that is already closing and must not answer again.
    int answers = 0;
    sheet->handle = [&](int64_t w, int64_t h) { ++answers, got = std::make_pair(w, h); };
    BottomSheet_present(host, sheet, nullptr, CGRectZero, KVRCropCustomViewController::sheetOptions());
    driver.advance(0.5);
    // The sheet opens with the width field focused, so the first text typed goes there without a
    // tap.
    EXPECT_TRUE(sheet->widthPXText->isFirstResponder());
    EXPECT_EQ(Veloxa::h() - CGRectGetMinY(sheet->view()->convertRectToView(sheet->view()->bounds(), nullptr)), 420)
        << "420 high; no bottom inset on this screen";
    driver.typeText(c.width);
    driver.tap(sheet->heightPXText);
    driver.typeText(c.height);
    driver.tap(sheet->confirmBtn);
    driver.runUntilIdle();
    if (!c.message) driver.tap(sheet->confirmBtn);  // a second tap while the sheet slides away
    driver.advance(0.5);
    if (c.message) {
      EXPECT_EQ(windowToast(), c.message);
      EXPECT_FALSE(got.has_value());
      EXPECT_EQ(host->presentedViewController() != nullptr, true) << "the sheet stays";
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(answers, 1);
      EXPECT_EQ(got->first, c.w);
      EXPECT_EQ(got->second, c.h);
      EXPECT_EQ(host->presentedViewController(), nullptr) << "dismissed";
    }
    // Several neighbouring rows expect the same message, so each has to start without the last
    // one's toast.
    hideAllToasts(window);
    driver.advance(2);
  }
}

// The sheet's row: two 80 pt fields 9 pt either side of the "x", centred,
// 24 pt from the top; the button 12 pt under it. A tap outside closes the
// sheet without an answer.
TEST_F(Tools, CustomSizeSheetRowAndOutsideTap) {
  auto host = show(std::make_shared<KVRBaseViewController>());
  auto sheet = std::make_shared<KVRCropCustomViewController>();
  bool answered = false;
  sheet->handle = [&](int64_t, int64_t) { answered = true; };
  BottomSheet_present(host, sheet, nullptr, CGRectZero, KVRCropCustomViewController::sheetOptions());
  driver.advance(0.5);
  auto root = sheet->view();
  // Takes a view's bounds into the sheet's root view, so views with different parents can be
  // compared.
  auto in = [&](const UIView::Ref& v) { return v->convertRectToView(v->bounds(), root); };
  const CGRect w = in(sheet->widthPXText), h = in(sheet->heightPXText), ok = in(sheet->confirmBtn);
  std::shared_ptr<UILabel> times;
  // The "x" is found by its text among the width field's siblings.
  for (const auto& v : sheet->widthPXText->superview()->subviews())
    if (auto l = std::dynamic_pointer_cast<UILabel>(v); l && l->text() == "x") times = l;
  ASSERT_NE(times, nullptr);
  const CGRect x = in(times);
  EXPECT_EQ(w.origin.y, 24);
  EXPECT_EQ(w.size.width, 80);
  EXPECT_EQ(h.size.width, 80);
  EXPECT_NEAR(CGRectGetMinX(x), CGRectGetMaxX(w) + 9, 1e-9);
  EXPECT_NEAR(CGRectGetMinX(h), CGRectGetMaxX(x) + 9, 1e-9);
  // The row is centred as a whole, from the left edge of the first field to the right edge of the
  // second, with the "x" and both gaps between them.
  EXPECT_NEAR((CGRectGetMinX(w) + CGRectGetMaxX(h)) / 2, root->bounds().size.width / 2, 1e-9);
  EXPECT_EQ(ok.size, CGSizeMake(90, 30));
  EXPECT_NEAR(CGRectGetMidX(ok), root->bounds().size.width / 2, 1e-9);
  EXPECT_NEAR(CGRectGetMinY(ok), CGRectGetMaxY(w) + 12, 1e-9);
  EXPECT_EQ(sheet->widthPXText->placeholder(), "宽度 px");
  EXPECT_EQ(sheet->heightPXText->placeholder(), "高度 px");
  EXPECT_EQ(sheet->confirmBtn->titleForState(UIControlStateNormal), "确 定");

  // A field read when its editing ends, into its own side.
  driver.typeText("600");
  driver.tap(sheet->heightPXText);
  driver.runUntilIdle();
  // Tapping the other field ends the editing of this one, and that is when its number is stored.
  // The height has focus but has not finished editing, so it is still unset.
  EXPECT_EQ(sheet->width, std::optional<int64_t>(600));
  EXPECT_EQ(sheet->height, std::nullopt);
  // The sheet is 420 high on a screen 667 high, so its top is at 247 and y = 100 falls above it.
  driver.tap(CGPointMake(187, 100));  // the dimmed area above the sheet
  driver.advance(0.5);
  EXPECT_EQ(host->presentedViewController(), nullptr);
  EXPECT_FALSE(answered);
}

TEST_F(Tools, CustomEntryOpensTheSheetAndMakesASpecOfItsSize) {
  auto crop = push(std::make_shared<CropViewController>());
  driver.advance(0.5);
  tapLabel("自定义");
  driver.advance(0.5);
  // What the crop screen presents is the sheet's container; the size form is its content.
  auto sheet = std::dynamic_pointer_cast<KVRCropCustomViewController>(
      std::dynamic_pointer_cast<BottomSheetController>(crop->presentedViewController())->content());
  ASSERT_NE(sheet, nullptr);
  driver.typeText("600");
  driver.tap(sheet->heightPXText);
  driver.typeText("800");
  std::string why;
  EXPECT_TRUE(UITestDriver::matchesGolden(driver.screenshotImage(), KALMORA_TESTDATA "/golden/screens/crop_custom.png",
                                          &why))
      << why;
  driver.tap(sheet->confirmBtn);
  driver.advance(0.5);
  EXPECT_EQ(crop->currentSelectedProduct->name(), "600x800px");
  // 600 / 800: the custom size has reached the hole's ratio as well as the spec's name.
  EXPECT_DOUBLE_EQ(*crop->converView->cropRatio, 0.75);
  EXPECT_NE(driver.findByLabel("自定义"), nullptr) << "the tile keeps its text";
}

// A unit changes only above 1024, not at it: 1024 bytes stay "1024B" and 1025 become "1.0KB", and
// in the same way 1048576 is "1024.0KB" and one byte more "1.0MB". KB and MB have one decimal:
// 241050 / 1024 = 235.4.
TEST_F(Tools, CompressSizeTextTable) {
  struct Case {
    size_t n;
    const char* text;
  } cases[] = {{0, "0B"},          {1024, "1024B"},        {1025, "1.0KB"},   {241050, "235.4KB"},
               {1048576, "1024.0KB"}, {1048577, "1.0MB"}, {5 << 20, "5.0MB"}};
  for (const auto& c : cases) EXPECT_EQ(KVRCompressViewController::sizeText(c.n), c.text) << c.n;
}

TEST_F(Tools, CompressAtFiftyShowsAndSavesThatJpeg) {
  auto photo = loadPhoto("astronaut.png");
  if (!photo) GTEST_SKIP() << "no astronaut.png in the cache";
  auto screen = std::make_shared<KVRCompressViewController>();
  screen->setSourceImage(photo);
  push(screen);
  // The screen opens at 100, so its first line is the size of a JPEG at quality 1.0 and not that
  // of the photo's own file.
  const std::string full = "当前文件大小:" + KVRCompressViewController::sizeText(UIImageJPEGRepresentation(photo, 1.0).size());
  EXPECT_EQ(screen->noticeLabel->text(), full);
  EXPECT_EQ(screen->slider->value(), 100);

  // Drag the thumb to the value 50 on the track.
  const CGRect groove = screen->slider->mSliderView()->convertRectToView(screen->slider->mSliderView()->bounds(), nullptr);
  const CGPoint thumb = driver.screenCenterOf(screen->slider->mThumbView());
  // The track runs from 1 to 100, which is 99 steps, so the value 50 lies at 49 / 99 of its width
  // and not in the middle.
  const CGFloat x50 = CGRectGetMinX(groove) + groove.size.width * (50.0 - 1) / 99;
  driver.drag({thumb, {x50, thumb.y}}, 0.5);
  driver.advance(1);
  // The thumb may stop a fraction away from 50, hence the rounding here. The quality below must be
  // 0.5 itself, or the sizes would not match those of the reference JPEG.
  ASSERT_EQ(std::lround(screen->slider->value()), 50);
  EXPECT_DOUBLE_EQ(screen->currentValue, 0.5);
  const NSData at50 = UIImageJPEGRepresentation(photo, 0.5);
  EXPECT_EQ(screen->noticeLabel->text(), "当前文件大小:" + KVRCompressViewController::sizeText(at50.size()));
  std::string why;
  EXPECT_TRUE(UITestDriver::matchesGolden(driver.screenshotImage(), KALMORA_TESTDATA "/golden/screens/compress.png", &why))
      << why;

  tapLabel("保存");
  driver.advance(1);
  const std::string file = newestFile(libraryFiles(), ".jpg");
  ASSERT_FALSE(file.empty());
  // The same photo at the same quality encodes to the same length, so this ties the saved file to
  // the quality shown on the slider.
  EXPECT_EQ(std::filesystem::file_size(file), at50.size());
  EXPECT_EQ(screen->noticeLabel->text(),
            "当前文件大小:" + KVRCompressViewController::sizeText(size_t(std::filesystem::file_size(file))));
  EXPECT_EQ(toastText(screen->view()), "保存成功");
}

// On the 375 × 667 screen (N 64, S 0) the band is 667 − 120 − 64 = 483 high:
// a wide photo is 375 wide, a tall one 483 high, both centred in the band.
TEST_F(Tools, CompressFitsThePhotoInTheBandOverTheSlider) {
  // 400 × 200 is limited by the width: 375 × 187.5, half of that above the band's centre at 64 +
  // 241.5. 200 × 400 is limited by the height: 241.5 × 483, filling the band from its top at 64.
  struct Case {
    CGSize photo;
    CGRect want;
  } cases[] = {
      {{400, 200}, {0, 64 + 241.5 - 93.75, 375, 187.5}},
      {{200, 400}, {187.5 - 120.75, 64, 241.5, 483}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.photo.width);
    auto screen = std::make_shared<KVRCompressViewController>();
    screen->setSourceImage(solid(c.photo, UIColor::grayColor()));
    push(screen);
    auto on = [](const UIView::Ref& v) { return v->convertRectToView(v->bounds(), nullptr); };
    const CGRect img = on(screen->imgView);
    EXPECT_NEAR(img.origin.x, c.want.origin.x, 1e-9);
    EXPECT_NEAR(img.origin.y, c.want.origin.y, 1e-9);
    EXPECT_NEAR(img.size.width, c.want.size.width, 1e-9);
    EXPECT_NEAR(img.size.height, c.want.size.height, 1e-9);
    const CGRect slider = on(screen->slider), line = on(screen->noticeLabel);
    EXPECT_EQ(CGRectGetMinX(slider), 32);
    EXPECT_EQ(CGRectGetMaxX(slider), 375 - 32);
    EXPECT_EQ(CGRectGetMaxY(slider), 667 - 24);
    EXPECT_EQ(CGRectGetMinX(line), 32);
    EXPECT_EQ(CGRectGetMaxX(line), 375 - 32);
    // The stack is built up from the bottom of the screen: 24 below the slider, then 24 between
    // the slider and the line.
    EXPECT_NEAR(CGRectGetMaxY(line), CGRectGetMinY(slider) - 24, 1e-9);
    EXPECT_EQ(screen->fakeNav()->titleLabel()->text(), "改大小");
    EXPECT_EQ(screen->slider->minimumValue(), 1);
    EXPECT_EQ(screen->slider->maximumValue(), 100);
    EXPECT_EQ(screen->slider->minText(), "当前压缩比");
  }
}

// A library that refuses the write: "保存失败,请重试" and no review request.
TEST_F(Tools, CompressSaveRefusedByTheLibrary) {
  auto screen = std::make_shared<KVRCompressViewController>();
  screen->setSourceImage(solid({40, 30}, UIColor::grayColor()));
  push(screen);
  // Access is withdrawn only after the screen is open, so the refusal meets the save itself.
  PHPhotoLibrary::setAuthorizationStatusForTests(PHAuthorizationStatusDenied);
  tapLabel("保存");
  driver.advance(1);
  EXPECT_EQ(toastText(screen->view()), "保存失败,请重试");
  EXPECT_EQ(SKStoreReviewController::requestCountForTests(), 0);
  // The progress display has to go away on the failure path too, or it would stay over the screen.
  EXPECT_FALSE(ProgressHUD::isVisible());
}

// The tool screens' bar button: 44 × 44, 10 pt in from the bar's right, on
// its bottom edge.
TEST_F(Tools, ToolBarButtonsSitOnTheBarsBottomRight) {
  const CGFloat N = Veloxa::statusWithNavBarHeight();
  auto compress = std::make_shared<KVRCompressViewController>();
  compress->setSourceImage(solid({40, 30}, UIColor::grayColor()));
  auto background = std::make_shared<BGColorViewController>();
  background->setSourceImage(solid({40, 30}, UIColor::grayColor()));
  auto batch = std::make_shared<KVRBatViewController>();
  struct Case {
    std::shared_ptr<KVRBaseViewController> screen;
    // A function and not the button itself: it is read after the push, when the screen's view has
    // been loaded, and not while this table is built.
    std::function<std::shared_ptr<UIButton>()> button;
    const char* title;
  } cases[] = {
      {compress, [&] { return compress->doneBtn; }, "保存"},
      {background, [&] { return background->doneBtn; }, "保存"},
      {batch, [&] { return batch->doneBtn; }, "开始"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    push(c.screen);
    auto b = c.button();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->titleForState(UIControlStateNormal), c.title);
    EXPECT_EQ(b->convertRectToView(b->bounds(), nullptr), CGRectMake(375 - 10 - 44, N - 44, 44, 44));
  }
  // The batch shell's list: below the bar, inset 16 (16 + S at the bottom),
  // a 100 pt square at the top left of its content.
  EXPECT_EQ(batch->scrollView->convertRectToView(batch->scrollView->bounds(), nullptr).origin.y, N);
  const UIEdgeInsets inset = batch->scrollView->contentInset();
  EXPECT_EQ(inset.top, 16);
  EXPECT_EQ(inset.left, 16);
  EXPECT_EQ(inset.right, 16);
  EXPECT_EQ(inset.bottom, 16 + Veloxa::safeBottomHeight());
  ASSERT_FALSE(batch->scrollView->subviews().empty());
  // The frame is in the list's content coordinates. The inset is not part of it, so the square at
  // (0, 0) shows 16 points in from the list's corner.
  EXPECT_EQ(batch->scrollView->subviews().back()->frame(), CGRectMake(0, 0, 100, 100));
}

TEST_F(Tools, BatchShellStartsNothing) {
  auto bat = push(std::make_shared<KVRBatViewController>());
  EXPECT_EQ(bat->fakeNav()->titleLabel()->text(), "批量处理");
  tapLabel("开始");
  // The button can be tapped, yet it neither pushes nor presents a screen.
  EXPECT_EQ(nav->topViewController(), bat);
  EXPECT_EQ(bat->presentedViewController(), nullptr);
  EXPECT_EQ(bat->scrollView->subviews().size() >= 1, true);
}

// A 300 × 400 person: an opaque red disc on a transparent background.
std::shared_ptr<UIImage> cutOutPerson() {
  // Not opaque, so what is outside the disc keeps alpha 0. The disc has its centre at (150, 200)
  // and a radius of 75: the tests read the person at (150, 200), where red is 0.9 × 255 rounded to
  // 230, and the background at (5, 5).
  UIGraphicsBeginImageContextWithOptions({300, 400}, false, 1);
  auto c = UIGraphicsGetCurrentContext();
  CGContextSetFillColorWithColor(c, UIColor::colorWithRed(0.9, 0.1, 0.1, 1)->CGColor());
  CGContextFillEllipseInRect(c, CGRectMake(75, 125, 150, 150));
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return img;
}

// open() returns the screen without storing it. A test has to assign the result to the member
// before it calls tapTile(), which works on that member.
class ChangeBackground : public Tools {
 protected:
  std::shared_ptr<BGColorViewController> open() {
    auto s = std::make_shared<BGColorViewController>();
    s->setSourceImage(cutOutPerson());
    push(s);
    driver.advance(0.5);
    return s;
  }
  // Checks that the save added exactly one file before taking the newest PNG for it. The result
  // can be null if the file does not decode.
  std::shared_ptr<UIImage> saveAndRead() {
    const size_t before = libraryFiles().size();
    tapLabel("保存");
    driver.advance(1);
    EXPECT_EQ(libraryFiles().size(), before + 1);
    auto img = UIImage::imageWithContentsOfFile(newestFile(libraryFiles(), ".png"));
    EXPECT_NE(img, nullptr);
    return img;
  }
  void tapTile(size_t i) {
    auto cell = screen->collectionView->cellForItemAtIndexPath({0, NSInteger(i)});
    // A tile partly past the right edge counts as off screen too, since a tap at its centre might
    // miss. On a screen 375 wide tile 2 ends at 12 + 156 + 144 + 60 = 372 and is tapped where it
    // is; tile 3 starts at 384 and needs the swipe.
    if (!cell || CGRectGetMaxX(cell->convertRectToView(cell->bounds(), nullptr)) > Veloxa::w()) {
      // Off screen: swipe the list along first.
      const CGPoint c = driver.screenCenterOf(screen->collectionView);
      driver.drag({c, {c.x - 150, c.y}}, 1.0);
      driver.advance(3);  // until the list rests
      // Asked for again after the swipe, because a list makes and reuses its cells as they scroll
      // into view.
      cell = screen->collectionView->cellForItemAtIndexPath({0, NSInteger(i)});
    }
    ASSERT_NE(cell, nullptr);
    driver.tap(cell);
    driver.runUntilIdle();
  }
  std::shared_ptr<BGColorViewController> screen;
};

TEST_F(ChangeBackground, GradientEntryAndNoneAndPickerColourReachThePng) {
  screen = open();
  ASSERT_EQ(screen->colors.size(), 12u);
  EXPECT_EQ(screen->colors[3], (KVRBGColor{"438edb", "c4e0ff"}));
  EXPECT_FALSE(screen->colors[2] == screen->colors[3]) << "entry 3 is the flat 408edb";

  // Nothing chosen: transparent around the person, never the checkerboard.
  auto none = saveAndRead();
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->size(), CGSizeMake(300, 400));
  EXPECT_EQ(pixel(none, 5, 5)[3], 0);
  EXPECT_EQ(pixel(none, 150, 200)[0], 230);

  // Entry 4: 438edb at the top to c4e0ff at the bottom.
  tapTile(3);
  auto gradient = saveAndRead();
  ASSERT_NE(gradient, nullptr);
  EXPECT_EQ(gradient->size(), CGSizeMake(300, 400));
  // Column 5 is clear of the disc, so the first and last rows show the two ends of the gradient
  // alone. The tolerance of 4 allows for a row's colour being taken slightly inside the end.
  const auto top = pixel(gradient, 5, 0), bottom = pixel(gradient, 5, 399), person = pixel(gradient, 150, 200);
  EXPECT_NEAR(top[0], 0x43, 4);
  EXPECT_NEAR(top[1], 0x8e, 4);
  EXPECT_NEAR(top[2], 0xdb, 4);
  EXPECT_NEAR(bottom[0], 0xc4, 4);
  EXPECT_NEAR(bottom[1], 0xe0, 4);
  EXPECT_NEAR(bottom[2], 0xff, 4);
  EXPECT_EQ(person[0], 230);
  EXPECT_EQ(top[3], 255);

  // Back to the list's start, where the header is.
  const CGPoint c = driver.screenCenterOf(screen->collectionView);
  driver.drag({c, {c.x + 300, c.y}}, 1.0);
  driver.advance(3);
  // "无" again: transparent.
  driver.tap(screen->header->customBtn);  // opens the picker
  driver.advance(0.3);
  ASSERT_TRUE(screen->huePicker->isShowing);
  // The open sheet lies over the list; the button's own action closes it again.
  screen->header->customActionWithSender(screen->header->customBtn.get());
  driver.advance(0.3);
  EXPECT_FALSE(screen->huePicker->isShowing);
  driver.tap(screen->header->noneBtn);
  // The gradient from before must be gone from the file, not just from the screen.
  EXPECT_EQ(pixel(saveAndRead(), 5, 5)[3], 0);

  // A picker colour becomes bg's background colour and the custom tile's.
  driver.tap(screen->header->customBtn);
  driver.advance(0.3);
  auto square = screen->huePicker->gradualColorPickView;
  // The top right corner of the square is the hue at full strength, and the hue is still red as
  // the slider has not been touched. One point in from each edge keeps the tap inside the square.
  driver.tap(square->convertPointToView({square->bounds().size.width - 1, 1}, nullptr));
  driver.advance(0.3);
  // An image would lie over the background colour, so a picked colour has to clear the tile's
  // image. Choosing a tile does the reverse, as the end of this test checks.
  EXPECT_EQ(screen->bg->image(), nullptr);
  ASSERT_NE(screen->bg->backgroundColor(), nullptr);
  EXPECT_TRUE(screen->header->customBtn->backgroundColor()->isEqual(screen->bg->backgroundColor()));
  // A toast left from the saves would show up in the picture compared below.
  hideAllToasts(screen->view());
  driver.advance(0.5);
  std::string why;
  EXPECT_TRUE(UITestDriver::matchesGolden(driver.screenshotImage(),
                                          KALMORA_TESTDATA "/golden/screens/change_background.png", &why))
      << why;
  // Close the picker with a tap above it, then save: a nearly pure red background.
  driver.tap(CGPointMake(187, 100));
  driver.advance(0.3);
  const auto picked = pixel(saveAndRead(), 5, 5);
  EXPECT_GT(picked[0], 240);
  EXPECT_LT(picked[1], 10);
  EXPECT_EQ(picked[3], 255);
  // A tile after the picker: the tile's colours, background colour clear.
  tapTile(1);
  EXPECT_TRUE(screen->bg->backgroundColor()->isEqual(UIColor::clearColor()));
  EXPECT_NE(screen->bg->image(), nullptr);
}

// The twelve list colours in order; the list under the photo, its header of
// 156 pt first and then 60 pt tiles 12 apart; the picker's settings.
TEST_F(ChangeBackground, ListHeaderAndPickerSettings) {
  screen = open();
  const std::pair<const char*, const char*> want[] = {
      {"ffffff", "ffffff"}, {"ff0000", "ff0000"}, {"408edb", "408edb"}, {"438edb", "c4e0ff"},
      {"ab020b", "ab020b"}, {"20537e", "20537e"}, {"ffdbda", "ffdbda"}, {"d2f1dc", "d2f1dc"},
      {"e6d7f4", "e6d7f4"}, {"d1ddf5", "d1ddf5"}, {"fef7c7", "fef7c7"}, {"c1e8e7", "c1e8e7"}};
  ASSERT_EQ(screen->colors.size(), 12u);
  for (size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    // Both colours are optional. A missing one becomes an empty string, which matches no entry of
    // the table. A flat colour is stored as a gradient with equal ends.
    EXPECT_EQ(screen->colors[i].colorStrUp.value_or(""), want[i].first);
    EXPECT_EQ(screen->colors[i].colorStrDown.value_or(""), want[i].second);
  }
  EXPECT_EQ(screen->fakeNav()->titleLabel()->text(), "换背景");
  auto on = [](const UIView::Ref& v) { return v->convertRectToView(v->bounds(), nullptr); };
  // 300 × 400 is taller than the 375 × 483 band: 483 high, 362.25 wide.
  const CGRect box = {187.5 - 181.125, 64, 362.25, 483};
  // The background has exactly the photo's box, so the colour lies behind the photo and does not
  // show beside it.
  for (const auto& v : {UIView::Ref(screen->imgView), UIView::Ref(screen->bg)}) {
    const CGRect r = on(v);
    EXPECT_NEAR(r.origin.x, box.origin.x, 1e-9);
    EXPECT_NEAR(r.origin.y, box.origin.y, 1e-9);
    EXPECT_NEAR(r.size.width, box.size.width, 1e-9);
    EXPECT_NEAR(r.size.height, box.size.height, 1e-9);
  }
  EXPECT_EQ(on(screen->collectionView), CGRectMake(0, 667 - 120, 375, 120));
  ASSERT_NE(screen->header, nullptr);
  const CGRect head = on(screen->header);
  // The header starts 12 in and is 156 wide, so the first tile is at 168. Each next one is 72
  // further, its own 60 and a gap of 12.
  EXPECT_EQ(head.origin.x, 12);
  EXPECT_EQ(head.size.width, 156);
  EXPECT_EQ(on(screen->header->noneBtn), CGRectMake(12, CGRectGetMidY(head) - 30, 60, 60));
  EXPECT_EQ(on(screen->header->customBtn), CGRectMake(12 + 72, CGRectGetMidY(head) - 30, 60, 60));
  for (NSInteger i : {0, 1}) {
    auto cell = screen->collectionView->cellForItemAtIndexPath({0, i});
    ASSERT_NE(cell, nullptr);
    const CGRect r = on(cell);
    EXPECT_EQ(r.origin.x, 12 + 156 + 72 * i);
    EXPECT_EQ(r.size, CGSizeMake(60, 60));
    // The tile's colour is drawn at the tile's own size, not stretched to it.
    auto tile = std::dynamic_pointer_cast<BGColorSelectCell>(cell);
    ASSERT_TRUE(tile && tile->imgView->image());
    EXPECT_EQ(tile->imgView->image()->size(), CGSizeMake(60, 60));
  }
  EXPECT_EQ(screen->huePicker->config.addBtni18n, "添加");
  EXPECT_EQ(screen->huePicker->config.maxColorNum, 10);
  EXPECT_TRUE(screen->huePicker->isHidden());
}

// A refused write keeps the screen and says so.
TEST_F(ChangeBackground, SaveRefusedByTheLibrary) {
  screen = open();
  PHPhotoLibrary::setAuthorizationStatusForTests(PHAuthorizationStatusDenied);
  tapLabel("保存");
  driver.advance(1);
  EXPECT_EQ(toastText(screen->view()), "保存失败,请重试");
  EXPECT_EQ(SKStoreReviewController::requestCountForTests(), 0);
  // The screen stays on top, so the save can be tried again with the chosen background intact.
  EXPECT_EQ(nav->topViewController(), screen);
}

// A person whose box on screen is not a whole number of points: the list
// colour (flat or the gradient) still reaches every pixel of the saved PNG,
// its last column and row too.
TEST_F(ChangeBackground, ATileFillsEveryEdgePixelOfTheSave) {
  // 301 × 401 is fitted to a height of 483, which makes it 301 × 483 / 401 = 362.55 wide. 777 ×
  // 333 is fitted to a width of 375 and becomes 160.71 high. A colour drawn only to the whole
  // point below would leave the last column or row of the saved file see-through.
  struct Case {
    CGSize person;
    size_t tile;
    std::array<int, 3> top, bottom;
  } cases[] = {
      {{301, 401}, 1, {255, 0, 0}, {255, 0, 0}},          // 362.55 pt wide on screen
      {{777, 333}, 1, {255, 0, 0}, {255, 0, 0}},          // 160.71 pt high
      {{301, 401}, 3, {0x43, 0x8e, 0xdb}, {0xc4, 0xe0, 0xff}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.person.width)) + "x" + std::to_string(int(c.person.height)) + " tile " +
                 std::to_string(c.tile));
    UIGraphicsBeginImageContextWithOptions(c.person, false, 1);
    // A person with no visible pixels at all, so every pixel of the save shows the background
    // alone.
    auto clear = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    screen = std::make_shared<BGColorViewController>();
    screen->setSourceImage(clear);
    push(screen);
    driver.advance(0.5);
    tapTile(c.tile);
    auto saved = saveAndRead();
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(saved->size(), c.person);
    const size_t w = size_t(c.person.width), h = size_t(c.person.height);
    const auto px = rgba(saved);
    // An enlarged draw may leave its outermost pixels a shade short of opaque.
    size_t seeThrough = 0;
    // Starts at 3 and steps by 4 to visit only the alpha bytes; each one below 250 adds one to the
    // count.
    for (size_t i = 3; i < px.size(); i += 4) seeThrough += px[i] < 250;
    EXPECT_EQ(seeThrough, 0u);
    for (auto [x, y] : {std::pair<size_t, size_t>{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}) {
      const auto p = pixel(saved, x, y);
      // Only the first and the last row are sampled, so y alone tells which end of the gradient to
      // expect.
      const auto& want = y == 0 ? c.top : c.bottom;
      EXPECT_NEAR(p[0], want[0], 4) << x << "," << y;
      EXPECT_NEAR(p[1], want[1], 4) << x << "," << y;
      EXPECT_NEAR(p[2], want[2], 4) << x << "," << y;
      EXPECT_GE(p[3], 250) << x << "," << y;
    }
    hideAllToasts(screen->view());
  }
}

}  // namespace
