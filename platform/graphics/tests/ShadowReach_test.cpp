// A shape lying wholly off the context still casts the part of its shadow
// that its offset brings onto it, across and down, on the context itself and
// inside a transparency layer.
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/tests/GfxTestUtil.h"

#include <gtest/gtest.h>

namespace {

using gfxtest::RGBA;

TEST(ShadowReach, AShapeOffTheContextCastsTheShadowItsOffsetBringsOn) {
  struct Case {
    const char* what;
    CGRect shape;             // UIKit points, y down
    CGSize offset;            // y up, as shadows take it
    size_t inX, inY;          // a pixel the shadow covers
    size_t outX, outY;        // one it does not
  } cases[] = {
      // Shape at x -40..-25, shadow 30 to the right: x -10..5.
      {"across", CGRectMake(-40, 5, 15, 10), {30, 0}, 2, 10, 8, 10},
      // Shape at y -40..-25, shadow 30 down: y -10..5.
      {"down", CGRectMake(5, -40, 10, 15), {0, -30}, 10, 2, 10, 8},
  };
  for (bool inLayer : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (inLayer ? ", in a layer" : ""));
      UIGraphicsBeginImageContextWithOptions({20, 20}, false, 1);
      CGContextRef ctx = UIGraphicsGetCurrentContext();
      if (inLayer) CGContextBeginTransparencyLayer(ctx);
      CGContextSetShadowWithColor(ctx, c.offset, 0, UIColor::blackColor()->CGColor());
      CGContextSetRGBFillColor(ctx, 1, 1, 1, 1);
      CGContextFillRect(ctx, c.shape);
      if (inLayer) CGContextEndTransparencyLayer(ctx);
      auto img = UIGraphicsGetImageFromCurrentImageContext();
      UIGraphicsEndImageContext();
      const auto px = gfxtest::rgbaPixels(img->CGImage());
      EXPECT_EQ(gfxtest::pixel(px, 20, c.inX, c.inY), (RGBA{0, 0, 0, 255}));
      EXPECT_EQ(gfxtest::pixel(px, 20, c.outX, c.outY)[3], 0);
    }
}

}  // namespace
