// Small numeric and image helpers of the makeup engine: Lagrange fits, a
// polygon offset, filters on OpenCV matrices, component labelling, line and
// spline evaluation and smooth closed curves through polygons.
#pragma once

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

namespace QVMakeUpLab {

class MathUtility {
 public:
  // Over the knots 0..n (n is the last index).
  static float LagrangeInterpolation(const float* xs, const float* ys, int n, float x);
  static std::vector<float> LagrangePolyFit(std::vector<cv::Point_<float>>& points, std::vector<float>& xs);
  static std::vector<float> LagrangePolyFit(const float* interleaved, int count, std::vector<float>& xs);
  static float LagrangePolyFit(std::vector<cv::Point_<float>>& points, float x);
  // Each vertex moved along its bisector so that both sides move by distance.
  static std::vector<cv::Point_<int>> PolygonEdgeEx(std::vector<cv::Point_<int>>& polygon, float distance);
};

class DSPUtility {
 public:
  static unsigned char DeSaturation(unsigned char r, unsigned char g, unsigned char b);
  // 0 done, -1 refused (sigma below 0.1 or above 250; an empty source).
  static int GaussianBlur(cv::InputArray src, cv::OutputArray dst, float sigma);
  static int HighPass(cv::InputArray src, cv::OutputArray dst, float sigma);
  static int USM(cv::InputArray src, cv::OutputArray dst, float sigma, int threshold, int amount);
  static int Erode(cv::InputArray src, cv::OutputArray dst, float radius);
  static int GetThresholdRatio(cv::Mat& image, float ratio);
  static cv::Mat BwLabel(cv::Mat& image, int connectivity);
};

int find(int* parent, int label);
// Labels of an 8-bit image (non-zero is foreground), 4- or 8-connected,
// renumbered 1, 2, ...; returns the number of components.
int bwlabel(IplImage* image, int connectivity, int* labels);

// Value and derivatives up to order m at t of the interpolating polynomial of
// degree n in d dimensions; 1 when two knots coincide (output untouched).
int EvalLagrange(float t, int m, int n, int d, const float* control, const float* knots, float* out);
// The interpolating polynomial through the points, evaluated at x.
float EvalLagrange(std::vector<cv::Point_<float>>& points, float x);

// Fits a natural spline through points[first..last] (reversed unless
// forward) and appends its value at each query.
void CubicSpline(std::vector<cv::Point_<float>>& points, float, int first, int last, std::vector<double>& xs,
                 std::vector<double>& ys, bool forward);

// Height at x of the line through p1 and p2.
float LineInterop(cv::Point_<float>& p1, cv::Point_<float>& p2, float x, float y);

// Appends steps interior points and the end point of a cubic Bezier.
void curve4(std::vector<cv::Point_<int>>& out, double x1, double y1, double x2, double y2, double x3, double y3,
            double x4, double y4, int steps);

class BezierUtility {
 public:
  static void Bezier3XPoly(std::vector<cv::Point_<int>>& polygon, std::vector<cv::Point_<int>>& out,
                           std::vector<int>& steps, float smoothness);
  static void Bezier3XPolyEx(std::vector<cv::Point_<int>>& polygon, std::vector<cv::Point_<int>>& out, int steps);
};

}  // namespace QVMakeUpLab
