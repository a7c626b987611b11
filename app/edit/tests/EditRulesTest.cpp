// The edit screen's timings and numbers as the user meets them: when the
// first render runs (and that a screen left early keeps out of the next
// one's), that one save tap makes one export, where the sticker lands in the
// saved photo, and which face of a list the library gets.
#include "app/edit/tests/EditScreenFixture.h"
#include "app/render/tests/RecordingMakeupSDK.h"
#include "app/screens/KVRSaveViewController.h"
#include "platform/foundation/Dispatch.h"

namespace {

class EditRules : public EditScreenTest {};

// Loaded at 0: still busy and unwhitened at 1.4 s, whitened by 1 at 1.6 s.
TEST_F(EditRules, TheFirstRenderRunsOneAndAHalfSecondsAfterTheScreenLoads) {
  EXPECT_TRUE(bar()->slider->isHidden()) << "no function open yet";
  driver.advance(1.4);
  EXPECT_TRUE(ProgressHUD::isVisible());
  EXPECT_FLOAT_EQ(param().faceBeauty.whiteValue, 0);
  EXPECT_FLOAT_EQ(render()->pRenderParams()->whiteFaceValue(), 0);
  driver.advance(0.2);
  EXPECT_FALSE(ProgressHUD::isVisible());
  EXPECT_FLOAT_EQ(param().faceBeauty.whiteValue, 1);
  EXPECT_FLOAT_EQ(render()->pRenderParams()->whiteFaceValue(), 1);
}

// The panels ease in and out: a quarter into the 0.4 s slide the panel has
// come less than a fifth of its 200 points, three quarters in more than
// four fifths.
TEST_F(EditRules, APanelSlideEasesInAndOut) {
  settle();
  auto b = bar();
  auto top = [](const std::shared_ptr<UIView>& v) { return v->layer()->presentationLayer()->frame().origin.y; };
  driver.tap(b->mainBar->beautyBtn);
  driver.advance(0.1);
  EXPECT_GT(top(b->beautyBar), 160);
  EXPECT_LT(top(b->beautyBar), 199);
  driver.advance(0.2);
  EXPECT_LT(top(b->beautyBar), 40);
  EXPECT_GT(top(b->beautyBar), 1);
}

// Each beauty function keeps its own strength: chosen again (or the panel
// reopened on it), the slider shows that function's value.
TEST_F(EditRules, EachBeautyFunctionShowsItsOwnStrength) {
  settle();
  auto b = bar();
  open(b->mainBar->beautyBtn);
  const struct {
    const char* name;
    std::shared_ptr<UIButton> button;
    double value;
  } cases[] = {{"white", b->beautyBar->whiteBtn, 10}, {"smooth", b->beautyBar->smoothBtn, 20},
               {"thin", b->beautyBar->thinBtn, 30}};
  for (const auto& c : cases) {
    driver.tap(c.button);
    b->slider->setValue(c.value);
    b->sliderValueDidChange(true);
  }
  for (int round = 0; round < 2; ++round)
    for (const auto& c : {cases[1], cases[0], cases[2], cases[1]}) {
      SCOPED_TRACE(c.name);
      driver.tap(c.button);
      EXPECT_EQ(b->slider->value(), c.value);
      if (round == 1) {  // collapsed and reopened on it
        driver.tap(b->beautyBar->closeBtn);
        driver.advance(0.5);
        open(b->mainBar->beautyBtn);
        EXPECT_EQ(b->slider->value(), c.value);
      }
    }
}

// Left 0.2 s after it loaded and the next one pushed at once: the left one's
// first render comes 0.2 s before the new one's and must neither end the new
// one's spinner nor whiten its photo.
TEST_F(EditRules, AScreenLeftBeforeItsFirstRenderKeepsOutOfTheNextOnes) {
  std::weak_ptr<KVREditViewController> left = screen;
  screen = nullptr;
  driver.advance(0.2);
  nav->popViewControllerAnimated(false);
  screen = newScreen();
  nav->pushViewController(screen, false);
  driver.runUntilIdle();
  driver.advance(1.4);
  EXPECT_TRUE(left.expired()) << "its first render has run";
  EXPECT_TRUE(ProgressHUD::isVisible()) << "the new screen is still busy";
  EXPECT_FLOAT_EQ(render()->pRenderParams()->whiteFaceValue(), 0);
  driver.advance(0.2);
  EXPECT_FALSE(ProgressHUD::isVisible());
  EXPECT_FLOAT_EQ(render()->pRenderParams()->whiteFaceValue(), 1);
}

// However the save reaches the screen a second time before the sheet is
// gone, there is one export and one sheet.
TEST_F(EditRules, ASecondSaveBeforeTheExportOrUnderTheSheetDoesNothing) {
  settle();
  screen->doneActionWithSender(nullptr);
  screen->doneActionWithSender(nullptr);  // the same main-queue turn
  driver.advance(1);
  ASSERT_TRUE(saveSheet());
  EXPECT_EQ(saveClicks(), 1u) << "twice before the export ran";
  const auto presented = screen->presentedViewController();
  screen->doneActionWithSender(nullptr);
  driver.advance(1);
  EXPECT_EQ(screen->presentedViewController(), presented);
  EXPECT_EQ(saveClicks(), 1u) << "again while the sheet is up";
}

// Gone back while the save's photo is made ready for the sheet: the screen
// is freed, no sheet comes and the spinner goes.
TEST_F(EditRules, AScreenLeftDuringTheSaveShowsNoSheet) {
  settle();
  std::weak_ptr<KVREditViewController> left = screen;
  screen->doneActionWithSender(nullptr);
  EXPECT_TRUE(ProgressHUD::isVisible());
  // Right after the export, before the worker's answer.
  dispatch_async(dispatch_get_main_queue(), [&] {
    nav->popViewControllerAnimated(false);
    screen = nullptr;
  });
  driver.advance(1);
  EXPECT_TRUE(left.expired());
  EXPECT_FALSE(ProgressHUD::isVisible());
  EXPECT_FALSE(saveSheet());
}

// The sticker goes into the saved 384 × 512 photo at the record's fractions,
// not where its view sits on the screen: scale 0.25 makes it 96 wide, its
// view twice as wide as high makes it 48 high, and its centre at (0.4, 0.7)
// is (153.6, 358.4), so it covers x 105.6…201.6 and y 334.4…382.4.
TEST_F(EditRules, TheStickerLandsInTheSavedPhotoAtTheRecordsFractions) {
  settle();
  auto sticker = canvas()->stickerImageView;
  sticker->setImage(solid({20, 20}, UIColor::colorWithRed(1, 0, 1, 1)));
  sticker->setBounds(CGRectMake(0, 0, 100, 50));
  sticker->setCenter({40, 40});
  auto& s = param().sticker;
  s.scale = 0.25f;
  s.centerX = 0.4f;
  s.centerY = 0.7f;
  auto saved = save();
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->size(), CGSizeMake(kCutW, kCutH));
  const auto px = rgba(saved);
  auto magenta = [&](int x, int y) {
    const uint8_t* p = &px[(size_t(y) * size_t(kCutW) + size_t(x)) * 4];
    return p[0] > 245 && p[1] < 10 && p[2] > 245;
  };
  const struct {
    const char* where;
    int x, y;
    bool inside;
  } cases[] = {
      {"top left corner", 107, 336, true},  {"bottom right corner", 200, 381, true},
      {"centre", 153, 358, true},           {"left of it", 103, 358, false},
      {"right of it", 204, 358, false},     {"above it", 153, 332, false},
      {"below it", 153, 385, false},        {"where its view sits on the screen", 40, 40, false},
  };
  for (const auto& c : cases) EXPECT_EQ(magenta(c.x, c.y), c.inside) << c.where;
  EXPECT_FALSE(sticker->isHidden()) << "shown again on the screen";
}

// While the slider moves the brush size, a dot of that size shows tucked into the
// photo's top left corner (its centre half the size in from both edges);
// let go, it hides.
TEST_F(EditRules, TheBrushDotShowsWhileTheSliderMovesAndTheStripReturnsToTheMainBar) {
  settle();
  open(bar()->mainBar->paintBtn);
  auto dot = canvas()->brushView->redFlag();
  const struct {
    double slider, size;
  } cases[] = {{60, 20}, {90, 30}, {15, 5}, {40.5, 13.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slider);
    bar()->slider->setValue(c.slider);
    bar()->slider->continueEvent(c.slider);
    EXPECT_FALSE(dot->isHidden());
    EXPECT_NEAR(dot->bounds().size.width, c.size, 1e-5);
    EXPECT_FLOAT_EQ(param().brush.brushSize, float(c.size)) << "a third of the slider, not of its whole part";
    EXPECT_TRUE(near(dot->center(), {c.size / 2, c.size / 2}, 1e-4));
  }
  bar()->slider->endEvent(15);
  EXPECT_TRUE(dot->isHidden());
  // A touch on the bar's strip right of the compare button brings the main
  // bar back and hides the slider with the panel.
  ASSERT_FALSE(bar()->slider->isHidden());
  driver.tap({370, onScreen(bar()).origin.y + 22});
  driver.advance(0.5);
  EXPECT_TRUE(std::fabs(bar()->mainBar->frame().origin.y) < 0.01);
  EXPECT_TRUE(bar()->slider->isHidden());
  // One on a panel's own blank corner leaves the panel open.
  open(bar()->mainBar->beautyBtn);
  const CGRect panel = onScreen(bar()->beautyBar);
  driver.tap({panel.origin.x + 4, CGRectGetMaxY(panel) - 4});
  driver.advance(0.5);
  EXPECT_TRUE(std::fabs(bar()->beautyBar->frame().origin.y) < 0.01);
  EXPECT_FALSE(bar()->slider->isHidden());
}

// Only paint shows a still copy of the render under the strokes; every
// other function, and paint once collapsed, shows the live render, so beauty
// moves are seen.
TEST_F(EditRules, OnlyPaintShowsAStillCopyOfTheRender) {
  settle();
  auto b = bar();
  auto brushView = canvas()->brushView;
  const struct {
    const char* name;
    std::shared_ptr<UIButton> function, close;
    bool still;
  } cases[] = {{"beauty", b->mainBar->beautyBtn, b->beautyBar->closeBtn, false},
               {"sticker", b->mainBar->stickerBtn, b->stickerBar->closeBtn, false},
               {"paint", b->mainBar->paintBtn, b->paintBar->closeBtn, true},
               {"makeup", b->mainBar->makeupBtn, b->makeupBar->closeBtn, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.function);
    EXPECT_EQ(brushView->renderTextureView()->isHidden(), c.still);
    EXPECT_EQ(brushView->renderImageView()->isHidden(), !c.still);
    driver.tap(c.close);
    driver.advance(0.5);
    EXPECT_FALSE(brushView->renderTextureView()->isHidden()) << "collapsed";
    EXPECT_TRUE(brushView->renderImageView()->isHidden()) << "collapsed";
  }
}

// Of several faces the library gets the first, in the photo's pixels.
TEST_F(EditTest, TheFirstFaceOfAListReachesTheLibrary) {
  auto render = KVRRender::getRenderInstance();
  render->initMakeupSDK();
  auto sdk = std::make_shared<rendertest::RecordingMakeupSDK>();
  render->pMakeupManager()->setPMakeupSDK(sdk);
  auto faceAt = [](double x, double y) {
    auto face = QVUFaceFeature::initWithImageSize({60, 80});
    face->setFaceRect(CGRectMake(15, 15, 30, 36));
    auto numbers = std::make_shared<std::vector<double>>();
    for (int i = 0; i < 106; ++i) numbers->insert(numbers->end(), {x, y});
    face->setAllOrgPointNumbers(numbers);
    return face;
  };
  auto vm = KVREditViewModel::init(solid({60, 80}, UIColor::grayColor()), solid({60, 80}, UIColor::whiteColor()),
                                   KVREditViewModel::Faces{faceAt(0.25, 0.5), faceAt(0.75, 0.1)}, nullptr);
  ASSERT_EQ(sdk->faces.size(), 1u);
  ASSERT_EQ(sdk->faces[0].size(), 106u);
  EXPECT_NEAR(sdk->faces[0].back().x, 15, 1e-9);
  EXPECT_NEAR(sdk->faces[0].back().y, 40, 1e-9);
}

}  // namespace
