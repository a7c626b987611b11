#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/tests/GfxTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr double kWidth = 120, kCanvas = 160;

std::vector<uint8_t> drawnWith(const std::string& text, double height, NSStringDrawingOptions options) {
  NSAttributes a;
  a.font = UIFont::systemFontOfSize(16);
  UIGraphicsBeginImageContextWithOptions({kCanvas, height}, false, 1);
  NSAttributedString(text, a).drawWithRect({0, 0, kWidth, height}, options);
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return gfxtest::rgbaPixels(img->CGImage());
}

// Columns in [x0, x1) of rows [y0, y1) that differ between two drawings.
int differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int x0, int x1, int y0, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += gfxtest::pixel(a, size_t(kCanvas), size_t(x), size_t(y)) != gfxtest::pixel(b, size_t(kCanvas), size_t(x), size_t(y));
  return n;
}

// Text cut after the last line that fits ends that line in "…", also when
// the cut falls at a new line and the line itself is short.
TEST(TextCutLines, ShortLastLineBeforeANewLineEndsInAnEllipsis) {
  const double line = UIFont::systemFontOfSize(16)->lineHeight();
  const double twoLines = 2 * line + 0.5;
  const int row1 = int(line), row2 = int(2 * line);
  const int textEnd = 4 * 16;  // four Han characters, one em each
  struct Case {
    std::string text;
    bool cut;
  };
  const std::vector<Case> cases = {
      {"一寸照片\n二寸照片\n三寸照片", true},
      {"一寸照片\n二寸照片\n", false},
      {"一寸照片\n二寸照片", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto plain = drawnWith(c.text, twoLines, NSStringDrawingUsesLineFragmentOrigin);
    const auto ended = drawnWith(c.text, twoLines, NSStringDrawingUsesLineFragmentOrigin | NSStringDrawingTruncatesLastVisibleLine);
    // The first line and the text of the second stay as they are.
    EXPECT_EQ(differing(plain, ended, 0, int(kCanvas), 0, row1), 0);
    EXPECT_EQ(differing(plain, ended, 0, textEnd - 1, row1, row2), 0);
    // The ellipsis follows the second line's text.
    if (c.cut)
      EXPECT_GT(differing(plain, ended, textEnd, int(kWidth), row1, row2), 0);
    else
      EXPECT_EQ(plain, ended);
  }
}

}  // namespace
