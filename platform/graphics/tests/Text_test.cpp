/*
 * Checks text handling in the graphics layer: font lookup and metrics, measured sizes, attribute
 * edits over ranges, and the pixels that drawing leaves. Measuring tests mostly compare a size
 * with multiples of a font's line height or with another measured size, so they hold for the
 * actual font metrics. Drawing tests open an image context, draw, take the image, end the context,
 * and then scan the RGBA bytes for ink by alpha or colour; the image has to be taken while the
 * context is still open. The attribute helpers return fresh values, which each test changes before
 * measuring or drawing.
 */
#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/tests/GfxTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The paragraph style is left unset, so a test that needs line spacing or a break mode attaches
// its own to the returned copy.
NSAttributes attrs(CGFloat size, UIFontWeight w = UIFontWeightRegular) {
  NSAttributes a;
  a.font = UIFont::systemFontOfSize(size, w);
  a.foregroundColor = UIColor::blackColor();
  return a;
}

}  // namespace

TEST(UIFontNames, SystemWeightsAndNamedFonts) {
  EXPECT_EQ(UIFont::systemFontOfSize(14)->pointSize(), 14);
  // The bold trait starts between medium and semibold: medium still counts as not bold, semibold
  // already does.
  EXPECT_FALSE(UIFont::systemFontOfSize(14, UIFontWeightMedium)->isBoldFace());
  EXPECT_TRUE(UIFont::systemFontOfSize(14, UIFontWeightSemibold)->isBoldFace());
  EXPECT_TRUE(UIFont::boldSystemFontOfSize(14)->isBoldFace());
  for (const char* name : {"PingFangSC-Regular", "PingFangSC-Medium", "PingFangSC-Semibold"}) {
    auto f = UIFont::fontWithName(name, 12);
    // Stops the test here on a null font, since the next lines dereference it.
    ASSERT_TRUE(f) << name;
    EXPECT_EQ(f->fontName(), name);
    EXPECT_EQ(f->familyName(), "PingFang SC");
  }
  EXPECT_TRUE(UIFont::fontWithName("PingFangSC-Semibold", 12)->isBoldFace());
  // An unknown name yields a null reference, not a substitute font, so callers can test the
  // result.
  EXPECT_FALSE(UIFont::fontWithName("Helvetica-Nope", 12));
  auto f = UIFont::systemFontOfSize(20);
  EXPECT_GT(f->ascender(), 0);
  EXPECT_LT(f->descender(), 0);
  // The descender is negative, so subtracting it adds the depth below the baseline: an ascender of
  // 21 and a descender of -5 would give 26.
  EXPECT_NEAR(f->lineHeight(), f->ascender() - f->descender(), 1e-9);
  EXPECT_GT(f->lineHeight(), 20);
  EXPECT_LT(f->lineHeight(), 32);
}

TEST(TextMeasurement, ChineseLabelsMeasureByFontAndWrap) {
  const std::string label = "标准照片";
  CGSize one = NSString_sizeWithAttributes(label, attrs(16));
  // Han glyphs of the CJK face are one em wide each.
  EXPECT_NEAR(one.width, 4 * 16, 1.0);
  EXPECT_NEAR(one.height, UIFont::systemFontOfSize(16)->lineHeight(), 0.5);
  // Doubling the size should double the width, from about 64 to about 128 points; the factor 1.9
  // leaves room for rounding.
  EXPECT_GT(NSString_sizeWithAttributes(label, attrs(32)).width, one.width * 1.9);
  EXPECT_EQ(NSString_sizeWithAttributes("", attrs(16)), CGSizeZero);

  const std::string longText = "高清照片文件大小：123KB 高清文件尺寸：295x413";
  // The height of 2000 is far more than the text needs, so the width of 100 is the one limit that
  // shapes the result.
  CGRect wrapped = NSString_boundingRectWithSize(longText, {100, 2000}, NSStringDrawingUsesLineFragmentOrigin, attrs(13));
  // Without the line fragment option the text is measured as one unwrapped line: its width may
  // exceed the 100 given, and its height serves below as the unit for counting lines.
  CGRect single = NSString_boundingRectWithSize(longText, {100, 2000}, 0, attrs(13));
  EXPECT_LE(wrapped.size.width, 100);
  // More than 2.5 single heights means at least three wrapped lines.
  EXPECT_GT(wrapped.size.height, 2.5 * single.size.height);
  EXPECT_GT(single.size.width, 100);

  NSAttributes spaced = attrs(13);
  auto style = std::make_shared<NSMutableParagraphStyle>();
  style->lineSpacing = 6;
  spaced.paragraphStyle = style;
  CGRect withSpacing = NSString_boundingRectWithSize(longText, {100, 2000}, NSStringDrawingUsesLineFragmentOrigin, spaced);
  // The line count comes from the ratio of heights, rounded. Spacing goes between lines and not
  // after the last, so three lines would gain 12 points, not 18.
  const int lines = int(std::lround(wrapped.size.height / single.size.height));
  EXPECT_NEAR(withSpacing.size.height - wrapped.size.height, 6.0 * (lines - 1), 0.5);

  CGSize twoLines = NSString_sizeWithAttributes("第一行\n第二行", attrs(13));
  EXPECT_NEAR(twoLines.height, 2 * single.size.height, 0.5);
  // A final line break starts no line of its own; an empty line before it counts.
  for (auto [text, lines] : {std::pair{"第一行\n", 1}, {"第一行\n\n", 2}, {"\n第一行\n\n第二行\n", 4}}) {
    // The last case has four breaks and four lines: empty, text, empty, text. The closing break
    // adds nothing, and both ways of measuring must agree on that.
    EXPECT_NEAR(NSString_sizeWithAttributes(text, attrs(13)).height, lines * single.size.height, 0.5) << text;
    CGRect r = NSString_boundingRectWithSize(text, {100, 2000}, NSStringDrawingUsesLineFragmentOrigin, attrs(13));
    EXPECT_NEAR(r.size.height, lines * single.size.height, 0.5) << text;
  }
}

TEST(TextMeasurement, RunsAndRangesCountUTF16) {
  NSMutableAttributedString s("保存 OK", attrs(14));
  // Two Han characters, a space and two letters make five UTF-16 units, though the UTF-8 string
  // holds nine bytes.
  EXPECT_EQ(s.length(), 5u);
  NSAttributes bigger;
  bigger.font = UIFont::systemFontOfSize(28);
  // The range starts at the O, so the single run splits at index 3 into the Han part with its
  // space and "OK".
  s.addAttributes(bigger, {3, 2});
  ASSERT_EQ(s.runs().size(), 2u);
  EXPECT_EQ(s.runs()[1].text, "OK");
  EXPECT_EQ(s.attributesAtIndex(4).font->pointSize(), 28);
  EXPECT_TRUE(s.attributesAtIndex(4).foregroundColor);  // kept by add
  EXPECT_EQ(s.attributesAtIndex(0).font->pointSize(), 14);
  // The emoji is one character but a surrogate pair, so the length grows by two, from 5 to 7.
  s.appendAttributedString(NSAttributedString("😀", attrs(10)));
  EXPECT_EQ(s.length(), 7u);
  EXPECT_EQ(s.string(), "保存 OK😀");
  // The 28-point "OK" sets the height of the line, which makes it taller than the 14-point text
  // alone.
  EXPECT_GT(s.size().height, NSString_sizeWithAttributes("保存", attrs(14)).height);
}

// A range running past the end (a length "to the end" that is too large,
// up to the largest there is) is cut at the end: the text stays as it was.
TEST(TextMeasurement, RangesPastTheEndKeepTheText) {
  const NSUInteger kMax = ~NSUInteger(0);
  // Adding location and length would wrap for some of these: 2 + kMax gives 1, an end before the
  // start, and 6 + kMax gives 5. The range {6, kMax} also starts past the end of the five-unit
  // string.
  const NSRange ranges[] = {{2, 100}, {2, kMax}, {2, kMax - 1}, {0, kMax}, {6, kMax}};
  for (const NSRange& r : ranges) {
    SCOPED_TRACE(std::to_string(r.location) + " + " + std::to_string(r.length));
    NSMutableAttributedString s("保存 OK", attrs(14));
    NSAttributes bigger;
    bigger.font = UIFont::systemFontOfSize(28);
    s.addAttributes(bigger, r);
    EXPECT_EQ(s.string(), "保存 OK");
    // Index 4 is the last unit, so each range that starts inside the text reaches it; the one
    // starting at 6 changes nothing.
    EXPECT_EQ(s.attributesAtIndex(4).font->pointSize(), r.location <= 4 ? 28 : 14);
    // Setting attributes is a separate call from adding them, so it gets the same ranges on a
    // fresh string.
    NSMutableAttributedString t("保存 OK", attrs(14));
    t.setAttributes(bigger, r);
    EXPECT_EQ(t.string(), "保存 OK");
  }
}

// A range with an end inside a surrogate pair takes the whole character (an
// empty one none): the text keeps its emoji instead of two replacement marks.
TEST(TextMeasurement, RangesEndingInsideASurrogatePairKeepTheCharacter) {
  // In the first case unit 1 is the second half of the emoji, so the start moves back to 0. In the
  // last case the pairs sit at 1-2 and 3-4, and the range 2 to 4 splits both, so it widens to
  // units 1 through 4.
  const struct {
    const char* text;
    NSRange range;
    std::vector<size_t> bigger;  // UTF-16 indexes that take the larger font
  } cases[] = {
      {"😀x", {1, 1}, {0, 1}},
      {"a😀b", {0, 2}, {0, 1, 2}},
      {"a😀b", {2, 2}, {1, 2, 3}},
      {"a😀b", {2, 0}, {}},
      {"a😀😀b", {2, 2}, {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.range.location) + " + " +
                 std::to_string(c.range.length));
    NSMutableAttributedString s(c.text, attrs(14));
    NSAttributes bigger;
    bigger.font = UIFont::systemFontOfSize(28);
    s.addAttributes(bigger, c.range);
    EXPECT_EQ(s.string(), c.text);
    // Checks each unit, not just the listed ones, so a larger font spilling onto a neighbour fails
    // as well.
    for (size_t i = 0; i < s.length(); ++i) {
      const bool big = std::find(c.bigger.begin(), c.bigger.end(), i) != c.bigger.end();
      EXPECT_EQ(s.attributesAtIndex(i).font->pointSize(), big ? 28 : 14) << "at " << i;
    }
  }
}

TEST(TextDrawing, ChineseLabelRendersVisiblePixels) {
  // 120 by 30 points at scale 2 make the 240 by 60 pixels scanned below, and the text origin at 4
  // points lands on pixel 8.
  UIGraphicsBeginImageContextWithOptions({120, 30}, false, 2);
  NSAttributes a = attrs(18, UIFontWeightSemibold);
  a.foregroundColor = UIColor::colorWithRed(0.15, 0.15, 0.15, 1);
  NSString_drawInRect("一寸证件照", {4, 4, 112, 22}, a);
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  ASSERT_TRUE(img);
  ASSERT_TRUE(gfxtest::writeFile(gfxtest::outputPath("chinese-label.png"), UIImagePNGRepresentation(img)));
  auto px = gfxtest::rgbaPixels(img->CGImage());
  const size_t w = 240, h = 60;
  size_t inked = 0, outside = 0;
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      // Counts pixels more than half opaque, which leaves out the faint antialiased fringe.
      const bool ink = gfxtest::pixel(px, w, x, y)[3] > 128;
      inked += ink;
      // Five glyphs of 18 points are 36 pixels wide each at scale 2, so ink should end by 8 + 180
      // = 188; 4 more pixels are allowed.
      if (ink && (x < 8 || y < 8 || x >= 8 + 5 * 36 + 4)) ++outside;
    }
  EXPECT_GT(inked, 500u);
  EXPECT_EQ(outside, 0u);
}

TEST(TextDrawing, LastVisibleLineEndsInAnEllipsisWhenCut) {
  const std::string text = "高清照片文件大小 高清文件尺寸 标准照片文件大小 标准文件尺寸";
  NSAttributes a = attrs(12);
  const double line = UIFont::systemFontOfSize(12)->lineHeight();
  auto render = [&](NSStringDrawingOptions options) {
    UIGraphicsBeginImageContextWithOptions({100, 40}, false, 1);
    // One and a half line heights hold one whole line, so the text has to be cut after the first.
    NSAttributedString(text, a).drawWithRect({0, 0, 100, line * 1.5}, options);
    auto img = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return gfxtest::rgbaPixels(img->CGImage());
  };
  // Both renders wrap the text and differ in the truncation flag alone, so unequal pixels show
  // that the flag changes how the last visible line ends.
  auto cut = render(NSStringDrawingUsesLineFragmentOrigin | NSStringDrawingTruncatesLastVisibleLine);
  auto plain = render(NSStringDrawingUsesLineFragmentOrigin);
  EXPECT_NE(cut, plain);
  size_t below = 0, inked = 0;
  for (size_t y = 0; y < 40; ++y)
    for (size_t x = 0; x < 100; ++x) {
      const bool ink = gfxtest::pixel(cut, 100, x, y)[3] > 0;
      inked += ink;
      // At scale 1 a row is a point. Any ink more than a point below the first line would mean
      // that part of a second line was drawn.
      below += ink && double(y) > line + 1;
    }
  EXPECT_GT(inked, 100u);
  EXPECT_EQ(below, 0u);
}

TEST(TextDrawing, ShadowAttributeFallsByItsOffsetInPoints) {
  auto lowestInk = [](bool withShadow) {
    NSAttributes a = attrs(16);
    if (withShadow) {
      a.shadow = std::make_shared<NSShadow>();
      // A positive height moves the shadow down, so it pushes the lowest inked row further down.
      a.shadow->shadowOffset = {0, 6};
      a.shadow->shadowColor = UIColor::blackColor();
    }
    UIGraphicsBeginImageContextWithOptions({60, 40}, false, 2);
    NSString_drawAtPoint("阴影", {2, 2}, a);
    auto img = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    auto px = gfxtest::rgbaPixels(img->CGImage());
    size_t lowest = 0;
    // Rows run from top to bottom, so the last assignment leaves the lowest inked row; without any
    // ink the result stays 0.
    for (size_t y = 0; y < 80; ++y)
      for (size_t x = 0; x < 120; ++x)
        if (gfxtest::pixel(px, 120, x, y)[3] > 64) lowest = y;
    return lowest;
  };
  const size_t plain = lowestInk(false), shadowed = lowestInk(true);
  EXPECT_NEAR(double(shadowed) - double(plain), 12.0, 1.5);  // 6 points at scale 2
}

TEST(TextDrawing, UnderlineStrikethroughAndItalicChangeTheInk) {
  auto render = [](const NSAttributes& a) {
    UIGraphicsBeginImageContextWithOptions({60, 24}, false, 1);
    NSString_drawAtPoint("Ab 字", {2, 2}, a);
    auto img = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return gfxtest::rgbaPixels(img->CGImage());
  };
  NSAttributes plain = attrs(14);
  // Each variant is a copy of the plain attributes with one thing changed, so a difference in
  // pixels can be laid to that change.
  NSAttributes under = plain, struck = plain, italic = plain;
  under.underlineStyle = NSUnderlineStyleSingle;
  struck.strikethroughStyle = NSUnderlineStyleSingle;
  italic.font = UIFont::italicSystemFontOfSize(14);
  const auto base = render(plain);
  EXPECT_NE(render(under), base);
  EXPECT_NE(render(struck), base);
  EXPECT_NE(render(italic), base);
  // The two lines must also differ from each other, which would fail if both were drawn at the
  // same height.
  EXPECT_NE(render(under), render(struck));
  EXPECT_TRUE(UIFont::italicSystemFontOfSize(14)->isItalic());
  EXPECT_EQ(UIFont::systemFontSize(), 14);
}

namespace {

// Where each colour inks a one-line text cut to `width` points (scale 1):
// the rightmost column of red, green and blue ink, -1 for none.
struct Inks {
  // Unlike the colours, shadowRow holds a row: the lowest one with near-black ink.
  int red = -1, green = -1, blue = -1, shadowRow = -1;
};
Inks drawTruncated(const NSAttributedString& s, double width) {
  // The canvas is 20 points wider than the drawing rectangle, so ink that runs past the cut is
  // recorded and not lost at the image edge.
  UIGraphicsBeginImageContextWithOptions({width + 20, 40}, false, 1);
  s.drawInRect({0, 0, width, 30});
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  auto px = gfxtest::rgbaPixels(img->CGImage());
  Inks k;
  const size_t w = CGImageGetWidth(img->CGImage()), h = CGImageGetHeight(img->CGImage());
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      const auto p = gfxtest::pixel(px, w, x, y);
      // Thinly covered edge pixels are skipped, as their colour is less reliable to sort.
      if (p[3] < 160) continue;
      if (p[0] > 150 && p[1] < 80 && p[2] < 80) k.red = std::max(k.red, int(x));
      // The limit is lower than for red and blue because the tests draw green at 0.6, about 153 of
      // 255, while the other two are drawn at full strength.
      if (p[1] > 100 && p[0] < 80 && p[2] < 80) k.green = std::max(k.green, int(x));
      if (p[2] > 150 && p[0] < 80 && p[1] < 80) k.blue = std::max(k.blue, int(x));
      // Near-black ink is taken for shadow, so text passed in must have another colour for
      // shadowRow to mean anything.
      if (p[0] < 40 && p[1] < 40 && p[2] < 40) k.shadowRow = std::max(k.shadowRow, int(y));
    }
  return k;
}

// The break mode travels in the paragraph style of each run, so strings built from several runs
// give all of them the same mode.
NSAttributes coloured(UIColor::Ref c, NSLineBreakMode mode) {
  NSAttributes a = attrs(14);
  a.foregroundColor = std::move(c);
  auto style = std::make_shared<NSParagraphStyle>();
  style->lineBreakMode = mode;
  a.paragraphStyle = style;
  return a;
}

}  // namespace

TEST(TextDrawing, TailTruncationKeepsTheFirstRunsShadow) {
  // The cut text replaces the runs the first attributes came from; the shadow
  // must still be read from a live copy (this is what the sanitizer build checks).
  NSAttributes a = coloured(UIColor::colorWithRed(1, 0, 0, 1), NSLineBreakByTruncatingTail);
  // A black shadow under red text lets the pixel scan tell the two apart.
  a.shadow = std::make_shared<NSShadow>();
  a.shadow->shadowOffset = {0, 8};
  a.shadow->shadowColor = UIColor::blackColor();
  // Fourteen characters of 14 points need about 196 points, so a width of 80 forces a cut.
  const Inks k = drawTruncated(NSAttributedString("证件照片尺寸大全标准一寸二寸", a), 80);
  // Red ink must reach well into the rectangle, so a cut that drops nearly all of the text fails
  // too.
  EXPECT_GE(k.red, 50);
  EXPECT_LE(k.red, 80);
  EXPECT_GT(k.shadowRow, 20) << "the shadow falls 8 points below the text";
}

TEST(TextDrawing, TruncationKeepsEachRunsAttributes) {
  struct Case {
    NSLineBreakMode mode;
    bool red, green, blue;  // which runs keep ink after the cut
  } cases[] = {
      {NSLineBreakByTruncatingTail, true, true, false},
      {NSLineBreakByTruncatingHead, false, true, true},
      {NSLineBreakByTruncatingMiddle, true, false, true},
  };
  // Four red, six green and four blue characters share the line. A tail cut keeps the reds and the
  // first greens, a head cut the last greens and the blues. A middle cut keeps a few from each
  // end, so no green may remain, not even in the ellipsis.
  for (const auto& c : cases) {
    NSMutableAttributedString s;
    s.appendAttributedString(NSAttributedString("红红红红", coloured(UIColor::colorWithRed(1, 0, 0, 1), c.mode)));
    s.appendAttributedString(NSAttributedString("绿绿绿绿绿绿", coloured(UIColor::colorWithRed(0, 0.6, 0, 1), c.mode)));
    s.appendAttributedString(NSAttributedString("蓝蓝蓝蓝", coloured(UIColor::colorWithRed(0, 0, 1, 1), c.mode)));
    // 14 characters of 14 points in 100: five or six survive.
    const Inks k = drawTruncated(s, 100);
    // A value of 0 or more means at least one pixel of that colour was found, since the fields
    // start at -1.
    EXPECT_EQ(k.red >= 0, c.red) << c.mode;
    EXPECT_EQ(k.green >= 0, c.green) << c.mode;
    EXPECT_EQ(k.blue >= 0, c.blue) << c.mode;
    EXPECT_LE(std::max({k.red, k.green, k.blue}), 100) << c.mode;
  }
  // Not cut when it fits.
  NSAttributedString fits("红绿", coloured(UIColor::colorWithRed(1, 0, 0, 1), NSLineBreakByTruncatingTail));
  // Both characters belong to one red run and take about 28 points, so the ink ends before column
  // 30.
  EXPECT_LT(drawTruncated(fits, 100).red, 30);
}
// A tab moves on to the next stop of 28 points, as UIKit's default paragraph
// style has them, so a date and a time joined by one fit a narrow card.
TEST(TextMeasurement, TabsStopEvery28Points) {
  const NSAttributes a = attrs(12, UIFontWeightMedium);
  auto width = [&](const std::string& t) { return NSString_sizeWithAttributes(t, a).width; };
  // The date has to end between the stops at 56 and 84, or the last case below could not expect
  // its tab to land on 84.
  ASSERT_GT(width("2026-12-20"), 56);  // past the second stop
  ASSERT_LT(width("2026-12-20"), 84);
  struct Case {
    std::string text, after;
    double stop;
  } cases[] = {
      {"\t", "", 28},
      {"a\tb", "b", 28},
      {"a\t\tb", "b", 56},
      {"2026-12-20\t18:58:53", "18:58:53", 84},
  };
  // The expected width is the stop reached plus the text after it. In "a\t\tb" the first tab goes
  // to 28 and the second to 56, where the b begins.
  for (const Case& c : cases) EXPECT_NEAR(width(c.text), c.stop + width(c.after), 0.01) << c.text;
  // The album card's time line: 146 points hold it on one line.
  const CGRect r = NSString_boundingRectWithSize("2026-12-20\t18:58:53", {146, 2000}, NSStringDrawingUsesLineFragmentOrigin, a);
  EXPECT_NEAR(r.size.height, UIFont::systemFontOfSize(12, UIFontWeightMedium)->lineHeight(), 0.5);
}

// Each line is as tall as the largest font on it (ascender − descender),
// lines apart by the paragraph's spacing, a negative spacing counting as none.
TEST(TextMeasurement, LineHeightsFollowTheFontsOnEachLine) {
  // The break belongs to the 13-point run, so the first line holds no larger font and the 26-point
  // run begins the second.
  NSMutableAttributedString mixed("Ab\n", attrs(13));
  mixed.appendAttributedString(NSAttributedString("Cd", attrs(26)));
  const CGFloat small = UIFont::systemFontOfSize(13)->lineHeight(), large = UIFont::systemFontOfSize(26)->lineHeight();
  EXPECT_NEAR(small, UIFont::systemFontOfSize(13)->ascender() - UIFont::systemFontOfSize(13)->descender(), 0.01);
  EXPECT_NEAR(mixed.size().height, small + large, 0.5);
  NSMutableAttributedString oneLine("Ab", attrs(13));
  oneLine.appendAttributedString(NSAttributedString("Cd", attrs(26)));
  // On a shared line the larger font sets the height; the two heights are not added.
  EXPECT_NEAR(oneLine.size().height, large, 0.5);

  for (CGFloat spacing : {-8.0, 0.0, 5.0}) {
    NSAttributes a = attrs(13);
    auto style = std::make_shared<NSMutableParagraphStyle>();
    style->lineSpacing = spacing;
    a.paragraphStyle = style;
    // Two lines have one gap: -8 and 0 both give twice the line height, and 5 adds 5 points. The
    // explicit CGFloat is needed because the int 0 and the spacing differ in type.
    EXPECT_NEAR(NSString_sizeWithAttributes("Ab\nCd", a).height, 2 * small + std::max<CGFloat>(0, spacing), 0.5)
        << spacing;
  }
}

// A rectangle shows the lines that fit, half a point short still counting
// as fitting; the first line shows whatever the height.
TEST(TextDrawing, LinesThatFitTheRectangleShow) {
  NSAttributes a = attrs(13);
  const double line = UIFont::systemFontOfSize(13)->lineHeight();
  struct Case {
    double height;
    bool second;
  } const cases[] = {{2 * line - 0.3, true}, {2 * line - 1, false}, {2 * line + 1, true}, {1, false}};
  // The second line ends at twice the line height: 0.3 short still fits, a full point short does
  // not. A height of 1 cannot hold even the first line, which is drawn all the same.
  for (const Case& c : cases) {
    UIGraphicsBeginImageContextWithOptions({100, 60}, false, 1);
    NSAttributedString("Ab\nCd", a).drawInRect({0, 0, 100, c.height});
    auto img = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    const auto px = gfxtest::rgbaPixels(img->CGImage());
    // Ink is split by row: a row whose lower edge lies within the first line height counts as
    // first, the rest as second.
    size_t first = 0, second = 0;
    for (size_t y = 0; y < 60; ++y)
      for (size_t x = 0; x < 100; ++x)
        if (gfxtest::pixel(px, 100, x, y)[3] > 0) (double(y) + 1 <= line ? first : second) += 1;
    EXPECT_GT(first, 20u) << c.height;
    // Up to 20 pixels are tolerated, so slight ink on the row that straddles the boundary is not
    // taken for a second line.
    EXPECT_EQ(second > 20, c.second) << c.height;
  }
}
