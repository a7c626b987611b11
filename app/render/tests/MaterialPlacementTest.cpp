/*
 * Blends makeup images onto a flat-coloured canvas at fixed anchors and measures how much of each
 * image's ink falls near the feature it belongs to. A local lambda does both jobs for one image,
 * so every call adds to the same canvas, later images over earlier ones. The canvas is written out
 * only after the last image, with black dots at the eyes and mouth corners.
 */
#include "app/render/catalogue/RQFaceBeautyHelper.h"
#include "app/render/tests/RenderTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/gl/testing/GLTestHarness.h"

namespace {

// The suits' materials placed at their anchors on the 1107 × 1476 template
// face: each must cover its feature (eyes at (431, 618) and (660, 617), lips
// between (459, 870) and (644, 865)) and nothing far away. The composite is
// written for a look.
TEST(MaterialPlacement, SuitMaterialsSitOnTheirFeatures) {
  rendertest::useBuildBundle();
  RQFaceBeautyHelper c;
  cv::Mat canvas(1476, 1107, CV_8UC3, cv::Scalar(225, 205, 190));
  // Alpha (or red for masks) of each image at its anchor, summed per feature.
  auto place = [&](const std::string& file, cv::Point at, bool redIsAlpha, cv::Point2f feature, float radius) {
    SCOPED_TRACE(file);
    // IMREAD_UNCHANGED keeps the alpha channel; the Vec4b reads below need four 8-bit channels.
    const cv::Mat im = cv::imread(c.getResourcePath(file, ""), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(im.empty());
    double inside = 0, all = 0;
    for (int y = 0; y < im.rows; ++y)
      for (int x = 0; x < im.cols; ++x) {
        const cv::Vec4b p = im.at<cv::Vec4b>(y, x);
        const double a = (redIsAlpha ? p[2] : p[3]) / 255.0;
        const cv::Point q(at.x + x, at.y + y);
        // Ink past the right or bottom edge counts in neither sum. No check for negative positions
        // is needed, as every anchor is positive.
        if (a <= 0 || q.x >= canvas.cols || q.y >= canvas.rows) continue;
        all += a;
        if (cv::norm(cv::Point2f(q) - feature) < radius) inside += a;
        cv::Vec3b& d = canvas.at<cv::Vec3b>(q);
        const cv::Vec3b colour = redIsAlpha ? cv::Vec3b(60, 60, 230) : cv::Vec3b(p[0], p[1], p[2]);
        // Source-over blend: a mask red of 51 gives a = 0.2, so blue goes from 225 to 225 * 0.8 +
        // 60 * 0.2 = 192.
        for (int k = 0; k < 3; ++k) d[k] = cv::saturate_cast<uchar>(d[k] * (1 - a) + colour[k] * a);
      }
    // Guards the division below. A failed ASSERT leaves only the lambda, so the remaining images
    // are still placed.
    ASSERT_GT(all, 0);
    EXPECT_GT(inside / all, 0.9);
  };
  const cv::Point2f rightEye(660, 617), leftEye(431, 618), lips(551, 890);
  for (const char* pair : {"line_deer", "line_10", "line_08", "yanying_07", "yanying_02", "yanying_13"}) {
    place(std::string(pair) + "_r.pnga", {551, 539}, false, rightEye, 130);
    place(std::string(pair) + "_l.pnga", {274, 538}, false, leftEye, 130);
  }
  place("eyelash_0710_05_r.pnga", {551, 539}, false, rightEye, 130);
  place("eyebrow_mask.pnga", {550, 468}, true, {680, 540}, 120);
  place("lip_hl_f_wm_2_up.png", {430, 816}, false, lips, 110);
  place("lip_hl_f_wm_2_d.png", {430, 816}, false, lips, 110);
  place("blush_mask_tuoyuan.pnga", {144, 164}, true, {548, 760}, 300);
  place("shadow_b.pnga", {144, 164}, false, {548, 700}, 480);
  for (cv::Point p : {cv::Point(431, 618), cv::Point(660, 617), cv::Point(459, 870), cv::Point(644, 865)})
    cv::circle(canvas, p, 4, cv::Scalar(0, 0, 0), cv::FILLED);
  cv::imwrite(kalmora::gltest::outputPath("render/materials_on_template.png"), canvas);
}

}  // namespace
