// The display's retained frame: a change redraws only its area, and what it
// shows then is what a full redraw shows.
#include "platform/ui/UILabel.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/testing/UITestFixture.h"

#include <cstring>
#include <functional>
#include <string>

namespace {

// Checks that the display's retained frame, patched area by area, stays pixel for pixel equal to a
// picture drawn from scratch. SetUp builds one fixed screen, and the tests change it or let time
// pass. UIScreen_update then brings the retained frame up to date and reports the area it redrew,
// while UIScreen_render supplies the full picture to compare with. An update uses up the pending
// redraw, so a test that measures an area takes a frame before its change.
class ScreenRedrawTest : public UITest {
 public:
  // The table tests call this again for each case, so it has to build every view anew. The
  // rectangles in their tables are worked out from the frames set here and must change with them.
  void SetUp() override {
    UITest::SetUp();
    // White 0.95 comes out as 0.95 × 255 ≈ 242, the red value that the test of the black backdrop
    // expects for an opaque root view.
    rootView->setBackgroundColor(UIColor::colorWithWhite(0.95, 1));
    title = std::make_shared<UILabel>(CGRectMake(16, 60, 200, 24));
    title->setText("证件照 标题");
    rootView->addSubview(title);
    // A rounded card with a shadow and a label inside it.
    card = std::make_shared<UIView>(CGRectMake(16, 120, 343, 96));
    card->setBackgroundColor(UIColor::whiteColor());
    card->layer()->setCornerRadius(12);
    card->layer()->setShadowColor(UIColor::blackColor()->CGColor());
    card->layer()->setShadowOpacity(0.3f);
    card->layer()->setShadowRadius(6);
    card->layer()->setShadowOffset({0, 3});
    rootView->addSubview(card);
    cardLabel = std::make_shared<UILabel>(CGRectMake(16, 14, 250, 22));
    cardLabel->setText("一寸 25×35mm");
    card->addSubview(cardLabel);
    // A badge over the card's corner: its shadow is part of the card's.
    badge = std::make_shared<UIView>(CGRectMake(325, -8, 24, 24));
    // In screen points the badge covers (341, 112) to (365, 136). The card's right edge is at 16 +
    // 343 = 359, so the badge sticks out 6 points to the right and 8 above.
    badge->setBackgroundColor(UIColor::systemRedColor());
    badge->layer()->setCornerRadius(12);
    card->addSubview(badge);
    box = std::make_shared<UIView>(CGRectMake(40, 300, 60, 60));
    box->setBackgroundColor(UIColor::colorWithRed(0.98, 0.83, 0.21, 1));
    rootView->addSubview(box);
    dot = std::make_shared<UIView>(CGRectMake(300, 700, 20, 20));
    dot->setBackgroundColor(UIColor::redColor());
    dot->layer()->setCornerRadius(10);
    rootView->addSubview(dot);
    scroll = std::make_shared<UIScrollView>(CGRectMake(0, 400, 375, 200));
    // The content is three times the view's height, so offsets up to 400 still fill the view.
    scroll->setContentSize({375, 600});
    for (int i = 0; i < 6; ++i) {
      auto row = std::make_shared<UIView>(CGRectMake(16, 10 + i * 100, 343, 80));
      // Each row gets its own hue, so a row drawn in another's place changes pixels. The divisor
      // must stay 6.0: an integer division would give 0 for every row.
      row->setBackgroundColor(UIColor::colorWithHue(i / 6.0, 0.4, 0.9, 1));
      scroll->addSubview(row);
    }
    rootView->addSubview(scroll);
    driver.runUntilIdle();
  }

  // The pixels of the retained frame after an update.
  static std::vector<uint32_t> pixels(const UIScreenFrame& f) {
    // A copy, so the pixels can still be compared after a later update has changed the frame. Rows
    // follow each other without padding.
    return std::vector<uint32_t>(f.argb, f.argb + size_t(f.width) * size_t(f.height));
  }
  // Screen points → pixels.
  static CGRect px(CGRect r) {
    // Nothing is rounded to whole pixels here. At a scale of 2, (30, 290, 80, 80) becomes (60,
    // 580, 160, 160).
    const CGFloat s = UIScreen::mainScreen()->scale();
    return CGRectMake(r.origin.x * s, r.origin.y * s, r.size.width * s, r.size.height * s);
  }

  // Public, like the views below: a TEST_F body belongs to a class derived from this one, and C++
  // does not let it reach protected members through a plain ScreenRedrawTest&, which is what the
  // case functions receive.
  std::shared_ptr<UIViewController> rootController() { return root; }
  // SetUp replaces these objects, so a case must look them up through the fixture when it runs and
  // not capture them beforehand.
  std::shared_ptr<UILabel> title, cardLabel;
  UIView::Ref card, badge, box, dot;
  std::shared_ptr<UIScrollView> scroll;
};

// A null rectangle means that nothing was redrawn. Neither a second update nor half a second of
// idle time may cause drawing; only the explicit request does.
TEST_F(ScreenRedrawTest, AnUnchangedScreenDrawsNothingAgain) {
  const UIScreenFrame first = UIScreen_update();
  EXPECT_FALSE(CGRectIsNull(first.redrawn));
  EXPECT_TRUE(CGRectIsNull(UIScreen_update().redrawn));
  driver.advance(0.5);
  EXPECT_TRUE(CGRectIsNull(UIScreen_update().redrawn));
  UIScreen_setNeedsFullRedraw();
  const UIScreenFrame again = UIScreen_update();
  // The redrawn area is in pixels, not points, which is why other tests convert their rectangles
  // with px().
  EXPECT_EQ(again.redrawn, CGRectMake(0, 0, again.width, again.height));
}

// The area is bounded from both sides: "within" fails when too much is redrawn, "covers" when too
// little is. The pixel comparison then catches stale content inside or outside that area.
TEST_F(ScreenRedrawTest, AChangeRedrawsItsAreaAndMatchesAFullRedraw) {
  struct Case {
    std::string name;
    std::function<void(ScreenRedrawTest&)> change;
    CGRect within;  // screen points the redrawn area must stay inside
    CGRect covers;  // screen points it must take in
  };
  // For the move, the box goes from (40, 300)…(100, 360) to (120, 310)…(180, 370). Both places
  // together span (40, 300)…(180, 370), which is the 140 × 70 area to cover.
  const std::vector<Case> cases = {
      {"label text", [](ScreenRedrawTest& t) { t.title->setText("证件照 新"); }, {{0, 50}, {240, 44}}, {{16, 60}, {200, 24}}},
      {"colour", [](ScreenRedrawTest& t) { t.box->setBackgroundColor(UIColor::blueColor()); },
       {{30, 290}, {80, 80}}, {{40, 300}, {60, 60}}},
      {"move: old and new place",
       [](ScreenRedrawTest& t) { t.box->setFrame(CGRectMake(120, 310, 60, 60)); },
       {{30, 290}, {160, 90}}, {{40, 300}, {140, 70}}},
      {"hidden", [](ScreenRedrawTest& t) { t.dot->setHidden(true); }, {{290, 690}, {40, 40}}, {{300, 700}, {20, 20}}},
      {"removed", [](ScreenRedrawTest& t) { t.dot->removeFromSuperview(); }, {{290, 690}, {40, 40}}, {{300, 700}, {20, 20}}},
      // A change inside a shadowed card redraws the card with its shadow.
      {"inside a shadow", [](ScreenRedrawTest& t) { t.cardLabel->setText("二寸 35×49mm"); },
       {{0, 86}, {375, 160}}, {{0, 110}, {375, 125}}},
      {"removed from a shadowed card", [](ScreenRedrawTest& t) { t.badge->removeFromSuperview(); },
       {{0, 86}, {375, 160}}, {{341, 112}, {24, 24}}},
      {"scrolled", [](ScreenRedrawTest& t) { t.scroll->setContentOffset({0, 37}); },
       {{0, 390}, {375, 220}}, {{0, 400}, {375, 200}}},
      {"added", [](ScreenRedrawTest& t) {
         auto v = std::make_shared<UIView>(CGRectMake(200, 300, 50, 30));
         v->setBackgroundColor(UIColor::greenColor());
         t.rootController()->view()->addSubview(v);
       }, {{190, 290}, {70, 50}}, {{200, 300}, {50, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Tearing down first keeps the calls paired: GoogleTest has already run SetUp once before the
    // body and runs TearDown once after it.
    TearDown();
    SetUp();
    // Draws what the new screen still has pending; otherwise the area measured below would include
    // it.
    UIScreen_update();
    c.change(*this);
    driver.runUntilIdle();
    const UIScreenFrame f = UIScreen_update();
    ASSERT_FALSE(CGRectIsNull(f.redrawn));
    EXPECT_TRUE(CGRectContainsRect(px(c.within), f.redrawn)) << NSStringFromCGRect(f.redrawn);
    EXPECT_TRUE(CGRectContainsRect(f.redrawn, px(c.covers))) << NSStringFromCGRect(f.redrawn);
    // Copied before the full render, so the comparison does not depend on what rendering does to
    // the retained frame.
    const std::vector<uint32_t> partial = pixels(f);
    const UIScreenPixels full = UIScreen_render();
    ASSERT_EQ(full.argb.size(), partial.size());
    size_t differ = 0;
    for (size_t i = 0; i < partial.size(); ++i) differ += partial[i] != full.argb[i];
    EXPECT_EQ(differ, 0u);
  }
}

// Six steps of 0.1 s run past the 0.4 s animation. The steps at 0.1, 0.2, 0.3 and 0.4 s account
// for the four redraws required at least, and the last update must find nothing left to draw.
TEST_F(ScreenRedrawTest, AnAnimationRedrawsEachStepUntilItEnds) {
  UIScreen_update();
  UIView::animateWithDuration(0.4, [&] { box->setAlpha(0.2); });
  int redrawn = 0;
  for (int i = 0; i < 6; ++i) {
    driver.advance(0.1);
    const UIScreenFrame f = UIScreen_update();
    if (!CGRectIsNull(f.redrawn)) {
      ++redrawn;
      EXPECT_TRUE(CGRectContainsRect(px(CGRectMake(30, 290, 80, 80)), f.redrawn)) << NSStringFromCGRect(f.redrawn);
    }
    const UIScreenPixels full = UIScreen_render();
    // Compared even when the step redrew nothing, since a missed redraw would show up here. Each
    // pixel takes 4 bytes.
    EXPECT_EQ(0, std::memcmp(full.argb.data(), f.argb, full.argb.size() * 4)) << "step " << i;
  }
  EXPECT_GE(redrawn, 4);
  EXPECT_TRUE(CGRectIsNull(UIScreen_update().redrawn));
}

// A shadowed card is drawn once into an image of its own and composited
// while unchanged; any change to it or inside it shows in the next frame,
// which equals a fresh full redraw (drawn without kept images).
TEST_F(ScreenRedrawTest, AKeptCardImageFollowsEveryChange) {
  struct Case {
    std::string name;
    std::function<void(ScreenRedrawTest&)> change;
  };
  const std::vector<Case> cases = {
      {"text inside", [](ScreenRedrawTest& t) { t.cardLabel->setText("二寸 35×49mm"); }},
      {"text colour inside", [](ScreenRedrawTest& t) { t.cardLabel->setTextColor(UIColor::redColor()); }},
      {"hidden inside", [](ScreenRedrawTest& t) { t.cardLabel->setHidden(true); }},
      {"badge colour", [](ScreenRedrawTest& t) { t.badge->setBackgroundColor(UIColor::blueColor()); }},
      {"badge moved", [](ScreenRedrawTest& t) { t.badge->setFrame(CGRectMake(300, -8, 24, 24)); }},
      {"view added inside", [](ScreenRedrawTest& t) {
         auto v = std::make_shared<UIView>(CGRectMake(16, 50, 40, 30));
         v->setBackgroundColor(UIColor::greenColor());
         t.card->addSubview(v);
       }},
      {"card colour", [](ScreenRedrawTest& t) { t.card->setBackgroundColor(UIColor::colorWithRed(1, 0.9, 0.9, 1)); }},
      {"shadow colour", [](ScreenRedrawTest& t) { t.card->layer()->setShadowColor(UIColor::redColor()->CGColor()); }},
      {"shadow opacity", [](ScreenRedrawTest& t) { t.card->layer()->setShadowOpacity(0.8f); }},
      {"shadow radius", [](ScreenRedrawTest& t) { t.card->layer()->setShadowRadius(12); }},
      {"shadow offset", [](ScreenRedrawTest& t) { t.card->layer()->setShadowOffset({4, 8}); }},
      {"size", [](ScreenRedrawTest& t) { t.card->setFrame(CGRectMake(16, 120, 300, 120)); }},
      {"corner radius", [](ScreenRedrawTest& t) { t.card->layer()->setCornerRadius(30); }},
      {"border", [](ScreenRedrawTest& t) {
         t.card->layer()->setBorderWidth(2);
         t.card->layer()->setBorderColor(UIColor::blueColor()->CGColor());
       }},
      {"masks to bounds", [](ScreenRedrawTest& t) { t.card->layer()->setMasksToBounds(true); }},
      // Where it shows, not what it shows: the same image, composited elsewhere.
      {"moved", [](ScreenRedrawTest& t) { t.card->setFrame(CGRectMake(10, 150, 343, 96)); }},
      {"moved by part of a pixel", [](ScreenRedrawTest& t) { t.card->setFrame(CGRectMake(16.25, 120.75, 343, 96)); }},
      {"faded", [](ScreenRedrawTest& t) { t.card->setAlpha(0.5); }},
      {"turned", [](ScreenRedrawTest& t) { t.card->setTransform(CGAffineTransformMakeRotation(0.1)); }},
      {"scaled", [](ScreenRedrawTest& t) { t.card->setTransform(CGAffineTransformMakeScale(1.1, 1.1)); }},
  };
  // Counts unequal pixels. The second buffer must hold at least as many pixels as the first, as no
  // size is passed for it.
  auto differing = [](const std::vector<uint32_t>& a, const uint32_t* b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    UIScreen_update();
    // The unchanged screen is drawn a second time in full, so a kept card image can already be in
    // use when the change comes. If it went stale, the comparisons below would differ.
    UIScreen_setNeedsFullRedraw();
    const std::vector<uint32_t> before = pixels(UIScreen_update());
    c.change(*this);
    driver.runUntilIdle();
    const UIScreenFrame f = UIScreen_update();
    const std::vector<uint32_t> after = pixels(f);
    // Without this, a change with no visible effect would pass the comparisons below and prove
    // nothing.
    EXPECT_GT(differing(before, f.argb), 0u) << "the change does not show";
    const UIScreenPixels fresh = UIScreen_render();
    ASSERT_EQ(fresh.argb.size(), after.size());
    EXPECT_EQ(differing(after, fresh.argb.data()), 0u);
    // A whole frame drawn from the kept image shows the same.
    UIScreen_setNeedsFullRedraw();
    EXPECT_EQ(differing(pixels(UIScreen_update()), fresh.argb.data()), 0u);
  }
}

TEST_F(ScreenRedrawTest, KeptCardImagesScrollAndAnimateAsAFreshRedrawShows) {
  // Shadowed cards in the scroll view, scrolled by whole and part pixels.
  for (auto& row : scroll->subviews()) {
    row->layer()->setCornerRadius(10);
    row->layer()->setShadowColor(UIColor::blackColor()->CGColor());
    row->layer()->setShadowOpacity(0.4f);
    row->layer()->setShadowRadius(5);
    row->layer()->setShadowOffset({0, 2});
  }
  driver.runUntilIdle();
  UIScreen_update();
  // Fractional offsets put the rows between whole pixels. At 200 the first two rows, ending at 90
  // and 190, are out of view, and going back to 0 brings them in again.
  for (CGFloat y : {12.0, 30.0, 30.25, 30.4, 47.5, 200.0, 0.0}) {
    SCOPED_TRACE(y);
    scroll->setContentOffset({0, y});
    driver.runUntilIdle();
    const UIScreenFrame f = UIScreen_update();
    const UIScreenPixels fresh = UIScreen_render();
    EXPECT_EQ(0, std::memcmp(fresh.argb.data(), f.argb, fresh.argb.size() * 4));
  }
  // A label fading inside the card, then the card sliding: each step.
  UIView::animateWithDuration(0.3, [&] { cardLabel->setAlpha(0.1); });
  // The 0.3 s delay starts the slide as the fade ends. Eight steps of 0.09 s reach 0.72 s: three
  // fall in the fade, three in the slide and two after both.
  UIView::animateWithDuration(0.3, 0.3, UIViewAnimationOptionCurveEaseInOut, [&] { card->setFrame(CGRectMake(40, 160, 343, 96)); }, nullptr);
  for (int i = 0; i < 8; ++i) {
    driver.advance(0.09);
    const UIScreenFrame f = UIScreen_update();
    const UIScreenPixels fresh = UIScreen_render();
    EXPECT_EQ(0, std::memcmp(fresh.argb.data(), f.argb, fresh.argb.size() * 4)) << "step " << i;
  }
}

// Black shows where no window paints; a root view painting the whole
// screen opaquely hides it (the display then skips clearing to black).
TEST_F(ScreenRedrawTest, BlackShowsWhereTheRootViewDoesNotPaint) {
  struct Case {
    std::string name;
    std::function<void(UIView&)> change;
    int red;  // of the bottom-left pixel
  };
  // At half strength over black, 0.95 × 0.5 × 255 ≈ 121. The cases expecting 0 leave the corner
  // unpainted: scaling by 0.9 about the centre, for one, frees 18.75 points on either side of a
  // 375-point width.
  const std::vector<Case> cases = {
      {"opaque", [](UIView&) {}, 242},
      {"translucent", [](UIView& v) { v.setAlpha(0.5); }, 121},
      {"translucent colour", [](UIView& v) { v.setBackgroundColor(UIColor::colorWithWhite(0.95, 0.5)); }, 121},
      {"rounded", [](UIView& v) { v.layer()->setCornerRadius(40); }, 0},
      {"inset", [](UIView& v) { v.setFrame(CGRectMake(10, 0, 365, 812)); }, 0},
      {"scaled", [](UIView& v) { v.setTransform(CGAffineTransformMakeScale(0.9, 0.9)); }, 0},
      {"hidden", [](UIView& v) { v.setHidden(true); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    UIScreen_update();
    // SetUp may have renewed the root view, so it is looked up only now.
    c.change(*rootView);
    driver.runUntilIdle();
    const UIScreenFrame f = UIScreen_update();
    // The first pixel of the last row. The tolerance of 1 below allows for rounding when colours
    // are blended.
    const uint32_t corner = f.argb[size_t(f.height - 1) * size_t(f.width)];
    EXPECT_NEAR(int((corner >> 16) & 0xFF), c.red, 1);
    const UIScreenPixels fresh = UIScreen_render();
    EXPECT_EQ(0, std::memcmp(fresh.argb.data(), f.argb, fresh.argb.size() * 4));
  }
}

// More kept images than their budget holds: the ones drawn longest ago go
// and are drawn again when they show again.
TEST_F(ScreenRedrawTest, KeptImagesOverTheirBudgetAreDrawnAgain) {
  auto tall = std::make_shared<UIScrollView>(rootView->bounds());
  tall->setContentSize({375, 24 * 820});
  for (int i = 0; i < 24; ++i) {
    auto page = std::make_shared<UIView>(CGRectMake(8, 10 + i * 820, 359, 800));
    // Hue and page number make the pages differ, so an image kept for one page cannot pass for
    // another's.
    page->setBackgroundColor(UIColor::colorWithHue(i / 24.0, 0.3, 1, 1));
    page->layer()->setShadowColor(UIColor::blackColor()->CGColor());
    page->layer()->setShadowOpacity(0.5f);
    page->layer()->setShadowRadius(4);
    auto label = std::make_shared<UILabel>(CGRectMake(20, 20, 200, 30));
    label->setText("第 " + std::to_string(i) + " 页");
    page->addSubview(label);
    tall->addSubview(page);
  }
  rootView->addSubview(tall);
  driver.runUntilIdle();
  UIScreen_update();
  // Page i spans 10 + 820i to 810 + 820i, so the extra 300 points bring the end of one page and
  // the start of the next into view. The jumps pass many pages, then return to some shown before:
  // 12 was already visible at step 11, and page 0 in the first frame.
  for (int step : {3, 7, 11, 15, 19, 23, 12, 1, 0, 22}) {
    SCOPED_TRACE(step);
    tall->setContentOffset({0, step * 820.0 + 300});
    driver.runUntilIdle();
    const UIScreenFrame f = UIScreen_update();
    const UIScreenPixels fresh = UIScreen_render();
    EXPECT_EQ(0, std::memcmp(fresh.argb.data(), f.argb, fresh.argb.size() * 4));
  }
}

// A shape layer's stroke reaching past its bounds shows whole, plain, faded
// or shadowed, and moving it leaves nothing of it behind.
TEST_F(ScreenRedrawTest, AStrokePastItsBoundsShowsAndMovesWhole) {
  // Opacity and shadow must not cut the stroke off at the layer's bounds, so the same ring is
  // checked in each style.
  const std::vector<std::pair<std::string, std::function<void(CALayer&)>>> cases = {
      {"plain", [](CALayer&) {}},
      {"faded", [](CALayer& l) { l.setOpacity(0.6f); }},
      {"shadowed", [](CALayer& l) {
         l.setShadowOpacity(0.3f);
         l.setShadowRadius(2);
       }},
  };
  for (const auto& [name, style] : cases) {
    SCOPED_TRACE(name);
    TearDown();
    SetUp();
    auto ring = std::make_shared<CAShapeLayer>();
    ring->setFrame(CGRectMake(100, 250, 40, 40));
    auto path = CGPathCreateMutable();
    CGPathAddEllipseInRect(path, nullptr, CGRectMake(0, 0, 40, 40));
    ring->setPath(path);
    ring->setFillColor(UIColor::clearColor()->CGColor());
    ring->setStrokeColor(UIColor::redColor()->CGColor());
    // The stroke is centred on the path, which touches the bounds, so 3 of its 6 points lie
    // outside and the ring's top reaches y = 247.
    ring->setLineWidth(6);
    style(*ring);
    rootView->layer()->addSublayer(ring);
    driver.runUntilIdle();
    const UIScreenFrame f = UIScreen_update();
    const CGFloat s = UIScreen::mainScreen()->scale();
    // 2 points above the bounds, inside the stroke's outer half.
    const uint32_t top = f.argb[size_t(248 * s) * size_t(f.width) + size_t(120 * s)];
    // Red minus blue tells the stroke from the grey background, where the two are equal. Faded to
    // 0.6 over 242, red is about 250 and blue about 97, a difference of 153.
    EXPECT_GT(int((top >> 16) & 0xFF) - int(top & 0xFF), 80) << std::hex << top;
    // The driver does not run before the next update, so that update has to pick up the layer's
    // move by itself and clear the old stroke, including the part outside the bounds.
    ring->setPosition({ring->position().x + 40, ring->position().y + 20});
    const UIScreenFrame moved = UIScreen_update();
    const UIScreenPixels fresh = UIScreen_render();
    EXPECT_EQ(0, std::memcmp(fresh.argb.data(), moved.argb, fresh.argb.size() * 4));
  }
}

}  // namespace
