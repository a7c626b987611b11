// The edit widgets: the guide overlay's frame and dashes, the background
// pair's gradient and equality, and the restyled slider.
#include "app/edit/widgets/KVRBGColor.h"
#include "app/edit/widgets/KVREditCoverView.h"
#include "app/edit/widgets/SorrelEditUniversalSlider.h"

#include "app/foundation/ZBinding.h"
#include "app/foundation/ZSkin.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"
#include "uikit/veloxa/UIKit+Veloxa.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/testing/UITestDriver.h"
#include "uikit/veloxa/Veloxa.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Gives each test clean global state and a key window on a 375 × 667 screen. SetUp and TearDown
// both reset the shared managers, so nothing registered by one test reaches the next. A test that
// needs another device calls useScreen again.
class Widgets : public ::testing::Test {
 protected:
  void SetUp() override {
    UIKit_resetForTests();
    Veloxa::resetForTests();
    ZBinderManager::resetForTests();
    ZSkinManager::resetForTests();
    // The delegate has to exist before useScreen runs, which stores the new window in it.
    delegate = std::make_shared<UIApplicationDelegate>();
    UIApplication::sharedApplication()->setDelegate(delegate);
    useScreen({375, 667}, {20, 0, 0, 0});
  }
  void TearDown() override {
    // The window is hidden and let go before the resets below, so this fixture no longer holds a
    // view when the shared state is cleared.
    if (window) window->setHidden(true);
    window = nullptr;
    delegate = nullptr;
    ZBinderManager::resetForTests();
    ZSkinManager::resetForTests();
    UIKit_resetForTests();
    Veloxa::resetForTests();
  }
  // Swaps the screen and puts up a new key window, and may be called several times in one test.
  // The scale is fixed at 2, which is why the pixel checks below count two pixels to a point.
  void useScreen(CGSize size, UIEdgeInsets safe) {
    UIScreen::configure(size, 2, safe);
    // Reset after the new screen is configured, so that no layout state from the former screen
    // carries over.
    Veloxa::resetForTests();
    if (window) window->setHidden(true);
    window = std::make_shared<UIWindow>();
    window->setRootViewController(std::make_shared<UIViewController>());
    window->makeKeyAndVisible();
    delegate->window = window;
    // Lets the work queued by showing the window finish before the test body starts.
    driver.runUntilIdle();
  }
  std::shared_ptr<UIApplicationDelegate> delegate;
  std::shared_ptr<UIWindow> window;
  UITestDriver driver;
};

// Red, green, blue and alpha of a pixel, 0–255.
struct Px {
  int r, g, b, a;
};
// Unpremultiplied; row 0 is the top.
Px pixel(const std::shared_ptr<UIImage>& image, size_t x, size_t y) {
  // The image is redrawn into a bitmap of known layout instead of reading its own bytes, whose
  // order and row length may differ. x and y are pixels, not points, and must lie within the
  // image.
  const CGImageRef img = image->CGImage();
  const size_t w = CGImageGetWidth(img), h = CGImageGetHeight(img);
  std::vector<uint8_t> px(w * h * 4);
  // Alpha last with big-endian 32-bit order puts the bytes in memory as R, G, B, A, so p[0] to
  // p[3] can be read directly.
  auto c = CGBitmapContextCreate(px.data(), w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                 kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
  CGContextDrawImage(c, CGRectMake(0, 0, double(w), double(h)), img);
  // Rows are packed at w * 4 bytes: in an image 60 pixels wide, pixel (30, 40) starts at byte (40
  // × 60 + 30) × 4 = 9720.
  const uint8_t* p = px.data() + (y * w + x) * 4;
  // Undoes the multiplication by alpha: a stored 40 with alpha 51 gives 40 × 255 / 51 = 200. A
  // clear pixel gives 0, which also avoids dividing by zero.
  auto un = [&](uint8_t v) { return p[3] ? int(std::lround(v * 255.0 / p[3])) : 0; };
  return {un(p[0]), un(p[1]), un(p[2]), p[3]};
}

// The expected frames are 4/5 of the host's width, centred, with the height from the aspect: 375
// gives 300, and 600 × 800 then gives 400. When a tall frame passes 4/5 of the host's height, the
// height is cut and the width follows: in a 400 high host, 320 high and 320 × 600 / 800 = 240
// wide, at x = (375 − 240) / 2 = 67.5.
TEST_F(Widgets, CoverFrameKeepsTheSpecAspectWithinTheHost) {
  struct Case {
    CGSize host;
    double wpx, hpx;
    CGRect frame;
  } cases[] = {
      {{375, 600}, 600, 800, {37.5, 100, 300, 400}},
      {{375, 400}, 600, 800, {67.5, 40, 240, 320}},  // limited to 4/5 of the height
      {{375, 300}, 800, 600, {37.5, 37.5, 300, 225}},  // wide frames are never limited by the height
      {{375, 200}, 800, 600, {37.5, -12.5, 300, 225}},  // not even past 4/5 of it
      {{375, 300}, 600, 600, {37.5, 0, 300, 300}},      // nor square ones
      {{375, 480}, 600, 740, {37.5, 55, 300, 370}},     // 370 is within 4/5 of 480 (384)
  };
  for (const auto& c : cases) {
    // The calculation is checked by itself first, then the same numbers again on an installed
    // view, so a failure shows which of the two is off.
    EXPECT_EQ(KVREditCoverView::frameIn(c.host, c.wpx, c.hpx), c.frame) << c.host.width << " x " << c.host.height;
    auto host = std::make_shared<UIView>(CGRectMake(0, 0, c.host.width, c.host.height));
    window->addSubview(host);
    auto cover = KVREditCoverView::install(host, c.wpx, c.hpx);
    host->layoutIfNeeded();
    EXPECT_EQ(cover->superview(), host);
    const CGRect f = cover->frame();
    EXPECT_DOUBLE_EQ(f.origin.x, c.frame.origin.x);
    EXPECT_DOUBLE_EQ(f.origin.y, c.frame.origin.y);
    EXPECT_DOUBLE_EQ(f.size.width, c.frame.size.width);
    EXPECT_DOUBLE_EQ(f.size.height, c.frame.size.height);
    // The guide picture reaches 12 pt past the frame.
    const CGRect g = cover->imgV()->frame();
    EXPECT_DOUBLE_EQ(g.origin.x, -12);
    EXPECT_DOUBLE_EQ(g.size.width, f.size.width + 24);
    EXPECT_DOUBLE_EQ(g.size.height, f.size.height + 24);
    // Hosts of earlier cases must not pile up in the window that all cases share.
    host->removeFromSuperview();
  }
}

// Checks the dashes twice, first by the properties of the two shape layers, then by the pixels of
// a snapshot, since right properties alone would not show that the dashes land where they should.
TEST_F(Widgets, CoverLetsEveryTouchThroughAndDrawsAlternatingDashes) {
  auto host = std::make_shared<UIView>(CGRectMake(0, 0, 375, 600));
  // A white host makes the gaps between dashes readable as white in the snapshot.
  host->setBackgroundColor(UIColor::whiteColor());
  window->addSubview(host);
  auto cover = KVREditCoverView::install(host, 600, 800);
  host->layoutIfNeeded();
  // The point is in the cover's own coordinates and is the middle of its 300 × 400 frame. In the
  // host that is about (187, 300), where the host itself must answer.
  EXPECT_EQ(cover->hitTest({150, 200}, nullptr), nullptr);
  EXPECT_EQ(cover->hitTest({-5, -5}, nullptr), nullptr) << "the guide picture outside the frame too";
  EXPECT_EQ(host->hitTest({187, 300}, nullptr).get(), host.get());
  ASSERT_NE(cover->imgV()->image(), nullptr) << "the guide picture is in the bundle";
  EXPECT_EQ(cover->imgV()->contentMode(), UIViewContentModeScaleAspectFit) << "the guide keeps its proportions";

  // Only the shape layers are collected, so other sublayers do not count. Their order matters: the
  // dark outline must come first and the yellow one second.
  std::vector<std::shared_ptr<CAShapeLayer>> outlines;
  for (const auto& l : cover->layer()->sublayers())
    if (auto s = std::dynamic_pointer_cast<CAShapeLayer>(l)) outlines.push_back(s);
  ASSERT_EQ(outlines.size(), 2u);
  const CGFloat dark[] = {0x27 / 255.0, 0x27 / 255.0, 0x27 / 255.0}, theme[] = {0xf9 / 255.0, 0xd4 / 255.0, 0x36 / 255.0};
  const CGFloat* colours[] = {dark, theme};
  // The pattern of 6 on and 18 off repeats every 24 points. Phase 0 draws dark from 0 to 6; phase
  // 12 starts the yellow line inside its gap with 12 points left, so it draws from 12 to 18. The
  // stretches 6 to 12 and 18 to 24 stay empty.
  const CGFloat phases[] = {0, 12};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(outlines[i]->lineDashPattern(), (std::vector<double>{6, 18}));
    EXPECT_EQ(outlines[i]->lineDashPhase(), phases[i]);
    EXPECT_EQ(outlines[i]->lineWidth(), 1.2);
    const auto comps = CGColorGetComponents(outlines[i]->strokeColor());
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(comps[k], colours[i][k], 1e-6);
  }
  // On screen: along the top edge a dark dash, a gap, a yellow dash, a gap.
  auto shot = driver.snapshotImage(host);
  const CGRect f = cover->frame();
  // The snapshot has two pixels to a point, so the top edge at 100 points is row 200. The samples
  // at 3, 9 and 15 points along it are the middles of the dark dash, the gap and the yellow dash.
  const size_t y = size_t(std::lround(f.origin.y * 2));
  const Px d = pixel(shot, size_t((f.origin.x + 3) * 2), y);
  const Px gap = pixel(shot, size_t((f.origin.x + 9) * 2), y);
  const Px t = pixel(shot, size_t((f.origin.x + 15) * 2), y);
  EXPECT_LT(d.r, 120);
  EXPECT_GT(gap.r, 200);
  EXPECT_GT(gap.b, 200);
  // Yellow and white are both strong in red, so the low blue is what tells the yellow dash from
  // the gap.
  EXPECT_GT(t.r, 200);
  EXPECT_LT(t.b, 150);
}

// Equality goes by the colours the texts stand for: letter case and a leading # make no
// difference, but the order of top and bottom does.
TEST_F(Widgets, BackgroundPairsCompareByTheirColours) {
  struct Case {
    KVRBGColor a, b;
    bool equal;
  } cases[] = {
      {{"ffffff", "ffffff"}, {"FFFFFF", "ffffff"}, true},
      {{"438edb", "c4e0ff"}, {"#438EDB", "#c4e0ff"}, true},
      {{"438edb", "c4e0ff"}, {"c4e0ff", "438edb"}, false},  // top and bottom swapped
      {{"#", ""}, {"ffffff", "ffffff"}, true},  // no colour counts as white
      {{"408edb", "408edb"}, {"438edb", "408edb"}, false},
      {{"438edb", "c4e0ff"}, {"438edb", "408edb"}, false},  // same top, other bottom
  };
  // A failure message dereferences the texts, so each row here must supply them; absent texts have
  // a test of their own.
  for (const auto& c : cases)
    EXPECT_EQ(c.a == c.b, c.equal) << *c.a.colorStrUp << "/" << *c.a.colorStrDown << " vs " << *c.b.colorStrUp;
}

TEST_F(Widgets, GradientRunsFromTheTopColourToTheBottomOneAtScreenScale) {
  auto img = KVRBGColor{"438edb", "c4e0ff"}.gradientImage({30, 40});
  // A failed ASSERT leaves the test at once, so a null image is never dereferenced below.
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->size(), CGSizeMake(30, 40));
  EXPECT_EQ(CGImageGetWidth(img->CGImage()), 60u);
  EXPECT_EQ(CGImageGetHeight(img->CGImage()), 80u);
  // Rows 0, 40 and 79 are the first, the middle and the last of 80. The tolerances allow for rows
  // sampled at their centres: row 0 lies 0.5 / 80 of the way down, so its red is about 67.8 rather
  // than 67.
  const Px top = pixel(img, 30, 0), mid = pixel(img, 30, 40), bottom = pixel(img, 30, 79);
  EXPECT_NEAR(top.r, 0x43, 3);
  EXPECT_NEAR(top.g, 0x8e, 3);
  EXPECT_NEAR(top.b, 0xdb, 3);
  EXPECT_NEAR(bottom.r, 0xc4, 3);
  EXPECT_NEAR(bottom.g, 0xe0, 3);
  EXPECT_NEAR(bottom.b, 0xff, 3);
  EXPECT_NEAR(mid.r, (0x43 + 0xc4) / 2, 4);
  EXPECT_EQ(top.a, 255);

  // Two equal ends must give exactly one colour all the way down, so no tolerance is allowed here.
  auto flat = KVRBGColor{"ff0000", "ff0000"}.gradientImage({10, 10});
  ASSERT_NE(flat, nullptr);
  for (size_t y : {0u, 10u, 19u}) {
    const Px p = pixel(flat, 5, y);
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.g, 0);
  }
  EXPECT_EQ(KVRBGColor({"ff0000", "ff0000"}).gradientImage({0, 10}), nullptr) << "no context for an empty size";
}

// An absent text is white, as an unreadable one is; sizes without an area,
// not numbers or past what a context can hold give no image.
TEST_F(Widgets, AbsentTextsAreWhiteAndSizesWithoutAnAreaGiveNoGradient) {
  // The outer parentheses are needed because braces do not stop the preprocessor from splitting a
  // macro's argument at commas.
  EXPECT_TRUE((KVRBGColor{std::nullopt, std::nullopt} == KVRBGColor{"ffffff", "ffffff"}));
  EXPECT_FALSE((KVRBGColor{std::nullopt, "ff0000"} == KVRBGColor{"ff0000", "ff0000"}));
  auto half = KVRBGColor{std::nullopt, "ff0000"}.gradientImage({10, 10});
  ASSERT_NE(half, nullptr);
  // Red is full in both white and red, so green shows the change: about 249 in the first of 20
  // rows and about 6 in the last.
  const Px top = pixel(half, 10, 0), bottom = pixel(half, 10, 19);
  EXPECT_GT(top.g, 240) << "white at the top";
  EXPECT_LT(bottom.g, 20) << "red at the bottom";
  EXPECT_GT(bottom.r, 240);

  // NaN compares false with everything, so a plain check for a size of zero or less would let it
  // through.
  const double nan = std::nan("");
  struct Case {
    CGSize size;
    bool image;
  } cases[] = {{{-10, 10}, false}, {{10, -1}, false},      {{nan, 10}, false},  {{10, nan}, false},
               {{HUGE_VAL, 10}, false}, {{1e6, 1e6}, false}, {{0.1, 0.1}, true}};  // a part of a point: one pixel
  for (const auto& c : cases)
    EXPECT_EQ(KVRBGColor({"438edb", "c4e0ff"}).gradientImage(c.size) != nullptr, c.image)
        << c.size.width << " x " << c.size.height;
}

// The tip's width and the font follow the screen's width on both kinds of phone; only the tip's
// height and margin change their base. Results are rounded down, which takes a negative margin
// away from zero: −10.4 becomes −11.
TEST_F(Widgets, SliderTipFollowsTheWidthOnNotchedPhonesAndTheHeightElsewhere) {
  struct Case {
    const char* name;
    CGSize screen;
    UIEdgeInsets safe;
    CGSize tip;
    CGFloat margin, font;
  } cases[] = {
      // 375 × 0.128 = 48, 375 × 0.064 = 24, floor(−10.0) = −10
      {"notched 375", {375, 812}, {44, 0, 34, 0}, {48, 24}, -10, 10},
      // 667 × 0.035982008995502246 is 23.999999999999996 in doubles, so 23; 667 × −0.01499… = −10
      {"plain 375", {375, 667}, {20, 0, 0, 0}, {48, 23}, -10, 10},
      // 414 × 0.128 = 52.99 → 52; 736 × 0.03598 = 26.48 → 26; 736 × −0.01499 = −11.03 → −12; 414 / 37.5 = 11.04 → 11
      {"plain 414", {414, 736}, {20, 0, 0, 0}, {52, 26}, -12, 11},
      // 390 × 0.064 = 24.96 → 24; 390 × −0.02666 = −10.4 → −11
      {"notched 390", {390, 844}, {47, 0, 34, 0}, {49, 24}, -11, 10},
      // 320 × 0.128 = 40.96 → 40; 568 × 0.03598 = 20.44 → 20; 568 × −0.01499 = −8.52 → −9; 320 / 37.5 = 8.53 → 8
      {"plain 320", {320, 568}, {20, 0, 0, 0}, {40, 20}, -9, 8},
      // 393 × 0.128 = 50.30 → 50; 393 × 0.064 = 25.15 → 25; 393 / 37.5 = 10.48 → 10
      {"notched 393", {393, 852}, {59, 0, 34, 0}, {50, 25}, -11, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The screen must be in place before the slider is made, as the tip's sizes are derived from
    // it.
    useScreen(c.screen, c.safe);
    auto s = SorrelEditUniversalSlider::make(CGRectMake(0, 0, 300, 44), {false, true, true, false}, 100);
    EXPECT_EQ(s->tipSize(), c.tip);
    EXPECT_EQ(s->tipMargin(), c.margin);
    EXPECT_EQ(s->mTipLabel()->font()->pointSize(), c.font);
    ASSERT_NE(s->mTipImageView()->image(), nullptr);
    EXPECT_EQ(s->mTipImageView()->image()->size(), c.tip);
  }
}

TEST_F(Widgets, SliderIsFlatAndYellow) {
  auto s = SorrelEditUniversalSlider::make(CGRectMake(0, 0, 300, 44), {true, true, true, false}, 50);
  // The range is set before the value, so that 50 already lies within it.
  s->setMaximumValue(100);
  s->setMinimumValue(1);
  s->setValue(50);
  window->addSubview(s);
  s->layoutIfNeeded();
  EXPECT_EQ(s->mSliderView()->frame().size.height, 2);
  EXPECT_EQ(s->trackView()->frame().size.height, 2);
  EXPECT_EQ(s->mSliderView()->layer()->cornerRadius(), 0);
  EXPECT_TRUE(s->mThumbView()->backgroundColor()->isEqual(UIColor_hex("f9d436", 1)));
  EXPECT_TRUE(s->mSliderView()->backgroundColor()->isEqual(UIColor_hex("272727", 1)));
  EXPECT_TRUE(s->mTipLabel()->textColor()->isEqual(UIColor_hex("272727", 1)));
  EXPECT_EQ(s->initialValueFlagView()->layer()->cornerRadius(), 2);
  auto dot = s->centerPointLayer();
  // A 4 × 4 layer with a radius of 2, half its side, is a full circle.
  EXPECT_EQ(dot->bounds().size, CGSizeMake(4, 4));
  EXPECT_EQ(dot->cornerRadius(), 2);
  // The capsule: theme yellow in the middle, clear at its rounded corners.
  auto tip = s->mTipImageView()->image();
  const size_t w = CGImageGetWidth(tip->CGImage()), h = CGImageGetHeight(tip->CGImage());
  // Only alpha is checked at the corner, because pixel reports 0 for the colours of a clear pixel
  // anyway.
  const Px mid = pixel(tip, w / 2, h / 2), corner = pixel(tip, 0, 0);
  EXPECT_EQ(mid.r, 0xf9);
  EXPECT_EQ(mid.g, 0xd4);
  EXPECT_EQ(mid.b, 0x36);
  EXPECT_EQ(corner.a, 0);
}

// The tip is a capsule: its corner radius is half its height (11.5 for the
// 48 × 23 tip of a 375 × 667 phone), so a point 1.25 in and 4.25 down lies
// outside it (12.5 from the centre of the end circle, which is at 11.5, 11.5)
// while the middle of the left end is inside.
TEST_F(Widgets, TheTipIsACapsuleOfHalfItsHeight) {
  auto s = SorrelEditUniversalSlider::make(CGRectMake(0, 0, 300, 44), {false, true, false, false}, 0);
  auto tip = s->mTipImageView()->image();
  ASSERT_NE(tip, nullptr);
  // The sample points below hold only for a 48 × 23 tip, so any other size ends the test here.
  ASSERT_EQ(tip->size(), CGSizeMake(48, 23));
  // Pixels to a point: 96 / 48 = 2 on this screen.
  const double k = double(CGImageGetWidth(tip->CGImage())) / 48;
  // This point tells a capsule from a less rounded box: with a radius of 8 it would lie about 7.7
  // from the corner circle's centre and be filled.
  EXPECT_EQ(pixel(tip, size_t(1.25 * k), size_t(4.25 * k)).a, 0);
  EXPECT_EQ(pixel(tip, size_t(0.75 * k), size_t(11.5 * k)).a, 255);
  EXPECT_EQ(pixel(tip, size_t(11.5 * k), size_t(1 * k)).a, 255) << "the top edge is straight from 11.5 on";
}

// The dark style's touch area reaches 8 points past each side: a 200 × 30 slider takes x from −8
// to 208 and y from −8 to 38. The cases lie on or just inside that border and half a point beyond
// it, while the light style keeps to its bounds.
TEST_F(Widgets, OnlyTheDarkStyleTakesTouchesOutsideItsBounds) {
  auto light = SorrelEditUniversalSlider::make(CGRectMake(0, 0, 200, 30), {false, true, false, false}, 0);
  auto dark = SorrelEditUniversalDarkStyleSlider::make(CGRectMake(0, 0, 200, 30), {false, true, false, false}, 0);
  struct Case {
    CGPoint p;
    bool light, dark;
  } cases[] = {{{100, 15}, true, true}, {{-8, -8}, false, true}, {{207.9, 37.9}, false, true}, {{-8.5, 15}, false, false}, {{208.5, 15}, false, false},
               {{100, 38.5}, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(light->pointInside(c.p, nullptr), c.light) << c.p.x << "," << c.p.y;
    EXPECT_EQ(dark->pointInside(c.p, nullptr), c.dark) << c.p.x << "," << c.p.y;
  }
  EXPECT_FALSE(dark->showDefaultValueIndicator());
  // White may be built from the hex text or from components, and either form is accepted.
  EXPECT_TRUE(dark->mThumbView()->backgroundColor()->isEqual(UIColor_hex("ffffff", 1)) ||
              dark->mThumbView()->backgroundColor()->isEqual(UIColor::colorWithRed(1, 1, 1, 1)));
}

// Each row pairs one colour of both styles with what is wanted, so a failure names the hook. The
// dark style's track is white at 0.3 alpha, which sets it apart from its solid white filled part;
// the disabled colour is the same in both styles.
TEST_F(Widgets, EachStyleAnswersItsColours) {
  auto light = SorrelEditUniversalSlider::make(CGRectMake(0, 0, 200, 30), {true, true, false, false}, 0);
  auto dark = SorrelEditUniversalDarkStyleSlider::make(CGRectMake(0, 0, 200, 30), {true, true, false, false}, 0);
  const auto yellow = UIColor_hex("f9d436", 1), grey = UIColor_hex("272727", 1), white = UIColor_hex("ffffff", 1);
  struct Case {
    const char* hook;
    UIColor::Ref light, dark, lightWant, darkWant;
  } cases[] = {
      {"tip", light->tipBackgroundColor(), dark->tipBackgroundColor(), yellow, white},
      {"tip text", light->tipTextColor(), dark->tipTextColor(), grey, UIColor_hex("2d2d2d", 1)},
      {"thumb", light->themeColor(), dark->themeColor(), yellow, white},
      {"track", light->deputyColor(), dark->deputyColor(), grey, UIColor::colorWithWhite(1, 0.3)},
      {"filled", light->trackBackgroundColor(), dark->trackBackgroundColor(), yellow, white},
      {"mark", light->flagHighlightColor(), dark->flagHighlightColor(), yellow, UIColor::whiteColor()},
      {"disabled", light->uneditableColor(), dark->uneditableColor(), UIColor_hex("eeeeee", 1),
       UIColor_hex("eeeeee", 1)},
  };
  for (const auto& c : cases) {
    // Stops before a missing colour would be dereferenced.
    ASSERT_TRUE(c.light && c.dark) << c.hook;
    EXPECT_TRUE(c.light->isEqual(c.lightWant)) << c.hook;
    EXPECT_TRUE(c.dark->isEqual(c.darkWant)) << c.hook;
  }
  EXPECT_TRUE(dark->showTipValue);
  EXPECT_EQ(dark->sliderRadius(), 0);
  EXPECT_EQ(light->tipEdges().top + light->tipEdges().left + light->tipEdges().bottom + light->tipEdges().right, 0);
}

TEST_F(Widgets, TheCentreDotSitsAtTheMiddleOfTheTrack) {
  auto s = SorrelEditUniversalSlider::make(CGRectMake(0, 0, 300, 44), {true, true, false, false}, 50);
  window->addSubview(s);
  s->layoutIfNeeded();
  const CGRect track = s->mSliderView()->frame();
  // Without this, a track that was never laid out could match the dot with both at zero.
  ASSERT_GT(track.size.width, 0);
  const CGRect dot = s->centerPointLayer()->frame();
  // A frame is given in its parent's coordinates, so comparing the two directly relies on the
  // dot's layer and the track sharing that space.
  EXPECT_DOUBLE_EQ(CGRectGetMidX(dot), CGRectGetMidX(track));
  EXPECT_DOUBLE_EQ(CGRectGetMidY(dot), CGRectGetMidY(track));
  EXPECT_EQ(dot.size, CGSizeMake(4, 4));
  EXPECT_EQ(s->centerPointLayer()->cornerRadius(), 2);
}

}  // namespace
