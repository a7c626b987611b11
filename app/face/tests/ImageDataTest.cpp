// The kit's input sources and its class-level helpers: formats, row
// padding, rotations, the sample buffer's hand-back, and the still image's
// bitmaps made once.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/face/QVUImageData.h"
#include "app/face/QVUUtils.h"

namespace {

// A packed buffer over caller bytes with the given row length.
CVPixelBufferRef packed(OSType format, size_t width, size_t height, size_t bytesPerRow, std::vector<uint8_t>& bytes) {
  // The pixel buffer made below points at this storage and is given no release callback, so the
  // vector must outlive the buffer and must not be resized while the buffer is in use. Padding
  // counts: 448 bytes a row and 30 rows take 13440 bytes.
  bytes.assign(bytesPerRow * height, 0);
  CVPixelBufferRef b = nullptr;
  EXPECT_EQ(CVPixelBufferCreateWithBytes(nullptr, width, height, format, bytes.data(), bytesPerRow, nullptr, nullptr,
                                         nullptr, &b),
            kCVReturnSuccess);
  // The caller owns the one reference that Create gave and balances it with CVPixelBufferRelease.
  // EXPECT records a failure without leaving the function, so the caller gets whatever b then
  // holds.
  return b;
}

// One pixel of four 8-bit components in a 4-byte row. Big-endian 32-bit order with alpha last
// means the bytes are read as R, G, B, A in the order they lie in memory.
CGImageRef onePixel(const uint8_t rgba[4]) {
  return CGImageCreate(1, 1, 8, 32, 4, CGColorSpaceCreateDeviceRGB(),
                       kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big, CGDataProviderCreateWithData(rgba, 4));
}

// For a sample buffer the reported width is the whole row in pixels, and widthOffset is what that
// has beyond the visible 100. The division drops a remainder: 320 bytes at 3 a pixel give 106,
// with 2 bytes left over.
TEST(ImageData, PackedFormatsGiveTheirCodeAndPaddedRows) {
  const struct {
    OSType format;
    size_t bytesPerRow;
    uint64_t code;
    int32_t width, offset;
  } cases[] = {
      {kCVPixelFormatType_32BGRA, 448, 3, 112, 12},  // 100 visible, 12 of padding
      {kCVPixelFormatType_32ARGB, 400, 4, 100, 0},
      {kCVPixelFormatType_32ABGR, 404, 5, 101, 1},
      {kCVPixelFormatType_32RGBA, 416, 6, 104, 4},
      {kCVPixelFormatType_24RGB, 320, 2, 106, 6},  // 20 bytes over: 6 whole pixels
      {kCVPixelFormatType_24BGR, 300, 1, 100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<uint8_t> bytes;
    CVPixelBufferRef pixels = packed(c.format, 100, 30, c.bytesPerRow, bytes);
    CMSampleBufferRef sample = nullptr;
    ASSERT_EQ(CMSampleBufferCreateForImageBuffer(nullptr, pixels, &sample), 0);
    // The source takes over the sample reference that Create returned, so the test does not
    // release the sample itself.
    auto camera = QVUImageData::initWithSampleBuffer(sample, 1, 1);
    EXPECT_EQ(camera->formatType(), c.code);
    EXPECT_EQ(camera->width(), c.width);
    EXPECT_EQ(camera->widthOffset(), c.offset);
    EXPECT_EQ(camera->height(), 30);
    // The address is that of the caller's vector, so the frame is read in place and not copied.
    EXPECT_EQ(camera->getImageData(), bytes.data());
    EXPECT_EQ(camera->getPixelBuffer(), pixels);
    EXPECT_FALSE(camera->getRGBAImageData());
    EXPECT_FALSE(camera->getGrayImageData());

    // A bare pixel buffer: the visible width, no padding, and no buffer kept.
    auto bare = QVUImageData::initWithImageBuffer(pixels, 1, 1);
    EXPECT_EQ(bare->width(), 100);
    EXPECT_EQ(bare->widthOffset(), 0);
    EXPECT_EQ(bare->formatType(), c.code);
    EXPECT_FALSE(bare->getPixelBuffer());
    EXPECT_EQ(bare->getImageData(), bytes.data());

    // Gives back the sample. The reference from packed() is a separate one and still has to be
    // released by the test.
    camera->releaseSampleBuffer();
    CVPixelBufferRelease(pixels);
  }
}

// All four 4:2:0 layouts, planar or biplanar and full or video range, report the one code 7, and
// the image data is plane 0.
TEST(ImageData, FourTwentyFormatsGiveTheLumaPlane) {
  for (OSType format : {kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                        kCVPixelFormatType_420YpCbCr8PlanarFullRange, kCVPixelFormatType_420YpCbCr8Planar}) {
    SCOPED_TRACE(format);
    CVPixelBufferRef pixels = nullptr;
    ASSERT_EQ(CVPixelBufferCreate(nullptr, 64, 48, format, nullptr, &pixels), kCVReturnSuccess);
    CMSampleBufferRef sample = nullptr;
    ASSERT_EQ(CMSampleBufferCreateForImageBuffer(nullptr, pixels, &sample), 0);
    auto camera = QVUImageData::initWithSampleBuffer(sample, 1, 1);
    // CoreVideo picks the row length here, so the expected width is read from the buffer. A
    // 64-byte row would give an offset of 0, an 80-byte row 16.
    const auto luma = static_cast<int32_t>(CVPixelBufferGetBytesPerRowOfPlane(pixels, 0));
    EXPECT_EQ(camera->formatType(), 7u);
    EXPECT_EQ(camera->width(), luma);  // one byte a pixel, padding included
    EXPECT_EQ(camera->widthOffset(), luma - 64);
    EXPECT_EQ(camera->height(), 48);
    EXPECT_EQ(camera->getImageData(), CVPixelBufferGetBaseAddressOfPlane(pixels, 0));
    camera->releaseSampleBuffer();
    CVPixelBufferRelease(pixels);
  }
}

// Orientations 1, 2, 3 and 4 stand for 0, 180, 270 and 90 degrees, and a device value of 0 or 5
// counts as 1. The difference is brought into 0 to 359: video 4 and device 1 give 0 - 90 = -90, so
// 270.
TEST(ImageData, RotationIsTheDeviceAngleLessTheVideoAngle) {
  const struct {
    int64_t video, device;
    int32_t rotation;
  } cases[] = {{1, 4, 90}, {4, 1, 270}, {1, 5, 0}, {1, 0, 0}, {2, 1, 180}, {3, 3, 0}, {3, 1, 90}, {1, 3, 270}};
  for (const auto& c : cases) {
    // The rotation comes from the two orientations alone, so a null buffer will do.
    auto source = __QVUSampleBufferRef::initWithImageBuffer(nullptr, c.video, c.device);
    EXPECT_EQ(source->rotation(), c.rotation) << c.video << " " << c.device;
  }
}

TEST(ImageData, TheSampleBufferIsGivenBackOnce) {
  std::vector<uint8_t> bytes;
  CVPixelBufferRef pixels = packed(kCVPixelFormatType_32BGRA, 4, 4, 16, bytes);
  CMSampleBufferRef sample = nullptr;
  ASSERT_EQ(CMSampleBufferCreateForImageBuffer(nullptr, pixels, &sample), 0);
  CFRetain(sample);  // ours, to watch the count
  auto camera = QVUImageData::initWithSampleBuffer(sample, 1, 1);
  // One count is the test's own from CFRetain, the other is the reference the source took over.
  EXPECT_EQ(CFGetRetainCount(sample), 2);  // taken over, not retained again
  camera->releaseSampleBuffer();
  EXPECT_EQ(CFGetRetainCount(sample), 1);
  // Once the sample is given back, the source must not hand out the pixel buffer that belonged to
  // it.
  EXPECT_FALSE(camera->getPixelBuffer());
  camera->releaseSampleBuffer();  // nothing more
  EXPECT_EQ(CFGetRetainCount(sample), 1);
  CFRelease(sample);
  CVPixelBufferRelease(pixels);

  // A still image has nothing to give back.
  const uint8_t white[4] = {255, 255, 255, 255};
  QVUImageData::initWithCGImage(onePixel(white))->releaseSampleBuffer();
}

TEST(ImageData, StillImagesAreGreyAndMakeTheirBitmapsOnce) {
  const uint8_t white[4] = {255, 255, 255, 255};
  CGImageRef image = onePixel(white);
  auto still = QVUImageData::initWithCGImage(image, 90);
  EXPECT_EQ(still->formatType(), 0u);
  EXPECT_EQ(still->widthOffset(), 0);
  EXPECT_EQ(still->width(), 1);
  EXPECT_EQ(still->rotation(), 90);
  const uint8_t* grey = still->getImageData();
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey[0], 255);
  // The second read returns the same address, so the bitmap is kept by the source. The test does
  // not free it, unlike the arrays it gets straight from QVUUtils below.
  EXPECT_EQ(still->getImageData(), grey);
  CVPixelBufferRef buffer = still->getPixelBuffer();
  ASSERT_TRUE(buffer);
  EXPECT_EQ(still->getPixelBuffer(), buffer);
  EXPECT_EQ(QVUImageData::initWithCGImage(image)->rotation(), 0);

  // The source does not keep the image alive.
  auto source = __QVUCGImageData::initWithCGImage(onePixel(white));
  // The temporary image ended with the statement above, so the width reads 0 and both bitmaps come
  // back null.
  EXPECT_EQ(source->width(), 0);
  EXPECT_FALSE(source->getImageData());
  EXPECT_FALSE(source->getPixelBuffer());
}

TEST(Utils, BitmapsLieInTheOrderTheyDeclare) {
  const uint8_t red[4] = {255, 0, 0, 255};
  CGImageRef image = onePixel(red);
  uint8_t* bgra = QVUUtils::getRGBAData(image);
  ASSERT_TRUE(bgra);
  // The bytes come back as B, G, R, A whatever the method's name suggests: red has its 255 in the
  // third place. getData below keeps R, G, B, A.
  EXPECT_EQ(std::vector<uint8_t>(bgra, bgra + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
  // The array belongs to the caller and is freed with delete[], as is the grey one below.
  delete[] bgra;
  EXPECT_EQ(QVUUtils::getData(image), (NSData{255, 0, 0, 255}));
  uint8_t* grey = QVUUtils::getGrayData(image);
  ASSERT_TRUE(grey);
  // A range rather than one value, because the result depends on the luma weights: 255 red gives
  // about 76 with the Rec. 601 weights and about 54 with Rec. 709.
  EXPECT_GT(grey[0], 40);  // red is a dark grey
  EXPECT_LT(grey[0], 100);
  delete[] grey;
  EXPECT_FALSE(QVUUtils::getGrayData(nullptr));
  EXPECT_FALSE(QVUUtils::getPixelBuffer(nullptr));
}

// Each n is fed to all three functions, as a device, a video and a capture orientation in turn.
// Values outside 1 to 4 get the same answers as portrait in the first two, but 90 in the last.
TEST(Utils, Orientations) {
  const struct {
    int64_t n, video;
    double angle;
    int64_t capture;
  } cases[] = {{1, 1, 0, 0}, {2, 2, 180, 180}, {3, 3, 270, 90}, {4, 4, 90, 270}, {0, 1, 0, 90}, {5, 1, 0, 90}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(QVUUtils::getVideoOrientationFromDeviceOrientation(c.n), c.video);
    EXPECT_EQ(QVUUtils::angleOfVideoOrientation(c.n), c.angle);
    EXPECT_EQ(QVUUtils::detectRotationInCaptureOrientation(c.n), c.capture);
  }
  // The result is the end angle less the start angle in radians, and it is not wrapped: 3 to 4 is
  // 90 - 270 = -180 degrees, where rotation() would give 180.
  EXPECT_DOUBLE_EQ(QVUUtils::getRotationWithStartOrientation(1, 3), 270 * M_PI / 180);
  EXPECT_DOUBLE_EQ(QVUUtils::getRotationWithStartOrientation(3, 4), -180 * M_PI / 180);
  // Each coordinate is divided by its own side: 50 / 200 = 0.25 and 30 / 60 = 0.5.
  EXPECT_EQ(QVUUtils::normalizePoint({50, 30}, {200, 60}), CGPointMake(0.25, 0.5));
}

}  // namespace
