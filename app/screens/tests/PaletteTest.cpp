// The HSB colour picker: the colour value, the square's and the slider's
// touches, the sheet's show, hide and drag, and what the owner is told.
#include "app/screens/HVPalettePicker.h"

#include "app/screens/tests/ScreenFixture.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/UIView+Masonry.h"
#include "platform/ui/UIWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

TEST(HVPColorValue, ReadsConvertsAndPrints) {
  const HVPColor white = HVPColor::fromColor(UIColor::whiteColor());
  EXPECT_EQ(white, (HVPColor{0, 0, 1, 1}));
  EXPECT_EQ(white.hexString(), "#ffffff");
  EXPECT_TRUE(white.isLight());
  EXPECT_EQ(HVPColor::fromColor(nullptr), (HVPColor{0, 0, 0, 0}));

  struct Hex {
    HVPColor c;
    const char* hex;
  } hexes[] = {
      {{0, 0, 0.5, 1}, "#7f7f7f"},  // 127.5 truncates to 127
      {{0, 1, 1, 1}, "#ff0000"},
      {{1.0 / 3, 1, 1, 1}, "#00ff00"},
      {{0, 0, 0, 1}, "#000000"},
      {{0.5, 0.5, 1, 0.2}, "#7fffff"},  // alpha is left out
      {{0, 0, 100.995 / 255, 1}, "#646464"},  // 100.995 is still level 100
  };
  for (const auto& h : hexes) EXPECT_EQ(h.c.hexString(), h.hex) << h.c.description();

  const HVPColor grey{0, 0, 0.5, 1};
  EXPECT_DOUBLE_EQ(grey.luma(), 0.5);
  EXPECT_TRUE(grey.contrastTextColor()->isEqual(UIColor::whiteColor()));
  EXPECT_FALSE(grey.isLight());
  EXPECT_TRUE((HVPColor{0, 0, 0.9, 1}).contrastTextColor()->isEqual(UIColor::blackColor()));

  EXPECT_EQ((HVPColor{0.5, 1, 1, 1}).description(), "0.5,1.0,1.0,1.0");
  EXPECT_EQ(HVPColor::fromText("0.5,1.0,1.0,1.0"), (HVPColor{0.5, 1, 1, 1}));
}

// An RGB colour read into hue, saturation and brightness gives back its own
// hex: the way back through HSB may land just below a whole level (4.9999…
// for 5), and that must not truncate to the level beneath.
TEST(HVPColorValue, HexOfAnRGBColourIsItsOwn) {
  int wrong = 0;
  for (int level = 0; level < 256; ++level) {
    for (int other : {0, 5, 28, 128, 255}) {
      for (int channel = 0; channel < 3; ++channel) {
        int rgb[3] = {other, 255 - other, other / 2};
        rgb[channel] = level;
        char want[8];
        std::snprintf(want, sizeof want, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
        const auto c = UIColor::colorWithRed(rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0, 1);
        const std::string got = HVPColor::fromColor(c).hexString();
        if (got != want && ++wrong <= 5) ADD_FAILURE() << want << " came back as " << got;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(HVPColor::fromColor(UIColor::colorWithRed(0, 5 / 255.0, 28 / 255.0, 1)).hexString(), "#00051c");
}

TEST(HVPColorValue, TextFormTable) {
  struct Case {
    const char* text;
    std::optional<HVPColor> color;
  } cases[] = {
      {"0.5,1", std::nullopt},
      {"0.5,1,1", HVPColor{0.5, 1, 1, 1}},
      {"0.5,1,1,x", HVPColor{0.5, 1, 1, 1}},
      {"0.1,0.2,0.3,0.4", HVPColor{0.1, 0.2, 0.3, 0.4}},
      {"0.1,0.2,0.3,0.4,0.5", HVPColor{0.1, 0.2, 0.3, 1}},
      {"0.5, 1,1", std::nullopt},  // pieces are not trimmed
      {"0.5,1 ,1", std::nullopt},
      {"2,0,0", HVPColor{2, 0, 0, 1}},  // no range check
      {",,", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(HVPColor::fromText(c.text), c.color) << '"' << c.text << '"';
}

TEST(HVPColorValue, LumaWeightsAndLightnessThresholds) {
  // Pure red, green and blue give each weight alone.
  struct Weight {
    HVPColor c;
    double luma;
  } weights[] = {{{0, 1, 1, 1}, 0.299}, {{1.0 / 3, 1, 1, 1}, 0.587}, {{2.0 / 3, 1, 1, 1}, 0.114}};
  for (const auto& w : weights) EXPECT_NEAR(w.c.luma(), w.luma, 1e-12) << w.c.description();
  // Greys on either side of 1 − L = 0.1 (isLight) and 0.5 (black text).
  struct Grey {
    double b;
    bool light, blackText;
  } greys[] = {{0.95, true, true},
               {0.87, false, true},
               {0.85, false, true},
               {0.55, false, true},
               {0.45, false, false}};
  for (const auto& g : greys) {
    const HVPColor c{0, 0, g.b, 1};
    EXPECT_EQ(c.isLight(), g.light) << g.b;
    EXPECT_TRUE(c.contrastTextColor()->isEqual(g.blackText ? UIColor::blackColor() : UIColor::whiteColor())) << g.b;
  }
  // Each channel truncates on its own: 0.75 × 255 = 191.25 and 0.25 × 255 = 63.75.
  EXPECT_EQ((HVPColor{0, 2.0 / 3, 0.75, 1}).hexString(), "#bf3f3f");
}

class Owner : public HVPalettePickerDelegate {
 public:
  void changeCurrentColor(const UIColor::Ref& c) override { colors.push_back(HVPColor::fromColor(c)); }
  void changePickedColors(const std::vector<std::string>& hex) override { lists.push_back(hex); }
  std::vector<HVPColor> colors;
  std::vector<std::vector<std::string>> lists;
};

class Palette : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    owner = std::make_shared<Owner>();
    picker = HVPalettePicker::make(UIColor::whiteColor(), {}, {"添加", 10}, owner);
    rootView->addSubview(picker);
    mas_makeConstraints(picker, [&](MASConstraintMaker& make) { make.edges().equalTo(rootView); });
    rootView->layoutIfNeeded();
    driver.runUntilIdle();
  }
  CGFloat screenH() const { return UIScreen::mainScreen()->bounds().size.height; }
  CGFloat sheetTy() const { return picker->mainView->transform().ty; }
  // A point of a view, in screen points.
  CGPoint at(const UIView::Ref& v, CGPoint p) const { return v->convertPointToView(p, nullptr); }
  void showNow() {
    picker->show(true);
    driver.advance(0.3);
  }
  std::shared_ptr<Owner> owner;
  std::shared_ptr<HVPalettePicker> picker;
};

TEST_F(Palette, StartsHiddenBelowTheScreenAndShowsAndHides) {
  EXPECT_FALSE(picker->isShowing);
  EXPECT_TRUE(picker->isHidden());
  EXPECT_DOUBLE_EQ(sheetTy(), screenH() - 220);
  EXPECT_TRUE(picker->pickedColorView->isHidden()) << "the strip is built but never shown";
  EXPECT_EQ(picker->currentColor, (HVPColor{0, 0, 1, 1}));

  picker->hide(true);  // already hidden: nothing
  driver.advance(0.3);
  EXPECT_DOUBLE_EQ(sheetTy(), screenH() - 220);

  showNow();
  EXPECT_TRUE(picker->isShowing);
  EXPECT_FALSE(picker->isHidden());
  EXPECT_DOUBLE_EQ(sheetTy(), 0);
  EXPECT_DOUBLE_EQ(picker->mainView->frame().size.height, 220 + picker->safeAreaInsets().bottom);

  // A tap above the sheet, on the dismiss control, hides it after the animation.
  driver.tap(CGPointMake(187, 100));
  EXPECT_FALSE(picker->isShowing);
  driver.advance(0.3);
  EXPECT_TRUE(picker->isHidden());
  EXPECT_TRUE(owner->colors.empty());
}

TEST_F(Palette, OnlyTheSheetsTopBandClosesIt) {
  showNow();
  // The handle and the bare top band close it.
  for (CGPoint p : {at(picker->panToHiddenView, {16, 2}), at(picker->mainView, {40, 20})}) {
    driver.tap(p);
    driver.advance(0.3);
    EXPECT_FALSE(picker->isShowing) << p.x << "," << p.y;
    showNow();
  }
  // Below the band on the bare sheet, and on the square or the slider, it stays.
  for (CGPoint p : {at(picker->mainView, {10, 50}), at(picker->mainView, {10, 100}),
                    at(picker->gradualColorPickView, {50, 20}), at(picker->hueSlider, {100, 20})}) {
    driver.tap(p);
    driver.advance(0.3);
    EXPECT_TRUE(picker->isShowing) << p.x << "," << p.y;
  }
  EXPECT_EQ(owner->colors.size(), 2u) << "the square's and the slider's taps report, the sheet's do not";
}

TEST_F(Palette, DragFollowsDownwardsOnlyAndReleasesByVelocity) {
  showNow();
  const CGPoint start = at(picker->mainView, {100, 20});
  UIEventInjector finger;
  finger.begin({start});
  for (int i = 1; i <= 5; ++i) {
    driver.advance(0.016);
    finger.move({CGPointMake(start.x, start.y - 10 * i)});
  }
  EXPECT_DOUBLE_EQ(sheetTy(), 0) << "never above its resting place";
  for (int i = 1; i <= 10; ++i) {
    driver.advance(0.016);
    finger.move({CGPointMake(start.x, start.y - 50 + 15 * i)});
  }
  EXPECT_NEAR(sheetTy(), 100, 1e-9) << "follows the finger down";
  // A flick up at the end shows it again.
  for (int i = 1; i <= 8; ++i) {
    driver.advance(0.016);
    finger.move({CGPointMake(start.x, start.y + 100 - 12 * i)});
  }
  finger.end();
  driver.advance(0.3);
  EXPECT_TRUE(picker->isShowing);
  EXPECT_DOUBLE_EQ(sheetTy(), 0);

  // Dragged down and let go at rest: hidden.
  finger.begin({start});
  for (int i = 1; i <= 10; ++i) {
    driver.advance(0.016);
    finger.move({CGPointMake(start.x, start.y + 8 * i)});
  }
  driver.advance(0.5);
  finger.move({CGPointMake(start.x, start.y + 80)});
  driver.advance(0.2);
  finger.end();
  driver.advance(0.3);
  EXPECT_FALSE(picker->isShowing);
  EXPECT_TRUE(picker->isHidden());

  // A drag starting on the square never moves the sheet.
  showNow();
  const size_t reported = owner->colors.size();
  driver.drag({at(picker->gradualColorPickView, {100, 60}), at(picker->gradualColorPickView, {100, 110})});
  EXPECT_DOUBLE_EQ(sheetTy(), 0);
  EXPECT_TRUE(picker->isShowing);
  EXPECT_GT(owner->colors.size(), reported) << "the square reports instead";
}

TEST_F(Palette, SquareTouchTable) {
  showNow();
  auto square = picker->gradualColorPickView;
  const CGFloat W = square->bounds().size.width, H = square->bounds().size.height;
  ASSERT_EQ(H, 120);
  ASSERT_EQ(W, UIScreen::mainScreen()->bounds().size.width - 64);
  // Made with white: the pure red hue, the marker at the top-left corner.
  EXPECT_TRUE(square->backgroundColor()->isEqual(UIColor::colorWithHue(0, 1, 1, 1)));
  EXPECT_EQ(square->circleView->center(), CGPointMake(0, 0));

  struct Case {
    CGPoint p;  // in the square
    double s, b;
    CGPoint marker;
  } cases[] = {
      {{1, 1}, 1 / W, 1 - 1 / H, {2, 2}},
      {{W / 2, H / 2}, 0.5, 0.5, {W / 2, H / 2}},
      {{W - 0.5, H - 0.5}, 1 - 0.5 / W, 0.5 / H, {W - 2, H - 2}},
  };
  for (const auto& c : cases) {
    driver.tap(at(square, c.p));
    rootView->layoutIfNeeded();
    ASSERT_FALSE(owner->colors.empty());
    const HVPColor got = owner->colors.back();
    EXPECT_NEAR(got.s, c.s, 1e-9) << c.p.x;
    EXPECT_NEAR(got.b, c.b, 1e-9) << c.p.y;
    EXPECT_EQ(got.h, 0);
    EXPECT_EQ(got.a, 1);
    EXPECT_NEAR(square->circleView->center().x, c.marker.x, 1e-9);
    EXPECT_NEAR(square->circleView->center().y, c.marker.y, 1e-9);
    EXPECT_EQ(picker->currentColor.s, got.s) << "the picker keeps what the square reported";
  }
  // Dragged out beyond the top-right corner: clamped values, marker 2 pt inside.
  driver.drag({at(square, {W / 2, H / 2}), at(square, {W + 40, -30})});
  rootView->layoutIfNeeded();
  EXPECT_EQ(owner->colors.back(), (HVPColor{0, 1, 1, 1}));
  EXPECT_NEAR(square->circleView->center().x, W - 2, 1e-9);
  EXPECT_NEAR(square->circleView->center().y, 2, 1e-9);
  // Below the bottom edge the brightness is 0 (black, whatever the saturation).
  driver.drag({at(square, {W / 2, H / 2}), at(square, {W / 2, H + 30})});
  EXPECT_EQ(owner->colors.back().b, 0);
  // A flick of a single move (the drag begins and ends on it): the marker
  // goes to the colour reported, as for any other drag.
  {
    UIEventInjector finger;
    finger.begin({at(square, {W / 2, H / 2})});
    finger.move({at(square, {W * 0.8, H * 0.25})});
    finger.end();
    driver.runUntilIdle();
    rootView->layoutIfNeeded();
    EXPECT_NEAR(owner->colors.back().s, 0.8, 1e-9);
    EXPECT_NEAR(owner->colors.back().b, 0.75, 1e-9);
    EXPECT_NEAR(square->circleView->center().x, W * 0.8, 1e-9);
    EXPECT_NEAR(square->circleView->center().y, H * 0.25, 1e-9);
  }
  // Colours made of hue, saturation and brightness directly.
  EXPECT_EQ(square->colorAt({-5, -5}), (HVPColor{0, 0, 1, 1}));
  EXPECT_EQ(square->touchPosition({-5, H + 5}), CGPointMake(2, H - 2));
}

TEST_F(Palette, MarkerDrawsOverBothGradients) {
  showNow();
  auto square = picker->gradualColorPickView;
  const CGSize sq = square->bounds().size;
  driver.tap(at(square, {sq.width / 2, sq.height / 2}));
  rootView->layoutIfNeeded();
  driver.runUntilIdle();
  EXPECT_EQ(square->layer()->sublayers().back(), square->circleView->layer()) << "the marker above the fades";
  // The white dot at the marker's centre, where the fade to black is half way.
  auto shot = driver.snapshotImage(square);
  ASSERT_TRUE(shot);
  const auto px = rgba(shot);
  const size_t w = CGImageGetWidth(shot->CGImage()), h = CGImageGetHeight(shot->CGImage());
  const uint8_t* c = px.data() + ((h / 2) * w + w / 2) * 4;
  EXPECT_GE(int(c[0]), 240);
  EXPECT_GE(int(c[1]), 240);
  EXPECT_GE(int(c[2]), 240);
}

TEST_F(Palette, SliderTouchTableAndTheHueReachingTheSquare) {
  showNow();
  auto slider = picker->hueSlider;
  const CGFloat W = slider->bounds().size.width, r = 10;
  ASSERT_EQ(slider->bounds().size.height, 40);
  ASSERT_EQ(W, UIScreen::mainScreen()->bounds().size.width - 44);
  EXPECT_EQ(slider->hueThumb->center().x, r) << "white has hue 0";
  // First a square pick, so that the hue changes keep its saturation and brightness.
  auto square = picker->gradualColorPickView;
  driver.tap(at(square, {square->bounds().size.width * 0.25, 30}));
  const HVPColor picked = picker->currentColor;
  struct Case {
    CGFloat x;
    double hue;
    CGFloat thumb;
  } cases[] = {
      {r, r / W, r},  // the bar's left end is not hue 0
      {0.4, 0.4 / W, r},
      {W / 2, 0.5, W / 2},
      {W - 0.4, (W - 0.4) / W, W - r},
  };
  for (const auto& c : cases) {
    driver.tap(at(slider, {c.x, 20}));
    rootView->layoutIfNeeded();
    EXPECT_NEAR(slider->currentHue, c.hue, 1e-9) << c.x;
    EXPECT_NEAR(slider->hueThumb->center().x, c.thumb, 1e-9) << c.x;
    const HVPColor got = owner->colors.back();
    EXPECT_NEAR(got.h, c.hue, 1e-9);
    EXPECT_NEAR(got.s, picked.s, 1e-9) << "only the hue moves";
    EXPECT_NEAR(got.b, picked.b, 1e-9);
    EXPECT_NEAR(square->selectedHue, c.hue, 1e-9);
  }
  // A drag reports while it moves; the thumb stays under the finger.
  const size_t before = owner->colors.size();
  driver.drag({at(slider, {50, 20}), at(slider, {150, 20})});
  rootView->layoutIfNeeded();
  EXPECT_GT(owner->colors.size(), before);
  EXPECT_NEAR(slider->hueThumb->center().x, 150, 1e-9);
  EXPECT_NEAR(owner->colors.back().h, 150 / W, 1e-9);
}

TEST_F(Palette, PickedColourPlacesMarkerAndThumbByTheirRules) {
  showNow();
  auto square = picker->gradualColorPickView;
  const CGSize sq = square->bounds().size;
  const CGFloat Ws = picker->hueSlider->bounds().size.width;
  struct Case {
    HVPColor c;
    CGPoint marker;
    CGFloat thumb;
  } cases[] = {
      {{0.25, 0.25, 0.75, 1}, {sq.width / 4, sq.height / 4}, 10 + 0.25 * (Ws - 20)},
      {{0.9, 1, 0, 1}, {sq.width - 2, sq.height - 2}, 10 + 0.9 * (Ws - 20)},  // kept 2 pt in
      {{0, 0, 1, 1}, {0, 0}, 10},                                            // no lower clamp
  };
  for (const auto& c : cases) {
    picker->didSelectColor(c.c);
    rootView->layoutIfNeeded();
    EXPECT_NEAR(square->circleView->center().x, c.marker.x, 1e-9) << c.c.description();
    EXPECT_NEAR(square->circleView->center().y, c.marker.y, 1e-9) << c.c.description();
    EXPECT_EQ(square->circleView->bounds().size, CGSizeMake(24, 24));
    EXPECT_NEAR(picker->hueSlider->hueThumb->center().x, c.thumb, 1e-9) << c.c.description();
  }
}

TEST_F(Palette, SliderGeometryAndRainbowColumns) {
  auto slider = HVPalettePickerSlider::make(nullptr, 0.25);
  rootView->addSubview(slider);
  mas_makeConstraints(slider, [&](MASConstraintMaker& make) {
    make.left().top().equalTo(rootView);
    make.width().equalTo(200);
  });
  rootView->layoutIfNeeded();
  EXPECT_EQ(slider->frame().size, CGSizeMake(200, 40));
  EXPECT_EQ(slider->hueSlider->frame(), CGRectMake(10, 18, 180, 4));
  EXPECT_EQ(slider->hueThumb->frame(), CGRectMake(55 - 10, 10, 20, 20)) << "10 + 0.25 × 180";
  // Column i of a w-wide bar has hue i / w.
  auto bar = std::make_shared<HVPickerSliderView>(CGRectMake(0, 0, 180, 4));
  UIGraphicsBeginImageContextWithOptions({180, 4}, true, 1);
  bar->drawRect(bar->bounds());
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  const auto px = rgba(img);
  struct Column {
    int x;
    std::array<int, 3> rgb;
  } columns[] = {{0, {255, 0, 0}}, {30, {255, 255, 0}}, {60, {0, 255, 0}}, {120, {0, 0, 255}}, {150, {255, 0, 255}}};
  for (const auto& c : columns) {
    const uint8_t* p = px.data() + (180 * 2 + c.x) * 4;
    EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), c.rgb) << c.x;
  }
}

TEST_F(Palette, EveryUserChangeIsReportedOnceAndAddsOnlyTheList) {
  showNow();
  driver.tap(at(picker->gradualColorPickView, {40, 40}));
  EXPECT_EQ(owner->colors.size(), 1u);
  driver.tap(at(picker->hueSlider, {80, 20}));
  EXPECT_EQ(owner->colors.size(), 2u);
  // Adds go through the strip's delegate; the list keeps the newest ten.
  for (int i = 0; i < 11; ++i) {
    picker->currentColor = HVPColor{i / 20.0, 1, 1, 1};
    picker->didTapAdd();
  }
  EXPECT_EQ(owner->colors.size(), 2u) << "an add does not change the current colour";
  ASSERT_EQ(owner->lists.size(), 11u);
  ASSERT_EQ(owner->lists.back().size(), 10u);
  EXPECT_EQ(owner->lists.back().front(), (HVPColor{0.5, 1, 1, 1}).hexString());
  EXPECT_EQ(owner->lists.back().back(), (HVPColor{1 / 20.0, 1, 1, 1}).hexString()) << "the oldest was dropped";
  EXPECT_EQ(picker->pickedColorView->selectedIndex, 0);
  // A square pick clears the strip's selection.
  driver.tap(at(picker->gradualColorPickView, {60, 40}));
  EXPECT_FALSE(picker->pickedColorView->selectedIndex.has_value());
  EXPECT_EQ(owner->colors.size(), 3u);
  // Choosing a picked colour moves the square's marker and the slider's thumb.
  picker->didSelectColor(HVPColor{0.5, 0.5, 0.5, 1});
  rootView->layoutIfNeeded();
  EXPECT_EQ(owner->colors.size(), 4u);
  const CGFloat Ws = picker->hueSlider->bounds().size.width;
  EXPECT_NEAR(picker->hueSlider->hueThumb->center().x, 10 + 0.5 * (Ws - 20), 1e-9);
  const CGSize sq = picker->gradualColorPickView->bounds().size;
  EXPECT_NEAR(picker->gradualColorPickView->circleView->center().x, 0.5 * sq.width, 1e-9);
  EXPECT_NEAR(picker->gradualColorPickView->circleView->center().y, 0.5 * sq.height, 1e-9);
  // setColor tells nobody.
  picker->setColor(UIColor::redColor());
  picker->setColor(nullptr);
  EXPECT_EQ(owner->colors.size(), 4u);
  EXPECT_EQ(picker->currentColor, (HVPColor{0, 1, 1, 1}));
}

// The strip as built (the picker keeps it hidden): its fixed geometry and
// the light-disc border.
TEST_F(Palette, StripCellsAndButtonGeometry) {
  const std::vector<HVPColor> colours{{0, 0, 0.95, 1}, {0, 0, 0.85, 1}, {0, 1, 1, 1}};
  auto strip = HVPalettePickedColorView::make(10, "添加", nullptr, colours);
  rootView->addSubview(strip);
  mas_makeConstraints(strip, [&](MASConstraintMaker& make) {
    make.left().top().equalTo(rootView);
    make.width().equalTo(375);
    make.height().equalTo(40);
  });
  rootView->layoutIfNeeded();
  driver.runUntilIdle();
  const CGRect btn = strip->addBtn->frame();
  EXPECT_EQ(btn.origin.x, 32);
  EXPECT_EQ(btn.origin.y, 6);
  EXPECT_EQ(btn.size.height, 28);
  EXPECT_EQ(strip->addBtn->layer()->cornerRadius(), 14);
  const CGRect row = strip->collectionView->frame();
  EXPECT_EQ(row, CGRectMake(CGRectGetMaxX(btn) + 6, 0, 375 - CGRectGetMaxX(btn) - 6, 40));
  EXPECT_EQ(strip->collectionView->contentInset().left, 6);
  EXPECT_EQ(strip->collectionView->contentInset().right, 6);
  ASSERT_NE(strip->leftGradientLayer, nullptr);
  EXPECT_EQ(strip->leftGradientLayer->frame(), CGRectMake(row.origin.x, 0, 8, 40));
  EXPECT_EQ(strip->rightGradientLayer->frame(), CGRectMake(365, 0, 10, 40));
  EXPECT_EQ(strip->collectionView->numberOfItemsInSection(0), 10) << "always maxColorNum cells";

  strip->collectionView->layoutIfNeeded();
  for (int i = 0; i < 4; ++i) {
    auto cell = std::dynamic_pointer_cast<HVPaletteColorCell>(strip->collectionView->cellForItemAtIndexPath({0, i}));
    ASSERT_NE(cell, nullptr) << i;
    EXPECT_EQ(cell->frame(), CGRectMake(40 * i, 0, 40, 40));
    EXPECT_EQ(cell->colorView->frame(), CGRectMake(6, 6, 28, 28));
    EXPECT_EQ(cell->colorView->layer()->cornerRadius(), 14);
    auto ring = std::dynamic_pointer_cast<CAShapeLayer>(cell->contentView()->layer()->sublayers().front());
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(CGPathGetPathBoundingBox(ring->path()), CGRectMake(7, 7, 26, 26)) << "radius 13";
    EXPECT_TRUE(cell->choosedFlagView->isHidden());
  }
  auto cellAt = [&](int i) {
    return std::dynamic_pointer_cast<HVPaletteColorCell>(strip->collectionView->cellForItemAtIndexPath({0, i}));
  };
  // Only a colour within 0.1 of full luma gets the border.
  EXPECT_EQ(cellAt(0)->colorView->layer()->borderWidth(), 0.5);
  EXPECT_EQ(cellAt(1)->colorView->layer()->borderWidth(), 0);
  EXPECT_EQ(cellAt(2)->colorView->layer()->borderWidth(), 0);
  EXPECT_TRUE(cellAt(3)->colorView->isHidden());
  EXPECT_FALSE(cellAt(2)->colorView->isHidden());

  // An update selects the newest; an empty cell cannot be chosen.
  strip->update(std::vector<HVPColor>{{0.5, 1, 1, 1}});
  strip->collectionView->layoutIfNeeded();
  EXPECT_EQ(strip->selectedIndex, 0);
  EXPECT_FALSE(cellAt(0)->choosedFlagView->isHidden());
  strip->collectionViewDidSelectItemAtIndexPath(strip->collectionView.get(), {0, 1});
  EXPECT_EQ(strip->selectedIndex, 0);
  strip->update(std::nullopt);
  EXPECT_FALSE(strip->selectedIndex.has_value());
  EXPECT_FALSE(strip->dataSource.has_value());
}

// Components outside 0…1, or not numbers at all, still give a hash sign and
// six digits: the platform wraps the hue and holds saturation and brightness
// at their ends; a component that is not a number, or an endless hue,
// counts as 0.
TEST(HVPColorValue, HexOfComponentsPastTheirEnds) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  struct Case {
    HVPColor c;
    const char* hex;
  } cases[] = {
      {{1, 1, 1, 1}, "#ff0000"},  // hue exactly 1 is red, as 0 is
      {{2, 1, 1, 1}, "#ff0000"},
      {{-0.5, 1, 1, 1}, "#00ffff"},
      {{0, -1, 2, 1}, "#ffffff"},
      {{0, 5, -3, 7}, "#000000"},
      {{nan, 1, 1, 1}, "#ff0000"},
      {{inf, 1, 1, 1}, "#ff0000"},
      {{0, nan, 1, 1}, "#ffffff"},
      {{0, 1, nan, 1}, "#000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.c.hexString(), c.hex) << c.c.description();
  // The text form reads "nan" as a number, as the standard parser does.
  auto read = HVPColor::fromText("nan,1,1");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->hexString(), "#ff0000");
  EXPECT_FALSE(read->isLight());
}

// Hidden and shown again before the hide's slide is over, the picker stays
// up; taps in quick succession on the dismiss area close it once.
TEST_F(Palette, AShowDuringTheHideSlideKeepsItShowing) {
  showNow();
  picker->tapAction();
  driver.advance(0.05);
  picker->show(true);
  driver.advance(0.5);
  EXPECT_TRUE(picker->isShowing);
  EXPECT_FALSE(picker->isHidden()) << "the interrupted hide must not hide it afterwards";
  EXPECT_DOUBLE_EQ(sheetTy(), 0);

  for (int i = 0; i < 3; ++i) {
    driver.tap(CGPointMake(187, 100));
    driver.advance(0.03);
  }
  driver.advance(0.3);
  EXPECT_FALSE(picker->isShowing);
  EXPECT_TRUE(picker->isHidden());
  EXPECT_DOUBLE_EQ(sheetTy(), screenH() - picker->mainView->frame().size.height);

  // Show, hide, show, each a moment after the other: it ends up.
  picker->show(true);
  driver.advance(0.02);
  picker->hide(true);
  driver.advance(0.02);
  picker->show(true);
  driver.advance(0.5);
  EXPECT_TRUE(picker->isShowing);
  EXPECT_FALSE(picker->isHidden());
  EXPECT_DOUBLE_EQ(sheetTy(), 0);
}

// Drags past both ends of the hue slider give hue 0 and hue 1 with the thumb
// a radius in; hue 1 is red on the square, and a picked colour of hue 1
// puts the thumb at the right end.
TEST_F(Palette, HueDraggedPastBothEndsStopsAtZeroAndOne) {
  showNow();
  auto slider = picker->hueSlider;
  const CGFloat W = slider->bounds().size.width, r = 10;
  picker->didSelectColor(HVPColor{0.5, 1, 1, 1});  // full colour, so that the hue shows
  driver.drag({at(slider, {W / 2, 20}), at(slider, {W + 60, 80})});
  rootView->layoutIfNeeded();
  EXPECT_EQ(slider->currentHue, 1);
  EXPECT_EQ(picker->currentColor.h, 1);
  EXPECT_NEAR(slider->hueThumb->center().x, W - r, 1e-9);
  EXPECT_TRUE(picker->gradualColorPickView->backgroundColor()->isEqual(UIColor::colorWithHue(0, 1, 1, 1)));
  EXPECT_EQ(owner->colors.back().hexString(), "#ff0000");
  driver.drag({at(slider, {W / 2, 20}), at(slider, {-60, -40})});
  rootView->layoutIfNeeded();
  EXPECT_EQ(slider->currentHue, 0);
  EXPECT_NEAR(slider->hueThumb->center().x, r, 1e-9);

  picker->didSelectColor(HVPColor{1, 1, 1, 1});
  rootView->layoutIfNeeded();
  EXPECT_NEAR(slider->hueThumb->center().x, W - r, 1e-9);
  EXPECT_EQ(slider->currentHue, 1);
}

// The picked list at and past its limit: a picker given more colours than
// it keeps holds no more than its limit after the next add, and a limit of
// 0 (or below) keeps nothing and shows no cells.
TEST_F(Palette, PickedListFullAndBeyond) {
  std::vector<UIColor::Ref> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(UIColor::colorWithHue(i / 12.0, 1, 1, 1));
  auto full = HVPalettePicker::make(UIColor::whiteColor(), twelve, {"添加", 10}, owner);
  rootView->addSubview(full);
  mas_makeConstraints(full, [&](MASConstraintMaker& make) { make.edges().equalTo(rootView); });
  rootView->layoutIfNeeded();
  EXPECT_EQ(full->pickedColors.size(), 12u) << "kept as given";
  EXPECT_EQ(full->pickedColorView->collectionView->numberOfItemsInSection(0), 10);
  full->didTapAdd();
  ASSERT_EQ(owner->lists.size(), 1u);
  EXPECT_EQ(owner->lists.back().size(), 10u);
  EXPECT_EQ(full->pickedColors.size(), 10u);
  EXPECT_EQ(owner->lists.back().front(), "#ffffff") << "the new colour first";
  EXPECT_EQ(owner->lists.back().back(), (HVPColor{8 / 12.0, 1, 1, 1}).hexString()) << "the oldest dropped";
  full->removeFromSuperview();

  for (int limit : {0, -3}) {
    SCOPED_TRACE(limit);
    auto none = HVPalettePicker::make(UIColor::redColor(), {}, {"添加", limit}, owner);
    rootView->addSubview(none);
    mas_makeConstraints(none, [&](MASConstraintMaker& make) { make.edges().equalTo(rootView); });
    none->pickedColorView->setHidden(false);
    rootView->layoutIfNeeded();
    driver.runUntilIdle();
    EXPECT_EQ(none->pickedColorView->collectionView->numberOfItemsInSection(0), 0);
    none->didTapAdd();
    EXPECT_TRUE(none->pickedColors.empty());
    EXPECT_TRUE(owner->lists.back().empty());
    EXPECT_FALSE(none->pickedColorView->selectedIndex.has_value());
    driver.runUntilIdle();
    none->removeFromSuperview();
  }
}

}  // namespace
