// The edit screen through the driver: the panels open and collapse, the
// slider reaches the parameter record and the render controller, makeup,
// background and sticker reach the canvas, strokes change the mask under
// the finger only, compare shows the unedited photo while held, and save
// composes the photo's own pixel size and presents the save sheet.
#include "app/edit/tests/EditDriving.h"
#include "app/edit/tests/EditScreenFixture.h"
#include "app/foundation/AppColors.h"
#include "app/screens/KVRSaveViewController.h"
#include "platform/gl/gl.h"
#include "platform/ui/UIEventInjection.h"

#include <cstdio>
#include <string>

namespace {

using Mode = KVREditCanvas::KVREditModel;

class EditScreen : public EditScreenTest {
 protected:
  // Whether a bar is in the content area (its top on the area's top).
  bool inView(const std::shared_ptr<UIView>& v) { return std::fabs(v->frame().origin.y) < 0.01; }
  std::vector<std::string> clicks() {
    std::vector<std::string> out;
    for (const auto& e : events())
      if (e.name == "click_event" && e.params.at("event_class") == "KVREditViewController")
        out.push_back(e.params.at("value"));
    return out;
  }
  void slideTo(double fraction) { EditDriving_slideTo(driver, bar()->slider, fraction * 100); }
  // A screen point of the painting canvas for a point of the photo (pixels).
  CGPoint onPhoto(double px, double py) {
    auto b = canvas()->brushView;
    const CGSize s = b->bounds().size;
    return b->convertPointToView({px / kCutW * s.width, py / kCutH * s.height}, nullptr);
  }
  struct Px {
    int r, g, b, a;
  };
  static Px pixel(const std::shared_ptr<UIImage>& img, double x, double y) {
    static std::shared_ptr<UIImage> cachedFor;
    static std::vector<uint8_t> px;
    if (img != cachedFor) px = rgba(img), cachedFor = img;
    const size_t w = CGImageGetWidth(img->CGImage());
    const uint8_t* p = &px[(size_t(y) * w + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  static bool close(Px p, int r, int g, int b, int tolerance = 10) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
  }
};

TEST_F(EditScreen, OpensWithItsLayoutAndTheFirstRender) {
  ASSERT_TRUE(screen->viewModel());
  EXPECT_TRUE(ProgressHUD::isVisible()) << "busy until the first render";
  const double N = Veloxa::statusWithNavBarHeight();
  EXPECT_EQ(canvas()->frame(), CGRectMake(0, N, 375, 812 - N - 160 - 34));
  EXPECT_EQ(bar()->frame(), CGRectMake(0, 812 - 194, 375, 194)) << "160 plus the home indicator";
  EXPECT_EQ(screen->fakeNav()->titleLabel()->text(), "一寸");
  settle();
  EXPECT_FALSE(ProgressHUD::isVisible());
  EXPECT_FLOAT_EQ(param().faceBeauty.whiteValue, 1);
  ASSERT_TRUE(render()->pRenderParams());
  EXPECT_FLOAT_EQ(render()->pRenderParams()->whiteFaceValue(), 1);
  EXPECT_EQ(canvas()->renderTid, render()->latestTid());
  EXPECT_NE(render()->latestTid(), 0u);
  EXPECT_TRUE(UIViewController_closePopGestureRecognizer(screen.get())) << "no swipe back on this screen";
  // The painting canvas: the photo's 3 : 4 in 80 % of the area (375 × 530:
  // the width decides).
  const CGSize area = canvas()->bounds().size, painter = canvas()->brushView->bounds().size;
  EXPECT_NEAR(painter.width, area.width * 0.8, 1e-6);
  EXPECT_NEAR(painter.height, painter.width / 0.75, 1e-6);
  EXPECT_TRUE(near(canvas()->brushView->center(), {area.width / 2, area.height / 2}));
  driver.screenshot(out("edit_screen_open.png"));  // to look at
}

TEST_F(EditScreen, AScreenLeftAtOnceStillRunsItsFirstRenderThenGoes) {
  std::weak_ptr<KVREditViewController> weak = screen;
  screen = nullptr;
  driver.advance(1);
  nav->popViewControllerAnimated(false);
  driver.advance(0.2);
  ASSERT_FALSE(weak.expired()) << "the pending first render holds the screen";
  EXPECT_FLOAT_EQ(render()->pRenderParams()->whiteFaceValue(), 0);
  // The screen's and its canvas's lines as they go are diagnostics: standard
  // error, never the output a caller may read.
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  driver.advance(1);
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(weak.expired()) << "released once its first render ran";
  for (const char* line : {"eidt release", "KVREditCanvas dealloc", "KVREditViewController release"}) {
    EXPECT_EQ(out.find(line), std::string::npos) << line << " on standard output";
    EXPECT_NE(err.find(line), std::string::npos) << line << " not on standard error";
  }
  EXPECT_FALSE(render()->pMakeupManager()) << "leaving disposes of the render controller's makeup state";
  EXPECT_TRUE(render()->context()) << "the render controller and its context live on";
  EXPECT_FALSE(ProgressHUD::isVisible());
}

// Back to the placement and on again before the screen left has gone: the
// one left goes late (its first render still pending, or its slide-out
// still running), and the render controller stays with the new screen.
TEST_F(EditScreen, AScreenThatGoesLateLeavesTheRenderToTheNextOne) {
  auto placement = nav->viewControllers().front();
  auto reopen = [&] {
    auto next = newScreen();
    nav->pushViewController(next, false);
    driver.runUntilIdle();
    return next;
  };
  struct Case {
    const char* name;
    bool settledFirst;  // the first render ran before the back tap
    bool slide;         // the back slides, and the next screen comes during it
  } cases[] = {{"left before its first render", false, false}, {"left during its slide-out", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.settledFirst) settle();
    std::weak_ptr<KVREditViewController> left = screen;
    screen = nullptr;
    nav->popViewControllerAnimated(c.slide);
    driver.advance(c.slide ? 0.1 : 0.2);
    ASSERT_EQ(nav->topViewController(), placement);
    screen = reopen();
    ASSERT_FALSE(left.expired()) << "the screen left is still on its way out";
    settle();
    ASSERT_TRUE(left.expired());
    ASSERT_TRUE(render()->pMakeupManager()) << "the new screen's render state stays";
    ASSERT_TRUE(render()->pRenderParams());
    EXPECT_FLOAT_EQ(param().faceBeauty.whiteValue, 1);
    EXPECT_FLOAT_EQ(render()->pRenderParams()->whiteFaceValue(), 1);
    open(bar()->mainBar->beautyBtn);
    bar()->slider->setValue(60);
    bar()->sliderValueDidChange(true);
    EXPECT_FLOAT_EQ(render()->pRenderParams()->whiteFaceValue(), 60) << "whitening still reaches the render";
    auto saved = save();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), CGSizeMake(kCutW, kCutH));
    const Px person = pixel(saved, CGRectGetMidX(personBox), CGRectGetMidY(personBox));
    EXPECT_EQ(person.a, 255);
    EXPECT_FALSE(close(person, 255, 255, 255)) << "the photo, not the bare background";
    EXPECT_FALSE(close(person, 0, 0, 0)) << "the photo, not an empty frame";
    screen->dismissViewControllerAnimated(false, nullptr);
    driver.advance(1);
  }
}

TEST_F(EditScreen, EachPanelOpensAndCollapses) {
  settle();
  auto b = bar();
  struct Case {
    const char* name;
    std::shared_ptr<UIButton> function;
    std::shared_ptr<UIView> panel;
    std::shared_ptr<UIButton> close;
    bool slider;
    std::optional<Mode> mode;
    std::vector<std::string> clicks;  // on opening and closing
  } cases[] = {
      {"beauty", b->mainBar->beautyBtn, b->beautyBar, b->beautyBar->closeBtn, true, std::nullopt, {"主界面"}},
      {"makeup", b->mainBar->makeupBtn, b->makeupBar, b->makeupBar->closeBtn, false, std::nullopt, {"主界面"}},
      {"bgcolor", b->mainBar->bgcolorBtn, b->bgcolorBar, b->bgcolorBar->closeBtn, false, std::nullopt, {"主界面"}},
      {"sticker", b->mainBar->stickerBtn, b->stickerBar, b->stickerBar->closeBtn, false, Mode::sticker, {"服装", "主界面"}},
      {"paint", b->mainBar->paintBtn, b->paintBar, b->paintBar->closeBtn, true, Mode::paint, {"涂抹", "主界面"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = clicks().size();
    EXPECT_TRUE(inView(b->mainBar));
    open(c.function);
    EXPECT_TRUE(inView(c.panel));
    EXPECT_FALSE(inView(b->mainBar));
    EXPECT_EQ(!b->slider->isHidden(), c.slider);
    EXPECT_EQ(canvas()->editMode.value_or(Mode::none), c.mode.value_or(Mode::none));
    std::string why;
    driver.screenshot(out(std::string("edit_") + c.name + ".png"));  // to look at
    EXPECT_TRUE(UITestDriver::matchesGolden(driver.screenshotImage(),
                                            std::string(KALMORA_TESTDATA) + "/golden/edit_" + c.name + ".png", &why))
        << why;
    driver.tap(c.close);
    driver.advance(0.5);
    EXPECT_TRUE(inView(b->mainBar));
    EXPECT_FALSE(inView(c.panel));
    EXPECT_TRUE(b->slider->isHidden());
    EXPECT_EQ(canvas()->editMode.value_or(Mode::none), Mode::none);
    const auto all = clicks();
    EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()), c.clicks);
  }
  // A touch on the bar's bare strip (the slider is hidden) brings the main bar
  // back and tells the screen once.
  open(b->mainBar->makeupBtn);
  size_t before = clicks().size();
  driver.tap({100, onScreen(b).origin.y + 20});
  driver.advance(0.5);
  EXPECT_TRUE(inView(b->mainBar));
  EXPECT_EQ(clicks().size(), before + 1);
  // A touch on the grey around the photo closes an open panel; one on the photo does not.
  open(b->mainBar->bgcolorBtn);
  driver.tap(onPhoto(kCutW / 2, kCutH / 2));
  driver.advance(0.5);
  EXPECT_TRUE(inView(b->bgcolorBar));
  const CGRect area = onScreen(canvas());
  driver.tap({area.origin.x + 8, area.origin.y + 8});
  driver.advance(0.5);
  EXPECT_TRUE(inView(b->mainBar));
  EXPECT_FALSE(inView(b->bgcolorBar));
}

// The tool bar on a 375-point screen, 194 high: a 44-point strip with the
// slider and the compare button, then the content area with the main bar
// in view and the panels 200 below its top.
TEST_F(EditScreen, TheToolBarsStripAndBarsSitWhereTheyShould) {
  settle();
  auto b = bar();
  EXPECT_EQ(b->compareBtn->frame(), CGRectMake(375 - 18 - 44, 0, 44, 44));
  EXPECT_EQ(b->compareBtn->imageView()->bounds().size, CGSizeMake(34, 34));
  const CGRect s = b->slider->frame();
  EXPECT_NEAR(s.origin.x, 18, 1e-6);
  EXPECT_NEAR(CGRectGetMaxX(s), 375 - 80, 1e-6);
  EXPECT_NEAR(CGRectGetMidY(s), 22, 1e-6);
  // The layout solver leaves about a thousandth on these.
  auto same = [](CGRect a, CGRect b) {
    return std::fabs(a.origin.x - b.origin.x) < 0.01 && std::fabs(a.origin.y - b.origin.y) < 0.01 &&
           std::fabs(a.size.width - b.size.width) < 0.01 && std::fabs(a.size.height - b.size.height) < 0.01;
  };
  EXPECT_TRUE(same(b->contentView->frame(), CGRectMake(0, 44, 375, 150)));
  EXPECT_TRUE(same(b->mainBar->frame(), CGRectMake(0, 0, 375, 150)));
  for (const std::shared_ptr<UIView>& panel : std::initializer_list<std::shared_ptr<UIView>>{
           b->beautyBar, b->makeupBar, b->bgcolorBar, b->stickerBar, b->paintBar})
    EXPECT_TRUE(same(panel->frame(), CGRectMake(0, 200, 375, 150)));

  // Five buttons a fifth of the width wide, side by side, 10 above the middle.
  const auto& m = b->mainBar;
  const std::shared_ptr<UIButton> buttons[] = {m->beautyBtn, m->makeupBtn, m->bgcolorBtn, m->stickerBtn, m->paintBtn};
  const std::shared_ptr<UILabel> labels[] = {m->beautyL, m->makeupL, m->bgcolorL, m->stickerL, m->paintL};
  const char* texts[] = {"美颜", "美妆", "背景色", "服装", "擦除"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(texts[i]);
    const CGRect f = buttons[i]->frame();
    EXPECT_TRUE(same(f, CGRectMake(75 * i, 75 - 10 - 37.5, 75, 75)));
    EXPECT_EQ(buttons[i]->imageView()->bounds().size, CGSizeMake(25, 25));
    EXPECT_EQ(labels[i]->text(), texts[i]);
    const CGRect l = labels[i]->frame();
    EXPECT_NEAR(l.origin.x, f.origin.x, 0.01);
    EXPECT_NEAR(l.size.width, f.size.width, 0.01);
    EXPECT_NEAR(CGRectGetMaxY(l), CGRectGetMaxY(f), 0.01);
  }
}

TEST_F(EditScreen, AFunctionSlidesInOverFourTenthsOfASecond) {
  settle();
  auto b = bar();
  auto onScreenTop = [](const std::shared_ptr<UIView>& v) { return v->layer()->presentationLayer()->frame().origin.y; };
  driver.tap(b->mainBar->stickerBtn);
  driver.advance(0.2);
  EXPECT_GT(onScreenTop(b->stickerBar), 1);
  EXPECT_LT(onScreenTop(b->stickerBar), 199);
  driver.advance(0.16);
  EXPECT_GT(onScreenTop(b->stickerBar), 0.001) << "still moving";
  driver.advance(0.08);
  EXPECT_NEAR(onScreenTop(b->stickerBar), 0, 1e-3);
  EXPECT_NEAR(onScreenTop(b->mainBar), 200, 1e-3);
}

// During a drag the record takes the whole part of the slider's value, cut
// toward zero; the brush takes a third of it, not rounded.
TEST_F(EditScreen, TheSliderGivesTheWholePartAndTheBrushAThird) {
  settle();
  auto b = bar();
  open(b->mainBar->beautyBtn);
  b->slider->setValue(49.7);
  b->sliderValueDidChange(false);
  EXPECT_FLOAT_EQ(param().faceBeauty.whiteValue, 49);
  EXPECT_FLOAT_EQ(render()->pRenderParams()->whiteFaceValue(), 49);
  driver.tap(b->beautyBar->thinBtn);
  b->slider->setValue(20.9);
  b->sliderValueDidChange(false);
  EXPECT_FLOAT_EQ(param().faceBeauty.thinValue, 20);
  driver.tap(b->beautyBar->closeBtn);
  driver.advance(0.5);

  open(b->mainBar->makeupBtn);
  driver.tap(b->makeupBar->makeup1Btn);
  b->slider->setValue(40.9);
  b->sliderValueDidChange(false);
  EXPECT_EQ(param().makeup.makeupValue, 40);
  EXPECT_EQ(render()->pRenderParams()->suitsValue(), 40);
  driver.tap(b->makeupBar->closeBtn);
  driver.advance(0.5);
  // Reopened, the makeup shows its last strength again.
  open(b->mainBar->beautyBtn);
  driver.tap(b->beautyBar->closeBtn);
  driver.advance(0.5);
  open(b->mainBar->makeupBtn);
  EXPECT_EQ(b->slider->value(), 40);
  EXPECT_FALSE(b->slider->isHidden());
  driver.tap(b->makeupBar->closeBtn);
  driver.advance(0.5);

  open(b->mainBar->paintBtn);
  b->slider->setValue(100);
  b->sliderValueDidChange(true);
  EXPECT_FLOAT_EQ(param().brush.brushSize, float(100.0 / 3));
  EXPECT_NEAR(canvas()->brushView->painterView()->paintWidth, 100.0 / 3, 1e-5);
}

TEST_F(EditScreen, ThePaintToolsSetTheBrushTypeAndThePaintMode) {
  settle();
  auto b = bar();
  open(b->mainBar->paintBtn);
  driver.tap(b->paintBar->eraserbtn);
  EXPECT_EQ(param().brush.brushType, BrushType::eraser) << "restoring erases the background paint";
  EXPECT_FALSE(canvas()->isPaintMode);
  driver.tap(b->paintBar->paintBtn);
  EXPECT_EQ(param().brush.brushType, BrushType::paint);
  EXPECT_TRUE(canvas()->isPaintMode);
}

// Only paint mode shows the still copy of the render. Back on the main bar
// and in sticker mode the canvas shows the live texture, and reading the
// whole photo back from GL there (a long turn on a large photo) is waste.
TEST_F(EditScreen, OnlyPaintModeReadsTheRenderBack) {
  settle();
  auto glCalls = [](const std::function<void()>& f) {
    const uint64_t before = kalmora::gl::glCallCount();
    f();
    return kalmora::gl::glCallCount() - before;
  };
  EXPECT_EQ(glCalls([&] { screen->toolBarDidSelectSticker(); }), 0u);
  EXPECT_EQ(canvas()->editMode, Mode::sticker);
  EXPECT_EQ(glCalls([&] { screen->toolBarDidReturnToMain(); }), 0u);
  EXPECT_EQ(canvas()->editMode, Mode::none);
  EXPECT_GT(glCalls([&] { screen->toolBarDidSelectPaint(); }), 0u);
  EXPECT_EQ(canvas()->editMode, Mode::paint);
  EXPECT_TRUE(canvas()->brushView->renderImageView()->image()) << "paint mode shows the still copy";
}

TEST_F(EditScreen, TheSliderReachesTheRecordAndTheRender) {
  settle();
  open(bar()->mainBar->beautyBtn);
  EXPECT_EQ(bar()->slider->value(), 1) << "whitening starts at the first render's 1";
  EXPECT_EQ(bar()->slider->minimumValue(), 0);
  EXPECT_EQ(bar()->slider->maximumValue(), 100);
  EXPECT_FALSE(bar()->slider->showDefaultValueIndicator());
  struct Case {
    std::shared_ptr<UIButton> function;
    float KVRFaceBeautyModel::*field;
    float (RenderParams::*rendered)() const;
    double fraction;
  } cases[] = {{bar()->beautyBar->whiteBtn, &KVRFaceBeautyModel::whiteValue, &RenderParams::whiteFaceValue, 0.6},
               {bar()->beautyBar->smoothBtn, &KVRFaceBeautyModel::smoothValue, &RenderParams::smoothFaceValue, 0.6},
               {bar()->beautyBar->thinBtn, &KVRFaceBeautyModel::thinValue, &RenderParams::thinFaceValue, 0.4}};
  for (const auto& c : cases) {
    driver.tap(c.function);
    slideTo(c.fraction);
    const double v = bar()->slider->value();
    EXPECT_NEAR(v, c.fraction * 100, 2);
    EXPECT_EQ(v, std::round(v)) << "the end of a drag snaps to a whole number";
    EXPECT_FLOAT_EQ(param().faceBeauty.*c.field, float(v));
    EXPECT_FLOAT_EQ((render()->pRenderParams().get()->*c.rendered)(), float(v));
  }
  // Back on whitening, the slider shows its value again.
  driver.tap(bar()->beautyBar->whiteBtn);
  EXPECT_FLOAT_EQ(float(bar()->slider->value()), param().faceBeauty.whiteValue);

  // The brush: three times its size on the slider; a move sizes the dot.
  driver.tap(bar()->beautyBar->closeBtn);
  driver.advance(0.5);
  open(bar()->mainBar->paintBtn);
  EXPECT_EQ(bar()->slider->value(), 36);
  slideTo(0.9);
  EXPECT_FLOAT_EQ(param().brush.brushSize, float(bar()->slider->value() / 3));
  EXPECT_NEAR(canvas()->brushView->painterView()->paintWidth, param().brush.brushSize, 1e-5);
  EXPECT_TRUE(canvas()->brushView->redFlag()->isHidden()) << "the dot hides when the slider is let go";
}

TEST_F(EditScreen, AMakeupSuitReachesTheRender) {
  settle();
  open(bar()->mainBar->makeupBtn);
  EXPECT_TRUE(bar()->slider->isHidden()) << "no makeup at the start";
  driver.tap(bar()->makeupBar->makeup2Btn);
  EXPECT_EQ(param().makeup.makeupType, KVREditMakeuptype::makeup2);
  EXPECT_EQ(param().makeup.makeupValue, 75);
  EXPECT_EQ(render()->pRenderParams()->suitsIndex(), 2);
  EXPECT_EQ(render()->pRenderParams()->suitsValue(), 75);
  EXPECT_FALSE(bar()->slider->isHidden());
  EXPECT_EQ(bar()->slider->value(), 75);
  slideTo(0.4);
  EXPECT_EQ(param().makeup.makeupValue, int64_t(bar()->slider->value()));
  EXPECT_EQ(render()->pRenderParams()->suitsValue(), int32_t(bar()->slider->value()));
  driver.tap(bar()->makeupBar->makeupNontBtn);
  EXPECT_EQ(param().makeup.makeupType, KVREditMakeuptype::none);
  EXPECT_EQ(render()->pRenderParams()->suitsIndex(), 0);
  EXPECT_TRUE(bar()->slider->isHidden());
}

TEST_F(EditScreen, ABackgroundPairChangesTheCanvas) {
  settle();
  open(bar()->mainBar->bgcolorBtn);
  auto swatch = bar()->bgcolorBar->collectionView->cellForItemAtIndexPath({0, 2});
  ASSERT_TRUE(swatch);
  driver.tap(swatch);
  // The photo's top corner is transparent: the background shows there.
  const CGPoint corner = onPhoto(6, 6);
  const auto shot = driver.screenshotImage();
  const double scale = 2;
  EXPECT_TRUE(close(pixel(shot, corner.x * scale, corner.y * scale), 0x40, 0x8e, 0xdb));
  EXPECT_TRUE(close(pixel(canvas()->bgColor, 2, 2), 0x40, 0x8e, 0xdb));
  EXPECT_EQ(param().bgColor, (KVRBGColor{"ffffff", "ffffff"})) << "the fresh screen's pair stays in the record";
}

TEST_F(EditScreen, AStickerIsPlacedDraggedAndPinchedByRelativeGeometry) {
  settle();
  open(bar()->mainBar->stickerBtn);
  auto male1 = driver.findByLabel("male_1");
  ASSERT_TRUE(male1);
  driver.tap(male1);
  auto sticker = canvas()->stickerImageView;
  ASSERT_TRUE(sticker->image());
  EXPECT_EQ(param().sticker.stickName, "male_1");
  const CGSize P = canvas()->brushView->bounds().size;
  auto expectGeometry = [&](double scale, double x, double y) {
    EXPECT_NEAR(sticker->bounds().size.width, P.width * scale, 1e-3);
    EXPECT_NEAR(sticker->bounds().size.height / sticker->bounds().size.width,
                sticker->image()->size().height / sticker->image()->size().width, 1e-6);
    EXPECT_NEAR(sticker->center().x, P.width * x, 1e-3);
    EXPECT_NEAR(sticker->center().y, P.height * y, 1e-3);
  };
  expectGeometry(1.1, 0.5, 0.85);

  // One finger moves it: the centre is kept as fractions of the photo area.
  const CGPoint at = onPhoto(kCutW / 2, kCutH * 0.8);
  driver.drag({at, {at.x + 15, at.y - 10}, {at.x + 30, at.y - 40}}, 0.5);
  EXPECT_NEAR(param().sticker.centerX, 0.5 + 30 / P.width, 0.02);
  EXPECT_NEAR(param().sticker.centerY, 0.85 - 40 / P.height, 0.02);
  EXPECT_FLOAT_EQ(param().sticker.centerX, canvas()->stickerX);
  expectGeometry(1.1, param().sticker.centerX, param().sticker.centerY);
  // Two fingers scale it, within 0.3 and 3.
  struct Pinch {
    double from, to, expected;
  } pinches[] = {{100, 150, 1.65}, {40, 200, 3}, {200, 10, 0.3}};
  for (const auto& p : pinches) {
    driver.pinch(onPhoto(kCutW / 2, kCutH / 2), p.from, p.to);
    driver.advance(0.2);
    EXPECT_NEAR(param().sticker.scale, p.expected, 0.05) << p.from << "→" << p.to;
    EXPECT_FLOAT_EQ(canvas()->stickerScale, param().sticker.scale);
    expectGeometry(canvas()->stickerScale, canvas()->stickerX, canvas()->stickerY);
  }
  driver.screenshot(out("edit_sticker_moved.png"));  // to look at
  // Cancel removes it; gestures then do nothing.
  driver.tap(bar()->stickerBar->cancelBtn);
  EXPECT_FALSE(sticker->image());
  const float x = canvas()->stickerX;
  driver.drag({at, {at.x + 40, at.y}}, 0.3);
  EXPECT_FLOAT_EQ(canvas()->stickerX, x);
}

TEST_F(EditScreen, StrokesChangeTheMaskWhereTheFingerWentAndNowhereElse) {
  settle();
  open(bar()->mainBar->paintBtn);
  auto brushView = canvas()->brushView;
  EXPECT_FALSE(brushView->renderImageView()->isHidden()) << "paint mode shows a still copy";
  EXPECT_TRUE(brushView->renderTextureView()->isHidden());
  auto painter = brushView->painterView();
  const double w = painter->bounds().size.width, h = painter->bounds().size.height;
  auto alphaAt = [&](const std::vector<uint8_t>& px, double x, double y) {
    return px[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3];
  };
  // Erase (the tool at the start) across the middle of the photo.
  const CGPoint a = canvas()->brushView->convertPointToView({w * 0.2, h * 0.5}, nullptr);
  const CGPoint b = canvas()->brushView->convertPointToView({w * 0.8, h * 0.5}, nullptr);
  driver.drag({a, b}, 0.5);
  auto px = rgba(painter->snapImage());
  EXPECT_EQ(alphaAt(px, w * 0.5, h * 0.5), 0);
  EXPECT_EQ(alphaAt(px, w * 0.5, h * 0.5 + 4), 0) << "12 points wide";
  EXPECT_EQ(alphaAt(px, w * 0.5, h * 0.5 + 12), 255);
  EXPECT_EQ(alphaAt(px, w * 0.1, h * 0.5), 255);
  size_t cleared = 0;
  for (size_t i = 3; i < px.size(); i += 4) cleared += px[i] == 0;
  EXPECT_NEAR(double(cleared), w * 0.6 * 12, w * 0.6 * 4) << "only along the stroke";
  // Restore over the left half of it.
  driver.tap(bar()->paintBar->eraserbtn);
  EXPECT_EQ(param().brush.brushType, BrushType::eraser);
  driver.drag({a, canvas()->brushView->convertPointToView({w * 0.5, h * 0.5}, nullptr)}, 0.4);
  px = rgba(painter->snapImage());
  EXPECT_EQ(alphaAt(px, w * 0.35, h * 0.5), 255);
  EXPECT_EQ(alphaAt(px, w * 0.7, h * 0.5), 0);
  // The screen shows the background (white) through the erased line.
  const auto shot = driver.screenshotImage();
  const CGPoint seen = canvas()->brushView->convertPointToView({w * 0.7, h * 0.5}, nullptr);
  const Px bg = pixel(shot, seen.x * 2, seen.y * 2);
  EXPECT_TRUE(close(bg, 255, 255, 255)) << bg.r << "," << bg.g << "," << bg.b << " at " << seen.x << "," << seen.y;
  driver.screenshot(out("edit_strokes.png"));  // to look at
}

TEST_F(EditScreen, CompareShowsTheUneditedPhotoWhileHeld) {
  settle();
  auto compare = bar()->compareBtn;
  // However the touch goes (lifted on the button or off it, or taken away
  // by the system), the edit shows again.
  enum class Finish { inside, outside, cancelled };
  for (Finish finish : {Finish::inside, Finish::outside, Finish::cancelled}) {
    SCOPED_TRACE(int(finish));
    UIEventInjector finger;
    finger.begin({driver.screenCenterOf(compare)});
    driver.runUntilIdle();
    EXPECT_TRUE(canvas()->brushView->isHidden());
    EXPECT_FALSE(canvas()->originalImageView->isHidden());
    EXPECT_EQ(canvas()->originalImageView->image(), cut);
    if (finish == Finish::outside) finger.move({{40, 300}});
    if (finish == Finish::cancelled)
      finger.cancel();
    else
      finger.end();
    driver.runUntilIdle();
    EXPECT_FALSE(canvas()->brushView->isHidden());
    EXPECT_TRUE(canvas()->originalImageView->isHidden());
  }
}

TEST_F(EditScreen, SaveComposesThePhotosSizeAndPresentsTheSheet) {
  settle();
  open(bar()->mainBar->bgcolorBtn);
  driver.tap(bar()->bgcolorBar->collectionView->cellForItemAtIndexPath({0, 1}));  // red
  driver.tap(bar()->bgcolorBar->closeBtn);
  driver.advance(0.5);
  open(bar()->mainBar->stickerBtn);
  driver.tap(driver.findByLabel("male_1"));
  // Two quick taps make one export and one sheet.
  driver.tap(screen->doneBtn());
  driver.tap(screen->doneBtn());
  driver.advance(1);
  auto sheet = saveSheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(screen->presentedViewController() ? 1 : 0, 1);
  auto image = sheet->image();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), CGSizeMake(kCutW, kCutH));
  EXPECT_EQ(image->scale(), 1);
  EXPECT_EQ(sheet->product(), product);
  UITestDriver::writePNG(image, out("edit_saved.png"));  // to look at
  // Background where the photo is transparent, the photo itself, the sticker.
  EXPECT_TRUE(close(pixel(image, 3, 3), 255, 0, 0));
  const Px face = pixel(image, CGRectGetMidX(personBox), CGRectGetMidY(personBox));
  EXPECT_FALSE(close(face, 255, 0, 0));
  EXPECT_EQ(face.a, 255);
  // The sticker's centre: 85 % down the middle line, a dark suit there.
  const Px suit = pixel(image, kCutW / 2 + kCutW * 0.3, kCutH * 0.9);
  EXPECT_TRUE(close(suit, 0x1f, 0x2a, 0x3a, 30)) << suit.r << "," << suit.g << "," << suit.b;
  std::vector<std::string> saves;
  for (auto& c : clicks())
    if (c == "保存") saves.push_back(c);
  EXPECT_EQ(saves.size(), 1u);
  EXPECT_FALSE(canvas()->stickerImageView->isHidden()) << "the sticker shows again on the screen";
  EXPECT_FALSE(canvas()->brushView->renderTextureView()->isHidden()) << "back on the live texture";
}

// "下一步" of the placement and "保存" here sit at the same place on the bar: a
// double tap on the one lands on the other as this screen slides in. Only a
// tap once the screen has appeared saves.
TEST_F(EditScreen, ASaveTapWhileTheScreenSlidesInDoesNothing) {
  nav->popViewControllerAnimated(false);
  driver.runUntilIdle();
  screen = newScreen();
  nav->pushViewController(screen, true);
  driver.advance(0.1);
  const CGPoint at = centre(screen->doneBtn()->convertRectToView(screen->doneBtn()->bounds(), nullptr));
  driver.tap(at);
  driver.advance(1);
  EXPECT_FALSE(screen->presentedViewController());
  EXPECT_FALSE(saveSheet());
  settle();
  driver.tap(at);
  driver.advance(1);
  EXPECT_TRUE(saveSheet()) << "shown, it saves";
}

TEST_F(EditScreen, SavingAgainComposesAfresh) {
  settle();
  auto first = save();
  ASSERT_TRUE(first);
  EXPECT_TRUE(close(pixel(first, 3, 3), 255, 255, 255)) << "white background without a choice";
  // Close the sheet, make a change, save again.
  screen->dismissViewControllerAnimated(false, nullptr);
  driver.advance(1);
  open(bar()->mainBar->paintBtn);
  auto painter = canvas()->brushView->painterView();
  const CGSize ps = painter->bounds().size;
  const CGPoint mid = canvas()->brushView->convertPointToView({ps.width / 2, ps.height * 0.6}, nullptr);
  driver.drag({mid, {mid.x + 40, mid.y}}, 0.3);
  // Saved with the paint function open: afterwards the live texture shows.
  auto second = save();
  EXPECT_FALSE(canvas()->brushView->renderTextureView()->isHidden());
  EXPECT_TRUE(canvas()->brushView->renderImageView()->isHidden());
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->size(), CGSizeMake(kCutW, kCutH));
  // Where the stroke erased the photo the background shows in the result.
  const Px erased = pixel(second, kCutW / 2 + 8, kCutH * 0.6);
  EXPECT_TRUE(close(erased, 255, 255, 255)) << erased.r << "," << erased.g << "," << erased.b;
  EXPECT_FALSE(close(pixel(first, kCutW / 2 + 8, kCutH * 0.6), 255, 255, 255));
}

}  // namespace
