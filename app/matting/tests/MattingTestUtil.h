#pragma once
// Fixtures shared by the matting tests: the alphamat example that opencv-doc
// ships, a synthetic composite with a known alpha, and small image helpers.
#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace matting_test {

inline const std::string kAlphamatDir = "/usr/share/doc/opencv-doc/examples/alphamat";

struct MattingCase {
  cv::Mat rgb;     // CV_8UC3, R, G, B order
  cv::Mat trimap;  // CV_8UC1: 0, 255, anything else unknown
  cv::Mat truth;   // CV_8UC1 expected alpha
};

// The "plant" photo, trimap and reference matte; empty when absent.
MattingCase LoadPlant();

// A known alpha (a soft disc plus a feathered stripe) laid over a background
// whose left and right halves differ, with a trimap that marks the soft band
// (widened by band px) as unknown.
MattingCase SyntheticComposite(int width, int height, int band);

// Sum of absolute differences on a 0..1 scale, over the pixels of the trimap
// that are unknown (or over all pixels when unknown_only is false).
double Sad(const cv::Mat& alpha, const cv::Mat& truth, const cv::Mat& trimap, bool unknown_only);

// Writes a PNG under the build tree for looking at; returns its path.
std::string WriteDebugPng(const std::string& name, const cv::Mat& img);

}  // namespace matting_test
