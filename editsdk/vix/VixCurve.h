// Tone curves from control points and polynomial curve fitting.
#pragma once

#include <cstdint>
#include <vector>

#include "editsdk/vix/VixMath.h"

namespace VixZT {

struct CurvePoint {
  int32_t x;
  int32_t y;
  bool operator<(const CurvePoint& o) const { return x < o.x; }
  bool operator==(const CurvePoint& o) const { return x == o.x; }
};

// Natural cubic spline through control points, sampled into 256 entries.
class VIX_EXPORT TCurve {
 public:
  TCurve();
  ~TCurve();
  TCurve(const TCurve&) = delete;
  TCurve& operator=(const TCurve&) = delete;

  void Reset();
  void Append(int32_t x, int32_t y);
  std::vector<double> SecondDerivative(const std::vector<CurvePoint>& points);
  void CaculateCurveExtend(int);
  void MakeCurve();
  const int32_t* output() const { return m_output; }

 private:
  std::vector<CurvePoint> m_points;
  uint8_t* m_table;
  int32_t m_channel = 0;
  int32_t m_output[256];
};

VIX_EXPORT void makeCurve(const PointT<int32_t>* points, int32_t count, uint8_t* lut);

class VIX_EXPORT VixBezierCurveFitting {
 public:
  // Least-squares polynomial over a chord-length parameter; returns the whole
  // part of the polyline length, or -1.
  int32_t BezierCurveFitting(const PointT<float>* points, int32_t count, float* cx, float* cy,
                             int32_t degree);
  int32_t BezierCurveFitting(const PointT<float>* points, int32_t count, PointT<float>* ctrl,
                             int32_t degree);
  void BezierInterpolation(const float* cx, const float* cy, PointT<float>* out, int32_t count,
                           int32_t degree);
  void BezierInterpolation(const PointT<float>* ctrl, PointT<float>* out, int32_t count,
                           int32_t degree);
};

}  // namespace VixZT
