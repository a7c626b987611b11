// An image view showing a large picture small averages it down once and
// draws that at later renders, with the pixels a fresh draw gives; a new
// picture, size, content mode or screen scale makes it again.
#include "platform/graphics/ContextPrivate.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/testing/NoisePhoto.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/testing/UITestFixture.h"

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> bytes(const std::shared_ptr<UIImage>& im) {
  auto c = CGBitmapContextCreate(nullptr, CGImageGetWidth(im->CGImage()), CGImageGetHeight(im->CGImage()), 8, 0,
                                 CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
  CGContextDrawImage(c, CGRectMake(0, 0, double(CGImageGetWidth(im->CGImage())), double(CGImageGetHeight(im->CGImage()))),
                     im->CGImage());
  auto* p = static_cast<const uint8_t*>(CGBitmapContextGetData(c));
  return std::vector<uint8_t>(p, p + CGBitmapContextGetBytesPerRow(c) * CGImageGetHeight(im->CGImage()));
}

class ImageViewReduction : public UITest {
 protected:
  // Reductions made by one full render of the screen.
  static size_t reductionsOfARender() {
    const size_t before = gfx::reductionsMade();
    UIScreen_setNeedsFullRedraw();
    UIScreen_update();
    return gfx::reductionsMade() - before;
  }
};

// A row of cards, each with its own photo (more than any shared store of
// reductions keeps): the first render averages each down, later ones none.
TEST_F(ImageViewReduction, LaterRendersDrawTheKeptReductions) {
  std::vector<std::shared_ptr<UIImageView>> views;
  for (int i = 0; i < 12; ++i) {
    auto v = std::make_shared<UIImageView>(NoisePhoto(600 + size_t(i) * 10, 700, uint32_t(i)));
    v->setContentMode(UIViewContentModeScaleAspectFit);
    v->setFrame(CGRectMake(10 + (i % 4) * 90, 100 + (i / 4) * 110, 80, 100));
    rootView->addSubview(v);
    views.push_back(v);
  }
  driver.runUntilIdle();
  EXPECT_EQ(reductionsOfARender(), views.size());
  for (int frame = 0; frame < 3; ++frame) {
    // A scroll step moves them all.
    for (auto& v : views) v->setCenter({v->center().x, v->center().y + 7.5});
    driver.runUntilIdle();
    EXPECT_EQ(reductionsOfARender(), 0u) << "frame " << frame;
  }
  for (auto& v : views) EXPECT_TRUE(v->drawnReduction());
}

// Drawing through a kept reduction gives the pixels of a fresh draw, at
// whole and part-pixel places, in either orientation of the picture.
TEST_F(ImageViewReduction, TheKeptReductionDrawsTheSamePixels) {
  auto photo = NoisePhoto(900, 1100, 7);
  auto turned = UIImage::imageWithCGImage(photo->CGImage(), 1, UIImageOrientationDown);
  // Premultiplied colours above their alpha (a glow that adds light): drawn split, never through a kept average.
  std::vector<uint8_t> px(900 * 1100 * 4);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = uint8_t(i * 13), px[i + 1] = 200, px[i + 2] = uint8_t(i), px[i + 3] = uint8_t(i % 61);
  auto glow = UIImage::imageWithCGImage(CGBitmapContextCreateImage(CGBitmapContextCreate(
      px.data(), 900, 1100, 8, 900 * 4, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big)));
  const struct {
    const char* what;
    std::shared_ptr<UIImage> image;
    CGRect rect;
    CGFloat scale;
    bool keeps = true;
  } cases[] = {
      {"whole points", photo, CGRectMake(10, 20, 90, 110), 2},
      {"part points", photo, CGRectMake(10.3, 20.7, 91.4, 111.6), 3},
      {"turned over", turned, CGRectMake(5, 5, 80, 97.7), 2},
      {"colours above their alpha", glow, CGRectMake(10, 20, 90, 110), 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<UIImage> reduction;
    auto draw = [&](bool kept) -> std::shared_ptr<UIImage> {
      UIGraphicsBeginImageContextWithOptions({120, 140}, false, c.scale);
      if (kept) {
        reduction = c.image->reductionForDrawingInRect(c.rect);
        EXPECT_EQ(c.image->isReductionForDrawingInRect(reduction, c.rect), c.keeps);
        c.image->drawInRect(c.rect, reduction);
      } else {
        c.image->drawInRect(c.rect);
      }
      auto out = UIGraphicsGetImageFromCurrentImageContext();
      UIGraphicsEndImageContext();
      return out;
    };
    auto fresh = draw(false), kept = draw(true);
    EXPECT_EQ(bool(reduction), c.keeps);
    EXPECT_TRUE(bytes(fresh) == bytes(kept));
  }
}

// What drops the kept reduction (and what keeps it).
TEST_F(ImageViewReduction, AChangeOfPictureSizeModeOrScaleMakesItAgain) {
  // Pictures of their own for each case: reductions are shared between views.
  std::shared_ptr<UIImage> first, second;
  std::vector<uint8_t> ramp(1200 * 1500);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i * 7);
  auto mask = UIImage::imageWithCGImage(CGImageMaskCreate(1200, 1500, 8, 8, 1200, CGDataProviderCreateWithData(ramp.data(), ramp.size())));
  // Each: a picture made afresh at each draw (a mask's) is reduced once per render, none kept.
  enum Then { Kept, Remade, None, Each };
  const struct {
    const char* what;
    std::function<void(UIImageView&)> change;
    Then then;
  } cases[] = {
      {"moved", [](UIImageView& v) { v.setCenter({200, 300}); }, Kept},
      {"redrawn", [](UIImageView& v) { v.setNeedsDisplay(); }, Kept},
      {"another picture", [&](UIImageView& v) { v.setImage(second); }, Remade},
      {"smaller", [](UIImageView& v) { v.setFrame(CGRectMake(20, 100, 60, 75)); }, Remade},
      {"another content mode", [](UIImageView& v) { v.setContentMode(UIViewContentModeScaleToFill); }, Remade},
      {"highlighted picture", [&](UIImageView& v) { v.setHighlightedImage(second), v.setHighlighted(true); }, Remade},
      {"another screen scale", [](UIImageView&) { UIScreen::configure(UIScreen::mainScreen()->bounds().size, 2, {}); }, Remade},
      {"a mask", [&](UIImageView& v) { v.setImage(mask); }, Each},
      {"shown at half or more", [](UIImageView& v) { v.setFrame(CGRectMake(0, 0, 375, 470)); }, None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UIScreen::configure({375, 812}, 3, {});
    first = NoisePhoto(1200, 1500, 1), second = NoisePhoto(1200, 1500, 2);
    auto v = std::make_shared<UIImageView>(first);
    v->setContentMode(UIViewContentModeScaleAspectFill);
    v->setFrame(CGRectMake(20, 100, 100, 120));
    rootView->addSubview(v);
    driver.runUntilIdle();
    EXPECT_EQ(reductionsOfARender(), 1u);
    auto before = v->drawnReduction();
    ASSERT_TRUE(before);
    c.change(*v);
    driver.runUntilIdle();
    const size_t made = reductionsOfARender();
    switch (c.then) {
      case Kept:
        EXPECT_EQ(made, 0u);
        EXPECT_EQ(v->drawnReduction(), before);
        break;
      case Remade:
        EXPECT_EQ(made, 1u);
        EXPECT_TRUE(v->drawnReduction());
        EXPECT_NE(v->drawnReduction(), before);
        break;
      case None:
      case Each:
        EXPECT_EQ(made, c.then == Each ? 1u : 0u);
        EXPECT_FALSE(v->drawnReduction());
        break;
    }
    v->removeFromSuperview();
  }
  UIScreen::resetForTests();
}

// Views of one picture share its reduction: a second view, or a cell reused
// for a picture it showed before, at the same size averages nothing again;
// another picture or size is averaged anew.
TEST_F(ImageViewReduction, ViewsOfOnePictureAtOneSizeShareItsReduction) {
  auto shown = NoisePhoto(1200, 1500, 3);
  const CGRect at = CGRectMake(20, 100, 100, 125);
  const struct {
    const char* what;
    std::function<void(UIImageView&)> set;
    size_t made;
  } cases[] = {
      {"the same picture and size", [&](UIImageView& v) { v.setImage(shown), v.setFrame(at); }, 0},
      {"the same picture placed elsewhere", [&](UIImageView& v) { v.setImage(shown), v.setFrame(CGRectOffset(at, 130, 40)); }, 0},
      {"the same pixels in another picture", [&](UIImageView& v) { v.setImage(UIImage::imageWithCGImage(shown->CGImage())), v.setFrame(at); }, 0},
      {"another picture", [&](UIImageView& v) { v.setImage(NoisePhoto(1200, 1500, 4)), v.setFrame(at); }, 1},
      {"another size", [&](UIImageView& v) { v.setImage(shown), v.setFrame(CGRectMake(20, 100, 80, 100)); }, 1},
  };
  auto first = std::make_shared<UIImageView>(shown);
  first->setFrame(at);
  rootView->addSubview(first);
  driver.runUntilIdle();
  ASSERT_EQ(reductionsOfARender(), 1u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto second = std::make_shared<UIImageView>();
    c.set(*second);
    rootView->addSubview(second);
    driver.runUntilIdle();
    EXPECT_EQ(reductionsOfARender(), c.made);
    EXPECT_TRUE(second->drawnReduction());
    second->removeFromSuperview();
  }
  // A cell reused for another picture and then for the first one again.
  first->setImage(NoisePhoto(1200, 1500, 5));
  driver.runUntilIdle();
  EXPECT_EQ(reductionsOfARender(), 1u);
  first->setImage(shown);
  driver.runUntilIdle();
  EXPECT_EQ(reductionsOfARender(), 0u);
}

// The shared reductions stay within their bound: a long scroll through many
// large pictures lets the oldest go, and the first picture is averaged again.
// A picture drawn at every frame meanwhile (a backdrop drawn by its view's
// drawRect, which keeps no reduction of its own) is used last, and stays.
TEST_F(ImageViewReduction, TheSharedReductionsAreBounded) {
  auto v = std::make_shared<UIImageView>();
  v->setFrame(CGRectMake(0, 0, 300, 375));
  rootView->addSubview(v);
  UIScreen::configure({375, 812}, 3, {});
  auto backdrop = NoisePhoto(1000, 1000, 2);
  const auto drawBackdrop = [&] {
    const size_t before = gfx::reductionsMade();
    UIGraphicsBeginImageContextWithOptions({100, 100}, false, 1);
    backdrop->drawInRect(CGRectMake(0, 0, 100, 100));
    UIGraphicsEndImageContext();
    return gfx::reductionsMade() - before;
  };
  EXPECT_EQ(drawBackdrop(), 1u);
  // 900 x 1125 device pixels: about 4 MB a reduction.
  auto firstPicture = NoisePhoto(2000, 2500, 1);
  v->setImage(firstPicture);
  driver.runUntilIdle();
  EXPECT_EQ(reductionsOfARender(), 1u);
  const size_t one = 900 * 1125 * 4;
  for (uint32_t i = 0; i < gfx::kReductionStoreBytes / one + 2; ++i) {
    v->setImage(NoisePhoto(2000, 2500, 10 + i));
    driver.runUntilIdle();
    EXPECT_EQ(reductionsOfARender(), 1u);
    EXPECT_LE(gfx::reductionStoreBytes(), gfx::kReductionStoreBytes);
    EXPECT_EQ(drawBackdrop(), 0u) << i;
  }
  v->setImage(firstPicture);
  driver.runUntilIdle();
  EXPECT_EQ(reductionsOfARender(), 1u);
  UIScreen::resetForTests();
}

// Reductions of other sizes: a large one lets as many small ones go as it
// takes to stay within the bound, and one larger than the bound is handed
// back without being kept, the kept ones left as they were.
TEST_F(ImageViewReduction, TheSharedReductionsStayBoundedWhateverTheirSize) {
  QImage tiny(8, 8, QImage::Format_RGBA8888_Premultiplied);
  tiny.fill(Qt::white);
  std::vector<QImage> small;
  for (int i = 0; i < 24; ++i) {
    small.emplace_back(8, 8, QImage::Format_RGBA8888_Premultiplied);
    small.back().fill(QColor(i, 0, 0));
    EXPECT_EQ(gfx::reduction(small.back(), {512, 512}).size(), QSize(512, 512));  // 1 MiB each
  }
  const size_t held = gfx::reductionStoreBytes();
  EXPECT_EQ(gfx::reduction(tiny, {3000, 3000}).size(), QSize(3000, 3000));  // above the bound
  EXPECT_EQ(gfx::reductionStoreBytes(), held);
  size_t made = gfx::reductionsMade();
  for (const QImage& s : small) gfx::reduction(s, {512, 512});
  EXPECT_EQ(gfx::reductionsMade(), made);
  EXPECT_EQ(gfx::reduction(tiny, {2800, 2800}).size(), QSize(2800, 2800));  // 30 MiB
  EXPECT_LE(gfx::reductionStoreBytes(), gfx::kReductionStoreBytes);
  made = gfx::reductionsMade();
  gfx::reduction(tiny, {2800, 2800});
  EXPECT_EQ(gfx::reductionsMade(), made);
}

// A worker that reads a picture averages it down ahead for the view that
// will show it, looking it over as it does: the view's first render on the
// main thread does neither again.
TEST_F(ImageViewReduction, AReductionMadeAheadOnAWorkerServesTheFirstRender) {
  auto photo = NoisePhoto(1200, 1500, 6);
  const CGRect at = CGRectMake(20, 100, 100, 125);
  const CGFloat scale = UIScreen::mainScreen()->scale();
  std::thread([&] { UIImageView::prepareReduction(photo, at.size, UIViewContentModeScaleAspectFit, scale); }).join();
  auto v = std::make_shared<UIImageView>(photo);
  v->setContentMode(UIViewContentModeScaleAspectFit);
  v->setFrame(at);
  rootView->addSubview(v);
  driver.runUntilIdle();
  const size_t scans = gfx::alphaScansMade();
  EXPECT_EQ(reductionsOfARender(), 0u);
  EXPECT_EQ(gfx::alphaScansMade(), scans);
  EXPECT_TRUE(v->drawnReduction());
}

}  // namespace
