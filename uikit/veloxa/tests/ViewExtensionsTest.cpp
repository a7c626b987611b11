// The view members: colour text both ways, fonts, plain-colour images, the
// two compressions, label prediction, lines, corners, shadows, gestures, the
// parent screen, snapshots, buttons and BlurView.
#include "uikit/veloxa/UIKit+Veloxa.h"
#include "uikit/veloxa/tests/VeloxaTest.h"

#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIView+Masonry.h"

#include <cmath>

namespace {

// Calls the kit's view helpers on real colours, images, labels, layers and buttons and compares
// the results with values worked out by hand. The fixture adds two static helpers to VeloxaTest:
// one reads a colour's components, the other draws a repeatable noisy picture. Tests that need
// layout, touches or fades hang their views under root's view and move the virtual clock through
// the driver, so a state is read after the driver has run. The rest call a helper and look at its
// return value straight away.
class ViewExtensions : public VeloxaTest {
 protected:
  static std::vector<CGFloat> rgba(const UIColor::Ref& c) {
    // The components start at -1, outside 0…1, so one that getRed leaves unwritten shows up in a
    // comparison instead of passing for black.
    CGFloat r = -1, g = -1, b = -1, a = -1;
    c->getRed(&r, &g, &b, &a);
    return {r, g, b, a};
  }
  // A noisy picture, so that JPEG sizes move with the quality.
  static std::shared_ptr<UIImage> noise(CGSize size) {
    // Opaque and at scale 1, so a 120 × 120 picture has 120 × 120 pixels whatever the screen's
    // scale.
    UIGraphicsBeginImageContextWithOptions(size, true, 1);
    CGContextRef ctx = UIGraphicsGetCurrentContext();
    uint32_t seed = 12345;
    for (int y = 0; y < int(size.height); y += 2)
      for (int x = 0; x < int(size.width); x += 2) {
        // Unsigned arithmetic wraps at 2^32, and the fixed seed gives the same picture on every
        // run. The colours come from bits 8 to 31, because the lowest bits of such a generator
        // repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        CGContextSetRGBFillColor(ctx, ((seed >> 8) & 255) / 255.0, ((seed >> 16) & 255) / 255.0,
                                 ((seed >> 24) & 255) / 255.0, 1);
        // Blocks of 2 × 2 pixels: 120 × 120 gives 3600 of them.
        CGContextFillRect(ctx, CGRectMake(x, y, 2, 2));
      }
    // The image has to be taken before the context is ended, since ending it removes it as the
    // current context.
    auto img = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return img;
  }
};

// Surrounding white space and leading # signs are dropped, a 0x prefix is allowed, and digits are
// read up to the first character that is not one. The low 24 bits of the number are the colour.
TEST_F(ViewExtensions, ColourFromHexText) {
  struct Case {
    std::string text;
    int r, g, b;
  };
  // Short text is not widened: F80 is the number 0x000F80, so red 0x00, green 0x0F, blue 0x80.
  // With eight digits the top byte falls away, so 12FF8800 gives FF8800 and its 12 is not taken as
  // alpha. ff88zz stops after four digits, at 0x00FF88. A space after the # leaves no number,
  // which reads as black.
  const Case cases[] = {
      {" #ff8800\n", 0xFF, 0x88, 0x00},  {"ff8800", 0xFF, 0x88, 0x00},  {"0xff8800", 0xFF, 0x88, 0x00},
      {"##FF8800", 0xFF, 0x88, 0x00},    {"F80", 0x00, 0x0F, 0x80},     {"12FF8800", 0xFF, 0x88, 0x00},
      {"", 0, 0, 0},                     {"zzz", 0, 0, 0},              {"# ff8800", 0, 0, 0},
      {"ff88zz", 0x00, 0xFF, 0x88},      {"FFFFFFFFFF", 0xFF, 0xFF, 0xFF},  // too large: all bits set
      {"26A1DE", 0x26, 0xA1, 0xDE},      {"0XFF8800", 0xFF, 0x88, 0x00},
      {"123456789", 0xFF, 0xFF, 0xFF},  // nine digits saturate; the low 32 bits would be 0x23456789
  };
  for (const Case& c : cases) {
    auto col = UIColor_hex(c.text, 0.4);
    auto v = rgba(col);
    // Exact comparison of doubles: a component has to be the byte divided by 255.0, and the alpha
    // argument has to come through untouched.
    EXPECT_EQ(v, (std::vector<CGFloat>{c.r / 255.0, c.g / 255.0, c.b / 255.0, 0.4})) << "\"" << c.text << "\"";
  }
}

// Each component is held to 0…1, multiplied by 255.999999 and truncated, so 0.999 gives 255.74 and
// FF, while 0.001 gives 0.256 and 00. Alpha adds two more digits unless it is exactly 1 after that
// clamping: 1.5 becomes 1 and adds none, -1 becomes 0 and adds 00. A NaN in a component gives no
// text.
TEST_F(ViewExtensions, HexTextFromColour) {
  struct Case {
    UIColor::Ref color;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {UIColor::colorWithRed(1, 0, 0, 1), "#FF0000"},
      {UIColor::colorWithWhite(1, 0.5), "#FFFFFF7F"},  // 0.5 × 255.999999 truncates to 127
      {UIColor_hex("f9d436", 1), "#F9D436"},
      {UIColor::colorWithRed(0.001, 0.999, 0.5, 1), "#00FF7F"},
      {UIColor::colorWithRed(1, 0, 0, 0.999), "#FF0000FF"},
      {UIColor::colorWithRed(0.998, 0.996, 0, 1), "#FFFE00"},  // 255.488 and 254.976 truncated  // not exactly 1: eight digits, though FF
      // Extended-range components: the nearer end of 0…1, two digits each.
      {UIColor::colorWithRed(1.5, -0.2, 0.5, 1), "#FF007F"},
      {UIColor::colorWithRed(1e300, -1e300, 0, 1), "#FF0000"},
      {UIColor::colorWithRed(0, 0, 0, 1.5), "#000000"},
      {UIColor::colorWithRed(0, 0, 0, -1), "#00000000"},
      {UIColor::colorWithRed(std::nan(""), 0, 0, 1), std::nullopt},
      {UIColor::colorWithRed(0, 0, 0, std::nan("")), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(UIColor_hex(c.color), c.text) << c.text.value_or("none");
  // The empty Ref is typed so that the call picks the overload from colour to text, which answers
  // a null colour with no text.
  EXPECT_EQ(UIColor_hex(UIColor::Ref()), std::nullopt);

  // Gradient points are in unit coordinates: from (0, 0.5) to (1, 0.5) runs left to right at half
  // height, whatever the frame.
  auto g = UIColor_gradient(UIColor::redColor(), UIColor::blueColor(), CGRectMake(0, 0, 100, 10));
  EXPECT_EQ(g->frame(), CGRectMake(0, 0, 100, 10));
  EXPECT_EQ(g->startPoint(), CGPointMake(0, 0.5));
  EXPECT_EQ(g->endPoint(), CGPointMake(1, 0.5));
  EXPECT_EQ(g->colors().size(), 2u);
  for (int i = 0; i < 20; ++i) {
    auto v = rgba(UIColor_randrom());
    EXPECT_EQ(v[3], 1);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(std::round(v[k] * 255), v[k] * 255) << "whole steps of 1/255";
  }
  // Fifty colours give 150 components. 127/255 lies under 0.5 and 128/255 above it, so with even
  // draws over 0...255 the chance that none passes 0.5 is 2^-150.
  CGFloat highest = 0;
  for (int i = 0; i < 50; ++i) {
    const auto v = rgba(UIColor_randrom());
    highest = std::max({highest, v[0], v[1], v[2]});
  }
  EXPECT_GT(highest, 0.5) << "each component spans all of 0...255";
}

TEST_F(ViewExtensions, FontsAndPlainImages) {
  // The three functions must share one signature, or the braced list has no common type to loop
  // over.
  for (auto* f : {&UIFont_sc_medium, &UIFont_sc_semibold, &UIFont_sc_regular}) {
    auto font = (*f)(17);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->pointSize(), 17);
  }
  auto img = UIImage_initWithColor(UIColor::redColor(), {3, 2});
  ASSERT_TRUE(img);
  EXPECT_EQ(img->size(), CGSizeMake(3, 2));
  // At scale 2 the 3 × 2 points are backed by 6 × 4 pixels.
  EXPECT_EQ(img->scale(), 2);
  NSData px = CGDataProviderCopyData(CGImageGetDataProvider(img->CGImage()));
  EXPECT_EQ(px[2], 255);  // BGRA
  EXPECT_EQ(px[1], 0);
  // Opaque whatever the colour: half-transparent red comes out as dark red.
  auto half = UIImage_initWithColor(UIColor::colorWithRed(1, 0, 0, 0.5), {2, 2});
  ASSERT_TRUE(half);
  NSData halfPx = CGDataProviderCopyData(CGImageGetDataProvider(half->CGImage()));
  // The opaque bitmap starts out black, so red at half alpha leaves 0.5 × 255 = 127.5, rounded to
  // 128.
  EXPECT_EQ(halfPx[2], 128);
  EXPECT_EQ(halfPx[3], 255);
  // A size with no area gives a null image, whereas the empty image below is a real object that
  // has no bitmap behind it.
  EXPECT_FALSE(UIImage_initWithColor(UIColor::redColor(), {0, 2}));
  EXPECT_FALSE(UIImage_empty()->CGImage());
}

// Quality 1 is tried first and kept if its data is smaller than the budget. Otherwise the quality
// is bisected between 0 and 1 and the data of the last pass is returned, even when an earlier pass
// was closer or the last one is over the budget.
TEST_F(ViewExtensions, CompressToAByteBudget) {
  auto img = noise({120, 120});
  const NSData best = UIImageJPEGRepresentation(img, 1.0);
  ASSERT_FALSE(best.empty());
  // Under the budget: the quality-1 data itself.
  EXPECT_EQ(UIImage_compressMaxSize(img, long(best.size()) + 1), best);
  // The six halving steps, computed by hand.
  auto search = [&](long budget) {
    // Data below the budget raises the lower end, data above it lowers the upper end. Six halvings
    // shrink the interval from 1 to 1/64, so every quality tried is a multiple of 1/64.
    double lo = 0, hi = 1;
    NSData d;
    for (int i = 0; i < 6; ++i) {
      const double q = (lo + hi) / 2;
      d = UIImageJPEGRepresentation(img, q);
      if (long(d.size()) < budget)
        lo = q;
      else if (long(d.size()) > budget)
        hi = q;
      else
        break;
    }
    return d;
  };
  // Exactly the budget: the search runs.
  EXPECT_EQ(UIImage_compressMaxSize(img, long(best.size())), search(long(best.size())));
  // The highest quality the search can reach is 63/64, so it does not come back to the quality-1
  // data even though that would fit exactly.
  EXPECT_NE(UIImage_compressMaxSize(img, long(best.size())), best);
  // 0.4 is no multiple of 1/64, so no pass tries it. With sizes that grow with quality the passes
  // are 0.5, 0.25, 0.375, 0.4375, 0.40625 and 0.390625, and the last one is returned.
  const long middle = long(UIImageJPEGRepresentation(img, 0.4).size());
  EXPECT_EQ(UIImage_compressMaxSize(img, middle), search(middle));
  // A pass that lands on the budget exactly ends the search: the first one, at 0.5.
  const NSData half = UIImageJPEGRepresentation(img, 0.5);
  EXPECT_EQ(UIImage_compressMaxSize(img, long(half.size())), half);
  // A budget no quality reaches: the last pass, still above it.
  const auto tiny = UIImage_compressMaxSize(img, 10);
  ASSERT_TRUE(tiny);
  // Each pass is too large, so the upper end halves every time: 1/2, 1/4, 1/8, 1/16, 1/32, 1/64.
  EXPECT_EQ(*tiny, UIImageJPEGRepresentation(img, 1.0 / 64));
  EXPECT_GT(long(tiny->size()), 10);
  EXPECT_FALSE(UIImage_compressMaxSize(nullptr, 10));
}

// Both sides shrink by the limit over the longer side, so 1000 × 3000 with a limit of 1500 is
// halved to 500 × 1500. An image already within the limit comes back as it is, and so does one
// whose limit is zero, negative or NaN.
TEST_F(ViewExtensions, CompressToALongerSide) {
  struct Case {
    CGSize size;
    CGFloat maxLength;
    CGSize out;
    bool same;
  };
  const Case cases[] = {
      {{3000, 2000}, 1500, {1500, 1000}, false}, {{1000, 3000}, 1500, {500, 1500}, false},
      {{1500, 1000}, 1500, {1500, 1000}, true},  {{3000, 2000}, 0, {3000, 2000}, true},
      {{3000, 2000}, -5, {3000, 2000}, true},    {{3000, 2000}, std::nan(""), {3000, 2000}, true},
  };
  for (const Case& c : cases) {
    UIGraphicsBeginImageContextWithOptions(c.size, true, 1);
    auto img = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    auto out = UIImage_compressMaxLength(img, c.maxLength);
    ASSERT_TRUE(out);
    // Compares pointers: an unchanged image must be the very same object, not a redrawn copy of
    // equal size.
    EXPECT_EQ(out == img, c.same) << c.size.width << "x" << c.size.height << " to " << c.maxLength;
    EXPECT_EQ(out->size(), c.out);
    // The result is drawn at scale 1. At the screen's scale of 2 a 1500-point image would be 3000
    // pixels wide and nothing would be saved.
    EXPECT_EQ(CGImageGetWidth(out->CGImage()), size_t(c.out.width)) << "one pixel a point";
  }
}

TEST_F(ViewExtensions, LabelsAndTheirPredictedSize) {
  auto l = UILabel_init(std::string("证件照"), nullptr, nullptr, NSTextAlignmentCenter, 2);
  // A null colour and a null font fall back to black and 17 points.
  EXPECT_TRUE(l->textColor()->isEqual(UIColor::blackColor()));
  EXPECT_EQ(l->font()->pointSize(), 17);
  EXPECT_EQ(l->numberOfLines(), 2);
  EXPECT_FALSE(l->clipsToBounds());

  auto text = UILabel_init(std::string("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"), nullptr,
                           UIFont::systemFontOfSize(16), NSTextAlignmentLeft, 0);
  // Han characters are about one em wide, so the 30 of them at 16 points take about 480 points:
  // one line at a width of 1000, about five lines at 100. A line count of 0 sets no limit.
  const CGFloat one = UILabel_pre_h(text.get(), 1000, 0);
  const CGFloat narrow = UILabel_pre_h(text.get(), 100, 0);
  const CGFloat two = UILabel_pre_h(text.get(), 100, 2);
  EXPECT_GT(narrow, 2.5 * one) << "wraps at the width";
  EXPECT_NEAR(two, 2 * one, 2) << "at most two lines";
  // At 32 points the text is about 960 wide and still fits on one line of 1000, so the greater
  // height comes from the font and not from wrapping.
  auto large = UILabel_init(text->text(), nullptr, UIFont::systemFontOfSize(32), NSTextAlignmentLeft, 0);
  EXPECT_GT(UILabel_pre_h(large.get(), 1000, 0), 1.5 * one) << "measured in the label's own font";
  EXPECT_GT(UILabel_pre_w(text.get(), 30, 1), 400);
  EXPECT_EQ(text->frame(), CGRectZero) << "the receiver is not changed";
  // Styled text wins over the plain text.
  NSAttributes big;
  big.font = UIFont::systemFontOfSize(40);
  text->setAttributedText(std::make_shared<NSAttributedString>("大", big));
  // One character at 40 points against 16 is about 2.5 times as tall, so a result above twice the
  // plain line shows that the attributed text was measured.
  EXPECT_GT(UILabel_pre_h(text.get(), 1000, 0), one * 2);
}

TEST_F(ViewExtensions, LinesCornersBordersAndShadows) {
  auto host = std::make_shared<UIView>(CGRectMake(0, 0, 200, 100));
  root->view()->addSubview(host);
  struct Case {
    LinePosition position;
    CGRect frame;
  };
  for (const Case& c : {Case{LinePosition::top, {10, 0, 180, 1}}, Case{LinePosition::bottom, {10, 99, 180, 1}},
                        Case{LinePosition::center, {10, 49.5, 180, 1}}}) {
    // The last two arguments are offsets of the left and right edges, so the right one is negative
    // to move inwards: 200 - 10 - 10 = 180 wide. The bottom line starts at 100 - 1 = 99, the
    // centred one at (100 - 1) / 2 = 49.5.
    auto line = UIView_line(host.get(), c.position, UIColor::redColor(), 1, 10, -10);
    // The line's frame is known after a layout pass, so the driver runs before it is read.
    driver.runUntilIdle();
    EXPECT_EQ(line->superview(), host);
    EXPECT_EQ(line->frame(), c.frame) << int(c.position);
    line->removeFromSuperview();
  }
  EXPECT_EQ(LinePosition_init(0), LinePosition::top);
  EXPECT_EQ(LinePosition_init(1), LinePosition::bottom);
  EXPECT_EQ(LinePosition_init(2), LinePosition::center);
  // Values outside 0…2 give no position instead of falling back to one of the three.
  EXPECT_EQ(LinePosition_init(3), std::nullopt);
  EXPECT_EQ(LinePosition_init(-1), std::nullopt);

  // The next calls share one layer and each resets its clipping: the radius turns it on, the
  // shadow off, the border on again. Their order therefore decides whether a shadow set on the
  // view's own layer can be seen.
  UIView_setCornerRadius(host.get(), 8);
  EXPECT_EQ(UIView_cornerRadius(host.get()), 8);
  EXPECT_TRUE(host->layer()->masksToBounds());
  UIView_shadow(host.get(), UIColor::blackColor(), 4, {0, 2}, 0.3f);
  EXPECT_FALSE(host->layer()->masksToBounds()) << "a shadow needs the layer unclipped";
  EXPECT_EQ(host->layer()->shadowRadius(), 4);
  EXPECT_EQ(host->layer()->shadowOpacity(), 0.3f);
  EXPECT_EQ(host->layer()->shadowOffset(), CGSizeMake(0, 2));
  EXPECT_TRUE(CGColorEqualToColor(host->layer()->shadowColor(), UIColor::blackColor()->CGColor()));
  UIView_border(host.get(), UIColor::redColor(), 2);
  EXPECT_TRUE(host->layer()->masksToBounds());
  EXPECT_EQ(host->layer()->borderWidth(), 2);
  EXPECT_TRUE(CGColorEqualToColor(host->layer()->borderColor(), UIColor::redColor()->CGColor()));
  host->layer()->addSublayer(std::make_shared<CALayer>());  // content the shadow goes behind
  UIView_shadowLayer(host.get(), UIColor::blackColor(), 5, {1, 1}, 0.5f, 6, host->bounds());
  ASSERT_FALSE(host->layer()->sublayers().empty());
  // Sublayers are ordered from back to front, so the first one lies behind the rest. The layer
  // added beforehand shows that the shadow is inserted at the back and not appended.
  auto shadow = host->layer()->sublayers().front();
  EXPECT_EQ(shadow->frame(), host->bounds());
  EXPECT_EQ(shadow->cornerRadius(), 6);
  EXPECT_EQ(shadow->shadowOpacity(), 0.5f);
  EXPECT_EQ(shadow->shadowRadius(), 5);
  EXPECT_EQ(shadow->shadowOffset(), CGSizeMake(1, 1));
  // A layer without content casts no shadow: it is filled white behind the view.
  EXPECT_TRUE(CGColorEqualToColor(shadow->backgroundColor(), UIColor::whiteColor()->CGColor()));
  EXPECT_FALSE(shadow->masksToBounds());

  // Only the top corners are cut: the bottom corner pixels stay.
  auto card = UIView_init(UIColor::redColor(), std::nullopt);
  // The frame is set before the corners are cut, because the mask is built from the bounds passed
  // in.
  card->setFrame(CGRectMake(0, 0, 200, 100));
  root->view()->addSubview(card);
  UIView_topCornerRadius(card.get(), card->bounds(), 12);
  auto mask = std::dynamic_pointer_cast<CAShapeLayer>(card->layer()->mask());
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->frame(), card->bounds());
  auto shot = driver.snapshotImage(card);
  NSData px = CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
  const size_t row = CGImageGetBytesPerRow(shot->CGImage());
  const size_t h = CGImageGetHeight(shot->CGImage()), w = CGImageGetWidth(shot->CGImage());
  // Four bytes a pixel with alpha last. Rows are stepped by the image's own bytes per row, which
  // may be more than four times the width.
  auto alphaAt = [&](size_t x, size_t y) { return int(px[y * row + x * 4 + 3]); };
  // The arc's centre is 12 points in from both edges, so the corner pixel lies about 17 points
  // from it, outside the radius of 12. The loose limits leave room for smoothed edges.
  EXPECT_LT(alphaAt(0, 0), 40) << "top-left cut";
  EXPECT_LT(alphaAt(w - 1, 0), 40) << "top-right cut";
  EXPECT_GT(alphaAt(0, h - 1), 200) << "bottom-left kept";
  EXPECT_GT(alphaAt(w - 1, h - 1), 200) << "bottom-right kept";
}

TEST_F(ViewExtensions, GesturesParentScreenAndSnapshots) {
  auto card = std::make_shared<UIView>(CGRectMake(0, 100, 100, 100));
  // Switched off beforehand, so that the check below shows the helper turning touches on itself; a
  // view without them would receive no taps.
  card->setUserInteractionEnabled(false);
  auto inner = std::make_shared<UIView>(CGRectMake(10, 10, 20, 20));
  card->addSubview(inner);
  root->view()->addSubview(card);
  int taps = 0;
  auto tap = UIView_tapGestureRecognizer(card.get(), [&](UIGestureRecognizer*) { ++taps; }, 2, 1);
  EXPECT_TRUE(card->isUserInteractionEnabled());
  EXPECT_EQ(tap->numberOfTapsRequired(), 2u);
  EXPECT_TRUE(tap->cancelsTouchesInView() && tap->delaysTouchesBegan() && tap->delaysTouchesEnded());
  // The point is inside the card and outside the inner view. Two taps 0.1 s apart make one double
  // tap, so the handler runs once.
  driver.tap({50, 150});
  driver.advance(0.1);
  driver.tap({50, 150});
  driver.advance(0.5);
  EXPECT_EQ(taps, 1);
  auto press = UIView_addLongPressGestureRecognizer(card.get(), nullptr, 0.8);
  EXPECT_EQ(press->minimumPressDuration(), 0.8);
  EXPECT_EQ(UIView_tapGestureRecognizer(card.get(), nullptr, 1, 2)->numberOfTouchesRequired(), 2u);

  EXPECT_EQ(UIView_parentViewController(inner.get()), root);
  EXPECT_EQ(UIView_parentViewController(card.get()), root);
  // The search begins above the view it is given: the card reaches root through root's view, while
  // root's view goes on to the window and finds no controller.
  EXPECT_FALSE(UIView_parentViewController(root->view().get())) << "a root view does not report its own controller";

  card->setBackgroundColor(UIColor::blueColor());
  auto shot = UIView_screenshots(card.get());
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->size(), CGSizeMake(100, 100));
  // 100 × 100 points at scale 2, so 200 × 200 pixels.
  EXPECT_EQ(shot->scale(), 2) << "at the screen's scale";
}

TEST_F(ViewExtensions, ButtonsAndViewsMadeInOneCall) {
  auto b = UIButton_init(std::string("下一步"), UIColor::whiteColor(), UIFont::systemFontOfSize(15),
                         UIColor::blackColor(), 6);
  EXPECT_EQ(UIButton_title(b.get()), "下一步");
  EXPECT_TRUE(UIButton_titleColor(b.get())->isEqual(UIColor::whiteColor()));
  EXPECT_EQ(UIButton_titleFont(b.get())->pointSize(), 15);
  EXPECT_TRUE(b->layer()->masksToBounds());
  EXPECT_EQ(b->layer()->cornerRadius(), 6);
  // The typed empty optional selects the overload that takes a title, as a plain string literal
  // selects the one that takes an image name further down.
  auto flat = UIButton_init(std::optional<std::string>(), nullptr, nullptr, nullptr, 0);
  EXPECT_FALSE(flat->layer()->masksToBounds()) << "no radius, no clipping";
  EXPECT_EQ(UIButton_title(flat.get()), std::nullopt);
  UIButton_setTitle(b.get(), std::nullopt);
  EXPECT_EQ(UIButton_title(b.get()), std::nullopt);
  UIButton_setTitleFont(b.get(), UIFont::systemFontOfSize(16));
  EXPECT_EQ(b->titleLabel()->font()->pointSize(), 16);
  auto picture = UIImage_initWithColor(UIColor::redColor(), {4, 4});
  UIButton_setImage(b.get(), picture);
  EXPECT_EQ(UIButton_image(b.get()), picture);
  UIButton_setBackgroundImage(b.get(), picture);
  EXPECT_EQ(UIButton_backgroundImage(b.get()), picture);
  // The temporary button lives until the end of the whole statement, so the raw pointer is still
  // good inside the call. An unknown image name gives a button without an image.
  EXPECT_FALSE(UIButton_image(UIButton_init("no-such-image").get()));

  auto v = UIView_init(UIColor::redColor(), 4.0);
  EXPECT_TRUE(v->layer()->masksToBounds());
  auto w = UIView_init(UIColor::redColor(), std::nullopt);
  EXPECT_FALSE(w->layer()->masksToBounds());

  // A nib named after the class.
  class ProfileCard : public UIView {};
  // Asked before the registration, so it has to be null. The lookup uses the bare class name,
  // without the enclosing function or namespace.
  EXPECT_FALSE(UIView_nib<ProfileCard>());
  UINib::registerNib("ProfileCard", [] { return std::vector<std::shared_ptr<NSObject>>{std::make_shared<ProfileCard>()}; });
  EXPECT_TRUE(UIView_nib<ProfileCard>());
}

TEST_F(ViewExtensions, BlurCoversAndUncoversItsView) {
  auto host = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
  root->view()->addSubview(host);
  BlurView blur(host);
  blur.setup(UIBlurEffectStyle::dark, 0.9).enable();
  // Halfway through the fade the opacity is about 0.9 / 2 = 0.45. It is read from the presentation
  // layer, because the model layer already holds the final value.
  driver.advance(0.05);
  ASSERT_EQ(host->subviews().size(), 1u);
  const float fading = host->subviews()[0]->layer()->presentationLayer()->opacity();
  EXPECT_GT(fading, 0.2f) << "half way through its 0.1 s fade in";
  EXPECT_LT(fading, 0.7f) << "from nothing, not from fully shown";
  driver.advance(0.5);
  ASSERT_TRUE(blur.blurContentView());
  ASSERT_EQ(host->subviews().size(), 1u);
  EXPECT_FLOAT_EQ(float(host->subviews()[0]->alpha()), 0.9f);
  // Passing true hides: the overlay fades out and is then removed from the host, not just made
  // transparent.
  blur.enable(true);
  driver.advance(0.5);
  EXPECT_TRUE(host->subviews().empty());

  // Shown again while it still fades out: the fade's end leaves it in place.
  blur.enable();
  driver.advance(0.5);
  blur.enable(true);
  // 0.03 s is inside the 0.1 s fade, so the hide is still under way when the blur is enabled
  // again. Its completion must notice that and not remove the overlay.
  driver.advance(0.03);
  blur.enable();
  driver.advance(0.5);
  ASSERT_EQ(host->subviews().size(), 1u);
  EXPECT_FLOAT_EQ(float(host->subviews()[0]->alpha()), 0.9f);
  blur.enable(true);
  driver.advance(0.5);
  EXPECT_TRUE(host->subviews().empty()) << "and a later hide still takes it away";

  // Each style's tint: a white level under 80 % cover.
  struct Tint {
    UIBlurEffectStyle style;
    CGFloat white;
  };
  for (const Tint& t : {Tint{UIBlurEffectStyle::dark, 0.1}, Tint{UIBlurEffectStyle::light, 0.97},
                        Tint{UIBlurEffectStyle::extraLight, 1.0}}) {
    BlurView tinted(host);
    tinted.setup(t.style, 1).enable();
    ASSERT_EQ(host->subviews().size(), 1u);
    CGFloat white = -1, alpha = -1;
    // No time has to pass here, as the tint is the overlay's background colour and is set at once.
    // Its alpha of 0.8 is separate from the view's own alpha, which setup was given as 1.
    ASSERT_TRUE(host->subviews()[0]->backgroundColor()->getWhite(&white, &alpha));
    EXPECT_DOUBLE_EQ(white, t.white) << int(t.style);
    EXPECT_DOUBLE_EQ(alpha, 0.8) << int(t.style);
    // The host is shared by the three styles, so the overlay is taken off to let the next pass
    // count one subview again.
    host->subviews()[0]->removeFromSuperview();
  }
}

}  // namespace
