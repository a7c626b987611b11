/*
 * Pins down how the attributed-string helpers treat their input: styling returns a new string and
 * leaves the receiver as it was, while empty text comes back as the same object. The cases cover
 * bold, italic, underline, strike-through, colour and joining. Comparisons between two string
 * pointers test identity, not equal text.
 */
#include "uikit/veloxa/NSAttributedString+Veloxa.h"

#include <gtest/gtest.h>

namespace {

NSAttributedStringRef text(const std::string& s, NSAttributes a = {}) {
  return std::make_shared<NSAttributedString>(s, std::move(a));
}

TEST(VeloxaAttributedString, EmptyTextComesBackItself) {
  auto empty = text("");
  EXPECT_EQ(NSAttributedString_applying(empty, NSAttributes{}), empty);
  EXPECT_EQ(NSAttributedString_bolded(empty), empty);
  EXPECT_EQ(NSAttributedString_colored(empty, UIColor::redColor()), empty);
  EXPECT_FALSE(NSAttributedString_attributes(*empty).font);
}

TEST(VeloxaAttributedString, BoldKeepsTheSizeAtTheStart) {
  NSAttributes small;
  small.font = UIFont::systemFontOfSize(14);
  small.foregroundColor = UIColor::blueColor();
  auto s = text("标准照片", small);
  auto bold = NSAttributedString_bolded(s);
  // A different object shows that a copy was styled, which the check on the receiver below relies
  // on.
  ASSERT_NE(bold, s);
  auto a = NSAttributedString_attributes(*bold);
  // ASSERT stops the test here, because the next lines dereference the font.
  ASSERT_TRUE(a.font);
  EXPECT_TRUE(a.font->isBoldFace());
  EXPECT_EQ(a.font->pointSize(), 14);
  EXPECT_TRUE(a.foregroundColor->isEqual(UIColor::blueColor()));  // other attributes stay
  EXPECT_FALSE(NSAttributedString_attributes(*s).font->isBoldFace());  // the receiver is unchanged
  // Text without a font becomes bold at 14, the same size as `small`, so the 14 above could also
  // come from that default.
  EXPECT_EQ(NSAttributedString_attributes(*NSAttributedString_bolded(text("x"))).font->pointSize(), 14);
  NSAttributes big;
  big.font = UIFont::systemFontOfSize(20);
  // Size 20 tells the two apart: the size is taken from the text's own font.
  EXPECT_EQ(NSAttributedString_attributes(*NSAttributedString_bolded(text("x", big))).font->pointSize(), 20);
}

TEST(VeloxaAttributedString, ItalicUnderlineStrike) {
  NSAttributes big;
  big.font = UIFont::systemFontOfSize(18);
  auto s = text("证件照", big);
  const auto italic = NSAttributedString_attributes(*NSAttributedString_italicized(s));
  EXPECT_TRUE(italic.font->isItalic());
  EXPECT_EQ(italic.font->pointSize(), 18);
  // 1 is the platform's single-line style, for the underline and the strike-through alike.
  EXPECT_EQ(NSAttributedString_attributes(*NSAttributedString_underlined(s)).underlineStyle, 1);
  EXPECT_EQ(NSAttributedString_attributes(*NSAttributedString_struckthrough(s)).strikethroughStyle, 1);
  EXPECT_FALSE(NSAttributedString_attributes(*s).underlineStyle);  // the receiver is unchanged
  auto empty = text("");
  EXPECT_EQ(NSAttributedString_underlined(empty), empty);
  EXPECT_EQ(NSAttributedString_italicized(empty), empty);
}

TEST(VeloxaAttributedString, ColourReplacesAnEarlierOne) {
  NSAttributes blue;
  blue.foregroundColor = UIColor::blueColor();
  auto red = NSAttributedString_colored(text("ab", blue), UIColor::redColor());
  // Both characters are checked, since a colour set on only part of the range would still pass at
  // index 0.
  EXPECT_TRUE(red->attributesAtIndex(0).foregroundColor->isEqual(UIColor::redColor()));
  EXPECT_TRUE(red->attributesAtIndex(1).foregroundColor->isEqual(UIColor::redColor()));
}

TEST(VeloxaAttributedString, Joining) {
  auto ab = text("ab"), cd = text("cd");
  auto joined = ab + cd;
  EXPECT_EQ(joined->string(), "abcd");
  EXPECT_EQ(ab->string(), "ab");
  EXPECT_EQ(cd->string(), "cd");
  // The cast gives null, so + yields the immutable type; the result of += below is mutable.
  EXPECT_EQ(std::dynamic_pointer_cast<NSMutableAttributedString>(joined), nullptr);
  // `left` starts as the same object as `ab`. The += must therefore point `left` at a new string;
  // appending in place would turn `ab` into "abcd" as well.
  auto left = ab;
  left += cd;
  EXPECT_EQ(left->string(), "abcd");
  EXPECT_EQ(ab->string(), "ab");
  EXPECT_NE(std::dynamic_pointer_cast<NSMutableAttributedString>(left), nullptr);
}

}  // namespace
