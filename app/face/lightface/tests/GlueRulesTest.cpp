// Rules of the library's glue that its own tests leave open: the timing
// log measures each line from its own Start, in milliseconds; a softmax of
// large scores does not overflow; a frame the networks cannot read gives
// nothing of the frame before it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/face/lightface/FaceBoxes.h"
#include "app/face/lightface/LightFace.h"
#include "app/face/lightface/TimeLogger.h"
#include "app/face/tests/FaceTestSupport.h"

namespace qvlf {
namespace {

double millisecondsOf(const std::string& text, const std::string& label) {
  const size_t at = text.find("> " + label + ": ");
  if (at == std::string::npos) return -1;
  return std::atof(text.c_str() + at + label.size() + 4);
}

TEST(TimeLoggerRules, EachLineTimesItsOwnStartInMilliseconds) {
  setenv("QVLF_CPP_MIN_VLOG_LEVEL", "1", 1);
  TimeLogger logger;
  unsetenv("QVLF_CPP_MIN_VLOG_LEVEL");
  FILE* f = std::tmpfile();
  ASSERT_TRUE(f);
  logger.setStream(f);
  logger.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  logger.Start();
  logger.Stop("inner");
  logger.Stop("outer");
  std::rewind(f);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f)) text += buf;
  std::fclose(f);
  const double inner = millisecondsOf(text, "inner"), outer = millisecondsOf(text, "outer");
  EXPECT_GE(inner, 0) << text;
  EXPECT_LT(inner, 50) << text;  // started after the sleep
  EXPECT_GE(outer, 100) << text;
  EXPECT_LT(outer, 1000) << text;  // milliseconds, not tenths of them
}

// Scores far from zero, as a network may give: the largest is taken out
// first, so none overflows.
TEST(BoxRules, SoftmaxOfLargeScores) {
  const struct {
    float in[2], out[2];
  } rows[] = {{{1000, 1000}, {0.5f, 0.5f}}, {{-1000, -1000}, {0.5f, 0.5f}}, {{200, 100}, {1, 0}}};
  for (const auto& r : rows) {
    float v[2] = {r.in[0], r.in[1]};
    SoftmaxInPlace(v, 2);
    EXPECT_NEAR(v[0], r.out[0], 1e-6) << r.in[0];
    EXPECT_NEAR(v[1], r.out[1], 1e-6) << r.in[0];
  }
}

class UnreadableFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!facetest::haveModels()) GTEST_SKIP() << "no face networks built in";
    bgra_ = facetest::bgraPhoto("astronaut.png");
    ASSERT_FALSE(bgra_.empty());
    ASSERT_TRUE(face_.Init({0.8f, 0.4f, 60, true, false}, 1));
  }
  cv::Mat bgra_;
  LightFace face_;
};

// A frame the networks cannot read (rows shorter than their pixels) gives no
// faces: nothing of the frame before it, whose pixels may be gone, is read
// in its place.
TEST_F(UnreadableFrames, GiveNoFacesOfTheFrameBefore) {
  {
    const cv::Mat before = bgra_.clone();
    const ImageInfo info{4, 0, static_cast<uint32_t>(before.cols), static_cast<uint32_t>(before.rows),
                         static_cast<uint32_t>(before.step), before.data};
    ASSERT_EQ(face_.Detect(info, 256, 0, 1).size(), 1u);
  }
  face_.ForgetFaces();
  ImageInfo short_rows{4, 0, static_cast<uint32_t>(bgra_.cols), static_cast<uint32_t>(bgra_.rows),
                       static_cast<uint32_t>(bgra_.cols * 4 - 1), bgra_.data};
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(face_.Detect(short_rows, 256, 0, 1).empty());
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace qvlf
