// The HSB colour picker: the colour value, the square's and the slider's
// touches, the sheet's show, hide and drag, and what the owner is told.
#include "app/screens/HVPalettePicker.h"

#include "app/screens/tests/ScreenFixture.h"
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/UIView+Masonry.h"
#include "platform/ui/UIWindow.h"

#include <gtest/gtest.h>

#include <cmath>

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
  for (CGPoint p : {at(picker->mainView, {10, 100}), at(picker->gradualColorPickView, {50, 20}),
                    at(picker->hueSlider, {100, 20})}) {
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
  // Colours made of hue, saturation and brightness directly.
  EXPECT_EQ(square->colorAt({-5, -5}), (HVPColor{0, 0, 1, 1}));
  EXPECT_EQ(square->touchPosition({-5, H + 5}), CGPointMake(2, H - 2));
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

}  // namespace
