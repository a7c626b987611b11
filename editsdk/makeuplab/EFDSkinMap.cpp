/*
 * Scores how closely each 2 × 2 block of an image matches the colour of one face. The map overload
 * of EFDSkinMap first calls the mean overload, which shrinks the clipped face box, finds a
 * brightness threshold and averages the pixels that look like skin. It then shrinks the image with
 * the same routine, so both sides of the comparison are computed alike, and turns each distance
 * into a byte. Working buffers live for one call; only the constant output table is shared. The
 * global functions at the end forward to the namespace ones.
 */
#include "editsdk/makeuplab/EFDSkinMap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace QVMakeUpLab {

namespace {

// Chroma means of an empty face box.
constexpr int kDefaultCb = 114, kDefaultCr = 148, kDefaultCg = 119;

// Inverse covariance of (Cb, Cr, Cg) on the 0 to 255 scale; red and green
// weigh apart.
constexpr float kInvCov[3][3] = {
    {0.0033f, -0.0002f, -0.0003f}, {-0.0002f, 0.0015f, -0.0004f}, {-0.0003f, -0.0004f, 0.0048f}};
// A red difference of 100 adds 100² · 0.0002 = 2 to the squared distance, the same green
// difference only 0.5.
constexpr double kRedWeight = 0.0002, kGreenWeight = 0.00005;

// t[v] = 255 · (v / 255)^0.8, truncated.
const std::array<unsigned char, 256>& outputCurve() {
  // Built once, on first use. The power below 1 lifts the middle of the range: 128 becomes 146,
  // while 0 and 255 stay put.
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(static_cast<float>(std::pow(i / 255.0, 0.8)) * 255);
    return t;
  }();
  return table;
}

MRect_tag clippedToImage(MRect_tag box, int width, int height) {
  box.left = std::max(box.left, 0);
  box.top = std::max(box.top, 0);
  box.right = std::min(box.right, width);
  box.bottom = std::min(box.bottom, height);
  return box;
}

// The Cr and Cg weights each sum to 0, so a pixel with R = G = B lands at 128, give or take
// rounding.
bool isGrey(int cr, int cg) { return cr == cg && cr >= 127 && cr <= 129; }

unsigned char limited(double v) { return static_cast<unsigned char>(std::clamp(static_cast<int>(v), 0, 255)); }

// count grows by times as well, so a total divided by count is the weighted mean.
struct ColourSums {
  long long r = 0, g = 0, cb = 0, cr = 0, cg = 0, count = 0;
  void add(const unsigned char* ycc, const unsigned char* rgb, int times) {
    r += times * rgb[0], g += times * rgb[1];
    cb += times * ycc[1], cr += times * ycc[2], cg += times * ycc[3];
    count += times;
  }
};

}  // namespace

// Only left and top of box are used; ow and oh alone set how much is read, and nothing is scaled
// to fit. With box.left 10, output column 3 averages source columns 16 and 17.
void EFDResizeAndGetCbCrCg(const unsigned char* src, int width, int height, unsigned char* rgb, unsigned char* ycc,
                           MRect_tag box, int ow, int oh) {
  if (width <= 0 || height <= 0) return;
  for (int i = 0; i < oh; ++i)
    for (int j = 0; j < ow; ++j) {
      int sum[3] = {0, 0, 0};
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          // A block reaching past the image repeats its edge pixel.
          const int x = std::clamp(box.left + 2 * j + dx, 0, width - 1);
          const int y = std::clamp(box.top + 2 * i + dy, 0, height - 1);
          const unsigned char* p = src + (static_cast<size_t>(y) * width + x) * 4;
          for (int c = 0; c < 3; ++c) sum[c] += p[c];
        }
      const int R = sum[0] >> 2, G = sum[1] >> 2, B = sum[2] >> 2;
      unsigned char* out = rgb + (static_cast<size_t>(i) * ow + j) * 3;
      out[0] = static_cast<unsigned char>(R), out[1] = static_cast<unsigned char>(G),
      out[2] = static_cast<unsigned char>(B);
      unsigned char* c = ycc + (static_cast<size_t>(i) * ow + j) * 4;
      // The luma weights are positive and sum to 1, so Y fits a byte without clamping.
      c[0] = static_cast<unsigned char>(static_cast<int>(0.299 * R + 0.587 * G + 0.114 * B));
      c[1] = limited(-0.148 * R - 0.291 * G + 0.439 * B + 128);
      c[2] = limited(0.439 * R - 0.368 * G - 0.071 * B + 128);
      c[3] = limited(-0.318 * R + 0.439 * G - 0.121 * B + 128);
    }
}

void EFDBrightHistThres(const unsigned char* ycc, MRect_tag box, int ww, int, float ratio, int& threshold) {
  const int l = box.left, r = box.right, t = box.top, b = box.bottom;
  if (l >= r || t >= b) {
    threshold = 5;
    return;
  }
  const int dy = b - t, dx = r - l;
  const int row0 = t + dy / 16, row1 = b - dy / 16, col0 = l + dx / 16, col1 = r - dx / 16;
  int hist[256] = {};
  for (int y = row0; y < row1; y += 2)
    for (int x = col0; x < col1; x += 2) ++hist[ycc[(static_cast<size_t>(y) * ww + x) * 4]];
  // Every second row and column is sampled, hence the division by 4. A 160 × 160 box has a 140 ×
  // 140 inner area, so 4900 samples, and a ratio of 0.2 gives 980; the level whose running sum
  // first passes 980 decides.
  const int limit = static_cast<int>(ratio * static_cast<float>(((row1 - row0) * (col1 - col0)) / 4));
  int sum = 0;
  for (int i = 0; i < 256; ++i) {
    sum += hist[i];
    if (sum > limit) {
      threshold = i + 1;
      return;
    }
  }
}

// Averages the pixels that pass a strict colour test and loosens the test when too few do. ycc and
// rgb must cover the same grid, ww pixels wide, since one index serves both.
void EFDGetMeanFaceCorlorDistance_cbcrcgRG(const unsigned char* ycc, const unsigned char* rgb, MRect_tag box,
                                           MUPoint5d& mean, int ww, int wh) {
  const int l = box.left, r = box.right, t = box.top, b = box.bottom;
  if (l >= r || t >= b) {
    mean.cb = kDefaultCb, mean.cr = kDefaultCr, mean.cg = kDefaultCg;
    return;
  }
  int threshold = 0;
  EFDBrightHistThres(ycc, box, ww, wh, 0.2f, threshold);
  const int dy = b - t;
  const int y0 = t + dy / 16, y1 = b - dy / 8, ym = y0 + (y1 - y0) / 3, xc = (l + r) / 2;
  const long long capacity = static_cast<long long>(y1 - y0) * (r - l) * 3 / 2;
  auto at = [&](int y, int x, const unsigned char** c, const unsigned char** p) {
    const size_t i = static_cast<size_t>(y) * ww + x;
    *c = ycc + i * 4;
    *p = rgb + i * 3;
  };
  // Bright, not grey, reddish and not bluish.
  auto skinLike = [&](const unsigned char* c, const unsigned char* p) {
    // Red must lead green by at least 4, and blue may exceed green by at most 10: (180, 140, 110)
    // passes on colour, (100, 98, 90) does not.
    return c[0] > threshold && !isGrey(c[2], c[3]) && p[1] + 4 <= p[0] && p[2] <= p[1] + 10;
  };
  ColourSums sums;
  const unsigned char *c, *p;
  // Upper band without its middle fifth (the eyes' surroundings count
  // twice, the nose bridge not at all).
  for (int y = y0; y < ym; ++y)
    for (int x = l; x < r; ++x) {
      if (x >= l + (r - l) * 2 / 5 && x < l + (r - l) * 3 / 5) continue;
      at(y, x, &c, &p);
      if (skinLike(c, p)) sums.add(c, p, 2);
    }
  // Lower band above the parabola through (l, ym), (xc, y1) and (r, ym).
  const float a = static_cast<float>(static_cast<double>((ym - y1) * 4) / (static_cast<double>(r - l) * (r - l)));
  for (int y = ym; y < y1; ++y)
    for (int x = l; x < r; ++x) {
      // With a width of 100, ym = 40 and y1 = 100, a is -0.024, so 25 columns from the middle the
      // limit is row 85. This cuts off the lower corners of the box.
      if (y > static_cast<int>(a * static_cast<float>((x - xc) * (x - xc)) + static_cast<float>(y1))) continue;
      at(y, x, &c, &p);
      if (skinLike(c, p)) sums.add(c, p, 1);
    }
  ColourSums all;
  // capacity is 1.5 times the pixel count of the area. A 100 × 100 area has 15000, so fewer than
  // 750 weighted hits lead to a second pass that asks only for bright pixels that are not grey.
  if (sums.count < capacity / 20) {
    sums = ColourSums();
    for (int y = y0; y < y1; ++y)
      for (int x = l; x < r; ++x) {
        at(y, x, &c, &p);
        all.add(c, p, 1);
        if (c[0] > threshold && !isGrey(c[2], c[3])) sums.add(c, p, 1);
      }
    if (sums.count < capacity / 30) {
      auto avg = [&](long long s) { return all.count ? static_cast<int32_t>(s / all.count) : 0; };
      mean.cb = avg(all.cb), mean.cr = avg(all.cr), mean.cg = avg(all.cg), mean.r = avg(all.r);
      return;
    }
  }
  // For a tiny box capacity / 20 is 0, so the second pass is skipped even with nothing selected;
  // the guard then gives 0 instead of dividing by zero.
  auto avg = [&](long long s) { return sums.count ? static_cast<int32_t>(s / sums.count) : 0; };
  mean.r = avg(sums.r), mean.g = avg(sums.g), mean.cb = avg(sums.cb), mean.cr = avg(sums.cr),
  mean.cg = avg(sums.cg);
}

void EFDSkinMap(const unsigned char* src, int width, int height, MRect_tag& box, MUPoint5d& mean, float) {
  // Only the part of the box inside the image is measured; a box with
  // right < left or bottom < top is empty.
  const MRect_tag face = clippedToImage(box, width, height);
  // The lower bound of 0 keeps a negative extent from turning into a huge buffer size. An odd last
  // row or column is dropped, 101 becoming 50.
  const int w2 = std::max(0, (face.right - face.left) / 2), h2 = std::max(0, (face.bottom - face.top) / 2);
  std::vector<unsigned char> rgb(static_cast<size_t>(w2) * h2 * 3), ycc(static_cast<size_t>(w2) * h2 * 4);
  EFDResizeAndGetCbCrCg(src, width, height, rgb.data(), ycc.data(), face, w2, h2);
  EFDGetMeanFaceCorlorDistance_cbcrcgRG(ycc.data(), rgb.data(), MRect_tag{0, w2, 0, h2}, mean, w2, h2);
}

void EFDSkinMap(const unsigned char* src, int width, int height, MRect_tag& box, unsigned char* map, int ow,
                int oh) {
  // Zeroed because an empty face box sets only the chroma, which leaves red and green at 0 here.
  MUPoint5d mean{};
  EFDSkinMap(src, width, height, box, mean, 0.0f);
  if (ow <= 0 || oh <= 0) return;
  std::vector<unsigned char> rgb(static_cast<size_t>(ow) * oh * 3), ycc(static_cast<size_t>(ow) * oh * 4);
  // Cell (j, i) covers image columns 2j and 2j + 1 and rows 2i and 2i + 1, so an ow below half the
  // width leaves out the right part of the image.
  EFDResizeAndGetCbCrCg(src, width, height, rgb.data(), ycc.data(), MRect_tag{0, width, 0, height}, ow, oh);
  const std::array<unsigned char, 256>& curve = outputCurve();
  const size_t n = static_cast<size_t>(ow) * oh;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char* c = &ycc[i * 4];
    const unsigned char* p = &rgb[i * 3];
    const float d[3] = {static_cast<float>(c[1] - mean.cb), static_cast<float>(c[2] - mean.cr),
                        static_cast<float>(c[3] - mean.cg)};
    float q = 0;
    for (int row = 0; row < 3; ++row)
      q += d[row] * (kInvCov[row][0] * d[0] + kInvCov[row][1] * d[1] + kInvCov[row][2] * d[2]);
    const double dR = p[0] - mean.r, dG = p[1] - mean.g;
    // kInvCov is positive definite, so e is not negative, prob is at most 1 and the table index at
    // most 255. A Cb difference of 10 alone gives e = 0.33, prob 0.848, index 216 and output 223.
    const double e = q + dR * dR * kRedWeight + dG * dG * kGreenWeight;
    const double prob = std::exp(-e / 2);
    map[i] = curve[static_cast<unsigned>(static_cast<float>(prob) * 255)];
  }
}

}  // namespace QVMakeUpLab

namespace {

QVMakeUpLab::MUPoint5d toEngine(const MUPoint5d& m) { return {m.r, m.g, m.cb, m.cr, m.cg}; }
MUPoint5d fromEngine(const QVMakeUpLab::MUPoint5d& m) { return {m.r, m.g, m.cb, m.cr, m.cg}; }

}  // namespace

void MXFDSkinMap(const unsigned char* src, int width, int height, MRect_tag& box, MUPoint5d& mean, float unused) {
  // The caller's values go in first, so what the engine leaves unset, such as red and green for an
  // empty box, comes back unchanged.
  QVMakeUpLab::MUPoint5d m = toEngine(mean);
  QVMakeUpLab::EFDSkinMap(src, width, height, box, m, unused);
  mean = fromEngine(m);
}

void MXFDSkinMap(const unsigned char* src, int width, int height, MRect_tag& box, unsigned char* map, int ow,
                 int oh) {
  QVMakeUpLab::EFDSkinMap(src, width, height, box, map, ow, oh);
}

void MXFDSkinMapArea(const unsigned char* src, int width, int height, MRect_tag& box, unsigned char* map, int ow,
                     int oh) {
  QVMakeUpLab::EFDSkinMap(src, width, height, box, map, ow, oh);
}

void MXFDResizeAndGetCbCrCg(const unsigned char* src, int width, int height, unsigned char* rgb, unsigned char* ycc,
                            MRect_tag box, int ow, int oh) {
  QVMakeUpLab::EFDResizeAndGetCbCrCg(src, width, height, rgb, ycc, box, ow, oh);
}

void MXFDGetMeanFaceCorlorDistance_cbcrcgRG(const unsigned char* ycc, const unsigned char* rgb, MRect_tag box,
                                            MUPoint5d& mean, int ww, int wh) {
  QVMakeUpLab::MUPoint5d m = toEngine(mean);
  QVMakeUpLab::EFDGetMeanFaceCorlorDistance_cbcrcgRG(ycc, rgb, box, m, ww, wh);
  mean = fromEngine(m);
}

void MXFDBrightHistThres(const unsigned char* ycc, MRect_tag box, int ww, int wh, float ratio, int& threshold) {
  QVMakeUpLab::EFDBrightHistThres(ycc, box, ww, wh, ratio, threshold);
}
