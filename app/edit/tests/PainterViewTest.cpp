// The mask layer and the loupe on their own: strokes clear or restore the
// mask where the finger went and nowhere else, a tap leaves a round dot,
// and the loupe lives from touch-down to touch-up.
#include "app/edit/MagnifierView.h"
#include "app/edit/PainterCanvas.h"
#include "app/edit/PainterView.h"
#include "app/edit/tests/EditFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

namespace {

class Brush : public PainterViewDelegate {
 public:
  void paintCenterDidChange(CGPoint p, bool ended) override {
    points.push_back(p);
    endedFlags.push_back(ended);
    if (!ended && !loupe && painter.lock()->hasManifier()) loupe = painter.lock()->manifier();
    if (!ended) loupeWhilePainting = loupeWhilePainting && painter.lock()->hasManifier() &&
                                     std::dynamic_pointer_cast<MagnifierView>(UIApplication::sharedApplication()->keyWindow());
  }
  std::weak_ptr<PainterView> painter;
  std::vector<CGPoint> points;
  std::vector<bool> endedFlags;
  bool loupeWhilePainting = true;
  // The loupe as the first move of a stroke finds it.
  std::shared_ptr<MagnifierView> loupe;
};

class Painter : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    canvas = std::make_shared<UIView>(CGRectMake(40, 100, 300, 400));
    rootView->addSubview(canvas);
    painter = PainterView::initWithFrame(canvas->bounds());
    canvas->addSubview(painter);
    brush = std::make_shared<Brush>();
    brush->painter = painter;
    painter->delegate = brush;
    driver.runUntilIdle();
  }
  // Alpha of the mask at a point of the painter.
  uint8_t alphaAt(const std::vector<uint8_t>& px, double x, double y) const {
    const size_t w = size_t(painter->bounds().size.width);
    return px[(size_t(y) * w + size_t(x)) * 4 + 3];
  }
  std::vector<uint8_t> mask() { return rgba(painter->snapImage()); }
  struct Probe {
    double x, y;
    uint8_t alpha;
  };
  void expectAlphas(const std::vector<uint8_t>& px, std::initializer_list<Probe> probes) const {
    for (const Probe& p : probes) EXPECT_EQ(alphaAt(px, p.x, p.y), p.alpha) << p.x << "," << p.y;
  }
  CGPoint screen(double x, double y) const { return {x + 40, y + 100}; }
  std::shared_ptr<UIView> canvas;
  std::shared_ptr<PainterView> painter;
  std::shared_ptr<Brush> brush;
};

TEST_F(Painter, StrokesClearAndRestoreOnlyUnderTheBrush) {
  auto px = mask();
  ASSERT_EQ(px.size(), 300u * 400 * 4);
  for (size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], 255) << "a fresh mask is opaque everywhere";

  painter->paintColor = UIColor::clearColor();
  painter->paintWidth = 20;
  driver.drag({screen(50, 200), screen(250, 200)});
  ASSERT_TRUE(painter->tmpImage) << "the finished stroke is kept";
  px = mask();
  expectAlphas(px, {{150, 200, 0}, {60, 195, 0}, {150, 230, 255}, {150, 212, 255}, {20, 200, 255}, {280, 200, 255},
                   {150, 100, 255}});

  // Restoring over part of the cleared line.
  painter->paintColor = UIColor::blackColor();
  painter->paintWidth = 10;
  driver.drag({screen(100, 200), screen(130, 200)});
  px = mask();
  EXPECT_EQ(alphaAt(px, 115, 200), 255);
  EXPECT_EQ(alphaAt(px, 170, 200), 0) << "the rest of the erased line stays clear";
  EXPECT_EQ(alphaAt(px, 115, 208), 0) << "the restore brush is narrower";
}

TEST_F(Painter, MaskingAPhotoTheStrokeStillLandsUnderTheFinger) {
  // As in the painting canvas: the painter's layer masks a photo view and so
  // leaves the layer tree.
  canvas->setBackgroundColor(UIColor::blueColor());
  auto photo = std::make_shared<UIView>(canvas->bounds());
  photo->setBackgroundColor(UIColor::redColor());
  photo->setUserInteractionEnabled(false);  // touches go on to the painter
  canvas->addSubview(photo);
  photo->layer()->setMask(painter->layer());
  painter->paintColor = UIColor::clearColor();
  painter->paintWidth = 20;
  driver.drag({screen(100, 300), screen(200, 300)});
  const auto px = mask();
  EXPECT_EQ(alphaAt(px, 150, 300), 0);
  EXPECT_EQ(alphaAt(px, 150, 200), 255);
  const auto shot = rgba(driver.screenshotImage());
  auto screenPixel = [&](double x, double y) { return &shot[(size_t(y * 2) * 750 + size_t(x * 2)) * 4]; };
  EXPECT_GT(screenPixel(40 + 150, 100 + 300)[2], 200) << "the background shows where the finger went";
  EXPECT_GT(screenPixel(40 + 150, 100 + 200)[0], 200) << "the photo elsewhere";
}

// The edit canvas fits the photo to the screen, so the painter's height is
// rarely whole points (here 418.99, as for the one-inch photo). Each stroke
// keeps a snapshot of the mask drawn over the one before: that must copy it
// pixel for pixel, or the mask blurs and creeps a little more with every
// stroke, showing the background through the photo.
TEST_F(Painter, ManyStrokesOnFractionalBoundsLeaveTheRestOfTheMaskAlone) {
  painter->setFrame(CGRectMake(0, 0, 300, 418.9873));
  canvas->setFrame(CGRectMake(40, 100, 300, 418.9873));
  driver.runUntilIdle();
  painter->paintWidth = 12;
  for (int i = 0; i < 12; ++i) {
    painter->paintColor = i % 2 ? UIColor::blackColor() : UIColor::clearColor();
    driver.drag({screen(60 + 10 * i, 150), screen(60 + 10 * i, 170)});
  }
  ASSERT_TRUE(painter->tmpImage);
  const auto px = rgba(painter->tmpImage);
  const size_t w = size_t(painter->tmpImage->size().width * painter->tmpImage->scale());
  const size_t h = px.size() / 4 / w;
  ASSERT_EQ(h, 838u);
  auto alpha = [&](size_t x, size_t y) { return px[(y * w + x) * 4 + 3]; };
  // Rows down to the last one wholly inside the bounds, and beside the strokes.
  for (size_t y = 700; y < 837; ++y) ASSERT_EQ(alpha(300, y), 255) << "row " << y;
  for (size_t x = 0; x < 100; ++x) ASSERT_EQ(alpha(x, 320), 255) << "column " << x;
  // The last erased stroke (x = 160 points) is still wholly clear, the last
  // restored one (x = 170) wholly opaque.
  EXPECT_EQ(alpha(320, 320), 0);
  EXPECT_EQ(alpha(340, 320), 255);
}

TEST_F(Painter, ATapLeavesARoundDotOfTheBrushWidth) {
  painter->paintColor = UIColor::clearColor();
  painter->paintWidth = 30;
  driver.tap(screen(150, 100));
  const auto px = mask();
  for (const auto& [dx, dy, alpha] : std::vector<std::tuple<double, double, uint8_t>>{
           {0, 0, 0}, {12, 0, 0}, {0, -12, 0}, {18, 0, 255}, {9, 9, 0}, {12, 12, 255}})
    EXPECT_EQ(alphaAt(px, 150 + dx, 100 + dy), alpha) << dx << "," << dy;
  EXPECT_EQ(brush->points.front().x, 150);
  EXPECT_EQ(brush->endedFlags, (std::vector<bool>{false, true}));
}

TEST_F(Painter, TheLoupeFollowsTheStrokeAndGoesWithIt) {
  painter->paintColor = UIColor::clearColor();
  auto key = UIApplication::sharedApplication()->keyWindow();
  // A stroke that leaves the painter: the mask keeps its size and is cleared
  // only inside it.
  driver.drag({screen(250, 300), screen(290, 300), screen(340, 300)});
  EXPECT_TRUE(brush->loupeWhilePainting) << "the loupe shows, as the key window, while the finger paints";
  EXPECT_FALSE(painter->hasManifier());
  EXPECT_EQ(UIApplication::sharedApplication()->keyWindow(), key) << "the screen's window is key again";
  EXPECT_TRUE(brush->endedFlags.back());
  const auto px = mask();
  EXPECT_EQ(px.size(), 300u * 400 * 4);
  EXPECT_EQ(alphaAt(px, 298, 300), 0);
  EXPECT_EQ(alphaAt(px, 298, 320), 255);

  // A touch that is not the painter's has no point.
  auto other = std::make_shared<UITouch>();
  other->view_ = canvas;
  EXPECT_EQ(painter->touchPoint({other}), CGPointMake(-1, -1));
  EXPECT_EQ(painter->touchPrePoint({other}), CGPointMake(-1, -1));
}

TEST_F(Painter, TheLoupeShowsItsTargetEnlargedAroundThePoint) {
  auto loupe = MagnifierView::init();
  loupe->setMagnification(1.0f);
  loupe->setMagnification(0.5f);
  EXPECT_FLOAT_EQ(loupe->magnification(), 1.5f) << "only factors above 1 are taken";
  loupe->setMagStyle(1);
  loupe->setMagnifierWidth(110);
  EXPECT_EQ(loupe->frame().size, CGSizeMake(110, 110));
  EXPECT_DOUBLE_EQ(loupe->layer()->cornerRadius(), 55);
  EXPECT_TRUE(loupe->layer()->masksToBounds());
  EXPECT_DOUBLE_EQ(loupe->layer()->borderWidth(), 1);
  loupe->setAdjustPoint({20, 20});
  loupe->setTargetPoint({100, 100});
  EXPECT_EQ(loupe->center(), CGPointMake(55, 55)) << "without a target it only stores the point";

  // A target half red (left), half blue: the loupe centred on the edge.
  canvas->setBackgroundColor(UIColor::blueColor());
  auto red = std::make_shared<UIView>(CGRectMake(0, 0, 150, 400));
  red->setBackgroundColor(UIColor::redColor());
  canvas->insertSubviewAtIndex(red, 0);
  painter->setHidden(true);
  loupe->setIsHiddenAddLabel(true);
  loupe->setTargetWindow(canvas);
  loupe->setTargetPoint({150, 200});
  EXPECT_EQ(loupe->center(), CGPointMake(170, 220));
  EXPECT_EQ(UIApplication::sharedApplication()->keyWindow(), loupe);
  driver.runUntilIdle();
  const auto shot = rgba(driver.snapshotImage(loupe));
  const size_t w = 220;  // 110 pt at scale 2
  auto at = [&](size_t x, size_t y) { return &shot[(y * w + x) * 4]; };
  EXPECT_GT(at(100, 110)[0], 200);  // left of the centre: red
  EXPECT_GT(at(120, 110)[2], 200);  // right of it: blue
  // 1.5 ×: 36 target points from the edge are 54 loupe points.
  EXPECT_GT(at(110 - 100, 110)[0], 200);
  EXPECT_EQ(at(2, 2)[3], 0) << "round";
  loupe->setHidden(true);
  EXPECT_TRUE(CGColorEqualToColor(loupe->layer()->borderColor(), UIColor::clearColor()->CGColor()));
  loupe->setHidden(false);
  EXPECT_TRUE(CGColorEqualToColor(loupe->layer()->borderColor(), UIColor::lightGrayColor()->CGColor()));
  loupe->setHidden(true);
}

TEST_F(Painter, StrokesAndTheLoupeStartWithTheirSettings) {
  PainterContent stroke;
  EXPECT_DOUBLE_EQ(stroke.path->lineWidth(), 10);
  EXPECT_DOUBLE_EQ(stroke.path->flatness(), 1);
  EXPECT_EQ(stroke.path->lineCapStyle(), kCGLineCapRound);
  EXPECT_EQ(stroke.path->lineJoinStyle(), kCGLineJoinRound);
  EXPECT_TRUE(stroke.color->isEqual(UIColor::blackColor()));
  EXPECT_DOUBLE_EQ(painter->paintWidth, 10);
  EXPECT_TRUE(painter->paintColor->isEqual(UIColor::blackColor()));

  painter->paintColor = UIColor::clearColor();
  painter->paintWidth = 16;
  driver.drag({screen(100, 100), screen(140, 100)});
  auto loupe = brush->loupe;
  ASSERT_TRUE(loupe);
  EXPECT_EQ(loupe->magStyle(), 1);
  EXPECT_FLOAT_EQ(loupe->magnifierWidth(), 110);
  EXPECT_DOUBLE_EQ(loupe->layer()->cornerRadius(), 55);
  EXPECT_EQ(loupe->adjustPoint(), CGPointMake(20, 20));
  EXPECT_FLOAT_EQ(loupe->magnification(), 1.5f);
  EXPECT_TRUE(loupe->addLabel()->isHidden());
  EXPECT_EQ(loupe->targetWindow(), canvas);
  // Its centre is the last target point plus (20, 20).
  EXPECT_EQ(loupe->center(), CGPointMake(loupe->targetPoint().x + 20, loupe->targetPoint().y + 20));
  // The finished stroke is kept at the screen's scale.
  ASSERT_TRUE(painter->tmpImage);
  EXPECT_DOUBLE_EQ(painter->tmpImage->scale(), 2);
  EXPECT_EQ(painter->tmpImage->size(), CGSizeMake(300, 400));
}

TEST_F(Painter, ALoupeStartsAt90WideAndOneAndAHalfTimes) {
  auto loupe = MagnifierView::init();
  EXPECT_FLOAT_EQ(loupe->magnifierWidth(), 90);
  EXPECT_EQ(loupe->frame(), CGRectMake(0, 0, 90, 90));
  EXPECT_FLOAT_EQ(loupe->magnification(), 1.5f);
  EXPECT_EQ(loupe->adjustPoint(), CGPointZero);
  EXPECT_DOUBLE_EQ(loupe->layer()->cornerRadius(), 0) << "square until style 1";
  EXPECT_DOUBLE_EQ(loupe->layer()->borderWidth(), 1);
  EXPECT_TRUE(CGColorEqualToColor(loupe->layer()->borderColor(),
                                  UIColor::lightGrayColor()->colorWithAlphaComponent(0.9)->CGColor()));
  EXPECT_EQ(loupe->windowLevel(), UIWindowLevelStatusBar + 1);
  EXPECT_DOUBLE_EQ(loupe->layer()->contentsScale(), 2);
  auto cross = loupe->addLabel();
  EXPECT_EQ(cross->text(), "+");
  EXPECT_DOUBLE_EQ(cross->font()->pointSize(), 15);
  EXPECT_TRUE(cross->textColor()->isEqual(UIColor::redColor()));
  EXPECT_TRUE(cross->isHidden());
  EXPECT_EQ(cross->frame(), CGRectMake(0, 0, 90, 90));
  loupe->setMagnifierWidth(60);
  EXPECT_EQ(cross->frame(), CGRectMake(0, 0, 60, 60)) << "the cross follows the width";
  loupe->setMagStyle(1);
  EXPECT_DOUBLE_EQ(loupe->layer()->cornerRadius(), 30);
  loupe->setMagnification(1.01f);
  EXPECT_FLOAT_EQ(loupe->magnification(), 1.01f) << "any factor above 1 is taken";
  loupe->setHidden(true);
}

TEST_F(Painter, TheLoupeEnlargesByItsFactor) {
  // Blue, with a red band 40 points wide centred on the target point, down
  // or across the target: at 1.5 × the band is 60 loupe points wide, at 2 × 80.
  canvas->setBackgroundColor(UIColor::blueColor());
  auto band = std::make_shared<UIView>(CGRectZero);
  band->setBackgroundColor(UIColor::redColor());
  canvas->insertSubviewAtIndex(band, 0);
  painter->setHidden(true);
  struct Case {
    float factor;
    bool across;            // read down the middle column, not along the middle row
    double inside, outside;  // loupe points from its centre
  } cases[] = {{1.5f, false, 27, 33}, {2, false, 37, 43}, {1.5f, true, 27, 33}, {2, true, 37, 43}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.factor << (c.across ? " across" : " down"));
    band->setFrame(c.across ? CGRectMake(0, 180, 300, 40) : CGRectMake(130, 0, 40, 400));
    auto loupe = MagnifierView::init();
    loupe->setMagnifierWidth(110);
    loupe->setMagnification(c.factor);
    loupe->setTargetWindow(canvas);
    loupe->setTargetPoint({150, 200});
    driver.runUntilIdle();
    const auto shot = rgba(driver.snapshotImage(loupe));
    // Scale 2: the middle row or column is pixel 110.
    auto at = [&](double d) {
      const size_t along = size_t(d * 2), x = c.across ? 110 : along, y = c.across ? along : 110;
      return &shot[(y * 220 + x) * 4];
    };
    for (double side : {-1.0, 1.0}) {
      EXPECT_GT(at(55 + side * c.inside)[0], 200) << side;
      EXPECT_GT(at(55 + side * c.outside)[2], 200) << side;
    }
    loupe->setHidden(true);
  }
}

TEST_F(Painter, TheCanvasSetsTheBrushAndItsDot) {
  auto pc = PainterCanvas::initWithFrame(CGRectMake(0, 0, 200, 100), nullptr, {400, 200});
  struct Type {
    unsigned long type;
    bool opaque;
  } types[] = {{0, false}, {1, true}, {2, false}, {1, true}, {7, false}};
  for (const auto& t : types) {
    pc->setType(t.type);
    EXPECT_EQ(pc->painterView()->paintColor->isEqual(UIColor::blackColor()), t.opaque) << t.type;
    EXPECT_EQ(pc->painterView()->paintColor->alpha() > 0, t.opaque) << t.type;
  }
  pc->setPaintWidth(24);
  EXPECT_DOUBLE_EQ(pc->painterView()->paintWidth, 24);
  EXPECT_EQ(pc->redFlag()->bounds().size, CGSizeMake(24, 24));
  EXPECT_DOUBLE_EQ(pc->redFlag()->layer()->cornerRadius(), 12);
  CGFloat r, g, b, a;
  ASSERT_TRUE(pc->redFlag()->backgroundColor()->getRed(&r, &g, &b, &a));
  EXPECT_EQ((std::vector<long>{std::lround(r * 255), std::lround(g * 255), std::lround(b * 255), std::lround(a * 255)}),
            (std::vector<long>{255, 45, 85, 255}))
      << "the dot is pink";
  pc->paintCenterDidChange({12, 12}, false);
  EXPECT_EQ(pc->redFlag()->frame(), CGRectMake(0, 0, 24, 24));
  EXPECT_FALSE(pc->redFlag()->isHidden());
  pc->paintCenterDidChange({50, 40}, true);
  EXPECT_EQ(pc->redFlag()->center(), CGPointMake(50, 40));
  EXPECT_TRUE(pc->redFlag()->isHidden());
  // Touches inside go to the painter only while the canvas takes them.
  EXPECT_EQ(pc->hitTest({10, 10}, nullptr), pc->painterView());
  pc->setUserInteractionEnabled(false);
  EXPECT_EQ(pc->hitTest({10, 10}, nullptr), nullptr);
}

TEST_F(Painter, TheResultHasThePhotosPixelsAtScaleOne) {
  // A 30 × 40 canvas on a red background; the 60 × 80 photo is green on its
  // right half and transparent on its left.
  auto pc = PainterCanvas::initWithFrame(CGRectMake(0, 0, 30, 40), nullptr, {60, 80});
  rootView->addSubview(pc);
  pc->setBackgroundImage(solid({10, 10}, UIColor::redColor()));
  UIGraphicsBeginImageContextWithOptions({60, 80}, false, 1);
  UIColor::greenColor()->setFill();
  UIRectFill({30, 0, 30, 80});
  auto photo = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  driver.runUntilIdle();
  auto result = pc->getResult(photo);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->size(), CGSizeMake(60, 80));
  EXPECT_DOUBLE_EQ(result->scale(), 1);
  EXPECT_EQ(CGImageGetWidth(result->CGImage()), 60u);
  const auto px = rgba(result);
  auto at = [&](size_t x, size_t y) { return &px[(y * 60 + x) * 4]; };
  EXPECT_GT(at(10, 40)[0], 200) << "the background where the photo is transparent";
  EXPECT_LT(at(10, 40)[1], 50);
  EXPECT_GT(at(50, 40)[1], 200) << "the photo";
  EXPECT_LT(at(50, 40)[0], 50);
  EXPECT_EQ(pc->bounds(), CGRectMake(0, 0, 30, 40)) << "the canvas keeps its size on screen";
  EXPECT_EQ(pc->painterView()->frame(), CGRectMake(0, 0, 30, 40));
}

TEST_F(Painter, TheResultFollowsThePhotoNotTheTextureAndNeedsOne) {
  // The photo handed to the export is 90 × 120, not the 60 × 80 texture the
  // canvas was made for; the 30 × 40 mask, cleared along its left edge,
  // still covers it in proportion.
  auto pc = PainterCanvas::initWithFrame(CGRectMake(0, 0, 30, 40), nullptr, {60, 80});
  rootView->addSubview(pc);
  pc->setBackgroundImage(solid({10, 10}, UIColor::redColor()));
  pc->setType(0);
  pc->setPaintWidth(10);
  driver.runUntilIdle();
  driver.drag({{5, 2}, {5, 38}});
  driver.runUntilIdle();

  EXPECT_FALSE(pc->getResult(nullptr)) << "no photo, no result";
  EXPECT_EQ(pc->bounds(), CGRectMake(0, 0, 30, 40));

  auto result = pc->getResult(solid({90, 120}, UIColor::greenColor()));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->size(), CGSizeMake(90, 120));
  const auto px = rgba(result);
  auto at = [&](size_t x, size_t y) { return &px[(y * 90 + x) * 4]; };
  EXPECT_GT(at(15, 60)[0], 200) << "cleared: the background";
  EXPECT_LT(at(15, 60)[1], 50);
  EXPECT_GT(at(70, 60)[1], 200) << "kept: the photo";
  EXPECT_LT(at(70, 60)[0], 50);
  EXPECT_EQ(pc->bounds(), CGRectMake(0, 0, 30, 40));
}

// A touch of the painter at a point of the painter, as the window delivers it.
std::shared_ptr<UITouch> touchAt(const std::shared_ptr<PainterView>& painter, CGPoint previous, CGPoint now) {
  auto t = std::make_shared<UITouch>();
  t->view_ = painter;
  t->previousWindowLocation_ = painter->convertPointToView(previous, nullptr);
  t->windowLocation_ = painter->convertPointToView(now, nullptr);
  return t;
}

// Each move bends the path towards the point before it and ends half-way to
// the finger; the lift-off bends the last piece the same way. From (150, 100)
// to (200, 200) with (200, 100) pulling, the curve is (150 + 100t − 50t²,
// 100 + 100t²): half-way it is at (187.5, 125), and the straight line's
// middle (175, 150) stays 20 points off it.
TEST_F(Painter, TheStrokeCurvesThroughTheFingersPoints) {
  painter->paintColor = UIColor::clearColor();
  painter->paintWidth = 6;
  const CGPoint a{100, 100}, b{200, 100}, c{200, 200};
  painter->touchesBegan({touchAt(painter, a, a)}, nullptr);
  painter->touchesMoved({touchAt(painter, a, b)}, nullptr);
  EXPECT_EQ(painter->content->path->currentPoint(), CGPointMake(150, 100)) << "half-way to the finger";
  painter->touchesEnded({touchAt(painter, b, c)}, nullptr);
  const auto px = mask();
  expectAlphas(px, {{120, 100, 0}, {187.5, 125, 0}, {199, 180, 0}, {200, 199, 0}, {175, 150, 255}, {200, 110, 255},
                   {200, 206, 255}});
  EXPECT_EQ(brush->points.back(), c);
  EXPECT_TRUE(brush->endedFlags.back());
}

// What the brush does by its colour: any colour with no alpha clears the
// mask, any other restores it.
TEST_F(Painter, ATransparentBrushClearsAndAnyOtherRestores) {
  struct Case {
    const char* name;
    UIColor::Ref colour;
    uint8_t alpha;
  } cases[] = {{"clear", UIColor::clearColor(), 0},
               {"white, no alpha", UIColor::colorWithWhite(1, 0), 0},
               {"black", UIColor::blackColor(), 255},
               {"red", UIColor::redColor(), 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    painter->tmpImage = nullptr;  // a fresh, opaque mask
    painter->paintColor = UIColor::clearColor();
    painter->paintWidth = 20;
    driver.drag({screen(50, 200), screen(250, 200)});
    painter->paintColor = c.colour;
    painter->paintWidth = 10;
    driver.drag({screen(150, 150), screen(150, 250)});
    const auto px = mask();
    EXPECT_EQ(alphaAt(px, 150, 200), c.alpha) << "where the strokes cross";
    EXPECT_EQ(alphaAt(px, 150, 170), c.alpha == 0 ? 0 : 255) << "on the second stroke only";
    EXPECT_EQ(alphaAt(px, 100, 200), 0) << "the first stroke elsewhere";
  }
}

// Touches are read in the canvas and moved by the painter's own frame.
TEST_F(Painter, AnOffsetPainterPaintsUnderTheFinger) {
  painter->setFrame(CGRectMake(20, 30, 200, 200));
  driver.runUntilIdle();
  painter->paintColor = UIColor::clearColor();
  painter->paintWidth = 10;
  driver.tap(screen(120, 130));
  EXPECT_EQ(brush->points.front(), CGPointMake(100, 100));
  const auto px = mask();
  EXPECT_EQ(alphaAt(px, 100, 100), 0);
  EXPECT_EQ(alphaAt(px, 120, 130), 255);
}

}  // namespace
