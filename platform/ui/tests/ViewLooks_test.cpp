// What image views, buttons and labels draw in each of their states,
// checked at pixels worked out by hand.
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/tests/LayerPicture.h"
#include "platform/ui/testing/UITestFixture.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using layer_picture::hex;
using layer_picture::near;

// A view's layer drawn at `scale` pixels a point.
class Drawn : public layer_picture::LayerPicture {
 public:
  explicit Drawn(const UIView::Ref& view, double scale = 1)
      : LayerPicture(view->layer(), view->bounds().size, scale) {}
  // The box of pixels with alpha over half, or an empty one.
  CGRect ink() const {
    int x0 = width(), y0 = height(), x1 = -1, y1 = -1;
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x)
        if (alpha(x, y) > 128) {
          x0 = std::min(x0, x), x1 = std::max(x1, x);
          y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    return x1 < 0 ? CGRectZero : CGRectMake(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
  }
  // The darkest opaque pixel's grey level (text drawn in one colour).
  int darkest() const {
    int best = 256;
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x)
        if (alpha(x, y) == 255) best = std::min(best, int((at(x, y) >> 8) & 255));
    return best;
  }
};

std::shared_ptr<UIImage> filled(CGFloat side, UIColor::Ref colour) {
  UIGraphicsBeginImageContextWithOptions({side, side}, false, 1);
  colour->setFill();
  UIRectFill(CGRectMake(0, 0, side, side));
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return img;
}

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00;

class ViewLooksTest : public UITest {};

// A view that draws what it is given.
class Sketch : public UIView {
 public:
  Sketch(CGRect frame, std::function<void()> draw) : UIView(frame), draw_(std::move(draw)) {}
  void drawRect(CGRect) override { draw_(); }

 private:
  std::function<void()> draw_;
};

// drawRect draws in the view's bounds (which may start away from zero) at
// the scale of the context it is shown in, pixel for pixel.
TEST_F(ViewLooksTest, DrawRectLandsInItsBoundsAtTheShownScale) {
  struct Case {
    const char* name;
    CGRect bounds;
    CGRect fill;
    double scale;
    std::vector<std::pair<int, int>> inked, clear;  // pixels
  };
  const Case cases[] = {
      {"bounds from zero", {{0, 0}, {10, 10}}, {{2, 2}, {2, 2}}, 1, {{2, 2}, {3, 3}}, {{1, 1}, {4, 4}}},
      {"bounds scrolled down by 10", {{0, 10}, {10, 10}}, {{0, 10}, {4, 2}}, 1, {{0, 0}, {3, 1}}, {{0, 2}, {4, 0}}},
      // A third of a point is one pixel at scale 3, not a blur of two.
      {"a third of a point at scale 3", {{0, 0}, {3, 3}}, {{0, 0}, {1 / 3.0, 3}}, 3, {{0, 4}}, {{1, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CGRect fill = c.fill;
    auto v = std::make_shared<Sketch>(CGRectMake(0, 0, c.bounds.size.width, c.bounds.size.height), [fill] {
      UIColor::blackColor()->setFill();
      UIRectFill(fill);
    });
    v->setBounds(c.bounds);
    auto parent = std::make_shared<UIView>(v->frame());
    parent->addSubview(v);
    const Drawn d(parent, c.scale);
    for (auto [x, y] : c.inked) EXPECT_EQ(d.at(x, y), 0xFF000000u) << x << "," << y;
    for (auto [x, y] : c.clear) EXPECT_EQ(d.at(x, y), 0u) << x << "," << y;
  }
}

// The picture an image view shows: its highlighted one only when it has
// one, a template in the tint it inherits, darkened by a third when dimmed.
TEST_F(ViewLooksTest, ImageViewDrawsThePictureOfItsState) {
  struct Case {
    const char* name;
    std::function<void(UIImageView&, UIView& parent)> set;
    uint32_t centre;
  };
  const Case cases[] = {
      {"plain", [](UIImageView&, UIView&) {}, kRed},
      {"highlighted with its own picture",
       [](UIImageView& v, UIView&) {
         v.setHighlightedImage(filled(10, UIColor::blueColor()));
         v.setHighlighted(true);
       },
       kBlue},
      {"highlighted without one keeps the picture", [](UIImageView& v, UIView&) { v.setHighlighted(true); }, kRed},
      {"highlighted picture only while highlighted",
       [](UIImageView& v, UIView&) { v.setHighlightedImage(filled(10, UIColor::blueColor())); }, kRed},
      {"template in the tint of its superview",
       [](UIImageView& v, UIView& parent) {
         v.setImage(filled(10, UIColor::blackColor())->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate));
         parent.setTintColor(UIColor::greenColor());
       },
       kGreen},
      // A third of black over red: 255 × 0.67 = 171.
      {"dimmed", [](UIImageView& v, UIView&) { v.setDimmed(true); }, 0xFFAB0000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parent = std::make_shared<UIView>(CGRectMake(0, 0, 20, 20));
    auto v = std::make_shared<UIImageView>(CGRectMake(0, 0, 20, 20));
    v->setImage(filled(10, UIColor::redColor()));
    parent->addSubview(v);
    c.set(*v, *parent);
    const uint32_t got = Drawn(parent).at(10, 10);
    EXPECT_TRUE(near(got, c.centre, 2)) << hex(got) << " not " << hex(c.centre);
  }
}

// A change of what an image view shows reaches the screen's retained
// frame, which draws again only what changed.
TEST_F(ViewLooksTest, ImageViewChangesShowOnTheRetainedScreen) {
  struct Case {
    const char* name;
    std::function<void(UIImageView&)> before, change;
    uint32_t shown;  // 0xFFRRGGBB
  };
  const Case cases[] = {
      {"new picture", [](UIImageView&) {}, [](UIImageView& v) { v.setImage(filled(10, UIColor::blueColor())); },
       0xFF0000FF},
      {"highlighted", [](UIImageView& v) { v.setHighlightedImage(filled(10, UIColor::blueColor())); },
       [](UIImageView& v) { v.setHighlighted(true); }, 0xFF0000FF},
      {"highlighted picture given while highlighted", [](UIImageView& v) { v.setHighlighted(true); },
       [](UIImageView& v) { v.setHighlightedImage(filled(10, UIColor::blueColor())); }, 0xFF0000FF},
      {"dimmed", [](UIImageView&) {}, [](UIImageView& v) { v.setDimmed(true); }, 0xFFAB0000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = std::make_shared<UIImageView>(CGRectMake(0, 100, 20, 20));
    v->setImage(filled(10, UIColor::redColor()));
    c.before(*v);
    rootView->addSubview(v);
    driver.runUntilIdle();
    UIScreen_update();
    c.change(*v);
    driver.runUntilIdle();
    const UIScreenFrame f = UIScreen_update();
    const CGFloat s = UIScreen::mainScreen()->scale();
    const uint32_t got = f.argb[size_t(110 * s) * size_t(f.width) + size_t(10 * s)];
    EXPECT_TRUE(near(got, c.shown, 2)) << hex(got);
    v->removeFromSuperview();
  }
}

// A button's look in each state: custom buttons darken their picture when
// pressed (unless told not to or given a pressed picture), system buttons
// fade title and picture to a fifth and grey their title when disabled.
TEST_F(ViewLooksTest, ButtonLooksFollowItsState) {
  using Button = std::shared_ptr<UIButton>;
  const auto grey = UIColor::colorWithWhite(0.6, 1);
  const auto tint = UIColor::colorWithRed(0, 122 / 255.0, 1, 1);
  struct Case {
    const char* name;
    UIButtonType type;
    std::function<void(const Button&)> set;
    uint32_t imageCentre;  // the picture's middle, over nothing
    UIColor::Ref titleColour;
    CGFloat titleAlpha;
  };
  const Case cases[] = {
      {"custom, normal", UIButtonTypeCustom, [](const Button&) {}, kRed, UIColor::whiteColor(), 1},
      {"custom, pressed", UIButtonTypeCustom, [](const Button& b) { b->setHighlighted(true); }, 0xFFAB0000,
       UIColor::whiteColor(), 1},
      {"custom, pressed, not adjusting", UIButtonTypeCustom,
       [](const Button& b) {
         b->setAdjustsImageWhenHighlighted(false);
         b->setHighlighted(true);
       },
       kRed, UIColor::whiteColor(), 1},
      {"custom, pressed, with a pressed picture", UIButtonTypeCustom,
       [](const Button& b) {
         b->setImage(filled(20, UIColor::blueColor()), UIControlStateHighlighted);
         b->setHighlighted(true);
       },
       kBlue, UIColor::whiteColor(), 1},
      {"custom, selected and pressed takes the selected picture", UIButtonTypeCustom,
       [](const Button& b) {
         b->setImage(filled(20, UIColor::greenColor()), UIControlStateSelected);
         b->setSelected(true);
         b->setHighlighted(true);
       },
       0xFF00AB00, UIColor::whiteColor(), 1},
      {"custom, disabled takes its disabled title colour", UIButtonTypeCustom,
       [](const Button& b) {
         b->setTitleColor(UIColor::greenColor(), UIControlStateDisabled);
         b->setEnabled(false);
       },
       kRed, UIColor::greenColor(), 1},
      {"system, normal", UIButtonTypeSystem, [](const Button&) {}, 0xFF007AFF, tint, 1},
      // A fifth of the tint over nothing: 0.2 × 255 = 51.
      {"system, pressed", UIButtonTypeSystem, [](const Button& b) { b->setHighlighted(true); }, 0x33001833, tint, 0.2},
      {"system, disabled", UIButtonTypeSystem, [](const Button& b) { b->setEnabled(false); }, 0xFF007AFF, grey, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = UIButton::buttonWithType(c.type);
    b->setFrame(CGRectMake(0, 0, 60, 40));
    b->setImage(filled(20, UIColor::redColor()), UIControlStateNormal);
    c.set(b);
    b->layoutIfNeeded();
    const CGRect image = b->imageView()->frame();
    ASSERT_EQ(image.size, CGSizeMake(20, 20));
    const uint32_t got = Drawn(b).at(int(CGRectGetMidX(image)), int(CGRectGetMidY(image)));
    EXPECT_TRUE(near(got, c.imageCentre, 3)) << hex(got) << " not " << hex(c.imageCentre);
    EXPECT_TRUE(b->titleLabel()->textColor()->isEqual(c.titleColour));
    EXPECT_NEAR(b->titleLabel()->alpha(), c.titleAlpha, 1e-6);
    EXPECT_EQ(b->titleLabel()->font()->pointSize(), c.type == UIButtonTypeSystem ? 15 : 18) << "title size";
  }
}

// Where a button puts a 20 × 20 picture and a title of w × h for each
// alignment, worked out by hand; and the size it asks for.
TEST_F(ViewLooksTest, ButtonPlacesImageAndTitleByItsAlignment) {
  auto probe = UIButton::buttonWithType(UIButtonTypeCustom);
  probe->setTitle("OK", UIControlStateNormal);
  const CGSize t = probe->titleLabel()->intrinsicContentSize();
  ASSERT_GT(t.width, 0);
  ASSERT_LT(t.width, 40);
  const double w = t.width, h = t.height;
  struct Case {
    const char* name;
    CGSize size;
    bool image, title;
    UIControlContentHorizontalAlignment across;
    UIControlContentVerticalAlignment down;
    CGRect image_, title_;
  };
  const auto centre = UIControlContentHorizontalAlignmentCenter;
  const auto middle = UIControlContentVerticalAlignmentCenter;
  const Case cases[] = {
      {"right", {100, 50}, true, true, UIControlContentHorizontalAlignmentRight, middle,
       {{100 - 20 - w, 15}, {20, 20}}, {{100 - w, (50 - h) / 2}, {w, h}}},
      {"bottom", {100, 50}, true, true, centre, UIControlContentVerticalAlignmentBottom,
       {{(100 - 20 - w) / 2, 30}, {20, 20}}, {{(100 - 20 - w) / 2 + 20, 50 - h}, {w, h}}},
      {"top", {100, 50}, true, true, centre, UIControlContentVerticalAlignmentTop,
       {{(100 - 20 - w) / 2, 0}, {20, 20}}, {{(100 - 20 - w) / 2 + 20, 0}, {w, h}}},
      // Filling: a title alone takes the whole width; a picture the height.
      {"fill, title alone", {100, 50}, false, true, UIControlContentHorizontalAlignmentFill, middle,
       {{0, 25}, {0, 0}}, {{0, (50 - h) / 2}, {100, h}}},
      {"fill down", {100, 50}, true, false, centre, UIControlContentVerticalAlignmentFill,
       {{40, 0}, {20, 50}}, {{60, 0}, {0, 0}}},
      // Too narrow for both: the title gives up width, the picture keeps it.
      {"narrow", {20 + w / 2, 50}, true, true, centre, middle, {{0, 15}, {20, 20}}, {{20, (50 - h) / 2}, {w / 2, h}}},
      // Too low for the picture: it shrinks to the height.
      {"low", {100, 10}, true, false, centre, middle, {{40, 0}, {20, 10}}, {{60, 0}, {0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = UIButton::buttonWithType(UIButtonTypeCustom);
    b->setFrame(CGRectMake(0, 0, c.size.width, c.size.height));
    if (c.image) b->setImage(filled(20, UIColor::redColor()), UIControlStateNormal);
    if (c.title) b->setTitle("OK", UIControlStateNormal);
    b->setContentHorizontalAlignment(c.across);
    b->setContentVerticalAlignment(c.down);
    const CGRect content = b->contentRectForBounds(b->bounds());
    expectRect(b->imageRectForContentRect(content), c.image_, "image");
    if (c.title) expectRect(b->titleRectForContentRect(content), c.title_, "title");
  }
  // The size asked for: the content and its insets (30 × 34 when empty).
  auto b = UIButton::buttonWithType(UIButtonTypeCustom);
  b->setContentEdgeInsets(UIEdgeInsetsMake(1, 2, 3, 4));
  EXPECT_EQ(b->intrinsicContentSize(), CGSizeMake(30 + 2 + 4, 34));
  b->setImage(filled(20, UIColor::redColor()), UIControlStateNormal);
  b->setTitle("OK", UIControlStateNormal);
  EXPECT_EQ(b->intrinsicContentSize(), CGSizeMake(20 + w + 2 + 4, std::max(20.0, h) + 1 + 3));
}

// Where a label's text lands and in what colour: one line, 17 points, in
// a 200 × 60 label.
TEST_F(ViewLooksTest, LabelDrawsItsTextWhereAndHowItSays) {
  auto label = [](const std::function<void(UILabel&)>& set) {
    auto l = std::make_shared<UILabel>(CGRectMake(0, 0, 200, 60));
    l->setText("Kalmora");
    set(*l);
    return l;
  };
  const CGRect plain = Drawn(label([](UILabel&) {})).ink();
  ASSERT_GT(plain.size.width, 30);
  ASSERT_LT(plain.size.width, 120);
  EXPECT_LT(plain.origin.x, 4) << "left aligned by default";
  EXPECT_NEAR(CGRectGetMidY(plain), 30, 4) << "centred top to bottom";
  EXPECT_LT(Drawn(label([](UILabel&) {})).darkest(), 40) << "black";

  const CGRect centred = Drawn(label([](UILabel& l) { l.setTextAlignment(NSTextAlignmentCenter); })).ink();
  EXPECT_NEAR(CGRectGetMidX(centred), 100, 3);
  const CGRect right = Drawn(label([](UILabel& l) { l.setTextAlignment(NSTextAlignmentRight); })).ink();
  EXPECT_GT(CGRectGetMaxX(right), 196);

  // Disabled: grey 0.56 (143), whatever its colour.
  const int disabled = Drawn(label([](UILabel& l) {
                         l.setTextColor(UIColor::blackColor());
                         l.setEnabled(false);
                       })).darkest();
  EXPECT_NEAR(disabled, 143, 6);

  // Attributed text without a colour of its own takes the label's.
  auto attributed = std::make_shared<UILabel>(CGRectMake(0, 0, 200, 60));
  attributed->setTextColor(UIColor::redColor());
  NSAttributes plainRun;
  attributed->setAttributedText(std::make_shared<NSAttributedString>("Kalmora", plainRun));
  const Drawn red(attributed);
  const CGRect ink = red.ink();
  bool anyRed = false;
  for (int y = int(ink.origin.y); y < int(CGRectGetMaxY(ink)); ++y)
    for (int x = int(ink.origin.x); x < int(CGRectGetMaxX(ink)); ++x)
      anyRed = anyRed || red.at(x, y) == 0xFFFF0000u;
  EXPECT_TRUE(anyRed) << "in the label's colour";

  // A red shadow 10 points down shows below the text's own ink.
  auto shadowed = label([](UILabel& l) {
    l.setShadowColor(UIColor::redColor());
    l.setShadowOffset({0, 10});
  });
  const Drawn s(shadowed);
  const CGRect both = s.ink();
  EXPECT_NEAR(CGRectGetMaxY(both), CGRectGetMaxY(plain) + 10, 1.5);
  EXPECT_NEAR(both.origin.y, plain.origin.y, 1.5);

  // Shrunk to fit, down to half size at the least: a text four times too
  // wide draws at half its height.
  auto narrow = [&](CGFloat minScale) {
    auto l = std::make_shared<UILabel>(CGRectMake(0, 0, plain.size.width / 4 + 2, 60));
    l->setText("Kalmora");
    l->setLineBreakMode(NSLineBreakByClipping);
    l->setAdjustsFontSizeToFitWidth(true);
    l->setMinimumScaleFactor(minScale);
    return Drawn(l).ink();
  };
  EXPECT_NEAR(narrow(0.5).size.height, plain.size.height / 2, 2) << "the least scale holds";
  EXPECT_NEAR(narrow(0).size.height, plain.size.height / 4, 2) << "no least scale: as small as it needs";
}

}  // namespace
