// The five function panels on their own: what each marks as chosen, what it
// reports to its delegate, and that closing keeps the choice.
#include "app/edit/KVRBeautySelectPannel.h"
#include "app/edit/KVRColorSelectPannel.h"
#include "app/edit/KVRMakeupSelectPannel.h"
#include "app/edit/KVRPaintFuncPannel.h"
#include "app/edit/KVRStickerSelectPannel.h"
#include "app/edit/KVREditToolBar.h"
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
  // Writes the pair as upper/lower, for example "color 438edb/c4e0ff". A missing half becomes an
  // empty string and leaves the slash in place.
  void colorPannelDidSelect(const KVRBGColor& c) override {
    calls.push_back("color " + c.colorStrUp.value_or("") + "/" + c.colorStrDown.value_or(""));
  }
  void colorPannelDidClose() override { calls.push_back("color close"); }
  void stickerPannelDidSelect(const std::string& name) override { calls.push_back("sticker " + name); }
  void stickerPannelDidClose() override { calls.push_back("sticker close"); }
  void paintPannelDidSelectRestore() override { calls.push_back("restore"); }
  void paintPannelDidSelectErase() override { calls.push_back("erase"); }
  void paintPannelDidClose() override { calls.push_back("paint close"); }
  // Hands over the calls so far and leaves the list empty, so each expectation covers just the
  // reports since the last take. A forgotten take makes the next comparison fail with the older
  // entries in front.
  std::vector<std::string> take() { return std::exchange(calls, {}); }
  std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

// Shows a panel at the bottom of the fixture's root view with a recorder as its delegate. A test
// then taps through the driver, takes the recorded calls and compares frames in screen
// coordinates.
class Panels : public EditTest {
 protected:
  // The base set-up runs first, and a fresh recorder for each test keeps reports from leaking into
  // the next.
  void SetUp() override {
    EditTest::SetUp();
    recorder = std::make_shared<Recorder>();
  }
  // The panel where the tool bar puts it: the width of the screen, 150 high.
  template <class P>
  std::shared_ptr<P> show(std::shared_ptr<P> panel, const std::string& name, double height = 150) {
    // The panel holds its delegate weakly, so the recorder member is what keeps the object alive
    // while the test runs.
    panel->delegate = recorder;
    place(panel, height);
    driver.screenshot(out("edit_panel_" + name + ".png"));  // to look at
    return panel;
  }
  // Pins the panel to the left, right and bottom of the root view. A view added later lies over
  // the earlier ones in the same place, so after several calls a tap on the screen reaches the
  // last panel and not those under it.
  void place(const std::shared_ptr<UIView>& panel, double height = 150) {
    rootView->addSubview(panel);
    rootView->setBackgroundColor(AppColors::appViewBGClolor());
    mas_makeConstraints(panel, [&](MASConstraintMaker& make) {
      make.leading().trailing().bottom().equalTo(rootView);
      make.height().equalTo(height);
    });
    // The constraints become frames only when layout has run, and the tests read frames right
    // after this call.
    driver.runUntilIdle();
  }
  // Asks the layout and not the collection view's cells, so it also answers for items scrolled out
  // of view, which have no cell. An item without attributes gives CGRectNull, which matches none
  // of the expected frames.
  static CGRect itemFrame(const std::shared_ptr<UICollectionView>& cv, NSInteger section, NSInteger item) {
    auto a = cv->collectionViewLayout()->layoutAttributesForItemAtIndexPath({section, item});
    return a ? a->frame : CGRectNull;
  }
  // The chosen state is read from the ring's colour, as a user would see it. The cell must not be
  // null, so callers check a looked-up cell first or use visible ones.
  bool ringIsTheme(const std::shared_ptr<KVRColorPannelCell>& cell) {
    return CGColorEqualToColor(cell->imgV()->layer()->borderColor(), AppColors::themeColor()->CGColor());
  }
  std::shared_ptr<Recorder> recorder;
};

TEST_F(Panels, BeautyMarksTheChosenFunctionAndReportsEveryTap) {
  auto panel = show(KVRBeautySelectPannel::initWithFrame(CGRectZero), "beauty");
  // White is chosen before any tap, and the mark must already lie over its button.
  EXPECT_TRUE(panel->whiteBtn->isSelected());
  EXPECT_TRUE(near(centre(onScreen(panel->selectedMask)), centre(onScreen(panel->whiteBtn))));
  EXPECT_NEAR(panel->selectedMask->frame().size.width, 45, 1e-9) << "0.6 of a fifth of 375";
  // Centres at a quarter, half and three quarters of the width, 10 above the middle.
  EXPECT_NEAR(centre(onScreen(panel->thinBtn)).x, 375 * 0.75, 1e-6);
  EXPECT_NEAR(centre(onScreen(panel->smoothBtn)).y, centre(onScreen(panel)).y - 10, 1e-6);

  // Choosing a function has three effects that must stay in step: one report, the selected flag
  // moving from the old button to the new, and the mark moving along.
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
  // No makeup is a type of its own and the starting one; it is the choice that shows no frame.
  EXPECT_EQ(panel->selectedType(), KVRBeautyType::makeupNone);
  EXPECT_TRUE(panel->selectedMask->isHidden());
  const double s = 375.0 / 6;
  // The steps run in order on one panel: choose a suit, choose it again, drop it, then choose
  // another while the mask is hidden.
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
    // A hidden mask has no position worth checking, so only its hidden flag counts for the
    // no-makeup step.
    if (!step.masked) continue;
    const CGRect m = onScreen(panel->selectedMask);
    EXPECT_TRUE(near(centre(m), centre(onScreen(step.button))));
    EXPECT_NEAR(m.size.width, s, 1e-6);
    // The mask has the suit button's shape, 162 wide to 204 high: 62.5 / 162 * 204 is about 78.7.
    EXPECT_NEAR(m.size.height, s / 162 * 204, 1e-6);
  }
  // The four buttons are centred at one to four fifths of the width, so the last is at 300 of 375.
  EXPECT_NEAR(centre(onScreen(panel->makeup3Btn)).x, 375 * 4.0 / 5, 1e-6);
  driver.tap(panel->closeBtn);
  EXPECT_EQ(recorder->take(), Calls{"makeup close"});
  EXPECT_EQ(panel->selectedType(), KVRBeautyType::makeup3) << "closing keeps the suit";
  // Closing hides the mask although the type stays makeup3, so the mask's visibility can't be used
  // to tell whether a suit is chosen.
  EXPECT_TRUE(panel->selectedMask->isHidden());
  driver.tap(panel->makeup1Btn);
  EXPECT_FALSE(panel->selectedMask->isHidden()) << "the next tap shows the mask again";
}

TEST_F(Panels, ColorRingsTheLastTappedPair) {
  auto panel = show(KVRColorSelectPannel::initWithFrame(CGRectZero), "color");
  ASSERT_EQ(panel->colors.size(), 3u);
  for (const auto& group : panel->colors) EXPECT_EQ(group.size(), 6u);
  // Looks the cell up anew at each use, so a check reads the cell now on screen even if the strip
  // was reloaded. The result is null for an item that is out of view.
  auto cell = [&](NSInteger section, NSInteger item) {
    return std::dynamic_pointer_cast<KVRColorPannelCell>(panel->collectionView->cellForItemAtIndexPath({section, item}));
  };
  ASSERT_TRUE(cell(0, 0) && cell(0, 3));
  EXPECT_TRUE(ringIsTheme(cell(0, 0))) << "white over white at the start";
  for (NSInteger i = 1; i < 6; ++i) EXPECT_FALSE(ringIsTheme(cell(0, i)));

  // This pair has two different colours, so the report also proves their order, which a pair such
  // as ff0000/ff0000 could not.
  driver.tap(cell(0, 3));
  EXPECT_EQ(recorder->take(), Calls{"color 438edb/c4e0ff"});
  EXPECT_FALSE(ringIsTheme(cell(0, 0)));
  EXPECT_TRUE(ringIsTheme(cell(0, 3)));
  driver.tap(cell(0, 3));
  EXPECT_EQ(recorder->take(), Calls{"color 438edb/c4e0ff"});
  // The swatch is darker blue at the top than at the bottom.
  auto px = rgba(cell(0, 3)->colorImg());
  // The buffer has four bytes to a pixel, so the number of rows is its size divided by 4 and by
  // the width.
  const size_t w = CGImageGetWidth(cell(0, 3)->colorImg()->CGImage()), h = px.size() / 4 / w;
  // Compares the red bytes in the middle column, one row in from the top and one from the bottom.
  // They run from about 0x43 (67) to about 0xc4 (196), so a gradient drawn upside down fails.
  EXPECT_LT(px[(1 * w + w / 2) * 4], px[((h - 2) * w + w / 2) * 4]);

  // A separator follows groups 0 and 1, none follows group 2.
  auto layout = panel->collectionView->collectionViewLayout();
  std::vector<std::string> footers;
  // The rectangle is far larger than the strip's content, so footers beyond the screen are listed
  // too. The comparison below relies on them coming in group order.
  for (const auto& a : layout->layoutAttributesForElementsInRect({0, 0, 1e5, 1e5}))
    if (a.representedElementKind == UICollectionElementKindSectionFooter) {
      // Calls the panel's data source method directly, because a footer out of view has no view on
      // the screen to inspect.
      auto v = panel->collectionViewViewForSupplementaryElementOfKind(panel->collectionView.get(),
                                                                      a.representedElementKind, a.indexPath);
      // The kind of view tells a line from a gap: the last group keeps a 60-wide footer, but its
      // view is not the separator class.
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
  // Dragging 200 to the left brings the women's group in, and the two seconds after it let the
  // scrolling come to rest before the tap.
  driver.drag({mid, {mid.x - 200, mid.y}}, 0.6);
  driver.advance(2);
  // Finds the cell by its accessibility label, so the sticker names double as labels and this test
  // depends on that.
  auto female3 = driver.findByLabel("female_3");
  ASSERT_TRUE(female3);
  driver.tap(female3);
  EXPECT_EQ(recorder->take(), Calls{"sticker female_3"});
  // Comparing the two conditions for equality catches both a missing ring on female_3 and a stray
  // ring on another cell.
  for (auto& c : panel->collectionView->visibleCells())
    EXPECT_EQ(ringIsTheme(std::dynamic_pointer_cast<KVRColorPannelCell>(c)), c->accessibilityLabel() == "female_3");
  // The second cancel comes when nothing is chosen any more and must still be reported, as
  // repeated taps on the other panels are.
  driver.tap(panel->cancelBtn);
  driver.tap(panel->cancelBtn);
  EXPECT_EQ(recorder->take(), (Calls{"sticker none", "sticker none"}));
  for (auto& c : panel->collectionView->visibleCells())
    EXPECT_FALSE(ringIsTheme(std::dynamic_pointer_cast<KVRColorPannelCell>(c)));
  EXPECT_FALSE(panel->selectedSticker);

  // The headers, left to right, stand as columns of two characters.
  std::vector<std::string> titles;
  // The headers are requested from the panel itself, since not every group's header need be on the
  // screen after the drag.
  for (NSInteger g = 0; g < 3; ++g) {
    auto v = std::dynamic_pointer_cast<KVRStickerSelectHeader>(panel->collectionViewViewForSupplementaryElementOfKind(
        panel->collectionView.get(), UICollectionElementKindSectionHeader, {g, 0}));
    ASSERT_TRUE(v);
    titles.push_back(v->nameLabel->text());
    // Zero means no limit on lines, which lets a narrow label wrap its title into a column; with
    // the default of one line it would be cut short.
    EXPECT_EQ(v->nameLabel->numberOfLines(), 0);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"男装", "女装", "童装"}));
  driver.tap(panel->closeBtn);
  EXPECT_EQ(recorder->take(), Calls{"sticker close"});
}

// The member names don't match the reports: eraserbtn reports restore and paintBtn reports erase.
// The captions, 恢复 and 擦除, agree with the reports.
TEST_F(Panels, PaintMarksTheToolAndReportsEachTap) {
  auto panel = show(KVRPaintFuncPannel::initWithFrame(CGRectZero), "paint");
  CGRect m = onScreen(panel->selectedMask);
  EXPECT_TRUE(near(centre(m), centre(onScreen(panel->paintBtn))));
  EXPECT_NEAR(m.size.width, 45, 1e-6) << "the erase tool is marked at the start";
  // The two buttons are centred at a third and two thirds of the width, 375 / 3 being 125.
  EXPECT_NEAR(centre(onScreen(panel->eraserbtn)).x, 125, 1e-6);
  driver.tap(panel->eraserbtn);
  EXPECT_EQ(recorder->take(), Calls{"restore"});
  m = onScreen(panel->selectedMask);
  EXPECT_TRUE(near(centre(m), centre(onScreen(panel->eraserbtn))));
  // The mark changes size as well as place: 30 over restore, 45 over erase.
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
  // The first half covers a delegate that is empty, the second one that was set and has since been
  // destroyed. In both, the tap must still change the choice.
  beauty->delegate.reset();
  driver.tap(beauty->thinBtn);
  EXPECT_TRUE(beauty->thinBtn->isSelected());
  beauty->removeFromSuperview();
  auto makeup = show(KVRMakeupSelectPannel::initWithFrame(CGRectZero), "makeup");
  recorder = nullptr;  // the weak delegate goes with it
  driver.tap(makeup->makeup1Btn);
  EXPECT_EQ(makeup->selectedType(), KVRBeautyType::makeup1);
}

// The main bar and the five panels are the same card, and every panel has its
// collapse button on top: a third of the width, 20 high, 3 below the top.
TEST_F(Panels, EachIsARoundTopCardAndThePanelsCollapseFromTheTop) {
  // The six cards lie on top of each other here, which does no harm because only frames and layer
  // values are read and nothing is tapped.
  auto beauty = show(KVRBeautySelectPannel::initWithFrame(CGRectZero), "beauty");
  auto makeup = show(KVRMakeupSelectPannel::initWithFrame(CGRectZero), "makeup");
  auto color = show(KVRColorSelectPannel::initWithFrame(CGRectZero), "color");
  auto sticker = show(KVRStickerSelectPannel::initWithFrame(CGRectZero), "sticker");
  auto paint = show(KVRPaintFuncPannel::initWithFrame(CGRectZero), "paint");
  auto mainBar = KVREditMainBar::initWithFrame(CGRectZero);
  place(mainBar);
  struct Case {
    const char* name;
    std::shared_ptr<UIView> card;
    std::shared_ptr<UIButton> close;
  } cases[] = {{"main", mainBar, nullptr},
               {"beauty", beauty, beauty->closeBtn},
               {"makeup", makeup, makeup->closeBtn},
               {"color", color, color->closeBtn},
               {"sticker", sticker, sticker->closeBtn},
               {"paint", paint, paint->closeBtn}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto l = c.card->layer();
    EXPECT_EQ(l->cornerRadius(), 15);
    // The y axis points down, so the two MinY corners are the top ones.
    EXPECT_EQ(l->maskedCorners(), kCALayerMinXMinYCorner | kCALayerMaxXMinYCorner) << "the bottom corners stay square";
    EXPECT_FLOAT_EQ(l->shadowOpacity(), 0.1f);
    EXPECT_EQ(l->shadowRadius(), 2);
    // A negative height throws the shadow upwards, onto the content above the card.
    EXPECT_EQ(l->shadowOffset(), CGSizeMake(0, -1));
    EXPECT_EQ(l->borderWidth(), 0.000001);
    // The main bar has no collapse button, so its row holds null and skips the frame check.
    if (c.close) {
      EXPECT_EQ(c.close->frame(), CGRectMake(125, 3, 125, 20));
    }
  }
}

// Where the buttons sit on a 375-point screen in a 150-high panel: centres
// from the panel's left edge, 10 above its middle (65).
TEST_F(Panels, ButtonsSitAtTheirFractionsOfTheWidth) {
  auto beauty = show(KVRBeautySelectPannel::initWithFrame(CGRectZero), "beauty");
  auto makeup = show(KVRMakeupSelectPannel::initWithFrame(CGRectZero), "makeup");
  auto paint = show(KVRPaintFuncPannel::initWithFrame(CGRectZero), "paint");
  const double suitH = 62.5 / 162 * 204;  // a sixth of the width at 162 : 204
  struct Case {
    const char* name;
    std::shared_ptr<UIButton> button;
    double cx, w, h, image;  // image side 0: not fixed
    std::shared_ptr<UILabel> label;
    const char* text;
  } cases[] = {
      {"white", beauty->whiteBtn, 93.75, 75, 75, 45, beauty->whiteL, "美白"},
      {"smooth", beauty->smoothBtn, 187.5, 75, 75, 45, beauty->smoothL, "磨皮"},
      {"thin", beauty->thinBtn, 281.25, 75, 75, 45, beauty->thinL, "瘦脸"},
      {"no makeup", makeup->makeupNontBtn, 75, 62.5, 62.5, 30, nullptr, ""},
      {"suit 1", makeup->makeup1Btn, 150, 62.5, suitH, 0, nullptr, ""},
      {"suit 2", makeup->makeup2Btn, 225, 62.5, suitH, 0, nullptr, ""},
      {"suit 3", makeup->makeup3Btn, 300, 62.5, suitH, 0, nullptr, ""},
      {"restore", paint->eraserbtn, 125, 75, 75, 25, paint->eraserL, "恢复"},
      {"erase", paint->paintBtn, 250, 75, 75, 25, paint->paintL, "擦除"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CGRect f = c.button->frame();
    // The centres follow from the number of buttons: three stand at quarters (93.75 apart), four
    // at fifths (75 apart) and two at thirds (125 apart).
    EXPECT_NEAR(CGRectGetMidX(f), c.cx, 1e-6);
    EXPECT_NEAR(CGRectGetMidY(f), 65, 1e-6);
    EXPECT_NEAR(f.size.width, c.w, 1e-6);
    EXPECT_NEAR(f.size.height, c.h, 1e-6);
    if (c.image > 0) {
      EXPECT_EQ(c.button->imageView()->bounds().size, CGSizeMake(c.image, c.image));
    }
    // The makeup buttons carry no caption, so their rows end here.
    if (!c.label) continue;
    EXPECT_EQ(c.label->text(), c.text);
    const CGRect lf = c.label->frame();
    EXPECT_NEAR(lf.origin.x, f.origin.x, 1e-6);
    EXPECT_NEAR(lf.size.width, f.size.width, 1e-6);
    // The caption shares its button's left edge, width and bottom, so it lies inside the button's
    // frame and not below it.
    EXPECT_NEAR(CGRectGetMaxY(lf), CGRectGetMaxY(f), 1e-6);
  }
  // The makeup mask waits, hidden, over suit 1; the beauty mark keeps 0.6 of
  // a fifth on every choice.
  EXPECT_EQ(makeup->selectedMask->frame(), makeup->makeup1Btn->frame());
  // A tap would land on the panel on top, so the action is called directly; it has to work without
  // a sender.
  beauty->thinActionWithSender(nullptr);  // the paint panel lies over it here
  driver.runUntilIdle();
  EXPECT_TRUE(near(centre(beauty->selectedMask->frame()), centre(beauty->thinBtn->frame())));
  EXPECT_NEAR(beauty->selectedMask->frame().size.width, 45, 1e-6);
  EXPECT_NEAR(beauty->selectedMask->frame().size.height, 45, 1e-6);
}

TEST_F(Panels, ColorTableHoldsTheEighteenPairsInOrder) {
  // The panel is never placed, so the table must be complete once the panel is made. Each inner
  // list is one section of the strip, and the order fixes which index path shows which pair.
  auto panel = KVRColorSelectPannel::initWithFrame(CGRectZero);
  const std::vector<std::vector<std::pair<std::string, std::string>>> want = {
      {{"ffffff", "ffffff"}, {"ff0000", "ff0000"}, {"408edb", "408edb"},
       {"438edb", "c4e0ff"}, {"ab020b", "ab020b"}, {"20537e", "20537e"}},
      {{"25384b", "506a85"}, {"809bb4", "bcd0e0"}, {"7c7c7c", "c5c5c5"},
       {"1a4459", "568daa"}, {"79081d", "b92b44"}, {"ac8b74", "ffe2cb"}},
      {{"ffdbda", "ffdbda"}, {"d2f1dc", "d2f1dc"}, {"e6d7f4", "e6d7f4"},
       {"d1ddf5", "d1ddf5"}, {"fef7c7", "fef7c7"}, {"c1e8e7", "c1e8e7"}}};
  std::vector<std::vector<std::pair<std::string, std::string>>> got;
  for (const auto& group : panel->colors) {
    got.emplace_back();
    // A missing colour turns into "?", which no expected entry contains, so it shows up as a
    // difference.
    for (const auto& c : group) got.back().emplace_back(c.colorStrUp.value_or("?"), c.colorStrDown.value_or("?"));
  }
  EXPECT_EQ(got, want);
}

TEST_F(Panels, StickerTableHoldsTheSixteenNamesInOrder) {
  auto panel = KVRStickerSelectPannel::initWithFrame(CGRectZero);
  // Groups of 6, 7 and 3 names. The names are what the delegate receives, so a renamed entry
  // changes the reports too.
  const std::vector<std::vector<std::string>> want = {
      {"male_1", "male_2", "male_3", "male_4", "male_5", "male_6"},
      {"female_1", "female_2", "female_3", "female_4", "female_5", "female_6", "female_7"},
      {"child_1", "child_2", "child_3"}};
  std::vector<std::vector<std::string>> got;
  for (const auto& group : panel->stickers) {
    got.emplace_back();
    for (const auto& s : group) got.back().push_back(s.stickerName.value_or("?"));
  }
  EXPECT_EQ(got, want);
}

// The strips in a panel 150 high on a phone with a home indicator (34): 12 in
// (66 for the stickers, beside the cancel button), 23 below the top.
TEST_F(Panels, StripsLeaveRoomForTheCollapseButtonAndTheHomeIndicator) {
  auto color = show(KVRColorSelectPannel::initWithFrame(CGRectZero), "color");
  // The top of 23 is the collapse button's 3 plus its height of 20. That leaves a strip 351 wide
  // and 150 - 23 - 34 = 93 high.
  EXPECT_EQ(color->collectionView->frame(), CGRectMake(12, 23, 375 - 24, 150 - 23 - 34));
  auto swatch = std::dynamic_pointer_cast<KVRColorPannelCell>(color->collectionView->cellForItemAtIndexPath({0, 1}));
  ASSERT_TRUE(swatch);
  EXPECT_EQ(swatch->bounds().size, CGSizeMake(40, 40));
  EXPECT_EQ(swatch->imgV()->frame(), swatch->bounds());
  EXPECT_EQ(swatch->imgV()->layer()->cornerRadius(), 20) << "a circle";
  EXPECT_EQ(swatch->imgV()->layer()->borderWidth(), 1.5);
  ASSERT_TRUE(swatch->colorImg());
  EXPECT_EQ(swatch->colorImg()->size(), CGSizeMake(30, 30));
  color->removeFromSuperview();

  auto sticker = show(KVRStickerSelectPannel::initWithFrame(CGRectZero), "sticker");
  const CGRect strip = sticker->collectionView->frame();
  EXPECT_EQ(strip, CGRectMake(66, 23, 375 - 66 - 12, 150 - 23 - 34));
  // The button is centred on the strip and not on the panel: the strip's middle is 23 + 46.5 =
  // 69.5, so the button's top is at 44.5.
  EXPECT_EQ(sticker->cancelBtn->frame(), CGRectMake(24, CGRectGetMidY(strip) - 25, 50, 50));
  EXPECT_EQ(sticker->cancelBtn->layer()->cornerRadius(), 20);
  // Half of what the icon leaves free: (50 - 24) / 2 = 13 on each side.
  EXPECT_EQ(sticker->cancelBtn->imageView()->frame(), CGRectMake(13, 13, 24, 24)) << "centred in the button";
  auto icon = std::dynamic_pointer_cast<KVRColorPannelCell>(sticker->collectionView->cellForItemAtIndexPath({0, 0}));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->imgV()->frame(), CGRectMake(0, 0, 50, 50));
  // Half the side of 50, so the sticker's picture is round like the colour swatch.
  EXPECT_EQ(icon->imgV()->layer()->cornerRadius(), 25);
}

// Strips just tall enough for two rows, so that every gap shows: colours
// 40 + 30 + 40 = 110 high, stickers 50 + 30 + 50 = 130.
TEST_F(Panels, StripsRunInColumnsWithTheirGaps) {
  // Adds the 23 above and the 34 below to the wanted 110, giving a panel 167 high.
  auto color = show(KVRColorSelectPannel::initWithFrame(CGRectZero), "color", 110 + 23 + 34);
  const auto& cv = color->collectionView;
  struct Case {
    NSInteger section, item;
    CGRect frame;
  } colours[] = {
      {0, 0, {0, 0, 40, 40}},
      {0, 1, {0, 70, 40, 40}},  // down the column, 30 apart
      {0, 2, {70, 0, 40, 40}},  // the next column, 30 to the right
      {0, 5, {140, 70, 40, 40}},
      {1, 0, {240, 0, 40, 40}},  // three columns (180) and the 60-wide footer
      {2, 0, {480, 0, 40, 40}},
  };
  // Items fill a column from top to bottom before the next begins. Item 5 is in column 5 / 2 = 2
  // and row 1, so it is at x = 2 * 70 = 140, y = 70. Each group takes 180 + 60 = 240, which puts
  // the third at 480.
  for (const auto& c : colours)
    EXPECT_EQ(itemFrame(cv, c.section, c.item), c.frame) << "colour " << c.section << "," << c.item;
  color->removeFromSuperview();

  auto sticker = show(KVRStickerSelectPannel::initWithFrame(CGRectZero), "sticker", 130 + 23 + 34);
  Case stickers[] = {
      {0, 0, {42, 0, 50, 50}},  // after the 42-wide title column
      {0, 1, {42, 80, 50, 50}},
      {0, 2, {102, 0, 50, 50}},  // columns only the default 10 apart
      {1, 0, {254, 0, 50, 50}},  // 42 + 3 columns (170), no footer, the next title
      {2, 0, {42 + 170 + 42 + 4 * 50 + 3 * 10 + 42, 0, 50, 50}},
  };
  // Seven stickers need four columns, so the last group starts after 42 + 170 for the first, 42 +
  // 230 for the second and its own 42-wide title: 526.
  for (const auto& c : stickers)
    EXPECT_EQ(itemFrame(sticker->collectionView, c.section, c.item), c.frame)
        << "sticker " << c.section << "," << c.item;
}

// The small shapes: rounded marks and suit buttons, the separator between
// colour groups and the title column of a sticker group.
TEST_F(Panels, MarksSeparatorsAndTitlesKeepTheirShapes) {
  auto beauty = show(KVRBeautySelectPannel::initWithFrame(CGRectZero), "beauty");
  auto makeup = show(KVRMakeupSelectPannel::initWithFrame(CGRectZero), "makeup");
  auto paint = show(KVRPaintFuncPannel::initWithFrame(CGRectZero), "paint");
  for (const auto& mask : {beauty->selectedMask, makeup->selectedMask, paint->selectedMask})
    EXPECT_EQ(mask->layer()->cornerRadius(), 12);
  for (const auto& b : {makeup->makeupNontBtn, makeup->makeup1Btn, makeup->makeup2Btn, makeup->makeup3Btn}) {
    EXPECT_EQ(b->layer()->cornerRadius(), 12);
    // The corner radius alone doesn't cut the button's picture; clipping is what rounds it.
    EXPECT_TRUE(b->clipsToBounds());
  }

  // A 60 × 50 footer between groups holds a 1 × 30 line at its centre.
  auto separator = std::make_shared<KVRColorPannelHeader>(CGRectMake(0, 0, 60, 50));
  // No driver runs for a view made on its own, so layout has to be forced before its frames can be
  // read.
  separator->layoutIfNeeded();
  ASSERT_EQ(separator->subviews().size(), 1u);
  // Centred both ways: (60 - 1) / 2 = 29.5 and (50 - 30) / 2 = 10.
  EXPECT_EQ(separator->subviews()[0]->frame(), CGRectMake(29.5, 10, 1, 30));

  // A 42-wide title column, 93 high: the label 12 wide at its middle.
  auto title = std::make_shared<KVRStickerSelectHeader>(CGRectMake(0, 0, 42, 93));
  title->layoutIfNeeded();
  // The side margins are (42 - 12) / 2 = 15. The label takes the full height, which is the 93 of a
  // strip in a 150-high panel.
  EXPECT_EQ(title->nameLabel->frame(), CGRectMake(15, 0, 12, 93));
}

}  // namespace
