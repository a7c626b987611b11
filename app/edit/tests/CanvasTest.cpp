// The edit canvas on its own, with hand-worked geometry: the painter in 80 %
// of the area at the photo's aspect, the sticker placed by fractions of the
// painter, pinches held between 0.3 and 3 times its width, pans that move
// the centre by the translation, and the layer order of the three modes.
#include "app/edit/KVREditCanvas.h"
#include "app/edit/KVREditViewModel.h"
#include "app/edit/tests/EditFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using Mode = KVREditCanvas::KVREditModel;

// Gives the canvas a real view model, whose record the tests read back to see what a gesture
// wrote, and a null toolbar.
class Host : public KVREditCanvasDelegate {
 public:
  std::shared_ptr<KVREditViewModel> viewModel() const override { return vm; }
  std::shared_ptr<KVREditToolBar> toolbar() const override { return nullptr; }
  std::shared_ptr<KVREditViewModel> vm = std::make_shared<KVREditViewModel>();
};

// Puts a 375 × 500 canvas with a 600 × 800 photo in the window. Its painter comes out at 300 ×
// 400, and the sticker numbers in the tests below are worked from that size.
class Canvas : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    canvas = KVREditCanvas::init(CGRectMake(0, 0, 375, 500), nullptr, {600, 800});
    rootView->addSubview(canvas);
    host = std::make_shared<Host>();
    // The delegate is set after init, so init itself runs without one. The fixture holds the host
    // as well, which lets a test reach its view model.
    canvas->delegate = host;
    driver.runUntilIdle();
  }
  // A 100 × 50 sticker: its height is half its width.
  void giveSticker() { canvas->stickerImageView->setImage(solid({100, 50}, UIColor::greenColor())); }
  // Subviews run from back to front, so a higher index is nearer the viewer. A view that is not a
  // direct subview gives the subview count, one past the top index.
  size_t indexOf(const std::shared_ptr<UIView>& v) const {
    const auto& s = canvas->subviews();
    return size_t(std::find(s.begin(), s.end(), v) - s.begin());
  }
  // The fractions are floats: 1.1f × 300 is 330.0000072.
  static void expectRect(CGRect r, CGRect want) {
    EXPECT_NEAR(r.origin.x, want.origin.x, 1e-4);
    EXPECT_NEAR(r.origin.y, want.origin.y, 1e-4);
    EXPECT_NEAR(r.size.width, want.size.width, 1e-4);
    EXPECT_NEAR(r.size.height, want.size.height, 1e-4);
  }
  std::shared_ptr<KVREditCanvas> canvas;
  std::shared_ptr<Host> host;
};

TEST_F(Canvas, ThePainterFitsThePhotoInto80PercentOfTheArea) {
  struct Case {
    CGSize area, photo, painter;
  } cases[] = {
      {{375, 500}, {600, 800}, {300, 400}},  // 0.75 < 0.75 is false: 80 % of the width, 300 × 800 / 600
      {{375, 500}, {1000, 500}, {300, 150}},
      {{400, 300}, {300, 600}, {120, 240}},  // tall: 80 % of the height, 300 × 240 / 600
      {{400, 300}, {800, 200}, {320, 80}},
      {{400, 300}, {0, 200}, {320, 240}},  // a photo of no size: the whole 80 %
      {{400, 300}, {800, -1}, {320, 240}},
  };
  // The wide photos are bound by the width: 1000 × 500 gives 300 × 500 / 1000 = 150 high, and 800
  // × 200 gives 320 × 200 / 800 = 80.
  for (const auto& c : cases) {
    const CGSize s = KVREditCanvas::painterSize(c.area, c.photo);
    EXPECT_DOUBLE_EQ(s.width, c.painter.width) << c.photo.width << "×" << c.photo.height;
    EXPECT_DOUBLE_EQ(s.height, c.painter.height) << c.photo.width << "×" << c.photo.height;
  }
  // Centred, with the gesture and comparison views on the same frame and the
  // sticker view as large as the whole canvas inside the painter.
  expectRect(canvas->brushView->frame(), {37.5, 50, 300, 400});
  // The margins are (375 − 300) / 2 = 37.5 and (500 − 400) / 2 = 50.
  expectRect(canvas->gestureView->frame(), {37.5, 50, 300, 400});
  expectRect(canvas->originalImageView->frame(), {37.5, 50, 300, 400});
  // As a child of the painter the sticker is placed in the painter's coordinates, and the
  // painter's clipping cuts it at the edge.
  EXPECT_EQ(canvas->stickerImageView->superview().get(), canvas->brushView.get());
  EXPECT_EQ(canvas->stickerImageView->bounds().size, CGSizeMake(375, 500));
  EXPECT_LT(indexOf(canvas->gestureView), indexOf(canvas->originalImageView));
  EXPECT_LT(indexOf(canvas->originalImageView), indexOf(canvas->brushView));
}

TEST_F(Canvas, AFreshCanvasHoldsItsDefaults) {
  EXPECT_FLOAT_EQ(canvas->paintSize, 12);
  EXPECT_TRUE(canvas->isPaintMode);
  // The mode is an optional and this checks that it is unset, which is not the same value as
  // Mode::none.
  EXPECT_FALSE(canvas->editMode);
  EXPECT_EQ(canvas->sticker, "");
  EXPECT_FLOAT_EQ(canvas->stickerScale, 1.1f);
  EXPECT_FLOAT_EQ(canvas->stickerX, 0.5f);
  EXPECT_FLOAT_EQ(canvas->stickerY, 0.85f);
  EXPECT_DOUBLE_EQ(canvas->stickerMaxScale, 3);
  EXPECT_DOUBLE_EQ(canvas->stickerMinScale, 0.3);
  EXPECT_DOUBLE_EQ(canvas->brushView->paintWidth(), 12);
  // A PainterView starts with a width of 10, so 12 here means that the canvas handed its own size
  // down.
  EXPECT_DOUBLE_EQ(canvas->brushView->painterView()->paintWidth, 12);
  // Painting stays off until a mode is applied, even though isPaintMode is already true.
  EXPECT_FALSE(canvas->brushView->isUserInteractionEnabled());
  EXPECT_TRUE(canvas->brushView->clipsToBounds());
  ASSERT_TRUE(canvas->bgColor);
  EXPECT_EQ(canvas->bgColor->size(), CGSizeMake(10, 10));
  EXPECT_EQ(canvas->brushView->backgroundImage(), canvas->bgColor);
  const auto px = rgba(canvas->bgColor);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 255);
  EXPECT_EQ(px[2], 255);
  EXPECT_EQ(px[3], 255);

  KVREditMiniCanvas mini(CGRectMake(0, 0, 80, 60));
  EXPECT_EQ(mini.brushSizeView->bounds().size, CGSizeMake(12, 12));
  // A radius of half the 12-point side makes the square a circle.
  EXPECT_DOUBLE_EQ(mini.brushSizeView->layer()->cornerRadius(), 6);
  EXPECT_EQ(mini.brushSizeView->center(), CGPointMake(40, 30));
  EXPECT_DOUBLE_EQ(mini.backgroundColor()->alpha(), 0.1);
  CGFloat r, g, b, a;
  ASSERT_TRUE(mini.brushSizeView->backgroundColor()->getRed(&r, &g, &b, &a));
  EXPECT_EQ((std::vector<long>{std::lround(r * 255), std::lround(g * 255), std::lround(b * 255)}),
            (std::vector<long>{255, 45, 85}))
      << "the brush dot is pink";
}

TEST_F(Canvas, TheStickerIsSizedAndPlacedByFractionsOfThePainter) {
  // 300 × 400 painter, 1.1 wide: 330 × 165, centred at (150, 340).
  expectRect(KVREditCanvas::stickerFrame({300, 400}, {100, 50}, 1.1, 0.5, 0.85), {-15, 257.5, 330, 165});
  giveSticker();
  canvas->layoutSticker();
  expectRect(canvas->stickerImageView->frame(), {-15, 257.5, 330, 165});

  // Half of 300 is 150 wide and so 75 high. The centre is (0.25 × 300, 0.1 × 400) = (75, 40),
  // which puts the origin at (0, 2.5). The fields reach the view through layoutSticker.
  canvas->stickerScale = 0.5f;
  canvas->stickerX = 0.25f;
  canvas->stickerY = 0.1f;
  canvas->layoutSticker();
  expectRect(canvas->stickerImageView->frame(), {0, 2.5, 150, 75});

  canvas->sticker = "no such sticker";
  // The image set earlier must go, not stay on show under the new name.
  canvas->updateSticker();
  EXPECT_FALSE(canvas->stickerImageView->image());
}

TEST_F(Canvas, APinchScalesFromItsStartAndStopsAt03And3) {
  giveSticker();
  canvas->layoutSticker();
  auto pinch = std::make_shared<UIPinchGestureRecognizer>();
  // Outside sticker mode the pinch does nothing.
  pinch->setScale(2);
  // The recognizer has no target, so the action is called by hand.
  canvas->pinchActionWithPinch(pinch.get());
  EXPECT_FLOAT_EQ(host->vm->param.sticker.scale, 1.1f);
  EXPECT_NEAR(canvas->stickerImageView->bounds().size.width, 330, 1e-4);

  canvas->editMode = Mode::sticker;
  canvas->updateEditMode();
  constexpr auto moving = UIGestureRecognizerStateChanged, ended = UIGestureRecognizerStateEnded,
                 cancelled = UIGestureRecognizerStateCancelled;
  struct Step {
    double factor;
    UIGestureRecognizerState state;
    // The factor multiplies the kept scale, not the live one. After 3.3 was held at 3, a factor of
    // 2.7 therefore gives 1.1 × 2.7 = 2.97 and not 3 × 2.7.
    double live, kept;  // scale in the view model, and the canvas's own
  } steps[] = {
      {2, moving, 2.2, 1.1},     // 1.1 × 2
      {3, moving, 3, 1.1},       // 3.3 stops at 3
      {2.7, moving, 2.97, 1.1},  // just below the top
      {0.2, moving, 0.3, 1.1},   // 0.22 stops at 0.3
      {0.5, ended, 0.55, 0.55},  // ended: the canvas keeps it
      {2, moving, 1.1, 0.55},    // the next pinch starts from 0.55
      // Cancelled, the sticker stays as shown (the record has that size), and
      // the next pinch starts from it.
      {1.5, cancelled, 0.825, 0.825},
      {2, moving, 1.65, 0.825},
  };
  // The steps share one canvas and depend on their order: each starts from the scale the one
  // before it kept.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.factor);
    pinch->setScale(s.factor);
    if (s.state == cancelled) pinch->setState(UIGestureRecognizerStateBegan);  // only a running pinch cancels
    // A moving step sets no state, so the action sees the recognizer as Possible and must treat
    // that as a pinch still under way.
    if (s.state != moving) pinch->setState(s.state);
    ASSERT_EQ(pinch->state(), s.state == moving ? UIGestureRecognizerStatePossible : s.state);
    canvas->pinchActionWithPinch(pinch.get());
    // Back to Possible, or a moving step after an ended one would fail the state check above.
    pinch->reset();
    EXPECT_NEAR(host->vm->param.sticker.scale, s.live, 1e-6);
    EXPECT_NEAR(canvas->stickerScale, s.kept, 1e-6);
    const CGRect f = canvas->stickerImageView->frame();
    EXPECT_NEAR(f.size.width, 300 * s.live, 1e-4);
    EXPECT_NEAR(f.size.height, 150 * s.live, 1e-4);
    // The sticker grows about its centre. At scale 3 it is 900 × 450 with its origin at (-300,
    // 115), still centred at (150, 340).
    EXPECT_NEAR(f.origin.x + f.size.width / 2, 150, 1e-4);
    EXPECT_NEAR(f.origin.y + f.size.height / 2, 340, 1e-4);
  }
}

TEST_F(Canvas, APanMovesTheCentreByTheTranslationWithoutLimit) {
  giveSticker();
  canvas->layoutSticker();
  canvas->editMode = Mode::sticker;
  canvas->updateEditMode();
  auto pan = std::make_shared<UIPanGestureRecognizer>();
  struct Step {
    CGPoint by, centre;
    float x, y;
  } steps[] = {
      {{15, -10}, {165, 330}, 0.55f, 0.825f},
      {{-300, 200}, {-135, 530}, -0.45f, 1.325f},  // off the photo: not clamped
  };
  // The moves add up from (150, 340). The first gives 165 / 300 = 0.55 and 330 / 400 = 0.825; the
  // second starts there and ends at -135 / 300 = -0.45 and 530 / 400 = 1.325.
  for (const auto& s : steps) {
    pan->setTranslation(s.by, canvas->gestureView);
    canvas->panActionWithPan(pan.get());
    EXPECT_NEAR(canvas->stickerImageView->center().x, s.centre.x, 1e-4);
    EXPECT_NEAR(canvas->stickerImageView->center().y, s.centre.y, 1e-4);
    // Unlike the pinch, a pan updates the canvas's own fields at each move, without waiting for an
    // end.
    EXPECT_FLOAT_EQ(canvas->stickerX, s.x);
    EXPECT_FLOAT_EQ(canvas->stickerY, s.y);
    EXPECT_FLOAT_EQ(host->vm->param.sticker.centerX, s.x);
    EXPECT_FLOAT_EQ(host->vm->param.sticker.centerY, s.y);
    // A pan reports its total since the last reset, so a translation left in place would be added
    // again at the next move.
    EXPECT_EQ(pan->translationInView(canvas->gestureView), CGPointZero) << "the translation is used once";
  }
}

TEST_F(Canvas, EachModeOrdersTheLayersAndSwitchesThePainter) {
  struct Case {
    std::optional<Mode> mode;
    bool gestureOnTop, painterTouches;
  } cases[] = {{Mode::sticker, true, true}, {Mode::paint, false, true}, {Mode::none, false, false},
               {Mode::sticker, true, true}, {std::nullopt, false, false}};
  // One canvas goes through the cases in turn. Sticker mode comes twice, the second time after the
  // painter has been on top, to show that the gesture view is raised again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode ? int(*c.mode) : -1);
    canvas->editMode = c.mode;
    canvas->updateEditMode();
    const size_t gesture = indexOf(canvas->gestureView), painter = indexOf(canvas->brushView);
    // The gesture view and the painter must hold the two top places, which leaves the comparison
    // view below both.
    const size_t top = canvas->subviews().size() - 1;
    EXPECT_EQ(c.gestureOnTop ? gesture : painter, top);
    EXPECT_EQ(c.gestureOnTop ? painter : gesture, top - 1);
    // The painter takes touches in sticker mode too, though the gesture view lies over it. An
    // unset mode acts like Mode::none.
    EXPECT_EQ(canvas->brushView->isUserInteractionEnabled(), c.painterTouches);
  }
}

TEST_F(Canvas, AMissingStickerFileLeavesTheGesturesIdle) {
  // A sticker chosen before, then one whose file is missing ("none").
  giveSticker();
  canvas->layoutSticker();
  canvas->editMode = Mode::sticker;
  canvas->updateEditMode();
  canvas->sticker = "none";
  canvas->updateSticker();
  ASSERT_FALSE(canvas->stickerImageView->image());
  // Read after updateSticker, so that the check at the end covers the gestures alone.
  const CGPoint centre = canvas->stickerImageView->center();
  auto pinch = std::make_shared<UIPinchGestureRecognizer>();
  pinch->setScale(2);
  // Ended is a state in which a pinch's scale is kept. A pinch that was taken would leave 1.1 × 2
  // = 2.2, which is within the limits and so would show.
  pinch->setState(UIGestureRecognizerStateEnded);
  canvas->pinchActionWithPinch(pinch.get());
  auto pan = std::make_shared<UIPanGestureRecognizer>();
  // If taken, this pan would move the fractions by 40 / 300 and 40 / 400, to about 0.633 and 0.95.
  pan->setTranslation({40, 40}, canvas->gestureView);
  canvas->panActionWithPan(pan.get());
  EXPECT_FLOAT_EQ(canvas->stickerScale, 1.1f);
  EXPECT_FLOAT_EQ(canvas->stickerX, 0.5f);
  EXPECT_FLOAT_EQ(canvas->stickerY, 0.85f);
  // The record must stay as it was too, since a gesture writes to it as well as to the canvas.
  const KVRStickerModel& kept = host->vm->param.sticker;
  EXPECT_FLOAT_EQ(kept.scale, 1.1f);
  EXPECT_FLOAT_EQ(kept.centerX, 0.5f);
  EXPECT_FLOAT_EQ(kept.centerY, 0.85f);
  EXPECT_EQ(canvas->stickerImageView->center(), centre);
}

}  // namespace
