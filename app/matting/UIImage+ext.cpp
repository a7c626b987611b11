/*
 * Makes images from views, colours and other images: tinted, rounded, cropped, scaled or blurred.
 * Most functions hand DrawImageInContext a canvas size, a scale and a lambda that paints, and the
 * shorter overloads fill in defaults and forward to the fuller ones. The two blurs work apart from
 * that: one runs a Core Image filter chain, the other runs box filters over its own pixel buffers,
 * and each takes its strength from a small helper that turns an amount into an odd number. Nothing
 * is kept between calls, and a missing source image gives nullptr.
 */
#include "app/matting/UIImage+ext.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "app/matting/CIContext+TovikImage.h"
#include "app/matting/ImageDrawing.h"
#include "platform/graphics/Accelerate.h"
#include "platform/graphics/CoreImage.h"
#include "platform/graphics/UIBezierPath.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

namespace {

using Image = std::shared_ptr<UIImage>;

void FillRect(const CGContextRef& c, const UIColor::Ref& color, CGRect rect) {
  // A null colour falls back to clear, so callers may pass one on without checking it.
  CGContextSetFillColorWithColor(c, color ? color->CGColor() : UIColor::clearColor()->CGColor());
  CGContextFillRect(c, rect);
}

}  // namespace

int UIImage_typeForImageData(const NSData& data) {
  // Data of a single byte counts as unknown even if that byte would match; beyond this length
  // check only the first byte decides.
  if (data.size() < 2) return 0;
  switch (data[0]) {
    case 0xFF: return 1;
    case 0x89: return 2;
    case 0x47: return 3;
    case 0x49:
    case 0x4D: return 4;
    default: return 0;
  }
}

Image UIImage_imageNamed(const std::string& name, const UIColor::Ref& color) {
  Image image = UIImage::imageNamed(name);
  if (!image) return nullptr;
  const CGRect r = CGRectMake(0, 0, image->size().width, image->size().height);
  return DrawImageInContext(r.size, false, 0, [&](const CGContextRef& c) {
    FillRect(c, color, r);
    // Overlay keeps the picture's light and shade in the fill colour but leaves the fill standing
    // where the picture is transparent. The destination-in draw after it cuts the fill to the
    // picture's alpha, so it has to come last.
    image->drawInRect(r, kCGBlendModeOverlay, 1);
    image->drawInRect(r, kCGBlendModeDestinationIn, 1);
  });
}

Image imageColor(const Image& image, const UIColor::Ref& color) {
  if (!image) return nullptr;
  const CGRect r = CGRectMake(0, 0, image->size().width, image->size().height);
  return DrawImageInContext(r.size, false, 0, [&](const CGContextRef& c) {
    FillRect(c, color, r);
    // Only the alpha of the image survives here: the result is a flat silhouette in the given
    // colour, without the shading that UIImage_imageNamed keeps.
    image->drawInRect(r, kCGBlendModeDestinationIn, 1);
  });
}

Image UIImage_imageFromView(const std::shared_ptr<UIView>& view, CGFloat scale) {
  if (!view) return nullptr;
  return DrawImageInContext(view->frame().size, false, scale,
                            [&](const CGContextRef& c) { view->layer()->renderInContext(c); });
}

Image UIImage_imageFromView(const std::shared_ptr<UIView>& view) {
  return UIImage_imageFromView(view, UIGraphics_mainScreenScale());
}

Image UIImage_imageFromView(const std::shared_ptr<UIView>& view, CGRect frame) {
  if (!view) return nullptr;
  return DrawImageInContext(frame.size, false, UIGraphics_mainScreenScale(), [&](const CGContextRef& c) {
    // Moves the frame's origin to the canvas origin. With a frame at (10, 20), the layer's point
    // (10, 20) lands on (0, 0), and what falls outside the frame's size is cut off by the canvas.
    CGContextTranslateCTM(c, -frame.origin.x, -frame.origin.y);
    view->layer()->renderInContext(c);
  });
}

Image UIImage_imageFromColor(const UIColor::Ref& color) { return UIImage_imageFromColor(color, CGSizeMake(1, 1)); }

Image UIImage_imageFromColor(const UIColor::Ref& color, CGSize size) {
  return DrawImageInContext(size, false, 1,
                            [&](const CGContextRef& c) { FillRect(c, color, CGRectMake(0, 0, size.width, size.height)); });
}

Image UIImage_imageFromColorDown(const UIColor::Ref& down, const UIColor::Ref& up, CGSize size) {
  if (!down || !up) return nullptr;
  return DrawImageInContext(size, false, 1, [&](const CGContextRef& c) {
    const CGFloat locations[2] = {0, 1};
    // The first colour belongs to location 0, which the draw below puts at y = 0, so up starts
    // there and down is reached at y = height.
    CGGradientRef g = CGGradientCreateWithColors(CGColorSpaceCreateDeviceRGB(), {up->CGColor(), down->CGColor()},
                                                 locations);
    CGContextDrawLinearGradient(c, g, CGPointMake(0, 0), CGPointMake(0, size.height), 0);
  });
}

Image UIImage_imageWithColor(const UIColor::Ref& color, CGFloat cornerRadius) {
  // The two caps take cornerRadius each and leave one point between them to stretch. A radius of
  // 15 gives a side of 31, so the corners keep their shape at larger sizes.
  const CGFloat side = 2 * cornerRadius + 1;
  Image image = UIImage_imageWithColor(color, CGSizeMake(side, side), cornerRadius);
  if (!image) return nullptr;
  return image->resizableImageWithCapInsets(UIEdgeInsets{cornerRadius, cornerRadius, cornerRadius, cornerRadius});
}

Image UIImage_imageWithColor(const UIColor::Ref& color, CGSize size, CGFloat cornerRadius) {
  return DrawImageInContext(size, false, 0, [&](const CGContextRef&) {
    if (color) color->setFill();
    UIBezierPath::bezierPathWithRoundedRect(CGRectMake(0, 0, size.width, size.height), cornerRadius)->fill();
  });
}

Image roundImageForRadius(const Image& image, CGFloat radius) {
  // A border width of 0 skips the stroke, so the white passed here is not drawn.
  return roundImageForRadius(image, radius, UIColor::whiteColor(), 0);
}

Image roundImageForRadius(const Image& image, CGFloat radius, const UIColor::Ref& borderColor, CGFloat borderWidth) {
  if (!image) return nullptr;
  const CGFloat side = 2 * radius;
  const CGSize s = image->size();
  // Scaling by the shorter side fills the whole circle, and the longer side hangs over equally at
  // both ends. For a 200 x 100 image and radius 25, side is 50 and k is 0.5, so the image is drawn
  // 100 x 50 from x = -25.
  const CGFloat k = side / std::min(s.width, s.height);
  return DrawImageInContext(CGSizeMake(side, side), false, 1, [&](const CGContextRef& c) {
    const CGRect circle = CGRectMake(0, 0, side, side);
    CGContextSaveGState(c);
    CGContextAddEllipseInRect(c, circle);
    CGContextClip(c);
    image->drawInRect(CGRectMake((side - s.width * k) / 2, (side - s.height * k) / 2, s.width * k, s.height * k));
    // Lifts the circular clip before the border is stroked. The line is centred on the circle's
    // edge, so the clip would cut away its outer half.
    CGContextRestoreGState(c);
    if (borderWidth > 0 && borderColor) {
      CGContextSetStrokeColorWithColor(c, borderColor->CGColor());
      CGContextSetLineWidth(c, borderWidth);
      CGContextStrokeEllipseInRect(c, circle);
    }
  });
}

Image thumbnailWithWidth(const Image& image, CGFloat width) {
  if (!image) return nullptr;
  const CGSize s = image->size();
  // Fills a square by the shorter side and lets the canvas crop the rest: 400 x 300 at width 100
  // is drawn about 133 x 100, starting near x = -17.
  const CGFloat k = width / std::min(s.width, s.height);
  return DrawImageInContext(CGSizeMake(width, width), false, 1, [&](const CGContextRef&) {
    image->drawInRect(CGRectMake((width - s.width * k) / 2, (width - s.height * k) / 2, s.width * k, s.height * k));
  });
}

Image thumbnail(const Image& image) {
  if (!image) return nullptr;
  auto screen = UIScreen::mainScreen();
  // A quarter of the screen width in pixels, compared below with the image's width in pixels as
  // well. A 400 point screen at scale 2 gives 200: a wider image becomes a 200 pixel square, while
  // others come back as the same object with their proportions unchanged.
  const CGFloat quarter = screen->bounds().size.width * screen->scale() / 4;
  const CGFloat pixelWidth = image->size().width * image->scale();
  return pixelWidth > quarter ? thumbnailWithWidth(image, quarter) : image;
}

Image scaleTo(const Image& image, CGFloat factor) {
  if (!image) return nullptr;
  // The factor applies to the size in points, and the canvas has scale 1. An image 100 points wide
  // at scale 2 with factor 0.5 therefore ends up 50 pixels wide, not 100.
  const CGSize s = CGSizeMake(image->size().width * factor, image->size().height * factor);
  return DrawImageInContext(s, false, 1, [&](const CGContextRef&) { image->drawInRect(CGRectMake(0, 0, s.width, s.height)); });
}

int32_t blurImage_gaussianRadius(CGFloat amount) {
  // Saturated: a float beyond the integer range has no defined conversion.
  const double v = amount * 40;
  // The negated test also catches a value that is not a number, which then fails v < 0 and yields
  // 1. A value too low yields the lowest odd integer.
  if (!(v > double(INT32_MIN))) return v < 0 ? INT32_MIN | 1 : 1;
  if (v >= double(INT32_MAX)) return INT32_MAX;
  // Setting the lowest bit makes the radius odd: 0.5 gives 20 and then 21, and -0.5 gives -20 and
  // then -19.
  return int32_t(v) | 1;
}

uint32_t blurImage_boxSize(CGFloat amount) {
  // Not a number falls with the amounts outside 0..1.
  if (!(amount >= 0 && amount <= 1)) return 21;
  // vImage's box filter accepts odd sides only, hence the low bit. Amount 0 gives 1, which leaves
  // pixels as they are, 0.5 gives 21 and 1 gives 41.
  return uint32_t(amount * 40) | 1u;
}

Image blurImage(const Image& image, CGFloat amount) {
  if (!image || UIApplication::sharedApplication()->applicationState() != UIApplicationStateActive) return nullptr;
  CIImage::Ref input = CIImage::imageWithCGImage(image->CGImage());
  // Repeats the border pixels outwards without end, so that the blur does not mix transparency
  // into the edges. The output then has no finite extent, which is why createCGImage below is
  // given an explicit rectangle, in pixels.
  CIFilter::Ref clamp = CIFilter::filterWithName("CIAffineClamp");
  clamp->setValue(input, kCIInputImageKey);
  clamp->setValue(CGAffineTransformIdentity, kCIInputTransformKey);
  CIFilter::Ref blur = CIFilter::filterWithName("CIGaussianBlur");
  blur->setValue(clamp->outputImage(), kCIInputImageKey);
  blur->setValue(double(blurImage_gaussianRadius(amount)), kCIInputRadiusKey);
  const CGSize s = image->size();
  CGImageRef out = CIContext_tovikImageContext()->createCGImage(
      blur->outputImage(), CGRectMake(0, 0, s.width * image->scale(), s.height * image->scale()));
  return UIImage::imageWithCGImage(out, 1, UIImageOrientationUp);
}

Image blurImage(const Image& image, CGFloat amount, const UIColor::Ref& tintColor) {
  return blurImage(image, amount, tintColor, 1);
}

Image blurImage(const Image& image, CGFloat amount, const UIColor::Ref& tintColor, int64_t count) {
  if (!image) return nullptr;
  // The blur starts from a heavily compressed copy, as the effect expects.
  Image coarse = UIImage::imageWithData(UIImageJPEGRepresentation(image, 0.001));
  if (!coarse) return nullptr;
  const CGImageRef& cg = coarse->CGImage();
  const size_t w = CGImageGetWidth(cg), h = CGImageGetHeight(cg);
  // Four bytes a pixel with the last one ignored, as JPEG data carries no alpha. The box filter
  // treats all four channels alike, so its ARGB name does not require that byte order.
  const CGBitmapInfo rgbx = kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Big;
  std::vector<uint8_t> a(w * h * 4), b(w * h * 4);
  CGContextRef in = CGBitmapContextCreate(a.data(), w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(), rgbx);
  if (!in) return nullptr;
  CGContextDrawImage(in, CGRectMake(0, 0, CGFloat(w), CGFloat(h)), cg);
  const uint32_t box = blurImage_boxSize(amount);
  vImage_Buffer src{a.data(), h, w, w * 4}, dst{b.data(), h, w, w * 4};
  // Edge extension repeats the border pixels, so no background colour is needed. The source and
  // destination must differ, because this filter does not work in place.
  vImageBoxConvolve_ARGB8888(&src, &dst, nullptr, 0, 0, box, box, nullptr, kvImageEdgeExtend);
  uint8_t* result = b.data();
  // Each round goes from b to a and back, so the finished pixels end up in b, where result points.
  // A count of 1 makes three passes in all and 2 makes five; zero or less is treated as 1. If the
  // first half of a round fails, b still holds the previous round's pixels.
  for (int64_t i = 0; i < std::max<int64_t>(count, 1); ++i) {
    if (vImageBoxConvolve_ARGB8888(&dst, &src, nullptr, 0, 0, box, box, nullptr, kvImageEdgeExtend) != kvImageNoError)
      break;
    vImageBoxConvolve_ARGB8888(&src, &dst, nullptr, 0, 0, box, box, nullptr, kvImageEdgeExtend);
  }
  // This context draws straight into b, so the tint is painted over the blurred pixels. The tint
  // needs some transparency, since an opaque colour would hide the blur entirely.
  CGContextRef outc = CGBitmapContextCreate(result, w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(), rgbx);
  if (!outc) return nullptr;
  if (tintColor) {
    CGContextSetFillColorWithColor(outc, tintColor->CGColor());
    CGContextFillRect(outc, CGRectMake(0, 0, CGFloat(w), CGFloat(h)));
  }
  return UIImage::imageWithCGImage(CGBitmapContextCreateImage(outc), 1, UIImageOrientationUp);
}
