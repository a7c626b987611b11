// Painting primitives, blend formulas and the channel pen of the accessor.
#include <algorithm>
#include <cmath>
#include <memory>

#include "editsdk/retouch/PixelAccessor.h"

namespace MKX {

namespace {
// Used to turn radians into degrees in CalcLineAngle.
constexpr double kPi = 3.141592653;
}

// ---- mosaic colour --------------------------------------------------------------------

_rgba_pixel* PixelAccessor::TexturePixel(const PixelAccessor* tex, int32_t x, int32_t y) const {
  // A null texture gives a null colour, which Plot takes as nothing to paint.
  if (!tex) return nullptr;
  // The flag was worked out from this image's size, not the texture's. The direct branch therefore
  // relies on the texture covering whatever position the caller has mapped into it.
  if (m_bClip) return tex->GetPixelByPosition(uint32_t(x), uint32_t(y));
  return tex->GetPixelByPositionDirect(uint32_t(x), uint32_t(y));
}

_rgba_pixel* PixelAccessor::GetMosaicColor(int32_t x, int32_t y) {
  switch (m_eMosaicType) {
    case MOSAIC_NORMAL: return GetNormalMosaicColor(x, y);
    case MOSAIC_IMAGE: return GetImageMosaicColor(x, y);
    case MOSAIC_ERASER: return GetEraserMosaicColor(x, y);
    case MOSAIC_LINE: return GetLineMosaicColor(x, y);
    // The remaining types have no colour per position here, so the primitives leave the image as
    // it is.
    default: return nullptr;
  }
}

_rgba_pixel* PixelAccessor::GetNormalMosaicColor(int32_t x, int32_t y) {
  // The product is taken in 64 bits because x 40000 at scale 65536 already exceeds an int32_t.
  // With scale 16384, x 100 to 103 all give texel 25, and this sharing of one texel is what makes
  // the visible blocks.
  return TexturePixel(m_pMosaicTexture, int32_t((int64_t(x) * m_nScaleX) >> 16),
                      int32_t((int64_t(y) * m_nScaleY) >> 16));
}

_rgba_pixel* PixelAccessor::GetImageMosaicColor(int32_t x, int32_t y) {
  const PixelAccessor* t = m_pMosaicTexture;
  // The size test keeps the remainders below from dividing by zero.
  if (!t || !t->GetWidth() || !t->GetHeight()) return nullptr;
  // Repeats the texture as tiles: with a width of 64, x 130 reads column 2. Going through unsigned
  // keeps the remainder in 0 to width - 1 even when x is negative.
  return TexturePixel(t, int32_t(uint32_t(x) % t->GetWidth()), int32_t(uint32_t(y) % t->GetHeight()));
}

_rgba_pixel* PixelAccessor::GetEraserMosaicColor(int32_t x, int32_t y) {
  // Reads the same position in the texture, with no scaling, so erasing copies back whatever image
  // the texture holds there. It uses the checked getter whatever m_bClip says.
  return m_pMosaicTexture ? m_pMosaicTexture->GetPixelByPosition(uint32_t(x), uint32_t(y)) : nullptr;
}

_rgba_pixel* PixelAccessor::GetLineMosaicColor(int32_t, int32_t) {
  // The position is ignored: pixel (0, 0) of the texture is the colour of the whole line.
  return m_pMosaicTexture ? m_pMosaicTexture->GetPixelByPosition(0, 0) : nullptr;
}

_rgba_pixel* PixelAccessor::GetOilPaintMosaicColor(int32_t x, int32_t y) {
  return TexturePixel(m_pOilPaintImage, int32_t((int64_t(x) * m_nScaleX) >> 16),
                      int32_t((int64_t(y) * m_nScaleY) >> 16));
}

// ---- primitives ---------------------------------------------------------------------------

void PixelAccessor::SetClip(int32_t cx, int32_t cy, int32_t rx, int32_t ry) {
  // The box reaches cx + rx inclusive, hence >= on the far side. In an image 100 wide with radius
  // 5, centre 94 ends at column 99 and needs no clipping, while 95 would touch column 100 and
  // does.
  m_bClip = cx - rx < 0 || int64_t(cx) + rx >= int64_t(GetWidth()) || cy - ry < 0 ||
            int64_t(cy) + ry >= int64_t(GetHeight());
}

void PixelAccessor::Plot(int32_t x, int32_t y, const _rgba_pixel* c) {
  if (!c) return;
  if (m_bClip)
    SetPixelAtPosition(uint32_t(x), uint32_t(y), c);
  else
    SetPixelAtPositionDirect(uint32_t(x), uint32_t(y), c);
}

template <typename Visit>
void PixelAccessor::IntegerLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Visit visit) {
  // Bresenham's line in integers. From (0, 0) to (3, 1), dx is 3, dy is 1 and err starts at 2; the
  // visits are (0, 0), (1, 0), (2, 1) and (3, 1). Both ends are visited, in order from the first,
  // and a line of no length is visited once.
  const int32_t dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  const int32_t sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  int32_t err = dx - dy, x = x1, y = y1;
  for (;;) {
    visit(x, y);
    // Fixed before either step, so that both tests judge the same error although the first one may
    // change err.
    const int32_t e2 = 2 * err;
    if (e2 >= -dy) {
      if (x == x2) break;
      err -= dy;
      x += sx;
    }
    if (e2 <= dx) {
      if (y == y2) break;
      err += dx;
      y += sy;
    }
  }
}

template <typename Paint>
void PixelAccessor::MidpointDisc(int32_t r, Paint paint) {
  // Walks one octant, 0 <= x <= j, and leaves the mirroring to paint. For r 2 it calls paint with
  // (0, 2), (0, 1), (0, 0), (1, 2) and (1, 1); for r 0 it calls it once, for the centre.
  int32_t y = r, d = 3 - 2 * r;
  for (int32_t x = 0; x <= y; ++x) {
    // Filling from the rim down to the diagonal makes a disc instead of a ring. Mirrored points on
    // the axes and diagonals coincide, so paint must set a value; one that adds would count those
    // pixels more than once.
    for (int32_t j = y; j >= x; --j) paint(x, j);
    if (d < 0) {
      d += 4 * x + 6;
    } else {
      d += 4 * (x - y) + 10;
      --y;
    }
  }
}

void PixelAccessor::DrawPoint(int32_t x, int32_t y) { Plot(x, y, GetMosaicColor(x, y)); }

void PixelAccessor::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  IntegerLine(x1, y1, x2, y2, [this](int32_t x, int32_t y) { DrawPoint(x, y); });
}

void PixelAccessor::DrawCircle8(int32_t cx, int32_t cy, int32_t a, int32_t b) {
  const int32_t px[8] = {cx + a, cx - a, cx + a, cx - a, cx + b, cx - b, cx + b, cx - b};
  const int32_t py[8] = {cy + b, cy + b, cy - b, cy - b, cy + a, cy + a, cy - a, cy - a};
  // These are pointers into the texture, not copies of colours, and an entry may be null, in which
  // case Plot skips that pixel.
  _rgba_pixel* c[8];
  for (int i = 0; i < 8; ++i) c[i] = GetMosaicColor(px[i], py[i]);
  for (int i = 0; i < 8; ++i) Plot(px[i], py[i], c[i]);
}

// Mirrors the point to the left of the centre only, giving four pixels where DrawCircle8 gives
// eight.
void PixelAccessor::DrawCircle4(int32_t cx, int32_t cy, int32_t a, int32_t b) {
  const int32_t px[4] = {cx - a, cx - a, cx - b, cx - b};
  const int32_t py[4] = {cy + b, cy - b, cy + a, cy - a};
  _rgba_pixel* c[4];
  for (int i = 0; i < 4; ++i) c[i] = GetMosaicColor(px[i], py[i]);
  for (int i = 0; i < 4; ++i) Plot(px[i], py[i], c[i]);
}

void PixelAccessor::DrawCircle(int32_t cx, int32_t cy) {
  const int32_t r = int32_t(m_nPenRadius);
  // Done before the repeat test, so m_bClip matches this centre even when the dab is skipped.
  SetClip(cx, cy, r, r);
  // Saves repainting a full disc while the pointer rests. A new radius or colour at the same
  // centre is skipped too, until the remembered centre changes.
  if (cx == m_nLastX && cy == m_nLastY) return;
  m_nLastX = cx, m_nLastY = cy;
  MidpointDisc(r, [&](int32_t x, int32_t j) { DrawCircle8(cx, cy, x, j); });
}

// Draws just the rim of the pen, so a step along a line costs about r pixels instead of r squared.
// The inside of the first position is not filled here; a full disc has to come from DrawCircle.
// The last centre is neither tested nor stored.
void PixelAccessor::DrawLineSpirit(int32_t cx, int32_t cy) {
  const int32_t r = int32_t(m_nPenRadius);
  SetClip(cx, cy, r, r);
  int32_t y = r, d = 3 - 2 * r;
  for (int32_t x = 0; x <= y; ++x) {
    DrawCircle8(cx, cy, x, y);
    // Thickens the left side of the rim by one pixel inward. A ring one pixel wide that moves
    // diagonally can leave holes between its old and new position.
    DrawCircle4(cx, cy, x, y - 1);
    if (d < 0) {
      d += 4 * x + 6;
    } else {
      d += 4 * (x - y) + 10;
      --y;
    }
  }
}

void PixelAccessor::DrawLineUseCircle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  IntegerLine(x1, y1, x2, y2, [this](int32_t x, int32_t y) { DrawLineSpirit(x, y); });
}

void PixelAccessor::DrawCircleWhithAngle(int32_t cx, int32_t cy, int32_t angle) {
  const int32_t r = int32_t(m_nPenRadius);
  SetClip(cx, cy, r, r);
  if (cx == m_nLastX && cy == m_nLastY) return;
  m_nLastX = cx, m_nLastY = cy;
  int32_t sectors[5];
  for (int i = 0; i < 5; ++i) {
    // Five neighbouring octants starting at the angle's own. For 200 degrees, 200 / 45 is 4,
    // giving 4, 5, 6, 7 and 8, which wraps to 0. An angle of -90 starts with -2 and -1, which
    // DrawSector5 ignores.
    const int32_t s = angle / 45 + i;
    sectors[i] = s > 7 ? s - 8 : s;
  }
  MidpointDisc(r, [&](int32_t x, int32_t j) { DrawSector5(cx, cy, x, j, sectors); });
}

// With a <= b, as MidpointDisc supplies them, octant 0 lies just right of the top and the numbers
// run clockwise on a screen whose y grows downward. The order of the cases must match the angle
// division in DrawCircleWhithAngle.
void PixelAccessor::DrawSector5(int32_t cx, int32_t cy, int32_t a, int32_t b, const int32_t* sectors) {
  for (int i = 0; i < 5; ++i) {
    switch (sectors[i]) {
      case 0: DrawPoint(cx + a, cy - b); break;
      case 1: DrawPoint(cx + b, cy - a); break;
      case 2: DrawPoint(cx + b, cy + a); break;
      case 3: DrawPoint(cx + a, cy + b); break;
      case 4: DrawPoint(cx - a, cy + b); break;
      case 5: DrawPoint(cx - b, cy + a); break;
      case 6: DrawPoint(cx - b, cy - a); break;
      case 7: DrawPoint(cx - a, cy - b); break;
      default: break;
    }
  }
}

// Finds the two points at pen radius from (x1, y1), square to the line, by solving a quadratic for
// y. With radius 5 and a line from (10, 20) to (13, 24), l is 6, so y is 23 or 17 and the points
// are (6, 23) and (14, 17). The ends must differ, or the division is 0 / 0.
void PixelAccessor::CalcVertex(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* ox1, int32_t* oy1,
                               int32_t* ox2, int32_t* oy2) const {
  const double r = m_nPenRadius, dx = x2 - x1, dy = y2 - y1, Y1 = y1;
  const double l = std::sqrt((2 * Y1) * (2 * Y1) - 4 * (Y1 * Y1 - r * r * dx * dx / (dx * dx + dy * dy)));
  const double top = (2 * Y1 + l) / 2, bottom = (2 * Y1 - l) / 2;
  auto round = [](double v) { return static_cast<int32_t>(v + 0.5); };
  // A vertical line would divide by dx 0 below. Here the root is 0, so both corners keep y1 and
  // lie r to either side.
  if (x1 == x2) {
    *ox1 = round(x1 + r), *oy1 = round(top);
    *ox2 = round(x2 - r), *oy2 = round(bottom);
  } else {
    *ox1 = round(x1 - dy * (top - Y1) / dx), *oy1 = round(top);
    *ox2 = round(x1 - dy * (bottom - Y1) / dx), *oy2 = round(bottom);
  }
}

void PixelAccessor::DrawRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t r = int32_t(m_nPenRadius);
  SetClip(x1, y1, r, r);
  // Both ends matter: the band needs the checked calls if the pen box at either one leaves the
  // image, and the second SetClip overwrites the first answer.
  const bool first = m_bClip;
  SetClip(x2, y2, r, r);
  m_bClip = m_bClip || first;
  // A line of no length has no direction for CalcVertex to work with.
  if (x1 == x2 && y1 == y2) return;
  int32_t k1x, k1y, k2x, k2y, k3x, k3y, k4x, k4y;
  CalcVertex(x1, y1, x2, y2, &k1x, &k1y, &k2x, &k2y);
  // With the ends swapped, CalcVertex still gives the corner with the larger y first, so k3 lies
  // on the same side as k1 and k4 on the same side as k2. The two triangles then share the
  // diagonal k2-k3 and fill the band between them.
  CalcVertex(x2, y2, x1, y1, &k3x, &k3y, &k4x, &k4y);
  DrawTriangle(k1x, k1y, k2x, k2y, k3x, k3y);
  DrawTriangle(k3x, k3y, k4x, k4y, k2x, k2y);
}

void PixelAccessor::DrawTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Triangles with a horizontal side go straight to one of the two fillers: DrawFlatTriangle wants
  // the apex first and the base at larger y, DrawFlattenedTriangle the base first and the apex at
  // larger y.
  if (y0 == y1) {
    if (y2 <= y0) DrawFlatTriangle(x2, y2, x0, y0, x1, y1);
    else DrawFlattenedTriangle(x0, y0, x1, y1, x2, y2);
  } else if (y0 == y2) {
    if (y1 <= y0) DrawFlatTriangle(x1, y1, x0, y0, x2, y2);
    else DrawFlattenedTriangle(x0, y0, x2, y2, x1, y1);
  } else if (y1 == y2) {
    if (y0 <= y1) DrawFlatTriangle(x0, y0, x1, y1, x2, y2);
    else DrawFlattenedTriangle(x1, y1, x2, y2, x0, y0);
  } else {
    struct V {
      int32_t x, y;
    } v[3] = {{x0, y0}, {x1, y1}, {x2, y2}};
    // The three y values differ here, since equal pairs were handled above, so yb - yt cannot be
    // zero in the next division.
    std::sort(std::begin(v), std::end(v), [](const V& a, const V& b) { return a.y < b.y; });
    const int32_t xt = v[0].x, yt = v[0].y, xm = v[1].x, ym = v[1].y, xb = v[2].x, yb = v[2].y;
    // Where the long edge crosses the middle vertex's row. For (0, 0), (10, 4) and (4, 8) it is 4
    // * 4 / 8 = 2, so the triangle is cut along row 4 from x 2 to x 10. That row is painted by
    // both halves.
    const int32_t split = static_cast<int32_t>(double(ym - yt) * (xb - xt) / (yb - yt) + xt + 0.5);
    if (xm < split) {
      DrawFlatTriangle(xt, yt, xm, ym, split, ym);
      DrawFlattenedTriangle(xm, ym, split, ym, xb, yb);
    } else {
      DrawFlatTriangle(xt, yt, split, ym, xm, ym);
      DrawFlattenedTriangle(split, ym, xm, ym, xb, yb);
    }
  }
}

namespace {
// Returns 0 for a triangle one row high instead of dividing by zero. Callers multiply before they
// divide, as 3 * 5 / 10 gives 1 while 3 * (5 / 10) would give 0.
int32_t lerpStep(int32_t num, int32_t den) { return den == 0 ? 0 : num / den; }
}  // namespace

void PixelAccessor::DrawFlatTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  for (int32_t y = y0; y <= y1; ++y)
    DrawLine(x0 + lerpStep((y - y0) * (x1 - x0), y1 - y0), y, x0 + lerpStep((y - y0) * (x2 - x0), y2 - y0), y);
}

void PixelAccessor::DrawFlattenedTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  for (int32_t y = y0; y <= y2; ++y)
    DrawLine(x0 + lerpStep((y - y0) * (x2 - x0), y2 - y0), y, x1 + lerpStep((y - y1) * (x2 - x1), y2 - y1), y);
}

void PixelAccessor::DrawCircle8WithColor(int32_t cx, int32_t cy, int32_t a, int32_t b, const _rgba_pixel& c) {
  const int32_t px[8] = {cx + a, cx - a, cx + a, cx - a, cx + b, cx - b, cx + b, cx - b};
  const int32_t py[8] = {cy + b, cy + b, cy - b, cy - b, cy + a, cy + a, cy - a, cy - a};
  for (int i = 0; i < 8; ++i) Plot(px[i], py[i], &c);
}

// Has no repeat test, so the line method below paints a full disc at each of its steps.
void PixelAccessor::DrawCircleWithColor(int32_t cx, int32_t cy, int32_t r, const _rgba_pixel& c) {
  SetClip(cx, cy, r, r);
  MidpointDisc(r, [&](int32_t x, int32_t j) { DrawCircle8WithColor(cx, cy, x, j, c); });
}

void PixelAccessor::DrawLineUseCircleWithColor(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r,
                                               const _rgba_pixel& c) {
  IntegerLine(x1, y1, x2, y2, [&](int32_t x, int32_t y) { DrawCircleWithColor(x, y, r, c); });
}

uint32_t PixelAccessor::CalcLineLength(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const double dx = x1 - x2, dy = y1 - y2;
  // Truncated, so a diagonal step of 1.41 counts as 1. Distinct integer points are at least 1
  // apart, so 0 means that the ends coincide, and DrawLineInChannel relies on this.
  return static_cast<uint32_t>(std::sqrt(dx * dx + dy * dy));
}

float PixelAccessor::CalcLineAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // These two returns also keep the slope below from dividing by zero.
  if (y1 == y2) return x1 <= x2 ? 0.0f : 180.0f;
  if (x1 == x2) return y1 <= y2 ? 90.0f : 270.0f;
  const float t = float(y1 - y2) / float(x1 - x2);
  float angle = float(std::atan(t) * 180 / kPi);
  // atan covers just a half turn, so the quadrant is restored here. From the origin, (1, 1) gives
  // 45, (-1, 1) gives -45 + 180 = 135, (-1, -1) gives 45 + 180 = 225 and (1, -1) gives -45 + 360 =
  // 315. With y downward, angles grow clockwise.
  if (t <= 0) angle += 180;
  if (y2 < y1) angle += 180;
  return angle;
}

// ---- blends -------------------------------------------------------------------------------------

namespace {

// f works on ints and its result is cut to a byte, so it must stay within 0 to 255 or it wraps.
// Alpha is left alone.
template <typename F>
void perChannel(_rgba_pixel* p, const _rgba_pixel* q, F f) {
  p->r = uint8_t(f(p->r, q->r));
  p->g = uint8_t(f(p->g, q->g));
  p->b = uint8_t(f(p->b, q->b));
}

// Below 128, b darkens a: 200 with 64 gives 255 - 55 * 256 / 128 = 145. From 128 up it brightens:
// 100 with 192 gives 25600 / 127 = 201. Zero is handled apart because it would be the divisor; 511
// - 2 * b is at least 1.
unsigned char VividLight(unsigned char a, unsigned char b) {
  int v;
  if (b < 128)
    v = b == 0 ? 0 : std::max(0, 255 - ((255 - a) * 256) / (2 * b));
  else
    v = std::min(255, (a * 256) / (511 - 2 * b));
  return static_cast<unsigned char>(v & 0xFF);
}

}  // namespace

// q picks the branch: 100 with 64 multiplies down to 50, and 100 with 200 screens up to 189.
void PixelAccessor::PixelHardLight(_rgba_pixel* p, const _rgba_pixel* q) {
  perChannel(p, q, [](int a, int b) { return b < 128 ? (2 * b * a) / 255 : 255 - (2 * (255 - b) * (255 - a)) / 255; });
}

void PixelAccessor::DoHardLightBlend(_rgba_pixel* p, const _rgba_pixel* q, int32_t amount) {
  // Blending on a copy keeps the original in p, which the mix still needs.
  _rgba_pixel h = *p;
  PixelHardLight(&h, q);
  PixelMix(p, &h, amount);
}

// amount runs from 0 to 255. At 255 the result is exactly q; at 0 it is p or one less, for
// instance 200 over 100 gives 51100 >> 8 = 199.
void PixelAccessor::PixelMix(_rgba_pixel* p, const _rgba_pixel* q, int32_t amount) {
  perChannel(p, q, [amount](int a, int b) { return ((a - b) * (255 - amount) + b * 256) >> 8; });
}

void PixelAccessor::PixelVividLight(_rgba_pixel* p, const _rgba_pixel* q) {
  perChannel(p, q, [](int a, int b) { return VividLight(uint8_t(a), uint8_t(b)); });
}

// Splits on q like PixelHardLight, but shifts by 8 instead of dividing by 255, so results can
// differ by one: 255 with 127 gives 253 here and 254 there.
void PixelAccessor::PixelOverlay(_rgba_pixel* p, const _rgba_pixel* q) {
  perChannel(p, q, [](int a, int b) { return b < 128 ? (2 * a * b) >> 8 : 255 - ((2 * (255 - a) * (255 - b)) >> 8); });
}

// q must already be multiplied by its alpha, since it is added whole. With alpha 128, 200 under 50
// gives about 99.6 + 50, cut to 149. A channel of q above alpha could push the sum past 255.
void PixelAccessor::PixelMixIOS(_rgba_pixel* p, const _rgba_pixel* q, int32_t alpha) {
  const float f = float(alpha) / 255.0f;
  perChannel(p, q, [f](int a, int b) { return static_cast<int>(float(a) * (1 - f) + float(b)); });
}

// ---- channel pen ----------------------------------------------------------------------------------

bool PixelAccessor::SetAreaPenRadius(int32_t radius, int32_t hardness, int32_t strength) {
  if (radius <= 0 || hardness <= 0 || hardness > 100) return false;
  // Width of the soft rim in pixels: radius 20 with hardness 50 gives 10. A larger hardness
  // therefore means a longer ramp, and at 100 it reaches the centre.
  const int32_t edge = static_cast<int32_t>(radius * (hardness / 100.0));
  CreateLineInk(1, uint32_t(2 * radius), edge, strength);
  CreateCircleInk(radius, edge, strength);
  return true;
}

namespace {

// Strength 100 gives 127 and 50 gives 63.5. A negative strength gives an ink below 127, which
// lowers the channel.
float inkPeak(int32_t strength) { return float(strength / 100.0 * 127); }

// k is the depth inside the rim. With peak 127 and edge 10, k 0 gives 127, k 5 gives 190 and k 10
// or more gives 254. With edge 0 no k from 0 up reaches the division.
int32_t inkLevel(float peak, int32_t k, int32_t edge) {
  return k < edge ? static_cast<int32_t>(peak * (double(k) / edge) + 127) : static_cast<int32_t>(peak + 127);
}

void fillGrey(PixelAccessor* a, uint32_t x, uint32_t y, int32_t v) {
  const uint8_t g = uint8_t(std::clamp(v, 0, 255));
  const _rgba_pixel p{g, g, g, 255};
  a->SetPixelAtPositionDirect(x, y, &p);
}

}  // namespace

void PixelAccessor::CreateLineInk(uint32_t width, uint32_t height, int32_t edge, int32_t strength) {
  delete m_pLineInk;
  m_pLineInk = new PixelAccessor(width, height, 32, nullptr, true);
  if (!m_pLineInk->GetPixels()) return;
  // A new block is not cleared, so it is set to the neutral 127 first.
  std::fill_n(m_pLineInk->GetPixels(), size_t(width) * height * 4, uint8_t(127));
  const float peak = inkPeak(strength);
  const int32_t h = int32_t(height);
  // With height 20 and edge 4, rows 0 to 3 ramp up, rows 4 to 15 are flat, and rows 16 to 19 are
  // left to the copy below, which takes them from rows 3 to 0.
  for (int32_t row = 0; row < h; ++row) {
    int32_t v;
    if (row < edge) v = inkLevel(peak, row, edge);
    else if (row < h - edge) v = inkLevel(peak, edge, edge);
    else continue;
    for (uint32_t x = 0; x < width; ++x) fillGrey(m_pLineInk, x, uint32_t(row), v);
  }
  // The bottom edge mirrors the top.
  for (int32_t row = std::max(h - edge, 0); row < h; ++row)
    for (uint32_t x = 0; x < width; ++x)
      m_pLineInk->SetPixelAtPositionDirect(x, uint32_t(row),
                                           m_pLineInk->GetPixelByPositionDirect(x, uint32_t(h - 1 - row)));
}

void PixelAccessor::CreateCircleInk(int32_t radius, int32_t edge, int32_t strength) {
  delete m_pCircleInk;
  m_pCircleInk = new PixelAccessor(uint32_t(2 * radius), uint32_t(2 * radius), 32, nullptr, true);
  if (!m_pCircleInk->GetPixels()) return;
  std::fill_n(m_pCircleInk->GetPixels(), size_t(4) * radius * radius * 4, uint8_t(127));
  const float peak = inkPeak(strength);
  // Starting at radius - 1 keeps the writes inside the block: for radius 10 the farthest column is
  // 10 + 9 = 19 of 0 to 19. Starting at radius would write column 20 through the direct call.
  int32_t y = radius - 1, d = 3 - 2 * radius;
  for (int32_t x = 0; x <= y; ++x) {
    for (int32_t j = y; j >= x; --j) DrawGradualCircle8(radius, radius, x, j, edge, peak);
    if (d < 0) {
      d += 4 * x + 6;
    } else {
      d += 4 * (x - y) + 10;
      --y;
    }
  }
}

void PixelAccessor::DrawGradualCircle8(int32_t cx, int32_t cy, int32_t a, int32_t b, int32_t edge, float peak) {
  if (!m_pCircleInk) return;
  const int32_t dist = static_cast<int32_t>(std::sqrt(double(a) * a + double(b) * b));
  const int32_t v = inkLevel(peak, cx - dist, edge);
  const int32_t px[8] = {cx + a, cx - a, cx + a, cx - a, cx + b, cx - b, cx + b, cx - b};
  const int32_t py[8] = {cy + b, cy + b, cy - b, cy - b, cy + a, cy + a, cy - a, cy - a};
  for (int i = 0; i < 8; ++i) fillGrey(m_pCircleInk, uint32_t(px[i]), uint32_t(py[i]), v);
}

PixelAccessor* PixelAccessor::ConstituteStroke(int32_t length) {
  if (!m_pLineInk || !m_pCircleInk || length < 0) return nullptr;
  const uint32_t h = m_pLineInk->GetHeight(), half = h / 2;
  // Half a disc at each end with the line between. For h 20 and length 50 the stroke is 70 wide:
  // columns 0 to 9 hold the left half, 10 to 59 the line and 60 to 69 the right half.
  auto* s = new PixelAccessor(uint32_t(length) + h, h, 32, nullptr, true);
  if (!s->GetPixels()) {
    delete s;
    return nullptr;
  }
  std::fill_n(s->GetPixels(), size_t(length + h) * h * 4, uint8_t(127));
  for (uint32_t i = 0; i < 2 * half; ++i)
    for (uint32_t c = half; c < half + uint32_t(length); ++c)
      s->SetPixelAtPositionDirect(c, i, m_pLineInk->GetPixelByPositionDirect(0, i));
  for (uint32_t i = 0; i < 2 * half && i < m_pCircleInk->GetHeight(); ++i)
    for (uint32_t j = 0; j < 2 * half && j < m_pCircleInk->GetWidth(); ++j)
      s->SetPixelAtPositionDirect(j < half ? j : j + uint32_t(length), i, m_pCircleInk->GetPixelByPositionDirect(j, i));
  return s;
}

bool PixelAccessor::DrawLineInChannel(int32_t channel, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Without inks or with a channel the pixel has not, there is nothing to draw.
  if (!m_pLineInk || !m_pCircleInk || channel < 0 || channel > 3) return false;
  const float angle = CalcLineAngle(x1, y1, x2, y2);
  const uint32_t length = CalcLineLength(x1, y1, x2, y2);
  // Coinciding ends have no direction, so a single round dab replaces the stroke.
  if (length == 0) return DrawPointInChannel(channel, x1, y1);
  std::unique_ptr<PixelAccessor> stroke(ConstituteStroke(int32_t(length)));
  if (!stroke) return false;
  // The angle loses its fraction here, and the stroke is placed by the midpoint of the line.
  Rotating2(this, stroke.get(), static_cast<int32_t>(angle), (x1 + x2) / 2, (y1 + y2) / 2, channel);
  return true;
}

bool PixelAccessor::DrawPointInChannel(int32_t channel, int32_t x, int32_t y) {
  if (!m_pCircleInk || channel < 0 || channel > 3) return false;
  const int32_t w = int32_t(m_pCircleInk->GetWidth()), h = int32_t(m_pCircleInk->GetHeight());
  const int32_t left = x - w / 2, top = y - h / 2;
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) {
      const int32_t px = left + i, py = top + j;
      // The sign tests come first because the casts would turn a negative position into a large
      // one. A dab wholly outside the image still returns true.
      if (px < 0 || py < 0 || uint32_t(px) >= GetWidth() || uint32_t(py) >= GetHeight()) continue;
      // Ink counts as an offset from 127: a channel at 100 under ink 190 becomes 163, and ink 127
      // changes nothing. Dabs add up, so drawing twice at one spot doubles the effect until the
      // clamp stops it.
      const int v = GetColorByPosition(uint32_t(px), uint32_t(py), channel) +
                    m_pCircleInk->GetColorByPositionDirect(uint32_t(i), uint32_t(j), 0) - 127;
      SetColorAtPosition(uint32_t(px), uint32_t(py), uint8_t(std::clamp(v, 0, 255)), channel);
    }
  return true;
}

}  // namespace MKX
