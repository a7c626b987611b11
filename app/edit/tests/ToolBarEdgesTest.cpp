// The tool bar at its edges: slider values at and past the ends of their
// range, drags that leave the slider, taps while a panel slides and quick
// repeated taps, and a sticker whose pictures are missing.
#include "app/edit/tests/EditDriving.h"
#include "app/edit/tests/EditScreenFixture.h"

#include <cmath>
#include <limits>

namespace {

class ToolBarEdges : public EditScreenTest {
 protected:
  std::vector<std::shared_ptr<UIView>> bars() {
    auto b = bar();
    return {b->mainBar, b->beautyBar, b->makeupBar, b->bgcolorBar, b->stickerBar, b->paintBar};
  }
  // The bars whose top is on the content area's top, once the slides are over.
  size_t barsInView() {
    size_t n = 0;
    for (const auto& v : bars()) n += std::fabs(v->frame().origin.y) < 0.01;
    return n;
  }
  bool inView(const std::shared_ptr<UIView>& v) { return std::fabs(v->frame().origin.y) < 0.01; }
  // The slider's track on the screen.
  CGRect track() {
    const auto& t = bar()->slider->mSliderView();
    return t->convertRectToView(t->bounds(), nullptr);
  }
  CGPoint thumb() {
    const CGRect t = track();
    const auto& s = bar()->slider;
    return {t.origin.x + t.size.width * (s->value() - s->minimumValue()) / (s->maximumValue() - s->minimumValue()),
            CGRectGetMidY(t)};
  }
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Values the slider is given outside 0…100 land on its ends, and one that is
// not a number on its minimum: the record and the render get whole numbers
// within the range.
TEST_F(ToolBarEdges, SliderValuesPastTheEndsAreHeldAtTheEnds) {
  settle();
  auto b = bar();
  open(b->mainBar->beautyBtn);
  struct Case {
    double set;
    float white;
  } whites[] = {{150, 100}, {100, 100}, {-20, 0}, {0, 0}, {1e300, 100}, {42.5, 42}, {kNaN, 0}};
  for (const auto& c : whites) {
    SCOPED_TRACE(c.set);
    b->slider->setValue(c.set);
    b->sliderValueDidChange(true);
    EXPECT_FLOAT_EQ(param().faceBeauty.whiteValue, c.white);
    EXPECT_FLOAT_EQ(render()->pRenderParams()->whiteFaceValue(), c.white);
  }
  driver.tap(b->beautyBar->closeBtn);
  driver.advance(0.5);

  open(b->mainBar->makeupBtn);
  driver.tap(b->makeupBar->makeup1Btn);
  struct Suit {
    double set;
    int64_t value;
  } suits[] = {{250, 100}, {-1, 0}, {60.9, 60}, {kNaN, 0}};
  for (const auto& c : suits) {
    SCOPED_TRACE(c.set);
    b->slider->setValue(c.set);
    b->sliderValueDidChange(false);
    EXPECT_EQ(param().makeup.makeupValue, c.value);
    EXPECT_EQ(render()->pRenderParams()->suitsValue(), int32_t(c.value));
  }
  driver.tap(b->makeupBar->closeBtn);
  driver.advance(0.5);

  open(b->mainBar->paintBtn);
  struct Brush {
    double set;
    float size;
  } brushes[] = {{400, float(100.0 / 3)}, {-3, 0}, {36, 12}, {kNaN, 0}};
  for (const auto& c : brushes) {
    SCOPED_TRACE(c.set);
    b->slider->setValue(c.set);
    b->sliderValueDidChange(true);
    EXPECT_FLOAT_EQ(param().brush.brushSize, c.size);
    EXPECT_NEAR(canvas()->brushView->painterView()->paintWidth, c.size, 1e-5);
  }
}

// A drag that leaves the slider, far beyond either end and off the bar,
// gives the end values; the photo follows and the end is applied once more.
TEST_F(ToolBarEdges, DragsThatLeaveTheSliderStopAtItsEnds) {
  settle();
  auto b = bar();
  open(b->mainBar->beautyBtn);
  driver.tap(b->beautyBar->smoothBtn);
  const CGRect t = track();
  driver.drag({thumb(), {CGRectGetMidX(t), CGRectGetMidY(t) - 40}, {374, CGRectGetMidY(t) - 300}}, 0.5);
  EXPECT_EQ(b->slider->value(), 100);
  EXPECT_FLOAT_EQ(param().faceBeauty.smoothValue, 100);
  EXPECT_FLOAT_EQ(render()->pRenderParams()->smoothFaceValue(), 100);
  driver.drag({thumb(), {CGRectGetMidX(t), CGRectGetMidY(t) + 60}, {1, 811}}, 0.5);
  EXPECT_EQ(b->slider->value(), 0);
  EXPECT_FLOAT_EQ(param().faceBeauty.smoothValue, 0);
  EXPECT_FLOAT_EQ(render()->pRenderParams()->smoothFaceValue(), 0);
  EXPECT_FLOAT_EQ(param().faceBeauty.whiteValue, 1) << "only the chosen function moves";

  driver.tap(b->beautyBar->closeBtn);
  driver.advance(0.5);
  open(b->mainBar->paintBtn);
  driver.drag({thumb(), {374, CGRectGetMidY(t) - 200}}, 0.5);
  EXPECT_FLOAT_EQ(param().brush.brushSize, float(100.0 / 3));
  driver.drag({thumb(), {1, CGRectGetMidY(t)}}, 0.5);
  EXPECT_FLOAT_EQ(param().brush.brushSize, 0) << "the slider's minimum";
}

// Taps that come while a bar slides in or out, and taps in quick succession,
// leave exactly one bar in view and tell the screen once per return.
TEST_F(ToolBarEdges, TapsWhileAPanelSlidesLeaveOneBarInView) {
  settle();
  auto b = bar();
  // Closed 0.1 s into its slide-in.
  size_t before = returns();
  driver.tap(b->mainBar->beautyBtn);
  driver.advance(0.1);
  driver.tap(b->beautyBar->closeBtn);
  driver.advance(0.5);
  EXPECT_TRUE(inView(b->mainBar));
  EXPECT_EQ(barsInView(), 1u);
  EXPECT_TRUE(b->slider->isHidden());
  EXPECT_EQ(returns(), before + 1);

  // Reopened while the main bar is still sliding back.
  driver.tap(b->makeupBar->closeBtn);  // out of view: reaches nothing
  driver.tap(b->mainBar->paintBtn);
  driver.advance(0.1);
  driver.tap(b->paintBar->closeBtn);
  driver.advance(0.1);
  driver.tap(b->mainBar->bgcolorBtn);
  driver.advance(0.5);
  EXPECT_TRUE(inView(b->bgcolorBar));
  EXPECT_EQ(barsInView(), 1u);
  EXPECT_TRUE(b->slider->isHidden());

  // The collapse button and the function buttons tapped as fast as a finger can.
  before = returns();
  for (int i = 0; i < 4; ++i) {
    driver.tap(b->bgcolorBar->closeBtn);
    driver.advance(0.02);
  }
  driver.advance(0.5);
  EXPECT_TRUE(inView(b->mainBar));
  EXPECT_EQ(barsInView(), 1u);
  EXPECT_EQ(returns(), before + 1) << "only the first tap found the button";
  for (int i = 0; i < 4; ++i) {
    driver.tap(b->mainBar->beautyBtn);
    driver.advance(0.02);
  }
  driver.advance(0.5);
  EXPECT_TRUE(inView(b->beautyBar));
  EXPECT_EQ(barsInView(), 1u);
  EXPECT_FALSE(b->slider->isHidden());
  EXPECT_EQ(b->currentEditType, b->beautyBar->whiteBtn->isSelected()   ? KVRBeautyType::white
                                : b->beautyBar->smoothBtn->isSelected() ? KVRBeautyType::smooth
                                                                        : KVRBeautyType::thin);
}

// A sticker without an icon shows an empty swatch and can still be chosen;
// without its picture the canvas shows no sticker and the save goes on.
TEST_F(ToolBarEdges, AStickerWithoutItsPicturesIsChosenAndShowsNothing) {
  settle();
  auto b = bar();
  open(b->mainBar->stickerBtn);
  b->stickerBar->stickers[0][0] = KVRSticker{std::string("no_such_sticker")};
  b->stickerBar->collectionView->reloadData();
  driver.runUntilIdle();
  auto cell = std::dynamic_pointer_cast<KVRColorPannelCell>(b->stickerBar->collectionView->cellForItemAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->colorImg());
  driver.tap(cell);
  EXPECT_EQ(param().sticker.stickName, "no_such_sticker");
  EXPECT_EQ(canvas()->sticker, "no_such_sticker");
  EXPECT_FALSE(canvas()->stickerImageView->image());
  driver.tap(screen->doneBtn());
  driver.advance(1);
  EXPECT_TRUE(screen->presentedViewController()) << "the save sheet shows";
}

}  // namespace
