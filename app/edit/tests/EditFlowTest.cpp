// What a quick or restless user does on the edit screen: choices made
// before the first render, a slider dragged back and forth, makeup tapped
// in a burst, every background in a row, compare held while panels change,
// save and back at once, and the screen opened again after leaving it. The
// photo shown and saved is what the last choices ask, and nothing of an
// earlier choice or visit.
#include "app/edit/tests/EditDriving.h"
#include "app/edit/tests/EditScreenFixture.h"
#include "app/edit/widgets/KVRBGColor.h"
#include "platform/ui/UIEventInjection.h"

namespace {

class EditFlow : public EditScreenTest {
 protected:
  void collapse(const std::shared_ptr<UIButton>& closeBtn) {
    driver.tap(closeBtn);
    driver.advance(0.5);
  }
  // The screen's pixels over the painting canvas, at screen scale.
  std::vector<uint8_t> shownPhoto(size_t* width) {
    auto shot = driver.screenshotImage();
    const auto px = rgba(shot);
    const size_t sw = CGImageGetWidth(shot->CGImage());
    const double scale = double(sw) / shot->size().width;
    const CGRect r = onScreen(canvas()->brushView);
    const size_t x0 = size_t(std::ceil(r.origin.x * scale)), y0 = size_t(std::ceil(r.origin.y * scale));
    const size_t w = size_t(r.size.width * scale) - 2, h = size_t(r.size.height * scale) - 2;
    std::vector<uint8_t> out;
    out.reserve(w * h * 4);
    for (size_t y = 0; y < h; ++y)
      out.insert(out.end(), px.begin() + long(((y0 + y) * sw + x0) * 4), px.begin() + long(((y0 + y) * sw + x0 + w) * 4));
    *width = w;
    return out;
  }
  // How many pixels of two same-sized pictures differ by more than a few levels.
  static size_t differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance = 3) {
    if (a.size() != b.size()) return std::max(a.size(), b.size()) / 4;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i += 4)
      n += std::abs(a[i] - b[i]) > tolerance || std::abs(a[i + 1] - b[i + 1]) > tolerance ||
           std::abs(a[i + 2] - b[i + 2]) > tolerance;
    return n;
  }
  // The slider dragged through several values without letting go, then released.
  void dragThrough(const std::vector<double>& values, double seconds = 0.6) {
    auto s = bar()->slider;
    const auto& track = s->mSliderView();
    const CGRect t = track->convertRectToView(track->bounds(), nullptr);
    auto x = [&](double v) { return t.origin.x + t.size.width * v / 100; };
    const double y = CGRectGetMidY(t);
    std::vector<CGPoint> path{{x(s->value()), y}};
    for (double v : values) path.push_back({x(v), y});
    driver.drag(path, seconds, 3);
  }
};

// Touches reach the screen under the first render's spinner. A whitening
// chosen then is what the slider, the record and the render keep once the
// first render has run; the beauty panel opened without a move shows the
// start value the first render gives.
TEST_F(EditFlow, BeautyChosenBeforeTheFirstRenderIsKept) {
  const struct {
    const char* name;
    std::optional<double> whitening;  // slid to, before the first render
    double expected;
  } cases[] = {{"slid to 60", 60, 60}, {"slid to 1", 1, 1}, {"opened, not moved", std::nullopt, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (screen != nav->topViewController()) {
      nav->popViewControllerAnimated(false);
      screen = newScreen();
      nav->pushViewController(screen, false);
      driver.runUntilIdle();
    }
    driver.advance(0.2);
    open(bar()->mainBar->beautyBtn);
    if (c.whitening) EditDriving_slideTo(driver, bar()->slider, *c.whitening);
    ASSERT_TRUE(ProgressHUD::isVisible()) << "the first render is still to come";
    settle();
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_EQ(bar()->slider->value(), c.expected);
    EXPECT_FLOAT_EQ(param().faceBeauty.whiteValue, float(c.expected));
    EXPECT_FLOAT_EQ(render()->pRenderParams()->whiteFaceValue(), float(c.expected));
    EXPECT_EQ(canvas()->renderTid, render()->latestTid());
    screen = nullptr;
  }
}

// Dragged fast back and forth and let go: everything holds the value let go
// at, and the photo on the screen is the one a single move to it gives.
TEST_F(EditFlow, ASliderDraggedBackAndForthShowsTheValueLetGoAt) {
  settle();
  open(bar()->mainBar->beautyBtn);
  struct Case {
    const char* name;
    std::shared_ptr<UIButton> KVRBeautySelectPannel::*function;
    float KVRFaceBeautyModel::*field;
    float (RenderParams::*rendered)() const;
    std::vector<double> path;
  } cases[] = {
      {"white", &KVRBeautySelectPannel::whiteBtn, &KVRFaceBeautyModel::whiteValue, &RenderParams::whiteFaceValue,
       {90, 5, 100, 0, 80, 20, 35}},
      {"smooth", &KVRBeautySelectPannel::smoothBtn, &KVRFaceBeautyModel::smoothValue, &RenderParams::smoothFaceValue,
       {100, 0, 100, 10, 70}},
      {"thin", &KVRBeautySelectPannel::thinBtn, &KVRFaceBeautyModel::thinValue, &RenderParams::thinFaceValue,
       {100, 0, 60, 100, 45}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    driver.tap(bar()->beautyBar.get()->*c.function);
    dragThrough(c.path, 0.3);
    const double v = bar()->slider->value();
    EXPECT_NEAR(v, c.path.back(), 1.5);
    EXPECT_FLOAT_EQ(param().faceBeauty.*c.field, float(v));
    EXPECT_FLOAT_EQ((render()->pRenderParams().get()->*c.rendered)(), float(v));
    EXPECT_EQ(canvas()->renderTid, render()->latestTid());
  }
  size_t w = 0;
  const auto dragged = shownPhoto(&w);
  // The same values set in one move each, on a screen opened afresh.
  const auto values = param().faceBeauty;
  nav->popViewControllerAnimated(false);
  screen = nullptr;
  driver.runUntilIdle();
  screen = newScreen();
  nav->pushViewController(screen, false);
  settle();
  open(bar()->mainBar->beautyBtn);
  for (const auto& c : cases) {
    ASSERT_TRUE(driver.tap(bar()->beautyBar.get()->*c.function));
    bar()->slider->setValue(double(values.*c.field));
    bar()->sliderValueDidChange(true);
  }
  size_t w2 = 0;
  const auto direct = shownPhoto(&w2);
  ASSERT_EQ(w, w2);
  // A few levels along the thinned jaw line are the library's own and not seen.
  EXPECT_EQ(differing(dragged, direct, 8), 0u);
}

// Makeup tapped in a burst (one item twice, then another): the last item at
// its starting strength is what the record, the slider and the render hold,
// and the photo is the one that item alone gives.
TEST_F(EditFlow, MakeupTappedInABurstEndsOnTheLastItem) {
  settle();
  size_t w = 0;
  open(bar()->mainBar->makeupBtn);
  const auto& m = bar()->makeupBar;
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<UIButton>> taps;
    KVREditMakeuptype type;
  } cases[] = {
      {"1, 1, 2", {m->makeup1Btn, m->makeup1Btn, m->makeup2Btn}, KVREditMakeuptype::makeup2},
      {"3, 1, 3", {m->makeup3Btn, m->makeup1Btn, m->makeup3Btn}, KVREditMakeuptype::makeup3},
      {"2, none, 1", {m->makeup2Btn, m->makeupNontBtn, m->makeup1Btn}, KVREditMakeuptype::makeup1},
      {"1, 2, none", {m->makeup1Btn, m->makeup2Btn, m->makeupNontBtn}, KVREditMakeuptype::none},
  };
  std::map<int, std::vector<uint8_t>> alone;  // the photo with each item chosen on its own
  for (const auto& [type, button] : {std::pair{0, m->makeupNontBtn}, {1, m->makeup1Btn}, {2, m->makeup2Btn},
                                     {3, m->makeup3Btn}}) {
    driver.tap(m->makeupNontBtn);
    driver.tap(button);
    alone[type] = shownPhoto(&w);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Slid away from the start first, so that a kept strength would show.
    driver.tap(m->makeup2Btn);
    bar()->slider->setValue(20);
    bar()->sliderValueDidChange(true);
    UIEventInjector finger;
    for (const auto& b : c.taps) {
      finger.begin({driver.screenCenterOf(b)});
      finger.end();
    }
    driver.runUntilIdle();
    EXPECT_EQ(param().makeup.makeupType, c.type);
    EXPECT_EQ(render()->pRenderParams()->suitsIndex(), int(c.type));
    const bool any = c.type != KVREditMakeuptype::none;
    EXPECT_EQ(bar()->slider->isHidden(), !any);
    if (any) {
      EXPECT_EQ(param().makeup.makeupValue, 75);
      EXPECT_EQ(render()->pRenderParams()->suitsValue(), 75);
      EXPECT_EQ(bar()->slider->value(), 75);
    }
    EXPECT_EQ(differing(shownPhoto(&w), alone[int(c.type)]), 0u);
  }
}

// Every background in a row, quickly: the canvas and the saved photo have
// the last one, with nothing of those before.
TEST_F(EditFlow, EveryBackgroundInARowEndsOnTheLast) {
  settle();
  open(bar()->mainBar->bgcolorBtn);
  auto strip = bar()->bgcolorBar->collectionView;
  const auto table = KVRColorSelectPannel::colorTable();
  // Through the whole table and back to the second swatch (a plain red).
  std::vector<NSIndexPath> order;
  for (size_t s = 0; s < table.size(); ++s)
    for (size_t i = 0; i < table[s].size(); ++i) order.push_back({long(s), long(i)});
  order.push_back({0, 1});
  for (const auto& ip : order) {
    strip->scrollToItemAtIndexPath(ip, UICollectionViewScrollPositionCenteredHorizontally, false);
    driver.runUntilIdle();
    auto cell = strip->cellForItemAtIndexPath(ip);
    ASSERT_TRUE(cell) << ip.section << "," << ip.item;
    UIEventInjector finger;
    finger.begin({driver.screenCenterOf(cell)});
    finger.end();
  }
  driver.runUntilIdle();
  ASSERT_TRUE(bar()->bgcolorBar->selectedColor);
  EXPECT_EQ(*bar()->bgcolorBar->selectedColor, (KVRBGColor{"ff0000", "ff0000"}));
  const Px shown = at(rgba(driver.screenshotImage()), size_t(375 * 2), onPhoto(0.01, 0.01).x * 2,
                      onPhoto(0.01, 0.01).y * 2);
  EXPECT_TRUE(close(shown, {255, 0, 0, 255}, 4)) << str(shown);
  auto saved = save();
  ASSERT_TRUE(saved);
  const auto px = rgba(saved);
  const size_t w = size_t(kCutW);
  for (double x : {2.0, kCutW - 3})
    for (double y : {2.0, kCutH * 0.3}) {
      const Px p = at(px, w, x, y);
      EXPECT_TRUE(close(p, {255, 0, 0, 255}, 4)) << x << "," << y << ": " << str(p);
    }
}

// Compare held with one finger while the other opens and closes panels and
// moves a beauty slider: the unedited photo shows until it is let go, then
// the edit, as it is now.
TEST_F(EditFlow, CompareHeldWhilePanelsChange) {
  settle();
  size_t w = 0;
  const auto edited = [&] {
    return shownPhoto(&w);
  };
  UIEventInjector hold;
  hold.begin({driver.screenCenterOf(bar()->compareBtn)});
  driver.runUntilIdle();
  const auto original = edited();
  open(bar()->mainBar->beautyBtn);
  bar()->slider->setValue(100);
  bar()->sliderValueDidChange(true);
  collapse(bar()->beautyBar->closeBtn);
  open(bar()->mainBar->paintBtn);
  EXPECT_TRUE(canvas()->brushView->isHidden()) << "still comparing";
  EXPECT_FALSE(canvas()->originalImageView->isHidden());
  EXPECT_EQ(differing(edited(), original), 0u);
  collapse(bar()->paintBar->closeBtn);
  open(bar()->mainBar->stickerBtn);
  EXPECT_TRUE(canvas()->brushView->isHidden()) << "still comparing";
  EXPECT_EQ(differing(edited(), original), 0u);
  hold.end();
  driver.runUntilIdle();
  EXPECT_FALSE(canvas()->brushView->isHidden());
  EXPECT_TRUE(canvas()->originalImageView->isHidden());
  const auto afterwards = edited();
  EXPECT_GT(differing(afterwards, original), afterwards.size() / 4 / 10) << "whitening 100 shows";
  EXPECT_EQ(canvas()->renderTid, render()->latestTid());
}

// Save and back tapped at once: the screen goes, and no save sheet comes up
// over the screen gone back to.
TEST_F(EditFlow, SaveAndBackAtOnceLeaveWithoutASheet) {
  settle();
  std::weak_ptr<KVREditViewController> left = screen;
  UIEventInjector fingers;
  fingers.begin({driver.screenCenterOf(screen->doneBtn()), driver.screenCenterOf(screen->fakeNav()->leftButton())});
  fingers.end();
  screen = nullptr;
  driver.advance(1);
  size_t saves = 0;
  for (const auto& e : events()) saves += e.name == "click_event" && e.params.at("value") == "保存";
  EXPECT_EQ(saves, 1u) << "the save tap was taken";
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_FALSE(saveSheet());
  EXPECT_FALSE(nav->presentedViewController());
  EXPECT_FALSE(ProgressHUD::isVisible());
  EXPECT_TRUE(left.expired());
}

// A stroke under way while the other hand taps back: the loupe goes with
// the finger, the main window is the key one again, and the screen goes.
TEST_F(EditFlow, BackDuringAStrokeLeavesNoLoupeBehind) {
  settle();
  open(bar()->mainBar->paintBtn);
  std::weak_ptr<KVREditViewController> left = screen;
  UIEventInjector stroke;
  stroke.begin({onPhoto(0.3, 0.5)});
  stroke.move({onPhoto(0.4, 0.5)});
  driver.runUntilIdle();
  ASSERT_EQ(UIApplication::sharedApplication()->windows().size(), 2u) << "the loupe shows";
  driver.tap(driver.screenCenterOf(screen->fakeNav()->leftButton()));
  screen = nullptr;
  driver.advance(0.2);
  stroke.move({{100, 400}});
  driver.advance(0.5);
  stroke.end();
  driver.advance(1);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(UIApplication::sharedApplication()->windows().size(), 1u);
  EXPECT_EQ(UIApplication::sharedApplication()->keyWindow(), window);
  EXPECT_TRUE(left.expired());
}

// The screen opened a second time starts afresh, whatever the first visit
// chose: the same photo saved untouched is the same picture.
TEST_F(EditFlow, ASecondVisitStartsAfresh) {
  settle();
  auto first = save();
  ASSERT_TRUE(first);
  closeSheet();
  // Every choice the screen has.
  open(bar()->mainBar->beautyBtn);
  for (const auto& b : {bar()->beautyBar->whiteBtn, bar()->beautyBar->smoothBtn, bar()->beautyBar->thinBtn}) {
    driver.tap(b);
    bar()->slider->setValue(90);
    bar()->sliderValueDidChange(true);
  }
  collapse(bar()->beautyBar->closeBtn);
  open(bar()->mainBar->makeupBtn);
  driver.tap(bar()->makeupBar->makeup3Btn);
  collapse(bar()->makeupBar->closeBtn);
  open(bar()->mainBar->bgcolorBtn);
  driver.tap(bar()->bgcolorBar->collectionView->cellForItemAtIndexPath({0, 1}));
  collapse(bar()->bgcolorBar->closeBtn);
  open(bar()->mainBar->stickerBtn);
  driver.tap(driver.findByLabel("male_1"));
  collapse(bar()->stickerBar->closeBtn);
  open(bar()->mainBar->paintBtn);
  driver.drag({onPhoto(0.2, 0.4), onPhoto(0.8, 0.4)}, 0.4);
  bar()->slider->setValue(90);
  bar()->sliderValueDidChange(true);
  auto edited = save();
  ASSERT_TRUE(edited);
  closeSheet();

  // Back, and on again.
  driver.tap(screen->fakeNav()->leftButton());
  driver.advance(1);
  std::weak_ptr<KVREditViewController> left = screen;
  screen = nullptr;
  driver.advance(1);
  ASSERT_TRUE(left.expired());
  screen = newScreen();
  nav->pushViewController(screen, true);
  driver.advance(0.6);
  settle();
  const auto& p = param();
  EXPECT_FLOAT_EQ(p.faceBeauty.whiteValue, 1);
  EXPECT_FLOAT_EQ(p.faceBeauty.smoothValue, 0);
  EXPECT_FLOAT_EQ(p.faceBeauty.thinValue, 0);
  EXPECT_EQ(p.makeup.makeupType, KVREditMakeuptype::none);
  EXPECT_TRUE(p.sticker.stickName.empty());
  const auto& r = *render()->pRenderParams();
  EXPECT_FLOAT_EQ(r.whiteFaceValue(), 1);
  EXPECT_FLOAT_EQ(r.smoothFaceValue(), 0);
  EXPECT_FLOAT_EQ(r.thinFaceValue(), 0);
  EXPECT_EQ(r.suitsIndex(), 0);
  EXPECT_FALSE(canvas()->stickerImageView->image());
  open(bar()->mainBar->beautyBtn);
  EXPECT_EQ(bar()->slider->value(), 1);
  collapse(bar()->beautyBar->closeBtn);
  open(bar()->mainBar->paintBtn);
  EXPECT_EQ(bar()->slider->value(), 36) << "the brush at its starting size";
  collapse(bar()->paintBar->closeBtn);
  auto again = save();
  ASSERT_TRUE(again);
  UITestDriver::writePNG(edited, out("edit_flow_first_visit.png"));  // to look at
  UITestDriver::writePNG(again, out("edit_flow_second_visit.png"));  // to look at
  EXPECT_EQ(differing(rgba(again), rgba(first)), 0u) << "as the first visit's photo before any change";
}

// Back to the placement and on with another photo (another size): the
// screen, the render and the saved photo are of the new one only.
TEST_F(EditFlow, ASecondVisitWithAnotherPhotoShowsOnlyThatOne) {
  settle();
  open(bar()->mainBar->makeupBtn);
  driver.tap(bar()->makeupBar->makeup2Btn);
  collapse(bar()->makeupBar->closeBtn);
  ASSERT_TRUE(save());
  closeSheet();
  driver.tap(screen->fakeNav()->leftButton());
  screen = nullptr;
  driver.advance(1);
  // A grey card, 300 × 400, with the same face points (they are relative).
  cut = solid({300, 400}, UIColor::colorWithRed(0.5, 0.5, 0.5, 1));
  matte = solid({300, 400}, UIColor::whiteColor());
  auto f = QVUFaceFeature::initWithImageSize({300, 400});
  f->setFaceRect(CGRectMake(100, 100, 100, 120));
  f->setAllOrgPointNumbers(face->allOrgPointNumbers());
  face = f;
  screen = newScreen();
  nav->pushViewController(screen, true);
  driver.advance(0.6);
  settle();
  EXPECT_EQ(param().makeup.makeupType, KVREditMakeuptype::none);
  EXPECT_EQ(render()->pRenderParams()->suitsIndex(), 0);
  EXPECT_EQ(render()->srcTexture()->width(), 300);
  EXPECT_EQ(render()->srcTexture()->height(), 400);
  const CGSize painter = canvas()->brushView->bounds().size;
  EXPECT_NEAR(painter.width / painter.height, 0.75, 1e-6);
  auto saved = save();
  ASSERT_TRUE(saved);
  UITestDriver::writePNG(saved, out("edit_flow_other_photo.png"));  // to look at
  ASSERT_EQ(saved->size(), CGSizeMake(300, 400));
  // Grey all over: whitening 1 on a card without skin, and nothing of the
  // astronaut or of the first visit's makeup.
  const auto px = rgba(saved);
  size_t off = 0;
  for (size_t i = 0; i < px.size(); i += 4) off += !close({px[i], px[i + 1], px[i + 2], 255}, {128, 128, 128, 255}, 12);
  EXPECT_EQ(off, 0u);
}

// Back and on again so fast that the screen left has not gone when the
// next one opens (it is still sliding out, or its first render is still to
// come): the next one's render has nothing of the choices made on the one
// left, and its photo is the one a visit without choices gives.
TEST_F(EditFlow, AScreenOpenedBeforeTheLastOneHasGoneStartsAfresh) {
  size_t w = 0;
  settle();
  const auto fresh = shownPhoto(&w);
  const struct {
    const char* name;
    bool settledFirst;  // the first render ran before the choices
    bool slide;         // the back slides, and the next screen comes during it
  } cases[] = {{"left during its slide-out", true, true}, {"left before its first render", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.settledFirst) settle();
    // Quick taps, each bar taken as soon as it is in place.
    driver.tap(bar()->mainBar->beautyBtn);
    driver.tap(bar()->beautyBar->smoothBtn);
    bar()->slider->setValue(80);
    bar()->sliderValueDidChange(true);
    driver.tap(bar()->beautyBar->closeBtn);
    driver.tap(bar()->mainBar->makeupBtn);
    driver.tap(bar()->makeupBar->makeup2Btn);
    ASSERT_EQ(render()->pRenderParams()->suitsIndex(), 2);
    ASSERT_FLOAT_EQ(render()->pRenderParams()->smoothFaceValue(), 80);
    std::weak_ptr<KVREditViewController> left = screen;
    screen = nullptr;
    nav->popViewControllerAnimated(c.slide);
    driver.advance(0.1);
    screen = newScreen();
    nav->pushViewController(screen, false);
    driver.runUntilIdle();
    ASSERT_FALSE(left.expired()) << "still on its way out";
    settle();
    ASSERT_TRUE(left.expired());
    const auto& r = *render()->pRenderParams();
    EXPECT_FLOAT_EQ(r.whiteFaceValue(), 1);
    EXPECT_FLOAT_EQ(r.smoothFaceValue(), 0);
    EXPECT_FLOAT_EQ(r.thinFaceValue(), 0);
    EXPECT_EQ(r.suitsIndex(), 0);
    EXPECT_EQ(r.suitsValue(), 0);
    size_t w2 = 0;
    const auto shown = shownPhoto(&w2);
    ASSERT_EQ(w, w2);
    EXPECT_EQ(differing(shown, fresh, 8), 0u);
    // The next round starts on a screen not yet rendered.
    nav->popViewControllerAnimated(false);
    screen = newScreen();
    nav->pushViewController(screen, false);
    driver.runUntilIdle();
  }
}

}  // namespace
