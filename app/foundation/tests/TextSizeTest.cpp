/*
 * Measures a mixed Chinese and Latin text as one line and within a bound. A bound wider than the
 * line changes nothing, while half the line's width forces a wrap.
 */
#include "app/foundation/NSString+Kalmora.h"

#include "platform/graphics/NSAttributedString.h"

#include <gtest/gtest.h>

namespace {

TEST(TextSize, SingleLineAndWrapped) {
  auto font = UIFont::systemFontOfSize(16);
  const std::string text = "标准照片 standard photo";
  CGSize one = NSString_hSizeWithFont(text, font);
  NSAttributes a;
  a.font = font;
  EXPECT_EQ(one.width, NSString_sizeWithAttributes(text, a).width);
  EXPECT_GT(one.width, 0);
  CGSize wide = NSString_hSizeWithFont(text, font, {1000, 1000});
  EXPECT_EQ(wide.height, one.height);
  // Half the one-line width cannot hold the text, so it must grow downwards.
  CGSize narrow = NSString_hSizeWithFont(text, font, {one.width / 2, 1000});
  EXPECT_LE(narrow.width, one.width / 2);
  EXPECT_GT(narrow.height, one.height);  // wrapped onto more lines
}

}  // namespace
