// The tool bar's smaller rules: the pictures its buttons and the panels'
// buttons show, that opening a function only shows the stored value (no new
// render), and that without the screen as its delegate the record and the
// render still follow while the canvas is left alone.
#include "app/edit/tests/EditDriving.h"
#include "app/edit/tests/EditScreenFixture.h"
#include "app/foundation/AppColors.h"

namespace {

using Mode = KVREditCanvas::KVREditModel;

class ToolBarRules : public EditScreenTest {
 protected:
  // Counts the renders from here on (the render controller calls back after each).
  void countRenders() {
    auto before = render()->textureFrameAvailable();
    render()->setTextureFrameAvailable([this, before] {
      ++renders;
      if (before) before();
    });
  }
  size_t renders = 0;
};

// Each button shows the picture of its name (the erase function's picture
// is "涂抹修复" under the caption "擦除"); the suit buttons and the beauty
// buttons keep their picture when selected.
TEST_F(ToolBarRules, ButtonsShowTheirNamedPictures) {
  settle();
  auto b = bar();
  struct Case {
    std::shared_ptr<UIButton> button;
    const char* image;
    bool selectedToo;
  } cases[] = {
      {b->compareBtn, "对比", false},
      {b->mainBar->beautyBtn, "美颜", false},
      {b->mainBar->makeupBtn, "美妆", false},
      {b->mainBar->bgcolorBtn, "背景色", false},
      {b->mainBar->stickerBtn, "服装", false},
      {b->mainBar->paintBtn, "涂抹修复", false},
      {b->beautyBar->whiteBtn, "美白", true},
      {b->beautyBar->smoothBtn, "磨皮", true},
      {b->beautyBar->thinBtn, "瘦脸", true},
      {b->makeupBar->makeupNontBtn, "取消", true},
      {b->makeupBar->makeup1Btn, "makeup1", true},
      {b->makeupBar->makeup2Btn, "makeup2", true},
      {b->makeupBar->makeup3Btn, "makeup3", false},
      {b->paintBar->eraserbtn, "画笔", false},
      {b->paintBar->paintBtn, "橡皮擦", false},
      {b->stickerBar->cancelBtn, "取消", false},
      {b->beautyBar->closeBtn, "收起", false},
      {b->makeupBar->closeBtn, "收起", false},
      {b->bgcolorBar->closeBtn, "收起", false},
      {b->stickerBar->closeBtn, "收起", false},
      {b->paintBar->closeBtn, "收起", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    auto image = UIImage::imageNamed(c.image);
    ASSERT_TRUE(image) << "drawn into the bundle";
    EXPECT_EQ(c.button->imageForState(UIControlStateNormal), image);
    if (c.selectedToo) {
      EXPECT_EQ(c.button->imageForState(UIControlStateSelected), image);
    }
  }
  EXPECT_EQ(b->mainBar->paintL->text(), "擦除");
  EXPECT_TRUE(b->paintBar->eraserbtn->tintColor()->isEqual(AppColors::themeColor())) << "the restore brush";
}

// Opening a function sets the slider to the stored value without firing its
// events: nothing renders, and the makeup stays as it was.
TEST_F(ToolBarRules, OpeningAFunctionRendersNothing) {
  settle();
  auto b = bar();
  open(b->mainBar->makeupBtn);
  driver.tap(b->makeupBar->makeup1Btn);
  b->slider->setValue(40);
  b->sliderValueDidChange(true);
  driver.tap(b->makeupBar->makeup2Btn);
  EXPECT_EQ(b->slider->value(), 75) << "a new suit starts at 75";
  EXPECT_EQ(render()->pRenderParams()->suitsIndex(), 2);
  EXPECT_EQ(render()->pRenderParams()->suitsValue(), 75);
  driver.tap(b->makeupBar->closeBtn);
  driver.advance(0.5);

  countRenders();
  struct Case {
    const char* name;
    std::shared_ptr<UIButton> function;
    std::shared_ptr<UIButton> close;
    bool slider;
    double value;
  } cases[] = {
      {"beauty", b->mainBar->beautyBtn, b->beautyBar->closeBtn, true, 1},
      {"makeup", b->mainBar->makeupBtn, b->makeupBar->closeBtn, true, 75},
      {"bgcolor", b->mainBar->bgcolorBtn, b->bgcolorBar->closeBtn, false, -1},
      {"sticker", b->mainBar->stickerBtn, b->stickerBar->closeBtn, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.function);
    EXPECT_EQ(renders, 0u);
    EXPECT_EQ(!b->slider->isHidden(), c.slider);
    if (c.value >= 0) {
      EXPECT_EQ(b->slider->value(), c.value);
    }
    EXPECT_EQ(render()->pRenderParams()->suitsIndex(), 2);
    EXPECT_EQ(render()->pRenderParams()->suitsValue(), 75);
    driver.tap(c.close);
    driver.advance(0.5);
  }

  // No makeup chosen: reopening keeps the slider hidden and renders nothing.
  open(b->mainBar->makeupBtn);
  driver.tap(b->makeupBar->makeupNontBtn);
  EXPECT_TRUE(b->slider->isHidden());
  EXPECT_EQ(b->slider->value(), 75) << "none stores 75 as well";
  driver.tap(b->makeupBar->closeBtn);
  driver.advance(0.5);
  renders = 0;
  open(b->mainBar->makeupBtn);
  EXPECT_TRUE(b->slider->isHidden());
  EXPECT_EQ(renders, 0u);
  EXPECT_EQ(b->currentEditType, KVRBeautyType::makeupNone);
}

// The screen gone as delegate: the slider, the tools and the stickers still
// reach the record and the render, and nothing reaches the canvas or the
// screen (no mode, no brush, no sticker, no comparison, no return report).
TEST_F(ToolBarRules, WithoutADelegateOnlyTheRecordAndTheRenderChange) {
  settle();
  auto b = bar();
  b->delegate.reset();
  const size_t before = returns();

  open(b->mainBar->beautyBtn);
  b->slider->setValue(30);
  b->sliderValueDidChange(true);
  EXPECT_FLOAT_EQ(param().faceBeauty.whiteValue, 30);
  EXPECT_FLOAT_EQ(render()->pRenderParams()->whiteFaceValue(), 30);
  driver.tap(b->beautyBar->closeBtn);
  driver.advance(0.5);

  open(b->mainBar->paintBtn);
  EXPECT_EQ(b->currentEditType, KVRBeautyType::paint);
  EXPECT_EQ(canvas()->editMode.value_or(Mode::none), Mode::none) << "the canvas is not told";
  const double width = canvas()->brushView->painterView()->paintWidth;
  b->slider->setValue(60);
  b->sliderValueDidChange(true);
  EXPECT_FLOAT_EQ(param().brush.brushSize, 20);
  EXPECT_EQ(canvas()->brushView->painterView()->paintWidth, width);
  const bool paintMode = canvas()->isPaintMode;
  const auto brush = canvas()->brushView->painterView()->paintColor;
  const struct {
    std::shared_ptr<UIButton> tool;
    BrushType type;
  } tools[] = {{b->paintBar->paintBtn, BrushType::paint}, {b->paintBar->eraserbtn, BrushType::eraser}};
  for (const auto& t : tools) {
    driver.tap(t.tool);
    EXPECT_EQ(param().brush.brushType, t.type);
    EXPECT_EQ(canvas()->isPaintMode, paintMode);
    EXPECT_EQ(canvas()->brushView->painterView()->paintColor, brush);
  }
  driver.tap(b->paintBar->closeBtn);
  driver.advance(0.5);

  open(b->mainBar->stickerBtn);
  b->stickerPannelDidSelect("male_2");
  EXPECT_EQ(param().sticker.stickName, "male_2");
  EXPECT_NE(canvas()->sticker, "male_2");
  driver.tap(b->stickerBar->closeBtn);
  driver.advance(0.5);

  const auto original = canvas()->originalImageView->image();
  b->showOriginalWithSender(b->compareBtn.get());
  EXPECT_FALSE(canvas()->brushView->isHidden()) << "no comparison";
  EXPECT_EQ(canvas()->originalImageView->image(), original);
  EXPECT_EQ(returns(), before);
}

// A touch on the bar's bare strip tells the screen even when the main bar is
// already in view.
TEST_F(ToolBarRules, TheBareStripReportsAReturnFromTheMainBarToo) {
  settle();
  auto b = bar();
  const size_t before = returns();
  driver.tap({100, onScreen(b).origin.y + 20});
  driver.advance(0.5);
  EXPECT_EQ(returns(), before + 1);
  EXPECT_TRUE(std::fabs(b->mainBar->frame().origin.y) < 0.01);
}

// The shared slider: a plain track from its left end with only the value tip
// on (no centre start, no end texts), default 0, hidden until a function
// that uses it opens.
TEST_F(ToolBarRules, TheSliderIsAPlainTrackWithItsTip) {
  auto s = bar()->slider;
  const RQSliderLayout& l = s->sliderLayout();
  EXPECT_FALSE(l.showCenterPoint);
  EXPECT_TRUE(l.showTipsBackImage);
  EXPECT_FALSE(l.hasLeftText);
  EXPECT_FALSE(l.hasRightText);
  EXPECT_EQ(s->defaultValue(), 0);
  EXPECT_TRUE(s->isHidden());
  EXPECT_EQ(bar()->currentEditType, KVRBeautyType::white);
}

}  // namespace
