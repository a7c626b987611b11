/*
 * Turns control points into 256-entry tables, which TextureCurve then packs one channel at a time.
 * Both routes write descriptor_->curve and end by copying it into result_, the array that Result()
 * hands out, so adding points changes nothing until a Make call. Points and slots stay until
 * Reset, so a builder reused for another curve has to be reset first.
 */
#include "editsdk/sdk/skin/CurveBuilder.h"
#include "editsdk/vix/NaturalSpline.h"

#include <algorithm>
#include <cmath>

namespace zq_realtime_skin {

namespace {
// Rows stand for t³, t², t and 1, columns for the four control points. At t = 0 only the second
// point counts and at t = 1 only the third, so neighbouring segments meet.
const double CR_basis[4][4] = {
    {-0.5, 1.5, -1.5, 0.5},
    {1.0, -2.5, 2.0, -0.5},
    {-0.5, 0.0, 0.5, 0.0},
    {0.0, 1.0, 0.0, 0.0},
};
}  // namespace

int CLAMP0255(int value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

CurveBuilder::CurveBuilder() : descriptor_(new CurveDescriptor) { Reset(); }
CurveBuilder::~CurveBuilder() { delete descriptor_; }

void CurveBuilder::Reset() {
  for (auto& p : descriptor_->points) p[0] = p[1] = -1;
  descriptor_->points[0][0] = descriptor_->points[0][1] = 0;
  descriptor_->points[16][0] = descriptor_->points[16][1] = 255;
  for (int i = 0; i < 256; ++i) {
    descriptor_->curve[i] = static_cast<unsigned char>(i);
    result_[i] = i;
  }
  points_.clear();
}

void CurveBuilder::Append(int x, int y) {
  x = CLAMP0255(x);
  y = CLAMP0255(y);
  // Rounds to the nearest multiple of 16: x = 100 gives 108 / 16 = slot 6, and 255 gives slot 16.
  // A second point in the same slot replaces the first, including the two end points from Reset.
  const int slot = (x + 8) / 16;
  descriptor_->points[slot][0] = x;
  descriptor_->points[slot][1] = y;
}

void CurveBuilder::AppendPS(int x, int y) { points_.push_back({CLAMP0255(x), CLAMP0255(y)}); }

void CurveBuilder::MakeCurve() {
  BenderCalculateCurve(channel_);
  for (int i = 0; i < 256; ++i) result_[i] = descriptor_->curve[i];
}

void CurveBuilder::MakeCurvePS() {
  // With fewer than two points the table stays as it was, which is the identity after Reset.
  if (points_.size() > 1) CaculateCurveExtend(channel_);
  for (int i = 0; i < 256; ++i) result_[i] = descriptor_->curve[i];
}

void CurveBuilder::BenderCalculateCurve(int channel) {
  int used[17];
  int n = 0;
  for (int i = 0; i < 17; ++i)
    if (descriptor_->points[i][0] != -1) used[n++] = i;
  if (n == 0) return;
  const double(&P)[17][2] = descriptor_->points;
  for (int v = 0; v < P[used[0]][0]; ++v) descriptor_->curve[v] = static_cast<unsigned char>(P[used[0]][1]);
  for (int v = static_cast<int>(P[used[n - 1]][0]); v < 256; ++v)
    descriptor_->curve[v] = static_cast<unsigned char>(P[used[n - 1]][1]);
  for (int i = 0; i + 1 < n; ++i) {
    // An end segment has no outer neighbour, so its own end point is used twice.
    const int p1 = used[i == 0 ? 0 : i - 1];
    const int p4 = used[i == n - 2 ? n - 1 : i + 2];
    BenderPlotCurve(descriptor_, channel, p1, used[i], used[i + 1], p4);
  }
}

void CurveBuilder::BenderCRCompose(const double a[4][4], const double b[4][4], double result[4][4]) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[i][k] * b[k][j];
      result[i][j] = s;
    }
}

void CurveBuilder::BenderPlotCurve(CurveDescriptor* d, int, int p1, int p2, int p3, int p4) {
  double geometry[4][4] = {};
  const int slots[4] = {p1, p2, p3, p4};
  for (int i = 0; i < 4; ++i) {
    geometry[i][0] = d->points[slots[i]][0];
    geometry[i][1] = d->points[slots[i]][1];
  }
  const double s = 1.0 / 1024, s2 = s * s, s3 = s2 * s;
  // Differences of the cubic at t = 0 for a step of 1 / 1024; the loop below then needs additions
  // only.
  const double diff[4][4] = {{0, 0, 0, 1}, {s3, s2, s, 0}, {6 * s3, 2 * s2, 0, 0}, {6 * s3, 0, 0, 0}};
  double tmp[4][4], deltas[4][4];
  BenderCRCompose(CR_basis, geometry, tmp);
  BenderCRCompose(diff, tmp, deltas);
  double x = deltas[0][0], dx = deltas[1][0], dx2 = deltas[2][0], dx3 = deltas[3][0];
  double y = deltas[0][1], dy = deltas[1][1], dy2 = deltas[2][1], dy3 = deltas[3][1];
  int lastx = CLAMP0255(static_cast<int>(x));
  int lasty = CLAMP0255(static_cast<int>(y));
  d->curve[lastx] = static_cast<unsigned char>(lasty);
  for (int i = 0; i < 1024; ++i) {
    // Each sum must use the difference from the step before, so the value moves first and the
    // highest order last.
    x += dx;
    dx += dx2;
    dx2 += dx3;
    y += dy;
    dy += dy2;
    dy2 += dy3;
    const int newx = CLAMP0255(static_cast<int>(std::lround(x)));
    const int newy = CLAMP0255(static_cast<int>(std::lround(y)));
    if (newx != lastx || newy != lasty) d->curve[newx] = static_cast<unsigned char>(newy);
    lastx = newx;
    lasty = newy;
  }
}

std::vector<double> CurveBuilder::SecondDerivative(const std::vector<CurvePoint>& p) {
  return VixZT::NaturalSplineSecondDerivatives(p);
}

void CurveBuilder::CaculateCurveExtend(int) {
  // operator== compares x alone and the sort is stable, so of (10, 20) and (10, 90) the one added
  // first survives.
  std::stable_sort(points_.begin(), points_.end());
  points_.erase(std::unique(points_.begin(), points_.end()), points_.end());
  VixZT::NaturalSplineTable(points_, descriptor_->curve);
}

TextureCurve::TextureCurve() { Initialise(); }

void TextureCurve::Initialise() {
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 4; ++c) image[i][c] = static_cast<unsigned char>(i);
}

void TextureCurve::setChannelCurve(int channel) {
  for (int i = 0; i < 256; ++i) image[i][channel] = static_cast<unsigned char>(curveBuilder.Result()[i] & 0xFF);
}

}  // namespace zq_realtime_skin
