/*
 * Checks the height a line-limited label reports for attributed text, and that the height leaves
 * room to draw. One helper builds the same long text at a chosen size and spacing; the first test
 * compares measured heights with ones computed from font metrics, and the second renders a label
 * at its fitted size and counts pixels.
 */
#include "platform/ui/UILabel.h"
#include "platform/ui/testing/UITestFixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using LabelLineLimitTest = UITest;

// 27 Han characters, each one em wide: 378 points at 14 pt, so at width 100 the text needs more
// lines than any limit used here.
const std::string kLong = "证件照片制作需要选择合适的尺寸和背景颜色然后保存到相册";

std::shared_ptr<NSAttributedString> attributed(CGFloat points, CGFloat lineSpacing) {
  NSAttributes a;
  a.font = UIFont::systemFontOfSize(points);
  auto style = std::make_shared<NSParagraphStyle>();
  style->lineSpacing = lineSpacing;
  a.paragraphStyle = style;
  return std::make_shared<NSAttributedString>(kLong, a);
}

// A line limit counts lines: runs larger than the label's own font and
// spacing between lines still give that many lines.
TEST_F(LabelLineLimitTest, LimitCountsLinesWhateverTheirFontAndSpacing) {
  struct Case {
    NSInteger lines;
    CGFloat points, spacing;
  };
  const std::vector<Case> cases = {{2, 14, 0}, {2, 14, 6}, {3, 14, 6}, {2, 20, 0}, {3, 20, 4}, {1, 20, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines at " + std::to_string(c.points) + " pt, spacing " +
                 std::to_string(c.spacing));
    auto label = std::make_shared<UILabel>();
    // Stays at 14 while the runs go up to 20, so a height taken from the label's own font would
    // fail.
    label->setFont(UIFont::systemFontOfSize(14));
    label->setNumberOfLines(c.lines);
    label->setAttributedText(attributed(c.points, c.spacing));
    const CGFloat line = UIFont::systemFontOfSize(c.points)->lineHeight();
    // Spacing falls only between lines: three lines spaced by 4 add 8, one line spaced by 6 adds
    // nothing.
    const CGFloat expected = std::ceil(line * double(c.lines) + c.spacing * double(c.lines - 1));
    EXPECT_EQ(label->sizeThatFits({100, 1000}).height, expected);
    // The intrinsic size takes no width argument, so the wrapping width is given here.
    label->setPreferredMaxLayoutWidth(100);
    EXPECT_EQ(label->intrinsicContentSize().height, expected);
  }
}

// Sized to fit, a two-line label with spaced lines shows its second line.
TEST_F(LabelLineLimitTest, SpacedSecondLineIsDrawn) {
  auto label = std::make_shared<UILabel>();
  label->setNumberOfLines(2);
  label->setAttributedText(attributed(14, 6));
  const CGSize fit = label->sizeThatFits({100, 1000});
  label->setFrame({{0, 0}, {100, fit.height}});
  rootView->addSubview(label);
  auto shot = driver.snapshotImage(label);
  const auto px = CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
  const size_t w = CGImageGetWidth(shot->CGImage()), h = CGImageGetHeight(shot->CGImage());
  // Ink below the first line and its spacing: the second line.
  const size_t from = size_t(std::ceil((UIFont::systemFontOfSize(14)->lineHeight() + 6) * double(h) / fit.height));
  size_t ink = 0;
  // Byte 3 of each four-byte pixel is alpha; rows are read as w * 4 bytes with no padding.
  for (size_t y = from; y < h; ++y)
    for (size_t x = 0; x < w; ++x) ink += px[(y * w + x) * 4 + 3] > 128;
  EXPECT_GT(ink, 20u);
  label->removeFromSuperview();
}

}  // namespace
