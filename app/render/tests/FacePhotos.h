// Cached photos with their 106 landmarks, moved onto other canvases, for
// the render tests that take the edit road on faces unlike the crop.
#pragma once

#include "app/render/tests/RenderTestSupport.h"
#include "platform/foundation/Value.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

struct Face {
  cv::Mat rgba;                     // the photo
  std::vector<cv::Point2f> points;  // 106 landmarks in pixels
};

// A photo of the cache and its landmarks from testdata/faces; empty when
// either is missing.
Face loadFace(const std::string& photo, const std::string& json) {
  Face f;
  const cv::Mat bgr = cv::imread(std::string(KALMORA_CACHE_DIR) + "/photos/" + photo, cv::IMREAD_COLOR);
  std::ifstream in(std::string(KALMORA_TESTDATA) + "/faces/" + json);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = NSJSONSerialization::JSONObjectWithString(text);
  if (bgr.empty() || !parsed) return f;
  cv::cvtColor(bgr, f.rgba, cv::COLOR_BGR2RGBA);
  for (const Value& p : (*parsed)["points"].array())
    f.points.emplace_back(float(p.objectAtIndex(0)->doubleValue()), float(p.objectAtIndex(1)->doubleValue()));
  return f;
}

// The photo moved by an affine map onto a canvas of the given size, the
// landmarks with it; the canvas outside the photo is a plain wall.
Face warp(const Face& f, const cv::Mat& affine, cv::Size size) {
  Face out;
  cv::warpAffine(f.rgba, out.rgba, affine, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                 cv::Scalar(170, 182, 196, 255));
  cv::transform(f.points, out.points, affine);
  return out;
}

cv::Mat rgbaOf(const std::shared_ptr<UIImage>& image) {
  const auto px = rendertest::pixelsOf(image);
  return cv::Mat(px.height, px.width, CV_8UC4, const_cast<uint8_t*>(px.pixels.data())).clone();
}

}  // namespace
