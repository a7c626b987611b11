#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/tests/GfxTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<uint8_t> drawnText(const NSAttributedString& text, CGSize canvas, CGRect rect, NSStringDrawingOptions options) {
  UIGraphicsBeginImageContextWithOptions(canvas, false, 1);
  if (options)
    text.drawWithRect(rect, options);
  else
    text.drawInRect(rect);
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return gfxtest::rgbaPixels(img->CGImage());
}

NSAttributes withFont(CGFloat points, NSLineBreakMode mode = NSLineBreakByWordWrapping) {
  NSAttributes a;
  a.font = UIFont::systemFontOfSize(points);
  auto style = std::make_shared<NSParagraphStyle>();
  style->lineBreakMode = mode;
  a.paragraphStyle = style;
  return a;
}

// A rect narrower than the "…" itself leaves only the "…" of a truncated
// line, in every mode (and the drawing returns).
TEST(TextCutRules, RectNarrowerThanTheEllipsisShowsOnlyIt) {
  for (auto mode : {NSLineBreakByTruncatingTail, NSLineBreakByTruncatingHead, NSLineBreakByTruncatingMiddle}) {
    SCOPED_TRACE(mode);
    const CGRect rect{0, 0, 3, 24};
    EXPECT_EQ(drawnText(NSAttributedString("证件照", withFont(17, mode)), {30, 24}, rect, 0),
              drawnText(NSAttributedString("\u2026", withFont(17, NSLineBreakByClipping)), {30, 24}, rect, 0));
  }
}

// The last line shown ends at its paragraph's end: runs of text after the
// cut new line, in whatever colour, are not drawn.
TEST(TextCutRules, RunsAfterTheCutNewLineAreNotDrawn) {
  const NSAttributes black = withFont(16);
  NSAttributes red = black;
  red.foregroundColor = UIColor::colorWithRed(1, 0, 0, 1);
  NSAttributedString one("一寸照片\n二寸\n三寸照片", black);
  NSMutableAttributedString runs("一寸照片\n二寸\n三", black);
  runs.appendAttributedString(NSAttributedString("寸照片", red));
  const double twoLines = 2 * UIFont::systemFontOfSize(16)->lineHeight() + 0.5;
  const auto opts = NSStringDrawingUsesLineFragmentOrigin | NSStringDrawingTruncatesLastVisibleLine;
  EXPECT_EQ(drawnText(runs, {160, twoLines}, {0, 0, 120, twoLines}, opts),
            drawnText(one, {160, twoLines}, {0, 0, 120, twoLines}, opts));
}

// The height of a text's first lines: none for no text, all of it for a
// limit of 0 or past the last line, and a negative width wraps like 0.
TEST(TextCutRules, HeightOfLines) {
  const NSAttributes a = withFont(16);
  const CGFloat line = UIFont::systemFontOfSize(16)->lineHeight();
  const NSAttributedString three("一寸\n二寸\n三寸", a);
  struct Case {
    const NSAttributedString* text;
    CGFloat width;
    long lines;
    CGFloat expected;
  };
  const NSAttributedString none;
  const std::vector<Case> cases = {
      {&none, 100, 0, 0}, {&none, 100, 2, 0}, {&three, 100, 0, 3 * line}, {&three, 100, 1, line},
      {&three, 100, 2, 2 * line}, {&three, 100, 3, 3 * line}, {&three, 100, 7, 3 * line},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines");
    EXPECT_NEAR(NSAttributedString_heightOfLines(*c.text, c.width, c.lines), c.expected, 0.01);
  }
  const NSAttributedString word("证件照", a);
  EXPECT_NEAR(NSAttributedString_heightOfLines(word, 0, 0), 3 * line, 0.01);
  EXPECT_NEAR(NSAttributedString_heightOfLines(word, -5, 0), 3 * line, 0.01);
}

// Sizes stop at 16384 points; below that a size is kept as given.
TEST(TextCutRules, FontSizesStopAtTheLargest) {
  const std::vector<std::pair<CGFloat, CGFloat>> cases = {{16000, 16000}, {16384, 16384}, {16385, 16384}, {1e9, 16384}};
  for (const auto& [asked, kept] : cases) EXPECT_EQ(UIFont::systemFontOfSize(asked)->pointSize(), kept) << asked;
}

}  // namespace
