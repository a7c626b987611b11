#include "app/matting/tests/MattingTestUtil.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace matting_test {

MattingCase LoadPlant() {
  MattingCase c;
  cv::Mat bgr = cv::imread(kAlphamatDir + "/input_images/plant.jpg", cv::IMREAD_COLOR);
  cv::Mat tri = cv::imread(kAlphamatDir + "/trimaps/plant.png", cv::IMREAD_GRAYSCALE);
  cv::Mat gt = cv::imread(kAlphamatDir + "/output_mattes/plant_result.png", cv::IMREAD_GRAYSCALE);
  if (bgr.empty() || tri.empty() || gt.empty()) return c;
  cv::cvtColor(bgr, c.rgb, cv::COLOR_BGR2RGB);
  c.trimap = tri;
  c.truth = gt;
  return c;
}

MattingCase SyntheticComposite(int width, int height, int band) {
  MattingCase c;
  cv::Mat alpha(height, width, CV_32F);
  const double cx = width * 0.45, cy = height * 0.5, radius = std::min(width, height) * 0.3;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double d = std::hypot(x - cx, y - cy);
      double a = std::clamp((radius + 4.0 - d) / 8.0, 0.0, 1.0);  // 8 px soft rim
      const double sx = x - width * 0.8;                           // a feathered stripe
      a = std::max(a, std::clamp((6.0 - std::fabs(sx)) / 5.0, 0.0, 1.0) * 0.7);
      alpha.at<float>(y, x) = float(a);
    }
  }
  c.rgb.create(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double a = alpha.at<float>(y, x);
      // Foreground: warm with a gentle vertical ramp; backgrounds: blue left, green right.
      const double f[3] = {210.0, 120.0 + 40.0 * y / height, 60.0};
      const double bl[3] = {30.0, 60.0, 170.0}, br[3] = {40.0, 150.0, 70.0};
      const double* b = x < width / 2 ? bl : br;
      cv::Vec3b& px = c.rgb.at<cv::Vec3b>(y, x);
      for (int k = 0; k < 3; ++k) px[k] = cv::saturate_cast<uint8_t>(a * f[k] + (1.0 - a) * b[k]);
    }
  }
  alpha.convertTo(c.truth, CV_8U, 255.0);
  cv::Mat fg = c.truth == 255, bg = c.truth == 0;
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * band + 1, 2 * band + 1));
  cv::erode(fg, fg, kernel);
  cv::erode(bg, bg, kernel);
  c.trimap = cv::Mat(height, width, CV_8U, cv::Scalar(127));
  c.trimap.setTo(255, fg);
  c.trimap.setTo(0, bg);
  return c;
}

double Sad(const cv::Mat& alpha, const cv::Mat& truth, const cv::Mat& trimap, bool unknown_only) {
  double sum = 0.0;
  for (int y = 0; y < alpha.rows; ++y) {
    for (int x = 0; x < alpha.cols; ++x) {
      const uint8_t t = trimap.at<uint8_t>(y, x);
      if (unknown_only && (t == 0 || t == 255)) continue;
      sum += std::abs(int(alpha.at<uint8_t>(y, x)) - int(truth.at<uint8_t>(y, x))) / 255.0;
    }
  }
  return sum;
}

std::string WriteDebugPng(const std::string& name, const cv::Mat& img) {
  const std::filesystem::path dir = std::filesystem::path(KALMORA_BUILD_DIR) / "test-output" / "matting";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / name).string();
  cv::Mat out = img;
  if (img.channels() == 3) cv::cvtColor(img, out, cv::COLOR_RGB2BGR);
  cv::imwrite(path, out);
  return path;
}

}  // namespace matting_test
