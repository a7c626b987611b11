// Grey levels read out of the engine's CPU images: a grey crop of a
// rectangle, sampled and logarithmic mean luminances, and the mean
// luminance of the inner part of a face box.
#pragma once

#include <opencv2/core.hpp>

#include "editsdk/makeuplab/MakeUpTypes.h"

namespace QVMakeUpLab {

// An owned byte image: height × stride bytes, not cleared when made.
struct MUImage {
  MUImage(int width, int height, int stride);
  ~MUImage();
  MUImage(const MUImage&) = delete;
  MUImage& operator=(const MUImage&) = delete;

  unsigned char* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

class CosmeticsUtil {
 public:
  // grey = the rectangle's (max + min) / 2 of red, green and blue (a grey
  // image is copied), rect.height × rect.width. The image's last column
  // and row are never read; pixels outside what is read are 0. A mode other
  // than 0, 1 or 2 leaves grey as it was.
  static void DesaturationROI(MakeUpImagePixelMode mode, const unsigned char* data, int width, int height,
                              int stride, const cv::Rect& rect, cv::Mat& grey);
  // Mean grey on a grid of at most n samples along the longer side; 0 when
  // there is nothing to sample.
  static unsigned char AvgLuminace(cv::Mat& grey, int n);
  // exp(mean of ln(v + 1)) − 1 over all bytes, or over those whose mask
  // byte is set; 0 when there are none.
  static float AvgLuminace(const unsigned char* data, int width, int height);
  static float AvgLuminace(const unsigned char* data, int width, int height, const unsigned char* mask);
  // Mean luminance of the central 80 % × 65 % of the face rectangle, on a
  // grid of at most 150 samples along its longer side; rows of exactly
  // width pixels. 0 for an unknown mode or nothing to sample.
  static unsigned char FaceAvgLuminaceROI(MakeUpImagePixelMode mode, const unsigned char* data, int width,
                                          int height, const cv::Rect& face);
};

}  // namespace QVMakeUpLab
