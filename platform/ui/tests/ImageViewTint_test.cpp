// A template image view tints its picture once and a dimmed one shades it
// once, and draws those at later renders with the pixels a fresh tint
// gives; a new picture or colour tints again, a new size reduces again. The
// renderer remembers which still pictures it looked over for a whole
// screen's worth, pictures made afresh at each draw among them.
#include "platform/graphics/ContextPrivate.h"
#include "platform/graphics/UIBezierPath.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/testing/NoisePhoto.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/testing/UITestFixture.h"

#include <QImage>

#include <functional>
#include <vector>

namespace {

// A round spot, soft-edged (its alpha runs between 0 and 255).
std::shared_ptr<UIImage> spot(CGFloat side, const UIColor::Ref& color) {
  UIGraphicsBeginImageContextWithOptions({side, side}, false, 3);
  color->setFill();
  UIBezierPath::bezierPathWithOvalInRect({{1.3, 1.3}, {side - 2.6, side - 2.6}})->fill();
  auto out = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return out;
}

std::shared_ptr<UIImage> templateOf(const std::shared_ptr<UIImage>& image) {
  return image->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate);
}

std::vector<uint8_t> bytes(const std::shared_ptr<UIImage>& im) {
  const size_t w = CGImageGetWidth(im->CGImage()), h = CGImageGetHeight(im->CGImage());
  std::vector<uint8_t> px(w * h * 4);
  auto c = CGBitmapContextCreate(px.data(), w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                 kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
  CGContextDrawImage(c, CGRectMake(0, 0, double(w), double(h)), im->CGImage());
  return px;
}

struct Made {
  size_t tints, reductions, scans;
};

class ImageViewTint : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    UIScreen::configure({375, 812}, 3, {});
  }
  void TearDown() override {
    UIScreen::resetForTests();
    UITest::TearDown();
  }
  // What one full render of the screen made.
  Made aRender() {
    driver.runUntilIdle();
    const Made before{gfx::tintsMade(), gfx::reductionsMade(), gfx::alphaScansMade()};
    UIScreen_setNeedsFullRedraw();
    UIScreen_update();
    return {gfx::tintsMade() - before.tints, gfx::reductionsMade() - before.reductions,
            gfx::alphaScansMade() - before.scans};
  }
  std::shared_ptr<UIImageView> add(const std::shared_ptr<UIImage>& image, CGRect frame) {
    auto v = std::make_shared<UIImageView>(image);
    v->setContentMode(UIViewContentModeScaleAspectFit);
    v->setFrame(frame);
    rootView->addSubview(v);
    return v;
  }
};

// A bar of template icons and a held picture button's large photo: the
// first render tints and shades, scroll steps after it none.
TEST_F(ImageViewTint, LaterRendersDrawTheKeptTints) {
  std::vector<std::shared_ptr<UIImageView>> views;
  for (int i = 0; i < 6; ++i) {
    views.push_back(add(templateOf(spot(24 + i, UIColor::blackColor())), CGRectMake(10 + i * 50, 60, 30, 30)));
    views.back()->setTintColor(UIColor::colorWithRed(0.1 * i, 0.5, 0.9, 1));
  }
  auto photo = add(NoisePhoto(2000, 2500, 3), CGRectMake(40, 200, 200, 250));
  photo->setDimmed(true);
  auto dimmedIcon = add(templateOf(spot(40, UIColor::blackColor())), CGRectMake(260, 200, 40, 40));
  dimmedIcon->setDimmed(true);
  const Made first = aRender();
  EXPECT_EQ(first.tints, 6u + 1 + 2);  // icons, the dimmed icon, two shades
  EXPECT_EQ(first.reductions, 2u);     // the photo and its shade
  views.push_back(photo);
  views.push_back(dimmedIcon);
  for (int frame = 0; frame < 3; ++frame) {
    for (auto& v : views) v->setCenter({v->center().x, v->center().y + 7.5});
    const Made later = aRender();
    EXPECT_EQ(later.tints, 0u) << "frame " << frame;
    EXPECT_EQ(later.reductions, 0u) << "frame " << frame;
  }
}

// Drawn through the kept tint and shade, a view shows the pixels of a
// fresh tint and shade drawn in its place.
TEST_F(ImageViewTint, TheKeptTintDrawsTheSamePixels) {
  const auto tint = UIColor::colorWithRed(0.9, 0.3, 0.2, 1);
  const struct {
    const char* what;
    std::shared_ptr<UIImage> image;
    CGRect frame;
    bool dimmed;
    std::shared_ptr<UIImage> highlighted = nullptr;  // shown from the second render on
  } cases[] = {
      {"an icon at part points", templateOf(spot(30, UIColor::blackColor())), CGRectMake(10.3, 20.7, 31.4, 29.6), false},
      {"a dimmed icon", templateOf(spot(30, UIColor::blackColor())), CGRectMake(10, 20, 30, 30), true},
      {"a dimmed photo shown small", NoisePhoto(1500, 1800, 5), CGRectMake(10.5, 20, 150, 180), true},
      {"a dimmed template photo", templateOf(NoisePhoto(1500, 1800, 6)), CGRectMake(10, 20.2, 150, 180), true},
      // The shade follows the shape shown, not the one shaded first.
      {"a dimmed icon, then highlighted with another", spot(30, UIColor::redColor()), CGRectMake(10, 20, 60, 60), true,
       spot(12, UIColor::blueColor())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto host = std::make_shared<UIView>(CGRectMake(0, 100, 200, 220));
    rootView->addSubview(host);
    auto v = std::make_shared<UIImageView>(c.image);
    v->setContentMode(UIViewContentModeScaleToFill);
    v->setFrame(c.frame);
    v->setTintColor(tint);
    v->setDimmed(c.dimmed);
    host->addSubview(v);
    aRender();
    if (c.highlighted) v->setHighlightedImage(c.highlighted), v->setHighlighted(true);
    aRender();  // through what was kept
    auto shown = driver.snapshotImage(host);
    UIGraphicsBeginImageContextWithOptions(host->bounds().size, false, 3);
    const auto& picture = c.highlighted ? c.highlighted : c.image;
    auto drawn = picture->renderingMode() == UIImageRenderingModeAlwaysTemplate ? picture->imageWithTintColor(tint) : picture;
    drawn->drawInRect(c.frame);
    if (c.dimmed) drawn->imageWithTintColor(UIColor::colorWithWhite(0, 0.33))->drawInRect(c.frame);
    auto fresh = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(shown && fresh);
    EXPECT_TRUE(bytes(shown) == bytes(fresh));
    host->removeFromSuperview();
  }
}

// What makes the tint again, what reduces it again, and what keeps both.
TEST_F(ImageViewTint, AChangeOfPictureColourOrSizeMakesItAgain) {
  auto first = templateOf(NoisePhoto(1200, 1500, 1)), second = templateOf(NoisePhoto(1200, 1500, 2));
  const struct {
    const char* what;
    std::function<void(UIImageView&)> change;
    size_t tints, reductions;
  } cases[] = {
      {"moved", [](UIImageView& v) { v.setCenter({200, 300}); }, 0, 0},
      {"redrawn", [](UIImageView& v) { v.setNeedsDisplay(); }, 0, 0},
      {"the same colour again", [](UIImageView& v) { v.setTintColor(UIColor::colorWithRed(0.2, 0.4, 0.6, 1)); }, 0, 0},
      {"another colour", [](UIImageView& v) { v.setTintColor(UIColor::redColor()); }, 1, 1},
      {"the superview's colour", [](UIImageView& v) { v.setTintColor(nullptr); v.superview()->setTintColor(UIColor::greenColor()); }, 1, 1},
      {"another picture", [&](UIImageView& v) { v.setImage(second); }, 1, 1},
      {"highlighted picture", [&](UIImageView& v) { v.setHighlightedImage(second), v.setHighlighted(true); }, 1, 1},
      {"smaller", [](UIImageView& v) { v.setFrame(CGRectMake(20, 100, 60, 75)); }, 0, 1},
      {"another content mode", [](UIImageView& v) { v.setContentMode(UIViewContentModeScaleToFill); }, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto v = add(first, CGRectMake(20, 100, 100, 120));
    v->setContentMode(UIViewContentModeScaleAspectFill);
    v->setTintColor(UIColor::colorWithRed(0.2, 0.4, 0.6, 1));
    const Made made = aRender();
    EXPECT_EQ(made.tints, 1u);
    EXPECT_EQ(made.reductions, 1u);
    auto tint = v->drawnTint();
    ASSERT_TRUE(tint);
    c.change(*v);
    const Made after = aRender();
    EXPECT_EQ(after.tints, c.tints);
    EXPECT_EQ(after.reductions, c.reductions);
    EXPECT_EQ(v->drawnTint() == tint, c.tints == 0);
    v->removeFromSuperview();
    rootView->setTintColor(nullptr);
  }
}

// A picture made afresh at each draw (a view drawing a new one every render).
class FreshPictureView : public UIView {
 public:
  explicit FreshPictureView(CGRect frame) : UIView(frame) {
    setOpaque(false);
    setDrawsDirectly(true);
  }
  void drawRect(CGRect) override { spot(bounds().size.width, UIColor::blueColor())->drawInRect(bounds()); }
};

// A screen full of small soft-edged pictures (150 of them) and some made
// afresh at each draw: later renders look over only the fresh ones, also
// once the fresh ones made add up to more than the list holds.
TEST_F(ImageViewTint, StillPicturesAreLookedOverOnce) {
  for (int i = 0; i < 150; ++i) add(spot(20 + i % 7, UIColor::redColor()), CGRectMake(5 + (i % 10) * 36, 60 + (i / 10) * 36, 30, 30));
  for (int i = 0; i < 20; ++i)
    rootView->addSubview(std::make_shared<FreshPictureView>(CGRectMake(5 + (i % 10) * 36, 620 + (i / 10) * 36, 30, 30)));
  EXPECT_EQ(aRender().scans, 170u);
  for (int frame = 0; frame < 10; ++frame) EXPECT_EQ(aRender().scans, 20u) << "frame " << frame;
}

// The list of answers stays bounded however many pictures come and go: one
// not asked about while a few hundred others were is looked over again.
TEST_F(ImageViewTint, TheListForgetsPicturesNotAskedAboutAgain) {
  auto premultiplied = [](int side) {
    QImage image(side, side, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    return image;
  };
  const QImage kept = premultiplied(8);
  EXPECT_TRUE(gfx::keepsItsColoursWithinAlpha(kept));
  size_t scans = gfx::alphaScansMade();
  EXPECT_TRUE(gfx::keepsItsColoursWithinAlpha(kept));
  EXPECT_EQ(gfx::alphaScansMade(), scans) << "answered from the list";
  std::vector<QImage> others;
  for (int i = 0; i < 300; ++i) {
    others.push_back(premultiplied(2));
    gfx::keepsItsColoursWithinAlpha(others.back());
  }
  scans = gfx::alphaScansMade();
  EXPECT_TRUE(gfx::keepsItsColoursWithinAlpha(kept));
  EXPECT_EQ(gfx::alphaScansMade(), scans + 1);
}

}  // namespace
