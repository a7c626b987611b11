// The stages of the crop-level iris detection: smoothing and its border,
// the raised Otsu threshold, component labelling and its filters, arc means,
// the radius search's range and the eye corner test; against OpenCV where it
// has the same operation.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/EyeIrisRadiusDetect.h"
#include "editsdk/makeuplab/tests/ByteImages.h"

using namespace QVMakeUpLab;

namespace {

using bytetest::Bytes;
using bytetest::fill;
using bytetest::countSet;

Bytes randomBytes(std::mt19937& rng, int n, int lo = 0, int hi = 255) {
  std::uniform_int_distribution<int> d(lo, hi);
  Bytes b(static_cast<size_t>(n));
  for (unsigned char& v : b) v = static_cast<unsigned char>(d(rng));
  return b;
}


}  // namespace

// ---- smoothing ------------------------------------------------------------

TEST(IrisSmoothing, BorderMirrorsWithoutRepeatingTheEdge) {
  // Border pixel k takes image pixel k on its side: OpenCV's reflect-101.
  std::mt19937 rng(2);
  for (int size : {3, 5, 7}) {
    const int w = 6, h = 4, b = size / 2;
    const Bytes src = randomBytes(rng, w * h);
    Bytes padded(static_cast<size_t>(w + 2 * b) * (h + 2 * b), 0);
    BorderFiltReplicate(src.data(), w, h, padded.data(), size);
    cv::Mat ref;
    cv::copyMakeBorder(cv::Mat(h, w, CV_8UC1, const_cast<unsigned char*>(src.data())), ref, b, b, b, b,
                       cv::BORDER_REFLECT_101);
    EXPECT_EQ(padded, Bytes(ref.datastart, ref.dataend)) << size;
  }
  // Column −1 takes column 1, the row below the last the last but one.
  const Bytes small = {1, 2, 3, 4, 5, 6};  // 3 × 2
  Bytes padded(5 * 4, 0);
  BorderFiltReplicate(small.data(), 3, 2, padded.data(), 3);
  EXPECT_EQ(padded, (Bytes{5, 4, 5, 6, 5, 2, 1, 2, 3, 2, 5, 4, 5, 6, 5, 2, 1, 2, 3, 2}));
}

TEST(IrisSmoothing, BilateralMatchesOpenCVWithinOneLevel) {
  std::mt19937 rng(11);
  struct Case {
    int w, h, lo, hi;
  } cases[] = {{31, 17, 0, 255}, {8, 5, 90, 140}, {40, 12, 0, 60}, {3, 3, 0, 255}};
  for (const Case& c : cases) {
    const Bytes src = randomBytes(rng, c.w * c.h, c.lo, c.hi);
    Bytes ours(src.size());
    bilaterFiterlib(src.data(), ours.data(), c.w, c.h, 3, 200, 200);
    cv::Mat in(c.h, c.w, CV_8UC1, const_cast<unsigned char*>(src.data())), ref;
    cv::bilateralFilter(in, ref, 3, 200, 200, cv::BORDER_REFLECT_101);
    int worst = 0;
    for (int i = 0; i < c.w * c.h; ++i) worst = std::max(worst, std::abs(ours[i] - ref.data[i]));
    EXPECT_LE(worst, 1) << c.w << " x " << c.h;
  }
  // A uniform crop is returned unchanged.
  const Bytes flat(12 * 9, 77);
  Bytes out(flat.size());
  bilaterFiterlib(flat.data(), out.data(), 12, 9, 3, 200, 200);
  EXPECT_EQ(out, flat);
}

TEST(IrisSmoothing, MaskedGaussReadsACopyAndOnlyTouchesSelectedInnerPixels) {
  static const int kG[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
  // 4 × 3: only the inner pixels (1, 1) and (2, 1) can change.
  const Bytes img = {0, 16, 32, 48, 16, 100, 48, 64, 32, 48, 64, 80};
  struct Case {
    unsigned char selectSecond;
    int first, second;
  } cases[] = {
      // (1, 1): 0 + 32 + 32 + 2·16 + 4·100 + 2·48 + 32 + 96 + 64 = 784 → 49;
      // (2, 1) from the copy's 100: 904 / 16 → 56 (50 had it read the 49).
      {255, 49, 56},
      {0, 49, 48},
  };
  for (const Case& c : cases) {
    Bytes out = img, sel(12, 255);
    sel[6] = c.selectSecond;
    MyKernelFiltGausMask(out.data(), out.data(), sel.data(), kG, 4, 3, 3);
    EXPECT_EQ(out[5], c.first);
    EXPECT_EQ(out[6], c.second);
    for (int i = 0; i < 12; ++i)
      if (i != 5 && i != 6) {
        EXPECT_EQ(out[i], img[i]) << i;
      }
  }
}

// ---- raised Otsu threshold ----------------------------------------------

TEST(IrisThreshold, OtsuOfTheEyePixelsMatchesOpenCVRaisedByAFifth) {
  std::mt19937 rng(5);
  for (int round = 0; round < 12; ++round) {
    const int w = 20 + round, h = 12 + round % 4;
    // Two populations (dark iris, bright sclera) and a mask of 0 inside.
    Bytes grey(static_cast<size_t>(w) * h), mask(grey.size());
    std::normal_distribution<double> dark(40 + 3 * round, 12), bright(170, 25);
    std::bernoulli_distribution isDark(0.3), outside(0.25);
    for (size_t i = 0; i < grey.size(); ++i) {
      grey[i] = cv::saturate_cast<uint8_t>(isDark(rng) ? dark(rng) : bright(rng));
      mask[i] = outside(rng) ? 255 : (round % 3 == 0 && i % 7 == 0 ? 128 : 0);
    }
    Bytes selected;
    for (size_t i = 0; i < grey.size(); ++i)
      if (mask[i] == 0) selected.push_back(grey[i]);
    cv::Mat sel(1, static_cast<int>(selected.size()), CV_8UC1, selected.data()), bin;
    const int T = static_cast<int>(cv::threshold(sel, bin, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU));
    Bytes out(grey.size(), 0);
    MySecOtsulib(grey.data(), mask.data(), out.data(), w, h, 0);
    for (size_t i = 0; i < grey.size(); ++i) {
      const int expected = mask[i] == 0 && grey[i] < 6 * T / 5 ? 255 : 0;
      ASSERT_EQ(out[i], expected) << "round " << round << " pixel " << i << " T " << T;
    }
  }
  // A uniform eye: T = 0, nothing selected; a pixel already set outside the
  // eye is cleared, an intermediate mask byte leaves it as it was.
  Bytes grey(6, 90), mask = {0, 0, 255, 255, 40, 0}, out = {0, 0, 9, 0, 9, 0};
  MySecOtsulib(grey.data(), mask.data(), out.data(), 6, 1, 0);
  EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 9, 0}));
}

// ---- component labelling --------------------------------------------------

TEST(IrisComponents, SizeStrokeAndFallbackRules) {
  const int w = 30, h = 20;
  struct Case {
    const char* what;
    void (*draw)(Bytes&);
    bool full;                // MyTwoPass (else MyTwoPassEraseSmall)
    Bytes (*expected)(const Bytes&);
    int marked;               // pixels of the removed-parts mask
  };
  auto blocks39and40 = [](Bytes& b) {
    fill(b, 30, 1, 1, 5, 8);           // 40 pixels
    fill(b, 30, 10, 1, 5, 8);          // 40 − 1 = 39
    b[1 * 30 + 14] = 0;
  };
  auto without39 = [](const Bytes& in) {
    Bytes out = in;
    fill(out, 30, 10, 1, 5, 8, 0);
    return out;
  };
  auto strokeAndBlock = [](Bytes& b) {
    fill(b, 30, 2, 3, 4, 12);   // 4 × 12 stroke: 48 pixels, 12 / 4 = 3 > 1.8
    fill(b, 30, 12, 4, 10, 8);  // a block that stays
  };
  auto withoutStroke = [](const Bytes& in) {
    Bytes out = in;
    fill(out, 30, 2, 3, 4, 12, 0);
    return out;
  };
  auto strokeAndSpeck = [](Bytes& b) {
    fill(b, 30, 2, 3, 4, 12);  // would be removed as a stroke
    fill(b, 30, 20, 5, 5, 6);  // 30 pixels: too small
  };
  auto withoutSpeck = [](const Bytes& in) {
    Bytes out = in;
    fill(out, 30, 20, 5, 5, 6, 0);
    return out;
  };
  auto same = [](const Bytes& in) { return in; };
  // Two arms of 20 pixels that meet only in the bottom row (49 in all), and
  // a speck: the arms' labels merge, so the U stays whole.
  auto uAndSpeck = [](Bytes& b) {
    fill(b, 30, 1, 0, 2, 10);
    fill(b, 30, 8, 0, 2, 10);
    fill(b, 30, 1, 10, 9, 1);
    fill(b, 30, 20, 5, 3, 3);
  };
  auto withoutSmallSpeck = [](const Bytes& in) {
    Bytes out = in;
    fill(out, 30, 20, 5, 3, 3, 0);
    return out;
  };
  auto oneSpeck = [](Bytes& b) { fill(b, 30, 3, 3, 2, 2); };
  auto nothing = [](Bytes&) {};
  const Case cases[] = {
      {"39 pixels go, 40 stay (light)", blocks39and40, false, without39, 0},
      {"39 pixels go, 40 stay (full)", blocks39and40, true, without39, 0},
      {"the 4 × 12 stroke is removed and marked", strokeAndBlock, true, withoutStroke, 48},
      {"the light filter keeps the stroke", strokeAndBlock, false, same, 0},
      {"all would go: only the small ones do", strokeAndSpeck, true, withoutSpeck, 0},
      {"a single component stays however small", oneSpeck, true, same, 0},
      {"a U whose arms meet late is one component", uAndSpeck, false, withoutSmallSpeck, 0},
      {"no foreground", nothing, true, same, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image(w * h, 0), removed(w * h, 0);
    c.draw(image);
    const Bytes expected = c.expected(image);
    if (c.full)
      MyTwoPass(image.data(), removed.data(), 300, w, h);
    else
      MyTwoPassEraseSmall(image.data(), 300, w, h);
    EXPECT_EQ(image, expected);
    EXPECT_EQ(countSet(removed), c.marked);
    if (c.marked) {
      EXPECT_EQ(removed[5 * w + 3], 255);
    }
  }
}

TEST(IrisComponents, HairTouchesACornerZone) {
  struct Case {
    int left, right, top, bottom;
    bool hair;
  } cases[] = {
      {4, 10, 4, 10, true},    // top-left zone
      {5, 10, 4, 10, false},   // left 5 is outside it
      {10, 26, 0, 10, true},   // top-right: right > w − 5 = 25
      {10, 25, 0, 10, false},
      {0, 10, 10, 16, true},   // bottom-left: bottom > h − 5 = 15
      {0, 10, 10, 15, false},
      {10, 29, 10, 19, true},  // bottom-right
  };
  for (const Case& c : cases) {
    const int l[2] = {0, c.left}, r[2] = {0, c.right}, t[2] = {0, c.top}, b[2] = {0, c.bottom};
    EXPECT_EQ(BeHair(l, r, t, b, 1, 30, 20), c.hair) << c.left << " " << c.right << " " << c.top << " " << c.bottom;
  }
}

// Isolated pixels each take a label: with the budget of 300, the first 297
// are labelled (and, being tiny, removed); the scan stops there and the rest
// of the image is left alone.
TEST(IrisComponents, LabelBudgetStopsTheScan) {
  const int w = 40, h = 40;
  Bytes image(w * h, 0);
  std::vector<int> order;
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 2) {
      image[y * w + x] = 255;
      order.push_back(y * w + x);
    }
  ASSERT_GT(order.size(), 297u);
  for (int budget : {300, 30}) {
    SCOPED_TRACE(budget);
    Bytes a = image, removed(w * h, 0);
    MyTwoPassEraseSmall(a.data(), budget, w, h);
    Bytes b = image;
    MyTwoPass(b.data(), removed.data(), budget, w, h);
    for (size_t i = 0; i < order.size(); ++i) {
      const int expected = static_cast<int>(i) < budget - 3 ? 0 : 255;
      ASSERT_EQ(a[order[i]], expected) << i;
      ASSERT_EQ(b[order[i]], expected) << i;
    }
  }
}

namespace {

// The labels a row-order 4-connected scan issues: a pixel with neither its
// upper nor its left neighbour set.
int labelsIssued(const Bytes& b, int w, int h) {
  int n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (b[y * w + x] == 255 && !(y > 0 && b[(y - 1) * w + x] == 255) && !(x > 0 && b[y * w + x - 1] == 255)) ++n;
  return n;
}

}  // namespace

// Random masks within the budget, of convex shapes and specks apart from one
// another: removing the components below 40 pixels
// gives what OpenCV's 4-connected statistics say; the full filter removes in
// addition the tall ones (height + 1 over width + 1 above 1.8) unless that
// would leave nothing.
TEST(IrisComponents, MatchOpenCVComponentsOnRandomMasks) {
  std::mt19937 rng(3);
  int compared = 0;
  for (int round = 0; round < 60; ++round) {
    const int w = 24 + round % 13, h = 16 + round % 9;
    // Convex shapes and specks that do not touch one another. (On dense
    // noise the scan's rule that a label's later link replaces its earlier
    // one can leave one blob in two components.)
    Bytes image(static_cast<size_t>(w) * h, 0);
    cv::Mat im(h, w, CV_8UC1, image.data());
    std::uniform_int_distribution<int> pos(0, 1 << 20), size(1, 9);
    auto place = [&](const cv::Mat& shape) {
      cv::Mat grown, overlap;
      cv::dilate(shape, grown, cv::Mat::ones(3, 3, CV_8UC1));
      cv::bitwise_and(grown, im, overlap);
      if (cv::countNonZero(overlap) == 0) im |= shape;
    };
    for (int s = 0; s < 3 + round % 6; ++s) {
      const int rw = size(rng), rh = size(rng);
      const int x = pos(rng) % (w - rw + 1), y = pos(rng) % (h - rh + 1);
      cv::Mat shape = cv::Mat::zeros(h, w, CV_8UC1);
      if (round % 2)
        shape(cv::Rect(x, y, rw, rh)).setTo(255);
      else
        cv::ellipse(shape, cv::Point(x + rw / 2, y + rh / 2), cv::Size(rw / 2 + 1, rh / 2 + 1), 0, 0, 360, 255, -1);
      place(shape);
    }
    for (int s = 0; s < 8; ++s) {
      cv::Mat shape = cv::Mat::zeros(h, w, CV_8UC1);
      shape.at<uint8_t>(pos(rng) % h, pos(rng) % w) = 255;
      place(shape);
    }
    if (labelsIssued(image, w, h) >= 297) continue;
    cv::Mat in(h, w, CV_8UC1, image.data()), labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(in, labels, stats, centroids, 4, CV_32S);
    if (n - 1 < 2) continue;
    ++compared;
    Bytes light = image, full = image, removed(image.size(), 0);
    MyTwoPassEraseSmall(light.data(), 300, w, h);
    MyTwoPass(full.data(), removed.data(), 300, w, h);
    // Expected decisions per OpenCV component.
    std::vector<char> small(n, 0), shaped(n, 0);
    int kept = n - 1;
    for (int k = 1; k < n; ++k) {
      const int bw = stats.at<int>(k, cv::CC_STAT_WIDTH), bh = stats.at<int>(k, cv::CC_STAT_HEIGHT);
      const int top = stats.at<int>(k, cv::CC_STAT_TOP), left = stats.at<int>(k, cv::CC_STAT_LEFT);
      const int bottom = top + bh - 1, right = left + bw - 1;
      small[k] = stats.at<int>(k, cv::CC_STAT_AREA) < 40;
      const bool hair = bottom - top > 3 * h / 4 && ((top < 5 && (left < 5 || right > w - 5)) ||
                                                     (bottom > h - 5 && (left < 5 || right > w - 5)));
      ASSERT_LT(right - left, 4 * w / 5);  // no band is drawn this wide
      shaped[k] = !small[k] && (hair || static_cast<double>(bh) / bw > 1.8);
      if (small[k] || shaped[k]) --kept;
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        const int k = labels.at<int>(y, x);
        if (!k) continue;
        ASSERT_EQ(light[i], small[k] ? 0 : 255) << "round " << round << " at " << x << "," << y;
        const bool gone = kept == 0 ? small[k] : small[k] || shaped[k];
        ASSERT_EQ(full[i], gone ? 0 : 255) << "round " << round << " at " << x << "," << y;
        ASSERT_EQ(removed[i], kept != 0 && shaped[k] ? 255 : 0) << "round " << round;
      }
  }
  EXPECT_GT(compared, 30);
}

// ---- arc means ------------------------------------------------------------

namespace {

struct Arc {
  double startDeg, extentDeg;
};

// An independent sampler: N per turn, counts N·a / 360, outside samples
// counting in the divisor.
void sampleArcs(const Bytes& crop, int w, int h, MyPoint_tag c, int r, int N, const std::vector<Arc>& arcs,
                long* sum, int* count) {
  *sum = 0;
  *count = 0;
  const float step = 6.283185f / static_cast<float>(N);
  for (const Arc& a : arcs) {
    const int n = static_cast<int>(N * a.extentDeg) / 360;
    double theta = static_cast<float>(a.startDeg * 3.14159265358979323846 / 180.0);
    for (int i = 0; i < n; ++i, theta += step) {
      const int x = static_cast<int>(c.x + r * std::cos(theta) + 0.5);
      const int y = static_cast<int>(c.y - r * std::sin(theta) + 0.5);
      if (x >= 0 && x < w && y >= 0 && y < h) *sum += crop[static_cast<size_t>(y) * w + x];
      ++*count;
    }
  }
}

}  // namespace

TEST(IrisArcs, MembersSampleTheirTableOfArcs) {
  const std::vector<Arc> normal = {{0, 20}, {160, 55}, {-35, 35}}, n135 = {{145, 70}, {-55, 45}},
                         n45 = {{0, 35}, {180, 35}, {-35, 35}};
  const std::vector<Arc> a2 = {{160, 55}}, b2 = {{0, 20}, {-35, 35}}, a135 = {{135, 80}}, b135 = {{-35, 35}},
                         a45 = {{180, 35}}, b45 = {{0, 45}, {-35, 35}}, single1 = {{135, 105}},
                         single2 = {{-60, 105}};
  // The sample counts of the standard member.
  long sum;
  int count;
  const Bytes one(1, 0);
  sampleArcs(one, 1, 1, {0, 0}, 1, 360, normal, &sum, &count);
  EXPECT_EQ(count, 110);
  sampleArcs(one, 1, 1, {0, 0}, 1, 400, normal, &sum, &count);
  EXPECT_EQ(count, 22 + 61 + 38);

  std::mt19937 rng(17);
  const int w = 60, h = 50;
  const Bytes crop = randomBytes(rng, w * h);
  auto mean = [&](const std::vector<Arc>& arcs, MyPoint_tag c, int r, int N) {
    sampleArcs(crop, w, h, c, r, N, arcs, &sum, &count);
    return static_cast<int>(sum / count);
  };
  auto both = [&](const std::vector<Arc>& a, const std::vector<Arc>& b, MyPoint_tag c, int r, int N) {
    long sa, sb;
    int na, nb;
    sampleArcs(crop, w, h, c, r, N, a, &sa, &na);
    sampleArcs(crop, w, h, c, r, N, b, &sb, &nb);
    return std::vector<int>{static_cast<int>((sa + sb) / (na + nb)), static_cast<int>(sa / na),
                            static_cast<int>(sb / nb)};
  };
  for (int N : {360, 400})
    for (MyPoint_tag c : {MyPoint_tag{30, 25}, MyPoint_tag{5, 40}, MyPoint_tag{57, 3}})
      for (int r : {1, 4, 9, 17, 30}) {
        SCOPED_TRACE(testing::Message() << "N " << N << " c " << c.x << "," << c.y << " r " << r);
        int m = -1, pa = -1, pb = -1;
        IntegralNormal(&m, crop.data(), w, h, c, r, N);
        EXPECT_EQ(m, mean(normal, c, r, N));
        IntegralNormal135(&m, crop.data(), w, h, c, r, N);
        EXPECT_EQ(m, mean(n135, c, r, N));
        IntegralNormal45(&m, crop.data(), w, h, c, r, N);
        EXPECT_EQ(m, mean(n45, c, r, N));
        IntegralNormal2Parts(&m, &pa, &pb, crop.data(), w, h, c, r, N);
        EXPECT_EQ((std::vector<int>{m, pa, pb}), both(a2, b2, c, r, N));
        IntegralNormal2Parts135(&m, &pa, &pb, crop.data(), w, h, c, r, N);
        EXPECT_EQ((std::vector<int>{m, pa, pb}), both(a135, b135, c, r, N));
        IntegralNormal2Parts45(&m, &pa, &pb, crop.data(), w, h, c, r, N);
        EXPECT_EQ((std::vector<int>{m, pa, pb}), both(a45, b45, c, r, N));
        IntegralSinglePart(&m, crop.data(), w, h, c, r, N, 1);
        EXPECT_EQ(m, mean(single1, c, r, N));
        IntegralSinglePart(&m, crop.data(), w, h, c, r, N, 2);
        EXPECT_EQ(m, mean(single2, c, r, N));
        IntegralSinglePart(&m, crop.data(), w, h, c, r, N, 0);
        EXPECT_EQ(m, 0);
      }
  // r = 0 gives 0; a circle leaving the crop reads lower (outside counts).
  const Bytes white(20 * 20, 200);
  int m = -1;
  IntegralNormal(&m, white.data(), 20, 20, {10, 10}, 0, 360);
  EXPECT_EQ(m, 0);
  IntegralNormal(&m, white.data(), 20, 20, {10, 10}, 8, 360);
  EXPECT_EQ(m, 200);
  IntegralNormal(&m, white.data(), 20, 20, {3, 10}, 8, 360);
  EXPECT_LT(m, 200);
}

// A radius of 0 writes only the part A output of the two-part members.
TEST(IrisArcs, ZeroRadiusWritesOnlyPartA) {
  const Bytes white(20 * 20, 200);
  using TwoParts = void (*)(int*, int*, int*, const unsigned char*, int, int, MyPoint_tag, int, int);
  for (TwoParts member : {TwoParts(IntegralNormal2Parts), TwoParts(IntegralNormal2Parts135),
                          TwoParts(IntegralNormal2Parts45)}) {
    int m = -1, pa = -1, pb = -1;
    member(&m, &pa, &pb, white.data(), 20, 20, {10, 10}, 0, 360);
    EXPECT_EQ(pa, 0);
    EXPECT_EQ(m, -1);
    EXPECT_EQ(pb, -1);
  }
}

// ---- radius search --------------------------------------------------------

// On a uniform crop every step is 0, so the standard and single-arc
// searches report lo + 3, which shows the range; a range under 7 gives 0.
TEST(IrisRadiusSearch, RangeLimits) {
  struct Case {
    const char* what;
    int w, h;
    MyPoint_tag c;
    int r0, band, variant;  // 0 standard, 1 single arc (crop mode 2)
    int radius;
  } cases[] = {
      {"m ≤ 70: minR 4", 100, 70, {50, 35}, 5, 10, 0, 4 + 3},
      {"m ≤ 70: maxR 33, range 7", 100, 70, {50, 35}, 38, 10, 0, 26 + 3},
      {"m ≤ 70: maxR 33, range 6", 100, 70, {50, 35}, 39, 10, 0, 0},
      {"70 × 100 is m = 70 too", 70, 100, {35, 50}, 5, 10, 0, 4 + 3},
      {"m 140: minR 8", 200, 140, {100, 70}, 5, 10, 0, 8 + 3},
      {"m 71: maxR 35.5 rounds up to 36, range 7", 100, 71, {50, 35}, 34, 3, 0, 29 + 3},
      {"m 140: maxR 70, range 7", 200, 140, {100, 70}, 68, 3, 0, 63 + 3},
      {"m 140: maxR 70, range 6", 200, 140, {100, 70}, 69, 3, 0, 0},
      {"left edge: hi = c.x − 4 = 11", 100, 70, {15, 35}, 10, 10, 0, 4 + 3},
      {"left edge: hi = 10", 100, 70, {14, 35}, 10, 10, 0, 0},
      {"right edge: hi = w − 4 − c.x = 11", 100, 70, {85, 35}, 10, 10, 0, 4 + 3},
      {"right edge: hi = 10", 100, 70, {86, 35}, 10, 10, 0, 0},
      {"the single arc may leave the crop sideways", 100, 70, {5, 35}, 10, 10, 1, 4 + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes crop(static_cast<size_t>(c.w) * c.h, 150);
    double score = -1;
    int radius = -1;
    if (c.variant == 0)
      IntegrConvolution_NoExpand(&score, &radius, crop.data(), c.w, c.h, c.c, c.r0, c.band, 0);
    else
      InterConvolution_SinglePart(&score, &radius, crop.data(), c.w, c.h, c.c, c.r0, c.band, 2);
    EXPECT_EQ(radius, c.radius);
    EXPECT_EQ(score, 0);
  }
}

namespace {

// The standard search of tilt class 0 written out: N per turn given.
void referenceSearch(const Bytes& crop, int w, int h, MyPoint_tag c, int lo, int hi, int N, double* score,
                     int* radius) {
  std::vector<int> P;
  for (int r = lo; r <= hi; ++r) {
    int m;
    IntegralNormal(&m, crop.data(), w, h, c, r, N);
    P.push_back(m);
  }
  const int L = hi - lo;
  double best = -10000;
  int at = -1;
  for (int k = 3; k < L - 3; ++k) {
    double s = 0;
    for (int j = -3; j <= 3; ++j) s += (P[k + j + 1] - P[k + j]) * std::exp(-static_cast<double>(j * j));
    s = std::fabs(s);
    if (s > best) best = s, at = k;
  }
  *score = best;
  *radius = lo + at;
}

}  // namespace

// Up to hi = 50 a turn has 360 samples, from 51 on 400.
TEST(IrisRadiusSearch, SamplesPerTurnFollowTheTopRadius) {
  std::mt19937 rng(23);
  const int w = 180, h = 160;  // m 160: minR 9, maxR 80
  const Bytes crop = randomBytes(rng, w * h);
  for (int r0 : {38, 39}) {  // band 10: hi = 50, 51
    const int hi = r0 + 12, lo = r0 - 12;
    double score, refScore, other;
    int radius, refRadius, otherRadius;
    IntegrConvolution_NoExpand(&score, &radius, crop.data(), w, h, {90, 80}, r0, 10, 0);
    referenceSearch(crop, w, h, {90, 80}, lo, hi, hi <= 50 ? 360 : 400, &refScore, &refRadius);
    referenceSearch(crop, w, h, {90, 80}, lo, hi, hi <= 50 ? 400 : 360, &other, &otherRadius);
    EXPECT_EQ(radius, refRadius) << hi;
    EXPECT_DOUBLE_EQ(score, refScore) << hi;
    EXPECT_NE(score, other) << "the other sample count must score differently";
  }
}

// The disc is made of the pixels that samples of radius 14 or less read,
// so radius 14 is the last one whose arcs lie on it.
TEST(IrisRadiusSearch, DarkDiscReportsItsEdge) {
  const int w = 80, h = 60;
  Bytes crop(static_cast<size_t>(w) * h, 210);
  for (int r = 0; r <= 14; ++r)
    for (int tenth = 0; tenth < 3600; ++tenth) {
      const double a = tenth * M_PI / 1800;
      crop[static_cast<size_t>(static_cast<int>(30 - r * std::sin(a) + 0.5)) * w +
           static_cast<int>(40 + r * std::cos(a) + 0.5)] = 40;
    }
  double score;
  int radius;
  IntegrConvolution_NoExpand(&score, &radius, crop.data(), w, h, {40, 30}, 14, 10, 0);
  EXPECT_EQ(radius, 14);
  EXPECT_GT(score, 0);
  // The two-part search finds it too, with both arcs responding.
  IntegrConvolution_NoExpandNew(&score, &radius, crop.data(), w, h, {40, 30}, 14, 10, 0);
  EXPECT_EQ(radius, 14);
  EXPECT_GT(score, 0);
}

// ---- eye corner test ------------------------------------------------------

// Each stepped column is bright (200) above its edge and dark (50, on the
// iris mask) from it down; its record is the row just above the step.
// Columns 2..9 are scanned (w / 6 to 5w / 6 of 12); column 9 has no step.
TEST(IrisCorner, FewerThanHalfTheEdgeRecordsNearTheCentre) {
  const int w = 12, h = 40;
  const MyPoint_tag p{6, 20};
  const int r = 3;  // near: |row − 20| < (8 · 5) / 4 = 10
  struct Case {
    const char* what;
    std::vector<int> edgeRows;  // per stepped column from 2; −1 no step
    bool corner;
  } cases[] = {
      {"7 records, 3 near", {20, 6, 21, 6, 12, 6, 35}, false},
      {"7 records, 2 near", {20, 6, 6, 6, 29, 6, 35}, true},
      {"7 records, 4 near", {20, 6, 21, 11, 12, 6, 35}, false},
      {"no record", {-1, -1, -1, -1, -1, -1, -1}, false},
      {"2 records, 0 near", {6, -1, -1, -1, -1, -1, 35}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes crop(w * h, 200), iris(w * h, 0), removed(w * h, 0);
    for (size_t i = 0; i < c.edgeRows.size(); ++i) {
      const int x = 2 + static_cast<int>(i), e = c.edgeRows[i] + 1;
      if (c.edgeRows[i] < 0) continue;
      for (int y = e; y < h; ++y) crop[y * w + x] = 50, iris[y * w + x] = 255;
    }
    for (int mode : {1, 2, 0})
      EXPECT_EQ(EyeLocateInCorner(crop.data(), iris.data(), removed.data(), p, r, w, h, mode), c.corner) << mode;
  }
}

// ---- rough centre ---------------------------------------------------------

// Side blobs three rows deep set the top at row 30 while the only dark pixels in the middle lie in
// row 6, above it: the band between has no height, so there is no centre (the column window
// would otherwise reach past the rows it sums).
TEST(IrisRoughCentre, ABlobEndingAboveItsTopHasNoCentre) {
  const int w = 60, h = 40;
  Bytes mask(static_cast<size_t>(w) * h, 0);
  fill(mask, w, 0, 30, 12, 3);
  fill(mask, w, 48, 30, 12, 3);
  fill(mask, w, 12, 6, 36, 1);
  ::MyPoint_tag centre{-1, -1};
  int radius = -1;
  RoughEstEyeCenterIris(mask.data(), &centre, &radius, w, h);
  EXPECT_EQ(centre.x, 0);
  EXPECT_EQ(radius, 0);
}
