// The front end on images too small or thin for the detector, on odd
// rotations, and on runs from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/face/LightFaceDetector.h"
#include "app/face/QVUUtils.h"
#include "app/face/tests/FaceTestSupport.h"
#include "opencv2/imgcodecs.hpp"

namespace {

TEST(FrontEndBadInput, TinyAndThinImagesGiveNoFaces) {
  auto detector = LightFaceDetector::init();
  const cv::Size sizes[] = {{1, 1}, {2, 2}, {1, 5000}, {5000, 1}, {31, 4000}};
  for (const cv::Size& s : sizes) {
    SCOPED_TRACE(testing::Message() << s);
    auto image = facetest::imageOfMat(cv::Mat(s, CV_8UC3, cv::Scalar(90, 120, 200)));
    ASSERT_TRUE(image);
    for (int64_t rotation : {0, 90, 180, 270, 45})
      for (bool rgba : {true, false}) {
        const auto faces = detector->runWithImage(image, rgba, rotation, rotation == 90);
        EXPECT_TRUE(faces.empty()) << rotation;
      }
    CVPixelBufferRef buffer = QVUUtils::getPixelBuffer(image->CGImage());
    ASSERT_TRUE(buffer);
    for (int64_t rotation : {0, 90, 180, 270}) EXPECT_TRUE(detector->runWithBuffer(buffer, rotation, false).empty());
    CVPixelBufferRelease(buffer);
  }
  EXPECT_TRUE(detector->runWithBuffer(nullptr, 0, false).empty());
}

// Runs from several threads are taken one at a time: every still image
// starts afresh, so each gives the face a lone run gives, while a camera
// buffer is followed on another thread.
TEST(FrontEndBadInput, RunsFromSeveralThreadsAtOnce) {
  if (!facetest::haveModels()) GTEST_SKIP() << "no face networks built in";
  auto image = facetest::photo("astronaut.png");
  if (!image) GTEST_SKIP() << "astronaut.png is not available";
  auto detector = LightFaceDetector::init();
  const auto alone = detector->runWithImage(image, true, 0, true);
  ASSERT_EQ(alone.size(), 1u);
  const CGRect expected = alone[0]->faceRect();
  CVPixelBufferRef buffer = QVUUtils::getPixelBuffer(image->CGImage());
  ASSERT_TRUE(buffer);
  std::atomic<int> wrong{0}, done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 4; ++i) {
        const auto faces = detector->runWithImage(image, true, 0, true);
        if (faces.size() != 1 || std::fabs(faces[0]->faceRect().origin.x - expected.origin.x) > 0.01 ||
            std::fabs(faces[0]->faceRect().size.width - expected.size.width) > 0.01 ||
            faces[0]->allOrgPoints()->size() != 106)
          ++wrong;
      }
      ++done;
    });
  threads.emplace_back([&] {
    while (done.load() < 3) detector->runWithBuffer(buffer, 0, true);
  });
  for (auto& t : threads) t.join();
  CVPixelBufferRelease(buffer);
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
