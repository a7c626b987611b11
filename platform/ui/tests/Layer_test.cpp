/*
 * Builds small layer and view trees, draws them and checks single pixels against values worked out
 * by hand. Many tests go through LayerPicture, which takes a layer and a canvas size; at() then
 * reads a pixel as 0xAARRGGBB and alpha() its opacity alone. The canvas has no background of its
 * own, so alpha 0 means that nothing was drawn there. A fresh picture is made after each change of
 * a property, usually in its own block. The sublayer test also checks the tree's links and order,
 * and the picture-rect test does pure arithmetic with no drawing.
 */
#include "platform/graphics/UIBezierPath.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/tests/LayerPicture.h"
#include "platform/ui/testing/UITestFixture.h"

#include <functional>
#include <iterator>
#include <map>
#include <string>

namespace {

using layer_picture::LayerPicture;
using layer_picture::rgb;

class LayerTest : public UITest {};

// A picture whose premultiplied colours exceed their alpha (a filter's
// output) over a white view: white where they exceed it, plain or masked,
// never a channel that overflowed into the next (a cut-out edge turned cyan).
TEST_F(LayerTest, ColoursAboveTheirAlphaOverWhiteStayWhitePlainOrMasked) {
  // Sixteen RGBA pixels of four bytes make the 4 × 4 picture below, with 16 bytes to a row.
  std::vector<uint8_t> bright;
  for (int i = 0; i < 16; ++i) bright.insert(bright.end(), {250, 200, 100, 128});
  auto cg = CGImageCreate(4, 4, 8, 32, 16, CGColorSpaceCreateDeviceRGB(),
                          kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big,
                          CGDataProviderCreateWithData(bright.data(), bright.size()));
  // The mask covers the whole photo and is opaque, so it should change nothing: both rounds expect
  // the same pixel, though one takes the masked path.
  for (bool masked : {false, true}) {
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 4, 4));
    root->setBackgroundColor(UIColor::whiteColor());
    auto photo = std::make_shared<UIImageView>(CGRectMake(0, 0, 4, 4));
    photo->setImage(UIImage::imageWithCGImage(cg));
    root->addSubview(photo);
    if (masked) {
      auto mask = CALayer::layer();
      mask->setFrame(CGRectMake(0, 0, 4, 4));
      mask->setBackgroundColor(rgb(0, 0, 0, 1));
      photo->layer()->setMask(mask);
    }
    LayerPicture canvas(root->layer(), {4, 4});
    // Alpha 128 lets 127 of the white through. Red 250 + 127 and green 200 + 127 pass 255 and must
    // stop there, while blue reaches only 227, which is 0xE3.
    EXPECT_EQ(canvas.at(1, 1), 0xFFFFFFE3u) << (masked ? "masked" : "plain");  // blue 100 + 127
  }
}

TEST_F(LayerTest, CornersBordersAndClipping) {
  auto l = CALayer::layer();
  l->setFrame(CGRectMake(0, 0, 100, 100));
  l->setBackgroundColor(rgb(1, 0, 0));
  l->setCornerRadius(20);
  // The other three corners stay square. Pixel (2, 2) lies about 25 points from the arc's centre
  // at (20, 20), beyond the radius of 20, so it must be empty.
  l->setMaskedCorners(kCALayerMinXMinYCorner);  // top-left only
  auto sub = CALayer::layer();
  // It covers 80 to 120 on both axes, 20 points past the parent's edge, which is why the canvas is
  // 130 wide.
  sub->setFrame(CGRectMake(80, 80, 40, 40));
  sub->setBackgroundColor(rgb(0, 0, 1));
  l->addSublayer(sub);
  {
    LayerPicture c(l, {130, 130});
    EXPECT_EQ(c.alpha(2, 2), 0) << "the rounded corner";
    EXPECT_EQ(c.at(97, 2), 0xFFFF0000u) << "a square corner";
    EXPECT_EQ(c.at(2, 97), 0xFFFF0000u);
    EXPECT_EQ(c.at(110, 110), 0xFF0000FFu) << "sublayers spill out without masksToBounds";
  }
  l->setMasksToBounds(true);
  // A width of 4 covers 96 to 100 at the right edge. Pixel (98, 90) is therefore under both the
  // border and the blue sublayer, and green there shows that the border is drawn last.
  l->setBorderWidth(4);
  l->setBorderColor(rgb(0, 1, 0));
  {
    LayerPicture c(l, {130, 130});
    EXPECT_EQ(c.alpha(110, 110), 0) << "clipped to the bounds";
    EXPECT_EQ(c.at(90, 90), 0xFF0000FFu);
    EXPECT_EQ(c.at(50, 1), 0xFF00FF00u) << "the border lies inside the bounds, on top";
    EXPECT_EQ(c.at(98, 90), 0xFF00FF00u);
  }
  // Opacity applies to the layer as a group.
  l->setOpacity(0.5f);
  // At (90, 90) blue lies over red. Halving each layer by itself would leave an alpha of about 191
  // there; drawing both first and halving the result gives 128, the same as at (50, 50) with red
  // alone.
  LayerPicture c(l, {130, 130});
  EXPECT_NEAR(c.alpha(90, 90), 128, 1);
  EXPECT_NEAR(c.alpha(50, 50), 128, 1);
}

TEST_F(LayerTest, SublayerOrderChangesAndNoLayerTakesInItsOwnAncestor) {
  auto p = CALayer::layer();
  // Keyed by address, so a failed comparison prints letters. The four locals below keep their
  // layers alive, so no address is reused.
  std::map<const CALayer*, std::string> names;
  auto named = [&](const std::string& n) {
    auto l = CALayer::layer();
    names[l.get()] = n;
    return l;
  };
  auto a = named("a"), b = named("b"), c = named("c"), d = named("d");
  // Spells the sublayers from back to front, and checks on the way that each one points back to
  // its parent.
  auto order = [&](const CALayer::Ref& of) {
    std::string s;
    for (auto& l : of->sublayers()) {
      s += names.count(l.get()) ? names[l.get()] : "?";
      EXPECT_EQ(l->superlayer(), of);
    }
    return s;
  };
  p->addSublayer(a);
  p->addSublayer(b);
  p->insertSublayerBelow(c, b);
  EXPECT_EQ(order(p), "acb");
  // A layer that is already a sublayer moves instead of appearing twice: "acb" loses its a and
  // gains it again after b.
  p->insertSublayerAbove(a, b);
  EXPECT_EQ(order(p), "cba");
  p->replaceSublayer(b, a);  // a moves into b's place
  EXPECT_EQ(order(p), "ca");
  EXPECT_EQ(b->superlayer(), nullptr);
  // An index past the end is not an error; the layer goes to the end of the list.
  p->insertSublayerAtIndex(b, 99);
  EXPECT_EQ(order(p), "cab");

  // p > a > d: neither d nor a can take p in, by any of the calls.
  a->addSublayer(d);
  // Each call would close the loop p > a > d > p. The call must do nothing at all, so the last one
  // must not take d out either.
  const std::function<void()> closing[] = {
      [&] { d->addSublayer(p); },
      [&] { d->insertSublayerAtIndex(p, 0); },
      [&] { a->insertSublayerAbove(p, d); },
      [&] { a->insertSublayerBelow(p, d); },
      [&] { a->replaceSublayer(d, p); },
  };
  // The same three checks follow each call, because a half-done insertion could leave a parent
  // link or a list entry behind for the next one.
  for (size_t i = 0; i < std::size(closing); ++i) {
    closing[i]();
    EXPECT_EQ(p->superlayer(), nullptr) << i;
    EXPECT_EQ(order(a), "d") << i;
    EXPECT_EQ(order(p), "cab") << i;
  }
  p->setFrame(CGRectMake(0, 0, 10, 10));
  p->setBackgroundColor(rgb(1, 0, 0));
  // Drawing walks down the tree, and with a loop in it that walk would have no end.
  LayerPicture canvas(p, {10, 10});
  EXPECT_EQ(canvas.at(5, 5), 0xFFFF0000u);
}

TEST_F(LayerTest, ShadowsFollowShapeAndMasksToBounds) {
  auto l = CALayer::layer();
  l->setFrame(CGRectMake(20, 20, 60, 60));
  l->setBackgroundColor(rgb(1, 1, 1));
  // Opacity turns the shadow on. With a radius of 0 its edge is not blurred, so exact colours can
  // be compared.
  l->setShadowOpacity(1);
  l->setShadowRadius(0);
  l->setShadowOffset({0, 10});
  // The shadow falls outside the layer's own frame, so the layer is drawn inside a larger root
  // without a background.
  auto root = CALayer::layer();
  root->setFrame(CGRectMake(0, 0, 100, 100));
  root->addSublayer(l);
  {
    LayerPicture c(root, {100, 100});
    // The layer spans y 20 to 80 and its shadow 30 to 90, so only the strip from 80 to 90 shows.
    // Row 85 lies in it, and row 15 is above both.
    EXPECT_EQ(c.at(50, 85), 0xFF000000u) << "a hard shadow 10 points down";
    EXPECT_EQ(c.alpha(50, 15), 0);
  }
  l->setMasksToBounds(true);
  {
    LayerPicture c(root, {100, 100});
    EXPECT_EQ(c.alpha(50, 85), 0) << "masksToBounds clips the shadow away";
  }
  l->setMasksToBounds(false);
  // The path is in the layer's own coordinates. Moved by the frame and the offset it covers x 20
  // to 50 and y 30 to 90 in the root, so x 30 is inside and x 70 is not.
  l->setShadowPath(CGPathCreateWithRect(CGRectMake(0, 0, 30, 60), nullptr));
  LayerPicture c(root, {100, 100});
  EXPECT_EQ(c.at(30, 85), 0xFF000000u) << "the path's shadow";
  EXPECT_EQ(c.alpha(70, 85), 0) << "outside the path no shadow";
}

TEST_F(LayerTest, ShapeLayerFillRulesStrokesAndMasks) {
  auto s = CAShapeLayer::layer();
  s->setFrame(CGRectMake(0, 0, 100, 100));
  // Both rectangles run in the same direction, so a point in the inner one is wound round twice.
  // Non-zero fills it, while even-odd counts two crossings and leaves it empty.
  auto ring = CGPathCreateMutable();
  CGPathAddRect(ring, nullptr, CGRectMake(10, 10, 80, 80));
  CGPathAddRect(ring, nullptr, CGRectMake(30, 30, 40, 40));
  s->setPath(ring);
  {
    LayerPicture c(s, {100, 100});
    EXPECT_EQ(c.at(50, 50), 0xFF000000u) << "non-zero fills the inner square (default black fill)";
  }
  s->setFillRule(kCAFillRuleEvenOdd);
  s->setFillColor(rgb(1, 0, 0));
  {
    LayerPicture c(s, {100, 100});
    EXPECT_EQ(c.alpha(50, 50), 0) << "even-odd leaves a hole";
    EXPECT_EQ(c.at(20, 50), 0xFFFF0000u);
  }
  // A dashed stroke: on for 10, off for 10 along the top edge from (10, 10).
  s->setFillColor(nullptr);
  // The stroke is centred on the path, so a width of 4 covers y 8 to 12 along the top edge, and
  // row 10 is well inside it.
  s->setPath(CGPathCreateWithRect(CGRectMake(10, 10, 80, 80), nullptr));
  s->setStrokeColor(rgb(0, 0, 1));
  s->setLineWidth(4);
  s->setLineDashPattern({10, 10});
  {
    LayerPicture c(s, {100, 100});
    EXPECT_EQ(c.at(15, 10), 0xFF0000FFu);
    EXPECT_EQ(c.alpha(25, 10), 0);
  }
  // The pattern now starts 10 points in, at its gap: x 10 to 20 is empty and 20 to 30 is drawn,
  // the reverse of before.
  s->setLineDashPhase(10);
  {
    LayerPicture c(s, {100, 100});
    EXPECT_EQ(c.alpha(15, 10), 0) << "the phase shifts the dashes";
    EXPECT_EQ(c.at(25, 10), 0xFF0000FFu);
  }
  // A shape layer as the mask of another layer keeps only the circle.
  auto photo = CALayer::layer();
  photo->setFrame(CGRectMake(0, 0, 100, 100));
  photo->setBackgroundColor(rgb(0, 1, 0));
  auto circle = CAShapeLayer::layer();
  circle->setFrame(CGRectMake(0, 0, 100, 100));
  circle->setPath(CGPathCreateWithEllipseInRect(CGRectMake(0, 0, 100, 100), nullptr));
  // Only the mask's alpha counts: its black fill must not darken the green. Pixel (3, 3) is about
  // 66 points from the centre, outside the radius of 50.
  photo->setMask(circle);
  LayerPicture c(photo, {100, 100});
  EXPECT_EQ(c.at(50, 50), 0xFF00FF00u);
  EXPECT_EQ(c.alpha(3, 3), 0);
}

TEST_F(LayerTest, GradientLayerRunsFromStartToEnd) {
  auto g = CAGradientLayer::layer();
  g->setFrame(CGRectMake(0, 0, 100, 100));
  g->setColors({rgb(1, 0, 0), rgb(0, 0, 1)});
  // Start and end are fractions of the bounds, so this runs from the left edge to the right at
  // half height.
  g->setStartPoint({0, 0.5});
  g->setEndPoint({1, 0.5});
  LayerPicture c(g, {100, 100});
  // The samples sit 2 to 3 points inside the ends, where the colour has already moved by about 2.5
  // percent, so the check is for more than 240 and not for 255.
  EXPECT_GT((c.at(2, 50) >> 16) & 255, 240u);
  EXPECT_GT(c.at(97, 50) & 255, 240u);
  const uint32_t mid = c.at(50, 50);
  EXPECT_NEAR(int((mid >> 16) & 255), 128, 6);
  EXPECT_NEAR(int(mid & 255), 128, 6);
  EXPECT_EQ(c.at(50, 5), c.at(50, 95)) << "horizontal: the same down a column";
}

TEST_F(LayerTest, ImageViewContentModes) {
  // A 20 × 10 red picture in a 100 × 100 view.
  UIGraphicsBeginImageContextWithOptions({20, 10}, false, 1);
  UIColor::redColor()->setFill();
  UIRectFill(CGRectMake(0, 0, 20, 10));
  // The image has to be fetched while its context is still the current one, before the context is
  // ended.
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  auto iv = std::make_shared<UIImageView>(img);
  EXPECT_EQ(iv->frame(), CGRectMake(0, 0, 20, 10));
  EXPECT_EQ(iv->intrinsicContentSize(), CGSizeMake(20, 10));
  iv->setFrame(CGRectMake(0, 100, 100, 100));
  rootView->setBackgroundColor(UIColor::whiteColor());
  rootView->addSubview(iv);
  // Points are in the view's own coordinates. The picture must cover red and must not cover white;
  // a negative white means that the mode leaves no uncovered spot to test.
  struct Case {
    UIViewContentMode mode;
    CGPoint red, white;
  };
  const Case cases[] = {
      {UIViewContentModeScaleToFill, {50, 5}, {-1, -1}},
      {UIViewContentModeScaleAspectFit, {50, 30}, {50, 20}},   // 100 × 50 in the middle
      {UIViewContentModeScaleAspectFill, {5, 50}, {-1, -1}},   // 200 × 100, sides cut
      {UIViewContentModeCenter, {50, 50}, {35, 50}},           // 20 × 10 in the middle
      {UIViewContentModeTopLeft, {5, 5}, {25, 5}},
  };
  for (auto& c : cases) {
    iv->setContentMode(c.mode);
    auto shot = driver.snapshotImage(iv);
    NSData px = CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
    // The row length is asked of the image, since rows may be longer than their pixels need.
    const size_t bpr = CGImageGetBytesPerRow(shot->CGImage());
    auto red = [&](CGPoint p) {
      // The snapshot has two pixels to a point and four bytes to a pixel, with green at 1, red at
      // 2 and alpha at 3. White has a high green byte and so does not count as red.
      const uint8_t* q = px.data() + size_t(p.y * 2) * bpr + size_t(p.x * 2) * 4;
      return q[2] > 240 && q[1] < 15 && q[3] > 240;
    };
    EXPECT_TRUE(red(c.red)) << c.mode;
    if (c.white.x >= 0) {
      EXPECT_FALSE(red(c.white)) << c.mode;
    }
  }
}

// Where each content mode puts a picture, worked out by hand: the bounds sit
// away from the origin so a rect placed from zero shows.
TEST_F(LayerTest, ContentModesPlacePictureRects) {
  const CGRect b = CGRectMake(10, 20, 100, 50);
  struct Case {
    const char* name;
    UIViewContentMode mode;
    CGSize picture;
    CGRect expected;
  };
  // Fit takes the smaller of the two scales and fill the larger, centred on the other axis. For 10
  // × 20 filling 100 × 50 that is 10, so the height is 200 and y is 20 + (50 - 200) / 2 = -55.
  const Case cases[] = {
      {"scale to fill", UIViewContentModeScaleToFill, {20, 10}, {{10, 20}, {100, 50}}},
      {"redraw stretches too", UIViewContentModeRedraw, {20, 10}, {{10, 20}, {100, 50}}},
      // 40 × 10: the width limits the fit (× 2.5), the height the fill (× 5).
      {"fit, wide picture", UIViewContentModeScaleAspectFit, {40, 10}, {{10, 32.5}, {100, 25}}},
      {"fill, wide picture", UIViewContentModeScaleAspectFill, {40, 10}, {{-40, 20}, {200, 50}}},
      // 10 × 20: the height limits the fit (× 2.5), the width the fill (× 10).
      {"fit, tall picture", UIViewContentModeScaleAspectFit, {10, 20}, {{47.5, 20}, {25, 50}}},
      {"fill, tall picture", UIViewContentModeScaleAspectFill, {10, 20}, {{10, -55}, {100, 200}}},
      {"centre", UIViewContentModeCenter, {20, 10}, {{50, 40}, {20, 10}}},
      {"top", UIViewContentModeTop, {20, 10}, {{50, 20}, {20, 10}}},
      {"bottom", UIViewContentModeBottom, {20, 10}, {{50, 60}, {20, 10}}},
      {"left", UIViewContentModeLeft, {20, 10}, {{10, 40}, {20, 10}}},
      {"right", UIViewContentModeRight, {20, 10}, {{90, 40}, {20, 10}}},
      {"top left", UIViewContentModeTopLeft, {20, 10}, {{10, 20}, {20, 10}}},
      {"top right", UIViewContentModeTopRight, {20, 10}, {{90, 20}, {20, 10}}},
      {"bottom left", UIViewContentModeBottomLeft, {20, 10}, {{10, 60}, {20, 10}}},
      {"bottom right", UIViewContentModeBottomRight, {20, 10}, {{90, 60}, {20, 10}}},
      // A picture without area has no aspect: it takes the bounds.
      {"fit, no width", UIViewContentModeScaleAspectFit, {0, 10}, {{10, 20}, {100, 50}}},
      {"fill, no height", UIViewContentModeScaleAspectFill, {20, 0}, {{10, 20}, {100, 50}}},
  };
  for (auto& c : cases) {
    // The mode is first turned into a layer gravity, so a wrong entry in that mapping fails here
    // as well as wrong arithmetic.
    const CGRect r = CALayer_rectForGravity(UIViewContentMode_gravity(c.mode), b, c.picture);
    EXPECT_NEAR(r.origin.x, c.expected.origin.x, 1e-9) << c.name;
    EXPECT_NEAR(r.origin.y, c.expected.origin.y, 1e-9) << c.name;
    EXPECT_NEAR(r.size.width, c.expected.size.width, 1e-9) << c.name;
    EXPECT_NEAR(r.size.height, c.expected.size.height, 1e-9) << c.name;
  }
}

// A view drawing rows of one pixel, opaque and clear in turn.
class StripedView : public UIView {
 public:
  using UIView::UIView;
  void drawRect(CGRect) override {
    UIColor::blackColor()->setFill();
    // Rows go on to y 10, so the strip between 10 and 10.4 has drawn content too.
    for (int y = 0; y < 12; y += 2) UIRectFill(CGRectMake(0, y, 4, 1));
  }
};

// Drawn content is kept in whole pixels, so on a fractional height it
// reaches a little past the bounds. It must come back pixel for pixel, also
// after a render at another scale: a stretched copy blurs, and a snapshot of
// a snapshot (the erase tool's mask) blurs further each time.
TEST_F(LayerTest, DrawnContentOnFractionalBoundsComesBackPixelForPixel) {
  auto view = std::make_shared<StripedView>(CGRectMake(0, 0, 4, 10.4));
  // This image is thrown away. The render at three pixels to a point is there so that the picture
  // below follows one made at another scale.
  UIGraphicsBeginImageContextWithOptions({4, 10.4}, false, 3);
  view->layer()->renderInContext(UIGraphicsGetCurrentContext());
  UIGraphicsEndImageContext();
  const LayerPicture c(view->layer(), {4, 10});
  // Rows must be exactly 0 or 255. Squeezing the content to the fractional height would mix
  // neighbouring rows and give values in between.
  for (int y = 0; y < 10; ++y) EXPECT_EQ(c.alpha(2, y), y % 2 ? 0 : 255) << "row " << y;
}

}  // namespace
