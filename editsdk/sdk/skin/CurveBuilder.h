// Tone curves of the skin chain: a 256-entry table from a few control
// points, either a Catmull-Rom spline through up to 17 slots of 16 levels
// (Append / MakeCurve) or a natural cubic spline through any points
// (AppendPS / MakeCurvePS), and its packing into one channel of a 256 × 1
// RGBA texture image.
#pragma once

#include <vector>

namespace zq_realtime_skin {

int CLAMP0255(int value);

struct CurvePoint {
  int x = 0;
  int y = 0;
  bool operator<(const CurvePoint& o) const { return x < o.x; }
  bool operator==(const CurvePoint& o) const { return x == o.x; }
};

struct CurveDescriptor {
  double points[17][2];  // x = -1: empty slot
  unsigned char curve[256];
};

class CurveBuilder {
 public:
  CurveBuilder();
  ~CurveBuilder();
  CurveBuilder(const CurveBuilder&) = delete;
  CurveBuilder& operator=(const CurveBuilder&) = delete;

  void Reset();
  void Append(int x, int y);
  void AppendPS(int x, int y);
  void MakeCurve();
  void MakeCurvePS();

  void BenderCalculateCurve(int channel);
  void BenderPlotCurve(CurveDescriptor* descriptor, int channel, int p1, int p2, int p3, int p4);
  static void BenderCRCompose(const double a[4][4], const double b[4][4], double result[4][4]);
  static std::vector<double> SecondDerivative(const std::vector<CurvePoint>& points);
  void CaculateCurveExtend(int channel);

  const int* Result() const { return result_; }
  const std::vector<CurvePoint>& Points() const { return points_; }

 private:
  int channel_ = 0;
  std::vector<CurvePoint> points_;
  CurveDescriptor* descriptor_;
  int result_[256];
};

class TextureCurve {
 public:
  TextureCurve();
  void Initialise();
  // Byte `channel` of every entry gets the builder's table.
  void setChannelCurve(int channel);
  unsigned char* GetCurveTextureData() { return &image[0][0]; }

  unsigned char image[256][4];
  CurveBuilder curveBuilder;
};

}  // namespace zq_realtime_skin
