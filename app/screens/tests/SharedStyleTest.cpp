// The looks several screens share, read back from a screen that shows them.
#include "app/foundation/AppColors.h"
#include "app/screens/KVRProductListViewController.h"
#include "app/screens/tests/ScreenFixture.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/services/SegmentedTitleBar.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "uikit/veloxa/VXNavigationController.h"

#include <cmath>

namespace {

// The spec list's group bar: white, titles in 14 semibold, grey and the
// selected one dark, each cell its text plus 12 either side, 12 apart from
// 12 in, a theme-yellow indicator at 0.75.
TEST_F(ScreenTest, CategoryBarOnTheSpecList) {
  auto list = std::make_shared<KVRProductListViewController>();
  window->setRootViewController(std::make_shared<VXNavigationController>(list));
  driver.runUntilIdle();
  auto bar = list->segment();
  ASSERT_TRUE(bar);
  ASSERT_GE(bar->titles().size(), 2u);
  EXPECT_TRUE(bar->backgroundColor()->isEqual(UIColor::whiteColor()));

  NSAttributes attributes;
  attributes.font = UIFont::systemFontOfSize(14, UIFontWeightSemibold);
  // Text widths to the next whole point.
  const CGFloat w0 = std::ceil(NSString_sizeWithAttributes(bar->titles()[0], attributes).width);
  const CGFloat w1 = std::ceil(NSString_sizeWithAttributes(bar->titles()[1], attributes).width);
  const CGRect first = bar->titleFrameAtIndex(0), second = bar->titleFrameAtIndex(1);
  EXPECT_DOUBLE_EQ(first.origin.x, 12);
  EXPECT_DOUBLE_EQ(first.size.width, w0 + 24);
  EXPECT_DOUBLE_EQ(second.origin.x, 12 + w0 + 24 + 12);
  EXPECT_DOUBLE_EQ(second.size.width, w1 + 24);

  ASSERT_EQ(bar->selectedIndex(), 0);
  const struct {
    const char* what;
    std::shared_ptr<UIButton> button;
    UIColor::Ref color;
  } titles[] = {
      {"selected", bar->titleButtonAtIndex(0), AppColors::appDarkTextColor()},
      {"not selected", bar->titleButtonAtIndex(1), AppColors::appGrayTextColor()},
  };
  for (const auto& t : titles) {
    SCOPED_TRACE(t.what);
    ASSERT_TRUE(t.button);
    auto font = t.button->titleLabel()->font();
    ASSERT_TRUE(font);
    EXPECT_EQ(font->pointSize(), 14);
    EXPECT_EQ(font->weight(), UIFontWeightSemibold);
    EXPECT_TRUE(t.button->titleLabel()->textColor()->isEqual(*t.color));
  }

  auto indicator = bar->indicator();
  ASSERT_TRUE(indicator);
  EXPECT_TRUE(indicator->backgroundColor()->isEqual(*AppColors::themeColor()));
  EXPECT_DOUBLE_EQ(indicator->alpha(), 0.75);
}

}  // namespace
