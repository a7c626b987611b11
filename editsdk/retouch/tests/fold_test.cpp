/*
 * Checks the removal of folds beside the mouth and of eye bags, from the stored masks up to the
 * finished image. The lower-level tests feed small hand-computed inputs to the region mapping, the
 * shadow statistics, the lookup tables and the edge scan. The image-level tests build a face
 * picture with matching key points, run a removal on a copy and compare that copy with the
 * untouched picture. One fixture instead lines its key points up with the template, so that the
 * result can be predicted byte for byte.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <vector>

#include "editsdk/retouch/FlwEyebagRemoval.h"
#include "editsdk/retouch/MKXSkinProMgr.h"
#include "editsdk/retouch/tests/SyntheticFace.h"
#include "editsdk/retouch/tests/TestOutput.h"
#include "editsdk/vix/VixZT.h"

namespace {

// A drawn face with shadowed folds beside the mouth and under the eyes.
struct Shaded {
  cv::Mat rgba;
  keyPts_t k;
};

// Builds the shadows in a separate one-channel mask, placed from the same face points that fill
// the key points, so shadow and key points agree. The mask is then blurred, which gives the
// shadows soft edges, and multiplied into the colours.
Shaded shadedFace() {
  Shaded s;
  const synth::Face f = synth::drawFace(400, 500);
  s.rgba = f.rgba.clone();
  MKX::MKXSkinProMgr::fFacialPoints2keyPts106(s.k, f.points);
  cv::Mat shade(s.rgba.size(), CV_8U, cv::Scalar(0));
  auto pt = [&](int i, float dx = 0, float dy = 0) { return cv::Point(int(f.points[i].x + dx), int(f.points[i].y + dy)); };
  cv::line(shade, pt(82, -8, 4), pt(84, -12, 0), 255, 7);
  cv::line(shade, pt(83, 8, 4), pt(90, 12, 0), 255, 7);
  cv::ellipse(shade, pt(73, 0, 14), {26, 6}, 0, 0, 360, 255, cv::FILLED);
  cv::ellipse(shade, pt(76, 0, 14), {26, 6}, 0, 0, 360, 255, cv::FILLED);
  cv::GaussianBlur(shade, shade, {0, 0}, 4);
  for (int y = 0; y < s.rgba.rows; ++y)
    for (int x = 0; x < s.rgba.cols; ++x) {
      cv::Vec4b& p = s.rgba.at<cv::Vec4b>(y, x);
      // A mask value of 255 gives 0.65, so a colour byte of 200 becomes 130; a mask value of 0
      // leaves the pixel as drawn. The loop below stops at three channels to keep alpha unchanged.
      const double dim = 1 - 0.35 * shade.at<uint8_t>(y, x) / 255.0;
      for (int c = 0; c < 3; ++c) p[c] = uint8_t(p[c] * dim);
    }
  return s;
}

// Applies one removal function to a copy, so a test can reuse the same Shaded for several runs and
// still compare with its original. VixImg is handed the clone's pixel buffer, and the edit shows
// up in the returned Mat; the clone must therefore outlive the call.
cv::Mat run(const Shaded& s, void (*f)(VixImg*, const keyPts_t&, bool, int32_t, bool), bool automatic, int32_t strength) {
  cv::Mat out = s.rgba.clone();
  VixImg img(VIX_FMT_RGBA, out.cols, out.rows, out.data);
  f(&img, s.k, automatic, strength, false);
  return out;
}

// Works like run() for the entry point that takes both corrections, each with its own automatic
// flag and strength. The format can be changed to label the same four-channel buffer as something
// else, which the refusal check relies on.
cv::Mat combined(const Shaded& s, bool autoFold, int32_t fold, bool autoBag, int32_t bag, uint32_t format = VIX_FMT_RGBA) {
  cv::Mat out = s.rgba.clone();
  VixImg img(format, out.cols, out.rows, out.data);
  FlwEyebagRevomal(&img, s.k, autoFold, fold, autoBag, bag);
  return out;
}

// Averages the grey value over a square of 2r by 2r pixels around the point, which evens out
// single-pixel differences. The square has to lie wholly inside the image, or OpenCV throws.
double meanLuma(const cv::Mat& rgba, cv::Point at, int r) {
  cv::Mat grey;
  cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
  return cv::mean(grey(cv::Rect(at.x - r, at.y - r, 2 * r, 2 * r)))[0];
}

// The infinity norm is the largest difference in any channel, alpha included, so zero means
// identical bytes. Both images need the same size and type.
bool same(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF) == 0; }

}  // namespace

TEST(FoldTemplates, ShapeOfTheStoredMasks) {
  const uint8_t* fold = falingwenTexture();
  const uint8_t* bag = eyeBagMaskStatic();
  // A template byte belongs to the region from 101 upward; the statistics tests below use the same
  // limit, where 101 counts and 100 does not.
  auto inside = [](const uint8_t* t, int w, int x, int y) { return t[y * w + x] >= 101; };
  for (int y = 0; y < kFoldTemplateHeight; ++y)
    for (int x = 0; x < kFoldTemplateWidth; ++x) EXPECT_EQ(fold[y * 122 + x], fold[y * 122 + 121 - x]);
  EXPECT_TRUE(inside(fold, 122, 39, 11) && inside(fold, 122, 43, 11) && !inside(fold, 122, 44, 11));
  // Row 48 crosses the region twice with a gap between, so a single left-to-right span would not
  // describe this row.
  EXPECT_TRUE(inside(fold, 122, 22, 48) && !inside(fold, 122, 25, 48) && inside(fold, 122, 28, 48));
  EXPECT_FALSE(inside(fold, 122, 30, 49));
  EXPECT_TRUE(inside(fold, 122, 121 - 16, 40)) << "the right fold mirrors the left";
  for (int y = 0; y < kEyeBagTemplateHeight; ++y)
    for (int x = 0; x < kEyeBagTemplateWidth; ++x) {
      EXPECT_EQ(bag[y * 141 + x], bag[y * 141 + 140 - x]);
      EXPECT_TRUE(bag[y * 141 + x] == 0 || bag[y * 141 + x] == 255);
    }
  EXPECT_TRUE(inside(bag, 141, 20, 18) && !inside(bag, 141, 21, 18) && inside(bag, 141, 43, 18));
  EXPECT_TRUE(inside(bag, 141, 35, 37) && !inside(bag, 141, 35, 38));
}

TEST(FoldRegion, MappedBoxAndTemplateSamples) {
  // With the identity as mapping, template coordinates equal image coordinates, so the expected
  // numbers can be read straight off the quad and the template.
  VixMat<double> identity(3, 3);
  identity.setTo(0);
  identity.at(0, 0) = identity.at(1, 1) = identity.at(2, 2) = 1;
  // The corners span 50 by 45 pixels, and the expected margins 25 and 22 are half of that,
  // truncated. Growing gives -17 .. 83 across and -14 .. 75 down, which the 200 x 70 image cuts to
  // 0 .. 83 and 0 .. 70.
  const VixZT::PointT<int32_t> quad[4] = {{40, 8}, {58, 17}, {29, 53}, {8, 43}};
  int32_t x0, y0, x1, y1, bw, bh, kx, ky;
  auto mask = GenerateRoughRegion(200, 70, falingwenTexture(), 122, quad, {0, 0}, {61, 61}, identity, &x0, &y0,
                                  &x1, &y1, &bw, &bh, &kx, &ky);
  ASSERT_TRUE(mask);
  // box (8, 8)-(58, 53), grown by (25, 22) and clamped to the image
  EXPECT_EQ(std::vector<int>({x0, y0, x1, y1, bw, bh, kx, ky}), (std::vector<int>{0, 0, 83, 70, 83, 70, 25, 22}));
  EXPECT_EQ(mask[25 * bw + 40], 255);  // inside the left fold, row 25 spans 26 .. 41
  EXPECT_EQ(mask[25 * bw + 42], 0);
  EXPECT_EQ(mask[25 * bw + 65], 0) << "columns of the right window are not region 0's";
  EXPECT_EQ(mask[65 * bw + 30], 0) << "below the window";

  // A shift of 1000 puts the whole box beyond the 200 pixel wide image. This case and the empty
  // matrix after it both have to come back as a null result, which callers must check before using
  // the box values.
  VixMat<double> far = identity;
  far.at(0, 2) = 1000;
  EXPECT_FALSE(GenerateRoughRegion(200, 70, falingwenTexture(), 122, quad, {0, 0}, {61, 61}, far, &x0, &y0, &x1, &y1,
                                   &bw, &bh, &kx, &ky));
  EXPECT_FALSE(GenerateRoughRegion(200, 70, falingwenTexture(), 122, quad, {0, 0}, {61, 61}, VixMat<double>(), &x0,
                                   &y0, &x1, &y1, &bw, &bh, &kx, &ky));
}

TEST(FoldRegion, ShadowStatistics) {
  // L = 0 .. 9 under the mask, then an unmasked pixel
  uint8_t lab[11 * 3] = {}, mask[11];
  // The last pixel has the highest L, 10, but a mask value of 100. If it were counted, the three
  // brightest would be 10, 9 and 8 and high would be 9 instead of 8.
  for (int i = 0; i < 11; ++i) lab[3 * i] = uint8_t(i), mask[i] = i < 10 ? 180 : 100;
  int32_t low, high;
  calcHistHighLightAndLowLight(lab, 11, 1, 33, mask, 11, &low, &high);
  EXPECT_EQ(low, 1);   // bins 0, 1, 2: the darkest 3 of 10
  EXPECT_EQ(high, 8);  // bins 9, 8, 7
  // The call also rewrites the mask in place: counted pixels become 64 and the others 0. The
  // original mask values are gone afterwards.
  EXPECT_EQ(mask[0], 64);
  EXPECT_EQ(mask[10], 0);
  uint8_t two[2] = {200, 200}, lab2[6] = {50, 0, 0, 60, 0, 0};
  calcHistHighLightAndLowLight(lab2, 2, 1, 6, two, 2, &low, &high);
  EXPECT_EQ(std::pair(low, high), std::pair(0, 0)) << "0.3 of 2 pixels takes none";

  uint8_t table[256];
  // The table inverts a byte, so applying it twice restores the value. remap() touches only the
  // first byte of each pixel, and remapLab() then inverts all three, which returns 245 to 10 but
  // turns the untouched 20 into 235.
  for (int i = 0; i < 256; ++i) table[i] = uint8_t(255 - i);
  uint8_t px[6] = {10, 20, 30, 40, 50, 60};
  remap(px, 2, 1, 6, table);
  EXPECT_EQ(std::vector<int>(px, px + 6), (std::vector<int>{245, 20, 30, 215, 50, 60}));
  remapLab(px, 2, 1, 6, table, table, table);
  EXPECT_EQ(std::vector<int>(px, px + 6), (std::vector<int>{10, 235, 225, 40, 205, 195}));
}

TEST(FoldRemoval, LiftsTheShadowsOnly) {
  const Shaded s = shadedFace();
  const cv::Mat folds = run(s, FLWRemoval, false, 100), bags = run(s, eyeBagRemoval, false, 100);
  // The sample point is the middle between the last left nose point and the mouth's start, moved 8
  // pixels left and 2 down so that it falls on the drawn shadow. The point under the eye uses the
  // same 14 pixel drop as the ellipses in shadedFace().
  const cv::Point leftFold((s.k.nose.leftSide.back().x + s.k.mouth.startPt.x) / 2 - 8, (s.k.nose.leftSide.back().y + s.k.mouth.startPt.y) / 2 + 2);
  const cv::Point underEye(s.k.leftEye.lowerPts[1].x, s.k.leftEye.lowerPts[1].y + 14);
  EXPECT_GT(meanLuma(folds, leftFold, 3), meanLuma(s.rgba, leftFold, 3) + 2);
  EXPECT_EQ(meanLuma(folds, underEye, 3), meanLuma(s.rgba, underEye, 3)) << "folds leave the eye bags";
  EXPECT_GT(meanLuma(bags, underEye, 3), meanLuma(s.rgba, underEye, 3) + 2);
  // far from the face nothing moves
  EXPECT_TRUE(same(folds(cv::Rect(0, 0, 40, 40)), s.rgba(cv::Rect(0, 0, 40, 40))));
  const cv::Mat both = combined(s, false, 100, false, 100);
  EXPECT_GT(meanLuma(both, leftFold, 3), meanLuma(s.rgba, leftFold, 3) + 2);
  EXPECT_GT(meanLuma(both, underEye, 3), meanLuma(s.rgba, underEye, 3) + 2);
  // the combined entry computes every correction from the unchanged image,
  // so it stays close to the two calls made one after the other
  const cv::Mat sequential = run({run(s, FLWRemoval, false, 100), s.k}, eyeBagRemoval, false, 100);
  EXPECT_LT(cv::norm(both, sequential, cv::NORM_INF), 12);
  cv::Mat strip;
  cv::hconcat(std::vector<cv::Mat>{s.rgba, both}, strip);
  testout::writeRgba("fold_eyebag.png", strip);
}

TEST(FoldRemoval, StrengthRules) {
  const Shaded s = shadedFace();
  EXPECT_TRUE(same(combined(s, false, 0, false, 80), s.rgba)) << "no folds means no eye bags either";
  EXPECT_TRUE(same(combined(s, false, 80, false, 0), s.rgba));
  EXPECT_TRUE(same(run(s, FLWRemoval, false, 0), s.rgba));
  EXPECT_TRUE(same(run(s, eyeBagRemoval, false, -5), s.rgba)) << "below 0 is refused like 0";
  EXPECT_TRUE(same(combined(s, false, 80, false, INT32_MIN), s.rgba));
  // Strengths above 100 act as 100, even at the top of the integer range, so scaling the strength
  // must not overflow.
  EXPECT_TRUE(same(run(s, FLWRemoval, false, INT32_MAX), run(s, FLWRemoval, false, 100)));
  EXPECT_TRUE(same(run(s, FLWRemoval, false, 250), run(s, FLWRemoval, false, 100)));
  EXPECT_FALSE(same(run(s, FLWRemoval, false, 50), run(s, FLWRemoval, false, 100)));
  EXPECT_FALSE(same(run(s, FLWRemoval, true, 0), s.rgba)) << "automatic ignores the strength";
  EXPECT_TRUE(same(combined(s, false, 80, false, 80, VIX_FMT_GRAY), s.rgba)) << "a grey image is refused";
}

TEST(FoldRemoval, FlatOrDistantRegionsChangeNothing) {
  // The key points still describe a normal face inside the picture, so the regions are found and
  // it is the missing contrast alone that stops the correction.
  Shaded flat{cv::Mat(500, 400, CV_8UC4, cv::Scalar(200, 150, 120, 255)), shadedFace().k};
  EXPECT_TRUE(same(combined(flat, false, 100, false, 100), flat.rgba)) << "one L everywhere: low = high";
  Shaded away = shadedFace();
  auto shift = [](std::vector<cv::Point>& v) { for (auto& p : v) p += cv::Point(5000, 0); };
  // Eyes, mouth and nose all move by the same 5000 pixels. The face keeps its shape and only its
  // position changes, which places the regions to the right of the image.
  for (auto* e : {&away.k.leftEye, &away.k.rightEye, &away.k.mouth}) {
    e->startPt += cv::Point(5000, 0), e->endPt += cv::Point(5000, 0);
    shift(e->upperPts), shift(e->lowerPts);
  }
  shift(away.k.nose.leftSide), shift(away.k.nose.rightSide), shift(away.k.nose.base);
  EXPECT_TRUE(same(combined(away, false, 100, false, 100), away.rgba));
}

namespace {

// Face points equal to the fold template's own points, so the fold maps onto
// the image unchanged: the left fold's upper rows (11 .. 29) are grey `dark`,
// everything else grey `light`, and a black patch lies just outside the fold.
struct FlatFold {
  static constexpr int W = 122, H = 80;
  int dark, light;
  cv::Mat rgba;
  keyPts_t k;

  // Only columns below 61 are darkened, so the right fold keeps a single grey. The dark pixels use
  // the same limit of 101 as the region mask, which keeps them inside the counted area.
  FlatFold(int d, int l) : dark(d), light(l), rgba(H, W, CV_8UC4, cv::Scalar(l, l, l, 255)) {
    const uint8_t* t = falingwenTexture();
    for (int y = 11; y <= 29; ++y)
      for (int x = 0; x < 61; ++x)
        if (t[y * kFoldTemplateWidth + x] >= 101) rgba.at<cv::Vec4b>(y, x) = cv::Vec4b(uint8_t(d), uint8_t(d), uint8_t(d), 255);
    // The patch lies within region 0's box but outside its mask. It does not enter the statistics,
    // yet the blurred mask reaches it, so it reveals where the curve sends L = 0.
    rgba(cv::Rect(13, 30, 5, 4)).setTo(cv::Scalar(0, 0, 0, 255));
    k.nose.leftSide = {{39, 25}};
    k.mouth.startPt = {33, 48};
    k.mouth.endPt = {89, 48};
    k.nose.rightSide = {{81, 25}};
    k.nose.base = {{60, 30}};
  }

  // What the rule gives when luma `dark` goes to `target` and 0 to `first`:
  // every pixel of region 0's box moves toward its corrected colour by m / 128
  // of the blurred 0/64 mask. Region 1 sees one grey only and changes nothing.
  cv::Mat expected(int target, int first) const {
    const std::vector<VixZT::PointT<float>> tp{{39, 25}, {33, 48}, {89, 48}, {81, 25}, {60, 30}};
    const VixMat<double> Hm = VixZT::findHomography(tp, tp, 0);
    const VixZT::PointT<int32_t> quad[4] = {{40, 8}, {58, 17}, {29, 53}, {8, 43}};
    int32_t x0, y0, x1, y1, bw, bh, kx, ky;
    auto raw = GenerateRoughRegion(W, H, falingwenTexture(), kFoldTemplateWidth, quad, {0, 0}, {61, 61}, Hm, &x0,
                                   &y0, &x1, &y1, &bw, &bh, &kx, &ky);
    std::vector<uint8_t> m(size_t(bw) * bh), blurred(m.size());
    for (size_t i = 0; i < m.size(); ++i) m[i] = raw[i] >= 101 ? 64 : 0;
    // Setting the lowest bit makes the kernel sizes odd, as a centred Gaussian needs: a margin of
    // 25 stays 25 and 22 becomes 23.
    VixBlur().GaussianBlurO1U8(m.data(), blurred.data(), bw, bh, {kx | 1, ky | 1}, 0, 0);
    cv::Mat out = rgba.clone();
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x < bw; ++x) {
        cv::Vec4b& p = out.at<cv::Vec4b>(y0 + y, x0 + x);
        uint8_t lab[3], corrected[3];
        VixColorRGBA2LAB(p.val, lab, 1, 1, 4, 3, 0, 4);
        lab[0] = uint8_t(lab[0] == 0 ? first : lab[0] == dark ? target : lab[0]);
        VixColorLAB2RGBA(lab, corrected, 1, 1, 3, 3, 0, 3);
        const int w = blurred[size_t(y) * bw + x];
        // The mask peaks at 64, so a pixel moves at most half way: from 100 toward a corrected 158
        // at weight 64 it becomes 100 + (58 * 64 >> 7) = 129. The shift rounds down, and the exact
        // comparison depends on that.
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(p[c] + (((corrected[c] - p[c]) * w) >> 7));
      }
    return out;
  }
};

}  // namespace

TEST(FoldRemoval, LiftOfAFlatShadow) {
  // low = dark and high = light (each grey holds over 30 % of the fold);
  // target t = trunc(low + r f), the curve starts at trunc(t - low (high - t) / r)
  struct Case {
    const char* what;
    bool automatic;
    int strength, dark, light, target, first;
  };
  // For the first row, low 100 and high 200 give r = 100, so t = trunc(158.6) = 158 and the curve
  // starts at 158 - 100 * 42 / 100 = 116. The automatic row with range 35 takes f = 0.7 - 0.6 * 35
  // / 70 = 0.4, hence 114 and 114 - 100 * 21 / 35 = 54.
  const Case cases[] = {
      {"strength 100: f = 0.586", false, 100, 100, 200, 158, 116},
      {"strength 50: f = 0.293", false, 50, 100, 200, 129, 58},
      {"strength 250 is 100", false, 250, 100, 200, 158, 116},
      {"automatic, range 35: f = 0.4", true, 0, 100, 135, 114, 54},
      {"automatic, range 70: f = 0.1", true, 0, 80, 150, 87, 15},
      // 0.7 - 0.6 r / 70 at 70 is 0.1 less a rounding step, which low 1 keeps
      {"automatic, range 70 takes the 0.1 branch", true, 0, 1, 71, 8, 7},
      {"automatic, range 100: still 0.1", true, 0, 60, 160, 70, 16},
  };
  for (const Case& c : cases) {
    const FlatFold f(c.dark, c.light);
    uint8_t lab[3];
    VixColorRGBA2LAB(f.rgba.at<cv::Vec4b>(20, 36).val, lab, 1, 1, 4, 3, 0, 4);
    // expected() recognises shadow pixels by comparing L with `dark`, so its prediction holds only
    // if the conversion keeps a grey's value.
    ASSERT_EQ(lab[0], c.dark) << "a grey's luma is its value";
    cv::Mat out = f.rgba.clone();
    VixImg img(VIX_FMT_RGBA, out.cols, out.rows, out.data);
    FLWRemoval(&img, f.k, c.automatic, c.strength, false);
    const cv::Mat want = f.expected(c.target, c.first);
    // the fixture moves the shadow, the patch and nothing outside the box
    ASSERT_NE(want.at<cv::Vec4b>(20, 36), f.rgba.at<cv::Vec4b>(20, 36)) << c.what;
    // With a small start value the patch may not move at all: a corrected 7 needs a weight of at
    // least 19, because 7 * 18 = 126 still shifts down to 0.
    if (c.first > 10) {
      ASSERT_NE(want.at<cv::Vec4b>(31, 17), f.rgba.at<cv::Vec4b>(31, 17)) << c.what;
    }
    EXPECT_EQ(cv::norm(out, want, cv::NORM_INF), 0) << c.what;
    EXPECT_EQ(out.at<cv::Vec4b>(5, 110), f.rgba.at<cv::Vec4b>(5, 110)) << c.what;
  }
}

TEST(FoldRegion, ThirtyPercentIsTruncated) {
  // L = 0, 10, .., 10 (n - 1) under the mask; k = trunc(0.3 n) whole bins
  struct Case {
    int n, low, high;
  };
  // 23: 0.3 n = 6.9 takes 6 bins, (0 + .. + 50) / 6 and (220 + .. + 170) / 6
  for (const Case& c : {Case{9, 5, 75}, Case{10, 10, 80}, Case{6, 0, 50}, Case{3, 0, 0}, Case{23, 25, 195}}) {
    // The mask holds 101 everywhere, the lowest value that counts. L grows in steps of 10 and has
    // to fit a byte, so n may not exceed 26.
    std::vector<uint8_t> lab(size_t(3 * c.n), 0), mask(size_t(c.n), 101);
    for (int i = 0; i < c.n; ++i) lab[size_t(3 * i)] = uint8_t(10 * i);
    int32_t low, high;
    calcHistHighLightAndLowLight(lab.data(), c.n, 1, 3 * c.n, mask.data(), c.n, &low, &high);
    EXPECT_EQ(std::pair(low, high), std::pair(c.low, c.high)) << "n = " << c.n;
  }
}

TEST(FoldRegion, EdgeScanOfAMappedWindow) {
  // rows 1: 2 .. 4, 2: 3 .. 5, 4: 1; row 3 empty
  uint8_t t[6 * 8] = {};
  // The marks are only 9, well below 101, and still count as inside for this scan.
  for (int x = 2; x <= 4; ++x) t[1 * 8 + x] = 9;
  for (int x = 3; x <= 5; ++x) t[2 * 8 + x] = 9;
  t[4 * 8 + 1] = 9;
  auto affine = [](double sx, double sy, double tx, double ty) {
    VixMat<double> m(3, 3);
    m.setTo(0);
    m.at(0, 0) = sx, m.at(1, 1) = sy, m.at(0, 2) = tx, m.at(1, 2) = ty, m.at(2, 2) = 1;
    return m;
  };
  using Pt = VixZT::PointT<float>;
  std::vector<Pt> mapped, pixels;
  // moved by (20, 10) onto 26 x 30: image rows 11, 12, 14 span [22, 24], [23, 25], [21, 21];
  // x 19/20 and x 21/20 give [20, 25], [21, 25] (26 clamped), [19, 22]; row 13
  // joins its neighbours to [19, 25]
  ScanEdgesPerspect(t, {0, 0}, {8, 6}, 8, affine(1, 1, 20, 10), affine(2, 2, 0, 0), &mapped, &pixels, 26, 30, 5, -3);
  std::vector<Pt> want;
  const int spans[4][3] = {{11, 20, 25}, {12, 21, 25}, {13, 19, 25}, {14, 19, 22}};
  for (const auto& s : spans)
    for (int x = s[1]; x <= s[2]; ++x) want.push_back({float(x + 5), float(s[0] - 3)});
  ASSERT_EQ(pixels.size(), want.size());
  ASSERT_EQ(mapped.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(std::pair(pixels[i].x, pixels[i].y), std::pair(want[i].x, want[i].y)) << i;
    EXPECT_FLOAT_EQ(mapped[i].x, 2 * want[i].x) << i;
    EXPECT_FLOAT_EQ(mapped[i].y, 2 * want[i].y) << i;
  }

  // stretched 40 times down: rows 40 .. 160 are 121 high, so 3 more rows above and below
  ScanEdgesPerspect(t, {0, 0}, {8, 6}, 8, affine(1, 40, 20, 0), affine(1, 1, 0, 0), &mapped, &pixels, 40, 200, 0, 0);
  // Row 40 and the three rows above it hold 6 pixels each, rows 41 .. 79 hold 7 (20 .. 26), row 80
  // holds 6, rows 81 .. 159 hold 8 (19 .. 26), and row 160 with the three below it 4 each. The
  // total also shows that the lists are replaced, not appended to.
  ASSERT_EQ(pixels.size(), 4 * 6 + 39 * 7 + 6 + 79 * 8 + 4 * 4u);
  EXPECT_EQ(std::pair(pixels.front().x, pixels.front().y), std::pair(20.0f, 37.0f));
  EXPECT_EQ(std::pair(pixels.back().x, pixels.back().y), std::pair(22.0f, 163.0f));
  EXPECT_EQ(std::pair(pixels[24].x, pixels[24].y), std::pair(20.0f, 41.0f)) << "row 41 joins rows 40 and 80";
  EXPECT_EQ(std::pair(pixels[30].x, pixels[30].y), std::pair(26.0f, 41.0f));

  // a window with nothing inside lists nothing
  ScanEdgesPerspect(t, {0, 5}, {8, 6}, 8, affine(1, 1, 0, 0), affine(1, 1, 0, 0), &mapped, &pixels, 26, 30, 0, 0);
  EXPECT_TRUE(mapped.empty() && pixels.empty());
}
