#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/tests/GfxTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr double kScale = 4, kCanvas = 240, kHeight = 26;

// `text` drawn one line high into a rect `width` wide, at four pixels a point.
std::vector<uint8_t> drawn(const std::string& text, double width, NSLineBreakMode mode) {
  NSAttributes a;
  a.font = UIFont::systemFontOfSize(17);
  auto style = std::make_shared<NSParagraphStyle>();
  style->lineBreakMode = mode;
  a.paragraphStyle = style;
  UIGraphicsBeginImageContextWithOptions({kCanvas, kHeight}, false, kScale);
  NSAttributedString(text, a).drawInRect({0, 0, width, kHeight});
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return gfxtest::rgbaPixels(img->CGImage());
}

// The right edge of the ink, in points.
double inkRight(const std::vector<uint8_t>& px) {
  const size_t w = size_t(kCanvas * kScale), h = size_t(kHeight * kScale);
  size_t right = 0;
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x)
      if (gfxtest::pixel(px, w, x, y)[3] > 64) right = std::max(right, x + 1);
  return double(right) / kScale;
}

// A truncated line, shaped as drawn, stays inside its rect, in every mode and
// at every width, even where the shaped text is wider than its characters'
// advances added up.
TEST(TextElision, TruncatedLineStaysInsideItsRect) {
  const std::vector<std::string> texts = {"| 20k~100k ¥", "AVAWATTo 1寸", "Kalmora 35x45mm 证件照"};
  for (const auto& text : texts) {
    NSAttributes a;
    a.font = UIFont::systemFontOfSize(17);
    const double full = NSString_sizeWithAttributes(text, a).width;
    for (auto mode : {NSLineBreakByTruncatingTail, NSLineBreakByTruncatingHead, NSLineBreakByTruncatingMiddle}) {
      for (double width = full - 12; width < full; width += 0.25) {
        SCOPED_TRACE(text + " mode " + std::to_string(mode) + " in " + std::to_string(width));
        const auto px = drawn(text, width, mode);
        EXPECT_LE(inkRight(px), width + 0.25);
        // Something was cut, so an ellipsis shows: not as a clipped line.
        EXPECT_NE(px, drawn(text, width, NSLineBreakByClipping));
      }
    }
  }
}

}  // namespace
