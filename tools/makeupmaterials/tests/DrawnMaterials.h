// The bundle's drawings for point-by-point tests, each drawn once (the
// tables probe the same images many times), and the probes they take.
#pragma once

#include <algorithm>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tools/makeupmaterials/MakeupMaterials.h"

// The drawing written under `file`, empty when the bundle has none.
inline const cv::Mat& drawn(const std::string& file) {
  static std::map<std::string, cv::Mat> cache;
  auto it = cache.find(file);
  if (it == cache.end()) {
    cv::Mat image;
    for (const auto& m : makeupmaterials::materials())
      if (m.file == file) image = m.draw();
    it = cache.emplace(file, image).first;
  }
  return it->second;
}

// Where an image's left top sits on the template canvas: eye images at
// (551, 539) for "_r", (274, 538) for "_l"; the brow mask at (550, 468);
// the 3-D ones at (0, 0).
inline cv::Point anchorOf(const std::string& file) {
  if (file.rfind("eyebrow", 0) == 0) return {550, 468};
  if (file.find("_3d") != std::string::npos) return {0, 0};
  return file.find("_l.") != std::string::npos ? cv::Point(274, 538) : cv::Point(551, 539);
}

// The pixel at a template point of an image whose left top is `leftTop`.
inline cv::Vec4b pixel(const cv::Mat& image, cv::Point leftTop, cv::Point templatePoint) {
  const cv::Point at = templatePoint - leftTop;
  EXPECT_TRUE(cv::Rect(0, 0, image.cols, image.rows).contains(at)) << at;
  if (!cv::Rect(0, 0, image.cols, image.rows).contains(at)) return {};
  return image.at<cv::Vec4b>(at);
}

// ... of the drawing of `file`, at its anchor.
inline cv::Vec4b pixel(const std::string& file, cv::Point templatePoint) {
  SCOPED_TRACE(file);
  return pixel(drawn(file), anchorOf(file), templatePoint);
}

// Rows and columns (template coordinates) holding ink above `least`.
inline cv::Rect inkBox(const cv::Mat& image, cv::Point leftTop, int channel, int least = 64) {
  int x0 = image.cols, y0 = image.rows, x1 = -1, y1 = -1;
  for (int y = 0; y < image.rows; ++y)
    for (int x = 0; x < image.cols; ++x)
      if (image.at<cv::Vec4b>(y, x)[channel] > least) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  return x1 < 0 ? cv::Rect() : cv::Rect(x0 + leftTop.x, y0 + leftTop.y, x1 - x0 + 1, y1 - y0 + 1);
}

// One channel of a drawing at a template point, within [least, most].
struct Probe {
  const char* file;
  cv::Point point;  // on the template canvas
  int channel;      // 0 red, 1 green, 2 blue, 3 alpha
  int least, most;
  const char* what;
};

// Each probe, the drawing's left top given for its file by `leftTopOf`.
template <class LeftTopOf>
inline void checkProbes(const Probe* begin, const Probe* end, LeftTopOf leftTopOf) {
  for (const Probe* c = begin; c != end; ++c) {
    SCOPED_TRACE(std::string(c->file) + ": " + c->what);
    const cv::Mat image = drawn(c->file);
    const cv::Point at = c->point - leftTopOf(std::string(c->file));
    ASSERT_TRUE(cv::Rect(0, 0, image.cols, image.rows).contains(at)) << at;
    const int v = image.at<cv::Vec4b>(at)[c->channel];
    EXPECT_GE(v, c->least);
    EXPECT_LE(v, c->most);
  }
}

// ... every drawing's left top at `leftTop`.
inline void checkProbes(const Probe* begin, const Probe* end, cv::Point leftTop) {
  checkProbes(begin, end, [leftTop](const std::string&) { return leftTop; });
}

