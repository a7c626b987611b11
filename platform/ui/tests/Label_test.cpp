#include "platform/ui/UILabel.h"
#include "platform/ui/testing/UITestFixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using LabelTest = UITest;

// Two wrapped lines, drawn as the screen shows them.
std::vector<uint8_t> twoLines(UITestDriver& driver, const UIView::Ref& root, const std::string& text, NSLineBreakMode mode) {
  auto label = std::make_shared<UILabel>(CGRect{{20, 100}, {120, 44}});
  label->setFont(UIFont::systemFontOfSize(14));
  label->setNumberOfLines(2);
  label->setLineBreakMode(mode);
  label->setText(text);
  root->addSubview(label);
  auto shot = driver.snapshotImage(label);
  label->removeFromSuperview();
  return CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
}

TEST_F(LabelTest, WrappedTextCutShortEndsItsLastLineWithAnEllipsis) {
  const std::string longText = "证件照片制作需要选择合适的尺寸和背景颜色然后保存到相册";
  // Cut after two lines: the tail-truncating label differs from a clipped one
  // only by the "…" that ends its second line.
  EXPECT_NE(twoLines(driver, rootView, longText, NSLineBreakByTruncatingTail),
            twoLines(driver, rootView, longText, NSLineBreakByClipping));
  // Text that fits needs none.
  EXPECT_EQ(twoLines(driver, rootView, "一寸证件照", NSLineBreakByTruncatingTail),
            twoLines(driver, rootView, "一寸证件照", NSLineBreakByClipping));
}

TEST_F(LabelTest, SizeKeepsToTheNumberOfLines) {
  auto label = std::make_shared<UILabel>();
  label->setFont(UIFont::systemFontOfSize(14));
  const CGFloat line = std::ceil(label->font()->lineHeight());
  const std::string longText = "证件照片制作需要选择合适的尺寸和背景颜色然后保存到相册";
  struct Case {
    NSInteger lines;
    std::string text;
    CGFloat height;  // in lines, fitted to 100 points wide
  };
  const std::vector<Case> cases = {
      {1, "", 0},          {1, "一寸", 1}, {1, "一寸\n二寸", 1}, {1, longText, 1},
      {0, "一寸\n二寸", 2}, {2, "一\n二\n三", 2}, {0, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines: " + c.text);
    label->setNumberOfLines(c.lines);
    label->setText(c.text);
    const CGSize fits = label->sizeThatFits({100, 1000});
    EXPECT_NEAR(fits.height, c.height * line, 1.0);
    if (c.lines == 1) {
      EXPECT_EQ(label->intrinsicContentSize().height, fits.height);
    }
  }
  // A single line is as wide as its text; wrapped CJK stays within the width.
  label->setNumberOfLines(1);
  label->setText(longText);
  EXPECT_GT(label->sizeThatFits({100, 1000}).width, 100);
  label->setNumberOfLines(0);
  EXPECT_LE(label->sizeThatFits({100, 1000}).width, 100);
  EXPECT_GT(label->sizeThatFits({100, 1000}).height, 3 * line);
}

// A one-line label's size is its text's, rounded up to whole points, so the
// text is never clipped; negative line counts mean no limit.
TEST_F(LabelTest, OneLineSizeIsTheTextsRoundedUp) {
  struct Case {
    std::string text;
    CGFloat points;
  };
  const std::vector<Case> cases = {{"一寸", 14}, {"Kalmora 证件照", 17}, {"2.5 × 3.5 cm", 13}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto label = std::make_shared<UILabel>();
    label->setFont(UIFont::systemFontOfSize(c.points));
    label->setText(c.text);
    NSAttributes a;
    a.font = label->font();
    const CGSize drawn = NSString_sizeWithAttributes(c.text, a);
    const CGSize want{std::ceil(drawn.width), std::ceil(drawn.height)};
    EXPECT_EQ(label->sizeThatFits({1000, 1000}), want);
    EXPECT_EQ(label->intrinsicContentSize(), want);
  }
  auto label = std::make_shared<UILabel>();
  label->setNumberOfLines(-3);
  EXPECT_EQ(label->numberOfLines(), 0);
}

}  // namespace
