/*
 * Draws a card that combines a gradient, a shadow, rounded paths and Chinese text, and compares it
 * with a stored image. The drawing helper begins and ends its own image context and hands back
 * only the image. The test writes that image out as a PNG before comparing, so a mismatch leaves a
 * picture to look at.
 */
#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIBezierPath.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/testing/GoldenImage.h"
#include "platform/graphics/tests/GfxTestUtil.h"

#include <gtest/gtest.h>


namespace {

std::shared_ptr<UIImage> drawCard() {
  UIGraphicsBeginImageContextWithOptions({240, 160}, false, 2);
  CGContextRef c = UIGraphicsGetCurrentContext();
  const CGFloat comps[] = {0xf9 / 255.0, 0xd4 / 255.0, 0x36 / 255.0, 1, 0xfe / 255.0, 0xfe / 255.0, 0xfe / 255.0, 1};
  // Over the 160-point line the blend runs from y = 40 to y = 136.
  const CGFloat locs[] = {0.25, 0.85};
  auto g = CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), comps, locs, 2);
  CGContextDrawLinearGradient(c, g, {120, 0}, {120, 160},
                              kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation);

  auto card = UIBezierPath::bezierPathWithRoundedRect({24, 30, 192, 100}, 12);
  CGContextSaveGState(c);
  // Shadow offset and blur ignore the context's transform, so both are multiplied by the scale of
  // 2; negative y is down here, unlike in the rects.
  CGContextSetShadowWithColor(c, {0, -2 * 2}, 2 * 4, UIColor::colorWithRed(0x27 / 255.0, 0x27 / 255.0, 0x27 / 255.0, 0.35)->CGColor());
  UIColor::whiteColor()->setFill();
  card->fill();
  // Ends the shadow, which the band, outline and text would otherwise cast too.
  CGContextRestoreGState(c);
  auto top = UIBezierPath::bezierPathWithRoundedRect({24, 30, 192, 30}, UIRectCornerTopLeft | UIRectCornerTopRight, {12, 12});
  UIColor::colorWithRed(0xf9 / 255.0, 0xd4 / 255.0, 0x36 / 255.0, 0.9)->setFill();
  top->fill();

  // Stroked after the band, which would otherwise cover the inner 1 point of the 2-point line.
  card->setLineWidth(2);
  UIColor::colorWithRed(0x27 / 255.0, 0x27 / 255.0, 0x27 / 255.0, 1)->setStroke();
  card->stroke();

  NSAttributes title;
  title.font = UIFont::systemFontOfSize(16, UIFontWeightSemibold);
  title.foregroundColor = UIColor::colorWithRed(0x27 / 255.0, 0x27 / 255.0, 0x27 / 255.0, 1);
  auto centred = std::make_shared<NSMutableParagraphStyle>();
  centred->alignment = NSTextAlignmentCenter;
  title.paragraphStyle = centred;
  NSString_drawInRect("一寸证件照", {24, 34, 192, 24}, title);

  NSAttributes detail;
  detail.font = UIFont::systemFontOfSize(12, UIFontWeightMedium);
  detail.foregroundColor = UIColor::colorWithRed(0x77 / 255.0, 0x77 / 255.0, 0x77 / 255.0, 1);
  NSString_drawInRect("25×35mm | 295×413px\n白底 蓝底 红底", {40, 70, 170, 60}, detail);
  // Must come before the context is ended, while it is still current.
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return img;
}

}  // namespace

TEST(GraphicsScreenshot, GradientCardWithBorderShadowAndChineseTextMatchesGolden) {
  auto img = drawCard();
  ASSERT_TRUE(img);
  NSData png = UIImagePNGRepresentation(img);
  ASSERT_TRUE(gfxtest::writeFile(gfxtest::outputPath("card.png"), png));

  std::string why;
  EXPECT_TRUE(GoldenImage::matches(img, std::string(KALMORA_TESTDATA) + "/golden/graphics/card.png", &why)) << why;
}
