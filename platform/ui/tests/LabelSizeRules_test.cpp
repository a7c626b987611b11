#include "platform/ui/UILabel.h"
#include "platform/ui/testing/UITestFixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using LabelSizeRulesTest = UITest;

const std::string kText = "证件照片制作需要选择合适的尺寸";

std::vector<uint8_t> drawnLabel(UITestDriver& driver, const UIView::Ref& root, CGFloat points, bool adjusts,
                                CGFloat minScale, CGFloat width, NSLineBreakMode mode, const std::string& text = kText) {
  auto label = std::make_shared<UILabel>(CGRect{{0, 0}, {width, 30}});
  label->setFont(UIFont::systemFontOfSize(points));
  label->setAdjustsFontSizeToFitWidth(adjusts);
  label->setMinimumScaleFactor(minScale);
  label->setLineBreakMode(mode);
  label->setText(text);
  root->addSubview(label);
  auto shot = driver.snapshotImage(label);
  label->removeFromSuperview();
  return CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
}

// A label that cannot fit its text even at the minimum scale shrinks to that
// scale and no further: it draws as a label of that size that does not shrink.
TEST_F(LabelSizeRulesTest, ShrinkingStopsAtTheMinimumScale) {
  struct Case {
    CGFloat points, minScale, width;
  };
  // 15 Han characters are 15 em wide: 255 pt at 17 pt, far past these widths.
  const std::vector<Case> cases = {{17, 0.5, 40}, {20, 0.6, 60}, {16, 0.75, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.points) + " pt, scale " + std::to_string(c.minScale) + " in " + std::to_string(c.width));
    EXPECT_EQ(drawnLabel(driver, rootView, c.points, true, c.minScale, c.width, NSLineBreakByTruncatingTail),
              drawnLabel(driver, rootView, c.points * c.minScale, false, 0, c.width, NSLineBreakByTruncatingTail));
  }
}

// A shrinking label whose text fits above the minimum scale shows all of it
// at any width: no "…", so it draws as a clipping label does.
TEST_F(LabelSizeRulesTest, ShrunkTextFitsWholeAtEveryWidth) {
  // At 17 pt the text is 255 pt wide; 0.3 of that is 76.5 pt.
  for (CGFloat width = 80; width < 255; width += 1.75) {
    SCOPED_TRACE(width);
    EXPECT_EQ(drawnLabel(driver, rootView, 17, true, 0.3, width, NSLineBreakByTruncatingTail),
              drawnLabel(driver, rootView, 17, true, 0.3, width, NSLineBreakByClipping));
  }
}

// A size asked for with no width (0) wraps nothing: one line of the text's
// own width, whatever the line limit.
TEST_F(LabelSizeRulesTest, SizeWithoutAWidthIsOneLine) {
  auto font = UIFont::systemFontOfSize(17);
  for (NSInteger lines : {0, 2, 3}) {
    SCOPED_TRACE(lines);
    auto label = std::make_shared<UILabel>();
    label->setFont(font);
    label->setNumberOfLines(lines);
    label->setText("ab cd");
    const CGSize s = label->sizeThatFits({0, 0});
    EXPECT_EQ(s.height, std::ceil(font->lineHeight()));
    NSAttributes a;
    a.font = font;
    EXPECT_EQ(s.width, std::ceil(NSString_sizeWithAttributes("ab cd", a).width));
  }
}

// A shrinking label whose text fits above the minimum scale shows all of it:
// no "…", so it draws as a clipping label does.
TEST_F(LabelSizeRulesTest, TextThatFitsAboveTheMinimumScaleIsNotTruncated) {
  struct Case {
    std::string text;
    CGFloat width;
  };
  const std::vector<Case> cases = {
      {"| 20k~100k ¥", 95.5},          {"| 20k~100k ¥", 84.4}, {"证件照片制作需要选择合适的尺寸", 188},
      {"Kalmora 35x45mm 证件照", 199.1}, {"Kalmora 35x45mm 证件照", 114}, {"证件照片制作需要选择合适的尺寸", 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " in " + std::to_string(c.width));
    EXPECT_EQ(drawnLabel(driver, rootView, 17, true, 0.3, c.width, NSLineBreakByTruncatingTail, c.text),
              drawnLabel(driver, rootView, 17, true, 0.3, c.width, NSLineBreakByClipping, c.text));
  }
  // Below the minimum scale the tail still gives way to an ellipsis.
  EXPECT_NE(drawnLabel(driver, rootView, 17, true, 0.3, 40, NSLineBreakByTruncatingTail),
            drawnLabel(driver, rootView, 17, true, 0.3, 40, NSLineBreakByClipping));
}

}  // namespace
