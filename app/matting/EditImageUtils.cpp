/*
 * Static helpers that crop, scale, mask, compress and lay out images, without state of their own.
 * Most draw through DrawImageInContext at scale 1, handing it a lambda that paints the canvas. The
 * two proportional scalers only work out a factor and leave the drawing to imageWithImage, which
 * builds its own bitmap context. The print sheet is made in two steps: typesetView arranges image
 * views and photo takes a snapshot of them. A null image mostly gives null back, but scaleImage
 * and drawImage still return a canvas and typesetView a white sheet.
 */
#include "app/matting/EditImageUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/foundation/VantorProduct.h"
#include "app/matting/ImageDrawing.h"
#include "app/matting/QVImageUtility.h"
#include "app/matting/UIImage+ext.h"
#include "platform/graphics/CGContext.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIView.h"

namespace {

using Image = EditImageUtils::Image;

constexpr size_t kCoverSide = 180;

CGRect Bounds(const Image& image) { return CGRectMake(0, 0, image->size().width, image->size().height); }

}  // namespace

UIImageOrientation EditImageUtils::getImageOrientation(const Image& image) {
  return image ? image->imageOrientation() : UIImageOrientationUp;
}

Image EditImageUtils::fixImageOrientation(const Image& image) { return QVImageUtility::fixImageOrientation(image); }

// Scale 1 gives one pixel per point whatever the screen's scale, and the view's own opacity
// decides whether the picture has an alpha channel.
Image EditImageUtils::imageWithView(const std::shared_ptr<UIView>& view) {
  if (!view) return nullptr;
  return DrawImageInContext(view->bounds().size, view->isOpaque(), 1,
                            [&](const CGContextRef& c) { view->layer()->renderInContext(c); });
}

Image EditImageUtils::cropImage(const Image& image, CGRect rect) { return QVImageUtility::croppedImage(rect, image); }

// Stretches to the target without keeping the aspect; a null image leaves a transparent canvas of
// that size.
Image EditImageUtils::scaleImage(const Image& image, CGSize targetSize) {
  return DrawImageInContext(targetSize, false, 1, [&](const CGContextRef&) {
    if (image) image->drawInRect(CGRectMake(0, 0, targetSize.width, targetSize.height));
  });
}

Image EditImageUtils::scaleImageWithMaxSize(const Image& image, CGSize maxSize) {
  if (!image) return nullptr;
  const CGSize s = image->size();
  // The 1 in the list keeps small images from being enlarged. 4000 x 3000 into 1000 x 1000 takes
  // min(0.25, 0.33, 1) and becomes 1000 x 750.
  const float k = std::min({float(maxSize.width) / float(s.width), float(maxSize.height) / float(s.height), 1.f});
  return imageWithImage(image, CGSizeMake(k * s.width, k * s.height));
}

Image EditImageUtils::scaleImageWithMinSize(const Image& image, CGSize minSize) {
  if (!image) return nullptr;
  const CGSize s = image->size();
  // The larger factor makes both sides reach the minimum, and it shrinks as well as enlarges: 800
  // x 400 with a minimum of 200 x 200 takes 0.5 and becomes 400 x 200.
  const CGFloat k = std::max(minSize.width / s.width, minSize.height / s.height);
  return imageWithImage(image, CGSizeMake(k * s.width, k * s.height));
}

// Fills the target, keeps the aspect and cuts the overhang equally on both sides. 400 x 200 into
// 100 x 100 has factors 0.25 and 0.5, so it is drawn 200 x 100 at x = -50. Expects an upright
// image: the stored pixels are drawn without their orientation and the result is marked as up.
Image EditImageUtils::imageWithImage(const Image& image, CGSize target) {
  if (!image) return nullptr;
  const CGSize s = image->size();
  CGRect drawn = CGRectMake(0, 0, target.width, target.height);
  if (s.width != target.width || s.height != target.height) {
    const CGFloat fx = target.width / s.width, fy = target.height / s.height;
    const CGFloat k = std::max(fx, fy);
    drawn.size = CGSizeMake(s.width * k, s.height * k);
    if (fx > fy) {
      drawn.origin.y = (target.height - s.height * k) / 2;
    } else {
      drawn.origin.x = (target.width - s.width * k) / 2;
    }
  }
  // Written as a negation so that NaN, which a source of size 0 can lead to, is refused as well.
  if (!(target.width >= 1 && target.height >= 1)) return nullptr;
  const size_t w = size_t(target.width), h = size_t(target.height);
  const CGImageRef& cg = image->CGImage();
  // A bitmap context does not take packed 24-bit RGB, so an image without alpha gets a fourth byte
  // that is skipped.
  CGBitmapInfo info = CGImageGetBitmapInfo(cg);
  if ((info & kCGBitmapAlphaInfoMask) == kCGImageAlphaNone)
    info = (info & ~kCGBitmapAlphaInfoMask) | kCGImageAlphaNoneSkipLast;
  // The source's row length fits any narrower target; a wider one needs its own.
  const size_t rowBytes = std::max(CGImageGetBytesPerRow(cg), w * 4);
  CGContextRef c = CGBitmapContextCreate(nullptr, w, h, CGImageGetBitsPerComponent(cg), rowBytes,
                                         CGImageGetColorSpace(cg), info);
  // The source's own pixel format may be one a context cannot draw into; 8-bit premultiplied RGBA
  // is supported, at the cost of the source's colour space and depth.
  if (!c) {
    c = CGBitmapContextCreate(nullptr, w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                              kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
  }
  if (!c) return nullptr;
  CGContextDrawImage(c, drawn, cg);
  return UIImage::imageWithCGImage(CGBitmapContextCreateImage(c), 1, UIImageOrientationUp);
}

// Tries a grid of upright copies and one of turned copies and lays out the fuller. For 295 x 413
// the steps are 319 and 437: upright gives 4 x 2 = 8, turned 3 x 3 = 9, so the copies are turned.
std::shared_ptr<UIView> EditImageUtils::typesetView(const Image& photo, int64_t widthPx, int64_t heightPx) {
  auto sheet = std::make_shared<UIView>(CGRectMake(0, 0, kSheetWidth, kSheetHeight));
  sheet->setBackgroundColor(UIColor::whiteColor());
  // A spec without a positive size has nothing to lay out: a white sheet.
  if (!photo || widthPx <= 0 || heightPx <= 0) return sheet;
  const double w = double(widthPx), h = double(heightPx);
  // The gap is counted with each copy, the last in a row or column included. A copy too large for
  // the usable area makes a count 0, and the sheet stays white.
  const double pw = w + kSheetGap, ph = h + kSheetGap;
  const int64_t cu = int64_t(kSheetUsableWidth / pw), ru = int64_t(kSheetUsableHeight / ph);
  const int64_t ct = int64_t(kSheetUsableWidth / ph), rt = int64_t(kSheetUsableHeight / pw);
  // Turned copies only when strictly more of them fit; ties stay upright.
  const bool turned = cu * ru < ct * rt;
  const int64_t columns = turned ? ct : cu, rows = turned ? rt : ru;
  const double stepX = turned ? ph : pw, stepY = turned ? pw : ph;
  const double cellW = turned ? h : w, cellH = turned ? w : h;
  // Only the orientation mark changes, no pixels are rewritten; width and height of the cell are
  // swapped to match.
  auto shown = turned ? UIImage::imageWithCGImage(photo->CGImage(), 1, UIImageOrientationLeft) : photo;
  for (int64_t i = 0; i < columns; ++i) {
    for (int64_t j = 0; j < rows; ++j) {
      auto copy = std::make_shared<UIImageView>(
          CGRectMake(kSheetOriginX + double(i) * stepX, kSheetOriginY + double(j) * stepY, cellW, cellH));
      copy->setImage(shown);
      sheet->addSubview(copy);
    }
  }
  return sheet;
}

// A missing product counts as size 0 and gives the blank sheet. At scale 1 the snapshot is 1800 x
// 1200 pixels.
Image EditImageUtils::photo(const Image& photo, const std::shared_ptr<VantorProduct>& product) {
  const int64_t w = product ? product->width_px() : 0, h = product ? product->height_px() : 0;
  return UIImage_imageFromView(typesetView(photo, w, h), 1);
}

Image EditImageUtils::blendImage(const Image& image, const Image& mask) {
  if (!image) return nullptr;
  const CGRect r = Bounds(image);
  return DrawImageInContext(r.size, false, 1, [&](const CGContextRef&) {
    image->drawInRect(r);
    // Destination-in multiplies what is already drawn by the mask's alpha, so the mask's colours
    // do not matter. The mask is stretched over the image, and without one the image stays whole.
    if (mask) mask->drawInRect(r, kCGBlendModeDestinationIn, 1);
  });
}

Image EditImageUtils::blendImage(const Image& image, const Image& mask, const UIColor::Ref& bgColor) {
  if (!image) return nullptr;
  const CGRect r = Bounds(image);
  // Cut on a canvas of its own first: masking after the fill would cut the background colour away
  // too.
  Image cut = blendImage(image, mask);
  return DrawImageInContext(r.size, false, 1, [&](const CGContextRef& c) {
    CGContextSetFillColorWithColor(c, (bgColor ? bgColor : UIColor::clearColor())->CGColor());
    CGContextFillRect(c, r);
    if (cut) cut->drawInRect(r);
  });
}

Image EditImageUtils::blendImage(const Image& image, const Image& mask, const Image& paint) {
  if (!image) return nullptr;
  const CGRect r = Bounds(image);
  return DrawImageInContext(r.size, false, 1, [&](const CGContextRef&) {
    image->drawInRect(r);
    if (mask) mask->drawInRect(r, kCGBlendModeDestinationIn, 1);
    // The two cuts multiply: alpha 0.5 in both mask and paint leaves 0.25.
    if (paint) paint->drawInRect(r, kCGBlendModeDestinationIn, 1);
  });
}

// Centres the image at its own size on opaque green. 200 x 100 on 300 x 300 lands at (50, 100); a
// larger image gets a negative origin and is clipped at the canvas edges.
Image EditImageUtils::drawImage(const Image& image, CGSize canvasSize) {
  return DrawImageInContext(canvasSize, false, 1, [&](const CGContextRef& c) {
    CGContextSetRGBFillColor(c, 0, 1, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, canvasSize.width, canvasSize.height));
    if (!image) return;
    const CGSize s = image->size();
    image->drawInRect(
        CGRectMake((canvasSize.width - s.width) / 2, (canvasSize.height - s.height) / 2, s.width, s.height));
  });
}

// The limits are in bytes, and a hight of 0 means no limit. An image whose PNG is smaller than low
// comes back as it was.
Image EditImageUtils::compressImage(const Image& image, int64_t low, int64_t hight) {
  if (hight == 0 || !image) return image;
  const NSData png = UIImagePNGRepresentation(image);
  const int64_t length = int64_t(png.size());
  if (length >= low && length <= hight) return UIImage::imageWithData(png);
  // Past this line the PNG is known to be larger than hight, the one case that needs JPEG, which
  // drops transparency.
  if (length < low) return image;
  NSData jpeg;
  // Quality steps of 0.05 from 1.0, counted in whole steps so 0 is reached.
  for (int step = 0; step <= 20; ++step) {
    jpeg = UIImageJPEGRepresentation(image, 1.0 - 0.05 * step);
    // Stops at the first size that fits, which is the best quality tried. If none fits, the result
    // of quality 0 is used although it is over the limit.
    if (int64_t(jpeg.size()) <= hight) break;
  }
  return UIImage::imageWithData(jpeg);
}

uint8_t* EditImageUtils::getRGBAWithImage(const Image& image) { return QVImageUtility::ImagePixles(image); }

Image EditImageUtils::convertBitsDataIntoUIImage(uint8_t* bits) {
  if (!bits) return nullptr;
  Image image = QVImageUtility::pixelsToImage(bits, int32_t(kCoverSide), int32_t(kCoverSide));
  // Takes over the buffer, which must come from malloc; the caller may not touch it afterwards.
  std::free(bits);
  return image;
}

Image EditImageUtils::forceCoverImageToRGBA(const Image& image) {
  // The buffer is read as 180 x 180; any other size would be read past its end.
  if (!image || CGImageGetWidth(image->CGImage()) != kCoverSide || CGImageGetHeight(image->CGImage()) != kCoverSide)
    return nullptr;
  // The size test above counts the CGImage's pixels, not points, so 90 x 90 points at scale 2
  // pass. The buffer goes straight to the function that frees it, and a null one comes back as a
  // null image.
  return convertBitsDataIntoUIImage(getRGBAWithImage(image));
}
