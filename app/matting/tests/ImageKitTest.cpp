#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "app/matting/CIContext+TovikImage.h"
#include "app/matting/QVImageUtility.h"
#include "app/matting/UIImage+ext.h"
#include "app/matting/tests/MattingTestUtil.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/services/ALAssetRepresentation.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

namespace {

using matting_test::MakeImage;
using matting_test::PixelsOf;
using matting_test::Rgba;
using Q = QVImageUtility;

TEST(ImageKit, OrientationTables) {
  const UIImageOrientation exif[] = {UIImageOrientationUp,           UIImageOrientationUp,
                                     UIImageOrientationUpMirrored,   UIImageOrientationDown,
                                     UIImageOrientationDownMirrored, UIImageOrientationLeftMirrored,
                                     UIImageOrientationRight,        UIImageOrientationRightMirrored,
                                     UIImageOrientationLeft,         UIImageOrientationUp};
  for (int e = 0; e <= 9; ++e) EXPECT_EQ(Q::imageOrientationFromExifOrientation(e), exif[e]) << e;
  EXPECT_EQ(Q::imageOrientationFromExifOrientation(-3), UIImageOrientationUp);
  const UIImageOrientation device[] = {UIImageOrientationUp,   UIImageOrientationUp,    UIImageOrientationDown,
                                       UIImageOrientationLeft, UIImageOrientationRight, UIImageOrientationUp};
  for (int d = 0; d <= 5; ++d) EXPECT_EQ(Q::imageOrientationFromDeviceOrientation(d), device[d]) << d;
  struct {
    int degrees;
    UIImageOrientation o;
  } angles[] = {{0, UIImageOrientationUp},    {45, UIImageOrientationUp},    {90, UIImageOrientationRight},
                {180, UIImageOrientationDown}, {270, UIImageOrientationLeft}, {-90, UIImageOrientationUp}};
  for (const auto& a : angles) EXPECT_EQ(Q::getImageOrientationFromRotateAngle(a.degrees), a.o) << a.degrees;
}

TEST(ImageKit, TypeForImageData) {
  struct {
    NSData data;
    int type;
  } cases[] = {{{0xFF, 0xD8}, 1}, {{0x89, 'P'}, 2}, {{'G', 'I'}, 3}, {{'I', 'I'}, 4}, {{'M', 'M'}, 4},
               {{'B', 'M'}, 0},   {{0x89}, 0},      {{}, 0}};
  for (const auto& c : cases) EXPECT_EQ(UIImage_typeForImageData(c.data), c.type) << c.data.size();
  EXPECT_EQ(UIImage_typeForImageData(UIImagePNGRepresentation(MakeImage(2, 2, [](int, int) { return Rgba{}; }))), 2);
}

TEST(ImageKit, PixelTables) {
  // R values straddling the thresholds of ImagePixlesR, G and B for the grey.
  const uint8_t r[] = {9, 10, 245, 246, 0, 255};
  auto img = MakeImage(6, 1, [&](int x, int) { return Rgba{r[x], 20, 31, 255}; });
  uint8_t* bands = Q::ImagePixlesR(img);
  ASSERT_NE(bands, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(bands, bands + 6), (std::vector<uint8_t>{0, 100, 100, 255, 0, 255}));
  std::free(bands);
  uint8_t* gray = Q::ImagePixlesGray(img);
  ASSERT_NE(gray, nullptr);
  // truncate((245 + 20 + 31) / 3) = 98 and (0 + 20 + 31) / 3 = 17.
  EXPECT_EQ(gray[2 * 4], 98);
  EXPECT_EQ(gray[2 * 4 + 2], 98);
  EXPECT_EQ(gray[4 * 4 + 1], 17);
  EXPECT_EQ(gray[4 * 4 + 3], 255);
  std::free(gray);
  EXPECT_EQ(Q::ImagePixles(nullptr), nullptr);
}

TEST(ImageKit, BlurBoxSizes) {
  // blurredImage: odd floor of d, with d of r = 2 below 2.
  struct {
    double r;
    uint32_t box;
  } radii[] = {{0, 3}, {1.5, 3}, {2, 3}, {4, 5}, {10, 9}, {20, 19}};
  for (const auto& c : radii) EXPECT_EQ(Q::blurBoxSize(c.r), c.box) << c.r;
  // The tinted blur: 21 outside 0..1, else truncate(x * 40) with the low bit set.
  struct {
    double x;
    uint32_t box;
  } amounts[] = {{0.5, 21}, {1.5, 21}, {0.1, 5}, {-0.2, 21}, {0, 1}, {1, 41}, {0.99, 39}};
  for (const auto& c : amounts) EXPECT_EQ(blurImage_boxSize(c.x), c.box) << c.x;
  EXPECT_EQ(blurImage_gaussianRadius(0.3), 13);
  EXPECT_EQ(blurImage_gaussianRadius(2.0), 81);  // no 0..1 limit here
  EXPECT_EQ(blurImage_gaussianRadius(0.0), 1);
  // Amounts and radii no box can have stay in range instead of overflowing.
  const double nan = std::nan("");
  EXPECT_EQ(blurImage_boxSize(nan), 21u);
  EXPECT_EQ(blurImage_boxSize(HUGE_VAL), 21u);
  EXPECT_EQ(Q::blurBoxSize(nan), 3u);
  EXPECT_EQ(Q::blurBoxSize(-5), 3u);
  EXPECT_EQ(Q::blurBoxSize(1e12), 0xffffffffu);
  EXPECT_EQ(Q::blurBoxSize(HUGE_VAL), 0xffffffffu);
  EXPECT_EQ(blurImage_gaussianRadius(nan), 1);
  EXPECT_EQ(blurImage_gaussianRadius(1e12), INT32_MAX);
}

// A 3 x 3 box run three times spreads a lone pixel over 7 x 7.
TEST(ImageKit, BlurredImageThreeBoxPasses) {
  auto dot = MakeImage(15, 15, [](int x, int y) { return x == 7 && y == 7 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255}; });
  auto out = Q::blurredImage(dot, 0);
  ASSERT_TRUE(out);
  const auto px = PixelsOf(out);
  int minx = 99, maxx = -1;
  for (int x = 0; x < 15; ++x)
    if (px.at(x, 7)[0] > 0) {
      minx = std::min(minx, x);
      maxx = std::max(maxx, x);
    }
  // 255 / 9 = 28, spread again and again; the outer ring rounds to 0 or 1.
  EXPECT_GE(minx, 4);
  EXPECT_LE(maxx, 10);
  EXPECT_GT(px.at(7, 7)[0], 0);
  EXPECT_LT(px.at(7, 7)[0], 60);
  // On the axes the third pass still reaches three pixels out, and no further.
  EXPECT_GT(px.at(4, 7)[0], 0);
  EXPECT_GT(px.at(7, 10)[0], 0);
  EXPECT_EQ(px.at(3, 7)[0], 0);
  EXPECT_EQ(px.at(7, 11)[0], 0);
}

// The radius is in points: at scale 2 it covers twice the pixels.
TEST(ImageKit, BlurredImageRadiusInPoints) {
  auto dot = MakeImage(31, 31, [](int x, int y) { return x == 15 && y == 15 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255}; });
  auto retina = UIImage::imageWithCGImage(dot->CGImage(), 2, UIImageOrientationUp);
  auto atTwo = Q::blurredImage(retina, 4);
  ASSERT_TRUE(atTwo);
  EXPECT_EQ(atTwo->scale(), 2);
  EXPECT_EQ(PixelsOf(atTwo).rgba, PixelsOf(Q::blurredImage(dot, 8)).rgba);
  EXPECT_NE(PixelsOf(atTwo).rgba, PixelsOf(Q::blurredImage(dot, 4)).rgba);
}

// A 2 × 2 full-range 4:2:0 sample of four lumas (row by row) and one chroma
// pair, read through the kit; an orientation of 0 attaches none.
Q::Image yuvImage(const uint8_t (&luma)[4], uint8_t cb, uint8_t cr, int orientation = 0) {
  CVPixelBufferRef buffer = nullptr;
  if (CVPixelBufferCreate(kCFAllocatorDefault, 2, 2, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, nullptr,
                          &buffer) != kCVReturnSuccess)
    return nullptr;
  CVPixelBufferLockBaseAddress(buffer, 0);
  auto* y = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(buffer, 0));
  auto* uv = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(buffer, 1));
  const size_t ys = CVPixelBufferGetBytesPerRowOfPlane(buffer, 0);
  y[0] = luma[0], y[1] = luma[1], y[ys] = luma[2], y[ys + 1] = luma[3];
  uv[0] = cb, uv[1] = cr;
  CVPixelBufferUnlockBaseAddress(buffer, 0);
  CMSampleBufferRef sample = nullptr;
  Q::Image image;
  if (CMSampleBufferCreateForImageBuffer(kCFAllocatorDefault, buffer, &sample) == 0) {
    if (orientation != 0) CMSetAttachment(sample, "Orientation", Value(orientation));
    image = Q::imageFromYUVSampleBuffer(sample);
    CFRelease(sample);
  }
  CVPixelBufferRelease(buffer);
  return image;
}

TEST(ImageKit, YuvSampleBuffer) {
  const auto image = yuvImage({100, 200, 0, 255}, 148, 108, 6);  // u = 20, v = -20
  ASSERT_TRUE(image);
  EXPECT_EQ(image->imageOrientation(), UIImageOrientationRight);
  EXPECT_EQ(image->scale(), 1);
  const auto px = PixelsOf(image);
  // Y 100: B = 100 + 35.3, G = 100 - 6.86 + 14.22, R = 100 - 28.
  EXPECT_EQ(px.at(0, 0), (Rgba{72, 107, 135, 255}));
  // Y 0 clamps R to 0; Y 255 clamps B to 255.
  EXPECT_EQ(px.at(0, 1), (Rgba{0, 7, 35, 255}));
  EXPECT_EQ(px.at(1, 1), (Rgba{227, 255, 255, 255}));
}

// Strong chroma, so each weight moves the rounded result: u = 60, v = -60
// on Y 100 give B = 205.9, G = 100 - 20.58 + 42.66 = 122.08, R = 16.
// Two more, each near a rounding edge that a weight a few thousandths off
// crosses: u = 67, v = 26 on Y 42 give R 78.4, G 0.533, B 160.255; v = 116
// on Y 60 gives R 222.4.
TEST(ImageKit, YuvChromaWeights) {
  struct {
    uint8_t y, cb, cr;
    Rgba rgba;
  } const cases[] = {{100, 188, 68, {16, 122, 206, 255}}, {42, 195, 154, {78, 1, 160, 255}}, {60, 128, 244, {222, 0, 60, 255}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + " " + std::to_string(c.cb) + " " + std::to_string(c.cr));
    const auto image = yuvImage({c.y, c.y, c.y, c.y}, c.cb, c.cr);
    ASSERT_TRUE(image);
    EXPECT_EQ(PixelsOf(image).at(1, 1), c.rgba);
  }
}

TEST(ImageKit, BgraSampleBuffer) {
  CVPixelBufferRef buffer = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, 3, 2, kCVPixelFormatType_32BGRA, nullptr, &buffer),
            kCVReturnSuccess);
  CVPixelBufferLockBaseAddress(buffer, 0);
  auto* p = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
  p[0] = 30, p[1] = 20, p[2] = 10, p[3] = 255;  // B, G, R, A of (0, 0)
  CVPixelBufferUnlockBaseAddress(buffer, 0);
  CMSampleBufferRef sample = nullptr;
  ASSERT_EQ(CMSampleBufferCreateForImageBuffer(kCFAllocatorDefault, buffer, &sample), 0);
  auto image = Q::imageFromSampleBuffer(sample);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size().width, 3);
  EXPECT_EQ(PixelsOf(image).at(0, 0), (Rgba{10, 20, 30, 255}));
  EXPECT_EQ(Q::imageFromSampleBuffer(nullptr), nullptr);
  EXPECT_EQ(Q::imageFromYUVSampleBuffer(sample), nullptr);  // not bi-planar
  CFRelease(sample);
  CVPixelBufferRelease(buffer);
}

// A 3 x 2 image with six different pixels, in every orientation: the
// correction must show what the platform shows when it draws the image.
TEST(ImageKit, FixOrientationMatchesHowImagesAreShown) {
  const Rgba colours[6] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                           {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
  for (int o = 0; o < 8; ++o) {
    SCOPED_TRACE(o);
    auto img = MakeImage(3, 2, [&](int x, int y) { return colours[y * 3 + x]; }, UIImageOrientation(o));
    auto fixed = Q::fixImageOrientation(img);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->imageOrientation(), UIImageOrientationUp);
    UIGraphicsBeginImageContextWithOptions(img->size(), false, 1);
    img->drawInRect(CGRectMake(0, 0, img->size().width, img->size().height));
    auto shown = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    EXPECT_EQ(PixelsOf(fixed).rgba, PixelsOf(shown).rgba);
    // resizedImage follows the same transform at a new size.
    auto resized = Q::resizedImage(img, img->size(), kCGInterpolationNone);
    ASSERT_TRUE(resized);
    EXPECT_EQ(PixelsOf(resized).rgba, PixelsOf(shown).rgba);
  }
}

TEST(ImageKit, MirrorFollowsTheShownPicture) {
  // Sixteen different pixels, in every orientation: the mirrored variants of
  // the sideways ones store the picture turned as well.
  for (int oi = 0; oi < 8; ++oi) {
    const auto o = UIImageOrientation(oi);
    SCOPED_TRACE(oi);
    auto img = MakeImage(4, 4, [](int x, int y) { return Rgba{uint8_t(x * 60), uint8_t(y * 60), 0, 255}; }, o);
    auto shownBefore = PixelsOf(Q::fixImageOrientation(img));
    auto mirrored = Q::mirrorImage(true, false, img);
    ASSERT_TRUE(mirrored);
    EXPECT_EQ(mirrored->imageOrientation(), o);
    auto shownAfter = PixelsOf(Q::fixImageOrientation(mirrored));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(shownAfter.at(x, y), shownBefore.at(3 - x, y)) << x << "," << y;
    auto turned = PixelsOf(Q::fixImageOrientation(Q::mirrorImage(true, true, img)));
    EXPECT_EQ(turned.at(0, 0), shownBefore.at(3, 3));
  }
}

TEST(ImageKit, Geometry) {
  auto img = MakeImage(30, 20, [](int x, int y) { return Rgba{uint8_t(x), uint8_t(y), 0, 255}; });
  struct {
    double degrees, w, h;
  } turns[] = {{90, 20, 30}, {180, 30, 20}, {0, 30, 20}, {45, 35.3553, 35.3553}};
  for (const auto& t : turns) {
    auto r = Q::imageRotatedByDegrees(t.degrees, img);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->size().width, std::ceil(t.w - 1e-9), 0.0) << t.degrees;
    EXPECT_NEAR(r->size().height, std::ceil(t.h - 1e-9), 0.0) << t.degrees;
  }
  // A quarter turn clockwise: the top-left pixel goes to the top-right.
  EXPECT_EQ(PixelsOf(Q::imageRotatedByDegrees(90, img)).at(19, 0), (Rgba{0, 0, 0, 255}));

  auto centre = Q::croppedImageWithImage(img, 2);
  ASSERT_TRUE(centre);
  // (7.5, 5, 15, 10) rounded outward.
  EXPECT_EQ(centre->size().width, 16);
  EXPECT_EQ(centre->size().height, 10);
  EXPECT_EQ(PixelsOf(centre).at(0, 0), (Rgba{7, 5, 0, 255}));
  EXPECT_EQ(Q::croppedImageWithImage(img, 1), img);

  auto cut = Q::cutImageFromBL(CGRectMake(0.5, 0.5, 0.25, 0.5), img);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->size().width, 7);  // truncate(7.5)
  EXPECT_EQ(cut->size().height, 10);
  EXPECT_EQ(PixelsOf(cut).at(0, 0), (Rgba{15, 10, 0, 255}));
  // Both cuts truncate origin and size alike, never round them.
  struct {
    bool fractions;
    CGRect rect;
    int x, y, w, h;
  } const cuts[] = {
      {false, CGRectMake(2.7, 3.6, 5.8, 4.5), 2, 3, 5, 4},
      {true, CGRectMake(0.35, 0.29, 0.25, 0.48), 10, 5, 7, 9},  // (10.5, 5.8, 7.5, 9.6) of 30 x 20
  };
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.fractions ? "cutImageFromBL" : "cutImage");
    auto part = c.fractions ? Q::cutImageFromBL(c.rect, img) : Q::cutImage(c.rect, img);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->size().width, c.w);
    EXPECT_EQ(part->size().height, c.h);
    EXPECT_EQ(PixelsOf(part).at(0, 0), (Rgba{uint8_t(c.x), uint8_t(c.y), 0, 255}));
  }

  auto inset = Q::croppedImage(img, UIEdgeInsets{2, 3, 4, 5});  // top, left, bottom, right
  ASSERT_TRUE(inset);
  EXPECT_EQ(inset->size().width, 22);
  EXPECT_EQ(inset->size().height, 14);
  EXPECT_EQ(PixelsOf(inset).at(0, 0), (Rgba{3, 2, 0, 255}));

  EXPECT_EQ(Q::zoomImage(img, int64_t(0)), img);
  EXPECT_EQ(Q::zoomImage(img, int64_t(600)), img);
  auto zoomed = Q::zoomImage(img, int64_t(150));
  ASSERT_TRUE(zoomed);
  EXPECT_EQ(zoomed->size().width, 15);
  EXPECT_EQ(zoomed->size().height, 10);

  auto circle = PixelsOf(Q::clipImageToCycle(img));
  EXPECT_EQ(circle.at(0, 0)[3], 0);
  EXPECT_EQ(circle.at(15, 10)[3], 255);
}

// Rectangles outside the image or of no size, turns and zooms to nothing or
// to more than any context can hold give no image, never a crash; a
// rectangle partly outside is clipped to the image.
TEST(ImageKit, GeometryThatCannotBeDrawnGivesNothing) {
  auto img = MakeImage(30, 20, [](int x, int y) { return Rgba{uint8_t(x), uint8_t(y), 0, 255}; });
  const double nan = std::nan(""), inf = HUGE_VAL;
  const CGRect rects[] = {CGRectMake(40, 0, 5, 5),   CGRectMake(-20, -20, 10, 10), CGRectMake(0, 0, 0, 0),
                          CGRectMake(5, 5, -3, -3),  CGRectMake(nan, 0, 5, 5),     CGRectMake(0, 0, inf, inf)};
  for (const CGRect& r : rects) {
    SCOPED_TRACE(std::to_string(r.origin.x) + ", " + std::to_string(r.origin.y) + ", " + std::to_string(r.size.width) +
                 ", " + std::to_string(r.size.height));
    auto crop = Q::croppedImage(r, img);
    if (crop) {
      EXPECT_LE(crop->size().width * crop->size().height, 600);
    }
    auto cut = Q::cutImage(r, img);
    if (cut) {
      EXPECT_LE(cut->size().width * cut->size().height, 600);
    }
  }
  EXPECT_EQ(Q::croppedImage(CGRectMake(40, 0, 5, 5), img), nullptr);
  EXPECT_EQ(Q::croppedImage(CGRectMake(0, 0, 0, 0), img), nullptr);
  auto clipped = Q::croppedImage(CGRectMake(25, 15, 100, 100), img);
  ASSERT_TRUE(clipped);
  EXPECT_EQ(clipped->size().width, 5);
  EXPECT_EQ(clipped->size().height, 5);
  // Insets wider than the image make a rectangle of negative size, which
  // Core Graphics standardises: (20, 15, -10, -10) crops (10, 5, 10, 10).
  auto inverted = Q::croppedImage(img, UIEdgeInsets{15, 20, 15, 20});
  ASSERT_TRUE(inverted);
  EXPECT_EQ(PixelsOf(inverted).at(0, 0), (Rgba{10, 5, 0, 255}));
  EXPECT_EQ(Q::cutImage(CGRectMake(0, 0, 0, 5), img), nullptr);
  EXPECT_EQ(Q::cutImageFromBL(CGRectMake(0, 0, 0.01, 0.01), img), nullptr);  // truncates to 0 x 0

  for (double degrees : {nan, inf, -inf}) EXPECT_EQ(Q::imageRotatedByDegrees(degrees, img), nullptr) << degrees;
  auto back = Q::imageRotatedByDegrees(-360, img);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size().width, 30);

  const CGSize sizes[] = {CGSizeMake(0, 0), CGSizeMake(nan, 10), CGSizeMake(1e6, 1e6), CGSizeMake(inf, 1)};
  for (const CGSize& z : sizes) {
    SCOPED_TRACE(std::to_string(z.width) + " x " + std::to_string(z.height));
    EXPECT_EQ(Q::zoomImage(img, z.width, z.height), nullptr);
    EXPECT_EQ(Q::getScaleImage(img, z.width, 1), nullptr);
  }
  EXPECT_EQ(Q::getScaleImage(img, -5, 1), nullptr);
  for (double w : {0.0, nan, 1e12, inf}) EXPECT_EQ(Q::getScaleImage(img, w), nullptr) << w;
  EXPECT_EQ(Q::zoomImage(img, 1e12, 1e12), nullptr);
  // The zoom's integral rectangle is standardised like any Core Graphics one.
  auto negative = Q::zoomImage(img, -5, 10);
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->size().width, 5);
  for (double f : {0.0, -1.0, nan, 1e6}) {
    EXPECT_EQ(scaleTo(img, f), nullptr) << f;
    EXPECT_EQ(thumbnailWithWidth(img, f), nullptr) << f;
    EXPECT_EQ(roundImageForRadius(img, f), nullptr) << f;
  }
  for (double z : {0.0, -2.0, nan}) EXPECT_EQ(Q::croppedImageWithImage(img, z), nullptr) << z;
  EXPECT_EQ(Q::pixelsToImage(nullptr, 4, 4), nullptr);
  EXPECT_EQ(Q::pixelsToImage(PixelsOf(img).rgba.data(), 0, 20), nullptr);
  EXPECT_EQ(UIImage_imageFromColor(UIColor::redColor(), CGSizeMake(0, 0)), nullptr);
  EXPECT_EQ(UIImage_imageFromColor(UIColor::redColor(), CGSizeMake(1e6, 1e6)), nullptr);
  for (double r : {-1.0, nan, 1e6}) EXPECT_EQ(UIImage_imageWithColor(UIColor::redColor(), r), nullptr) << r;
  EXPECT_EQ(UIImage_imageWithColor(UIColor::redColor(), 0)->size().width, 1);
  // A radius of no number blurs with the smallest box; one past any image
  // gives no image instead of a border no memory can hold.
  EXPECT_TRUE(Q::blurredImage(img, nan));
  EXPECT_TRUE(Q::blurredImage(img, -3));
  EXPECT_EQ(Q::blurredImage(img, 1e12), nullptr);
  EXPECT_EQ(Q::blurredImage(img, inf), nullptr);
}

// Photos decoded from grey, 16-bit and alpha-less files go through the
// members that take an image of any kind with the same picture as an 8-bit
// RGBA photo: a left half of level 200 and a right half of level 40.
TEST(ImageKit, AnyKindOfImage) {
  struct Kind {
    const char* name;
    int type;
    const char* ext;
    double scale;
  } const kinds[] = {{"grey png", CV_8UC1, ".png", 1},         {"16-bit grey png", CV_16UC1, ".png", 257},
                     {"16-bit rgb png", CV_16UC3, ".png", 257}, {"rgba png", CV_8UC4, ".png", 1},
                     {"rgb jpeg", CV_8UC3, ".jpg", 1}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    cv::Scalar dark = cv::Scalar::all(40 * k.scale), light = cv::Scalar::all(200 * k.scale);
    dark[3] = light[3] = 255;  // opaque where there is an alpha channel
    cv::Mat m(12, 16, k.type, dark);
    m.colRange(0, 8).setTo(light);
    std::vector<uint8_t> file;
    ASSERT_TRUE(cv::imencode(k.ext, m, file));
    auto img = UIImage::imageWithData(NSData(file.data(), file.data() + file.size()));
    ASSERT_TRUE(img);
    auto expectHalves = [&](const std::shared_ptr<UIImage>& out, const char* what, int w, int h) {
      SCOPED_TRACE(what);
      ASSERT_TRUE(out);
      const auto px = PixelsOf(out);
      ASSERT_EQ(px.width, w);
      ASSERT_EQ(px.height, h);
      EXPECT_NEAR(px.at(1, h / 2)[0], 200, 4);
      EXPECT_NEAR(px.at(w - 2, h / 2)[1], 40, 4);
      EXPECT_EQ(px.at(1, h / 2)[3], 255);
    };
    expectHalves(img, "decoded", 16, 12);
    expectHalves(Q::zoomImage(img, 32, 24), "zoomed", 32, 24);
    expectHalves(Q::fixImageOrientation(img), "upright", 16, 12);
    expectHalves(Q::mirrorImage(false, true, img), "mirrored", 16, 12);
    expectHalves(Q::croppedImage(CGRectMake(0, 0, 16, 6), img), "cropped", 16, 6);
    expectHalves(Q::imageRotatedByDegrees(180, Q::imageRotatedByDegrees(180, img)), "turned twice", 16, 12);
    expectHalves(Q::blurredImage(img, 0), "blurred", 16, 12);
    uint8_t* r = Q::ImagePixlesR(img);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[6 * 16 + 1], 100);
    std::free(r);
  }
}

TEST(ImageKit, ThumbnailAndMask) {
  UIGraphics_setMainScreenScale(2);
  auto wide = MakeImage(400, 100, [](int x, int) { return Rgba{uint8_t(x / 2), 0, 0, 255}; });
  auto thumb = Q::getThumbnailImage(wide);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->size().width, 200);
  EXPECT_EQ(thumb->size().height, 200);
  // The centre of an 800 x 200 zoom.
  EXPECT_NEAR(PixelsOf(thumb).at(100, 100)[0], 100, 2);
  // A tall photo keeps its middle too: rows 300 … 499 of a 200 x 800 zoom.
  auto tall = MakeImage(100, 400, [](int, int y) { return Rgba{0, uint8_t(y / 2), 0, 255}; });
  auto tallThumb = Q::getThumbnailImage(tall);
  ASSERT_TRUE(tallThumb);
  EXPECT_EQ(tallThumb->size().width, 200);
  EXPECT_EQ(tallThumb->size().height, 200);
  EXPECT_NEAR(PixelsOf(tallThumb).at(100, 0)[1], 75, 2);
  EXPECT_NEAR(PixelsOf(tallThumb).at(100, 100)[1], 100, 2);

  auto photo = MakeImage(2, 1, [](int, int) { return Rgba{200, 10, 10, 255}; });
  const uint8_t samples[2] = {0, 255};
  auto gray = UIImage::imageWithCGImage(CGImageCreate(2, 1, 8, 8, 2, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone,
                                                      CGDataProviderCreateWithData(samples, 2)));
  auto masked = PixelsOf(Q::maskImage(photo, gray));
  ASSERT_EQ(masked.width, 2);
  EXPECT_EQ(masked.at(0, 0)[3], 255);  // dark mask: the image shows
  EXPECT_EQ(masked.at(1, 0)[3], 0);
  EXPECT_EQ(Q::maskImage(photo, photo), nullptr);  // an RGBA image cannot be an image mask
}

TEST(ImageKit, CompressThumbImageDataStops) {
  srand(3);
  auto noisy = MakeImage(300, 200, [](int, int) {
    return Rgba{uint8_t(rand() & 255), uint8_t(rand() & 255), uint8_t(rand() & 255), 255};
  });
  const NSData jpeg = UIImageJPEGRepresentation(noisy, 1.0);
  EXPECT_EQ(Q::compressThumbImageData(jpeg, jpeg.size()), jpeg);
  const NSData smaller = Q::compressThumbImageData(jpeg, jpeg.size() / 10);
  EXPECT_LE(smaller.size(), jpeg.size() / 10);
  EXPECT_EQ(UIImage_typeForImageData(smaller), 1);
  // Over the limit, the first try is the image at JPEG quality 0.7; when even
  // that is too long, the image shrinks to 0.7 of its width (210 x 140).
  const NSData q7 = UIImageJPEGRepresentation(UIImage::imageWithData(jpeg), 0.7);
  EXPECT_EQ(Q::compressThumbImageData(jpeg, q7.size()), q7);
  auto once = UIImage::imageWithData(Q::compressThumbImageData(jpeg, q7.size() - 1));
  ASSERT_TRUE(once);
  EXPECT_EQ(once->size().width, 210);
  EXPECT_EQ(once->size().height, 140);
  // No JPEG is one byte long: the loop ends at the smallest image (a context
  // rounds 0.7 of 3 px up to 3 again).
  const NSData tiny = Q::compressThumbImageData(jpeg, 1);
  EXPECT_GT(tiny.size(), 1u);
  auto last = UIImage::imageWithData(tiny);
  ASSERT_TRUE(last);
  EXPECT_LE(last->size().width, 3);
  EXPECT_TRUE(Q::compressThumbImageData(NSData{1, 2, 3}, 1).empty());
}

TEST(ImageKit, ImageDataProperties) {
  auto img = MakeImage(7, 5, [](int, int) { return Rgba{1, 2, 3, 255}; });
  const NSData png = UIImagePNGRepresentation(img);
  const CGSize s = Q::acquireImageSizeWithJpegData(png);
  EXPECT_EQ(s.width, 7);
  EXPECT_EQ(s.height, 5);
  EXPECT_EQ(Q::acquireImageSizeWithJpegData(NSData{1, 2, 3}).width, 0);
  EXPECT_TRUE(Q::getEXIFFromImageData(NSData{1, 2, 3}).isNull());
  const Value props = Q::getEXIFFromImageData(png);
  ASSERT_NE(props.objectForKey("PixelWidth"), nullptr);
  EXPECT_EQ(props.objectForKey("PixelWidth")->integerValue(), 7);
}

TEST(ImageKit, AssetRepresentations) {
  auto img = MakeImage(4, 3, [](int, int) { return Rgba{9, 8, 7, 255}; });
  Value plain = Value::Dictionary{{"PixelWidth", Value(4)}};
  auto rep = std::make_shared<ALAssetRepresentation>(img->CGImage(), plain, ALAssetOrientationRight);
  auto full = Q::fetechImageWithAssetRepresentation(rep);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->imageOrientation(), UIImageOrientationUp);
  EXPECT_EQ(full->size().width, 4);
  // Saved edits need Core Image's XMP filters, which ours lacks.
  Value edited = Value::Dictionary{{"AdjustmentXMP", Value("<x:xmpmeta/>")}};
  auto editedRep = std::make_shared<ALAssetRepresentation>(img->CGImage(), edited, ALAssetOrientationUp);
  EXPECT_EQ(Q::fetechImageWithAssetRepresentation(editedRep), nullptr);
  EXPECT_EQ(Q::fetechImageWithAssetRepresentation(nullptr), nullptr);
}

TEST(ImageKit, ColourAndViewImages) {
  UIGraphics_setMainScreenScale(2);
  auto dot = UIImage_imageFromColor(UIColor::redColor());
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->size().width, 1);
  EXPECT_EQ(PixelsOf(dot).at(0, 0), (Rgba{255, 0, 0, 255}));
  auto ramp = PixelsOf(UIImage_imageFromColorDown(UIColor::blackColor(), UIColor::whiteColor(), CGSizeMake(2, 100)));
  EXPECT_GT(ramp.at(0, 0)[0], 240);  // up colour at the top
  EXPECT_LT(ramp.at(0, 99)[0], 15);
  EXPECT_NEAR(ramp.at(0, 49)[0], 129, 6);  // the ramp spans the whole height
  auto pill = UIImage_imageWithColor(UIColor::blueColor(), CGSizeMake(40, 20), 10);
  ASSERT_TRUE(pill);
  EXPECT_EQ(pill->scale(), 2);
  const auto pp = PixelsOf(pill);
  EXPECT_EQ(pp.at(0, 0)[3], 0);
  EXPECT_EQ(pp.at(40, 20), (Rgba{0, 0, 255, 255}));
  auto cap = UIImage_imageWithColor(UIColor::blueColor(), 4);
  ASSERT_TRUE(cap);
  EXPECT_EQ(cap->size().width, 9);
  EXPECT_EQ(cap->capInsets().left, 4);

  auto view = std::make_shared<UIView>(CGRectMake(0, 0, 10, 6));
  view->setBackgroundColor(UIColor::greenColor());
  auto snap = UIImage_imageFromView(view, 1);
  ASSERT_TRUE(snap);
  EXPECT_EQ(PixelsOf(snap).width, 10);
  EXPECT_EQ(PixelsOf(UIImage_imageFromView(view)).width, 20);
  EXPECT_EQ(PixelsOf(UIImage_imageFromView(view, CGRectMake(2, 2, 3, 3))).width, 6);

  auto photo = MakeImage(40, 20, [](int x, int) { return Rgba{uint8_t(x * 5), 0, 0, 255}; });
  auto round = roundImageForRadius(photo, 5);
  ASSERT_TRUE(round);
  EXPECT_EQ(round->size().width, 10);
  const auto rp = PixelsOf(round);
  EXPECT_EQ(rp.at(0, 0)[3], 0);
  EXPECT_NEAR(rp.at(5, 5)[0], 100, 15);  // the centre of the photo
  // The short side fills the circle: the photo drawn 20 x 10 at (-5, 0), so
  // the top row is covered and column 1 shows source column 12.5.
  EXPECT_EQ(rp.at(5, 1)[3], 255);
  EXPECT_NEAR(rp.at(1, 5)[0], 62, 6);
  auto thumb = thumbnailWithWidth(photo, 10);
  EXPECT_EQ(thumb->size().width, 10);
  // The same centred fill: column 0 shows source column 10.5.
  const auto tp = PixelsOf(thumb);
  EXPECT_EQ(tp.at(5, 0)[3], 255);
  EXPECT_NEAR(tp.at(0, 5)[0], 52, 6);
  // thumbnail() shrinks only photos wider than a quarter of the screen's
  // pixels (50 on a 100-point screen at scale 2).
  UIScreen::configure(CGSizeMake(100, 200), 2, UIEdgeInsets{});
  for (int w : {50, 60}) {
    auto wide = MakeImage(w, 30, [](int, int) { return Rgba{0, 0, 0, 255}; });
    auto small = thumbnail(wide);
    ASSERT_TRUE(small);
    EXPECT_EQ(small == wide, w == 50) << w;
    EXPECT_EQ(small->size().width, 50) << w;
  }
  UIScreen::resetForTests();
  EXPECT_EQ(scaleTo(photo, 0.5)->size().width, 20);
  auto silhouette = PixelsOf(imageColor(photo, UIColor::whiteColor()));
  EXPECT_EQ(silhouette.at(0, 0), (Rgba{255, 255, 255, 255}));
}

// A bundled image tinted by a colour: the image is laid over the colour in
// overlay mode (2·s·d where the colour is dark, 1 − 2(1 − s)(1 − d) where it
// is light), then cut to the image's shape.
TEST(ImageKit, NamedImageOverlaysTheTint) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kalmora_tint_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto icon = MakeImage(2, 1, [](int x, int) { return x == 0 ? Rgba{200, 64, 128, 255} : Rgba{0, 0, 0, 0}; });
  const NSData png = UIImagePNGRepresentation(icon);
  ASSERT_TRUE(NSData_writeToFile(png, (dir / "tint_probe.png").string(), true));
  NSBundle::setMainBundlePathForTests(dir.string());
  UIGraphics_setMainScreenScale(1);
  // Tint (51, 204, 102): red and blue dark, green light.
  const auto px = PixelsOf(UIImage_imageNamed("tint_probe", UIColor::colorWithRed(0.2, 0.8, 0.4, 1)));
  NSBundle::resetForTests();
  UIGraphics_setMainScreenScale(2);  // the screen's default, for the tests after
  std::filesystem::remove_all(dir);
  ASSERT_EQ(px.width, 2);
  struct Row {
    int channel;
    double expected;  // by hand, on a 0..255 scale
  } const rows[] = {
      {0, 2 * 200 * 51 / 255.0},                             // 80: dark tint, bright image
      {1, 255 - 2 * (255 - 64) * (255 - 204) / 255.0},       // 178.6: light tint, dark image
      {2, 2 * 128 * 102 / 255.0},                            // 102.4
      {3, 255},
  };
  for (const Row& r : rows) EXPECT_NEAR(px.at(0, 0)[r.channel], r.expected, 1.5) << r.channel;
  EXPECT_EQ(px.at(1, 0), (Rgba{0, 0, 0, 0}));  // outside the image's shape
  EXPECT_EQ(UIImage_imageNamed("no_such_image_here", UIColor::redColor()), nullptr);
}

// The tinted blur starts from the lowest JPEG quality: a flat grey block of
// 100 keeps only its DC term, quantised in steps of 255 (8 · (100 − 128) / 255
// rounds to −1), so it comes back as 128 − 255 / 8 ≈ 96, which the box
// passes leave flat.
TEST(ImageKit, TintedBlurStartsFromTheCoarsestJpeg) {
  auto grey = MakeImage(16, 16, [](int, int) { return Rgba{100, 100, 100, 255}; });
  const auto px = PixelsOf(blurImage(grey, 0.1, nullptr));
  ASSERT_EQ(px.width, 16);
  for (int y = 0; y < 16; y += 5) {
    for (int x = 0; x < 16; x += 5) {
      const Rgba p = px.at(x, y);
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(p[c], 96, 1) << x << ", " << y << " channel " << c;
      ASSERT_EQ(p[3], 255);
    }
  }
}

TEST(ImageKit, Blurs) {
  auto photo = MakeImage(40, 40, [](int x, int) { return x < 20 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255}; });
  auto app = UIApplication::sharedApplication();
  app->setApplicationState(UIApplicationStateBackground);
  EXPECT_EQ(blurImage(photo, 0.2), nullptr);
  app->setApplicationState(UIApplicationStateActive);
  auto soft = blurImage(photo, 0.2);
  ASSERT_TRUE(soft);
  EXPECT_EQ(CIContext_tovikImageContext(), CIContext_tovikImageContext());
  const auto sp = PixelsOf(soft);
  EXPECT_EQ(sp.width, 40);
  EXPECT_GT(sp.at(20, 20)[0], 40);  // the edge is smeared
  EXPECT_LT(sp.at(20, 20)[0], 215);
  EXPECT_GT(sp.at(0, 20)[0], 240);  // the clamped edge stays near its level

  auto tinted = PixelsOf(blurImage(photo, 0.1, UIColor::colorWithRed(1, 0, 0, 1), 2));
  EXPECT_EQ(tinted.at(5, 5), (Rgba{255, 0, 0, 255}));  // an opaque tint covers
  auto plain = PixelsOf(blurImage(photo, 0.1, nullptr));
  EXPECT_EQ(plain.width, 40);
  EXPECT_GT(plain.at(20, 20)[0], 40);
  // A count below one still makes one extra pair of passes; two make two.
  auto passes = [&](int64_t count) { return PixelsOf(blurImage(photo, 0.1, nullptr, count)).rgba; };
  EXPECT_EQ(passes(0), passes(1));
  EXPECT_NE(passes(1), passes(2));
}

}  // namespace
