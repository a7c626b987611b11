// Where text and thin lines end up against the edges they are drawn to.
#include "platform/graphics/CGContext.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/tests/GfxTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

NSAttributes tailCut(CGFloat size, NSLineBreakMode mode) {
  NSAttributes a;
  a.font = UIFont::systemFontOfSize(size);
  a.foregroundColor = UIColor::blackColor();
  auto style = std::make_shared<NSParagraphStyle>();
  style->lineBreakMode = mode;
  a.paragraphStyle = style;
  return a;
}

std::vector<uint8_t> drawnIn(const NSAttributedString& s, double width, double canvas) {
  return gfxtest::textDrawnIn(s, width, canvas, 30);
}

}  // namespace

// The line a string lays out to ends about a point past its last glyph, so a
// rect a little narrower than the string's size still holds the whole text;
// whether cut or not, no ink lands past the rect's edge.
TEST(EdgeFit, NoInkPastTheRect) {
  const struct {
    const char* text;
    CGFloat size;
  } cases[] = {
      {"证件照片尺寸大全", 9},  // Han glyphs, laid out a little wider than their font's advances
      {"证件照片尺寸大全", 10.5},
      {"Passport photo 35x45 mm", 14},
      {"AVATAR Wavy Type", 17},
  };
  for (const auto& c : cases) {
    const NSAttributedString s(c.text, tailCut(c.size, NSLineBreakByTruncatingTail));
    const double full = s.size().width;
    const size_t canvas = size_t(std::ceil(full) + 20);
    for (double width : {full - 0.25, full - 0.9, full - 1.5, std::floor(full / 2)}) {
      const auto px = drawnIn(s, width, double(canvas));
      int inked = 0;
      for (size_t y = 0; y < 30; ++y)
        for (size_t x = size_t(std::ceil(width)); x < canvas; ++x) inked = std::max(inked, int(gfxtest::pixel(px, canvas, x, y)[3]));
      EXPECT_LE(inked, 8) << c.text << " at " << c.size << " in " << width << " of " << full;
    }
  }
}

namespace {

struct Coverage {
  int inside, neighbour;
};

// Alpha in the pixel row (or column) a thin horizontal (or vertical) band
// lies in, and in the row (column) before it, stroked as a line or filled.
Coverage band(bool stroke, bool across, double scale, double width, double at) {
  const double side = 20;
  UIGraphicsBeginImageContextWithOptions({side, side}, false, scale);
  CGContextRef c = UIGraphicsGetCurrentContext();
  CGContextSetRGBStrokeColor(c, 0, 0, 0, 1);
  CGContextSetRGBFillColor(c, 0, 0, 0, 1);
  if (stroke) {
    CGContextSetLineWidth(c, width);
    const double mid = at + width / 2;
    if (across) {
      CGContextMoveToPoint(c, 0, mid);
      CGContextAddLineToPoint(c, side, mid);
    } else {
      CGContextMoveToPoint(c, mid, 0);
      CGContextAddLineToPoint(c, mid, side);
    }
    CGContextStrokePath(c);
  } else {
    CGContextFillRect(c, across ? CGRectMake(0, at, side, width) : CGRectMake(at, 0, width, side));
  }
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  const auto px = gfxtest::rgbaPixels(img->CGImage());
  const size_t w = size_t(side * scale);
  const size_t line = size_t(std::floor(at * scale)), mid = w / 2;
  auto alpha = [&](size_t i) {
    return int(across ? gfxtest::pixel(px, w, mid, i)[3] : gfxtest::pixel(px, w, i, mid)[3]);
  };
  return {alpha(line), alpha(line - 1)};
}

}  // namespace

// A stroke thinner than a pixel inks the pixels it covers as much as a fill
// of the same band does, and leaves the pixels beside them alone.
TEST(EdgeFit, ASubPixelStrokeCoversAsItsBandDoes) {
  const struct {
    double scale, width, at;
  } cases[] = {
      {1, 0.5, 3},   // the upper half of a row
      {1, 0.5, 3.5},  // the lower half
      {1, 0.25, 3},
      {1, 0.75, 3.25},
      {2, 0.25, 3},  // half a pixel at 2x
  };
  for (const auto& k : cases)
    for (bool across : {true, false}) {
      const Coverage filled = band(false, across, k.scale, k.width, k.at);
      const Coverage stroked = band(true, across, k.scale, k.width, k.at);
      const std::string what = "width " + std::to_string(k.width) + " at " + std::to_string(k.at) + " scale " +
                               std::to_string(k.scale) + (across ? " across" : " down");
      ASSERT_GT(filled.inside, 50) << what;
      EXPECT_NEAR(stroked.inside, filled.inside, 2) << what;
      EXPECT_NEAR(stroked.neighbour, filled.neighbour, 2) << what;
    }
}
