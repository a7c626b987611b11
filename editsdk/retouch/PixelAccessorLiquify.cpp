// Liquify warps and the 16.16 fixed-point rotations of the accessor.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "editsdk/retouch/PixelAccessor.h"

namespace MKX {

namespace {

constexpr float kPi = 3.141592653f;

struct Turn {
  float s, c;
  int64_t ks, kc;
};

Turn turnOf(float angle) {
  // The angle is reversed before the sine is taken, so s is minus the sine of the given degrees
  // and c is the cosine. Angle 90 gives theta = 270 degrees, s = -1 and c about 0.
  const float theta = (360 - angle) / 180 * kPi;
  const float s = std::sin(theta), c = std::cos(theta);
  return {s, c, static_cast<int64_t>(static_cast<int32_t>(s * 65536)), static_cast<int64_t>(static_cast<int32_t>(c * 65536))};
}

// Extent of a w x h box turned by t, from its corners truncated one by one.
void turnedExtent(const Turn& t, int32_t hw, int32_t hh, int32_t& nw, int32_t& nh) {
  const int32_t cx[4] = {-hw, hw, -hw, hw}, cy[4] = {hh, hh, -hh, -hh};
  int32_t X[4], Y[4];
  for (int i = 0; i < 4; ++i) {
    X[i] = static_cast<int32_t>(float(cx[i]) * t.c + float(cy[i]) * t.s);
    Y[i] = static_cast<int32_t>(-float(cx[i]) * t.s + float(cy[i]) * t.c);
  }
  // Corners 0 and 3 end one diagonal, 1 and 2 the other; the wider spread of the two is the
  // extent. Half sizes 50 and 25 give 100 x 50 at angle 0 and 50 x 100 at angle 90.
  nw = std::max(std::abs(X[3] - X[0]), std::abs(X[1] - X[2]));
  nh = std::max(std::abs(Y[3] - Y[0]), std::abs(Y[1] - Y[2]));
}

// With f from 0 to 65535 the result stays between a and b, and the shift rounds down: a = 100, b =
// 50, f = 32768 adds -25 and gives 75.
uint8_t lerp16(int a, int b, int64_t f) { return uint8_t(a + (((b - a) * f) >> 16)); }

}  // namespace

// ---- liquify --------------------------------------------------------------------------

void PixelAccessor::SetLiquifyType(_Liquify_Type type, int32_t radius, float strength) {
  m_eLiquifyType = type;
  m_nLiquifyRadius = radius;
  m_fLiquifyStrength = strength;
}

// A single point runs a radial warp, pinch and bulge differing in the sign of the strength; two or
// more run one push per segment. A stored type that does not fit the number of points prints a
// message and changes no pixel.
bool PixelAccessor::DrawLiquifyAtPoints(std::vector<MosaicPoint>& points) {
  if (points.empty()) return false;
  if (points.size() == 1) {
    if (m_eLiquifyType == LIQUIFY_PINCH)
      DrawLiquify01(points[0].x, points[0].y, m_nLiquifyRadius, m_fLiquifyStrength);
    else if (m_eLiquifyType == LIQUIFY_BULGE)
      DrawLiquify01(points[0].x, points[0].y, m_nLiquifyRadius, -m_fLiquifyStrength);
    else
      std::printf("liquify points num dismacth your liquify type.\n");
    return true;
  }
  bool result = false;
  MosaicPoint prev = points[0];
  for (size_t i = 1; i < points.size(); ++i) {
    const MosaicPoint& p = points[i];
    const int64_t dx = p.x - prev.x, dy = p.y - prev.y;
    // Moves shorter than 10 pixels are skipped without advancing prev, so they add up: x = 0, 4,
    // 8, 12 makes one push from 0 to 12.
    if (dx * dx + dy * dy < 100) continue;
    if (m_eLiquifyType == LIQUIFY_PUSH)
      DrawLiquify02(0, prev.x, prev.y, p.x, p.y, m_nLiquifyRadius, m_fLiquifyStrength);
    else if (m_eLiquifyType == LIQUIFY_SIDE_PUSH)
      DrawLiquify02(1, prev.x, prev.y, p.x, p.y, m_nLiquifyRadius, m_fLiquifyStrength);
    else
      std::printf("liquify points num dismacth your liquify type 01.\n");
    prev = p;
    result = true;
  }
  return result;
}

// Each target pixel inside the circle reads the source at its own offset times k, which is sin(90
// degrees * d / radius) to the power -strength. At d = radius / 3 the sine is 0.5, so strength 1
// reads twice as far out and shrinks the content, while -1 reads half as far and enlarges it. At
// the rim k is 1, which leaves no seam.
void PixelAccessor::DrawLiquify01(int32_t cx, int32_t cy, int32_t radius, float strength) {
  if (!m_pRows || radius <= 0) return;
  const uint32_t W = GetWidth(), H = GetHeight();
  std::vector<_rgba_pixel> scratch(size_t(W) * H);
  // Starting from a full copy keeps the pixels outside the circle, and sampling goes on reading
  // the unwarped image until the copy back. Both copies rely on rows of W * 4 bytes without
  // padding.
  std::memcpy(scratch.data(), GetPixels(), scratch.size() * 4);
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      const double dx = double(x) - cx, dy = double(y) - cy, d = std::sqrt(dx * dx + dy * dy);
      if (d > radius) continue;
      // The centre itself stays where it is; a pinch would divide by zero there.
      const double k = d == 0 ? 0 : std::pow(std::sin(d / radius * 1.5707963), -double(strength));
      // Near the centre a pinch reaches far out: radius 100, strength 2 and d = 1 give k of about
      // 4053. The clamp holds the sample within one pixel of the image.
      const double sx = std::clamp(cx + dx * k, -1.0, double(W)), sy = std::clamp(cy + dy * k, -1.0, double(H));
      int32_t r, g, b;
      Bilinear(sx, sy, &r, &g, &b);
      scratch[size_t(y) * W + x] = {uint8_t(r), uint8_t(g), uint8_t(b), 255};
    }
  std::memcpy(GetPixels(), scratch.data(), scratch.size() * 4);
}

// Drags content from (x1, y1) towards (x2, y2) by sampling backwards along the stroke, strongest
// at the start point and fading to nothing at radius. Results collect in a copy, so no sample sees
// a pixel that has already moved.
void PixelAccessor::DrawLiquify02(int32_t kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t radius,
                                  float strength) {
  if (!m_pRows) return;
  const int32_t W = int32_t(GetWidth()), H = int32_t(GetHeight());
  PixelAccessor copy(uint32_t(W), uint32_t(H), 32, nullptr, true);
  if (!copy.GetPixels()) return;
  std::memcpy(copy.GetPixels(), GetPixels(), size_t(W) * H * 4);
  if (kind == 1) {
    MosaicPoint turned;
    // Kind 1 pushes at right angles to the stroke: its end is turned a quarter about its start, so
    // a stroke 10 to the right becomes one 10 upwards.
    PointTransform({x2, y2}, {x1, y1}, -1.5707963f, turned);
    x2 = turned.x, y2 = turned.y;
  }
  // Squares and box ends in 64 bits: a huge radius or a stroke starting far
  // off the image must not wrap.
  auto clampTo = [](int64_t v, int32_t hi) { return int32_t(std::clamp<int64_t>(v, 0, hi)); };
  const int32_t left = clampTo(int64_t(std::min(x1, x2)) - radius, W), top = clampTo(int64_t(std::min(y1, y2)) - radius, H);
  const int32_t right = clampTo(int64_t(std::max(x1, x2)) + radius, W), bottom = clampTo(int64_t(std::max(y1, y2)) + radius, H);
  const double edge = radius * 0.2;
  // Makes u = 250 at distance radius, so q below is d / radius. Halfway out q and f are both 0.5,
  // and w is about 0.62 of the strength.
  const float scale = 250.0f / (float(radius) * float(radius));
  const float mx = float(int64_t(x1) - x2), my = float(int64_t(y1) - y2);
  for (int32_t y = top; y < bottom; ++y)
    for (int32_t x = left; x < right; ++x) {
      const int64_t dx = int64_t(x) - x1, dy = int64_t(y) - y1;
      const float u = float(dx * dx + dy * dy) * scale;
      // The negated test also skips NaN: with radius 0 the scale is infinite and the start pixel
      // yields 0 times infinity.
      if (!(u < 250)) continue;
      const double q = std::sqrt(u / 250.0);
      const double f = (std::cos(q * 3.1415926) + 1) * 0.5;
      const double w = std::pow(f, 0.7) * strength;
      // Fades the push to zero over the last fifth of a radius before each border, so border
      // pixels read themselves. Radius 100 gives edge = 20, and x = 5 then allows at most 0.25.
      const double e = std::min({1.0, (W - x - 1) / edge, (H - y - 1) / edge, y / edge, x / edge});
      int32_t r, g, b;
      Bilinear(x + w * mx * e, y + w * my * e, &r, &g, &b);
      const _rgba_pixel p{uint8_t(r), uint8_t(g), uint8_t(b), 255};
      copy.SetPixelAtPositionDirect(uint32_t(x), uint32_t(y), &p);
    }
  UpdatePixelsFromRGBA(copy.GetPixels(), uint32_t(W), uint32_t(H));
}

// ---- rotation ---------------------------------------------------------------------------------

PixelAccessor* PixelAccessor::Rotating(const PixelAccessor* src, int32_t angle, int32_t flipX, int32_t flipY,
                                       int32_t bilinear, uint8_t fill) const {
  return RotatingImpl(src, float(angle), flipX, flipY, bilinear, fill);
}

PixelAccessor* PixelAccessor::Rotating3(float angle, int32_t flipX, int32_t flipY, int32_t bilinear, uint8_t fill) const {
  return RotatingImpl(this, angle, flipX, flipY, bilinear, fill);
}

// Walks the output and maps each pixel back into src, which leaves no holes. The caller owns the
// result; it is null when src has no pixels or the new buffer has none.
PixelAccessor* PixelAccessor::RotatingImpl(const PixelAccessor* src, float angle, int32_t flipX, int32_t flipY,
                                           int32_t bilinear, uint8_t fill) const {
  if (!src || !src->GetPixels() || !src->GetWidth() || !src->GetHeight()) return nullptr;
  const int32_t W = int32_t(src->GetWidth()), H = int32_t(src->GetHeight());
  const Turn t = turnOf(angle);
  int32_t NW, NH;
  turnedExtent(t, W / 2, H / 2, NW, NH);
  auto* out = new PixelAccessor(uint32_t(NW), uint32_t(NH), 32, nullptr, true);
  if (!out->GetPixels()) {
    delete out;
    return nullptr;
  }
  // The fill goes into all four bytes, alpha included, and remains wherever the turned source does
  // not reach.
  std::memset(out->GetPixels(), fill, size_t(NW) * NH * 4);
  const int64_t hNW = NW / 2, hNH = NH / 2;
  // The turn is about the output centre; half the size difference, in 16.16, then moves that
  // centre onto the source's. For W = 100 and NW = 50 that is 25 + 25 = 50.
  const int64_t offX = int64_t(W - NW) * 32768, offY = int64_t(H - NH) * 32768;
  const int64_t baseX = hNW * 65536 - t.kc * hNW, baseY = hNH * 65536 - t.ks * hNW;
  const uint8_t* base = src->GetPixels();
  const uint32_t stride = src->GetRowLength();
  auto at = [&](int32_t x, int32_t y) { return base + size_t(y) * stride + size_t(x) * 4; };
  for (int32_t j = 0; j < NH; ++j) {
    int64_t sx = baseX + t.ks * (hNH - j) + offX, sy = baseY - t.kc * (hNH - j) + offY;
    for (int32_t i = 0; i < NW; ++i, sx += t.kc, sy += t.ks) {
      // The shift rounds down, so -0.5 becomes -1 and fails the range test; a cast would give 0
      // and smear the first column.
      int32_t x = int32_t(sx >> 16), y = int32_t(sy >> 16);
      // Mirroring the source coordinate means the picture is flipped first and turned afterwards.
      if (flipX) x = W - 1 - x;
      if (flipY) y = H - 1 - y;
      uint8_t* o = out->GetPixels() + (size_t(j) * NW + i) * 4;
      if (!bilinear) {
        if (x >= 0 && x < W && y >= 0 && y < H) std::memcpy(o, at(x, y), 4);
        continue;
      }
      // Blending reads x + 1 and y + 1, so a sample starting in the last column or row keeps the
      // fill.
      if (x < 0 || x >= W - 1 || y < 0 || y >= H - 1) continue;
      const uint8_t *p00 = at(x, y), *p10 = at(x + 1, y), *p01 = at(x, y + 1), *p11 = at(x + 1, y + 1);
      // After a mirror a growing fx means a falling x, so the neighbours trade places to keep the
      // weights running the same way.
      if (flipX) std::swap(p00, p10), std::swap(p01, p11);
      if (flipY) std::swap(p00, p01), std::swap(p10, p11);
      const int64_t fx = sx & 0xFFFF, fy = sy & 0xFFFF;
      for (int c = 0; c < 4; ++c) {
        const uint8_t top = lerp16(p00[c], p10[c], fx), bottom = lerp16(p01[c], p11[c], fx);
        o[c] = lerp16(top, bottom, fy);
      }
    }
  }
  return out;
}

void PixelAccessor::Rotating2(PixelAccessor* dst, const PixelAccessor* stroke, int32_t angle, int32_t cx,
                              int32_t cy, int32_t channel) const {
  if (!dst || !stroke || !stroke->GetPixels() || !dst->GetPixels() || channel < 0 || channel > 3) return;
  const int32_t sW = int32_t(stroke->GetWidth()), sH = int32_t(stroke->GetHeight());
  const Turn t = turnOf(float(angle));
  int32_t NW, NH;
  turnedExtent(t, sW / 2, sH / 2, NW, NH);
  const int32_t left = std::max(cx - NW / 2, 0), right = std::min(cx + NW / 2, int32_t(dst->GetWidth()));
  const int32_t top = std::max(cy - NH / 2, 0), bottom = std::min(cy + NH / 2, int32_t(dst->GetHeight()));
  // Puts the stroke's centre on (cx, cy). The row starts below also add kc * left and ks * left,
  // because a clipped row begins at left, not at 0.
  const int64_t offX = int64_t(sW - 2 * cx) * 32768, offY = int64_t(sH - 2 * cy) * 32768;
  const int64_t baseX = int64_t(cx) * 65536 - t.kc * cx, baseY = int64_t(cy) * 65536 - t.ks * cx;
  for (int32_t j = top; j < bottom; ++j) {
    int64_t sx = baseX + t.ks * (cy - j) + offX + t.kc * left;
    int64_t sy = baseY - t.kc * (cy - j) + offY + t.ks * left;
    for (int32_t i = left; i < right; ++i) {
      const int32_t u = int32_t(sx >> 16), v = int32_t(sy >> 16);
      // Stepping comes before the range test, whose continue would otherwise skip it.
      sx += t.kc;
      sy += t.ks;
      if (u < 0 || u >= sW || v < 0 || v >= sH) continue;
      // A stroke value of 127 changes nothing: dst 100 becomes 173 under stroke 200 and 0 under
      // stroke 27.
      const int value = dst->GetColorByPositionDirect(uint32_t(i), uint32_t(j), channel) +
                        stroke->GetColorByPositionDirect(uint32_t(u), uint32_t(v), 0) - 127;
      dst->SetColorAtPositionDirect(uint32_t(i), uint32_t(j), uint8_t(std::clamp(value, 0, 255)), channel);
    }
  }
}

void PixelAccessor::CalcRotatedCoord(int32_t cx, int32_t cy, int32_t x, int32_t y, int32_t angle, int32_t& outX,
                                     int32_t& outY) {
  const float theta = float(angle) / 180 * kPi;
  const float s = std::sin(theta), c = std::cos(theta);
  // The degrees are used unreversed here, unlike in turnOf. With y pointing down, 90 takes a point
  // 10 right of the centre to 10 below it.
  outX = static_cast<int32_t>(float(x - cx) * c - float(y - cy) * s + float(cx));
  outY = static_cast<int32_t>(float(x - cx) * s + float(y - cy) * c + float(cy));
}

void PixelAccessor::CalcLineMiddle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t& mx, int32_t& my) {
  mx = (x1 + x2) / 2;
  my = (y1 + y2) / 2;
}

// ---- free geometry ------------------------------------------------------------------------------

MosaicPoint CalcLinesIntersection(const MosaicPoint& p1, const MosaicPoint& p2, const MosaicPoint& p3,
                                  const MosaicPoint& p4) {
  const int64_t x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y, x3 = p3.x, y3 = p3.y, x4 = p4.x, y4 = p4.y;
  // D is 0 for parallel lines, which share the {-1, -1} answer with crossings outside either
  // segment. For (0,0)-(10,10) and (0,10)-(10,0), D = 200 and X = Y = 1000 / 200 = 5.
  const int64_t D = (y2 - y1) * (x4 - x3) - (x1 - x2) * (y3 - y4);
  if (D == 0) return {-1, -1};
  const int64_t X = ((x2 - x1) * (x4 - x3) * (y3 - y1) + (y2 - y1) * (x4 - x3) * x1 - (y4 - y3) * (x2 - x1) * x3) / D;
  const int64_t Y = ((x4 - x3) * (y2 - y1) * y3 - (y2 - y1) * (y4 - y3) * (x3 - x1) - (x2 - x1) * (y4 - y3) * y1) / D;
  if ((X - x1) * (X - x2) <= 0 && (Y - y1) * (Y - y2) <= 0 && (X - x3) * (X - x4) <= 0 && (Y - y3) * (Y - y4) <= 0)
    return {int32_t(X), int32_t(Y)};
  return {-1, -1};
}

void PointTransform(const MosaicPoint& p, const MosaicPoint& centre, float angle, MosaicPoint& out) {
  // y is flipped to point up for the turn and flipped back at the end. Both offsets are taken
  // before out is written, so out may be p itself.
  const float X = float(p.x - centre.x), Y = float(centre.y - p.y);
  const float c = std::cos(-angle), s = std::sin(-angle);
  out.x = static_cast<int32_t>(float(static_cast<int32_t>(X * c - Y * s)) + float(centre.x));
  const int32_t Yr = static_cast<int32_t>(Y * c + X * s);
  out.y = static_cast<int32_t>(float(centre.y) - float(Yr));
}

// NaN fails both comparisons and comes back unchanged.
float ClampFloat(float value, float low, float high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

}  // namespace MKX
