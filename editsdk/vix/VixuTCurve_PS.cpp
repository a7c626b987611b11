#include <algorithm>

#include "editsdk/vix/VixCurve.h"
#include "editsdk/vix/NaturalSpline.h"

namespace VixZT {

TCurve::TCurve() : m_table(new uint8_t[256]) { Reset(); }

TCurve::~TCurve() { delete[] m_table; }

void TCurve::Reset() {
  for (int i = 0; i < 256; ++i) {
    m_table[i] = static_cast<uint8_t>(i);
    m_output[i] = i;
  }
  m_points.clear();
}

void TCurve::Append(int32_t x, int32_t y) {
  m_points.push_back({std::clamp(x, 0, 255), std::clamp(y, 0, 255)});
}

std::vector<double> TCurve::SecondDerivative(const std::vector<CurvePoint>& p) {
  return VixZT::NaturalSplineSecondDerivatives(p);
}

void TCurve::CaculateCurveExtend(int) {
  std::vector<CurvePoint> pts = m_points;
  std::stable_sort(pts.begin(), pts.end());
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  const std::vector<double> y2 = SecondDerivative(pts);
  for (int x = 0; x < pts.front().x; ++x) m_table[x] = static_cast<uint8_t>(pts.front().y);
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const CurvePoint pa = pts[i], pb = pts[i + 1];
    const double h = pb.x - pa.x;
    for (int x = pa.x; x <= pb.x; ++x) {
      const double t = (x - pa.x) / h, s = 1 - t;
      double v = pb.y * t + pa.y * s + h * h / 6.0 * ((s * s * s - s) * y2[i] + (t * t * t - t) * y2[i + 1]);
      if (v <= 0) v = 0;
      if (v > 255) v = 255;
      m_table[x] = static_cast<uint8_t>(v);
    }
  }
  const CurvePoint last = pts.back();
  if (last.x <= 254)
    for (int x = last.x + 1; x < 256; ++x) m_table[x] = static_cast<uint8_t>(last.y);
}

void TCurve::MakeCurve() {
  if (m_points.size() >= 2) CaculateCurveExtend(m_channel);
  for (int i = 0; i < 256; ++i) m_output[i] = m_table[i];
}

void makeCurve(const PointT<int32_t>* points, int32_t count, uint8_t* lut) {
  TCurve curve;
  bool has0 = false, has255 = false;
  for (int32_t i = 0; i < count; ++i) {
    has0 |= points[i].x == 0;
    has255 |= points[i].x == 255;
  }
  if (!has0 || count <= 0) curve.Append(0, 0);
  if (!has255) curve.Append(255, 255);
  for (int32_t i = 0; i < count; ++i) curve.Append(points[i].x, points[i].y);
  curve.MakeCurve();
  for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(curve.output()[i]);
}

}  // namespace VixZT
