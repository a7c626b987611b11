/*
 * Converts, measures, resizes, crops, rotates, masks and blurs images, with stateless functions
 * that return a new image or buffer and mostly answer unusable input with nullptr, zero or empty
 * data. Two kinds of geometry run side by side: functions that read the CGImage work on pixels as
 * stored, while those that use size() and drawInRect work on the picture as shown. The resizing
 * path bridges the two: zoomImage calls resizedImage, which asks transformForOrientation for the
 * matrix that turns stored pixels upright. Thumbnails, JPEG shrinking and the scale helpers are
 * built on these resizers, and fixImageOrientation uses the same matrix through correctContext.
 */
#include "app/matting/QVImageUtility.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/matting/ImageDrawing.h"
#include "platform/graphics/Accelerate.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIBezierPath.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/services/ALAssetRepresentation.h"

namespace {

using Image = QVImageUtility::Image;

// True for the four orientations whose stored width and height are swapped when shown. Callers use
// it to decide whether to exchange the sides of a canvas or a drawing rectangle.
bool Sideways(UIImageOrientation o) {
  return o == UIImageOrientationLeft || o == UIImageOrientationRight || o == UIImageOrientationLeftMirrored ||
         o == UIImageOrientationRightMirrored;
}

// The image's pixels when stored at 32 bits a pixel, else redrawn as RGBA;
// the layout comes back in the out parameters.
// Largest plane, the image with its extended edges, that a blur works on.
constexpr uint64_t kMaxBlurPlanePixels = uint64_t(1) << 26;

// The two paths give different strides: stored pixels keep the image's own row length, which may
// include padding, while redrawn ones are packed at w * 4. Callers must therefore use bytesPerRow
// and never assume w * 4.
NSData FourBytePixels(const CGImageRef& cg, size_t& bytesPerRow, CGBitmapInfo& info, CGColorSpaceRef& space) {
  const size_t w = CGImageGetWidth(cg), h = CGImageGetHeight(cg);
  // A mask is excluded even at 32 bits a pixel because it has no colour space to hand back.
  if (CGImageGetBitsPerPixel(cg) == 32 && CGImageGetBitsPerComponent(cg) == 8 && !CGImageIsMask(cg)) {
    bytesPerRow = CGImageGetBytesPerRow(cg);
    info = CGImageGetBitmapInfo(cg);
    space = CGImageGetColorSpace(cg);
    return CGDataProviderCopyData(CGImageGetDataProvider(cg));
  }
  uint8_t* rgba = MallocRGBAPixels(cg, w, h);
  // The out parameters are not set on this path, so a caller must test for empty data before using
  // them.
  if (!rgba) return {};
  NSData data(rgba, rgba + w * h * 4);
  std::free(rgba);
  bytesPerRow = w * 4;
  info = kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big;
  space = CGColorSpaceCreateDeviceRGB();
  return data;
}

// A bitmap context with the source's layout, or premultiplied RGBA when the
// source's layout cannot be drawn into.
CGContextRef ContextLike(const CGImageRef& cg, size_t w, size_t h) {
  // A row length of 0 lets Core Graphics choose the stride. Reusing the source's colour space and
  // bitmap info keeps the result in the same format as the input.
  CGContextRef c = CGBitmapContextCreate(nullptr, w, h, CGImageGetBitsPerComponent(cg), 0, CGImageGetColorSpace(cg),
                                         CGImageGetBitmapInfo(cg));
  if (!c) {
    c = CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceCreateDeviceRGB(),
                              kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
  }
  return c;
}

// Passes a failed context on as nullptr, so callers may hand over the result of a context creation
// unchecked. The defaults suit contexts whose drawing is already upright.
Image ImageOfContext(const CGContextRef& c, CGFloat scale = 1, UIImageOrientation o = UIImageOrientationUp) {
  return c ? UIImage::imageWithCGImage(CGBitmapContextCreateImage(c), scale, o) : nullptr;
}

}  // namespace

Image QVImageUtility::pixelsToImage(const uint8_t* pixels, int32_t pixelWidth, int32_t pixelHeight) {
  // Tested while the sides are still signed: a negative one cast to size_t would become an
  // enormous size.
  if (pixelWidth <= 0 || pixelHeight <= 0) return nullptr;
  return ImageFromRGBAPixels(pixels, size_t(pixelWidth), size_t(pixelHeight));
}

// Wraps the pixel buffer's memory in a bitmap context without first copying it to a packed array,
// so the buffer's own row length is passed on. Only 32BGRA is accepted, because the context below
// is described with exactly that layout.
Image QVImageUtility::imageFromSampleBuffer(CMSampleBufferRef sampleBuffer) {
  CVPixelBufferRef buffer = CMSampleBufferGetImageBuffer(sampleBuffer);
  if (!buffer || CVPixelBufferGetPixelFormatType(buffer) != kCVPixelFormatType_32BGRA) return nullptr;
  CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
  CGContextRef c = CGBitmapContextCreate(CVPixelBufferGetBaseAddress(buffer), CVPixelBufferGetWidth(buffer),
                                         CVPixelBufferGetHeight(buffer), 8, CVPixelBufferGetBytesPerRow(buffer),
                                         CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  // The image has to be taken before the unlock, since the context points straight at the buffer's
  // base address, which is valid only while locked.
  Image image = ImageOfContext(c);
  CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
  return image;
}

// Converts a two-plane buffer, one brightness byte a pixel and one interleaved colour pair for
// each 2 x 2 block, to 32-bit pixels. The planes have separate strides because either may pad its
// rows.
Image QVImageUtility::imageFromYUVSampleBuffer(CMSampleBufferRef sampleBuffer) {
  CVPixelBufferRef buffer = CMSampleBufferGetImageBuffer(sampleBuffer);
  if (!buffer || !CVPixelBufferIsPlanar(buffer) || CVPixelBufferGetPlaneCount(buffer) != 2) return nullptr;
  CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
  const size_t w = CVPixelBufferGetWidth(buffer), h = CVPixelBufferGetHeight(buffer);
  const auto* luma = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(buffer, 0));
  const auto* chroma = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(buffer, 1));
  const size_t ys = CVPixelBufferGetBytesPerRowOfPlane(buffer, 0), cs = CVPixelBufferGetBytesPerRowOfPlane(buffer, 1);
  std::vector<uint8_t> xbgr(w * h * 4);
  // Rounds before limiting, so sums outside a byte saturate instead of wrapping: 426.5 becomes 255
  // and -12 becomes 0.
  auto clamp = [](float v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      const float Y = luma[y * ys + x];
      // Halving and doubling x finds the start of the pair shared by two neighbouring columns.
      // Pixel (5, 3) reads chroma row 1, bytes 4 and 5. Subtracting 128 centres the values, so a
      // stored 128 adds no colour.
      const float u = float(chroma[(y / 2) * cs + (x / 2) * 2]) - 128.f;
      const float v = float(chroma[(y / 2) * cs + (x / 2) * 2 + 1]) - 128.f;
      uint8_t* px = &xbgr[(y * w + x) * 4];
      // The order is padding, B, G, R. With Y = 100, u = 0 and v = 50 the bytes are 255, 100, 64,
      // 170. The bitmap flags given to CGImageCreate must agree with this order.
      px[0] = 255;
      px[1] = clamp(Y + 1.765f * u);
      px[2] = clamp(Y - 0.343f * u - 0.711f * v);
      px[3] = clamp(Y + 1.4f * v);
    }
  }
  CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
  // Padding first in memory: a little-endian word R, G, B, padding.
  CGImageRef cg = CGImageCreate(w, h, 8, 32, w * 4, CGColorSpaceCreateDeviceRGB(),
                                kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Little,
                                CGDataProviderCreateWithData(xbgr.data(), xbgr.size()));
  // A buffer without the attachment counts as EXIF orientation 1, which is upright. The pixels are
  // not turned; the orientation is only recorded on the image.
  const Value* exif = CMGetAttachment(sampleBuffer, "Orientation");
  return UIImage::imageWithCGImage(cg, 1, imageOrientationFromExifOrientation(exif ? exif->integerValue() : 1));
}

void QVImageUtility::correctContext(const CGContextRef& context, size_t imageWidth, size_t imageHeight,
                                    UIImageOrientation orientation) {
  // The arguments are the stored sides, but transformForOrientation expects the sides of the
  // upright result. A stored 400 x 300 image marked Left is therefore passed on as 300 x 400.
  const CGSize shown = Sideways(orientation) ? CGSizeMake(CGFloat(imageHeight), CGFloat(imageWidth))
                                             : CGSizeMake(CGFloat(imageWidth), CGFloat(imageHeight));
  CGContextConcatCTM(context, transformForOrientation(orientation, shown));
}

// Returns the whole property set of the first image, not only its EXIF part;
// acquireImageSizeWithJpegData reads the pixel sides from it. Data that gives no source yields an
// empty Value.
Value QVImageUtility::getEXIFFromImageData(const NSData& data) {
  CGImageSourceRef source = CGImageSourceCreateWithData(data);
  if (!source) return Value();
  return CGImageSourceCopyPropertiesAtIndex(source, 0);
}

// Returns four bytes a pixel in stored order, with the orientation not applied. The buffer comes
// from malloc, so the caller releases it with free.
uint8_t* QVImageUtility::ImagePixles(const Image& image) {
  if (!image) return nullptr;
  const CGImageRef& cg = image->CGImage();
  return MallocRGBAPixels(cg, CGImageGetWidth(cg), CGImageGetHeight(cg));
}

// Works in place on the buffer from ImagePixles, so the result still has four bytes a pixel, its
// alpha is unchanged and the caller must free it.
uint8_t* QVImageUtility::ImagePixlesGray(const Image& image) {
  uint8_t* px = ImagePixles(image);
  if (!px) return nullptr;
  const CGImageRef& cg = image->CGImage();
  const size_t n = CGImageGetWidth(cg) * CGImageGetHeight(cg);
  for (size_t i = 0; i < n; ++i) {
    uint8_t* p = px + i * 4;
    // A plain mean with equal weights, cut down to a whole number: 10, 20 and 31 give 20.33,
    // stored as 20.
    const uint8_t g = uint8_t((float(p[0]) + float(p[1]) + float(p[2])) / 3.f);
    p[0] = p[1] = p[2] = g;
  }
  return px;
}

// Reduces the red channel to three levels, one byte a pixel, in a new malloc'd buffer that the
// caller frees. The RGBA copy is released here, even when the second allocation fails.
uint8_t* QVImageUtility::ImagePixlesR(const Image& image) {
  uint8_t* px = ImagePixles(image);
  if (!px) return nullptr;
  const CGImageRef& cg = image->CGImage();
  const size_t n = CGImageGetWidth(cg) * CGImageGetHeight(cg);
  auto* out = static_cast<uint8_t*>(std::malloc(n));
  if (out) {
    for (size_t i = 0; i < n; ++i) {
      const uint8_t r = px[i * 4];
      // Values 0 to 9 become 0, 10 to 245 become 100, and 246 to 255 become 255, so nearly black
      // and nearly white pixels count as fully so.
      out[i] = r < 10 ? 0 : (r < 246 ? 100 : 255);
    }
  }
  std::free(px);
  return out;
}

Image QVImageUtility::fetechImageWithAssetRepresentation(const std::shared_ptr<ALAssetRepresentation>& rep) {
  if (!rep) return nullptr;
  // Saved edits would be replayed through Core Image's XMP filter list; our
  // Core Image has none, so an edited asset has no image to give.
  if (rep->metadata().objectForKey("AdjustmentXMP")) return nullptr;
  return UIImage::imageWithCGImage(rep->fullResolutionImage(), 1, UIImageOrientationUp);
}

// Gives the stored pixel sides, so a photo marked as sideways reports them before turning. Missing
// properties give CGSizeZero.
CGSize QVImageUtility::acquireImageSizeWithJpegData(const NSData& data) {
  const Value props = getEXIFFromImageData(data);
  const Value* w = props.objectForKey(kCGImagePropertyPixelWidth);
  const Value* h = props.objectForKey(kCGImagePropertyPixelHeight);
  if (!w || !h) return CGSizeZero;
  return CGSizeMake(CGFloat(w->integerValue()), CGFloat(h->integerValue()));
}

CGSize QVImageUtility::acquireImageSizeWithURL(const std::string& url) {
  const std::string scheme = "file://";
  const std::string path = url.compare(0, scheme.size(), scheme) == 0 ? url.substr(scheme.size()) : url;
  CGImageSourceRef source = CGImageSourceCreateWithURL(path);
  if (!source) return CGSizeZero;
  const Value props = CGImageSourceCopyPropertiesAtIndex(source, 0);
  const Value* w = props.objectForKey(kCGImagePropertyPixelWidth);
  const Value* h = props.objectForKey(kCGImagePropertyPixelHeight);
  if (!w || !h) return CGSizeZero;
  return CGSizeMake(CGFloat(w->integerValue()), CGFloat(h->integerValue()));
}

// Scales the shorter side to the thumbnail's side, then cuts the overhang equally from both ends
// of the longer one. At screen scale 2 the side is 200: an 800 x 400 image becomes 400 x 200 and
// is cropped from x = 100.
Image QVImageUtility::getThumbnailImage(const Image& image) {
  if (!image) return nullptr;
  const CGFloat side = CGFloat(int(UIGraphics_mainScreenScale()) * 100);
  const CGSize s = image->size();
  if (s.width <= 0 || s.height <= 0) return nullptr;
  if (s.width > s.height) {
    Image z = zoomImage(image, s.width / s.height * side, side);
    if (!z) return nullptr;
    // The offset uses the zoomed image's real width, because resizedImage rounds the requested
    // size to whole pixels.
    return croppedImage(CGRectMake((z->size().width - side) / 2, 0, side, side), z);
  }
  Image z = zoomImage(image, side, s.height / s.width * side);
  if (!z) return nullptr;
  return croppedImage(CGRectMake(0, (z->size().height - side) / 2, side, side), z);
}

Image QVImageUtility::maskImage(const Image& image, const Image& mask) {
  if (!image || !mask) return nullptr;
  const CGImageRef& m = mask->CGImage();
  // Reinterprets the mask image's bytes as an image mask without converting them. Samples of an
  // image mask act as inverse alpha: 0 lets the picture through and the highest value hides it.
  CGImageRef maskRef = CGImageMaskCreate(CGImageGetWidth(m), CGImageGetHeight(m), CGImageGetBitsPerComponent(m),
                                         CGImageGetBitsPerPixel(m), CGImageGetBytesPerRow(m),
                                         CGImageGetDataProvider(m), nullptr, false);
  if (!maskRef) return nullptr;
  return UIImage::imageWithCGImage(CGImageCreateWithMask(image->CGImage(), maskRef), 1, UIImageOrientationUp);
}

NSData QVImageUtility::compressThumbImageData(const NSData& data, size_t belowSize) {
  if (data.size() <= belowSize) return data;
  NSData current = data;
  for (;;) {
    Image image = UIImage::imageWithData(current);
    if (!image) return {};
    NSData jpeg = UIImageJPEGRepresentation(image, 0.7);
    if (jpeg.size() <= belowSize) return jpeg;
    Image decoded = UIImage::imageWithData(jpeg);
    if (!decoded) return jpeg;
    const CGFloat width = decoded->size().width;
    const CGFloat target = width * 0.7;
    // A limit below every JPEG of a one-pixel image cannot be met; the
    // smallest data reached is the answer then.
    if (int(target) < 1) return jpeg;
    // The target, taken from the width, becomes the longer side. A 1000 x 500 picture goes to 700
    // x 350, while 600 x 800 goes to 315 x 420.
    Image smaller = getScaleImage(decoded, target, 1);
    // Guarantees that the loop ends: each further round needs a strictly smaller width, otherwise
    // the last JPEG is returned.
    if (!smaller || smaller->size().width >= width) return jpeg;
    // Full quality here keeps the intermediate copy from adding much loss, as the next round
    // compresses it at 0.7 anyway.
    current = UIImageJPEGRepresentation(smaller, 1.0);
  }
}

// Rotates about the centre onto a canvas large enough for the whole turned picture. Only the size
// of the bounding box matters, since the drawing is recentred below.
Image QVImageUtility::imageRotatedByDegrees(CGFloat degrees, const Image& image) {
  if (!image) return nullptr;
  const CGSize s = image->size();
  const CGFloat radians = degrees * M_PI / 180.0;
  const CGRect box = CGRectApplyAffineTransform(CGRectMake(0, 0, s.width, s.height),
                                                CGAffineTransformMakeRotation(radians));
  // Removes the tiny excess left by sine and cosine. A quarter turn can give 200.00000000000003,
  // which becomes 200; a real fraction such as 200.4 stays.
  auto snap = [](CGFloat v) {
    const CGFloat whole = std::floor(v);
    return v - whole <= 0.001 ? whole : v;
  };
  const CGSize canvas = CGSizeMake(snap(box.size.width), snap(box.size.height));
  return DrawImageInContext(canvas, false, 1, [&](const CGContextRef& c) {
    // The origin moves to the canvas centre before the turn, and the picture is drawn from minus
    // half its size, so its centre is the fixed point. Swapping the two calls would swing it off
    // the canvas.
    CGContextTranslateCTM(c, canvas.width / 2, canvas.height / 2);
    CGContextRotateCTM(c, radians);
    image->drawInRect(CGRectMake(-s.width / 2, -s.height / 2, s.width, s.height));
  });
}

Image QVImageUtility::mirrorImage(bool mirrorX, bool mirrorY, const Image& image) {
  if (!image) return nullptr;
  const CGImageRef& cg = image->CGImage();
  const size_t w = CGImageGetWidth(cg), h = CGImageGetHeight(cg);
  const UIImageOrientation o = image->imageOrientation();
  // The flags mean the picture as shown; a sideways image (mirrored or not)
  // stores it turned.
  const bool flipColumns = Sideways(o) ? mirrorY : mirrorX;
  const bool flipRows = Sideways(o) ? mirrorX : mirrorY;
  CGContextRef c = ContextLike(cg, w, h);
  if (!c) return nullptr;
  if (flipColumns) {
    // Scaling by -1 alone would send the columns to negative x, outside the context; the shift by
    // the width brings them back.
    CGContextTranslateCTM(c, CGFloat(w), 0);
    CGContextScaleCTM(c, -1, 1);
  }
  if (flipRows) {
    CGContextTranslateCTM(c, 0, CGFloat(h));
    CGContextScaleCTM(c, 1, -1);
  }
  CGContextDrawImage(c, CGRectMake(0, 0, CGFloat(w), CGFloat(h)), cg);
  // The pixels are still in stored order, so the original orientation must go with them for the
  // picture to be shown the right way round.
  return ImageOfContext(c, 1, o);
}

// Converts a blur radius to the box width for three passes, which together approximate a Gaussian.
// The last bit is set because the convolution needs an odd width with a centre pixel: radius 11
// gives 10.59, then 10, then 11. Radii below 2 give 3.
uint32_t QVImageUtility::blurBoxSize(CGFloat r) {
  const double d = r >= 2 ? (r * 3.0 * std::sqrt(2.0 * M_PI) / 4.0 + 0.5) * 0.5 : 2.1299712059732503;
  // Saturated: a radius past the integer range has no defined conversion.
  if (d >= double(UINT32_MAX)) return UINT32_MAX;
  return uint32_t(std::floor(d)) | 1u;
}

Image QVImageUtility::blurredImage(const Image& image, CGFloat radius) {
  if (!image) return nullptr;
  const CGImageRef& cg = image->CGImage();
  const size_t w = CGImageGetWidth(cg), h = CGImageGetHeight(cg);
  // The radius is in points, so the image's scale turns it into stored pixels.
  const uint32_t box = blurBoxSize(radius * image->scale());
  // The convolution extends the edges by half a box on every side; a box
  // that would make that plane larger than any photo gives no image.
  if (box > kMaxBlurPlanePixels || w > kMaxBlurPlanePixels || h > kMaxBlurPlanePixels ||
      (uint64_t(w) + box) * (uint64_t(h) + box) > kMaxBlurPlanePixels)
    return nullptr;
  size_t rowBytes = 0;
  CGBitmapInfo info = 0;
  CGColorSpaceRef space;
  NSData a = FourBytePixels(cg, rowBytes, info, space);
  if (a.empty()) return nullptr;
  NSData b(a.size());
  vImage_Buffer src{a.data(), h, w, rowBytes}, dst{b.data(), h, w, rowBytes};
  for (int pass = 0; pass < 3; ++pass) {
    // The four channels are filtered alike, so the stored channel order does not matter. Extending
    // the edges keeps the borders from darkening.
    if (vImageBoxConvolve_ARGB8888(&src, &dst, nullptr, 0, 0, box, box, nullptr, kvImageEdgeExtend) != kvImageNoError)
      return nullptr;
    // The descriptors trade places after each pass, so src holds the newest pixels when the loop
    // ends, whatever the number of passes.
    std::swap(src, dst);
  }
  const uint8_t* result = static_cast<const uint8_t*>(src.data);
  CGImageRef out = CGImageCreate(w, h, 8, 32, rowBytes, space, info, CGDataProviderCreateWithData(result, a.size()));
  return UIImage::imageWithCGImage(out, image->scale(), image->imageOrientation());
}

UIImageOrientation QVImageUtility::imageOrientationFromExifOrientation(int64_t exif) {
  return UIImage_orientationFromExif(exif);
}

UIImageOrientation QVImageUtility::imageOrientationFromDeviceOrientation(int64_t deviceOrientation) {
  switch (deviceOrientation) {
    case 2: return UIImageOrientationDown;   // portrait upside down
    case 3: return UIImageOrientationLeft;   // landscape left
    case 4: return UIImageOrientationRight;  // landscape right
    default: return UIImageOrientationUp;
  }
}

// Matches exact angles only: -90 or 450 falls to the default and counts as upright, so callers
// must reduce angles to 0..359 first.
UIImageOrientation QVImageUtility::getImageOrientationFromRotateAngle(int64_t degrees) {
  switch (degrees) {
    case 90: return UIImageOrientationRight;
    case 270: return UIImageOrientationLeft;
    case 180: return UIImageOrientationDown;
    default: return UIImageOrientationUp;
  }
}

// Builds the matrix that draws stored pixels upright in a y-up context; newSize is the upright
// size. Each call puts its step in front, so points meet the last one first: mirror, rotate, then
// shift. For Left, (x, y) goes to (W - y, x): with W = 200 and H = 100, stored corner (100, 200)
// lands on (0, 100).
CGAffineTransform QVImageUtility::transformForOrientation(UIImageOrientation orientation, CGSize newSize) {
  CGAffineTransform t = CGAffineTransformIdentity;
  const CGFloat W = newSize.width, H = newSize.height;
  switch (orientation) {
    case UIImageOrientationDown:
    case UIImageOrientationDownMirrored:
      t = CGAffineTransformRotate(CGAffineTransformTranslate(t, W, H), M_PI);
      break;
    case UIImageOrientationLeft:
    case UIImageOrientationLeftMirrored:
      t = CGAffineTransformRotate(CGAffineTransformTranslate(t, W, 0), M_PI_2);
      break;
    case UIImageOrientationRight:
    case UIImageOrientationRightMirrored:
      t = CGAffineTransformRotate(CGAffineTransformTranslate(t, 0, H), -M_PI_2);
      break;
    default:
      break;
  }
  switch (orientation) {
    case UIImageOrientationUpMirrored:
    case UIImageOrientationDownMirrored:
      t = CGAffineTransformScale(CGAffineTransformTranslate(t, W, 0), -1, 1);
      break;
    case UIImageOrientationLeftMirrored:
    case UIImageOrientationRightMirrored:
      // The mirror acts before the rotation, in stored space, where a sideways image's width is
      // the upright height. That is why H is used here and W above.
      t = CGAffineTransformScale(CGAffineTransformTranslate(t, H, 0), -1, 1);
      break;
    default:
      break;
  }
  return t;
}

Image QVImageUtility::fixImageOrientation(const Image& image) {
  return image ? fixImageOrientation(image->imageOrientation(), image) : nullptr;
}

// The orientation argument decides the turn, and the image's own mark is ignored. The canvas is
// measured in stored pixels, with the sides exchanged for sideways images.
Image QVImageUtility::fixImageOrientation(UIImageOrientation orientation, const Image& image) {
  if (!image) return nullptr;
  const CGImageRef& cg = image->CGImage();
  const CGFloat w = CGFloat(CGImageGetWidth(cg)), h = CGFloat(CGImageGetHeight(cg));
  const CGSize canvas = Sideways(orientation) ? CGSizeMake(h, w) : CGSizeMake(w, h);
  return DrawImageInContext(canvas, false, 1, [&](const CGContextRef& c) {
    // Back from UIKit's y-down space to Core Graphics' before the correction.
    CGContextTranslateCTM(c, 0, canvas.height);
    CGContextScaleCTM(c, 1, -1);
    correctContext(c, size_t(w), size_t(h), orientation);
    CGContextDrawImage(c, CGRectMake(0, 0, w, h), cg);
  });
}

Image QVImageUtility::zoomImage(const Image& image, CGFloat width, CGFloat height) {
  return resizedImage(image, CGSizeMake(width, height), kCGInterpolationHigh);
}

// Limits the area while keeping the aspect; an image already within the limit, or a limit of 0 or
// less, returns the same image. With 4000 x 3000 and a limit of 3,000,000 the result is 2000 x
// 1500.
Image QVImageUtility::zoomImage(const Image& image, int64_t maxPixels) {
  if (!image) return nullptr;
  const CGSize s = image->size();
  if (maxPixels > 0 && double(maxPixels) < s.width * s.height) {
    return zoomImage(image, std::sqrt(s.width / s.height * double(maxPixels)),
                     std::sqrt(s.height / s.width * double(maxPixels)));
  }
  return image;
}

// The width means the longer side, in points of the main screen. With 300 at screen scale 2, a
// 1200 x 800 image becomes 600 x 400.
Image QVImageUtility::getScaleImage(const Image& image, CGFloat width) {
  if (!image) return nullptr;
  const CGFloat pixels = width * UIGraphics_mainScreenScale();
  // Checked before the conversion, which has no defined result out of range.
  if (!(pixels > double(INT32_MIN) && pixels < double(INT32_MAX))) return nullptr;
  const CGFloat side = CGFloat(int(pixels));
  const CGSize s = image->size();
  if (s.width <= 0 || s.height <= 0) return nullptr;
  if (s.width >= s.height) return zoomImage(image, side, side * s.height / s.width);
  return zoomImage(image, side * s.width / s.height, side);
}

Image QVImageUtility::getScaleImage(const Image& image, CGFloat width, CGFloat imageScale) {
  if (!image) return nullptr;
  const CGSize s = image->size();
  if (s.width <= 0 || s.height <= 0) return nullptr;
  const CGSize target =
      s.width >= s.height ? CGSizeMake(width, width * s.height / s.width) : CGSizeMake(width * s.width / s.height, width);
  return DrawImageInContext(target, false, imageScale, [&](const CGContextRef& c) {
    CGContextSetInterpolationQuality(c, kCGInterpolationHigh);
    CGContextSetShouldAntialias(c, false);
    // drawInRect turns sideways images itself, so every orientation lands upright.
    image->drawInRect(CGRectMake(0, 0, target.width, target.height));
  });
}

Image QVImageUtility::resizedImage(const Image& image, CGSize newSize, CGInterpolationQuality quality) {
  if (!image) return nullptr;
  const UIImageOrientation o = image->imageOrientation();
  return resizedImage(image, newSize, transformForOrientation(o, newSize), Sideways(o), quality);
}

Image QVImageUtility::resizedImage(const Image& image, CGSize newSize, CGAffineTransform transform,
                                   bool drawTransposed, CGInterpolationQuality quality) {
  if (!image) return nullptr;
  // Rounds fractional sides up to whole pixels, so 266.67 x 200 gives a 267 x 200 context.
  const CGRect rect = CGRectIntegral(CGRectMake(0, 0, newSize.width, newSize.height));
  // Sides past the int range (or infinite) convert to no defined size.
  if (!(rect.size.width >= 1 && rect.size.height >= 1 && rect.size.width <= double(INT32_MAX) &&
        rect.size.height <= double(INT32_MAX)))
    return nullptr;
  const CGImageRef& cg = image->CGImage();
  CGContextRef c = ContextLike(cg, size_t(rect.size.width), size_t(rect.size.height));
  if (!c) return nullptr;
  CGContextConcatCTM(c, transform);
  CGContextSetInterpolationQuality(c, quality);
  CGContextSetShouldAntialias(c, false);
  // The context has the upright size, but the drawing happens before the turn, in the image's own
  // axes. A sideways image therefore needs its sides exchanged here to fill the context.
  const CGRect drawn = drawTransposed ? CGRectMake(0, 0, rect.size.height, rect.size.width) : rect;
  CGContextDrawImage(c, drawn, cg);
  return ImageOfContext(c);
}

// The rectangle refers to stored pixels and the result is marked upright at scale 1, so a turned
// image needs fixImageOrientation first if the rectangle was chosen on the picture as shown.
Image QVImageUtility::croppedImage(CGRect rect, const Image& image) {
  if (!image) return nullptr;
  return UIImage::imageWithCGImage(CGImageCreateWithImageInRect(image->CGImage(), rect), 1, UIImageOrientationUp);
}

Image QVImageUtility::croppedImage(const Image& image, UIEdgeInsets insets) {
  if (!image) return nullptr;
  const CGSize s = image->size();
  return croppedImage(CGRectMake(insets.left, insets.top, s.width - insets.left - insets.right,
                                 s.height - insets.top - insets.bottom),
                      image);
}

Image QVImageUtility::cutImage(CGRect rect, const Image& image) {
  if (!image) return nullptr;
  // Whole numbers keep the cut on pixel boundaries, so an origin of 10.7 starts at 10.
  const CGRect r = CGRectMake(std::trunc(rect.origin.x), std::trunc(rect.origin.y), std::trunc(rect.size.width),
                              std::trunc(rect.size.height));
  return DrawImageInContext(r.size, false, 1, [&](const CGContextRef& c) {
    CGContextSetShouldAntialias(c, true);
    CGContextSetInterpolationQuality(c, kCGInterpolationHigh);
    const CGSize s = image->size();
    // Draws the whole picture shifted by the negative origin, so that the wanted corner falls on
    // (0, 0) and the canvas edges do the cutting. drawInRect applies the orientation, so the
    // rectangle refers to the picture as shown.
    image->drawInRect(CGRectMake(-r.origin.x, -r.origin.y, s.width, s.height));
  });
}

// Takes the rectangle as fractions of the shown size: an x of 0.25 on a 400-wide image starts the
// cut at 100.
Image QVImageUtility::cutImageFromBL(CGRect f, const Image& image) {
  if (!image) return nullptr;
  const CGSize s = image->size();
  return cutImage(CGRectMake(std::trunc(f.origin.x * s.width), std::trunc(f.origin.y * s.height),
                             std::trunc(f.size.width * s.width), std::trunc(f.size.height * s.height)),
                  image);
}

Image QVImageUtility::croppedImageWithImage(const Image& image, CGFloat zoomScale) {
  if (!image || zoomScale == 1) return image;
  if (!(zoomScale > 0)) return nullptr;
  const CGImageRef& cg = image->CGImage();
  const CGFloat w = CGFloat(CGImageGetWidth(cg)), h = CGFloat(CGImageGetHeight(cg));
  // The margin on each side as a fraction of the image. Zoom 2 gives 0.25, so a 400 x 300 image
  // keeps 200 x 150 starting at (100, 75). The centred cut suits any orientation, which is passed
  // on unchanged.
  const CGFloat off = (1 - 1 / zoomScale) / 2;
  CGImageRef part = CGImageCreateWithImageInRect(cg, CGRectMake(off * w, off * h, w / zoomScale, h / zoomScale));
  return UIImage::imageWithCGImage(part, image->scale(), image->imageOrientation());
}

Image QVImageUtility::clipImageToCycle(const Image& image) {
  if (!image) return nullptr;
  const CGSize s = image->size();
  return DrawImageInContext(s, false, 1, [&](const CGContextRef& c) {
    CGContextSetShouldAntialias(c, true);
    CGContextSetInterpolationQuality(c, kCGInterpolationHigh);
    CGContextAddEllipseInRect(c, CGRectMake(0, 0, s.width, s.height));
    // The clip must be set before drawing, as it limits only what is drawn afterwards. The ellipse
    // fills the image's bounds, so it is a circle only for a square image.
    CGContextClip(c);
    image->drawInRect(CGRectMake(0, 0, s.width, s.height));
  });
}
