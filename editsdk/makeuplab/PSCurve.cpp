/*
 * Collects control points and turns them into a 256-entry lookup table. AppendPS only stores a
 * point; MakeCurvePS runs the spline into the block's table and copies it to m_curve, which
 * GetCurveTable reads, so it has to be called after the last point.
 */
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
  // With fewer than two points the block's table is used as it stands, which after Reset is the
  // identity.
  if (m_points.size() > 1) CaculateCurveExtend(m_channel);
  std::copy(m_pBlock->curve, m_pBlock->curve + 256, m_curve);
  return m_curve;
}

std::vector<double> PSCurve::SecondDerivative(const std::vector<CurvePoint>& p) {
  return VixZT::NaturalSplineSecondDerivatives(p);
}

void PSCurve::CaculateCurveExtend(int) {
  std::stable_sort(m_points.begin(), m_points.end());
  // Points are equal when their x is, and the stable sort keeps their order of entry, so of (10,
  // 20) and a later (10, 40) the first one stays.
  m_points.erase(std::unique(m_points.begin(), m_points.end()), m_points.end());
  VixZT::NaturalSplineTable(m_points, m_pBlock->curve);
}

}  // namespace QVMakeUpLab
