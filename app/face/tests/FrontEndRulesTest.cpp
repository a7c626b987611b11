// The front end's rules that its conversions and settings tests leave open:
// what a fresh setup hands the library, how a grey photo is described, that
// a photo is read as if it came alone, and the boundaries of the roll.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/face/LightFaceDetector.h"
#include "app/face/QVUUtils.h"
#include "app/face/tests/FaceTestSupport.h"
#include "platform/graphics/CGImage.h"

namespace {

LightFaceItem plainItem() {
  LightFaceItem it;
  it.x1 = 10, it.y1 = 20, it.x2 = 110, it.y2 = 170;
  it.score = 0.9f;
  for (int k = 0; k < 106; ++k) it.landmarks[k] = {static_cast<float>(k), static_cast<float>(2 * k)};
  return it;
}

// A setup starts every run from no smoothing and full stability, whatever
// was set before it.
TEST(FrontEndRules, SetupStartsWithoutSmoothingAndAtFullStability) {
  auto detector = std::make_shared<LightFaceDetector>();
  detector->setSmooth(0.3);
  detector->setStablility(0.2);
  detector->setup(1);
  EXPECT_EQ(detector->smooth(), 0.0);
  EXPECT_EQ(detector->stablility(), 1.0);
}

// The roll at code 2 is mirrored through 180°: a library roll of 0 or
// below goes to the negative side.
TEST(FrontEndRules, RollAtTheHalfTurn) {
  auto detector = std::make_shared<LightFaceDetector>();
  const struct {
    float roll, upright;  // degrees
  } rows[] = {{0, -180}, {1, 179}, {-1, -179}, {90, 90}, {-90, -90}};
  for (const auto& r : rows) {
    LightFaceItem it = plainItem();
    it.roll = r.roll;
    const double roll = detector->transformResult(it, CGSizeMake(400, 300), true, 2, false)->faceState()->headRoll();
    EXPECT_NEAR(roll, r.upright * M_PI / 180, 1e-6) << r.roll;
  }
}

class FrontEndOnPhotos : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!facetest::haveModels()) GTEST_SKIP() << "no face networks built in (run scripts/setup)";
  }
};

// One grey picture in every layout the front end reads in place or draws:
// 8-bit grey, 24-bit RGB, RGBX and premultiplied RGBA all give the same
// points.
TEST_F(FrontEndOnPhotos, AGreyPictureGivesTheSamePointsInEveryLayout) {
  const cv::Mat grey = cv::imread(facetest::photoPath("astronaut.png"), cv::IMREAD_GRAYSCALE);
  if (grey.empty()) GTEST_SKIP();
  cv::Mat rgb, rgba;
  cv::cvtColor(grey, rgb, cv::COLOR_GRAY2RGB);
  cv::cvtColor(grey, rgba, cv::COLOR_GRAY2RGBA);
  const size_t w = static_cast<size_t>(grey.cols), h = static_cast<size_t>(grey.rows);
  auto make = [&](const cv::Mat& m, size_t bits, const CGColorSpaceRef& space, CGBitmapInfo info) {
    return UIImage::imageWithCGImage(
        CGImageCreate(w, h, 8, bits, m.step, space, info, CGDataProviderCreateWithData(m.data, m.step * h)));
  };
  const struct {
    const char* name;
    std::shared_ptr<UIImage> image;
  } cases[] = {
      {"RGBX", make(rgba, 32, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Big)},
      {"8-bit grey", make(grey, 8, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone)},
      {"24-bit RGB", make(rgb, 24, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNone)},
      {"RGBA premultiplied (drawn)",
       make(rgba, 32, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big)},
  };
  std::shared_ptr<QVUFaceFeature> first;
  for (const auto& c : cases) {
    ASSERT_TRUE(c.image) << c.name;
    SCOPED_TRACE(c.name);
    // A detector of its own: nothing of an earlier picture to fall back on.
    const auto face = facetest::widest(LightFaceDetector::init()->runWithImage(c.image, true, 0, true));
    ASSERT_TRUE(face);
    if (!first) first = face;
    for (size_t i = 0; i < 106; ++i) {
      EXPECT_NEAR((*face->allOrgPoints())[i].x, (*first->allOrgPoints())[i].x, 1e-6) << i;
      EXPECT_NEAR((*face->allOrgPoints())[i].y, (*first->allOrgPoints())[i].y, 1e-6) << i;
    }
  }
}

// A photo after another, even one of nearly the same face, gives the points
// it gives on its own: still images are not followed from run to run.
TEST_F(FrontEndOnPhotos, APhotoIsReadAsIfItCameAlone) {
  const cv::Mat bgr = cv::imread(facetest::photoPath("astronaut.png"), cv::IMREAD_COLOR);
  if (bgr.empty()) GTEST_SKIP();
  // The same photo moved by a pixel or two: the face overlaps the last one.
  cv::Mat moved;
  const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 2, 0, 1, 1);
  cv::warpAffine(bgr, moved, shift, bgr.size(), cv::INTER_NEAREST, cv::BORDER_REPLICATE);
  const auto first = facetest::imageOfMat(bgr), second = facetest::imageOfMat(moved);

  auto alone = LightFaceDetector::init();
  const auto want = facetest::widest(alone->runWithImage(second, true, 0, true));
  ASSERT_TRUE(want);
  auto after = LightFaceDetector::init();
  ASSERT_TRUE(facetest::widest(after->runWithImage(first, true, 0, true)));
  const auto got = facetest::widest(after->runWithImage(second, true, 0, true));
  ASSERT_TRUE(got);
  for (size_t i = 0; i < 106; ++i) {
    EXPECT_NEAR((*got->allOrgPoints())[i].x, (*want->allOrgPoints())[i].x, 1e-6) << i;
    EXPECT_NEAR((*got->allOrgPoints())[i].y, (*want->allOrgPoints())[i].y, 1e-6) << i;
  }
}

}  // namespace

// A photo with see-through pixels is drawn over a cleared bitmap: a clear
// picture after a face photo of the same size shows no face.
TEST_F(FrontEndOnPhotos, AClearPictureAfterAFacePhotoShowsNoFace) {
  const cv::Mat bgr = cv::imread(facetest::photoPath("astronaut.png"), cv::IMREAD_COLOR);
  if (bgr.empty()) GTEST_SKIP();
  cv::Mat rgba;
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  const cv::Mat clear = cv::Mat::zeros(rgba.size(), CV_8UC4);
  auto make = [](const cv::Mat& m) {
    return UIImage::imageWithCGImage(CGImageCreate(static_cast<size_t>(m.cols), static_cast<size_t>(m.rows), 8, 32,
                                                   m.step, CGColorSpaceCreateDeviceRGB(),
                                                   kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big,
                                                   CGDataProviderCreateWithData(m.data, m.step * m.rows)));
  };
  auto detector = LightFaceDetector::init();
  for (bool isRGBA : {true, false}) {
    SCOPED_TRACE(isRGBA ? "RGBA" : "BGRA");
    EXPECT_FALSE(detector->runWithImage(make(rgba), isRGBA, 0, true).empty());
    EXPECT_TRUE(detector->runWithImage(make(clear), isRGBA, 0, true).empty());
  }
}

// A camera buffer of another byte order is refused, however long it is fed;
// the same frame as B, G, R, A is followed.
TEST_F(FrontEndOnPhotos, OnlyBGRABuffersAreFollowed) {
  auto image = facetest::photo("astronaut.png");
  if (!image) GTEST_SKIP();
  CVPixelBufferRef bgra = QVUUtils::getPixelBuffer(image->CGImage());
  ASSERT_TRUE(bgra);
  const size_t w = CVPixelBufferGetWidth(bgra), h = CVPixelBufferGetHeight(bgra);
  CVPixelBufferRef rgba = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(nullptr, w, h, kCVPixelFormatType_32RGBA, nullptr, &rgba), kCVReturnSuccess);
  // The same pixels, R and B swapped into place.
  CVPixelBufferLockBaseAddress(rgba, 0);
  const auto* from = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(bgra));
  auto* to = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(rgba));
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      const uint8_t* s = from + y * CVPixelBufferGetBytesPerRow(bgra) + 4 * x;
      uint8_t* d = to + y * CVPixelBufferGetBytesPerRow(rgba) + 4 * x;
      d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
    }
  CVPixelBufferUnlockBaseAddress(rgba, 0);

  // The first frames start a detection on the worker; its faces come with a
  // later call, however long a loaded machine makes it.
  const auto feed = [](CVPixelBufferRef buffer, std::chrono::steady_clock::duration limit) {
    auto detector = LightFaceDetector::init();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < limit) {
      if (!detector->runWithBuffer(buffer, 0, true).empty()) return std::chrono::steady_clock::now() - start;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::chrono::steady_clock::duration::max();
  };
  const auto took = feed(bgra, std::chrono::seconds(30));
  ASSERT_NE(took, std::chrono::steady_clock::duration::max());
  EXPECT_EQ(feed(rgba, 3 * took + std::chrono::milliseconds(200)), std::chrono::steady_clock::duration::max());
  CVPixelBufferRelease(bgra);
  CVPixelBufferRelease(rgba);
}
