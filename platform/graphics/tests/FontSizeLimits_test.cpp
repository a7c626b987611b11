#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

// Sizes far past any screen still give a font whose metrics make sense: a
// positive line height no smaller than a large font's, and text that
// measures and draws.
TEST(FontSizeLimits, HugeSizesKeepSoundMetrics) {
  const CGFloat large = UIFont::systemFontOfSize(1000)->lineHeight();
  const std::vector<CGFloat> sizes = {16384, 30000, 65535, 65536, 1e300, std::numeric_limits<CGFloat>::infinity()};
  for (CGFloat size : sizes) {
    SCOPED_TRACE(testing::Message() << size << " pt");
    auto font = UIFont::systemFontOfSize(size);
    EXPECT_GE(font->lineHeight(), large);
    EXPECT_GT(font->ascender(), 0);
    EXPECT_LT(font->descender(), 0);
    NSAttributes a;
    a.font = font;
    const CGSize s = NSString_sizeWithAttributes("字", a);
    EXPECT_GE(s.width, 1000);
    EXPECT_GE(s.height, large);
    UIGraphicsBeginImageContextWithOptions({20, 20}, false, 1);
    NSString_drawInRect("证件照", {0, 0, 20, 20}, a);
    UIGraphicsEndImageContext();
  }
}

}  // namespace
