#include "editsdk/makeuplab/PSCurve.h"
#include "editsdk/vix/NaturalSpline.h"

#include <algorithm>

namespace QVMakeUpLab {

static_assert(sizeof(double[17][2]) + 256 == 528);

PSCurve::PSCurve() : m_pBlock(new Block) { Reset(); }

PSCurve::~PSCurve() { delete m_pBlock; }

void PSCurve::Reset() {
  for (auto& slot : m_pBlock->slots) slot[0] = slot[1] = -1;
  m_pBlock->slots[0][0] = 0;
  m_pBlock->slots[0][1] = 0;
  m_pBlock->slots[16][0] = 255;
  m_pBlock->slots[16][1] = 255;
  for (int i = 0; i < 256; ++i) {
    m_pBlock->curve[i] = static_cast<unsigned char>(i);
    m_curve[i] = static_cast<unsigned char>(i);
  }
  m_points.clear();
}

void PSCurve::AppendPS(int x, int y) { m_points.push_back({x, y}); }

const unsigned char* PSCurve::MakeCurvePS() {
  if (m_points.size() > 1) CaculateCurveExtend(m_channel);
  std::copy(m_pBlock->curve, m_pBlock->curve + 256, m_curve);
  return m_curve;
}

std::vector<double> PSCurve::SecondDerivative(const std::vector<CurvePoint>& p) {
  return VixZT::NaturalSplineSecondDerivatives(p);
}

void PSCurve::CaculateCurveExtend(int) {
  std::stable_sort(m_points.begin(), m_points.end());
  m_points.erase(std::unique(m_points.begin(), m_points.end()), m_points.end());
  const size_t n = m_points.size();
  if (n == 0) return;
  unsigned char* curve = m_pBlock->curve;
  auto put = [&](int v, double value) {
    // Points outside 0..255 would write past the table.
    if (v < 0 || v > 255) return;
    curve[v] = static_cast<unsigned char>(std::clamp(value, 0.0, 255.0));
  };
  const std::vector<double> y2 = SecondDerivative(m_points);
  for (int v = 0; v < m_points[0].x; ++v) put(v, m_points[0].y);
  for (size_t i = 0; i + 1 < n; ++i) {
    const CurvePoint& p0 = m_points[i];
    const CurvePoint& p1 = m_points[i + 1];
    const double h = p1.x - p0.x;
    for (int v = std::max(p0.x, 0); v <= std::min(p1.x, 255); ++v) {
      const double t = (v - p0.x) / h;
      const double a = 1 - t;
      const double value = a * p0.y + t * p1.y + h * h / 6 * ((a * a * a - a) * y2[i] + (t * t * t - t) * y2[i + 1]);
      put(v, value);
    }
  }
  for (int v = std::max(m_points[n - 1].x + 1, 0); v <= 255; ++v) put(v, m_points[n - 1].y);
}

}  // namespace QVMakeUpLab
