/*
 * Scores each pixel of a half-size copy of a planar RGB image by its closeness to the face colours
 * found in a box, one byte per pixel. SkinMap merges the planes into packed BGR and chroma
 * buffers; calMask then balances the chroma, estimates mean colours for the box and four upright
 * strips, and picks one of two scorings by how far the strips differ. Brightness limits and a
 * warm-colour test choose the pixels behind those means. The likelihood tables are built once on
 * first use, while the step timer keeps unlocked file-wide state and needs its opens and closes
 * paired.
 */
#include "editsdk/retouch/SkinMap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// ---- likelihood tables ------------------------------------------------------
// Each luma row holds one bump over chroma: zero outside [lo, hi], rising as a
// power curve to its peak and falling again; the exponents put the 0.5 level
// where the skin samples put it. Rows between the measured ones interpolate
// the bump's parameters, so the table stays smooth along luma.
struct Band {
  // lo to hi is where the row is non-zero, and halfLo to halfHi is where it reaches 0.5. shapeOf
  // needs lo <= halfLo <= peak <= halfHi <= hi for its logarithms to work.
  int y, lo, hi, peak;
  float peakVal;
  int halfLo, halfHi;  // -1: the row never reaches 0.5
};

// Rows must rise in y and run from 0 to 255, because buildTable fills between neighbours and
// nothing beyond the ends.
constexpr Band kCbBands[] = {
    {0, 120, 125, 121, 0.0013f, -1, -1},  {32, 100, 130, 100, 0.25f, -1, -1},
    {64, 96, 143, 99, 0.7143f, 97, 104},  {96, 89, 178, 91, 1.0f, 89, 102},
    {128, 65, 157, 90, 1.0f, 85, 121},    {160, 78, 149, 97, 1.0f, 96, 120},
    {192, 88, 137, 91, 1.0f, 90, 121},    {224, 108, 133, 110, 0.4684f, -1, -1},
    {255, 112, 131, 113, 0.8678f, 113, 113},
};
constexpr Band kCrBands[] = {
    {0, 124, 140, 124, 0.1176f, -1, -1},  {32, 121, 185, 124, 0.3636f, -1, -1},
    {64, 119, 197, 185, 0.8f, 182, 194},  {96, 108, 207, 188, 1.0f, 184, 203},
    {128, 92, 226, 142, 1.0f, 140, 221},  {160, 108, 181, 140, 1.0f, 140, 180},
    {192, 115, 161, 147, 1.0f, 144, 160}, {224, 122, 155, 123, 0.4985f, -1, -1},
    {255, 125, 151, 146, 1.0f, 146, 146},
};

// A band in doubles, so that two of them can be mixed. pL and pR are the exponents left and right
// of the peak, and 1 means a straight slope.
struct Shape {
  double lo, hi, peak, peakVal, pL, pR;
};

Shape shapeOf(const Band& b) {
  Shape s{double(b.lo), double(b.hi), double(b.peak), b.peakVal, 1.0, 1.0};
  if (b.halfLo >= 0) {
    // value peakVal * t^p crosses 0.5 half a step outside the 0.5 range
    const double tl = (b.halfLo - 0.5 - b.lo + 1) / (b.peak - b.lo + 1.0);
    const double tr = (b.hi - (b.halfHi + 0.5) + 1) / (b.hi - b.peak + 1.0);
    // Solves peakVal * t^p = 0.5 for p. In the Cb row for luma 128, tl = 20.5 / 26 = 0.79 gives pL
    // of about 2.9, and tr = 36.5 / 68 = 0.54 gives pR of about 1.1. The half step keeps tl and tr
    // below 1 even when the 0.5 range ends at the peak, so neither logarithm is 0.
    s.pL = std::log(0.5 / b.peakVal) / std::log(tl);
    s.pR = std::log(0.5 / b.peakVal) / std::log(tr);
  }
  return s;
}

// Continuous parameters keep neighbouring rows close; a small linear floor
// keeps the whole band non-zero where a steep power curve would underflow.
void fillRow(float* row, const Shape& s) {
  for (int c = 0; c < 256; ++c) {
    double v = 0;
    // Mixed bounds carry rounding errors, and the 1e-9 slack stops them from dropping the first or
    // last entry. The + 1 terms keep t above 0 at the edge and exactly 1 at the peak.
    if (c >= s.lo - 1e-9 && c <= s.peak) {
      const double t = (c - s.lo + 1) / (s.peak - s.lo + 1);
      v = s.peakVal * std::max(std::pow(t, s.pL), 0.02 * t);
    } else if (c > s.peak && c <= s.hi + 1e-9) {
      const double t = (s.hi - c + 1) / (s.hi - s.peak + 1);
      v = s.peakVal * std::max(std::pow(t, s.pR), 0.02 * t);
    }
    row[c] = float(v);
  }
}

template <size_t N>
void buildTable(FacePixelCount_tag* t, const Band (&bands)[N]) {
  for (size_t k = 0; k + 1 < N; ++k) {
    const Shape a = shapeOf(bands[k]), b = shapeOf(bands[k + 1]);
    const int y0 = bands[k].y, y1 = bands[k + 1].y;
    // Inner measured rows are written twice, as the end of one span and the start of the next,
    // with the same unmixed shape both times. Between them f mixes linearly: Cb luma 48 lies
    // halfway from 32 to 64, so lo = 98 and hi = 136.5.
    for (int y = y0; y <= y1; ++y) {
      const double f = double(y - y0) / (y1 - y0);
      auto mix = [f](double u, double v) { return u + (v - u) * f; };
      const Shape s{mix(a.lo, b.lo),           mix(a.hi, b.hi), mix(a.peak, b.peak),
                    mix(a.peakVal, b.peakVal), mix(a.pL, b.pL), mix(a.pR, b.pR)};
      fillRow(t[y].v, y == y0 ? a : y == y1 ? b : s);
    }
  }
}

struct Tables {
  FacePixelCount_tag cb[256], cr[256];
  Tables() {
    buildTable(cb, kCbBands);
    buildTable(cr, kCrBands);
  }
};

const Tables& tables() {
  // Built on the first call and constant afterwards; the language makes this initialisation happen
  // once even with several threads.
  static const Tables t;
  return t;
}

// ---- step timing --------------------------------------------------------------
int timeProfileIdx = 0;
// Used as a stack indexed by nesting depth, so a close is matched with the latest open.
clock_t startTimeStramp[256];
clock_t endTimeStramp[256];

void profileOpen() {
  // Depths past 255 are counted but not timed. The counter still rises, so the later closes unwind
  // to the right slot.
  if (timeProfileIdx < 256) startTimeStramp[timeProfileIdx] = clock();
  ++timeProfileIdx;
}

// Ends the innermost open step. A null label closes it without printing, and a close with nothing
// open is ignored.
void profileClose(const char* label) {
  if (timeProfileIdx <= 0) return;
  --timeProfileIdx;
  if (timeProfileIdx >= 256) return;
  // clock() measures processor time, not elapsed time, and the division by 1e6 relies on a million
  // ticks per second, as POSIX requires.
  endTimeStramp[timeProfileIdx] = clock();
  if (label)
    std::printf("%s : Running time is: %lf ms\n", label,
                double(endTimeStramp[timeProfileIdx] - startTimeStramp[timeProfileIdx]) / 1e6 * 1000);
}

// Truncates toward zero before clamping, so 46.9 becomes 46 and -0.5 becomes 0.
int clampByte(double v) { return std::clamp(static_cast<int>(v), 0, 255); }

int sq(int v) { return v * v; }

}  // namespace

// Both accessors give 256 rows indexed by luma, each indexed by its chroma value. The storage
// lives as long as the program and is shared, so a caller that wants to change it takes a copy, as
// SkinMap does.
const FacePixelCount_tag* YCbTable() { return tables().cb; }
const FacePixelCount_tag* YCrTable() { return tables().cr; }

// trunc(127 ln(i + 1) / ln 128) below 128, trunc(255 - 127 ln(256 - i) / ln 128) from 128.
const int32_t StaticLogTable[256] = {
    0, 18, 28, 36, 42, 46, 50, 54, 57, 60, 62, 65, 67, 69, 70, 72,
    74, 75, 77, 78, 79, 80, 82, 83, 84, 85, 86, 87, 88, 89, 89, 90,
    91, 92, 93, 93, 94, 95, 95, 96, 97, 97, 98, 99, 99, 100, 100, 101,
    101, 102, 102, 103, 103, 104, 104, 105, 105, 106, 106, 107, 107, 108, 108, 108,
    109, 109, 110, 110, 110, 111, 111, 111, 112, 112, 113, 113, 113, 114, 114, 114,
    115, 115, 115, 115, 116, 116, 116, 117, 117, 117, 118, 118, 118, 118, 119, 119,
    119, 120, 120, 120, 120, 121, 121, 121, 121, 122, 122, 122, 122, 123, 123, 123,
    123, 123, 124, 124, 124, 124, 125, 125, 125, 125, 125, 126, 126, 126, 126, 127,
    127, 128, 128, 128, 128, 129, 129, 129, 129, 129, 130, 130, 130, 130, 131, 131,
    131, 131, 131, 132, 132, 132, 132, 133, 133, 133, 133, 134, 134, 134, 134, 135,
    135, 135, 136, 136, 136, 136, 137, 137, 137, 138, 138, 138, 139, 139, 139, 139,
    140, 140, 140, 141, 141, 141, 142, 142, 143, 143, 143, 144, 144, 144, 145, 145,
    146, 146, 146, 147, 147, 148, 148, 149, 149, 150, 150, 151, 151, 152, 152, 153,
    153, 154, 154, 155, 155, 156, 157, 157, 158, 159, 159, 160, 161, 161, 162, 163,
    164, 165, 165, 166, 167, 168, 169, 170, 171, 172, 174, 175, 176, 177, 179, 180,
    182, 184, 185, 187, 189, 192, 194, 197, 200, 204, 208, 212, 218, 226, 236, 255,
};

namespace {

// The BGR output gets the plain averages, while all luma and chroma come from Rc, Gc and Bc, which
// a contrast curve may have altered. Pure red (255, 0, 0) gives Y = 76, Cb = 90, Cr = 239 and Cg =
// 46. The chroma weights cancel out for greys, which therefore land at about 128 in all three.
void convertPixel(int R, int G, int B, int Rc, int Gc, int Bc, uint8_t* bgr, uint8_t* ycbcr, uint8_t* ycbcrcg) {
  bgr[0] = uint8_t(B), bgr[1] = uint8_t(G), bgr[2] = uint8_t(R);
  const int Y = static_cast<int>(0.114 * Bc + 0.587 * Gc + 0.299 * Rc);
  const int Cb = clampByte(0.439 * Bc - 0.148 * Rc - 0.291 * Gc + 128);
  const int Cr = clampByte(0.439 * Rc - 0.368 * Gc - 0.071 * Bc + 128);
  const int Cg = clampByte(0.439 * Gc - 0.318 * Rc - 0.121 * Bc + 128);
  ycbcr[0] = uint8_t(Y), ycbcr[1] = uint8_t(Cb), ycbcr[2] = uint8_t(Cr);
  ycbcrcg[0] = uint8_t(Y), ycbcrcg[1] = uint8_t(Cb), ycbcrcg[2] = uint8_t(Cr), ycbcrcg[3] = uint8_t(Cg);
}

// The 2 x 2 merge; `curve` (or none) maps each average before conversion.
void mergeHalves(uint8_t* bgr, uint8_t* ycbcr, uint8_t* ycbcrcg, const uint8_t* p1, const uint8_t* p2,
                 const uint8_t* p3, int32_t w, int32_t h, int32_t hw, int32_t hh, const int* curve) {
  // With an odd side the last block would read past the planes, so one row and one column are left
  // out and filled in afterwards. For w = 5 and h = 4, hw = 3 and hh = 2, and just 2 x 1 blocks
  // are merged.
  const bool even = w % 2 == 0 && h % 2 == 0;
  const int pw = even ? hw : hw - 1, ph = even ? hh : hh - 1;
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x) {
      const size_t a = size_t(2 * y) * w + 2 * x, b = a + w;
      // Each channel is averaged in its own plane, p1 for red, p2 for green and p3 for blue, with
      // the remainder dropped.
      const int R = (p1[a] + p1[a + 1] + p1[b] + p1[b + 1]) >> 2;
      const int G = (p2[a] + p2[a + 1] + p2[b] + p2[b + 1]) >> 2;
      const int B = (p3[a] + p3[a + 1] + p3[b] + p3[b + 1]) >> 2;
      const size_t i = size_t(y) * hw + x;
      convertPixel(R, G, B, curve ? curve[R] : R, curve ? curve[G] : G, curve ? curve[B] : B, bgr + 3 * i,
                   ycbcr + 3 * i, ycbcrcg + 4 * i);
    }
  // The unproduced last row and column repeat their nearest produced pixel.
  if (pw <= 0 || ph <= 0) return;
  for (int y = 0; y < hh; ++y)
    for (int x = 0; x < hw; ++x) {
      if (x < pw && y < ph) continue;
      // The source index is clamped into the merged area, so no copy depends on another copied
      // pixel and the loop order does not matter.
      const size_t i = size_t(y) * hw + x, s = size_t(std::min(y, ph - 1)) * hw + std::min(x, pw - 1);
      std::memcpy(bgr + 3 * i, bgr + 3 * s, 3);
      std::memcpy(ycbcr + 3 * i, ycbcr + 3 * s, 3);
      std::memcpy(ycbcrcg + 4 * i, ycbcrcg + 4 * s, 4);
    }
}

}  // namespace

void BGRMergeAndScaled(uint8_t* bgr, uint8_t* ycbcr, uint8_t* ycbcrcg, const uint8_t* p1, const uint8_t* p2,
                       const uint8_t* p3, int32_t w, int32_t h, int32_t hw, int32_t hh) {
  mergeHalves(bgr, ycbcr, ycbcrcg, p1, p2, p3, w, h, hw, hh, nullptr);
}

void BGRMergeAndScaledContrast(uint8_t* bgr, uint8_t* ycbcr, uint8_t* ycbcrcg, const uint8_t* p1,
                               const uint8_t* p2, const uint8_t* p3, int32_t w, int32_t h, int32_t hw,
                               int32_t hh) {
  int curve[256];
  // Lowers contrast around 128: 0 becomes 12, 128 stays and 255 becomes 243. It affects the luma
  // and chroma outputs, while the BGR output keeps the plain averages.
  for (int i = 0; i < 256; ++i) curve[i] = std::clamp(i + (2560 - 20 * i) / 200, 0, 255);
  mergeHalves(bgr, ycbcr, ycbcrcg, p1, p2, p3, w, h, hw, hh, curve);
}

void SMLibBGR2YCbCr_CbCrCg(const uint8_t* bgr, uint8_t* ycbcr, uint8_t* ycbcrcg, int32_t w, int32_t h) {
  // convertPixel writes BGR as well; the input already holds it, so that output lands here and is
  // ignored. No halving takes place.
  uint8_t scratch[3];
  for (size_t i = 0, n = size_t(w) * h; i < n; ++i) {
    const uint8_t* p = bgr + 3 * i;
    convertPixel(p[2], p[1], p[0], p[2], p[1], p[0], scratch, ycbcr + 3 * i, ycbcrcg + 4 * i);
  }
}

void BuildlogTable(uint8_t* table) {
  // The curve is steep at both ends and flat in the middle: 1 maps to 18 and 254 to 236, each 127
  // / 7 away from its end.
  for (int i = 0; i < 256; ++i)
    table[i] = uint8_t(i < 128 ? 127 * std::log(i + 1) / std::log(128) : 255 - 127 * std::log(256 - i) / std::log(128));
}

// Smooths two tables stored one after the other, 256 rows each, in place. The window reaches size
// / 2 cells each way, so sizes 2 and 3 both use 3 x 3.
void medianFilt(FacePixelCount_tag* tables, int32_t size) {
  if (size < 2) return;
  const int r = size / 2;
  for (int t = 0; t < 2; ++t) {
    FacePixelCount_tag* rows = tables + 256 * t;
    // The unfiltered copy keeps already smoothed cells out of later windows.
    std::vector<FacePixelCount_tag> src(rows, rows + 256);
    std::vector<float> win;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        win.clear();
        for (int dy = -r; dy <= r; ++dy)
          for (int dx = -r; dx <= r; ++dx) {
            const int yy = y + dy, xx = x + dx;
            // The window shrinks at the borders, down to 4 values in a corner for size 3; an even
            // count takes the upper of the two middle values.
            if (yy >= 0 && yy < 256 && xx >= 0 && xx < 256) win.push_back(src[yy].v[xx]);
          }
        std::nth_element(win.begin(), win.begin() + long(win.size() / 2), win.end());
        rows[y].v[x] = win[win.size() / 2];
      }
  }
}

// Ties go to the first index, and a count of 1 or less returns 0 for both.
void MyFindMinMaxf(const float* v, int32_t count, int32_t* minIndex, int32_t* maxIndex) {
  *minIndex = *maxIndex = 0;
  for (int32_t i = 1; i < count; ++i) {
    if (v[i] < v[*minIndex]) *minIndex = i;
    if (v[i] > v[*maxIndex]) *maxIndex = i;
  }
}

// This is the squared distance, with no root taken, so limits set against it are squared as well.
int32_t EulerDist(const MyPoint3_tag& a, const MyPoint3_tag& b) {
  return sq(a.c[0] - b.c[0]) + sq(a.c[1] - b.c[1]) + sq(a.c[2] - b.c[2]);
}

// Orders by size regardless of sign, so 2 comes before -3.
bool CompareY(int32_t a, int32_t b) { return a * a < b * b; }

// For shift 1, left and top round up and right and bottom round down, so the box does not grow: 11
// to 21 becomes 6 to 10. width and height are the sizes after shifting.
void ScaleRect(MRect_tag* r, int32_t shift, int32_t width, int32_t height) {
  r->left = std::max((r->left + 1) >> shift, 0);
  r->right = std::min(r->right >> shift, width);
  r->top = std::max((r->top + 1) >> shift, 0);
  r->bottom = std::min(r->bottom >> shift, height);
}

void SMLibGreyWorldYCbCr(uint8_t* ycbcr, const int32_t* logTable, const MRect_tag* box, int32_t w,
                         int32_t h) {
  int l = 0, r = w, t = 0, b = h;
  if (box) {
    // The averaging area is the box widened by half its size on each side and cut to the image;
    // without a box it is the whole image.
    const int bw = box->right - box->left, bh = box->bottom - box->top;
    l = std::max(box->left - bw / 2, 0), r = std::min(box->right + bw / 2, w);
    t = std::max(box->top - bh / 2, 0), b = std::min(box->bottom + bh / 2, h);
  }
  int64_t sCb = 0, sCr = 0, n = 0;
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x) {
      const uint8_t* p = ycbcr + 3 * (size_t(y) * w + x);
      sCb += p[1], sCr += p[2], ++n;
    }
  // An all-zero chroma area would divide by zero; it then keeps its chroma.
  const int mCb = n ? int(sCb / n) : 0, mCr = n ? int(sCr / n) : 0;
  const float fCb = mCb ? 118.0f / float(mCb) : 1.0f, fCr = mCr ? 144.0f / float(mCr) : 1.0f;
  // The correction runs over the whole image, not just the averaged area. It moves the mean Cb to
  // 118 and the mean Cr to 144: a mean Cb of 100 gives a factor of 1.18, so 110 becomes 129. Luma
  // goes through logTable, whose entries must cover indices 0 to 255.
  for (size_t i = 0, N = size_t(w) * h; i < N; ++i) {
    uint8_t* p = ycbcr + 3 * i;
    p[0] = uint8_t(logTable[p[0]]);
    p[1] = uint8_t(std::clamp(static_cast<int>(fCb * float(p[1])), 0, 255));
    p[2] = uint8_t(std::clamp(static_cast<int>(fCr * float(p[2])), 0, 255));
  }
}

// Finds the luma range left after cutting a fraction of the box's pixels at the dark and the
// bright end. Without a box the full range is returned. The box is not clipped here, so it has to
// lie inside the image.
void BrightHistTwoThres(const uint8_t* ycbcrcg, const MRect_tag* box, int32_t w, int32_t h,
                        float lowFraction, float highFraction, int32_t* low, int32_t* high,
                        int32_t* count) {
  if (!box) {
    *low = 0, *high = 255, *count = w * h;
    return;
  }
  const int bw = box->right - box->left, bh = box->bottom - box->top;
  // Leaves out a sixteenth of the box on each side, where background is most likely.
  const int l = box->left + bw / 16, r = box->right - bw / 16;
  const int t = box->top + bh / 16, b = box->bottom - bh / 16;
  int hist[256] = {};
  // Reads every second pixel of every second row, which is why n below is a quarter of the area.
  for (int y = t; y < b; y += 2)
    for (int x = l; x < r; x += 2) ++hist[ycbcrcg[4 * (size_t(y) * w + x)]];
  const int n = std::max(r - l, 0) * std::max(b - t, 0) / 4;
  const int kLo = static_cast<int>(float(n) * lowFraction), kHi = static_cast<int>(float(n) * highFraction);
  int lo = 0, hi = 255, run = 0;
  // The level at which the running count passes the limit is itself cut. With n = 1000 and
  // lowFraction 0.2, if levels up to 60 hold 201 samples, lo becomes 61.
  for (int i = 0; i < 256; ++i)
    if ((run += hist[i]) > kLo) {
      lo = i + 1;
      break;
    }
  // A highFraction of 0 still cuts the brightest level that occurs: samples up to 250 give hi =
  // 249.
  run = 0;
  for (int i = 255; i >= 0; --i)
    if ((run += hist[i]) > kHi) {
      hi = i - 1;
      break;
    }
  int c = 0;
  // lo can end up above hi; a box of one single luma 100 gives 101 and 99, and the count is then
  // 0.
  for (int i = std::max(lo, 0); i <= std::min(hi, 255); ++i) c += hist[i];
  *low = lo, *high = hi, *count = c;
}

// Orders by squared length. meanFaceColour subtracts the mean first, so there this means nearest
// to the mean first.
bool CompareCbCrCg(const MyPoint3_tag& a, const MyPoint3_tag& b) {
  auto len = [](const MyPoint3_tag& p) {
    return uint32_t(sq(p.c[0])) + uint32_t(sq(p.c[1])) + uint32_t(sq(p.c[2]));
  };
  return len(a) < len(b);
}

namespace {

// Shared body of the face-colour estimates; rgb picks the sample colour and
// the row rules of the RGB variant. A pixel of texture weight 0 (when there
// are weights) is never a candidate.
void meanFaceColour(const uint8_t* ycc, const uint8_t* bgr, const MRect_tag* box,
                    MyPoint3_tag* colour, int32_t w, int32_t h, bool* found, int32_t type,
                    bool rgb, const float* texture = nullptr) {
  colour->marker = -1;
  if (!box) {
    // Without a box a fixed colour is returned in Cb, Cr, Cg order, and found keeps the value the
    // caller gave it.
    colour->c[0] = 114, colour->c[1] = 148, colour->c[2] = 119;
    return;
  }
  int lo, hi, cnt;
  // Cuts the darkest fifth of the box and its brightest level from the candidates.
  BrightHistTwoThres(ycc, box, w, h, 0.2f, 0.0f, &lo, &hi, &cnt);
  const int W = box->right - box->left, H = box->bottom - box->top;
  // Trims a sixteenth at the top and an eighth at the bottom, and type 3 also a thirty-second at
  // each side in the first pass. A 160 x 160 box keeps 130 rows, a capacity of 20800.
  const int top = box->top + H / 16, bottom = box->bottom - H / 8;
  const int inset = type == 3 ? W / 32 : 0;
  const int xl = box->left + inset, xr = box->right - inset;
  const int capacity = W * (bottom - top);
  const int mid = top + (bottom - top) / 2;
  auto sample = [&](int x, int y) -> MyPoint3_tag {
    const size_t i = size_t(y) * w + x;
    if (rgb) return {-1, {bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i]}};
    return {-1, {ycc[4 * i + 1], ycc[4 * i + 2], ycc[4 * i + 3]}};
  };
  // Lowest row (exclusive) a column of the lower half may use.
  auto rowLimit = [&](int x) {
    const int xr0 = x - box->left;
    // Type 1 cuts a curved corner at the lower left: the limit is mid at the left edge and falls
    // to bottom at the right. With W = 100 and 80 rows below mid, the middle column ends 20 rows
    // above bottom. Type 2 is the mirror image.
    if (type == 1) return bottom + (mid - bottom) * (W - xr0) * (W - xr0) / (W * W);
    if (type == 2) return bottom + (mid - bottom) * xr0 * xr0 / (W * W);
    return bottom;
  };
  // Equal Cb and Cr near 128 mean a grey pixel, which carries no skin tone.
  auto chromaOk = [&](const uint8_t* p) { return !(p[1] == p[2] && p[1] >= 127 && p[1] <= 129); };
  auto textureOk = [&](int x, int y) { return !texture || texture[size_t(y) * w + x] != 0; };
  std::vector<MyPoint3_tag> cand;
  // First pass: the lower half (the RGB variant adds the upper half unbent),
  // with the warm-skin test.
  for (int y = rgb ? top : mid; y < bottom; ++y)
    for (int x = xl; x < xr; ++x) {
      if (y >= mid && y >= rowLimit(x)) continue;
      const size_t i = size_t(y) * w + x;
      const uint8_t* p = ycc + 4 * i;
      const int Y = p[0];
      const bool lumaOk = rgb ? (lo <= Y && Y <= hi) : (lo < Y && Y < hi);
      const int B = bgr[3 * i], G = bgr[3 * i + 1], R = bgr[3 * i + 2];
      // Warm means red above green by more than 6 and green above blue by at least 6: R 180, G
      // 140, B 120 passes.
      if (lumaOk && chromaOk(p) && G >= B + 6 && R > G + 6 && textureOk(x, y)) cand.push_back(sample(x, y));
    }
  // With fewer than a twentieth of the capacity found, the search starts again without the warm
  // test, over the upper half too and the full width of the box. For a capacity of 20800 the limit
  // is 1040.
  if (int(cand.size()) < capacity / 20) {
    cand.clear();
    int64_t sum[3] = {}, visited = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = box->left; x < box->right; ++x) {
        if (rgb && y >= mid && y >= rowLimit(x)) continue;
        const uint8_t* p = ycc + 4 * (size_t(y) * w + x);
        const MyPoint3_tag s = sample(x, y);
        // Sums the visited pixels whether or not they qualify, to have a plain mean ready if this
        // pass finds too few as well.
        for (int k = 0; k < 3; ++k) sum[k] += s.c[k];
        ++visited;
        const int Y = p[0];
        const bool lumaOk = !rgb ? (lo < Y && Y < hi) : y >= mid ? (lo <= Y && Y < hi) : (lo <= Y && Y <= hi);
        if (lumaOk && chromaOk(p) && textureOk(x, y)) cand.push_back(s);
      }
    // Below a thirtieth of the capacity the plain mean is returned with found false, so the caller
    // can tell a guess from a measured colour.
    if (int(cand.size()) < capacity / 30) {
      *found = false;
      for (int k = 0; k < 3; ++k) colour->c[k] = visited ? int(sum[k] / visited) : 0;
      return;
    }
  }
  *found = true;
  const int n = int(cand.size());
  int64_t m[3] = {};
  for (const auto& c : cand)
    for (int k = 0; k < 3; ++k) m[k] += c.c[k];
  for (int k = 0; k < 3; ++k) m[k] /= n;
  // Centring on the mean turns the sort order into distance from the mean.
  for (auto& c : cand)
    for (int k = 0; k < 3; ++k) c.c[k] -= int(m[k]);
  std::sort(cand.begin(), cand.end(), CompareCbCrCg);
  int64_t s[3] = {};
  // Sums about half of the candidates, those nearest the mean, with the mean added back, so that
  // stray colours such as hair or lips pull less on the result.
  for (int i = 0; i < n / 2 + 1 && i < n; ++i)
    for (int k = 0; k < 3; ++k) s[k] += cand[i].c[k] + m[k];
  for (int k = 0; k < 3; ++k) colour->c[k] = int(2 * s[k] / n);
}

}  // namespace

void SMLibGetMeanFaceColorDistance3Dim(const uint8_t* ycbcrcg, const uint8_t* bgr,
                                       const MRect_tag* box, MyPoint3_tag* colour, int32_t w,
                                       int32_t h, bool* found, int32_t type) {
  meanFaceColour(ycbcrcg, bgr, box, colour, w, h, found, type, false);
}

void SMLibGetMeanFaceColorDistance3DimRGB(const uint8_t* ycbcrcg, const uint8_t* bgr,
                                          const MRect_tag* box, MyPoint3_tag* colour, int32_t w,
                                          int32_t h, bool* found, int32_t type) {
  meanFaceColour(ycbcrcg, bgr, box, colour, w, h, found, type, true);
}

// texture holds one weight per pixel of the w x h image, and a weight of 0 keeps that pixel out of
// the candidates.
void SMLibGetMeanFaceColorDistance3Dim2(const uint8_t* ycbcrcg, const uint8_t* bgr, const float* texture,
                                        const MRect_tag* box, MyPoint3_tag* colour, int32_t w,
                                        int32_t h, bool* found, int32_t type) {
  meanFaceColour(ycbcrcg, bgr, box, colour, w, h, found, type, false, texture);
}

namespace {

// Shared body of the two scorings; with a texture the colours skip textured
// pixels, are printed with their distance, and every score is weighted.
bool calMask(uint8_t* ycbcr, const uint8_t* ycbcrcg, const uint8_t* bgr, const float* texture,
             const MRect_tag* box, uint8_t* out, const int32_t* logTable, const FacePixelCount_tag* tbl,
             int32_t W2, int32_t H2) {
  auto meanColour = [&](const MRect_tag* b, MyPoint3_tag* c, bool* f, int32_t type) {
    if (texture) SMLibGetMeanFaceColorDistance3Dim2(ycbcrcg, bgr, texture, b, c, W2, H2, f, type);
    else SMLibGetMeanFaceColorDistance3Dim(ycbcrcg, bgr, b, c, W2, H2, f, type);
  };
  auto weight = [&](size_t i) { return texture ? double(texture[i]) : 1.0; };

  profileOpen();
  // Rewrites ycbcr in place, and has to come before the one-colour scoring, which looks its pixels
  // up in the tables. The mean colours come from ycbcrcg, which this call leaves alone.
  SMLibGreyWorldYCbCr(ycbcr, logTable, box, W2, H2);
  MyPoint3_tag m0;
  bool found = false;
  meanColour(box, &m0, &found, 3);
  profileClose("MeanDistance1&Greyworld");

  const int W = box->right - box->left;
  // Two outer strips of a sixth of the width and two inner ones of three tenths. For W = 100 they
  // cover 0-16, 16-46, 54-84 and 84-100, with the middle in none of them.
  const MRect_tag strips[4] = {
      {box->left, box->left + W / 6, box->top, box->bottom},
      {box->left + W / 6, box->left + W / 6 + 3 * W / 10, box->top, box->bottom},
      {box->right - W / 6 - 3 * W / 10, box->right - W / 6, box->top, box->bottom},
      {box->right - W / 6, box->right, box->top, box->bottom},
  };
  // Types alternate so that mirrored strips, 0 with 3 and 1 with 2, are cut at mirrored lower
  // corners and can be compared.
  const int types[4] = {1, 2, 1, 2};
  const char* labels[4] = {"meanDistance2", "meanDistance3", "meanDistance4", "meanDistance5"};
  MyPoint3_tag ms[4];
  for (int k = 0; k < 4; ++k) {
    profileOpen();
    bool f = false;
    meanColour(&strips[k], &ms[k], &f, types[k]);
    profileClose(labels[k]);
  }
  const int U = EulerDist(ms[0], ms[3]), V = EulerDist(ms[1], ms[2]);
  // Compares left with right for the outer and the inner pair, the larger difference counting
  // most. U = 200 and V = 50 give 160 + 10 = 170, above 149, so the face is treated as unevenly
  // lit or coloured. Both are squared distances.
  const int dist = static_cast<int>(0.8 * std::max(U, V) + 0.2 * std::min(U, V));
  const bool two = dist > 149;
  if (texture) {
    std::printf("mean0: %d, %d, %d\n", m0.c[0], m0.c[1], m0.c[2]);
    for (int k = 0; k < 4; ++k) std::printf("mean%d: %d, %d, %d\n", k + 1, ms[k].c[0], ms[k].c[1], ms[k].c[2]);
    std::printf("MeanDist: %d\n", dist);
  }

  profileOpen();
  if (!two) {
    std::printf("One Branch\n");
    const FacePixelCount_tag* cbT = tbl;
    // tbl must hold 512 rows, the Cb table first and the Cr table right after it.
    const FacePixelCount_tag* crT = tbl + 256;
    for (int i = 0, N = W2 * H2; i < N; ++i) {
      const uint8_t* g = ycbcr + 3 * size_t(i);
      const uint8_t* c = ycbcrcg + 4 * size_t(i);
      const double a = cbT[g[0]].v[g[1]], b = crT[g[0]].v[g[2]];
      const double L = std::sqrt(a * a + b * b);
      const double d0 = c[1] - m0.c[0], d1 = c[2] - m0.c[1], d2 = c[3] - m0.c[2];
      // A weighted squared distance from the box's mean chroma, with small cross terms. A Cb
      // difference of 10 alone gives q = 0.58 and gs of about 0.75, a score of 190 when f is 1.
      const double q = 0.0058 * d0 * d0 + 0.0024 * d1 * d1 + 0.0065 * d2 * d2 -
                       2 * 0.0002 * d0 * d1 - 2 * 0.0002 * d0 * d2 - 2 * 0.0003 * d1 * d2;
      const double gs = std::exp(-0.5 * q);
      // The table likelihood can lower the score but not raise it, and it counts only when the
      // mean colour was really measured.
      const double f = found && L <= 1 ? L : 1.0;
      out[i] = uint8_t(static_cast<int>(gs * f * weight(size_t(i)) * 255));
    }
  } else {
    std::printf("Two Branch\n");
    MyPoint3_tag mr[4];
    for (int k = 0; k < 4; ++k) {
      bool f = false;
      // Measures the strips again in R, G, B, because this branch compares BGR pixels directly.
      // The found flag is not used; a fallback mean is taken as it is.
      SMLibGetMeanFaceColorDistance3DimRGB(ycbcrcg, bgr, &strips[k], &mr[k], W2, H2, &f, types[k]);
    }
    for (int y = 0; y < H2; ++y)
      for (int x = 0; x < W2; ++x) {
        const uint8_t* p = bgr + 3 * (size_t(y) * W2 + x);
        auto P = [&](const MyPoint3_tag& m) {
          const int d = sq(p[2] - m.c[0]) + sq(p[1] - m.c[1]) + sq(p[0] - m.c[2]);
          // Falls off with squared RGB distance: one channel off by 100 gives exp(-0.5), about
          // 0.61.
          return std::exp(-d / 20000.0);
        };
        auto blend = [&](double s, double e, const MyPoint3_tag& a, const MyPoint3_tag& b) {
          // Fades from colour a at column s to colour b at column e. Each stretch ends on the
          // colour with which the next begins, so the score has no jump between strips, and
          // columns outside the box use the outermost colour.
          return ((e - x) * P(a) + (x - s) * P(b)) / (e - s);
        };
        double v;
        if (x < strips[0].left) v = P(mr[0]);
        else if (x < strips[0].right) v = blend(strips[0].left, strips[0].right, mr[0], mr[1]);
        else if (x < strips[2].right) v = blend(strips[1].left, strips[2].right, mr[1], mr[2]);
        else if (x < strips[3].right) v = blend(strips[3].left, strips[3].right, mr[2], mr[3]);
        else v = P(mr[3]);
        const size_t i = size_t(y) * W2 + x;
        out[i] = uint8_t(static_cast<int>(std::min(v, 1.0) * weight(i) * 255));
      }
  }
  profileClose("CALprobility");
  // Tells the caller which scoring was used: true for the four-colour one.
  return two;
}

}  // namespace

// Needs a box, since calMask reads it directly. ycbcr is changed in place, and out receives W2 *
// H2 bytes.
bool SMLibCalMask3Dim(uint8_t* ycbcr, const uint8_t* ycbcrcg, const uint8_t* bgr,
                      const MRect_tag* box, uint8_t* out, const int32_t* logTable,
                      const FacePixelCount_tag* tbl, int32_t W2, int32_t H2) {
  return calMask(ycbcr, ycbcrcg, bgr, nullptr, box, out, logTable, tbl, W2, H2);
}

bool SMLibCalMask3Dim_Texture(uint8_t* ycbcr, const uint8_t* ycbcrcg, const uint8_t* bgr,
                              const float* texture, const MRect_tag* box, uint8_t* out,
                              const int32_t* logTable, const FacePixelCount_tag* tbl, int32_t W2,
                              int32_t H2) {
  return calMask(ycbcr, ycbcrcg, bgr, texture, box, out, logTable, tbl, W2, H2);
}

void SkinMap(const uint8_t* p1, const uint8_t* p2, const uint8_t* p3, uint8_t* out, int32_t w,
             int32_t h, MRect_tag box) {
  profileOpen();
  // Sizes are rounded up, so out must hold ((w + 1) / 2) * ((h + 1) / 2) bytes; a 5 x 4 image
  // needs 3 x 2.
  const int hw = (w + 1) / 2, hh = (h + 1) / 2;
  const size_t halfN = size_t(hw) * hh;
  // Joins both tables into the 512-row block that calMask expects, Cb first.
  std::vector<FacePixelCount_tag> work(512);
  std::memcpy(work.data(), YCbTable(), sizeof(FacePixelCount_tag) * 256);
  std::memcpy(work.data() + 256, YCrTable(), sizeof(FacePixelCount_tag) * 256);
  // A box under 16 pixels on either side is too small to measure, so the whole map gets the
  // constant 200.
  if (box.right - box.left < 16 || box.bottom - box.top < 16) {
    std::memset(out, 200, halfN);
    // Closes the open step silently, so the timer's depth is back where it was before returning.
    profileClose(nullptr);
    return;
  }
  std::vector<uint8_t> bgr(3 * halfN), ycbcr(3 * halfN), ycbcrcg(4 * halfN);
  profileClose("Preprocess");
  profileOpen();
  BGRMergeAndScaled(bgr.data(), ycbcr.data(), ycbcrcg.data(), p1, p2, p3, w, h, hw, hh);
  profileClose("MergeScale");
  // From here the box is in half-size coordinates and inside the map, which the histogram and
  // colour passes rely on because they do not clip it.
  ScaleRect(&box, 1, hw, hh);
  // Checked after halving, so it takes roughly 72 pixels per side in the full image to be scored.
  // Below that the map is again a flat 200.
  if (box.right - box.left < 36 || box.bottom - box.top < 36) {
    std::memset(out, 200, halfN);
    return;
  }
  SMLibCalMask3Dim(ycbcr.data(), ycbcrcg.data(), bgr.data(), &box, out, StaticLogTable, work.data(),
                   hw, hh);
}
