#include "platform/services/SegmentedTitleBar.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/testing/UITestFixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

UIColor::Ref hex(unsigned rgb, CGFloat alpha = 1) {
  return UIColor::colorWithRed(((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, alpha);
}

// As the home and spec-list screens set it up.
SegmentedTitleBarStyle appStyle() {
  SegmentedTitleBarStyle s;
  s.indicatorColor = hex(0xf9d436);
  s.indicatorAlpha = 0.75;
  s.itemSpacing = 12;
  s.titleMargin = {12, 12};
  s.titleFont = s.selectedTitleFont = UIFont::systemFontOfSize(14, UIFontWeightSemibold);
  s.titleColor = hex(0x777777);
  s.selectedTitleColor = hex(0x272727);
  return s;
}

class SegmentedTitleBarTest : public UITest {
 protected:
  std::shared_ptr<SegmentedTitleBar> makeBar(std::vector<std::string> titles, CGFloat width = 375) {
    auto bar = std::make_shared<SegmentedTitleBar>(CGRectZero, appStyle(), std::move(titles));
    bar->setBackgroundColor(UIColor::whiteColor());
    rootView->addSubview(bar);
    bar->setFrame({{0, 88}, {width, 40}});
    bar->setValueChange([this](NSInteger i) { reported.push_back(i); });
    driver.runUntilIdle();
    return bar;
  }
  // Where the indicator is on screen now, against where title i is.
  static CGFloat shownIndicatorMidX(const std::shared_ptr<SegmentedTitleBar>& bar) {
    auto shown = bar->indicator()->layer()->presentationLayer();
    return shown->position().x - bar->scrollView()->layer()->presentationLayer()->bounds().origin.x;
  }
  static CGFloat titleMidX(const std::shared_ptr<SegmentedTitleBar>& bar, NSInteger i) {
    const CGRect f = bar->titleFrameAtIndex(i);
    return f.origin.x + f.size.width / 2 - bar->scrollView()->contentOffset().x;
  }
  std::vector<NSInteger> reported;
};

TEST_F(SegmentedTitleBarTest, TapsReportTheIndexAndTheIndicatorFollows) {
  auto bar = makeBar({"常用尺寸", "签证", "考试", "职业资格"});
  EXPECT_EQ(bar->selectedIndex(), 0);
  // Cells: text width plus 12 a side, 12 apart, from 12 in.
  const CGRect first = bar->titleFrameAtIndex(0), second = bar->titleFrameAtIndex(1);
  EXPECT_EQ(first.origin.x, 12);
  EXPECT_EQ(second.origin.x, first.origin.x + first.size.width + 12);
  EXPECT_EQ(first.size.height, 40);
  EXPECT_GT(first.size.width, second.size.width);  // four characters against two
  EXPECT_EQ(bar->indicator()->alpha(), 0.75);
  EXPECT_EQ(shownIndicatorMidX(bar), titleMidX(bar, 0));
  EXPECT_TRUE(bar->titleButtonAtIndex(0)->isSelected());

  ASSERT_TRUE(driver.tap(driver.findByLabel("考试")));
  EXPECT_EQ(reported, std::vector<NSInteger>{2});
  EXPECT_EQ(bar->selectedIndex(), 2);
  EXPECT_TRUE(bar->titleButtonAtIndex(2)->isSelected());
  EXPECT_FALSE(bar->titleButtonAtIndex(0)->isSelected());
  EXPECT_TRUE(bar->titleButtonAtIndex(2)->currentTitleColor()->isEqual(hex(0x272727)));
  EXPECT_TRUE(bar->titleButtonAtIndex(0)->currentTitleColor()->isEqual(hex(0x777777)));
  // It slides: part way, then under the third title.
  driver.advance(0.1);
  const CGFloat midway = shownIndicatorMidX(bar);
  EXPECT_GT(midway, titleMidX(bar, 0));
  EXPECT_LT(midway, titleMidX(bar, 2));
  driver.advance(0.3);
  EXPECT_NEAR(shownIndicatorMidX(bar), titleMidX(bar, 2), 1e-6);
  EXPECT_EQ(bar->indicator()->frame().size.width, bar->titleFrameAtIndex(2).size.width - 24);

  // The selected title again: nothing to report.
  ASSERT_TRUE(driver.tap(driver.findByLabel("考试")));
  EXPECT_EQ(reported, std::vector<NSInteger>{2});

  // Selecting in code slides too, and does not report.
  bar->selectIndex(1, true);
  driver.advance(0.1);
  EXPECT_GT(shownIndicatorMidX(bar), titleMidX(bar, 1));
  driver.advance(0.3);
  EXPECT_NEAR(shownIndicatorMidX(bar), titleMidX(bar, 1), 1e-6);
  bar->selectIndex(3, false);
  EXPECT_NEAR(shownIndicatorMidX(bar), titleMidX(bar, 3), 1e-6);
  for (NSInteger bad : {NSInteger(-1), NSInteger(4), NSInteger(1) << 40}) bar->selectIndex(bad, true);
  EXPECT_EQ(bar->selectedIndex(), 3);
  EXPECT_EQ(reported, std::vector<NSInteger>{2});
  driver.screenshotView(bar, out("segmented_title_bar.png"));
}

TEST_F(SegmentedTitleBarTest, ScrollsWhenTheTitlesAreWiderThanTheBar) {
  auto bar = makeBar({"一寸", "二寸", "小一寸", "大一寸", "小二寸", "大二寸", "驾驶证", "护照"}, 200);
  auto scroll = bar->scrollView();
  EXPECT_GT(scroll->contentSize().width, 200);
  EXPECT_EQ(scroll->contentOffset().x, 0);
  // Selected in code before it was shown, as a screen does in viewDidLoad.
  auto early = std::make_shared<SegmentedTitleBar>(CGRectZero, appStyle(), std::vector<std::string>{"甲", "乙", "丙"});
  early->selectIndex(2, true);
  rootView->addSubview(early);
  early->setFrame({{0, 200}, {375, 40}});
  driver.runUntilIdle();
  EXPECT_EQ(early->selectedIndex(), 2);
  EXPECT_NEAR(shownIndicatorMidX(early), titleMidX(early, 2), 1e-6);

  // The last title comes into view, as far as the content allows.
  bar->selectIndex(7, true);
  driver.advance(0.5);
  EXPECT_EQ(scroll->contentOffset().x, scroll->contentSize().width - 200);
  const CGRect last = bar->titleFrameAtIndex(7);
  EXPECT_EQ(scroll->contentSize().width, last.origin.x + last.size.width + 12) << "the inset closes the strip too";
  EXPECT_NEAR(shownIndicatorMidX(bar), titleMidX(bar, 7), 1e-6);
  ASSERT_TRUE(driver.tap(driver.findByLabel("驾驶证")));
  EXPECT_EQ(reported, std::vector<NSInteger>{6});
  driver.advance(0.5);
  EXPECT_NEAR(shownIndicatorMidX(bar), titleMidX(bar, 6), 1e-6);
  // Centred, even when that is only a few points away.
  EXPECT_NEAR(titleMidX(bar, 6), 100, 1e-6);

  // No titles: an empty strip.
  auto none = makeBar({});
  EXPECT_EQ(none->titleFrameAtIndex(0), CGRectZero);
  none->selectIndex(0, true);
  EXPECT_EQ(none->selectedIndex(), 0);
  EXPECT_TRUE(none->indicator()->isHidden());
}

}  // namespace

namespace {

// No titles, an index out of range or a title with no text: nothing to
// select, no indicator where there is no title, and the selection stays.
TEST_F(SegmentedTitleBarTest, EmptyBarsAndIndicesOutOfRangeLeaveTheSelection) {
  auto none = makeBar({});
  for (NSInteger i : {NSInteger(-1), NSInteger(0), NSInteger(1)}) none->selectIndex(i, true);
  driver.advance(0.5);
  EXPECT_TRUE(none->indicator()->isHidden());
  EXPECT_EQ(none->titleFrameAtIndex(0), CGRectZero);
  EXPECT_FALSE(none->titleButtonAtIndex(0));
  none->removeFromSuperview();

  auto bar = makeBar({"常用", "", "签证"});
  bar->selectIndex(2, false);
  for (NSInteger i : {NSInteger(-1), NSInteger(3), NSInteger(1) << 40}) bar->selectIndex(i, true);
  driver.advance(0.5);
  EXPECT_EQ(bar->selectedIndex(), 2);
  EXPECT_TRUE(bar->titleButtonAtIndex(2)->isSelected());
  bar->selectIndex(1, false);
  EXPECT_EQ(bar->selectedIndex(), 1);
  EXPECT_EQ(bar->titleFrameAtIndex(1).size.width, 24);  // only the margins
  EXPECT_TRUE(reported.empty());
}

}  // namespace
