// Masks, rectangles and tests of the mouth and eyes, from one face's grouped
// landmarks, for the cosmetic painters. Masks are 8-bit cv::Mat made for a
// rectangle at a scale (int(width × s) columns, int(height × s) rows, point
// (0, 0) at the rectangle's top-left); polygons are filled anti-aliased.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "editsdk/makeuplab/FaceFeatureAdapter.h"
#include "editsdk/makeuplab/MakeUpTypes.h"

namespace QVMakeUpLab {

class InterFaceMask {
 public:
  // Inner lips (landmarks 98, 102) further apart than half the lower lip's
  // thickness (102 to 93).
  static bool IsMouthOpen(FaceFeatureAdapter* face);
  // Lid gap above 0.15 of the eye's width.
  static bool IsEyeOpen(FaceFeatureAdapter* face, bool left);

  // The box of both outlines, grown by factor a along its longer side and b
  // along the other.
  static cv::Rect GetMouthRect(const std::vector<cv::Point_<int>>& upper, const std::vector<cv::Point_<int>>& lower,
                               float a, float b);
  static cv::Rect GetMouthROI(FaceFeatureAdapter* face);
  // The lips filled: one channel holds both, two channels the upper lip in
  // channel 0 and the lower lip in channel 1.
  static void GetMouthMask(cv::Rect& rect, FaceFeatureAdapter* face, bool twoChannels, cv::Mat& mask, float scale);
  // GetMouthMask blurred (and eroded when asked) in proportion to its size.
  static void GetMouthNormalMask(FaceFeatureAdapter* face, cv::Rect& rect, cv::Mat& mask, bool twoChannels,
                                 float scale, float blurFactor, bool erode, float erodeFactor);
  static void GetTeethMask(cv::Rect& rect, FaceFeatureAdapter* face, cv::Mat& mask, float scale);
  static void GetToothMask(FaceFeatureAdapter* face, cv::Rect& rect, cv::Mat& mask, float scale);
  // A rect-sized mask with the polygon (image pixels) filled with 255, or,
  // inverted, 255 around a polygon of 0.
  static void FillROI(const cv::Rect& rect, cv::Mat& mask, std::vector<cv::Point_<float>> points, bool invert);
  // Each of the width × height bytes through the tone curve of the points.
  static void RunPsCurve(unsigned char* data, int width, int height, const std::vector<cv::Point_<int>>& points,
                         bool invert);

  // Pixel-based lip masks over rect of the CPU image (rows of stride bytes).
  static void GetMouthLusterMask(MakeUpImagePixelMode mode, const unsigned char* data, int width, int height,
                                 int stride, const cv::Rect& rect, cv::Mat& mask);
  static void GetMouthMoistenMask(MakeUpImagePixelMode mode, const unsigned char* data, int width, int height,
                                  int stride, const cv::Rect& rect, cv::Mat& mask);
  static void GetMouthFogMask(MakeUpImagePixelMode mode, const unsigned char* data, int width, int height,
                              int stride, const cv::Rect& rect, cv::Vec<unsigned char, 4> colour, cv::Mat& mask);
  static int CalcMouthSuggestAlpha(unsigned char* data, int width, int height);
};

// The box of the points grown by s on both axes (see GetMouthRect).
cv::Rect GetScaleROI(const std::vector<cv::Point_<float>>& points, float s);

}  // namespace QVMakeUpLab
