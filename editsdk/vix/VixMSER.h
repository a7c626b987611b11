// Maximally stable extremal regions of a gray image.
#pragma once

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

#include "editsdk/vix/VixComdef.h"

class MSER_Implzt;

namespace VixZT {

class VIX_EXPORT MSER {
 public:
  MSER(int32_t delta, int32_t minArea, int32_t maxArea, double maxVariation, double minDiversity,
       int32_t maxEvolution, double areaThreshold, double minMargin, int32_t edgeBlurSize);
  ~MSER();
  MSER(const MSER&) = delete;
  MSER& operator=(const MSER&) = delete;

  // Clears both outputs, then fills them: dark regions first, then bright.
  // Throws cv::Exception for images other than 8-bit with 1, 3 or 4 channels.
  void detectRegions(const cv::_InputArray& image, std::vector<std::vector<cv::Point>>& regions,
                     std::vector<cv::Rect>& boxes);
  void detect(const cv::_InputArray& image, std::vector<cv::KeyPoint>& keypoints,
              const cv::_InputArray& mask);

 private:
  MSER_Implzt* m_impl;
};

}  // namespace VixZT
