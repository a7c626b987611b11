// A 256-entry tone curve from control points: a natural cubic spline through
// the points, constant beyond the first and the last one.
#pragma once

#include <vector>

namespace QVMakeUpLab {

struct CurvePoint {
  int x = 0;
  int y = 0;
  bool operator<(const CurvePoint& o) const { return x < o.x; }
  bool operator==(const CurvePoint& o) const { return x == o.x; }
};

class PSCurve {
 public:
  PSCurve();
  ~PSCurve();
  PSCurve(const PSCurve&) = delete;
  PSCurve& operator=(const PSCurve&) = delete;

  void Reset();
  // Levels 0 to 255, not clamped.
  void AppendPS(int x, int y);
  // Builds the table when more than one point is held; returns the table.
  const unsigned char* MakeCurvePS();
  std::vector<double> SecondDerivative(const std::vector<CurvePoint>& points);
  void CaculateCurveExtend(int channel);

  // The curve: entry v is the output level of input level v.
  const unsigned char* GetCurveTable() const { return m_curve; }

 private:
  struct Block {
    double slots[17][2];
    unsigned char curve[256];
  };
  std::vector<CurvePoint> m_points;
  Block* m_pBlock;
  int m_channel = 0;

 public:
  unsigned char m_curve[256];
};

}  // namespace QVMakeUpLab
