// The bundle's drawings for point-by-point tests, each drawn once: the
// tables probe the same images many times.
#pragma once

#include <map>
#include <string>

#include "tools/makeupmaterials/MakeupMaterials.h"

namespace {

// The drawing written under `file`, empty when the bundle has none.
const cv::Mat& drawn(const std::string& file) {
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

}  // namespace
