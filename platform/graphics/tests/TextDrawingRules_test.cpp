#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/tests/GfxTestUtil.h"

#include <gtest/gtest.h>

namespace {

NSAttributes sized(CGFloat size) {
  NSAttributes a;
  a.font = UIFont::systemFontOfSize(size);
  return a;
}

std::shared_ptr<NSParagraphStyle> styled(CGFloat lineSpacing, NSTextAlignment alignment = NSTextAlignmentNatural,
                                         NSLineBreakMode mode = NSLineBreakByWordWrapping) {
  auto s = std::make_shared<NSParagraphStyle>();
  s->lineSpacing = lineSpacing;
  s->alignment = alignment;
  s->lineBreakMode = mode;
  return s;
}

double widthOf(const std::string& text, const NSAttributes& a) { return NSAttributedString(text, a).size().width; }

// Attributes a string leaves out: the system font at 12 points, black ink.
TEST(TextDrawingRules, MissingFontAndColourAreTwelvePointBlack) {
  // Han glyphs are one em wide.
  EXPECT_NEAR(NSAttributedString("字字", {}).size().width, 24, 0.5);
  EXPECT_NEAR(NSAttributedString("字", {}).size().height, UIFont::systemFontOfSize(12)->lineHeight(), 1e-6);

  UIGraphicsBeginImageContextWithOptions({20, 20}, false, 1);
  NSAttributedString("国", {}).drawAtPoint({2, 2});
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  const auto px = gfxtest::rgbaPixels(img->CGImage());
  size_t inked = 0;
  for (size_t i = 0; i < px.size(); i += 4)
    if (px[i + 3] > 200) {
      ++inked;
      EXPECT_LT(int(px[i]) + px[i + 1] + px[i + 2], 30) << i / 4;
    }
  EXPECT_GT(inked, 10u);
}

// One paragraph, one style: the first run's; a later run's is not used.
TEST(TextDrawingRules, TheFirstRunsParagraphStyleHoldsForTheWholeText) {
  NSAttributes first = sized(14), second = sized(14);
  first.paragraphStyle = styled(10);
  second.paragraphStyle = styled(0);
  NSMutableAttributedString s;
  s.appendAttributedString(NSAttributedString("甲\n", first));
  s.appendAttributedString(NSAttributedString("乙", second));
  const double line = UIFont::systemFontOfSize(14)->lineHeight();
  EXPECT_NEAR(s.size().height, 2 * line + 10, 1e-6);

  NSMutableAttributedString t;
  t.appendAttributedString(NSAttributedString("甲\n", second));
  t.appendAttributedString(NSAttributedString("乙", first));
  EXPECT_NEAR(t.size().height, 2 * line, 1e-6);
}

// Each line is as tall as the fonts of its own characters: a large font
// that ends with the line break before it does not make the next line tall.
TEST(TextDrawingRules, ALineTakesOnlyItsOwnFontsHeight) {
  NSMutableAttributedString s;
  s.appendAttributedString(NSAttributedString("甲\n", sized(28)));
  s.appendAttributedString(NSAttributedString("乙", sized(12)));
  EXPECT_NEAR(s.size().height,
              UIFont::systemFontOfSize(28)->lineHeight() + UIFont::systemFontOfSize(12)->lineHeight(), 1e-6);
}

// Spacing goes between lines only, and a negative one counts as none.
TEST(TextDrawingRules, LineSpacingGoesBetweenLinesAndIsNeverNegative) {
  const double line = UIFont::systemFontOfSize(14)->lineHeight();
  struct Case {
    const char* text;
    CGFloat spacing;
    double height;
  } cases[] = {
      {"甲", 8, line},
      {"甲\n乙", 8, 2 * line + 8},
      {"甲\n乙\n丙", 8, 3 * line + 16},
      {"甲\n乙", -5, 2 * line},
  };
  for (const Case& c : cases) {
    NSAttributes a = sized(14);
    a.paragraphStyle = styled(c.spacing);
    EXPECT_NEAR(NSAttributedString(c.text, a).size().height, c.height, 1e-6) << c.text << " " << c.spacing;
  }
}

// Word wrapping moves a word that does not fit to the next line; character
// wrapping fills the line and breaks inside the word.
TEST(TextDrawingRules, CharacterWrappingBreaksInsideAWord) {
  const NSAttributes plain = sized(14);
  const double room = widthOf("aaaa bb", plain) + 0.1;
  const double line = UIFont::systemFontOfSize(14)->lineHeight();
  struct Case {
    NSLineBreakMode mode;
    double width;
  } cases[] = {
      {NSLineBreakByCharWrapping, widthOf("aaaa bb", plain)},
      {NSLineBreakByWordWrapping, std::max(widthOf("aaaa", plain), widthOf("bbbb", plain))},
  };
  for (const Case& c : cases) {
    NSAttributes a = plain;
    a.paragraphStyle = styled(0, NSTextAlignmentNatural, c.mode);
    const CGRect r = NSAttributedString("aaaa bbbb", a).boundingRectWithSize({room, 100}, NSStringDrawingUsesLineFragmentOrigin);
    EXPECT_NEAR(r.size.width, c.width, 0.05) << c.mode;
    EXPECT_NEAR(r.size.height, 2 * line, 1e-6) << c.mode;
  }
}

}  // namespace

namespace {

// Leftmost and rightmost inked columns of the first line of `text` drawn in
// a rect `width` points wide (scale 1).
std::pair<int, int> firstLineInk(const std::string& text, NSAttributes a, double width) {
  const double line = a.font->lineHeight();
  UIGraphicsBeginImageContextWithOptions({width + 10, 3 * line}, false, 1);
  NSAttributedString(text, a).drawInRect({0, 0, width, 3 * line});
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  const auto px = gfxtest::rgbaPixels(img->CGImage());
  const size_t w = CGImageGetWidth(img->CGImage());
  int lo = -1, hi = -1;
  for (size_t y = 0; y + 1 < line; ++y)
    for (size_t x = 0; x < w; ++x)
      if (gfxtest::pixel(px, w, x, y)[3] > 128) {
        if (lo < 0 || int(x) < lo) lo = int(x);
        hi = std::max(hi, int(x));
      }
  return {lo, hi};
}

}  // namespace

// Where a line sits in its rect for each alignment; justified text spreads
// every line but the last to the full width.
TEST(TextDrawingRules, AlignmentPlacesTheLineInItsRect) {
  NSAttributes a = sized(14);
  const double w = 100, glyph = 14;  // one Han glyph, one em
  struct Case {
    NSTextAlignment alignment;
    const char* text;
    double left, right;  // where the ink may start and end
  } cases[] = {
      {NSTextAlignmentLeft, "国", 0, glyph},
      {NSTextAlignmentNatural, "国", 0, glyph},
      {NSTextAlignmentCenter, "国", (w - glyph) / 2, (w + glyph) / 2},
      {NSTextAlignmentRight, "国", w - glyph, w},
      {NSTextAlignmentJustified, "国", 0, glyph},  // a last line stays at the left
  };
  for (const Case& c : cases) {
    a.paragraphStyle = styled(0, c.alignment);
    const auto [lo, hi] = firstLineInk(c.text, a, w);
    EXPECT_GE(lo, c.left - 1) << c.alignment;
    EXPECT_LE(hi, c.right + 1) << c.alignment;
    EXPECT_GT(hi - lo, glyph / 2) << c.alignment;
  }

  // "aa bb cc" fits the first line and "dd" goes to the next: justified, the
  // first line reaches the right edge; left-aligned it ends where its text does.
  const double room = widthOf("aa bb cc", a) + 8;
  a.paragraphStyle = styled(0, NSTextAlignmentJustified);
  EXPECT_GE(firstLineInk("aa bb cc dd", a, room).second, int(room) - 2);
  a.paragraphStyle = styled(0, NSTextAlignmentLeft);
  EXPECT_LE(firstLineInk("aa bb cc dd", a, room).second, int(room) - 6);
}

namespace {

NSAttributes inColour(UIColor::Ref colour, NSLineBreakMode mode) {
  NSAttributes a = sized(14);
  a.foregroundColor = std::move(colour);
  a.paragraphStyle = styled(0, NSTextAlignmentNatural, mode);
  return a;
}

std::vector<uint8_t> drawnIn(const NSAttributedString& s, double width, double canvas) {
  return gfxtest::textDrawnIn(s, width, canvas, 24);
}

}  // namespace

// The ellipsis of a tail cut takes the colour of the last character kept
// before it, not of the first one cut.
TEST(TextDrawingRules, TheEllipsisTakesTheKeptCharactersColour) {
  const NSAttributes red = inColour(UIColor::colorWithRed(1, 0, 0, 1), NSLineBreakByTruncatingTail);
  const NSAttributes blue = inColour(UIColor::colorWithRed(0, 0, 1, 1), NSLineBreakByTruncatingTail);
  NSMutableAttributedString s;
  s.appendAttributedString(NSAttributedString("aaaa", red));
  s.appendAttributedString(NSAttributedString("bbbbbbbb", blue));
  // Room for "aaaa…" and less than one more letter.
  const double width = widthOf("aaaa\u2026", red) + 1;
  const auto px = drawnIn(s, width, width + 40);
  size_t blueInk = 0, redInk = 0;
  for (size_t i = 0; i < px.size(); i += 4) {
    if (px[i + 3] < 160) continue;
    blueInk += px[i + 2] > 150 && px[i] < 80;
    redInk += px[i] > 150 && px[i + 2] < 80;
  }
  EXPECT_GT(redInk, 20u);
  EXPECT_EQ(blueInk, 0u);
}

// Clipping never puts an ellipsis in: what shows is the start of the whole line.
TEST(TextDrawingRules, ClippingAddsNoEllipsis) {
  const auto black = UIColor::blackColor();
  const std::string text = "WWWWWWWW";
  const double full = widthOf(text, inColour(black, NSLineBreakByClipping));
  const auto whole = drawnIn(NSAttributedString(text, inColour(black, NSLineBreakByClipping)), full + 10, full + 10);
  // A tail cut at half the width does change what is inside it.
  const double half = std::floor(full / 2);
  EXPECT_NE(drawnIn(NSAttributedString(text, inColour(black, NSLineBreakByTruncatingTail)), half, full + 10), whole);

  // Clipped at half the width: the columns inside the rect are the whole line's.
  const auto clipped = drawnIn(NSAttributedString(text, inColour(black, NSLineBreakByClipping)), half, full + 10);
  const size_t w = size_t(full + 10);
  for (size_t y = 0; y < 24; ++y)
    for (size_t x = 0; x + 2 < size_t(half); ++x)
      ASSERT_EQ(gfxtest::pixel(clipped, w, x, y), gfxtest::pixel(whole, w, x, y)) << x << "," << y;
}

// A shadow's offset is in points, across as well as down, and one without a
// colour is black at a third of full strength.
TEST(TextDrawingRules, ShadowOffsetAcrossInPointsAndItsDefaultColour) {
  NSAttributes a = sized(16);
  a.foregroundColor = UIColor::colorWithRed(1, 0, 0, 1);
  a.shadow = std::make_shared<NSShadow>();
  a.shadow->shadowOffset = {20, 0};
  UIGraphicsBeginImageContextWithOptions({50, 20}, false, 2);
  NSString_drawAtPoint("国", {1, 1}, a);
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  const auto px = gfxtest::rgbaPixels(img->CGImage());
  const size_t w = 100, h = 40;
  // Red glyph ink spans about 32 pixels from x = 2; its shadow starts 40 pixels on.
  int glyphLeft = -1, shadowLeft = -1;
  int strongest = 0;
  for (size_t x = 0; x < w; ++x)
    for (size_t y = 0; y < h; ++y) {
      const auto p = gfxtest::pixel(px, w, x, y);
      if (p[0] > 200 && p[3] > 200 && glyphLeft < 0) glyphLeft = int(x);
      if (p[0] == 0 && p[3] > 40) {
        if (shadowLeft < 0) shadowLeft = int(x);
        strongest = std::max(strongest, int(p[3]));
      }
    }
  ASSERT_GE(glyphLeft, 0);
  ASSERT_GE(shadowLeft, 0);
  EXPECT_NEAR(shadowLeft - glyphLeft, 40, 1);
  EXPECT_NEAR(strongest, 85, 2);  // 255 / 3
}

// When later lines are cut, the last visible line keeps its place: one line
// and the line spacing below the top, as it stood in the whole text.
TEST(TextDrawingRules, ACutLastLineStaysWhereItsLineWas) {
  NSAttributes a = sized(14);
  a.foregroundColor = UIColor::blackColor();
  a.paragraphStyle = styled(10);
  const double line = UIFont::systemFontOfSize(14)->lineHeight();
  const double height = 2 * line + 10 + 2;  // room for two lines
  auto topOfSecondLine = [&](const std::string& text, NSStringDrawingOptions options) {
    UIGraphicsBeginImageContextWithOptions({120, 80}, false, 1);
    NSAttributedString(text, a).drawWithRect({0, 0, 120, height}, options);
    auto img = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    const auto px = gfxtest::rgbaPixels(img->CGImage());
    for (size_t y = size_t(line + 2); y < 80; ++y)
      for (size_t x = 0; x < 120; ++x)
        if (gfxtest::pixel(px, 120, x, y)[3] > 128) return int(y);
    return -1;
  };
  const int whole = topOfSecondLine("甲甲\n乙乙", NSStringDrawingUsesLineFragmentOrigin);
  ASSERT_GT(whole, int(line));
  EXPECT_EQ(topOfSecondLine("甲甲\n乙乙\n丙丙",
                            NSStringDrawingUsesLineFragmentOrigin | NSStringDrawingTruncatesLastVisibleLine),
            whole);
}

// The cut last line ends in an ellipsis inside the rect, not in the rest of
// the text running past it.
TEST(TextDrawingRules, ACutLastLineEndsInsideTheRect) {
  NSAttributes a = sized(12);
  a.foregroundColor = UIColor::blackColor();
  const double line = UIFont::systemFontOfSize(12)->lineHeight();
  UIGraphicsBeginImageContextWithOptions({300, 40}, false, 1);
  NSAttributedString("高清照片文件大小 高清文件尺寸 标准照片文件大小 标准文件尺寸", a)
      .drawWithRect({0, 0, 100, line * 1.5},
                    NSStringDrawingUsesLineFragmentOrigin | NSStringDrawingTruncatesLastVisibleLine);
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  const auto px = gfxtest::rgbaPixels(img->CGImage());
  int right = -1;
  for (size_t y = 0; y < 40; ++y)
    for (size_t x = 0; x < 300; ++x)
      if (gfxtest::pixel(px, 300, x, y)[3] > 64) right = std::max(right, int(x));
  EXPECT_GT(right, 80);
  EXPECT_LE(right, 101);
}

// Measuring counts a line as fitting when it is at most half a point taller
// than the room left, as drawing does.
TEST(TextDrawingRules, MeasuredHeightKeepsALineThatFitsWithinHalfAPoint) {
  NSAttributes a = sized(13);
  const double line = UIFont::systemFontOfSize(13)->lineHeight();
  struct Case {
    double room, height;
  } cases[] = {{2 * line - 0.3, 2 * line}, {2 * line - 1, line}, {2 * line + 1, 2 * line}, {1, line}};
  for (const Case& c : cases)
    EXPECT_NEAR(NSAttributedString("Ab\nCd", a).boundingRectWithSize({100, c.room}, NSStringDrawingUsesLineFragmentOrigin)
                    .size.height,
                c.height, 1e-6)
        << c.room;
}

// A string's shadow is for its own drawing: what is drawn after it has none.
TEST(TextDrawingRules, TheShadowEndsWithTheString) {
  NSAttributes a = sized(14);
  a.shadow = std::make_shared<NSShadow>();
  a.shadow->shadowOffset = {0, 8};
  a.shadow->shadowColor = UIColor::blackColor();
  UIGraphicsBeginImageContextWithOptions({40, 40}, false, 1);
  NSString_drawAtPoint("国", {0, 0}, a);
  UIColor::colorWithRed(1, 0, 0, 1)->setFill();
  UIRectFill({{20, 10}, {10, 10}});
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  const auto px = gfxtest::rgbaPixels(img->CGImage());
  // Below the square, where its shadow would fall: nothing.
  for (size_t y = 20; y < 30; ++y)
    for (size_t x = 20; x < 30; ++x) EXPECT_EQ(gfxtest::pixel(px, 40, x, y)[3], 0) << x << "," << y;
}

// Adding attributes changes only those given: the rest of each run stays.
TEST(TextDrawingRules, AddingAttributesKeepsTheOnesNotGiven) {
  NSAttributes base = sized(20);
  base.foregroundColor = UIColor::colorWithRed(0, 1, 0, 1);
  base.paragraphStyle = styled(4);
  base.shadow = std::make_shared<NSShadow>();
  base.underlineStyle = NSUnderlineStyleSingle;
  base.strikethroughStyle = NSUnderlineStyleSingle;
  struct Case {
    const char* given;
    NSAttributes added;
  } cases[] = {
      {"font", [] { NSAttributes a; a.font = UIFont::systemFontOfSize(9); return a; }()},
      {"colour", [] { NSAttributes a; a.foregroundColor = UIColor::colorWithRed(1, 0, 0, 1); return a; }()},
      {"paragraph style", [] { NSAttributes a; a.paragraphStyle = styled(9); return a; }()},
      {"shadow", [] { NSAttributes a; a.shadow = std::make_shared<NSShadow>(); return a; }()},
      {"no underline", [] { NSAttributes a; a.underlineStyle = 0; return a; }()},
      {"no strikethrough", [] { NSAttributes a; a.strikethroughStyle = 0; return a; }()},
      {"nothing", NSAttributes{}},
  };
  for (const Case& c : cases) {
    NSMutableAttributedString s;
    s.appendAttributedString(NSAttributedString("甲乙", base));
    s.addAttributes(c.added, {0, 1});
    const NSAttributes got = s.attributesAtIndex(0);
    EXPECT_EQ(got.font, c.added.font ? c.added.font : base.font) << c.given;
    EXPECT_EQ(got.foregroundColor, c.added.foregroundColor ? c.added.foregroundColor : base.foregroundColor) << c.given;
    EXPECT_EQ(got.paragraphStyle, c.added.paragraphStyle ? c.added.paragraphStyle : base.paragraphStyle) << c.given;
    EXPECT_EQ(got.shadow, c.added.shadow ? c.added.shadow : base.shadow) << c.given;
    EXPECT_EQ(got.underlineStyle, c.added.underlineStyle ? c.added.underlineStyle : base.underlineStyle) << c.given;
    EXPECT_EQ(got.strikethroughStyle, c.added.strikethroughStyle ? c.added.strikethroughStyle : base.strikethroughStyle)
        << c.given;
    EXPECT_EQ(s.attributesAtIndex(1).font, base.font) << c.given;  // outside the range
  }
}

// Ink that reaches a little past the advances (a slanted last letter) is
// drawn whole even in a rect exactly as wide as the text.
TEST(TextDrawingRules, InkPastTheAdvancesIsNotCutAtTheRect) {
  NSAttributes a = sized(20);
  a.font = UIFont::italicSystemFontOfSize(20);
  a.foregroundColor = UIColor::blackColor();
  const std::string text = "ff";
  const double width = widthOf(text, a);
  auto render = [&](double rectWidth) {
    UIGraphicsBeginImageContextWithOptions({width + 20, 30}, false, 1);
    NSAttributedString(text, a).drawInRect({2, 2, rectWidth, 26});
    auto img = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return gfxtest::rgbaPixels(img->CGImage());
  };
  const auto wide = render(width + 16), tight = render(width);
  // The wide rect shows ink past the text's width, and the tight one the same ink.
  size_t past = 0;
  for (size_t y = 0; y < 30; ++y)
    for (size_t x = size_t(width + 3); x < size_t(width + 20); ++x) past += gfxtest::pixel(wide, size_t(width + 20), x, y)[3] > 0;
  EXPECT_GT(past, 0u);
  EXPECT_EQ(tight, wide);
}
