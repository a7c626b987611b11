// The edit screen's one-inch crop of the 512 astronaut, shared by the render
// goldens and the render bench: 246 × 335 from x = 100, scaled to
// 1100 × 1500, with the 106 landmarks as fractions of the crop.
#pragma once

#include "platform/foundation/Value.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace oneinch {

constexpr int kLeft = 100, kW = 246, kH = 335;

// 212 numbers, or none when the fixture cannot be read.
inline std::vector<double> landmarks(const std::string& testdata) {
  std::ifstream in(testdata + "/faces/astronaut_106.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto json = NSJSONSerialization::JSONObjectWithString(text);
  std::vector<double> out;
  if (!json) return out;
  for (const Value& p : (*json)["points"].array()) {
    out.push_back((p.objectAtIndex(0)->doubleValue() - kLeft) / kW);
    out.push_back(p.objectAtIndex(1)->doubleValue() / kH);
  }
  return out;
}

// RGBA at 1100 × 1500, empty when the photo is not installed.
inline cv::Mat photoRGBA(const std::string& cacheDir) {
  cv::Mat bgr = cv::imread(cacheDir + "/photos/astronaut.png", cv::IMREAD_COLOR);
  if (bgr.empty()) return {};
  cv::Mat rgba, big;
  cv::cvtColor(bgr(cv::Rect(kLeft, 0, kW, kH)), rgba, cv::COLOR_BGR2RGBA);
  cv::resize(rgba, big, cv::Size(1100, 1500), 0, 0, cv::INTER_CUBIC);
  return big;
}

}  // namespace oneinch
