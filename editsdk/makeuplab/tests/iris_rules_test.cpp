// Small hand-worked cases for the iris finder's rules that the broader stage
// tests leave open: the morphology of the dark region, the band and hair
// rules of the component filter, reflection repair, the two-part radius
// search and the corner test's contrast margin.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "editsdk/makeuplab/EyeIrisRadiusDetect.h"
#include "editsdk/makeuplab/tests/ByteImages.h"

using namespace QVMakeUpLab;

namespace {

using bytetest::Bytes;
using bytetest::fill;
using bytetest::countSet;

}  // namespace

// ---- dark region ----------------------------------------------------------

TEST(IrisRegionRules, DilationNeedsMoreThanAHundred) {
  const unsigned char full[9] = {255, 255, 255, 255, 255, 255, 255, 255, 255};
  // 5 × 3: (1, 1) sees the 100 at (0, 1), (3, 1) the 101 at (4, 1), (2, 1)
  // neither; the border stays.
  Bytes img = {0, 0, 0, 0, 0, 100, 0, 0, 0, 101, 0, 0, 0, 0, 0};
  MorhpholoDilateIris(img.data(), full, 5, 3, 3);
  EXPECT_EQ(img, (Bytes{0, 0, 0, 0, 0, 100, 0, 0, 255, 101, 0, 0, 0, 0, 0}));
  // Erosion clears on a 0 only, not on a low value.
  Bytes low = {9, 9, 9, 9, 9, 9, 9, 200, 9, 9, 9, 9, 9, 9, 9};
  MorhpholoErodeIris(low.data(), full, 5, 3, 3);
  EXPECT_EQ(low[7], 200);
}

// Two dark blocks (grey 40 on 200) of rows 10..19, columns 10..24 and from
// 25 + gap on. The small element (the pixel and the one above) erodes the top
// row and dilates one row down, so the region copy is the blocks one row
// lower. The large element reaches 3 columns sideways (a row either side) and
// 2 rows up and down, the cross element 3 sideways and 2 up and down in its
// own row and column: a gap of 6 columns is bridged on rows 12..19 (the
// bridge's rows 11..20 spread to 10..21, then lose 2 at either end), a gap
// of 7 leaves its middle column unreached and stays open.
TEST(IrisRegionRules, ElementsShiftDownAndBridgeSixColumns) {
  const int w = 70, h = 40;
  for (int gap : {6, 7}) {
    SCOPED_TRACE(gap);
    Bytes crop(static_cast<size_t>(w) * h, 200);
    fill(crop, w, 10, 10, 15, 10, 40);
    fill(crop, w, 25 + gap, 10, 15, 10, 40);
    Bytes region(crop.size(), 0), iris(crop.size(), 0), removed(crop.size(), 0);
    cv::Mat eye(h, w, CV_8UC1, cv::Scalar(0));
    MyPoint_tag centre{-1, -1};
    int radius = -1;
    EyeRegionEstimate(crop.data(), region.data(), iris.data(), removed.data(), &centre, &radius, w, h, eye);
    Bytes blocks(crop.size(), 0);
    fill(blocks, w, 10, 11, 15, 10);
    fill(blocks, w, 25 + gap, 11, 15, 10);
    EXPECT_EQ(region, blocks);
    Bytes expected = blocks;
    if (gap == 6) fill(expected, w, 25, 12, gap, 8);
    EXPECT_EQ(iris, expected);
    EXPECT_EQ(countSet(removed), 0);
  }
}

// ---- component filter -----------------------------------------------------

// 30 × 20 masks with a 6 × 8 block that always stays, so the filter keeps
// something and applies its shape rules.
TEST(IrisComponentRules, WideBandsAndHair) {
  const int w = 30, h = 20;
  struct Case {
    const char* what;
    int x0, y0, rw, rh;  // the main shape
    int thickRows;       // rows of its first five columns (0: as the rest)
    bool removed;
  } cases[] = {
      // Bands of rows 2..4: right − left against 4w/5 = 24.
      {"band 24 columns apart", 2, 2, 25, 3, 0, true},
      {"band 23 columns apart", 2, 2, 24, 3, 0, false},
      // Columns 2..27 (s = 25) are measured from 6 while below 23; column 6
      // is the first and sets tmax, the thin rest (rows 2..5, u = 3) tmin.
      {"tmax 7 − tmin 3 = 4 < h/4", 2, 2, 26, 4, 8, true},
      {"tmax 8 − tmin 3 = 5", 2, 2, 26, 4, 9, false},
      // Rows 2..3 (u = 1): the ratio rule.
      {"tmax 3 / tmin 1 = 3 < 3.5", 2, 2, 26, 2, 4, true},
      {"tmax 4 / tmin 1 = 4", 2, 2, 26, 2, 5, false},
      // 12 columns from the top-left corner: bottom − top against 3h/4 = 15
      // (ratios 16 / 12 and 17 / 12 stay below 1.8).
      {"hair 15 rows apart", 0, 0, 12, 16, 0, false},
      {"hair 16 rows apart", 0, 0, 12, 17, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image(w * h, 0), removed(w * h, 0);
    fill(image, w, c.x0, c.y0, c.rw, c.rh);
    if (c.thickRows) fill(image, w, c.x0, c.y0, 5, c.thickRows);
    Bytes shape = image;
    fill(image, w, 20, 10, 6, 8);
    Bytes expected = image;
    if (c.removed)
      for (size_t i = 0; i < expected.size(); ++i)
        if (shape[i]) expected[i] = 0;
    MyTwoPass(image.data(), removed.data(), 300, w, h);
    EXPECT_EQ(image, expected);
    EXPECT_EQ(countSet(removed), c.removed ? countSet(shape) : 0);
  }
}

// ---- reflections ----------------------------------------------------------

// On a crop of x² + 2y², where the ends show in the result.
TEST(IrisReflectionRules, EndsAreTheSecondClearPixelPastTheRun) {
  const int w = 9, h = 9;
  Bytes crop(w * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) crop[y * w + x] = static_cast<unsigned char>(x * x + 2 * y * y);
  struct Case {
    const char* what;
    std::vector<MyPoint_tag> marked;
    MyPoint_tag repaired;
    int value;
  } cases[] = {
      // Ends at columns 2, 6 and rows 2, 6: across (36·2 + 68·2) / 4 = 52,
      // down (24·2 + 88·2) / 4 = 56; (52 + 56) / 2 − 5.
      {"single", {{4, 4}}, {4, 4}, 49},
      // The right end moves to column 7: (36·3 + 81·2) / 5 = 54.
      {"run to the right", {{4, 4}, {5, 4}}, {4, 4}, 50},
      // The left end moves to column 1: (33·2 + 68·3) / 5 = 54.
      {"run to the left", {{3, 4}, {4, 4}}, {4, 4}, 50},
      // The lower end moves to row 7: (24·3 + 114·2) / 5 = 60; (52 + 60) / 2 − 5.
      {"run downwards", {{4, 4}, {4, 5}}, {4, 4}, 51},
      // From column 0 itself (j below 0 stops there) to column 3:
      // (32·2 + 41·1) / 3 = 35; down (9·2 + 73·2) / 4 = 41; (35 + 41) / 2 − 5.
      {"run from the left border", {{0, 4}, {1, 4}}, {1, 4}, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out = crop, mark(w * h, 0);
    for (const MyPoint_tag& p : c.marked) mark[p.y * w + p.x] = 255;
    // Only one point is repaired; the others are just marked.
    ReflectionInterPolation(out.data(), mark.data(), &c.repaired, 1, w, h);
    EXPECT_EQ(out[c.repaired.y * w + c.repaired.x], c.value);
  }
  // Dark surroundings: (3 + 3) / 2 − 5 is limited to 0.
  Bytes dark(w * h, 3), mark(w * h, 0);
  mark[4 * w + 4] = 255;
  const MyPoint_tag p{4, 4};
  ReflectionInterPolation(dark.data(), mark.data(), &p, 1, w, h);
  EXPECT_EQ(dark[4 * w + 4], 0);
}

// A 9 × 9 iris region (81 pixels, a fifth is 16) on a 20 × 20 crop of 50s:
// 15 pixels of 200 and 5 of 120 away from the holes, and three holes of the
// region copy: H1 of 150 at (4, 5), H2 of 200 at (7, 6), H3 of 100 at (5, 8).
// First pass: 16 pixels from 200, 17 with 150 > 16, so T = 150: H1 and H2
// become (50 + 50) / 2 − 5 = 45. Second pass: 15 from 200, 20 with 120, so
// T = 120 and H3 stays.
TEST(IrisReflectionRules, BrightestFifthOfTheRegionIsRepaired) {
  const int w = 20, h = 20;
  Bytes crop(w * h, 50), iris(w * h, 0);
  fill(iris, w, 2, 2, 9, 9);
  fill(crop, w, 2, 2, 9, 1, 200);
  fill(crop, w, 2, 10, 6, 1, 200);
  fill(crop, w, 8, 10, 3, 1, 120);
  fill(crop, w, 10, 8, 1, 2, 120);
  crop[5 * w + 4] = 150;
  crop[6 * w + 7] = 200;
  crop[8 * w + 5] = 100;
  Bytes region = iris;
  region[5 * w + 4] = region[6 * w + 7] = region[8 * w + 5] = 0;
  Bytes expected = crop;
  expected[5 * w + 4] = expected[6 * w + 7] = 45;
  ReflectionRemoveIris(crop.data(), region.data(), iris.data(), w, h);
  EXPECT_EQ(crop, expected);
}

// At most (w·h)/32 points per selection: a 16 × 4 crop takes 2. Four holes
// of 200 in a row of a region of 100s, each pair 3 columns apart; the first
// pass repairs the first two to (100 + 100) / 2 − 5 = 95, the second pass
// (whose bright fifth still starts at 200) the other two.
TEST(IrisReflectionRules, SelectionIsCappedInRowOrder) {
  const int w = 16, h = 4;
  Bytes crop(w * h, 100), iris(w * h, 255), region(w * h, 255);
  const int holes[4] = {1, 4, 7, 10};
  for (int x : holes) crop[1 * w + x] = 200, region[1 * w + x] = 0;
  Bytes once = crop;
  ReflectionRemoveIris(crop.data(), region.data(), iris.data(), w, h);
  for (int x : holes) EXPECT_EQ(crop[1 * w + x], 95) << x;
  // Two more holes than two passes can take: the last stays.
  Bytes more = once;
  more[2 * w + 1] = more[2 * w + 4] = 200;
  Bytes region2 = region;
  region2[2 * w + 1] = region2[2 * w + 4] = 0;
  ReflectionRemoveIris(more.data(), region2.data(), iris.data(), w, h);
  int untouched = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) untouched += more[y * w + x] == 200;
  EXPECT_EQ(untouched, 2);
}

// ---- two-part radius search -----------------------------------------------

namespace {

// The two-part search of tilt class 0 written out from its rules.
void referenceTwoPart(const Bytes& crop, int w, int h, MyPoint_tag c, int r0, int band, double* score,
                      int* radius) {
  const int m = std::min(w, h);
  const int minR = m > 70 ? static_cast<int>(m * 4 / 70.0 + 0.5) : 4;
  const int maxR = m > 70 ? static_cast<int>(m * 35 / 70.0 + 0.5) : 33;
  int hi = std::min({r0 + band + 2, maxR, w - 4 - c.x, c.x - 4});
  const int lo = std::max(r0 - (4 * band) / 5 - 3, minR);
  *score = 0;
  *radius = 0;
  if (hi - lo < 7) return;
  const int N = hi <= 50 ? 360 : 400;
  std::vector<int> A, B;
  for (int r = lo; r <= hi; ++r) {
    int all, a, b;
    IntegralNormal2Parts(&all, &a, &b, crop.data(), w, h, c, r, N);
    A.push_back(a);
    B.push_back(b);
  }
  const int L = hi - lo;
  auto smooth = [L](const std::vector<int>& P) {
    std::vector<float> s(static_cast<size_t>(L), 0.0f);
    for (int k = 3; k < L - 3; ++k) {
      double v = 0;
      for (int j = -3; j <= 3; ++j) v += (P[k + j + 1] - P[k + j]) * std::exp(-static_cast<double>(j * j));
      s[k] = static_cast<float>(std::fabs(v));
    }
    return s;
  };
  const std::vector<float> sa = smooth(A), sb = smooth(B);
  auto rank = [L](const std::vector<float>& s, int i) {
    int below = 0;
    for (int j = 0; j < L; ++j) below += s[j] < s[i];
    return below;
  };
  double best = -10000;
  int at = -1;
  for (int i = 3; i < L - 3; ++i) {
    if (rank(sa, i) - 5 < (2 * (L - 6)) / 5 || rank(sb, i) - 5 < (2 * (L - 6)) / 5) continue;
    const double s = 0.7 * std::min(sa[i], sb[i]) + 0.3 * std::max(sa[i], sb[i]);
    if (s > best) best = s, at = i;
  }
  *score = best;
  *radius = lo + std::max(at, 0);
}

}  // namespace

// Random crops (no ties among the smoothed steps): the weights 0.7 and 0.3,
// the rank rule and the narrower lower end of the range. The rank floor of
// part A alone first decides a crop late in the stream (round 990), so the
// stream runs to 1000.
TEST(IrisRadiusSearchRules, TwoPartSearchFollowsItsRules) {
  std::mt19937 rng(41);
  std::uniform_int_distribution<int> grey(0, 255);
  int rejected = 0;
  for (int round = 0; round < 1000; ++round) {
    const int w = 90, h = 80;
    Bytes crop(w * h);
    for (unsigned char& v : crop) v = static_cast<unsigned char>(grey(rng));
    const MyPoint_tag c{40 + round % 7, 38 + round % 5};
    const int r0 = 12 + round % 9, band = 6 + round % 7;
    double score, refScore;
    int radius, refRadius;
    IntegrConvolution_NoExpandNew(&score, &radius, crop.data(), w, h, c, r0, band, 0);
    referenceTwoPart(crop, w, h, c, r0, band, &refScore, &refRadius);
    EXPECT_EQ(radius, refRadius) << round;
    EXPECT_DOUBLE_EQ(score, refScore) << round;
    rejected += refScore == -10000;
  }
  EXPECT_LT(rejected, 1000);
}

// ---- eye corner test ------------------------------------------------------

// Every column of a 12 × 40 crop steps at row 20 from 200 to 200 − contrast
// over the iris mask. Under 250 edge pixels the top threshold is 255, so the
// margin is 60: a contrast of 60 gives a record per column (at row 19, far
// from the centre row 5: a corner), 59 none.
TEST(IrisCornerRules, ContrastMarginOfSixty) {
  const int w = 12, h = 40;
  for (int contrast : {60, 59}) {
    SCOPED_TRACE(contrast);
    Bytes crop(w * h, 200), iris(w * h, 0), removed(w * h, 0);
    fill(crop, w, 0, 20, w, h - 20, static_cast<unsigned char>(200 - contrast));
    fill(iris, w, 0, 20, w, h - 20);
    EXPECT_EQ(EyeLocateInCorner(crop.data(), iris.data(), removed.data(), {6, 5}, 3, w, h, 1), contrast == 60);
  }
}
