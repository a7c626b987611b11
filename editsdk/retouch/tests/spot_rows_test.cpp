// The detector's image rows by their step: rows of three-byte pixels stepped
// exactly by their width read as packed ones; a step shorter than the
// pixels of a row is refused.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "editsdk/retouch/FacialMask.h"
#include "editsdk/retouch/MKXSkinProMgr.h"
#include "editsdk/retouch/orvixSpotDetect.h"
#include "editsdk/retouch/tests/SyntheticFace.h"

namespace {

// Runs the spot detector on one synthetic face with two painted dark discs, first with a step of 0
// for a reference count, then with explicit steps whose return values are compared. Every run goes
// through one lambda that builds its own masks, so marks left by one cannot reach the next.
TEST(SpotRows, AnImageStepIsTakenDownToItsPixelsAndNoFurther) {
  static const synth::Face f = synth::drawFace(480, 600);
  keyPts_t keyPoints;
  MKX::MKXSkinProMgr::fFacialPoints2keyPts106(keyPoints, f.points);
  const cv::Size half((f.rgba.cols + 1) / 2, (f.rgba.rows + 1) / 2);
  cv::Mat rgb;
  // The discs go on this copy alone; f.rgba stays unpainted, which suffices for a case that
  // expects refusal.
  cv::cvtColor(f.rgba, rgb, cv::COLOR_RGBA2RGB);
  // Dark discs on both cheeks, for the detector to find.
  const cv::Point cheeks[] = {{f.box.x + f.box.width / 4, f.box.y + f.box.height / 2},
                              {f.box.x + 3 * f.box.width / 4, f.box.y + f.box.height / 2}};
  for (const auto& at : cheeks) {
    const cv::Vec3b skin = rgb.at<cv::Vec3b>(at);
    cv::circle(rgb, at, 3, cv::Scalar(skin[0] * 0.6, skin[1] * 0.6, skin[2] * 0.6), cv::FILLED, cv::LINE_AA);
  }
  auto detect = [&](const cv::Mat& image, uint32_t format, int32_t step) {
    cv::Mat mask(image.size(), CV_8U, cv::Scalar(9)), skin = cv::Mat::zeros(half, CV_8U);
    // The map is half size, so the centre is halved and the half-axes are a quarter of the box:
    // 200 wide gives 50.
    cv::ellipse(skin, cv::Point(f.box.x + f.box.width / 2, f.box.y + f.box.height / 2) / 2,
                cv::Size(f.box.width / 4, f.box.height / 4), 0, 0, 360, cv::Scalar(230), cv::FILLED);
    cv::Mat feature(half, CV_8U, cv::Scalar(255));
    facialFeaturesMask(feature, keyPoints);
    VIXIMAGE_T desc{format, image.cols, image.rows, {image.data, nullptr, nullptr, nullptr}, {step, 0, 0, 0}};
    VixImg img(desc);
    VixImg m(VIX_FMT_GRAY, uint32_t(mask.cols), uint32_t(mask.rows), mask.data);
    VixImg s(VIX_FMT_GRAY, uint32_t(skin.cols), uint32_t(skin.rows), skin.data);
    VixImg fm(VIX_FMT_GRAY, uint32_t(feature.cols), uint32_t(feature.rows), feature.data);
    return orvixSpotDetect(&img, &m, &s, &fm, keyPoints, 50, 4.0f, 6, 1.0f, false);
  };
  const int32_t packed = detect(rgb, VIX_FMT_RGB, 0);
  // With a reference of 0, the equal-count cases would pass even if nothing were detected.
  ASSERT_GT(packed, 0);
  cv::Mat bgr;
  cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
  // At 480 pixels wide, three-byte rows need 1440 bytes, so 1439 must give -1; RGBA needs 1920, so
  // 1919 must too.
  struct Case {
    const char* what;
    const cv::Mat& image;
    uint32_t format;
    int32_t step;
    int32_t result;
  } cases[] = {
      {"RGB stepped by its width", rgb, VIX_FMT_RGB, rgb.cols * 3, packed},
      {"BGR stepped by its width", bgr, VIX_FMT_BGR, bgr.cols * 3, packed},
      {"RGB stepped a byte short", rgb, VIX_FMT_RGB, rgb.cols * 3 - 1, -1},
      {"RGBA stepped a byte short", f.rgba, VIX_FMT_RGBA, f.rgba.cols * 4 - 1, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(detect(c.image, c.format, c.step), c.result) << c.what;
}

}  // namespace
