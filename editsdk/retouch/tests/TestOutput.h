// Where retouch tests leave their before/after pictures for a look.
#pragma once

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <string>

namespace testout {

inline std::string dir() {
  const std::string d = std::string(KALMORA_BUILD_DIR) + "/test-output/retouch";
  std::filesystem::create_directories(d);
  return d;
}

// rgba: R G B A bytes; written as an ordinary PNG without the alpha.
inline void writeRgba(const std::string& name, const cv::Mat& rgba) {
  cv::Mat bgr;
  cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
  cv::imwrite(dir() + "/" + name, bgr);
}

}  // namespace testout
