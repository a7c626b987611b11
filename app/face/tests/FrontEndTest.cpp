// The front end's own rules: rotation codes, the conversion of a library
// record, the lazy numbers, pixel buffers and a failed start.
#include <gtest/gtest.h>

#include <cmath>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/face/LightFaceDetector.h"
#include "app/face/QVUUtils.h"
#include "app/face/lightface/FaceDetector.h"
#include "app/face/lightface/LightFace.h"
#include "app/face/lightface/ModelLoader.h"
#include "app/face/tests/FaceTestSupport.h"

namespace {

TEST(FrontEnd, RotationTable) {
  const struct {
    int64_t rotation;
    int32_t still_front, still_back, buffer_front, buffer_back;
  } rows[] = {{0, 0, 0, 0, 2}, {90, 3, 1, 3, 3}, {180, 2, 2, 2, 0}, {270, 1, 3, 1, 1}, {45, 0, 0, 3, 3}, {-90, 0, 0, 3, 3}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.rotation);
    EXPECT_EQ(LightFaceDetector::rotationCode(r.rotation, true, false), r.still_front);
    EXPECT_EQ(LightFaceDetector::rotationCode(r.rotation, false, false), r.still_back);
    EXPECT_EQ(LightFaceDetector::rotationCode(r.rotation, true, true), r.buffer_front);
    EXPECT_EQ(LightFaceDetector::rotationCode(r.rotation, false, true), r.buffer_back);
  }
  const struct {
    int32_t code;
    CGPoint out;
  } maps[] = {{0, {0.2, 0.7}}, {1, {0.3, 0.2}}, {2, {0.8, 0.3}}, {3, {0.7, 0.8}}, {7, {0.2, 0.7}}};
  for (const auto& m : maps) {
    const CGPoint p = LightFaceDetector::tranforomPointToFacePlus({0.2, 0.7}, m.code);
    EXPECT_NEAR(p.x, m.out.x, 1e-12) << m.code;
    EXPECT_NEAR(p.y, m.out.y, 1e-12) << m.code;
  }
}

LightFaceItem item() {
  LightFaceItem it;
  it.x1 = 10, it.y1 = 20, it.x2 = 110, it.y2 = 170;
  it.score = 0.95f;
  it.id = 4;
  for (int k = 0; k < 106; ++k) it.landmarks[k] = {static_cast<float>(k), static_cast<float>(2 * k)};
  return it;
}

TEST(FrontEnd, RecordsFromLibraryItems) {
  auto detector = std::make_shared<LightFaceDetector>();  // no library needed to convert
  LightFaceItem it = item();
  it.yaw = -60, it.roll = 30, it.pitch = 10;
  auto f = detector->transformResult(it, CGSizeMake(400, 300), true, 0, false);
  EXPECT_FLOAT_EQ(static_cast<float>(f->faceState()->headYaw()), 0.7f);
  EXPECT_NEAR(f->faceState()->headRoll(), -30 * M_PI / 180, 1e-6);
  EXPECT_NEAR(f->faceState()->headPitch(), 10 * M_PI / 180, 1e-6);
  EXPECT_EQ(f->faceId(), 4);
  EXPECT_FLOAT_EQ(f->confidence(), 0.95f);
  EXPECT_EQ(f->faceRect().size.width, 100);
  EXPECT_EQ(f->faceRect().size.height, 150);
  EXPECT_EQ(f->allSmoothPoints(), f->allOrgPoints());
  EXPECT_DOUBLE_EQ((*f->allOrgPoints())[3].x, 3.0 / 400);
  EXPECT_DOUBLE_EQ((*f->allOrgPoints())[3].y, 6.0 / 300);

  it.yaw = 20;
  f = detector->transformResult(it, CGSizeMake(400, 300), true, 0, false);
  EXPECT_NEAR(f->faceState()->headYaw(), -0.349, 5e-4);
  // Code 2: roll 30 → 150°, roll −30 → −150°.
  it.roll = 30;
  EXPECT_NEAR(detector->transformResult(it, CGSizeMake(400, 300), true, 2, false)->faceState()->headRoll(),
              150 * M_PI / 180, 1e-6);
  it.roll = -30;
  EXPECT_NEAR(detector->transformResult(it, CGSizeMake(400, 300), true, 2, false)->faceState()->headRoll(),
              -150 * M_PI / 180, 1e-6);
  // A still image at code 1: points over (height, width), then (1 − y, x).
  f = detector->transformResult(item(), CGSizeMake(400, 300), false, 1, false);
  EXPECT_NEAR((*f->allOrgPoints())[3].x, 1 - 6.0 / 400, 1e-7);
  EXPECT_NEAR((*f->allOrgPoints())[3].y, 3.0 / 300, 1e-7);
}

// The library's roll turned into the upright photo's at the quarter turns:
// at code 3 90° less the library's, at code 1 the library's less 90° (codes
// 0 and 2 are checked above).
TEST(FrontEnd, RollAtTheQuarterTurns) {
  auto detector = std::make_shared<LightFaceDetector>();
  const struct {
    int32_t code;
    float roll, upright;  // degrees
  } rows[] = {{3, 30, 60}, {3, -30, 120}, {3, 0, 90}, {1, 30, -60}, {1, -30, -120}, {1, 0, -90}};
  for (const auto& r : rows) {
    LightFaceItem it = item();
    it.roll = r.roll;
    const double roll = detector->transformResult(it, CGSizeMake(400, 300), true, r.code, false)->faceState()->headRoll();
    EXPECT_NEAR(roll, r.upright * M_PI / 180, 1e-6) << "code " << r.code << " roll " << r.roll;
  }
}

// The library's yaw, in degrees and turned the other way, is clamped to
// ±0.7 radians (about ±40.1°) at both ends.
TEST(FrontEnd, YawIsMirroredAndClampedAtBothEnds) {
  auto detector = std::make_shared<LightFaceDetector>();
  const struct {
    float yaw;    // the library's, degrees
    double want;  // radians
  } rows[] = {{-60, 0.7}, {60, -0.7}, {-40, 40 * M_PI / 180}, {40, -40 * M_PI / 180}, {0, 0}};
  for (const auto& r : rows) {
    LightFaceItem it = item();
    it.yaw = r.yaw;
    EXPECT_NEAR(detector->transformResult(it, CGSizeMake(400, 300), true, 0, false)->faceState()->headYaw(), r.want,
                1e-6)
        << r.yaw;
  }
}

// Key point 3 at (3, 6) in the library's pixels: a still image is measured
// across its height first at the odd codes, a buffer (given as height ×
// width) at the even ones; then the point is turned by the code.
TEST(FrontEnd, PointsAreNormalisedBySidesPerCodeThenTurned) {
  auto detector = std::make_shared<LightFaceDetector>();
  const struct {
    int32_t code;
    bool buffer;
    CGPoint want;
  } rows[] = {
      {0, false, {3.0 / 400, 6.0 / 300}},          {1, false, {1 - 6.0 / 400, 3.0 / 300}},
      {2, false, {1 - 3.0 / 400, 1 - 6.0 / 300}},  {3, false, {6.0 / 400, 1 - 3.0 / 300}},
      {0, true, {3.0 / 400, 6.0 / 300}},           {1, true, {1 - 6.0 / 400, 3.0 / 300}},
      {2, true, {1 - 3.0 / 400, 1 - 6.0 / 300}},   {3, true, {6.0 / 400, 1 - 3.0 / 300}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.code) + (r.buffer ? " buffer" : " still"));
    // A still image's own size; a buffer's upright one, its sides crossed.
    const CGSize size = r.buffer ? CGSizeMake(300, 400) : CGSizeMake(400, 300);
    const auto f = detector->transformResult(item(), size, false, r.code, r.buffer);
    EXPECT_NEAR((*f->allOrgPoints())[3].x, r.want.x, 1e-7);
    EXPECT_NEAR((*f->allOrgPoints())[3].y, r.want.y, 1e-7);
  }
}

// The app's detector keeps faces scored above 0.8, merges boxes that overlap
// by 0.4 or more, and detects afresh every 60 frames of a stream.
TEST(FrontEnd, DetectorSettings) {
  auto detector = LightFaceDetector::init();
  auto* inner = static_cast<qvlf::LightFace*>(detector->detector())->inner();
  ASSERT_TRUE(inner->detector);
  EXPECT_FLOAT_EQ(inner->detector->score_threshold, 0.8f);
  EXPECT_FLOAT_EQ(inner->detector->nms_threshold, 0.4f);
  EXPECT_EQ(inner->detect_interval, 60u);
}

TEST(FrontEnd, PointNumbersAreBuiltOnceAndKept) {
  auto f = QVUFaceFeature::initWithImageSize(CGSizeMake(10, 10));
  const auto empty = f->allOrgPointNumbers();
  f->setAllOrgPoints(std::make_shared<QVUPointList>(QVUPointList{{1, 2}, {3, 4}}));
  EXPECT_TRUE(f->allOrgPointNumbers()->empty());  // read before the points arrived
  f->setAllOrgPointNumbers(nullptr);
  const auto numbers = f->allOrgPointNumbers();
  EXPECT_EQ(*numbers, (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(f->allOrgPointNumbers(), numbers);  // the same list object
}

TEST(FrontEnd, PixelBuffers) {
  // Only packed B, G, R, A is taken.
  CVPixelBufferRef rgba = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(nullptr, 64, 48, kCVPixelFormatType_32RGBA, nullptr, &rgba), kCVReturnSuccess);
  EXPECT_TRUE(LightFaceDetector::sharedInstance()->runWithBuffer(rgba, 0, false).empty());
  CVPixelBufferRelease(rgba);
  // getPixelBuffer writes the bytes in the order it declares.
  const uint8_t red[4] = {255, 0, 0, 255};
  CGImageRef cg = CGImageCreate(1, 1, 8, 32, 4, CGColorSpaceCreateDeviceRGB(),
                                kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big,
                                CGDataProviderCreateWithData(red, 4));
  CVPixelBufferRef b = QVUUtils::getPixelBuffer(cg);
  ASSERT_TRUE(b);
  EXPECT_EQ(CVPixelBufferGetPixelFormatType(b), kCVPixelFormatType_32BGRA);
  const auto* px = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(b));
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[2], 255);
  EXPECT_EQ(px[3], 255);
  CVPixelBufferRelease(b);
}

// A buffer 1280 × 720 at rotation 0 from the back camera: code 2, and the
// record's image size is (720, 1280).
TEST(FrontEnd, BufferRecordsTakeTheHeightFirst) {
  auto detector = std::make_shared<LightFaceDetector>();
  EXPECT_EQ(LightFaceDetector::rotationCode(0, false, true), 2);
  auto f = detector->transformResult(item(), CGSizeMake(720, 1280), false, 2, true);
  EXPECT_EQ(f->imageSize().width, 720);
  EXPECT_EQ(f->imageSize().height, 1280);
  // Even code on a buffer: x over the size's height (the buffer's width).
  EXPECT_NEAR((*f->allOrgPoints())[3].x, 1 - 3.0 / 1280, 1e-7);
}

// A stream frame of the footballer photo (548 × 342), back camera at 180°, so
// code 0: the record's size is the buffer's height first, and its points,
// over the buffer's own sides, sit on the face the library found.
TEST(FrontEnd, AStreamRecordIsSizedHeightFirstAndItsPointsFitTheBuffer) {
  auto image = facetest::photo("messi5.jpg");
  if (!image) GTEST_SKIP();
  CVPixelBufferRef buffer = QVUUtils::getPixelBuffer(image->CGImage());
  ASSERT_TRUE(buffer);
  const double w = static_cast<double>(CVPixelBufferGetWidth(buffer)), h = static_cast<double>(CVPixelBufferGetHeight(buffer));
  ASSERT_EQ(LightFaceDetector::rotationCode(180, false, true), 0);
  auto detector = LightFaceDetector::init();
  // The first frame starts a detection on the worker; the first call after it
  // has finished takes its faces, however long a loaded machine makes it.
  std::vector<std::shared_ptr<QVUFaceFeature>> faces;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (faces.empty() && std::chrono::steady_clock::now() < deadline) {
    faces = detector->runWithBuffer(buffer, 180, false);
    if (faces.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  CVPixelBufferRelease(buffer);
  const auto face = facetest::widest(faces);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->imageSize().width, h);
  EXPECT_EQ(face->imageSize().height, w);
  const CGRect r = face->faceRect();
  double mx = 0, my = 0;
  for (const CGPoint& p : *face->allOrgPoints()) mx += p.x / 106, my += p.y / 106;
  EXPECT_NEAR(mx, (r.origin.x + r.size.width / 2) / w, 0.05);
  EXPECT_NEAR(my, (r.origin.y + r.size.height / 2) / h, 0.05);
}

TEST(FrontEnd, AFailedStartGivesNoFacesAndSaysSoOnce) {
  const std::vector<uint8_t> damaged = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto old = qvlf::ReplaceEmbeddedModel(qvlf::EmbeddedModelKind::kDetection,
                                              {damaged.data(), static_cast<uint32_t>(damaged.size())});
  ::testing::internal::CaptureStderr();
  auto detector = LightFaceDetector::init();
  const std::string said = ::testing::internal::GetCapturedStderr();
  qvlf::ReplaceEmbeddedModel(qvlf::EmbeddedModelKind::kDetection, old);
  EXPECT_EQ(said, "Failed to init DeepDetection.");
  auto image = facetest::photo("astronaut.png");
  if (!image) GTEST_SKIP();
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(detector->runWithImage(image, true, 0, true).empty());
  EXPECT_TRUE(detector->runWithImage(image, false, 0, true).empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(detector->runWithImage(nullptr, true, 0, true).empty());
}

}  // namespace
