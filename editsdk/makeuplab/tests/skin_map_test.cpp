// The skin probability map: the face's mean colour, the half-size map
// against a double-precision reference, the edges of the image and of the
// face box, the global twins, and the GPU map beside the CPU one.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/EFDSkinMap.h"
#include "editsdk/makeuplab/PortraitUtility.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"

using namespace makeuptest;
namespace ml = QVMakeUpLab;

namespace {

using Bytes = std::vector<unsigned char>;

struct Working {
  int w, h;
  Bytes rgb, ycc;
};

// Working images of w × h pixels, pixel i of colour pick(x, y).
template <class Pick>
Working working(int w, int h, Pick pick) {
  Working out{w, h, Bytes(w * h * 3), Bytes(w * h * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const cv::Vec3i c = pick(x, y);
      const int R = c[0], G = c[1], B = c[2];
      unsigned char* p = &out.rgb[(y * w + x) * 3];
      p[0] = static_cast<unsigned char>(R), p[1] = static_cast<unsigned char>(G), p[2] = static_cast<unsigned char>(B);
      unsigned char* q = &out.ycc[(y * w + x) * 4];
      auto lim = [](double v) { return static_cast<unsigned char>(std::clamp(static_cast<int>(v), 0, 255)); };
      q[0] = static_cast<unsigned char>(static_cast<int>(0.299 * R + 0.587 * G + 0.114 * B));
      q[1] = lim(-0.148 * R - 0.291 * G + 0.439 * B + 128);
      q[2] = lim(0.439 * R - 0.368 * G - 0.071 * B + 128);
      q[3] = lim(-0.318 * R + 0.439 * G - 0.121 * B + 128);
    }
  return out;
}

ml::MUPoint5d meanOf(const Working& wk, MRect_tag box, ml::MUPoint5d start = {}) {
  ml::MUPoint5d m = start;
  ml::EFDGetMeanFaceCorlorDistance_cbcrcgRG(wk.ycc.data(), wk.rgb.data(), box, m, wk.w, wk.h);
  return m;
}

std::vector<int> fields(const ml::MUPoint5d& m) { return {m.r, m.g, m.cb, m.cr, m.cg}; }

// The chroma of an RGB triple as the working image holds it.
std::vector<int> colourOf(cv::Vec3i c) {
  const Working one = working(1, 1, [&](int, int) { return c; });
  return {c[0], c[1], one.ycc[1], one.ycc[2], one.ycc[3]};
}

}  // namespace

// A 20 × 20 working box: rows 1..17 are scanned (y0 = 20/16, y1 = 20 − 20/8),
// the upper band rows 1..5. A third of the rows are dark (Y 20, grey) so the
// bright-histogram threshold (ratio 0.2) is 21, below the bright pixels.
TEST(SkinMean, WhichPixelsCount) {
  const cv::Vec3i dark(20, 20, 20);
  struct Case {
    const char* what;
    cv::Vec3i bright;
    int chroma;     // Cr = Cg of the bright pixel; 0 when they differ
    bool accepted;  // in the bands, or at least in the fallback's main sums
  } cases[] = {
      {"reddish skin", {180, 120, 100}, 0, true},
      {"G + 4 > R: only the fallback takes it", {150, 148, 140}, 0, true},
      {"B > G + 10: only the fallback takes it", {170, 100, 112}, 0, true},
      {"Cr = Cg = 130 is not grey: the fallback takes it", {40, 38, 9}, 130, true},
      {"grey Cr = Cg = 128: never", {128, 128, 128}, 128, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<int> b = colourOf(c.bright);
    if (c.chroma) {
      ASSERT_EQ(b[3], c.chroma);
      ASSERT_EQ(b[4], c.chroma);
    } else {
      ASSERT_NE(b[3], b[4]);
    }
    const Working wk = working(20, 20, [&](int, int y) { return y % 3 == 0 ? dark : c.bright; });
    const ml::MUPoint5d m = meanOf(wk, {0, 20, 0, 20}, {0, 7, 0, 0, 0});
    if (c.accepted) {
      EXPECT_EQ(fields(m), b);
    } else {
      // Plain averages over rows 1..17 of everything; green kept as it was.
      long sr = 0, scb = 0, scr = 0, scg = 0, n = 0;
      for (int y = 1; y < 18; ++y)
        for (int x = 0; x < 20; ++x) {
          const std::vector<int> v = colourOf(y % 3 == 0 ? dark : c.bright);
          sr += v[0], scb += v[2], scr += v[3], scg += v[4], ++n;
        }
      EXPECT_EQ(fields(m), (std::vector<int>{static_cast<int>(sr / n), 7, static_cast<int>(scb / n),
                                              static_cast<int>(scr / n), static_cast<int>(scg / n)}));
    }
  }
}

// The two colour rules at their edges: R − G = 4 and B − G = 10 pass,
// one more does not. In a 20 × 20 box (y0 1, ym 6, y1 18) the test colour P
// fills the odd columns of the upper band beside skin A, dark rows 13 and 15
// hold the threshold at 21; a rejected P leaves the mean at A.
TEST(SkinMean, ReddishAndBlueLimitsAtTheirEdges) {
  const cv::Vec3i A(180, 120, 100), dark(20, 20, 20);
  struct Case {
    const char* what;
    cv::Vec3i P;
    bool accepted;
  } cases[] = {
      {"R = G + 4", {154, 150, 140}, true},
      {"R = G + 3", {153, 150, 140}, false},
      {"B = G + 10", {170, 100, 110}, true},
      {"B = G + 11", {170, 100, 111}, false},
  };
  const int y1 = 18, ym = 6, xc = 10;
  const float a = static_cast<float>(static_cast<double>((ym - y1) * 4) / (20 * 20));
  long nL = 0;
  for (int y = ym; y < y1; ++y)
    for (int x = 0; x < 20; ++x)
      if (y != 13 && y != 15) nL += y <= static_cast<int>(a * static_cast<float>((x - xc) * (x - xc)) + static_cast<float>(y1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<int> pa = colourOf(A), pp = colourOf(c.P);
    ASSERT_NE(pp[3], pp[4]);
    const Working wk = working(20, 20, [&](int x, int y) {
      if (y == 13 || y == 15) return dark;
      return y >= 1 && y < ym && x % 2 == 1 ? c.P : A;
    });
    const ml::MUPoint5d m = meanOf(wk, {0, 20, 0, 20});
    std::vector<int> expected = pa;
    // Upper band: 5 rows of 8 A and 8 P columns (the middle fifth 8..11 is
    // skipped), each counted twice.
    if (c.accepted)
      for (int f = 0; f < 5; ++f) expected[f] = static_cast<int>((80 * pp[f] + (80 + nL) * pa[f]) / (160 + nL));
    ASSERT_NE(expected, pp);
    EXPECT_EQ(fields(m), expected);
  }
}

// The fallbacks: below c / 20 accepted samples (c = 17 · 20 · 3 / 2 = 510,
// so 25) every non-grey pixel counts once; below c / 30 (17) of those the
// mean is the plain average of everything, green kept as it was.
TEST(SkinMean, FallbackCountsAtTheirEdges) {
  const cv::Vec3i A(180, 120, 100), dark(20, 20, 20), Q(150, 148, 140), grey(128, 128, 128);
  ASSERT_EQ(colourOf(grey)[3], 128);
  ASSERT_EQ(colourOf(grey)[4], 128);
  ASSERT_NE(colourOf(Q)[3], colourOf(Q)[4]);
  struct Case {
    const char* what;
    int k;            // accepted or non-grey pixels placed
    bool inBands;     // A in the lower band on Q, or in the skipped middle fifth on grey
    int expect;       // 0: the mean is A; 1: the non-grey mean; 2: plain averages
  } cases[] = {
      {"25 in the bands: no fallback", 25, true, 0},
      {"24 in the bands: every non-grey pixel once", 24, true, 1},
      {"17 non-grey pixels: their mean", 17, false, 0},
      {"16 non-grey pixels: plain averages", 16, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Lower-band places well under the curve: rows 7 and 8, columns 2..18;
    // middle-fifth places: rows 1..5, columns 8..11.
    auto isA = [&](int x, int y) {
      if (c.inBands) {
        const int i = (y - 7) * 17 + (x - 2);
        return y >= 7 && y <= 8 && x >= 2 && x <= 18 && i < c.k;
      }
      const int i = (y - 1) * 4 + (x - 8);
      return y >= 1 && y <= 5 && x >= 8 && x <= 11 && i < c.k;
    };
    auto pick = [&](int x, int y) {
      if (y == 13 || y == 15) return dark;
      if (isA(x, y)) return A;
      return c.inBands ? Q : grey;
    };
    const Working wk = working(20, 20, pick);
    const ml::MUPoint5d m = meanOf(wk, {0, 20, 0, 20}, {0, 7, 0, 0, 0});
    std::vector<int> expected = colourOf(A);
    if (c.expect) {
      long sum[5] = {}, n = 0, all[5] = {}, total = 0;
      for (int y = 1; y < 18; ++y)
        for (int x = 0; x < 20; ++x) {
          const std::vector<int> v = colourOf(pick(x, y));
          for (int f = 0; f < 5; ++f) all[f] += v[f];
          ++total;
          if (pick(x, y) != dark && pick(x, y) != grey) {
            for (int f = 0; f < 5; ++f) sum[f] += v[f];
            ++n;
          }
        }
      for (int f = 0; f < 5; ++f) expected[f] = static_cast<int>(c.expect == 1 ? sum[f] / n : all[f] / total);
      if (c.expect == 2) expected[1] = 7;
    }
    EXPECT_EQ(fields(m), expected);
  }
}

TEST(SkinMean, UpperBandCountsTwice) {
  const int W = 40, H = 32;
  const cv::Vec3i A(200, 120, 100), B(160, 110, 90), dark(10, 10, 10);
  // Box (0, 40, 0, 32): y0 = 2, y1 = 28, ym = 2 + 26 / 3 = 10, xc = 20.
  const int y0 = 2, y1 = 28, ym = 10, xc = 20;
  const Working wk = working(W, H, [&](int x, int y) {
    if (y < y0 || y >= y1 || (x % 4 == 0 && y % 2 == 0)) return dark;  // dark specks keep the threshold low
    return y < ym ? A : B;
  });
  long nU = 0, nL = 0;
  const float a = static_cast<float>(static_cast<double>((ym - y1) * 4) / (W * W));
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < W; ++x) {
      if (x % 4 == 0 && y % 2 == 0) continue;
      if (y < ym) nU += !(x >= 16 && x < 24);
      else nL += y <= static_cast<int>(a * static_cast<float>((x - xc) * (x - xc)) + static_cast<float>(y1));
    }
  ASSERT_GT(nU, 0);
  ASSERT_GT(nL, 0);
  const ml::MUPoint5d m = meanOf(wk, {0, W, 0, H});
  EXPECT_EQ(m.r, static_cast<int>((2 * nU * A[0] + nL * B[0]) / (2 * nU + nL)));
  EXPECT_EQ(m.g, static_cast<int>((2 * nU * A[1] + nL * B[1]) / (2 * nU + nL)));
  EXPECT_NE(m.r, static_cast<int>((nU * A[0] + nL * B[0]) / (nU + nL)));
}

// One probe colour among skin A in a 31 × 30 box: y0 = 30/16 = 1,
// y1 = 30 − 30/8 = 27, ym = 1 + 26/3 = 9, xc = 15, the middle fifth columns
// 12..17; the parabola lets row 26 through for |x − 15| ≤ 3 only
// (27 − 0.0749·9 = 26.3, 27 − 0.0749·16 = 25.8). Dark rows 17, 19 and 21 (45
// histogram samples, limit int(0.2 · 203) = 40) put the threshold at 21.
// A probe darker than A in some channel pulls the truncated mean below A
// when it counts, so the mean is A exactly when it does not. With 5 sampled
// dark pixels of row 21 turned to A only 40 dark samples are left, not above
// the limit: the threshold rises past A, nothing is accepted and the plain
// average takes the dark rows in.
TEST(SkinMean, ScanWindowEdges) {
  const cv::Vec3i A(180, 120, 100), dark(20, 20, 20), red(255, 0, 0);
  struct Case {
    const char* what;
    std::vector<cv::Point> at;
    cv::Vec3i probe;
    bool counts;
    int gaps = 0;  // sampled columns 1, 3, … of dark row 21 left as A
  } cases[] = {
      {"row 0 is above the window", {{3, 0}}, red, false},
      {"row 1 opens it", {{3, 1}}, red, true},
      {"row 26 at the centre column", {{15, 26}}, red, true},
      {"row 27 closes it", {{15, 27}}, red, false},
      {"row 26, three columns left", {{12, 26}}, red, true},
      {"row 26, four columns left", {{11, 26}}, red, false},
      {"row 26, three columns right", {{18, 26}}, red, true},
      {"row 26, four columns right", {{19, 26}}, red, false},
      {"last column before the middle fifth", {{11, 5}}, red, true},
      {"first column of the middle fifth", {{12, 5}}, red, false},
      {"last column of the middle fifth", {{17, 5}}, red, false},
      {"first column after it", {{18, 5}}, red, true},
      {"Y 21 is not above the threshold", {{3, 5}}, {23, 19, 27}, false},
      {"Y 22 is", {{3, 5}}, {24, 20, 28}, true},
      {"41 dark samples pass the limit", {}, red, false, 4},
      {"40 do not", {}, red, true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Working wk = working(31, 30, [&](int x, int y) {
      if (y == 21 && x % 2 == 1 && x < 2 * c.gaps) return A;
      if (y == 17 || y == 19 || y == 21) return dark;
      for (const cv::Point& p : c.at)
        if (p.x == x && p.y == y) return c.probe;
      return A;
    });
    const ml::MUPoint5d m = meanOf(wk, {0, 31, 0, 30});
    if (c.counts) {
      EXPECT_NE(fields(m), colourOf(A));
    } else {
      EXPECT_EQ(fields(m), colourOf(A));
    }
  }
}

TEST(SkinMean, BrightHistogramThreshold) {
  // Y = x on a 32 × 32 working image; window of 2..29 both ways, every
  // second sample: 14 × 14 samples of columns 2, 4, …, 28.
  Working wk{32, 32, Bytes(32 * 32 * 3), Bytes(32 * 32 * 4)};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) wk.ycc[(y * 32 + x) * 4] = static_cast<unsigned char>(x);
  struct Case {
    MRect_tag box;
    float ratio;
    int expected;
  } cases[] = {
      {{0, 32, 0, 32}, 0.2f, 7},   // limit int(0.2 · (28·28 / 4)) = 39: 3 columns (42) pass at Y 6
      {{0, 32, 0, 32}, 0.0f, 3},   // the first bin: Y 2
      {{5, 5, 0, 32}, 0.2f, 5},    // empty box
      {{0, 32, 9, 3}, 0.2f, 5},
      {{0, 32, 0, 32}, 1.0f, -1},  // no bin gets past all samples: left as it was
  };
  for (const Case& c : cases) {
    int t = -1;
    ml::EFDBrightHistThres(wk.ycc.data(), c.box, 32, 32, c.ratio, t);
    EXPECT_EQ(t, c.expected) << c.ratio;
  }
}

namespace {

// The whole map in double precision, scalar, from the image and the box.
Bytes referenceMap(const unsigned char* src, int width, int height, MRect_tag box, int ow, int oh) {
  auto px = [&](int x, int y, int c) {
    x = std::clamp(x, 0, width - 1), y = std::clamp(y, 0, height - 1);
    return static_cast<int>(src[(static_cast<size_t>(y) * width + x) * 4 + c]);
  };
  auto half = [&](MRect_tag b, int w2, int h2) {
    return working(w2, h2, [&](int j, int i) {
      cv::Vec3i s(0, 0, 0);
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
          for (int c = 0; c < 3; ++c) s[c] += px(b.left + 2 * j + dx, b.top + 2 * i + dy, c);
      return cv::Vec3i(s[0] >> 2, s[1] >> 2, s[2] >> 2);
    });
  };
  box.left = std::max(box.left, 0), box.top = std::max(box.top, 0);
  box.right = std::min(box.right, width), box.bottom = std::min(box.bottom, height);
  const int w2 = std::max(0, (box.right - box.left) / 2), h2 = std::max(0, (box.bottom - box.top) / 2);
  const Working face = half(box, w2, h2);
  const ml::MUPoint5d mean = meanOf(face, {0, w2, 0, h2});
  const Working all = half({0, width, 0, height}, ow, oh);
  const double M[3][3] = {{0.0033, -0.0002, -0.0003}, {-0.0002, 0.0015, -0.0004}, {-0.0003, -0.0004, 0.0048}};
  Bytes map(static_cast<size_t>(ow) * oh);
  for (int i = 0; i < ow * oh; ++i) {
    const double d[3] = {all.ycc[i * 4 + 1] - static_cast<double>(mean.cb), all.ycc[i * 4 + 2] - static_cast<double>(mean.cr),
                         all.ycc[i * 4 + 3] - static_cast<double>(mean.cg)};
    double q = 0;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) q += d[r] * M[r][c] * d[c];
    const double dR = all.rgb[i * 3] - mean.r, dG = all.rgb[i * 3 + 1] - mean.g;
    q += dR * dR * 0.0002 + dG * dG * 0.00005;
    const double p = std::exp(-q / 2);
    map[i] = static_cast<unsigned char>(std::pow(static_cast<int>(p * 255) / 255.0, 0.8) * 255);
  }
  return map;
}

int worstDifference(const Bytes& a, const Bytes& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

RGBAImage randomFace(std::mt19937& rng, int w, int h) {
  RGBAImage img(w, h);
  std::normal_distribution<double> skinR(190, 18), skinG(135, 15), skinB(110, 15), other(120, 60);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool skin = std::hypot(x - w / 2.0, (y - h / 2.0) * 0.8) < std::min(w, h) / 3.0;
      uint8_t* p = img.at(x, y);
      p[0] = cv::saturate_cast<uint8_t>(skin ? skinR(rng) : other(rng));
      p[1] = cv::saturate_cast<uint8_t>(skin ? skinG(rng) : other(rng));
      p[2] = cv::saturate_cast<uint8_t>(skin ? skinB(rng) : other(rng));
      p[3] = 255;
    }
  return img;
}

}  // namespace

TEST(SkinMap, MatchesADoublePrecisionReference) {
  std::mt19937 rng(8);
  struct Case {
    const char* what;
    RGBAImage image;
    MRect_tag box;
  } cases[] = {
      {"random face 64 × 48", randomFace(rng, 64, 48), {16, 48, 8, 40}},
      {"odd size 61 × 47", randomFace(rng, 61, 47), {15, 47, 7, 41}},
      {"box past the image", randomFace(rng, 50, 40), {-10, 45, -6, 60}},
      {"the photo", photo(), {180, 330, 40, 250}},
  };
  for (Case& c : cases) {
    if (!c.image.width) continue;
    SCOPED_TRACE(c.what);
    const int W = c.image.width, H = c.image.height, ow = (W + 1) / 2, oh = (H + 1) / 2;
    Bytes map(static_cast<size_t>(ow) * oh, 7);
    ml::EFDSkinMap(c.image.pixels.data(), W, H, c.box, map.data(), ow, oh);
    const Bytes ref = referenceMap(c.image.pixels.data(), W, H, c.box, ow, oh);
    EXPECT_LE(worstDifference(map, ref), 1);
    // Skin is found: the middle of the face is bright, somewhere is dark.
    EXPECT_GT(*std::max_element(map.begin(), map.end()), 200);
    EXPECT_LT(*std::min_element(map.begin(), map.end()), 40);
  }
}

// A pixel equal to the mean maps to 255 (t[255] = 255).
TEST(SkinMap, TheMeanColourItselfIsCertainSkin) {
  RGBAImage img(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool dark = (y / 2) % 3 == 0;  // whole 2 × 2 blocks
      uint8_t* p = img.at(x, y);
      p[0] = dark ? 20 : 190, p[1] = dark ? 20 : 130, p[2] = dark ? 20 : 105, p[3] = 255;
    }
  MRect_tag box{0, 16, 0, 16};
  ml::MUPoint5d mean{};
  ml::EFDSkinMap(img.pixels.data(), 16, 16, box, mean, 0.0f);
  EXPECT_EQ(mean.r, 190);
  EXPECT_EQ(mean.g, 130);
  Bytes map(64);
  ml::EFDSkinMap(img.pixels.data(), 16, 16, box, map.data(), 8, 8);
  EXPECT_EQ(map[1 * 8 + 3], 255);   // block row 1 (image rows 2, 3): skin
  EXPECT_LT(map[0 * 8 + 3], 10);    // block row 0: dark
}

// Faults of the image and box edges: an odd size reads the nearest edge
// pixel, a box reaching past the image is clipped, a box turned inside out
// is empty and gets the default chroma.
TEST(SkinMap, ImageAndBoxEdges) {
  std::mt19937 rng(4);
  const RGBAImage odd = randomFace(rng, 41, 31);
  // The same picture with its last column and row repeated once.
  RGBAImage even(42, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 42; ++x) std::copy(odd.at(std::min(x, 40), std::min(y, 30)), odd.at(std::min(x, 40), std::min(y, 30)) + 4, even.at(x, y));
  MRect_tag box{8, 34, 6, 26};
  Bytes a(21 * 16), b(21 * 16);
  ml::EFDSkinMap(odd.pixels.data(), 41, 31, box, a.data(), 21, 16);
  ml::EFDSkinMap(even.pixels.data(), 42, 32, box, b.data(), 21, 16);
  EXPECT_EQ(a, b);

  struct Case {
    const char* what;
    MRect_tag box, same;
  } cases[] = {
      {"past the left and top", {-20, 30, -9, 20}, {0, 30, 0, 20}},
      {"past the right and bottom", {10, 90, 5, 70}, {10, 41, 5, 31}},
      {"wholly outside", {60, 90, 40, 70}, {5, 5, 5, 5}},
      {"right < left", {30, 10, 5, 25}, {5, 5, 5, 5}},
      {"bottom < top", {10, 30, 25, 5}, {5, 5, 5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MRect_tag given = c.box, same = c.same;
    ml::MUPoint5d m1{0, 3, 0, 0, 0}, m2{0, 3, 0, 0, 0};
    ml::EFDSkinMap(odd.pixels.data(), 41, 31, given, m1, 0.0f);
    ml::EFDSkinMap(odd.pixels.data(), 41, 31, same, m2, 0.0f);
    EXPECT_EQ(fields(m1), fields(m2));
    Bytes m(21 * 16), n(21 * 16);
    ml::EFDSkinMap(odd.pixels.data(), 41, 31, given, m.data(), 21, 16);
    ml::EFDSkinMap(odd.pixels.data(), 41, 31, same, n.data(), 21, 16);
    EXPECT_EQ(m, n);
  }
  // The defaults of an empty box (here below 2 pixels after halving).
  MRect_tag thin{10, 11, 5, 25};
  ml::MUPoint5d m{0, 0, 0, 0, 0};
  ml::EFDSkinMap(odd.pixels.data(), 41, 31, thin, m, 0.0f);
  EXPECT_EQ(fields(m), (std::vector<int>{0, 0, 114, 148, 119}));
}

TEST(SkinMap, GlobalTwinsAndTheUtilityForms) {
  std::mt19937 rng(6);
  const RGBAImage img = randomFace(rng, 60, 44);
  MRect_tag box{14, 46, 6, 38};
  Bytes a(30 * 22), b(30 * 22), c(30 * 22);
  ml::EFDSkinMap(img.pixels.data(), 60, 44, box, a.data(), 30, 22);
  MXFDSkinMap(img.pixels.data(), 60, 44, box, b.data(), 30, 22);
  MXFDSkinMapArea(img.pixels.data(), 60, 44, box, c.data(), 30, 22);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  ml::MUPoint5d m1{};
  ::MUPoint5d m2{};
  ml::EFDSkinMap(img.pixels.data(), 60, 44, box, m1, 0.0f);
  MXFDSkinMap(img.pixels.data(), 60, 44, box, m2, 0.0f);
  EXPECT_EQ(fields(m1), (std::vector<int>{m2.r, m2.g, m2.cb, m2.cr, m2.cg}));
  int t1 = 0, t2 = 0;
  const Working wk = working(30, 22, [&](int x, int y) {
    const uint8_t* p = img.at(2 * x, 2 * y);
    return cv::Vec3i(p[0], p[1], p[2]);
  });
  ml::EFDBrightHistThres(wk.ycc.data(), {0, 30, 0, 22}, 30, 22, 0.3f, t1);
  MXFDBrightHistThres(wk.ycc.data(), {0, 30, 0, 22}, 30, 22, 0.3f, t2);
  EXPECT_EQ(t1, t2);

  // The utility: the contour's box, a map of ((w + 1) / 2) × ((h + 1) / 2).
  const std::vector<cv::Point_<float>> pts = templateFace(0.05f, 2, -10);
  ml::FaceFeatureAdapter face;
  std::vector<cv::Point_<float>> copy = pts;
  face.FacePP106Insert(copy.data());
  const cv::Rect br = cv::minAreaRect(std::vector<cv::Point_<float>>(pts.begin(), pts.begin() + 33)).boundingRect();
  const MRect_tag fb = ml::PortraitFaceBox(face);
  EXPECT_EQ(fb.left, br.x);
  EXPECT_EQ(fb.right, br.x + br.width);
  EXPECT_EQ(fb.top, br.y);
  EXPECT_EQ(fb.bottom, br.y + br.height);
  // A face far off the photo keeps a box whose ends are in order.
  for (auto [scale, dx] : {std::pair<float, float>(0.05f, 3e9f), {1e30f, 0}, {0.05f, -3e38f}}) {
    SCOPED_TRACE(testing::Message() << scale << " " << dx);
    std::vector<cv::Point_<float>> far = templateFace(scale, dx, dx);
    ml::FaceFeatureAdapter f;
    f.FacePP106Insert(far.data());
    const MRect_tag b = ml::PortraitFaceBox(f);
    EXPECT_LE(b.left, b.right);
    EXPECT_LE(b.top, b.bottom);
  }
  RGBAImage odd = randomFace(rng, 59, 43);
  ml::PortraitUtility u;
  unsigned char* map = u.SkinMapCPU(&face, odd.pixels.data(), 59, 43);
  Bytes expected(30 * 22);
  MRect_tag b2 = fb;
  ml::EFDSkinMap(odd.pixels.data(), 59, 43, b2, expected.data(), 30, 22);
  EXPECT_EQ(Bytes(map, map + 30 * 22), expected);
  delete[] map;
  unsigned char* rgb = u.RGBA2RGB(odd.pixels.data(), 59, 43);
  for (int i = 0; i < 59 * 43; ++i)
    for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(rgb[i * 3 + ch], odd.pixels[i * 4 + ch]);
  delete[] rgb;
  EXPECT_FALSE(u.SkinSoftFast(odd.pixels.data(), 59, 43, odd.pixels.data()));
}

class SkinMapGL : public EngineGLTest {};

// The GPU map scores every pixel, the CPU map 2 × 2 block means: averaged
// over the same blocks the two agree closely.
TEST_F(SkinMapGL, GPUMapBesideTheCPUMap) {
  RGBAImage image = photo();
  const std::vector<cv::Point_<float>> pts = testFaceLandmarks("astronaut");
  if (!image.width || pts.size() != 106) GTEST_SKIP() << "the test photo and its landmarks";
  ml::FaceFeatureAdapter face;
  std::vector<cv::Point_<float>> copy = pts;
  face.FacePP106Insert(copy.data());
  const int W = image.width, H = image.height, ow = (W + 1) / 2, oh = (H + 1) / 2;
  ml::PortraitUtility u;
  unsigned char* cpu = u.SkinMapCPU(&face, image.pixels.data(), W, H);
  ml::GLTexture out;
  u.SkinMapGPU(&face, image.pixels.data(), W, H, render.get(), &out, 0.0f);
  const RGBAImage gpu = kalmora::mutest::readBack(out);
  ASSERT_EQ(gpu.width, W);
  ASSERT_EQ(gpu.height, H);
  double sum = 0;
  std::vector<int> diffs;
  cv::Mat cpuPic(oh, ow, CV_8UC1, cpu), gpuPic(oh, ow, CV_8UC1);
  for (int i = 0; i < oh; ++i)
    for (int j = 0; j < ow; ++j) {
      int s = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) s += gpu.at(std::min(2 * j + dx, W - 1), std::min(2 * i + dy, H - 1))[0];
      gpuPic.at<uint8_t>(i, j) = static_cast<uint8_t>(s / 4);
      const int d = std::abs(s / 4 - cpu[i * ow + j]);
      diffs.push_back(d);
      sum += d;
    }
  std::sort(diffs.begin(), diffs.end());
  const double meanDiff = sum / diffs.size();
  const int p99 = diffs[diffs.size() * 99 / 100];
  std::printf("skin map GPU (2 x 2 means) against CPU: mean |d| %.2f, 99th percentile %d, worst %d\n", meanDiff, p99,
              diffs.back());
  EXPECT_LT(meanDiff, 3.0);
  EXPECT_LT(p99, 30);
  // The cheek is skin, the suit is not, on both.
  const cv::Point cheek((pts[3] + pts[54]) * 0.25f);
  EXPECT_GT(cpuPic.at<uint8_t>(cheek), 120);
  EXPECT_GT(gpuPic.at<uint8_t>(cheek), 120);
  EXPECT_LT(cpuPic.at<uint8_t>(200, 100), 40);
  // The photo, the CPU map and the GPU map side by side.
  cv::Mat photoPic, small, a, b, row;
  cv::cvtColor(cv::Mat(H, W, CV_8UC4, image.pixels.data()), photoPic, cv::COLOR_RGBA2BGR);
  cv::resize(photoPic, small, cv::Size(ow, oh), 0, 0, cv::INTER_AREA);
  cv::cvtColor(cpuPic, a, cv::COLOR_GRAY2BGR);
  cv::cvtColor(gpuPic, b, cv::COLOR_GRAY2BGR);
  cv::hconcat(std::vector<cv::Mat>{small, a, b}, row);
  cv::imwrite(kalmora::gltest::outputPath("makeup_analysis/skin_map_cpu_gpu.png"), row);
  delete[] cpu;
}
