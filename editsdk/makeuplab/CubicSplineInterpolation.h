// Natural cubic spline through samples with strictly increasing x. Messages
// go to standard output, one line each.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

namespace QVMakeUpLab {

struct CubicSplineCoeffs {
  explicit CubicSplineCoeffs(int count) : a(count, 0.0), b(count, 0.0), c(count, 0.0), d(count, 0.0) {}
  std::vector<double> a, b, c, d;
};

class CubicSplineInterpolation {
 public:
  CubicSplineInterpolation() = default;
  ~CubicSplineInterpolation() = default;

  // A new coefficient record for n - 1 intervals into coeffs (the caller
  // deletes it); mode 0 is the natural spline, filter 1 median-filters y.
  // Fewer than 2 samples, or x not strictly increasing, are refused before
  // anything is made.
  void calCubicSplineCoeffs(std::vector<double>& x, std::vector<double>& y, CubicSplineCoeffs*& coeffs, int mode,
                            int filter);
  void cubicSplineInterpolation2(CubicSplineCoeffs*& coeffs, std::vector<double>& x, double value, double& out);
  void cubicSplineInterpolation(CubicSplineCoeffs*& coeffs, std::vector<double>& x, std::vector<double>& outX,
                                std::vector<double>& outY, double step);
  int calInterpolationIndex(double value, std::vector<double>& x);
  bool caltridiagonalMatrices(cv::Mat_<double>& sub, cv::Mat_<double>& diag, cv::Mat_<double>& super,
                              cv::Mat_<double>& rhs, cv::Mat_<double>& x);
  void cubicMedianFilter(std::vector<double>& values, int window);
  double cubicSort(std::vector<double>& values);
};

}  // namespace QVMakeUpLab
