// The five function panels on their own: what each marks as chosen, what it
// reports to its delegate, and that closing keeps the choice.
#include "app/edit/KVRBeautySelectPannel.h"
#include "app/edit/KVRColorSelectPannel.h"
#include "app/edit/KVRMakeupSelectPannel.h"
#include "app/edit/KVRPaintFuncPannel.h"
#include "app/edit/KVRStickerSelectPannel.h"
#include "app/edit/tests/EditFixture.h"
#include "app/foundation/AppColors.h"

#include <gtest/gtest.h>

namespace {

// Every report of every panel, as text.
class Recorder : public KVRBeautySelectPannelDelegate,
                 public KVRMakeupPannelDelegate,
                 public KVRColorSelectPannelDelegate,
                 public KVRStickerSelectPannelDelegate,
                 public KVRPaintFuncPannelDelegate {
 public:
  void beautyPannelDidChange() override { calls.push_back("beauty change"); }
  void beautyPannelDidClose() override { calls.push_back("beauty close"); }
  void makeupPannelDidChange() override { calls.push_back("makeup change"); }
  void makeupPannelDidClose() override { calls.push_back("makeup close"); }
  void colorPannelDidSelect(const KVRBGColor& c) override {
    calls.push_back("color " + c.colorStrUp.value_or("") + "/" + c.colorStrDown.value_or(""));
  }
  void colorPannelDidClose() override { calls.push_back("color close"); }
  void stickerPannelDidSelect(const std::string& name) override { calls.push_back("sticker " + name); }
  void stickerPannelDidClose() override { calls.push_back("sticker close"); }
  void paintPannelDidSelectRestore() override { calls.push_back("restore"); }
  void paintPannelDidSelectErase() override { calls.push_back("erase"); }
  void paintPannelDidClose() override { calls.push_back("paint close"); }
  std::vector<std::string> take() { return std::exchange(calls, {}); }
  std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

class Panels : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    recorder = std::make_shared<Recorder>();
  }
  // The panel where the tool bar puts it: the width of the screen, 150 high.
  template <class P>
  std::shared_ptr<P> show(std::shared_ptr<P> panel, const std::string& name) {
    panel->delegate = recorder;
    rootView->addSubview(panel);
    rootView->setBackgroundColor(AppColors::appViewBGClolor());
    mas_makeConstraints(panel, [&](MASConstraintMaker& make) {
      make.leading().trailing().bottom().equalTo(rootView);
      make.height().equalTo(150);
    });
    driver.runUntilIdle();
    driver.screenshot(out("edit_panel_" + name + ".png"));  // to look at
    return panel;
  }
  bool ringIsTheme(const std::shared_ptr<KVRColorPannelCell>& cell) {
    return CGColorEqualToColor(cell->imgV()->layer()->borderColor(), AppColors::themeColor()->CGColor());
  }
  std::shared_ptr<Recorder> recorder;
};

TEST_F(Panels, BeautyMarksTheChosenFunctionAndReportsEveryTap) {
  auto panel = show(KVRBeautySelectPannel::initWithFrame(CGRectZero), "beauty");
  EXPECT_TRUE(panel->whiteBtn->isSelected());
  EXPECT_TRUE(near(centre(onScreen(panel->selectedMask)), centre(onScreen(panel->whiteBtn))));
  EXPECT_NEAR(panel->selectedMask->frame().size.width, 45, 1e-9) << "0.6 of a fifth of 375";
  // Centres at a quarter, half and three quarters of the width, 10 above the middle.
  EXPECT_NEAR(centre(onScreen(panel->thinBtn)).x, 375 * 0.75, 1e-6);
  EXPECT_NEAR(centre(onScreen(panel->smoothBtn)).y, centre(onScreen(panel)).y - 10, 1e-6);

  driver.tap(panel->smoothBtn);
  EXPECT_EQ(recorder->take(), Calls{"beauty change"});
  EXPECT_FALSE(panel->whiteBtn->isSelected());
  EXPECT_TRUE(panel->smoothBtn->isSelected());
  EXPECT_TRUE(near(centre(onScreen(panel->selectedMask)), centre(onScreen(panel->smoothBtn))));
  driver.tap(panel->smoothBtn);
  EXPECT_EQ(recorder->take(), Calls{"beauty change"}) << "the same choice again is reported again";
  driver.tap(panel->closeBtn);
  EXPECT_EQ(recorder->take(), Calls{"beauty close"});
  EXPECT_TRUE(panel->smoothBtn->isSelected()) << "closing keeps the choice";
}

TEST_F(Panels, MakeupFramesTheChosenSuit) {
  auto panel = show(KVRMakeupSelectPannel::initWithFrame(CGRectZero), "makeup");
  EXPECT_EQ(panel->selectedType(), KVRBeautyType::makeupNone);
  EXPECT_TRUE(panel->selectedMask->isHidden());
  const double s = 375.0 / 6;
  struct Step {
    std::shared_ptr<UIButton> button;
    KVRBeautyType type;
    bool masked;
  } steps[] = {{panel->makeup2Btn, KVRBeautyType::makeup2, true},
               {panel->makeup2Btn, KVRBeautyType::makeup2, true},
               {panel->makeupNontBtn, KVRBeautyType::makeupNone, false},
               {panel->makeup3Btn, KVRBeautyType::makeup3, true}};
  for (const auto& step : steps) {
    driver.tap(step.button);
    EXPECT_EQ(recorder->take(), Calls{"makeup change"});
    EXPECT_EQ(panel->selectedType(), step.type);
    EXPECT_EQ(panel->selectedMask->isHidden(), !step.masked);
    if (!step.masked) continue;
    const CGRect m = onScreen(panel->selectedMask);
    EXPECT_TRUE(near(centre(m), centre(onScreen(step.button))));
    EXPECT_NEAR(m.size.width, s, 1e-6);
    EXPECT_NEAR(m.size.height, s / 162 * 204, 1e-6);
  }
  EXPECT_NEAR(centre(onScreen(panel->makeup3Btn)).x, 375 * 4.0 / 5, 1e-6);
  driver.tap(panel->closeBtn);
  EXPECT_EQ(recorder->take(), Calls{"makeup close"});
  EXPECT_EQ(panel->selectedType(), KVRBeautyType::makeup3) << "closing keeps the suit";
  EXPECT_TRUE(panel->selectedMask->isHidden());
  driver.tap(panel->makeup1Btn);
  EXPECT_FALSE(panel->selectedMask->isHidden()) << "the next tap shows the mask again";
}

TEST_F(Panels, ColorRingsTheLastTappedPair) {
  auto panel = show(KVRColorSelectPannel::initWithFrame(CGRectZero), "color");
  ASSERT_EQ(panel->colors.size(), 3u);
  for (const auto& group : panel->colors) EXPECT_EQ(group.size(), 6u);
  auto cell = [&](NSInteger section, NSInteger item) {
    return std::dynamic_pointer_cast<KVRColorPannelCell>(panel->collectionView->cellForItemAtIndexPath({section, item}));
  };
  ASSERT_TRUE(cell(0, 0) && cell(0, 3));
  EXPECT_TRUE(ringIsTheme(cell(0, 0))) << "white over white at the start";
  for (NSInteger i = 1; i < 6; ++i) EXPECT_FALSE(ringIsTheme(cell(0, i)));

  driver.tap(cell(0, 3));
  EXPECT_EQ(recorder->take(), Calls{"color 438edb/c4e0ff"});
  EXPECT_FALSE(ringIsTheme(cell(0, 0)));
  EXPECT_TRUE(ringIsTheme(cell(0, 3)));
  driver.tap(cell(0, 3));
  EXPECT_EQ(recorder->take(), Calls{"color 438edb/c4e0ff"});
  // The swatch is darker blue at the top than at the bottom.
  auto px = rgba(cell(0, 3)->colorImg());
  const size_t w = CGImageGetWidth(cell(0, 3)->colorImg()->CGImage()), h = px.size() / 4 / w;
  EXPECT_LT(px[(1 * w + w / 2) * 4], px[((h - 2) * w + w / 2) * 4]);

  // A separator follows groups 0 and 1, none follows group 2.
  auto layout = panel->collectionView->collectionViewLayout();
  std::vector<std::string> footers;
  for (const auto& a : layout->layoutAttributesForElementsInRect({0, 0, 1e5, 1e5}))
    if (a.representedElementKind == UICollectionElementKindSectionFooter) {
      auto v = panel->collectionViewViewForSupplementaryElementOfKind(panel->collectionView.get(),
                                                                      a.representedElementKind, a.indexPath);
      footers.push_back(std::dynamic_pointer_cast<KVRColorPannelHeader>(v) ? "line" : "gap");
      EXPECT_EQ(a.frame.size.width, 60);
    }
  EXPECT_EQ(footers, (std::vector<std::string>{"line", "line", "gap"}));
  driver.tap(panel->closeBtn);
  EXPECT_EQ(recorder->take(), Calls{"color close"});
  EXPECT_TRUE(ringIsTheme(cell(0, 3)));
}

TEST_F(Panels, StickerReportsTheNameAndCancelReportsNone) {
  auto panel = show(KVRStickerSelectPannel::initWithFrame(CGRectZero), "sticker");
  ASSERT_EQ(panel->stickers.size(), 3u);
  EXPECT_EQ(panel->stickers[0].size(), 6u);
  EXPECT_EQ(panel->stickers[1].size(), 7u);
  EXPECT_EQ(panel->stickers[2].size(), 3u);
  for (auto& c : panel->collectionView->visibleCells())
    EXPECT_FALSE(ringIsTheme(std::dynamic_pointer_cast<KVRColorPannelCell>(c))) << "nothing chosen at the start";
  EXPECT_TRUE(panel->stickers[0][0].iconImage()) << "each sticker has its icon";

  // The women's group lies beyond the first screenful.
  const CGPoint mid = centre(onScreen(panel->collectionView));
  driver.drag({mid, {mid.x - 200, mid.y}}, 0.6);
  driver.advance(2);
  auto female3 = driver.findByLabel("female_3");
  ASSERT_TRUE(female3);
  driver.tap(female3);
  EXPECT_EQ(recorder->take(), Calls{"sticker female_3"});
  for (auto& c : panel->collectionView->visibleCells())
    EXPECT_EQ(ringIsTheme(std::dynamic_pointer_cast<KVRColorPannelCell>(c)), c->accessibilityLabel() == "female_3");
  driver.tap(panel->cancelBtn);
  driver.tap(panel->cancelBtn);
  EXPECT_EQ(recorder->take(), (Calls{"sticker none", "sticker none"}));
  for (auto& c : panel->collectionView->visibleCells())
    EXPECT_FALSE(ringIsTheme(std::dynamic_pointer_cast<KVRColorPannelCell>(c)));
  EXPECT_FALSE(panel->selectedSticker);

  // The headers, left to right, stand as columns of two characters.
  std::vector<std::string> titles;
  for (NSInteger g = 0; g < 3; ++g) {
    auto v = std::dynamic_pointer_cast<KVRStickerSelectHeader>(panel->collectionViewViewForSupplementaryElementOfKind(
        panel->collectionView.get(), UICollectionElementKindSectionHeader, {g, 0}));
    ASSERT_TRUE(v);
    titles.push_back(v->nameLabel->text());
    EXPECT_EQ(v->nameLabel->numberOfLines(), 0);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"男装", "女装", "童装"}));
  driver.tap(panel->closeBtn);
  EXPECT_EQ(recorder->take(), Calls{"sticker close"});
}

TEST_F(Panels, PaintMarksTheToolAndReportsEachTap) {
  auto panel = show(KVRPaintFuncPannel::initWithFrame(CGRectZero), "paint");
  CGRect m = onScreen(panel->selectedMask);
  EXPECT_TRUE(near(centre(m), centre(onScreen(panel->paintBtn))));
  EXPECT_NEAR(m.size.width, 45, 1e-6) << "the erase tool is marked at the start";
  EXPECT_NEAR(centre(onScreen(panel->eraserbtn)).x, 125, 1e-6);
  driver.tap(panel->eraserbtn);
  EXPECT_EQ(recorder->take(), Calls{"restore"});
  m = onScreen(panel->selectedMask);
  EXPECT_TRUE(near(centre(m), centre(onScreen(panel->eraserbtn))));
  EXPECT_NEAR(m.size.width, 30, 1e-6);
  driver.tap(panel->paintBtn);
  driver.tap(panel->paintBtn);
  EXPECT_EQ(recorder->take(), (Calls{"erase", "erase"}));
  EXPECT_TRUE(near(centre(onScreen(panel->selectedMask)), centre(onScreen(panel->paintBtn))));
  driver.tap(panel->closeBtn);
  EXPECT_EQ(recorder->take(), Calls{"paint close"});
}

TEST_F(Panels, WithoutADelegateTheyStillChoose) {
  auto beauty = show(KVRBeautySelectPannel::initWithFrame(CGRectZero), "beauty");
  beauty->delegate.reset();
  driver.tap(beauty->thinBtn);
  EXPECT_TRUE(beauty->thinBtn->isSelected());
  beauty->removeFromSuperview();
  auto makeup = show(KVRMakeupSelectPannel::initWithFrame(CGRectZero), "makeup");
  recorder = nullptr;  // the weak delegate goes with it
  driver.tap(makeup->makeup1Btn);
  EXPECT_EQ(makeup->selectedType(), KVRBeautyType::makeup1);
}

}  // namespace
