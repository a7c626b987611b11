#pragma once
// Fixtures shared by the matting tests: the alphamat example that opencv-doc
// ships, a synthetic composite with a known alpha, and small image helpers.
#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/matting/DeepMaskEngine.h"
#include "platform/graphics/UIImage.h"

#include <array>
#include <functional>
#include <memory>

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

// The wrapper's network configuration over a stand-in network of side x side
// input: a 1 x 1 convolution whose person channel is (R + 0.5) / 255 of the
// photo (the input normalisation undone), so a photo's R bytes come back as
// the probability bytes. A failing one adds an operator that refuses to run.
qvdm::NetConfig FakeNetConfig(int side, bool failing = false);

// An opaque-or-not image of scale 1 from straight R, G, B, A per pixel.
using Rgba = std::array<uint8_t, 4>;
std::shared_ptr<UIImage> MakeImage(int w, int h, const std::function<Rgba(int x, int y)>& pixel,
                                   UIImageOrientation orientation = UIImageOrientationUp);
// The stored pixels of an image drawn into premultiplied RGBA at its CGImage size.
struct Pixels {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  Rgba at(int x, int y) const {
    const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};
Pixels PixelsOf(const std::shared_ptr<UIImage>& image);
// A photo of the cache folder filled by scripts/setup ("astronaut.png", …); nullptr when missing.
std::shared_ptr<UIImage> CachedPhoto(const std::string& name);
// Writes an image as PNG under build/test-output/matting; returns its path.
std::string WriteDebugImage(const std::string& name, const std::shared_ptr<UIImage>& image);

// Writes a PNG under the build tree for looking at; returns its path.
std::string WriteDebugPng(const std::string& name, const cv::Mat& img);

}  // namespace matting_test
