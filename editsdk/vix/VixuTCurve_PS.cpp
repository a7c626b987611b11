/*
 * Builds 256-entry tone curves: appended points are clamped to 0..255, then MakeCurve runs a
 * natural spline through them into m_table and copies that to m_output.
 */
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
  // The stable sort keeps append order among points that compare equal, so unique leaves the first
  // one appended.
  std::stable_sort(pts.begin(), pts.end());
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  NaturalSplineTable(pts, m_table);
}

void TCurve::MakeCurve() {
  // With fewer than two points the table keeps its previous contents, which after Reset is the
  // identity.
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
  // Ends go in first to win over points clamped onto them: (-1000, 900) becomes (0, 255) and loses
  // to (0, 0).
  if (!has0 || count <= 0) curve.Append(0, 0);
  if (!has255) curve.Append(255, 255);
  for (int32_t i = 0; i < count; ++i) curve.Append(points[i].x, points[i].y);
  curve.MakeCurve();
  for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(curve.output()[i]);
}

}  // namespace VixZT
