/*
 * Exercises images, crops, masks, bitmap contexts and the PNG, JPEG and GIF codecs by building
 * pictures from known bytes, running them through the drawing or coding functions and comparing
 * what comes back. Pixels usually go in through gfxtest::makeImage and come out through
 * gfxtest::rgbaPixels, which the expectations read as premultiplied RGBA with red first. The
 * UIGraphics calls share a current context, so a test begins one, draws, takes the image and only
 * then ends it. The NamedImages fixture also changes the main bundle path and the main screen
 * scale, which live outside the test object.
 */
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/tests/GfxTestUtil.h"
#include "platform/graphics/testing/GifBytes.h"
#include "platform/graphics/testing/ShortOfMemory.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <cmath>
#include <filesystem>
#include <random>
#include <unistd.h>

using gfxtest::RGBA;

namespace {

// Gives each pixel of the 3 x 2 test picture its own colour, so a pixel that lands in the wrong
// place shows up as a mismatch. Pixel (2, 1) is (160, 120, 100). The products fit a byte up to x =
// 3 and y = 2; a larger grid would wrap and could repeat colours. Alpha is 255, so premultiplying
// leaves the values alone.
RGBA mark(size_t x, size_t y) {
  return {uint8_t(x * 80), uint8_t(y * 120), uint8_t(30 + x * 10 + y * 50), 255};
}

// Where displayed pixel (x, y) comes from in the stored pixels, per orientation.
struct OrientationCase {
  UIImageOrientation orientation;
  const char* name;
  // True when the stored width and height are the displayed height and width, so the stored buffer
  // must be sized the other way round.
  bool sideways;
  // Both functions take a displayed position but the size of the stored picture, sw by sh. They
  // map displayed to stored, which is the inverse of what drawing does.
  size_t (*sx)(size_t x, size_t y, size_t sw, size_t sh);
  size_t (*sy)(size_t x, size_t y, size_t sw, size_t sh);
};

// For the 3 x 2 picture shown with "right", the stored picture is 2 x 3: displayed (0, 0) comes
// from stored (0, 2) and displayed (2, 0) from stored (0, 0). The lambdas capture nothing, which
// is what lets them convert to the plain function pointers of the struct.
const OrientationCase kOrientations[] = {
    {UIImageOrientationUp, "up", false, [](size_t x, size_t, size_t, size_t) { return x; },
     [](size_t, size_t y, size_t, size_t) { return y; }},
    {UIImageOrientationDown, "down", false, [](size_t x, size_t, size_t sw, size_t) { return sw - 1 - x; },
     [](size_t, size_t y, size_t, size_t sh) { return sh - 1 - y; }},
    {UIImageOrientationLeft, "left", true, [](size_t, size_t y, size_t sw, size_t) { return sw - 1 - y; },
     [](size_t x, size_t, size_t, size_t) { return x; }},
    {UIImageOrientationRight, "right", true, [](size_t, size_t y, size_t, size_t) { return y; },
     [](size_t x, size_t, size_t, size_t sh) { return sh - 1 - x; }},
    {UIImageOrientationUpMirrored, "upMirrored", false, [](size_t x, size_t, size_t sw, size_t) { return sw - 1 - x; },
     [](size_t, size_t y, size_t, size_t) { return y; }},
    {UIImageOrientationDownMirrored, "downMirrored", false, [](size_t x, size_t, size_t, size_t) { return x; },
     [](size_t, size_t y, size_t, size_t sh) { return sh - 1 - y; }},
    {UIImageOrientationLeftMirrored, "leftMirrored", true, [](size_t, size_t y, size_t, size_t) { return y; },
     [](size_t x, size_t, size_t, size_t) { return x; }},
    {UIImageOrientationRightMirrored, "rightMirrored", true,
     [](size_t, size_t y, size_t sw, size_t) { return sw - 1 - y; },
     [](size_t x, size_t, size_t, size_t sh) { return sh - 1 - x; }},
};

}  // namespace

// Works backwards from the wanted result: it scatters the marked pixels to where each orientation
// would have stored them, then draws the image and expects the marks in their plain order.
TEST(UIImageOrientation, EveryOrientationOfAMarkedImageDrawsUpright) {
  const size_t W = 3, H = 2;
  for (const auto& oc : kOrientations) {
    SCOPED_TRACE(oc.name);
    // A sideways case stores the 3 x 2 picture as 2 wide and 3 high.
    const size_t sw = oc.sideways ? H : W, sh = oc.sideways ? W : H;
    std::vector<uint8_t> stored(sw * sh * 4);
    for (size_t y = 0; y < H; ++y)
      for (size_t x = 0; x < W; ++x) {
        RGBA c = mark(x, y);
        // The offset is (stored row * stored width + stored column) * 4. For "right", displayed
        // (2, 1) comes from column 1 of row 0, so its four bytes start at offset 4.
        std::copy(c.begin(), c.end(), stored.begin() + long((oc.sy(x, y, sw, sh) * sw + oc.sx(x, y, sw, sh)) * 4));
      }
    auto img = UIImage::imageWithCGImage(gfxtest::makeImage(sw, sh, stored), 1, oc.orientation);
    ASSERT_TRUE(img);
    // The size is the displayed one, already turned, even though a sideways image holds 2 x 3
    // pixels.
    EXPECT_EQ(img->size(), (CGSize{double(W), double(H)}));

    // Scale 1 makes a point one pixel, so the drawing covers the canvas one to one and exact
    // equality can be asked for.
    UIGraphicsBeginImageContextWithOptions({double(W), double(H)}, false, 1);
    img->drawInRect({0, 0, double(W), double(H)});
    auto upright = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(upright);
    auto px = gfxtest::rgbaPixels(upright->CGImage());
    for (size_t y = 0; y < H; ++y)
      for (size_t x = 0; x < W; ++x) EXPECT_EQ(gfxtest::pixel(px, W, x, y), mark(x, y)) << "at " << x << "," << y;
  }
}

// Turning red, blue upside down gives blue, red, and the scale of 2 makes the 2 x 1 point canvas 4
// x 2 pixels. Columns 0 and 1 must then be blue and columns 2 and 3 red, while the size in points
// stays 2 x 1.
TEST(UIImageOrientation, ScaleTwoContextDoublesEachPixel) {
  std::vector<uint8_t> px{255, 0, 0, 255, 0, 0, 255, 255};
  auto img = UIImage::imageWithCGImage(gfxtest::makeImage(2, 1, px), 1, UIImageOrientationDown);
  UIGraphicsBeginImageContextWithOptions({2, 1}, false, 2);
  // The quality belongs to the current context, so it is set after the context begins and before
  // the drawing. Without it the enlargement could blend red and blue where they meet, and the
  // exact comparisons would fail.
  CGContextSetInterpolationQuality(UIGraphicsGetCurrentContext(), kCGInterpolationNone);
  img->drawAtPoint({0, 0});
  auto out = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  ASSERT_EQ(CGImageGetWidth(out->CGImage()), 4u);
  EXPECT_EQ(out->scale(), 2);
  EXPECT_EQ(out->size(), (CGSize{2, 1}));
  auto p = gfxtest::rgbaPixels(out->CGImage());
  EXPECT_EQ(gfxtest::pixel(p, 4, 0, 0), (RGBA{0, 0, 255, 255}));
  EXPECT_EQ(gfxtest::pixel(p, 4, 1, 1), (RGBA{0, 0, 255, 255}));
  EXPECT_EQ(gfxtest::pixel(p, 4, 3, 0), (RGBA{255, 0, 0, 255}));
}

// The crop starts at the floor of the near edges and stops at the ceiling of the far edges, cut to
// the image. Red and green carry the column and row times 20, so a cropped pixel tells which
// source pixel it came from.
TEST(CGImageCrop, RoundsOutwardAndClipsToTheImage) {
  const size_t W = 10, H = 8;
  std::vector<uint8_t> px(W * H * 4);
  for (size_t y = 0; y < H; ++y)
    for (size_t x = 0; x < W; ++x) {
      uint8_t* p = px.data() + (y * W + x) * 4;
      p[0] = uint8_t(x * 20), p[1] = uint8_t(y * 20), p[2] = 7, p[3] = 255;
    }
  auto img = gfxtest::makeImage(W, H, px);
  // Each case gives the rectangle asked for, whether a crop results, and its whole-pixel place and
  // size. For x 1.49 and width 3.03 the far edge is 4.52, so columns 1 to 4 are taken and w is 4.
  // A width of -2 from x = 5 means the span from 3 to 5. A rectangle outside the image or of no
  // size gives no crop.
  struct Case {
    CGRect rect;
    bool ok;
    size_t x, y, w, h;
  } cases[] = {
      {{{0.5, 0.5}, {2, 2}}, true, 0, 0, 3, 3},
      {{{1.49, 2.08}, {3.03, 2.84}}, true, 1, 2, 4, 3},
      {{{2, 3}, {4, 2}}, true, 2, 3, 4, 2},
      // Crops of a quarter of the image or more.
      {{{1, 1}, {6, 5}}, true, 1, 1, 6, 5},
      {{{4.5, 3.5}, {5.5, 4.5}}, true, 4, 3, 6, 5},
      {{{-2.5, -1}, {4, 3}}, true, 0, 0, 2, 2},
      {{{8.2, 6.7}, {5, 5}}, true, 8, 6, 2, 2},
      {{{5, 1}, {-2, 2}}, true, 3, 1, 2, 2},
      {{{20, 20}, {2, 2}}, false, 0, 0, 0, 0},
      {{{3, 3}, {0, 0}}, false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rect.origin.x << "," << c.rect.origin.y << " " << c.rect.size.width << "x"
                                    << c.rect.size.height);
    auto part = CGImageCreateWithImageInRect(img, c.rect);
    ASSERT_EQ(part != nullptr, c.ok);
    // The assertion above has already matched a null crop against the case, so there is nothing
    // further to compare.
    if (!part) continue;
    EXPECT_EQ(CGImageGetWidth(part), c.w);
    EXPECT_EQ(CGImageGetHeight(part), c.h);
    // Cropping keeps the pixel layout of the source rather than converting it.
    EXPECT_EQ(CGImageGetBitmapInfo(part), CGImageGetBitmapInfo(img));
    auto p = gfxtest::rgbaPixels(part);
    // Every pixel, so that a crop sharing the source's rows keeps its stride.
    for (size_t y = 0; y < c.h; ++y)
      for (size_t x = 0; x < c.w; ++x)
        EXPECT_EQ(gfxtest::pixel(p, c.w, x, y), (RGBA{uint8_t((c.x + x) * 20), uint8_t((c.y + y) * 20), 7, 255}))
            << x << "," << y;
  }
  // The crop outlives its source.
  auto part = CGImageCreateWithImageInRect(img, CGRectMake(2, 3, 6, 5));
  // Drops this test's reference to the source before the crop is read, so the crop has to keep the
  // pixels alive by itself.
  img.reset();
  auto p = gfxtest::rgbaPixels(part);
  // Pixel (3, 1) of a crop starting at (2, 3) is source pixel (5, 4), hence red 5 * 20 and green 4
  // * 20.
  EXPECT_EQ(gfxtest::pixel(p, 6, 3, 1), (RGBA{100, 80, 7, 255}));
}

// A crop of most of a photo drawn much smaller (the reduction converts its
// format first) equals the same drawing of its pixels copied out; a crop that
// kept the source's row stride overran the converted image here.
TEST(CGImageCrop, LargeCropDrawnReducedEqualsItsPixelsCopied) {
  // The crop takes 84 x 70 of 96 x 80 pixels, about three quarters of the image. Drawn at 12 x 10
  // it shrinks by exactly 7 each way.
  const size_t W = 96, H = 80, X = 4, Y = 6, CW = 84, CH = 70;
  std::vector<uint8_t> px(W * H * 4), part(CW * CH * 4);
  for (size_t y = 0; y < H; ++y)
    for (size_t x = 0; x < W; ++x) {
      uint8_t* p = px.data() + (y * W + x) * 4;
      p[0] = uint8_t(x * 2), p[1] = uint8_t(y * 3), p[2] = uint8_t((x ^ y) & 0xff), p[3] = 255;
    }
  // Copies the same area row by row into a buffer without gaps: source rows are 384 bytes apart,
  // copied rows 336. The X * 4 term skips the columns left of the crop.
  for (size_t y = 0; y < CH; ++y) std::copy_n(px.data() + ((Y + y) * W + X) * 4, CW * 4, part.data() + y * CW * 4);
  // Draws an image into a 12 x 10 canvas and returns the canvas's pixels. Both images go through
  // this one path, so a difference can only come from how each holds its pixels.
  auto reduced = [](const CGImageRef& img) {
    UIGraphicsBeginImageContextWithOptions({12, 10}, false, 1);
    UIImage::imageWithCGImage(img, 1, UIImageOrientationUp)->drawInRect(CGRectMake(0, 0, 12, 10));
    auto out = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return gfxtest::rgbaPixels(out->CGImage());
  };
  // An opaque image context's layout, which drawing reduced converts.
  const CGBitmapInfo bgra = kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little;
  // The bytes were written red first but are read here as blue first. That swaps the colours in
  // both images alike and so does not affect the comparison. The full image is a temporary, gone
  // after this statement, so the crop is drawn without it.
  auto crop = CGImageCreateWithImageInRect(gfxtest::makeImage(W, H, px, bgra), CGRectMake(X, Y, CW, CH));
  ASSERT_TRUE(crop);
  EXPECT_EQ(reduced(crop), reduced(gfxtest::makeImage(CW, CH, part, bgra)));
}

// Horizontally 656.49 + 1687.03 = 2343.52, so columns 656 to 2343 are taken, 1688 of them.
// Vertically 169.08 + 2361.84 = 2530.92, so rows 169 to 2530 are taken, 2362 of them. Both ends
// lie inside the image, so no clipping enters into the numbers.
TEST(CGImageCrop, PreparationCropOfAPhotoTakesWholePixelsOutward) {
  // The crop rectangle for a 295 × 413 px one-inch photo from a 3000 × 4000 photo.
  const size_t W = 2400, H = 2600;
  std::vector<uint8_t> px(W * H * 4, 255);
  auto img = gfxtest::makeImage(W, H, px, kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Big);
  auto part = CGImageCreateWithImageInRect(img, CGRectMake(656.49, 169.08, 1687.03, 2361.84));
  ASSERT_TRUE(part);
  EXPECT_EQ(CGImageGetWidth(part), 1688u);
  EXPECT_EQ(CGImageGetHeight(part), 2362u);
}

// Follows 40 colours, ten at each of four alphas, from straight alpha to premultiplied, then
// through a PNG and back. It also checks that bytes already premultiplied are not multiplied a
// second time.
TEST(CGImagePremultiply, StraightAlphaPremultipliesAndPNGKeepsPremultipliedBytes) {
  const int alphas[] = {0, 1, 127, 255};
  const int colours[] = {0, 1, 2, 63, 64, 127, 128, 200, 254, 255};
  std::vector<uint8_t> straight;
  for (int a : alphas)
    for (int c : colours) straight.insert(straight.end(), {uint8_t(c), uint8_t(255 - c), uint8_t(c / 2), uint8_t(a)});
  const size_t n = straight.size() / 4;
  auto img = gfxtest::makeImage(n, 1, straight, kCGImageAlphaLast | kCGBitmapByteOrder32Big);
  ASSERT_TRUE(img);
  auto pm = gfxtest::rgbaPixels(img);
  for (size_t i = 0; i < n; ++i) {
    const int a = straight[i * 4 + 3];
    // The expected value is colour * alpha / 255 rounded to nearest: 200 at alpha 127 gives 99.6,
    // so 100. At alpha 0 the three colours must come out as 0.
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(pm[i * 4 + k], int(std::lround(straight[i * 4 + k] * a / 255.0))) << "pixel " << i << " channel " << k;
    EXPECT_EQ(pm[i * 4 + 3], a);
  }
  // Premultiplied layouts are taken as they are, alpha first or last, either byte order.
  struct Layout {
    const char* name;
    CGBitmapInfo info;
    // Each row holds the same pixel, so the results must be equal. Little byte order reverses the
    // four bytes of the pixel: alpha, red, green, blue becomes blue, green, red, alpha.
    std::vector<uint8_t> bytes;  // R 100, G 25, B 50 premultiplied by alpha 128
  } layouts[] = {
      {"first little", kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, {50, 25, 100, 128}},
      {"first big", kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Big, {128, 100, 25, 50}},
      {"last little", kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Little, {128, 50, 25, 100}},
  };
  // The expected colours equal the given ones; another multiplication by 128 / 255 would turn 100
  // into 50.
  for (const auto& l : layouts)
    EXPECT_EQ(gfxtest::rgbaPixels(gfxtest::makeImage(1, 1, l.bytes, l.info)), (std::vector<uint8_t>{100, 25, 50, 128}))
        << l.name;
  // Premultiplied bytes survive PNG (which stores straight alpha) exactly.
  auto pmImage = UIImage::imageWithCGImage(gfxtest::makeImage(n, 1, pm));
  // Exactness is possible because a straight value rounded to nearest is off by at most 0.5, and
  // multiplying by alpha / 255 shrinks that below 0.5 for any alpha under 255, so rounding returns
  // the same byte. Truncating in either direction would break this.
  NSData png = UIImagePNGRepresentation(pmImage);
  auto back = UIImage::imageWithData(png);
  ASSERT_TRUE(back);
  EXPECT_EQ(gfxtest::rgbaPixels(back->CGImage()), pm);
  // The straight values in the file are the originals, as near as alpha allows.
  QImage file = QImage::fromData(png.data(), int(png.size())).convertToFormat(QImage::Format_RGBA8888);
  for (size_t i = 0; i < n; ++i) {
    const int a = straight[i * 4 + 3];
    const uint8_t* q = file.constScanLine(0) + i * 4;
    for (int k = 0; k < 3; ++k) {
      // At alpha 0 the colour is lost in premultiplying, so only 0 can be expected. Otherwise
      // rounding the premultiplied value by up to 0.5 becomes up to 127.5 / alpha in straight
      // terms: a tolerance of 128 at alpha 1, 2 at alpha 127 and 1 at alpha 255.
      if (a == 0)
        EXPECT_EQ(q[k], 0);
      else
        EXPECT_LE(std::abs(q[k] - straight[i * 4 + k]), int(std::ceil(127.5 / a))) << "pixel " << i;
    }
  }
}

TEST(UIImageCodecs, PNGRoundTripIsExact) {
  // A fixed seed gives the same pixels on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  const size_t w = 17, h = 9;
  std::vector<uint8_t> px(w * h * 4);
  for (size_t i = 0; i < w * h; ++i) {
    const uint8_t a = uint8_t(rng() % 256);
    // Premultiplied colour may not exceed its alpha. The remainder by a + 1 gives 0 to a, and a
    // transparent pixel gets 0. A larger colour has no straight value within a byte and could not
    // survive the round trip.
    for (int k = 0; k < 3; ++k) px[i * 4 + k] = uint8_t(a ? rng() % (a + 1u) : 0);
    px[i * 4 + 3] = a;
  }
  auto img = UIImage::imageWithCGImage(gfxtest::makeImage(w, h, px), 2);
  NSData png = UIImagePNGRepresentation(img);
  ASSERT_FALSE(png.empty());
  // The scale is passed again on reading so that the sizes can be compared: 17 x 9 pixels at scale
  // 2 are 8.5 x 4.5 points.
  auto back = UIImage::imageWithData(png, 2);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), img->size());
  EXPECT_EQ(gfxtest::rgbaPixels(back->CGImage()), px);
}

// Encodes one picture at falling qualities and expects each file to be strictly smaller than the
// one before, yet still decode to the full size. Closeness of the pixels is checked at quality 1
// alone.
TEST(UIImageCodecs, JPEGShrinksAsQualityFallsAndDecodes) {
  const size_t w = 96, h = 64;
  std::vector<uint8_t> px(w * h * 4);
  std::mt19937 rng(3);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      uint8_t* p = px.data() + (y * w + x) * 4;
      // The largest values are 197, 189 and 237, so no channel wraps, which would put hard edges
      // into the gradients. The random part of red adds fine detail to the otherwise smooth
      // picture.
      p[0] = uint8_t(x * 2 + rng() % 8), p[1] = uint8_t(y * 3), p[2] = uint8_t((x + y) * 1.5), p[3] = 255;
    }
  auto img = UIImage::imageWithCGImage(gfxtest::makeImage(w, h, px));
  // Starting from the largest size_t lets the first file pass the comparison inside the loop.
  size_t previous = SIZE_MAX;
  for (double q : {1.0, 0.8, 0.5, 0.2, 0.001}) {
    SCOPED_TRACE(q);
    NSData jpg = UIImageJPEGRepresentation(img, q);
    ASSERT_FALSE(jpg.empty());
    EXPECT_EQ(jpg[0], 0xFF);
    EXPECT_LT(jpg.size(), previous);
    previous = jpg.size();
    auto back = UIImage::imageWithData(jpg);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), (CGSize{double(w), double(h)}));
  }
  auto best = UIImage::imageWithData(UIImageJPEGRepresentation(img, 1.0));
  auto p = gfxtest::rgbaPixels(best->CGImage());
  double err = 0;
  for (size_t i = 0; i < p.size(); ++i) err += std::abs(int(p[i]) - int(px[i]));
  // The mean runs over all four bytes of a pixel, alpha included. An opaque result adds no error
  // there, so the limit of 4 allows the three colours a mean error of about 5.3.
  EXPECT_LT(err / double(p.size()), 4.0);
}

// JPEG carries the orientation beside the pixels: the stored picture stays 4 x 2, and the
// orientation read back makes its size 2 x 4. An image read back from PNG is expected to report
// the upright orientation.
TEST(UIImageCodecs, JPEGKeepsOrientationAsExifAndPNGDoesNot) {
  std::vector<uint8_t> px(4 * 2 * 4, 200);
  auto img = UIImage::imageWithCGImage(gfxtest::makeImage(4, 2, px), 1, UIImageOrientationRight);
  NSData jpg = UIImageJPEGRepresentation(img, 0.9);
  auto back = UIImage::imageWithData(jpg);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->imageOrientation(), UIImageOrientationRight);
  EXPECT_EQ(CGImageGetWidth(back->CGImage()), 4u);  // stored pixels stay as they were
  EXPECT_EQ(back->size(), (CGSize{2, 4}));
  Value props = CGImageSourceCopyPropertiesAtIndex(CGImageSourceCreateWithData(jpg), 0);
  ASSERT_TRUE(props.objectForKey(kCGImagePropertyOrientation));
  // EXIF number 6 is what "right" is written as, and the pixel width reported next to it is the
  // stored one, not the displayed one.
  EXPECT_EQ(props.objectForKey(kCGImagePropertyOrientation)->intValue(), 6);
  EXPECT_EQ(props.objectForKey(kCGImagePropertyPixelWidth)->intValue(), 4);
  EXPECT_EQ(CGImageSourceGetType(CGImageSourceCreateWithData(jpg)), "public.jpeg");

  auto fromPng = UIImage::imageWithData(UIImagePNGRepresentation(img));
  ASSERT_TRUE(fromPng);
  EXPECT_EQ(fromPng->imageOrientation(), UIImageOrientationUp);
}

// Input that cannot be decoded must give a null image or empty data rather than a partial picture:
// nothing at all, the first two bytes of a PNG signature, bytes of no known format, and a PNG cut
// in half.
TEST(UIImageCodecs, BadDataGivesNil) {
  std::vector<uint8_t> px(8 * 8 * 4, 255);
  NSData png = UIImagePNGRepresentation(UIImage::imageWithCGImage(gfxtest::makeImage(8, 8, px)));
  NSData truncated(png.begin(), png.begin() + long(png.size() / 2));
  NSData garbage(300, 0x5A);
  for (const NSData& d : {NSData{}, NSData{0x89, 0x50}, garbage, truncated}) {
    EXPECT_FALSE(UIImage::imageWithData(d));
  }
  EXPECT_FALSE(CGImageSourceCreateWithData(garbage));
  // A null source, like a null image below, is answered with an empty result, so callers may chain
  // these calls without testing each step.
  EXPECT_TRUE(CGImageSourceCopyPropertiesAtIndex(nullptr, 0).isNull());
  EXPECT_TRUE(UIImagePNGRepresentation(nullptr).empty());
  EXPECT_TRUE(UIImageJPEGRepresentation(nullptr, 1).empty());
  EXPECT_FALSE(UIImage::imageWithContentsOfFile("/nonexistent/x.png"));
}

// A GIF's frame comes out at the size of its logical screen, of which the
// reader reports only the frame's part ahead: a screen past the bounds is
// refused once decoded, as a declared size is before, and one within them
// decodes whole.
TEST(UIImageCodecs, AGIFIsHeldToTheBoundsAtItsScreensSize) {
  // The first screen has only 40000 pixels, so what it exceeds is the limit on a side, not on the
  // area.
  struct Case {
    const char* what;
    uint16_t width, height;
    bool decodes;
  } cases[] = {
      {"a screen past the side bound", 40000, 1, false},
      {"a screen larger than its frame", 6, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> gif = GifBytes_make({.width = c.width, .height = c.height});
    const NSData data(gif.begin(), gif.end());
    auto image = UIImage::imageWithData(data);
    CGImageSourceRef source = CGImageSourceCreateWithData(data);
    // The source is made in both cases, since the refusal comes only with decoding. A source that
    // exists is therefore no promise of an image, and its properties are missing as well when the
    // frame is refused.
    ASSERT_TRUE(source);
    EXPECT_EQ(bool(image), c.decodes);
    EXPECT_EQ(bool(CGImageSourceCreateImageAtIndex(source, 0)), c.decodes);
    EXPECT_EQ(CGImageSourceCopyPropertiesAtIndex(source, 0).isDictionary(), c.decodes);
    if (image) {
      EXPECT_EQ(image->size(), (CGSize{double(c.width), double(c.height)}));
    }
  }
}

// The largest photo the app takes is over the 128 MB Qt's readers allow by
// default; it decodes whole, with and without alpha.
TEST(UIImageCodecs, LargestPhotoDecodesWhole) {
  // At 4 bytes a pixel this is 144,000,000 bytes, while 128 MB is 134,217,728.
  constexpr int kSide = 6000;
  for (bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "with alpha" : "opaque");
    NSData png;
    {
      // The inner block ends before the decoding below, so the large source picture and its
      // encoded buffer are freed and not held alongside the decoded one.
      QImage q(kSide, kSide, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
      q.fill(qRgba(40, 80, 120, 255));
      q.setPixel(0, 0, qRgba(255, 0, 0, 255));
      // The two opposite corners differ from the fill, so a picture cut short or shifted is
      // noticed. With alpha, the last pixel is fully transparent green, which premultiplies to
      // four zeros.
      q.setPixel(kSide - 1, kSide - 1, qRgba(0, 255, 0, alpha ? 0 : 255));
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      ASSERT_TRUE(q.save(&buffer, "PNG", 90));  // little compression: quick to write
      png.assign(bytes.begin(), bytes.end());
    }
    auto image = UIImage::imageWithData(png);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (CGSize{kSide, kSide}));
    CGImageRef cg = image->CGImage();
    const NSData px = CGDataProviderCopyData(CGImageGetDataProvider(cg));
    // Rows are stepped by the image's own row length, which may be longer than width * 4. The
    // bytes are then read as red, green, blue, alpha, so the test also relies on the decoder
    // giving that order.
    const size_t bpr = CGImageGetBytesPerRow(cg);
    auto at = [&](size_t x, size_t y) {
      const uint8_t* p = px.data() + y * bpr + x * 4;
      return RGBA{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(0, 0), (RGBA{255, 0, 0, 255}));
    EXPECT_EQ(at(kSide / 2, kSide / 3), (RGBA{40, 80, 120, 255}));
    EXPECT_EQ(at(kSide - 1, kSide - 1), alpha ? (RGBA{0, 0, 0, 0}) : (RGBA{0, 255, 0, 255}));
  }
}

// The data provider must return the bytes in the layout they were given, without converting them,
// while rgbaPixels turns any of these layouts into the same RGBA.
TEST(CGImageLayouts, DataProviderGivesBackTheBytesOfEachLayout) {
  // One premultiplied pixel (R 200, G 100, B 50, A 255) and one half-transparent one.
  struct Case {
    const char* name;
    CGBitmapInfo info;
    // The second pixel shows whether alpha was applied: straight (120, 80, 40) at alpha 128 is
    // (60, 40, 20) premultiplied, and the straight case must still return 120, 80, 40.
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"RGBA premultiplied last", kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big, {200, 100, 50, 255, 60, 40, 20, 128}},
      {"RGBA straight last", kCGImageAlphaLast | kCGBitmapByteOrder32Big, {200, 100, 50, 255, 120, 80, 40, 128}},
      {"BGRA premultiplied first little", kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, {50, 100, 200, 255, 20, 40, 60, 128}},
      {"ARGB premultiplied first", kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Big, {255, 200, 100, 50, 128, 60, 40, 20}},
      {"RGBX", kCGImageAlphaNoneSkipLast | kCGBitmapByteOrderDefault, {200, 100, 50, 255, 60, 40, 20, 255}},
      {"XBGR", kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Little, {255, 50, 100, 200, 255, 20, 40, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = CGImageCreate(2, 1, 8, 32, 8, CGColorSpaceCreateDeviceRGB(), c.info,
                             CGDataProviderCreateWithData(c.bytes.data(), c.bytes.size()));
    ASSERT_TRUE(img);
    EXPECT_EQ(CGDataProviderCopyData(CGImageGetDataProvider(img)), c.bytes);
    // The first pixel is opaque, so its expected value is the same in straight, premultiplied and
    // alpha-less layouts.
    EXPECT_EQ(gfxtest::pixel(gfxtest::rgbaPixels(img), 2, 0, 0), (RGBA{200, 100, 50, 255}));
  }
}

// The view names the layout the image holds, whatever it was made with, and
// reads the image's own bytes (no copy per call).
TEST(CGImageLayouts, PixelViewReadsTheHeldPixels) {
  struct Case {
    const char* name;
    size_t bits;
    CGColorSpaceRef space;
    CGBitmapInfo info;
    std::vector<uint8_t> bytes;
    int bytesPerPixel;
    bool hasAlpha;
    // Has four values when the layout has alpha and three when it does not, matching how the
    // reading below is put together.
    std::vector<uint8_t> rgba;  // of the second pixel, as the view reads it
  } cases[] = {
      {"RGBA premultiplied last", 32, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big,
       {200, 100, 50, 255, 60, 40, 20, 128}, 4, true, {60, 40, 20, 128}},
      {"BGRA premultiplied first little", 32, CGColorSpaceCreateDeviceRGB(),
       kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, {50, 100, 200, 255, 20, 40, 60, 128}, 4, true,
       {60, 40, 20, 128}},
      {"XBGR", 32, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Little,
       {255, 50, 100, 200, 255, 20, 40, 60}, 4, false, {60, 40, 20}},
      {"24-bit RGB", 24, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNone, {200, 100, 50, 60, 40, 20}, 3, false,
       {60, 40, 20}},
      {"gray", 8, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone, {200, 60}, 1, false, {60, 60, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // There is a single row, so the number of bytes is also the row length, which saves a separate
    // column in the table.
    auto img = CGImageCreate(2, 1, 8, c.bits, c.bytes.size(), c.space, c.info,
                             CGDataProviderCreateWithData(c.bytes.data(), c.bytes.size()));
    ASSERT_TRUE(img);
    CGImagePixelView view, again;
    ASSERT_TRUE(CGImageGetPixelView(img, &view));
    ASSERT_TRUE(CGImageGetPixelView(img, &again));
    // Equal addresses from two calls show that the view points at the image's pixels and not at a
    // copy made for the call.
    EXPECT_EQ(view.data, again.data);
    EXPECT_GE(view.bytesPerRow, size_t(2 * c.bytesPerPixel));
    EXPECT_EQ(view.layout.bytesPerPixel, c.bytesPerPixel);
    EXPECT_EQ(view.layout.hasAlpha, c.hasAlpha);
    // Steps over the first pixel, then picks each channel by its offset within the pixel. Reading
    // the second one also tests bytesPerPixel: a wrong value would land inside the first pixel or
    // past the second. For gray the pixel is one byte, so all three colour offsets must lead to
    // it, giving 60 three times.
    const uint8_t* p = view.data + view.layout.bytesPerPixel;
    std::vector<uint8_t> got = {p[view.layout.r], p[view.layout.g], p[view.layout.b]};
    if (view.layout.hasAlpha) got.push_back(p[view.layout.a]);
    EXPECT_EQ(got, c.rgba);
  }
  CGImagePixelView view;
  EXPECT_FALSE(CGImageGetPixelView(nullptr, &view));
}

// The contexts here draw straight into a vector owned by the test, so the result is read from that
// vector with no image taken. The vector has to outlive its context.
TEST(CGBitmapContext, DrawsIntoTheNamedLayouts) {
  std::vector<uint8_t> src{200, 100, 50, 255};
  auto img = gfxtest::makeImage(1, 1, src);
  {
    std::vector<uint8_t> px(4);
    auto c = CGBitmapContextCreate(px.data(), 1, 1, 8, 4, CGColorSpaceCreateDeviceRGB(),
                                   kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGContextDrawImage(c, CGRectMake(0, 0, 1, 1), img);
    EXPECT_EQ(px, (std::vector<uint8_t>{50, 100, 200, 255}));
  }
  {
    std::vector<uint8_t> px(4);
    auto c = CGBitmapContextCreate(px.data(), 1, 1, 8, 4, CGColorSpaceCreateDeviceRGB(),
                                   kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
    CGContextDrawImage(c, CGRectMake(0, 0, 1, 1), img);
    EXPECT_EQ(px, src);
  }
  {
    // The fill of 9 marks bytes that no drawing reached. The image covers two of the three pixels,
    // so the last one must keep its 9.
    std::vector<uint8_t> px(3, 9);  // rows of 3 bytes: not a multiple of four
    auto c = CGBitmapContextCreate(px.data(), 3, 1, 8, 3, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone);
    ASSERT_TRUE(c);
    CGContextDrawImage(c, CGRectMake(0, 0, 2, 1), img);
    // (299 * 200 + 587 * 100 + 114 * 50) / 1000 is 124.2, which rounds to 124.
    EXPECT_EQ(px, (std::vector<uint8_t>{124, 124, 9}));
    auto gray = CGBitmapContextCreateImage(c);
    EXPECT_EQ(CGImageGetBitsPerPixel(gray), 8u);
    // The image taken from the context keeps the 3-byte row as it is, without padding to four.
    EXPECT_EQ(CGDataProviderCopyData(CGImageGetDataProvider(gray)), px);
  }
  // Row 0 of memory is the top of a y-up space.
  {
    std::vector<uint8_t> two{255, 0, 0, 255, 0, 0, 255, 255};  // red row over blue row
    std::vector<uint8_t> px(8);
    auto c = CGBitmapContextCreate(px.data(), 1, 2, 8, 4, CGColorSpaceCreateDeviceRGB(),
                                   kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
    CGContextSetRGBFillColor(c, 0, 1, 0, 1);
    // With y pointing up, the rectangle at y = 0 is the bottom row, which is the second row in
    // memory. The first row stays untouched at zero.
    CGContextFillRect(c, CGRectMake(0, 0, 1, 1));  // bottom row in y-up space
    EXPECT_EQ(px, (std::vector<uint8_t>{0, 0, 0, 0, 0, 255, 0, 255}));
    CGContextDrawImage(c, CGRectMake(0, 0, 1, 2), gfxtest::makeImage(1, 2, two));
    // The first row of the image lands in the first row of memory, so drawing an image does not
    // turn it over in spite of the y-up space. Being opaque, it also replaces the green.
    EXPECT_EQ(px, two);
  }
}

// Fills one black gray pixel with each colour and reads the byte. Half red becomes 128 when
// premultiplied, and 128 * 0.299 = 38.272 gives 38. The weights add up to 1000, so white stays
// exactly 255.
TEST(CGBitmapContext, GrayLayoutWeighsEachPrimaryAndRoundsToNearest) {
  // Gray = (299 R + 587 G + 114 B) / 1000 of the colour over black, rounded.
  struct Case {
    const char* name;
    CGFloat r, g, b, a;
    uint8_t gray;
  } cases[] = {
      {"red", 1, 0, 0, 1, 76},         // 76.245
      {"green", 0, 1, 0, 1, 150},      // 149.685 rounds up
      {"blue", 0, 0, 1, 1, 29},        // 29.07
      {"half red", 1, 0, 0, 0.5, 38},  // premultiplied 128: 38.272
      {"white", 1, 1, 1, 1, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> px(1, 0);
    auto ctx = CGBitmapContextCreate(px.data(), 1, 1, 8, 1, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone);
    ASSERT_TRUE(ctx);
    CGContextSetRGBFillColor(ctx, c.r, c.g, c.b, c.a);
    CGContextFillRect(ctx, CGRectMake(0, 0, 1, 1));
    EXPECT_EQ(int(px[0]), int(c.gray));
  }
}

// Draws one row of gray columns at different widths and compares the canvas columns. Reducing must
// average the source columns under a pixel unless interpolation is off, and a shift by whole
// pixels must not blur.
TEST(CGImageScaling, ReducesByAveragingAndEnlargesByTheQualityAsked) {
  // One row of gray, opaque columns; the red channel of each canvas column is checked (-1: not checked).
  const std::vector<uint8_t> stripes{255, 0, 255, 0, 255, 0, 255, 0, 255, 0};
  struct Case {
    const char* name;
    std::vector<uint8_t> columns;
    // Where the row starts on the canvas and how wide it is drawn. In the shift case it covers
    // columns 1 to 4 of 6, so columns 0 and 5 keep the zero of the empty canvas.
    CGFloat x, width;
    size_t canvas;
    CGInterpolationQuality quality;
    std::vector<int> expect;
    // Zero where the result must be an exact copy of source columns, larger where averaging and
    // resampling round.
    int tolerance;
  } cases[] = {
      // 2.5 columns to a pixel: 255, 0, half of 255 / 2.5 = 153; 0, 255, half of 0 = 102.
      // Sampling without averaging would give 64, 64, 191, 191.
      {"reduced to 0.4", stripes, 0, 4, 4, kCGInterpolationDefault, {153, 153, 102, 102}, 3},
      // 3.5 columns round to a reduction to four (153, 153, 102, 102), then a slight shrink.
      {"reduced to 3.5", stripes, 0, 3.5, 4, kCGInterpolationDefault, {153, 142, -1, -1}, 6},
      {"whole-pixel shift", {0, 255, 0, 255}, 1, 4, 6, kCGInterpolationDefault, {0, 0, 255, 0, 255, 0}, 0},
      {"enlarged without interpolation", {0, 255}, 0, 4, 4, kCGInterpolationNone, {0, 0, 255, 255}, 0},
      // The nearest columns (1, 3, 6 and 8), never averaged.
      {"reduced without interpolation", stripes, 0, 4, 4, kCGInterpolationNone, {0, 0, 255, 255}, 0},
  };
  // Without interpolation a canvas column takes the source column under its centre: at 2.5 source
  // columns to a pixel the centres lie at 1.25, 3.75, 6.25 and 8.75, which fall in columns 1, 3, 6
  // and 8.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> src;
    for (uint8_t v : c.columns) src.insert(src.end(), {v, v, v, 255});
    auto img = gfxtest::makeImage(c.columns.size(), 1, src);
    std::vector<uint8_t> px(c.canvas * 4);
    auto ctx = CGBitmapContextCreate(px.data(), c.canvas, 1, 8, c.canvas * 4, CGColorSpaceCreateDeviceRGB(),
                                     kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
    CGContextSetInterpolationQuality(ctx, c.quality);
    CGContextDrawImage(ctx, CGRectMake(c.x, 0, c.width, 1), img);
    for (size_t x = 0; x < c.canvas; ++x) {
      if (c.expect[x] < 0) continue;
      EXPECT_NEAR(int(px[x * 4]), c.expect[x], c.tolerance) << "column " << x;
    }
  }
}

// A turn leaves no scale on the transform's diagonal: a picture turned a
// quarter is drawn at its size, its stripes kept, not averaged to one colour.
TEST(CGImageScaling, APictureTurnedAQuarterKeepsItsStripes) {
  // Ten stripes in a row become ten rows when turned, so the displayed image is 1 wide and 10
  // high.
  std::vector<uint8_t> src;
  for (uint8_t v : {255, 0, 255, 0, 255, 0, 255, 0, 255, 0}) src.insert(src.end(), {v, v, v, 255});
  auto turned = UIImage::imageWithCGImage(gfxtest::makeImage(10, 1, src), 1, UIImageOrientationRight);
  UIGraphicsBeginImageContextWithOptions({1, 10}, false, 1);
  // Slightly smaller than the canvas, 9.5 of 10 with a quarter pixel free at each end, so the
  // picture is resampled and not just copied.
  turned->drawInRect(CGRectMake(0, 0.25, 1, 9.5));
  auto out = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  const auto px = gfxtest::rgbaPixels(out->CGImage());
  int lowest = 255, highest = 0;
  // The canvas is one pixel wide, so row y starts at byte y * 4. Stripes averaged into one gray
  // would leave the darkest and lightest rows close together, whereas kept stripes stay more than
  // 128 apart.
  for (size_t y = 0; y < 10; ++y) lowest = std::min(lowest, int(px[y * 4])), highest = std::max(highest, int(px[y * 4]));
  EXPECT_GT(highest - lowest, 128) << lowest << " to " << highest;
}

// Each call breaks one rule and must return null: straight alpha, rows shorter than the pixels, 16
// bits a component, zero width, a 40 GB canvas, and alpha in a gray context. The last creation
// call needs 4 rows of 16 bytes but is given 32 bytes in all.
TEST(CGBitmapContext, RefusesWhatItCannotDraw) {
  std::vector<uint8_t> px(64);
  auto rgb = CGColorSpaceCreateDeviceRGB();
  EXPECT_FALSE(CGBitmapContextCreate(px.data(), 2, 2, 8, 8, rgb, kCGImageAlphaLast | kCGBitmapByteOrder32Big));
  EXPECT_FALSE(CGBitmapContextCreate(px.data(), 2, 2, 8, 4, rgb, kCGImageAlphaPremultipliedLast));  // rows too short
  EXPECT_FALSE(CGBitmapContextCreate(px.data(), 2, 2, 16, 16, rgb, kCGImageAlphaPremultipliedLast));
  EXPECT_FALSE(CGBitmapContextCreate(px.data(), 0, 2, 8, 8, rgb, kCGImageAlphaPremultipliedLast));
  EXPECT_FALSE(CGBitmapContextCreate(nullptr, 100000, 100000, 8, 0, rgb, kCGImageAlphaPremultipliedLast));
  EXPECT_FALSE(CGBitmapContextCreate(px.data(), 2, 2, 8, 2, CGColorSpaceCreateDeviceGray(), kCGImageAlphaPremultipliedLast));
  EXPECT_FALSE(CGImageCreate(4, 4, 8, 32, 16, rgb, kCGImageAlphaPremultipliedLast, CGDataProviderCreateWithData(px.data(), 32)));
  // A canvas with no width or one far too wide leaves no current context, yet its begin is still
  // paired with an end, as after a successful one. After both pairs no context may remain.
  UIGraphicsBeginImageContextWithOptions({0, 10}, false, 1);
  EXPECT_FALSE(UIGraphicsGetCurrentContext());
  EXPECT_FALSE(UIGraphicsGetImageFromCurrentImageContext());
  UIGraphicsEndImageContext();
  UIGraphicsBeginImageContextWithOptions({1e9, 10}, false, 1);
  EXPECT_FALSE(UIGraphicsGetImageFromCurrentImageContext());
  UIGraphicsEndImageContext();
  EXPECT_FALSE(UIGraphicsGetCurrentContext());
}

// Row lengths so large that the rows' span wraps around the address space:
// refused, where the span checked against the bytes came out small.
TEST(CGBitmapContext, RowLengthsWhoseSpanOverflowsAreRefused) {
  auto rgb = CGColorSpaceCreateDeviceRGB();
  const CGBitmapInfo info = kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big;
  std::vector<uint8_t> px(64, 7);
  const struct {
    // Label for the trace. Each image is 4 pixels wide, so its last row needs 16 bytes.
    const char* what;
    size_t height, bytesPerRow;
  } cases[] = {
      {"two rows after the first of half the space", 3, size_t(1) << 63},
      {"four rows after the first of a quarter", 5, size_t(1) << 62},
      {"one row after the first of nearly all", 2, ~size_t(0) - 8},
  };
  // The span is (height - 1) * bytesPerRow + 16. With 64-bit sizes, 2 * 2^63 and 4 * 2^62 both
  // wrap to 0 and leave 16; the last case, 2^64 - 9 plus 16, wraps to 7. Each wrapped result fits
  // the 64 bytes supplied, so comparing it with the buffer length would let the case through.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(CGImageCreate(4, c.height, 8, 32, c.bytesPerRow, rgb, info,
                               CGDataProviderCreateWithData(px.data(), px.size())));
    // Checked both with memory the context would allocate and, below, with memory handed in, since
    // either way the row length decides which addresses are written.
    EXPECT_FALSE(CGBitmapContextCreate(nullptr, 4, c.height, 8, c.bytesPerRow, rgb, info));
    EXPECT_FALSE(CGBitmapContextCreate(px.data(), 4, c.height, 8, c.bytesPerRow, rgb, info));
  }
}

// Memory refused for a context's own pixels makes no context, as a size too
// large does: the image context answers nil rather than throwing out of the
// worker that draws (which would end the app).
TEST(CGBitmapContext, MemoryRefusedMakesNoContext) {
  if (!kAddressSpaceCanBeBounded) GTEST_SKIP() << "no address-space bound under AddressSanitizer";
  // In this style the child process starts the test program afresh instead of carrying on from a
  // fork, which matters if other threads are running. The memory bound is set in the child, so the
  // other tests keep their full address space.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      ([&] {
        // Each exit code names the step that went wrong: 10 for the bound not being set, 11 for a
        // context made in spite of it, 12 for the image context giving something. _exit leaves at
        // once, without running destructors or exit handlers in the starved process.
        if (!BoundAddressSpaceTo(16)) _exit(10);
        // 8000 x 8000 x 4 bytes: far beyond the room left.
        if (CGBitmapContextCreate(nullptr, 8000, 8000, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                  kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big))
          _exit(11);
        UIGraphicsBeginImageContextWithOptions({8000, 8000}, false, 1);
        // Evaluated before the context is ended, while the refused one is still the innermost.
        const bool none = !UIGraphicsGetCurrentContext() && !UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        _exit(none ? 0 : 12);
      }()),
      ::testing::ExitedWithCode(0), "");
}

// The same two samples, 0 and 255, act in opposite ways: an image mask shows the picture where its
// sample is 0, while a gray image used as a mask shows it where the sample is 255.
TEST(CGImageMask, ImageMaskShowsWhereDark) {
  std::vector<uint8_t> px{255, 0, 0, 255, 255, 0, 0, 255};
  std::vector<uint8_t> m{0, 255};
  auto mask = CGImageMaskCreate(2, 1, 8, 8, 2, CGDataProviderCreateWithData(m.data(), 2));
  auto gray = CGImageCreate(2, 1, 8, 8, 2, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone, CGDataProviderCreateWithData(m.data(), 2));
  // The first pixel stays and the second becomes four zeros; the result is premultiplied, so a
  // hidden pixel keeps no colour.
  auto a = gfxtest::rgbaPixels(CGImageCreateWithMask(gfxtest::makeImage(2, 1, px), mask));
  auto b = gfxtest::rgbaPixels(CGImageCreateWithMask(gfxtest::makeImage(2, 1, px), gray));
  EXPECT_EQ(a, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 0, 0}));
  EXPECT_EQ(b, (std::vector<uint8_t>{0, 0, 0, 0, 255, 0, 0, 255}));
  // A mid-gray mask scales with rounding: 201 * 128 / 255 = 100.9.
  std::vector<uint8_t> one{201, 0, 0, 255}, mid{128};
  auto half = CGImageCreate(1, 1, 8, 8, 1, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone,
                            CGDataProviderCreateWithData(mid.data(), 1));
  EXPECT_EQ(gfxtest::rgbaPixels(CGImageCreateWithMask(gfxtest::makeImage(1, 1, one), half)),
            (std::vector<uint8_t>{101, 0, 0, 128}));
  // A mask of another size is stretched smoothly over the image: 2 samples over 4 pixels.
  std::vector<uint8_t> four(16, 255), ramp{0, 255};
  auto small = CGImageCreate(2, 1, 8, 8, 2, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone,
                             CGDataProviderCreateWithData(ramp.data(), 2));
  auto stretched = gfxtest::rgbaPixels(CGImageCreateWithMask(gfxtest::makeImage(4, 1, four), small));
  // The centres of the 4 pixels fall at -0.25, 0.25, 0.75 and 1.25 between the 2 samples. The ends
  // hold the outer samples, and the inner ones give 0.25 * 255 = 63.75 and 0.75 * 255 = 191.25.
  // The image is solid white, so its alpha shows the mask directly.
  const int want[4] = {0, 64, 191, 255};
  for (size_t x = 0; x < 4; ++x) EXPECT_NEAR(stretched[x * 4 + 3], want[x], 3) << "column " << x;
  // Drawn by itself, an image mask paints where its samples are dark.
  std::vector<uint8_t> drawn(8);
  auto c = CGBitmapContextCreate(drawn.data(), 2, 1, 8, 8, CGColorSpaceCreateDeviceRGB(),
                                 kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
  CGContextDrawImage(c, CGRectMake(0, 0, 2, 1), mask);
  // Only the alpha bytes are checked, so the test does not settle which colour the mask is painted
  // with.
  EXPECT_EQ(drawn[3], 255);
  EXPECT_EQ(drawn[7], 0);
}

// Builds a small bundle of PNG files on disk and makes it the main bundle, so that looking images
// up by name meets real files. The files differ in side length, which lets a test tell from size
// and scale which one was chosen. The process id in the directory name keeps test programs running
// at the same time apart.
class NamedImages : public testing::Test {
 protected:
  // Old files go first, so a directory left by an earlier test or run cannot add names. The bundle
  // path is set once the files exist, and the screen scale of 2 is what makes the @2x file the
  // preferred one.
  void SetUp() override {
    dir_ = std::filesystem::path(gfxtest::outputPath("bundle-" + std::to_string(::getpid())));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "Sub.bundle");
    write("icon.png", 4, 255);
    write("icon@2x.png", 8, 128);
    write("only@3x.png", 6, 60);
    write("Sub.bundle/leaf.png", 2, 30);
    NSBundle::setMainBundlePathForTests(dir_.string());
    UIGraphics_setMainScreenScale(2);
  }
  // Runs even when a test stopped at a failed ASSERT, so the reset is not skipped.
  void TearDown() override { NSBundle::resetForTests(); }
  // Writes a square PNG with the same value in all four channels. Colour equal to alpha is valid
  // premultiplied data, so any v can be used.
  void write(const std::string& name, size_t side, uint8_t v) {
    std::vector<uint8_t> px(side * side * 4, v);
    gfxtest::writeFile((dir_ / name).string(), UIImagePNGRepresentation(UIImage::imageWithCGImage(gfxtest::makeImage(side, side, px))));
  }
  std::filesystem::path dir_;
};

TEST_F(NamedImages, PicksTheScreenScaleThenOthers) {
  auto icon = UIImage::imageNamed("icon");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->scale(), 2);
  EXPECT_EQ(icon->size(), (CGSize{4, 4}));
  // Compares the two returned pointers, so it asks for the same object and not merely an equal
  // picture.
  EXPECT_EQ(UIImage::imageNamed("icon"), icon);  // cached
  auto only = UIImage::imageNamed("only");
  ASSERT_TRUE(only);
  EXPECT_EQ(only->scale(), 3);
  EXPECT_EQ(only->size(), (CGSize{2, 2}));
  EXPECT_TRUE(UIImage::imageNamed("icon.png"));
  EXPECT_FALSE(UIImage::imageNamed("missing"));
  EXPECT_FALSE(UIImage::imageNamed(""));
  auto sub = NSBundle::bundleWithPath(NSBundle::mainBundle()->pathForResource("Sub", "bundle"));
  ASSERT_TRUE(sub);
  auto leaf = UIImage::imageNamed("leaf", sub);
  ASSERT_TRUE(leaf);
  EXPECT_EQ(leaf->scale(), 1);
  // The same name without the bundle is not found, so a lookup in the main bundle does not reach
  // into bundles nested in it.
  EXPECT_FALSE(UIImage::imageNamed("leaf"));
  // Loading by path takes the scale from the @2x in the file name, just as loading by name does.
  auto file = UIImage::imageWithContentsOfFile((dir_ / "icon@2x.png").string());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->scale(), 2);
  // Materials are PNG files under another extension; the content decides.
  std::filesystem::copy_file(dir_ / "icon.png", dir_ / "lip.pnga");
  auto material = UIImage::imageWithContentsOfFile((dir_ / "lip.pnga").string());
  ASSERT_TRUE(material);
  // The name has no scale mark, so its 4 pixels count as 4 points.
  EXPECT_EQ(material->size(), (CGSize{4, 4}));
}

// Reads both frames by index: the first has red at its top left, the second blue at its bottom
// right. Finding each in its own image shows that the index selects the frame.
TEST(ImageIOFrames, AnimatedGIFGivesEveryFrameAndItsDelay) {
  auto src = CGImageSourceCreateWithURL(std::string(KALMORA_TESTDATA) + "/graphics/two-frames.gif");
  ASSERT_TRUE(src);
  EXPECT_EQ(CGImageSourceGetType(src), "com.compuserve.gif");
  ASSERT_EQ(CGImageSourceGetCount(src), 2u);
  auto second = CGImageSourceCreateImageAtIndex(src, 1);
  ASSERT_TRUE(second);
  EXPECT_EQ(CGImageGetWidth(second), 4u);
  EXPECT_EQ(gfxtest::pixel(gfxtest::rgbaPixels(second), 4, 3, 2), (RGBA{0, 0, 255, 255}));
  EXPECT_EQ(gfxtest::pixel(gfxtest::rgbaPixels(CGImageSourceCreateImageAtIndex(src, 0)), 4, 0, 0), (RGBA{255, 0, 0, 255}));
  Value props = CGImageSourceCopyPropertiesAtIndex(src, 1);
  const Value* gif = props.objectForKey(kCGImagePropertyGIFDictionary);
  ASSERT_TRUE(gif);
  EXPECT_NEAR(gif->objectForKey(kCGImagePropertyGIFDelayTime)->doubleValue(), 0.2, 1e-9);
  // The count is 2, so index 2 is the first one past the end; it gives a null image and null
  // properties.
  EXPECT_FALSE(CGImageSourceCreateImageAtIndex(src, 2));
  EXPECT_TRUE(CGImageSourceCopyPropertiesAtIndex(src, 2).isNull());
}

TEST(UIImageRendering, TemplateTintAndCapInsets) {
  std::vector<uint8_t> px{0, 0, 0, 255, 0, 0, 0, 0};
  auto img = UIImage::imageWithCGImage(gfxtest::makeImage(2, 1, px));
  // Returns a changed image and leaves the receiver alone, as the two checks below confirm.
  auto tpl = img->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate);
  EXPECT_EQ(tpl->renderingMode(), UIImageRenderingModeAlwaysTemplate);
  EXPECT_EQ(img->renderingMode(), UIImageRenderingModeAutomatic);
  auto tinted = tpl->imageWithTintColor(UIColor::colorWithRed(1, 0, 0, 1));
  // The tint is now part of the pixels: the opaque black pixel turned red and the transparent one
  // stayed empty. Marking the result as original keeps it from being treated as a template again.
  EXPECT_EQ(tinted->renderingMode(), UIImageRenderingModeAlwaysOriginal);
  EXPECT_EQ(gfxtest::rgbaPixels(tinted->CGImage()), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 0, 0}));

  // A 3 × 3 image whose border is blue and centre red, caps of 1: corners stay
  // one pixel, the centre stretches.
  std::vector<uint8_t> nine(9 * 4);
  for (int i = 0; i < 9; ++i) {
    uint8_t* p = nine.data() + i * 4;
    // Index 4 is the middle of the nine pixels, at column 1 and row 1.
    p[0] = i == 4 ? 255 : 0, p[1] = 0, p[2] = i == 4 ? 0 : 255, p[3] = 255;
  }
  auto capped = UIImage::imageWithCGImage(gfxtest::makeImage(3, 3, nine))->resizableImageWithCapInsets({1, 1, 1, 1});
  EXPECT_EQ(capped->capInsets(), (UIEdgeInsets{1, 1, 1, 1}));
  // On 7 x 5 pixels with caps of 1, the red centre covers columns 1 to 5 and rows 1 to 3. The
  // checks sit on its first and last pixel and on the blue just outside, so a cap off by one pixel
  // is caught.
  UIGraphicsBeginImageContextWithOptions({7, 5}, false, 1);
  capped->drawInRect({0, 0, 7, 5});
  auto out = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  auto p = gfxtest::rgbaPixels(out->CGImage());
  EXPECT_EQ(gfxtest::pixel(p, 7, 0, 0), (RGBA{0, 0, 255, 255}));
  EXPECT_EQ(gfxtest::pixel(p, 7, 1, 1), (RGBA{255, 0, 0, 255}));
  EXPECT_EQ(gfxtest::pixel(p, 7, 5, 3), (RGBA{255, 0, 0, 255}));
  EXPECT_EQ(gfxtest::pixel(p, 7, 6, 4), (RGBA{0, 0, 255, 255}));
  EXPECT_EQ(gfxtest::pixel(p, 7, 3, 0), (RGBA{0, 0, 255, 255}));

  // Caps are in points: on a scale-2 image, a cap of 1 takes two pixel columns.
  // Columns red, red, green, green, blue, blue, two rows; caps of 1 left and right.
  std::vector<uint8_t> six;
  for (int row = 0; row < 2; ++row)
    for (int x = 0; x < 6; ++x) six.insert(six.end(), {uint8_t(x < 2 ? 255 : 0), uint8_t(x / 2 == 1 ? 255 : 0), uint8_t(x >= 4 ? 255 : 0), 255});
  // At scale 2 the image measures 3 x 1 points, so each cap of 1 point holds both red or both blue
  // columns and the green pair is the stretched middle. If caps were counted in pixels, a red and
  // a blue column would be stretched into the middle too.
  auto retina = UIImage::imageWithCGImage(gfxtest::makeImage(6, 2, six), 2, UIImageOrientationUp)->resizableImageWithCapInsets({0, 1, 0, 1});
  UIGraphicsBeginImageContextWithOptions({6, 1}, false, 1);
  retina->drawInRect({0, 0, 6, 1});
  // The image is read before the context ends, because afterwards it is no longer the current one.
  auto strip = gfxtest::rgbaPixels(UIGraphicsGetImageFromCurrentImageContext()->CGImage());
  UIGraphicsEndImageContext();
  EXPECT_EQ(gfxtest::pixel(strip, 6, 0, 0), (RGBA{255, 0, 0, 255}));
  for (size_t x = 1; x < 5; ++x) EXPECT_EQ(gfxtest::pixel(strip, 6, x, 0), (RGBA{0, 255, 0, 255})) << "column " << x;
  EXPECT_EQ(gfxtest::pixel(strip, 6, 5, 0), (RGBA{0, 0, 255, 255}));
}

// Fills a pixel with an opaque colour, draws a gray pixel over it and compares the blend. Half
// alpha gives (200 + 128) / 2 = 164 for red, while multiply gives 200 * 128 / 255 = 100.4.
TEST(UIImageRendering, DrawInRectAppliesItsAlphaAndBlendMode) {
  std::vector<uint8_t> gray{128, 128, 128, 255};
  auto img = UIImage::imageWithCGImage(gfxtest::makeImage(1, 1, gray));
  struct Case {
    const char* name;
    CGBlendMode mode;
    CGFloat alpha;
    RGBA want;  // over an opaque (200, 100, 50)
  } cases[] = {
      {"normal", kCGBlendModeNormal, 1, {128, 128, 128, 255}},
      {"half alpha", kCGBlendModeNormal, 0.5, {164, 114, 89, 255}},  // the mean of each pair of channels
      {"multiply", kCGBlendModeMultiply, 1, {100, 50, 25, 255}},     // 200 * 128 / 255 = 100.4
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UIGraphicsBeginImageContextWithOptions({1, 1}, false, 1);
    // The fill colour is given in fractions from 0 to 1, so the byte values are divided by 255.
    CGContextSetRGBFillColor(UIGraphicsGetCurrentContext(), 200 / 255.0, 100 / 255.0, 50 / 255.0, 1);
    CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, 1, 1));
    img->drawInRect({0, 0, 1, 1}, c.mode, c.alpha);
    auto out = gfxtest::rgbaPixels(UIGraphicsGetImageFromCurrentImageContext()->CGImage());
    UIGraphicsEndImageContext();
    const RGBA got = gfxtest::pixel(out, 1, 0, 0);
    // One step of tolerance allows for rounding in the fill and in the blend.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.want[k], 1) << "channel " << k;
  }
}

TEST(UIImageCodecs, RealPhotosDecodeAndReencode) {
  int seen = 0;
  for (const char* name : {"astronaut.png", "coffee.png", "messi5.jpg", "lena.jpg"}) {
    const std::string path = std::string(KALMORA_CACHE_DIR) + "/photos/" + name;
    // A photo that is absent is passed over, and the test counts as skipped only when none was
    // found. A run with some photos missing still passes on the others.
    if (!std::filesystem::exists(path)) continue;
    ++seen;
    SCOPED_TRACE(name);
    auto img = UIImage::imageWithContentsOfFile(path);
    ASSERT_TRUE(img);
    EXPECT_GT(img->size().width, 100);
    EXPECT_EQ(img->imageOrientation(), UIImageOrientationUp);
    auto again = UIImage::imageWithData(UIImageJPEGRepresentation(img, 0.7));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), img->size());
    // JPEG loses detail, so only the size was compared above; PNG must return the decoded pixels
    // unchanged.
    EXPECT_EQ(gfxtest::rgbaPixels(UIImage::imageWithData(UIImagePNGRepresentation(img))->CGImage()),
              gfxtest::rgbaPixels(img->CGImage()));
  }
  if (seen == 0) GTEST_SKIP() << "no photos in the cache (scripts/setup copies them)";
}

// Each orientation is written as its EXIF number and read back from it;
// the stored pixels stay, and the sideways ones swap the shown size.
TEST(UIImageCodecs, EveryOrientationCrossesJPEGAsItsExifNumber) {
  // The EXIF numbers do not follow the order of the enum, so the table spells out each pair.
  // Numbers 5 to 8 are the sideways ones.
  struct Case {
    UIImageOrientation orientation;
    int exif;
    bool sideways;
  } const cases[] = {
      {UIImageOrientationUp, 1, false},           {UIImageOrientationUpMirrored, 2, false},
      {UIImageOrientationDown, 3, false},         {UIImageOrientationDownMirrored, 4, false},
      {UIImageOrientationLeftMirrored, 5, true},  {UIImageOrientationRight, 6, true},
      {UIImageOrientationRightMirrored, 7, true}, {UIImageOrientationLeft, 8, true},
  };
  std::vector<uint8_t> px(4 * 2 * 4, 200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exif);
    EXPECT_EQ(UIImage_orientationFromExif(c.exif), c.orientation);
    NSData jpg = UIImageJPEGRepresentation(UIImage::imageWithCGImage(gfxtest::makeImage(4, 2, px), 1, c.orientation), 0.9);
    Value props = CGImageSourceCopyPropertiesAtIndex(CGImageSourceCreateWithData(jpg), 0);
    const Value* tag = props.objectForKey(kCGImagePropertyOrientation);
    // A file without the tag counts as 1, the upright orientation, so leaving the tag out for an
    // upright image is accepted.
    EXPECT_EQ(tag ? tag->intValue() : 1, c.exif);
    auto back = UIImage::imageWithData(jpg);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->imageOrientation(), c.orientation);
    EXPECT_EQ(CGImageGetWidth(back->CGImage()), 4u);
    EXPECT_EQ(back->size(), c.sideways ? (CGSize{2, 4}) : (CGSize{4, 2}));
  }
  // Numbers just outside the range 1 to 8 fall back to upright instead of failing.
  EXPECT_EQ(UIImage_orientationFromExif(0), UIImageOrientationUp);
  EXPECT_EQ(UIImage_orientationFromExif(9), UIImageOrientationUp);
}
