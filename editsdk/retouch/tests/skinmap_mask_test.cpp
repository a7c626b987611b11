#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cstring>
#include <vector>

#include "editsdk/retouch/FacialMask.h"
#include "editsdk/retouch/MKXSkinProMgr.h"
#include "editsdk/retouch/SkinMap.h"
#include "editsdk/retouch/tests/SyntheticFace.h"
#include "editsdk/retouch/tests/TestOutput.h"

namespace {

struct Planes {
  std::vector<uint8_t> r, g, b;
};

Planes split(const cv::Mat& rgba) {
  Planes p;
  for (int y = 0; y < rgba.rows; ++y)
    for (int x = 0; x < rgba.cols; ++x) {
      const cv::Vec4b v = rgba.at<cv::Vec4b>(y, x);
      p.r.push_back(v[0]), p.g.push_back(v[1]), p.b.push_back(v[2]);
    }
  return p;
}

cv::Mat skinMapOf(const cv::Mat& rgba, MRect_tag box, std::string* printed = nullptr) {
  const Planes p = split(rgba);
  cv::Mat out((rgba.rows + 1) / 2, (rgba.cols + 1) / 2, CV_8U, cv::Scalar(7));
  if (printed) testing::internal::CaptureStdout();
  SkinMap(p.r.data(), p.g.data(), p.b.data(), out.data, rgba.cols, rgba.rows, box);
  if (printed) *printed = testing::internal::GetCapturedStdout();
  return out;
}

MRect_tag boxOf(const cv::Rect& r) { return {r.x, r.x + r.width, r.y, r.y + r.height}; }

keyPts_t keyPointsOf(const synth::Face& f) {
  keyPts_t k;
  MKX::MKXSkinProMgr::fFacialPoints2keyPts106(k, f.points);
  return k;
}

}  // namespace

// ---- skin map ---------------------------------------------------------------------------------

TEST(SkinMap, SmallBoxesGiveTheFlatMap) {
  cv::Mat img(200, 200, CV_8UC4, cv::Scalar(200, 150, 120, 255));
  struct Case {
    MRect_tag box;
  } cases[] = {{{50, 60, 50, 60}}, {{10, 25, 0, 200}}, {{20, 90, 20, 90}},  // 10 px, 15 px wide, 35 half pixels
               {{0, 200, 20, 90}},                                         // 35 half pixels tall
               // off the image, clamped to a sliver, turned inside out
               {{-300, -100, -300, -100}}, {{150, 900, 150, 900}}, {{90, 20, 90, 20}}, {{500, 900, 0, 200}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.box.left << ".." << c.box.right << " x " << c.box.top << ".." << c.box.bottom);
    const cv::Mat m = skinMapOf(img, c.box);
    EXPECT_EQ(m.cols, 100);
    EXPECT_EQ(cv::countNonZero(m != 200), 0);
  }
  // A box larger than the image on every side is clamped to it and worked.
  const cv::Mat whole = skinMapOf(img, {-1000, 1000, -1000, 1000});
  EXPECT_EQ(whole.size(), cv::Size(100, 100));
}

TEST(SkinMap, LogTable) {
  const std::pair<int, int> cases[] = {{0, 0}, {1, 18}, {2, 28}, {127, 127}, {128, 127}, {129, 128}, {254, 236}, {255, 255}};
  for (auto [i, v] : cases) EXPECT_EQ(StaticLogTable[i], v) << i;
  for (int i = 1; i < 256; ++i) EXPECT_GE(StaticLogTable[i], StaticLogTable[i - 1]);
  uint8_t built[256];
  BuildlogTable(built);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(built[i], StaticLogTable[i]) << i;
}

TEST(SkinMap, LikelihoodBandsPerLuma) {
  struct Row {
    int y, lo, hi, peak;
    float peakVal;
    int halfLo, halfHi;
  };
  const Row cb[] = {{0, 120, 125, 121, 0.0013f, -1, -1},  {32, 100, 130, 100, 0.25f, -1, -1},
                    {64, 96, 143, 99, 0.7143f, 97, 104},  {96, 89, 178, 91, 1.0f, 89, 102},
                    {128, 65, 157, 90, 1.0f, 85, 121},    {160, 78, 149, 97, 1.0f, 96, 120},
                    {192, 88, 137, 91, 1.0f, 90, 121},    {224, 108, 133, 110, 0.4684f, -1, -1},
                    {255, 112, 131, 113, 0.8678f, 113, 113}};
  const Row cr[] = {{0, 124, 140, 124, 0.1176f, -1, -1},  {32, 121, 185, 124, 0.3636f, -1, -1},
                    {64, 119, 197, 185, 0.8f, 182, 194},  {96, 108, 207, 188, 1.0f, 184, 203},
                    {128, 92, 226, 142, 1.0f, 140, 221},  {160, 108, 181, 140, 1.0f, 140, 180},
                    {192, 115, 161, 147, 1.0f, 144, 160}, {224, 122, 155, 123, 0.4985f, -1, -1},
                    {255, 125, 151, 146, 1.0f, 146, 146}};
  auto check = [](const FacePixelCount_tag* t, const Row& r, const char* name) {
    const float* v = t[r.y].v;
    int first = -1, last = -1, arg = 0, h0 = -1, h1 = -1;
    for (int c = 0; c < 256; ++c) {
      EXPECT_GE(v[c], 0.0f);
      EXPECT_LE(v[c], 1.0f);
      if (v[c] > 0) last = c, first = first < 0 ? c : first;
      if (v[c] > v[arg]) arg = c;
      if (v[c] >= 0.5f) h1 = c, h0 = h0 < 0 ? c : h0;
    }
    EXPECT_EQ(first, r.lo) << name << " row " << r.y;
    EXPECT_EQ(last, r.hi) << name << " row " << r.y;
    EXPECT_EQ(arg, r.peak) << name << " row " << r.y;
    EXPECT_NEAR(v[arg], r.peakVal, 1e-4) << name << " row " << r.y;
    EXPECT_EQ(h0, r.halfLo) << name << " row " << r.y;
    EXPECT_EQ(h1, r.halfHi) << name << " row " << r.y;
  };
  for (const auto& r : cb) check(YCbTable(), r, "Cb");
  for (const auto& r : cr) check(YCrTable(), r, "Cr");
  // rows between the measured ones stay near their neighbours; only a band
  // edge that starts above 0.5 (as at luma 96) may step at one column
  for (const FacePixelCount_tag* t : {YCbTable(), YCrTable()})
    for (int y = 1; y < 256; ++y) {
      double worst = 0, sum = 0;
      for (int c = 0; c < 256; ++c) {
        const double d = std::abs(t[y].v[c] - t[y - 1].v[c]);
        worst = std::max(worst, d), sum += d;
      }
      EXPECT_LT(worst, 0.75) << "row " << y;
      EXPECT_LT(sum / 256, 0.02) << "row " << y;
    }
}

TEST(SkinMap, MergeHalvesAndConverts) {
  // 4 x 2 image: half pixels average 2 x 2 blocks with a shift
  const uint8_t r[8] = {100, 101, 0, 0, 102, 104, 0, 0}, g[8] = {50, 50, 255, 255, 50, 51, 255, 255};
  const uint8_t b[8] = {20, 20, 0, 0, 20, 20, 0, 0};
  uint8_t bgr[6], ycc[6], yccg[8];
  BGRMergeAndScaled(bgr, ycc, yccg, r, g, b, 4, 2, 2, 1);
  EXPECT_EQ(std::vector<int>(bgr, bgr + 3), (std::vector<int>{20, 50, 101}));
  // Y = 0.114 * 20 + 0.587 * 50 + 0.299 * 101, Cb = 0.439 * 20 - 0.148 * 101 - 0.291 * 50 + 128
  EXPECT_EQ(ycc[0], 61);
  EXPECT_EQ(ycc[1], 107);
  EXPECT_EQ(ycc[2], 152);  // 0.439 * 101 - 0.368 * 50 - 0.071 * 20 + 128
  EXPECT_EQ(yccg[3], 115);  // 0.439 * 50 - 0.318 * 101 - 0.121 * 20 + 128
  EXPECT_EQ(ycc[3], 149);   // pure green: Y 149.685
  EXPECT_EQ(ycc[4], 53);    // Cb 53.795 after the -0.291 * 255
  // odd sizes leave the last half row and column to the nearest produced pixel
  const uint8_t p3[9] = {10, 10, 90, 10, 10, 90, 90, 90, 90};
  uint8_t bgr2[12], ycc2[12], yccg2[16];
  BGRMergeAndScaled(bgr2, ycc2, yccg2, p3, p3, p3, 3, 3, 2, 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bgr2[3 * i], 10) << i;

  // the contrast variant pulls the averages toward 128 before converting:
  // black becomes 12, white 243; the BGR output keeps the plain values
  const uint8_t black[4] = {0, 0, 0, 0}, white[4] = {255, 255, 255, 255};
  uint8_t cb[3], cy[3], cg[4];
  BGRMergeAndScaledContrast(cb, cy, cg, black, black, black, 2, 2, 1, 1);
  EXPECT_EQ(std::vector<int>({cb[0], cy[0], cy[1], cg[3]}), (std::vector<int>{0, 12, 128, 128}));
  BGRMergeAndScaledContrast(cb, cy, cg, white, white, white, 2, 2, 1, 1);
  EXPECT_EQ(std::vector<int>({cb[0], cy[0]}), (std::vector<int>{255, 243}));
  uint8_t fy[3], fg[4];
  const uint8_t onePixel[3] = {20, 50, 101};
  SMLibBGR2YCbCr_CbCrCg(onePixel, fy, fg, 1, 1);
  EXPECT_EQ(std::vector<int>({fy[0], fy[1], fy[2], fg[3]}), (std::vector<int>{61, 107, 152, 115}));

  MRect_tag box{3, 11, 5, 9};
  ScaleRect(&box, 1, 100, 100);
  EXPECT_EQ(std::vector<int>({box.left, box.right, box.top, box.bottom}), (std::vector<int>{2, 5, 3, 4}));
  MRect_tag wide{-5, 400, -1, 300};
  ScaleRect(&wide, 1, 100, 80);
  EXPECT_EQ(std::vector<int>({wide.left, wide.right, wide.top, wide.bottom}), (std::vector<int>{0, 100, 0, 80}));
}

// Each of Y, Cb, Cr and Cg truncates a weighted sum; these pixels sit close
// enough to a whole value that every weight and offset counts.
TEST(SkinMap, ConversionWeightsAndOffsets) {
  struct Case { int r, g, b, y, cb, cr, cg; };
  const Case cases[] = {
      {68, 32, 130, 53, 165, 136, 104},   // Y 53.936: 0.3 R would reach 54
      {48, 249, 14, 162, 54, 56, 220},    // Cr 56.446: 0.37 G would drop below 56
      {228, 136, 117, 161, 106, 169, 101},  // Cb 106.043, Cg 101.043
  };
  for (const Case& c : cases) {
    const uint8_t bgr[3] = {uint8_t(c.b), uint8_t(c.g), uint8_t(c.r)};
    uint8_t ycc[3], yccg[4];
    SMLibBGR2YCbCr_CbCrCg(bgr, ycc, yccg, 1, 1);
    EXPECT_EQ(std::vector<int>({ycc[0], ycc[1], ycc[2], yccg[3]}), (std::vector<int>{c.y, c.cb, c.cr, c.cg}))
        << c.r << ", " << c.g << ", " << c.b;
  }
}

TEST(SkinMap, BrightnessThresholds) {
  // 64 x 64 box of Y = x: the shrunk box spans columns 4 .. 59, sampled every
  // second column and row
  std::vector<uint8_t> ycc(64 * 64 * 4, 0);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) ycc[4 * (y * 64 + x)] = uint8_t(x);
  const MRect_tag box{0, 64, 0, 64};
  int lo, hi, count;
  BrightHistTwoThres(ycc.data(), &box, 64, 64, 0.2f, 0.0f, &lo, &hi, &count);
  // n = 56 * 56 / 4 = 784, k = 156; 28 samples per bin: bin 14 passes 156 (6 bins)
  EXPECT_EQ(lo, 15);
  EXPECT_EQ(hi, 57);  // one below the brightest sampled bin, 58
  EXPECT_EQ(count, 28 * 21);  // even bins 16 .. 56
  BrightHistTwoThres(ycc.data(), nullptr, 64, 64, 0.2f, 0.0f, &lo, &hi, &count);
  EXPECT_EQ(std::vector<int>({lo, hi, count}), (std::vector<int>{0, 255, 4096}));
}

TEST(SkinMap, NeutralGreyHasNoFaceColour) {
  std::vector<uint8_t> ycc(80 * 80 * 4), bgr(80 * 80 * 3, 128);
  for (size_t i = 0; i < 80 * 80; ++i) ycc[4 * i] = uint8_t(60 + i % 50), ycc[4 * i + 1] = 128, ycc[4 * i + 2] = 128, ycc[4 * i + 3] = 130;
  const MRect_tag box{0, 80, 0, 80};
  MyPoint3_tag c;
  bool found = true;
  SMLibGetMeanFaceColorDistance3Dim(ycc.data(), bgr.data(), &box, &c, 80, 80, &found, 3);
  EXPECT_FALSE(found);
  EXPECT_EQ(std::vector<int>({c.c[0], c.c[1], c.c[2]}), (std::vector<int>{128, 128, 130}));
  bool untouched = true;
  SMLibGetMeanFaceColorDistance3Dim(ycc.data(), bgr.data(), nullptr, &c, 80, 80, &untouched, 1);
  EXPECT_TRUE(untouched);
  EXPECT_EQ(std::vector<int>({c.c[0], c.c[1], c.c[2]}), (std::vector<int>{114, 148, 119}));
}

// A 32 x 32 box: the face colour looks at rows 2 .. 27 (H / 16 down, H / 8 up)
// and first at the warm pixels (G >= B + 6, R > G + 6, chroma not grey) of
// rows 15 .. 27 inside x 1 .. 30. Luma 60 + x on the even rows sets the cut
// at the 20 % sample: lo 67, hi 87. Row 15 and x 0 .. 11 of row 27 hold the
// probe colour: 30 + 11 = 41 candidates, just 832 / 20; the closest 21 of
// them, doubled over 41, give 1.0244 times the probe chroma. Otherwise the
// second pass takes every pixel in the cut, nearly all of chroma
// (130, 130, 140), and gives that colour.
TEST(SkinMap, FaceColourRowsAndRules) {
  struct Case {
    const char* what;
    int luma;
    uint8_t bgr[3], chroma[3];
    std::vector<int> colour;
  };
  const Case cases[] = {
      {"warm", 70, {100, 150, 200}, {110, 150, 100}, {112, 153, 102}},
      {"under the luma cut", 66, {100, 150, 200}, {110, 150, 100}, {130, 130, 140}},
      {"G = B + 6, R = G + 7", 70, {100, 106, 113}, {110, 150, 100}, {112, 153, 102}},
      {"G = B + 5", 70, {100, 105, 112}, {110, 150, 100}, {130, 130, 140}},
      {"R = G + 6", 70, {100, 106, 112}, {110, 150, 100}, {130, 130, 140}},
      {"Cb = Cr = 126 is no grey", 70, {100, 150, 200}, {126, 126, 100}, {129, 129, 102}},
  };
  for (const Case& c : cases) {
    const int n = 32;
    std::vector<uint8_t> ycc(n * n * 4), bgr(n * n * 3);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const size_t i = size_t(y) * n + x;
        const bool probe = y == 15 || (y == 27 && x < 12);
        const uint8_t px[4] = {uint8_t(probe ? c.luma : 60 + x), probe ? c.chroma[0] : uint8_t(130),
                               probe ? c.chroma[1] : uint8_t(130), probe ? c.chroma[2] : uint8_t(140)};
        std::memcpy(&ycc[4 * i], px, 4);
        const uint8_t grey[3] = {150, 150, 150};
        std::memcpy(&bgr[3 * i], probe ? c.bgr : grey, 3);
      }
    const MRect_tag box{0, n, 0, n};
    MyPoint3_tag colour;
    bool found = false;
    SMLibGetMeanFaceColorDistance3Dim(ycc.data(), bgr.data(), &box, &colour, n, n, &found, 3);
    EXPECT_TRUE(found) << c.what;
    EXPECT_EQ(std::vector<int>(colour.c, colour.c + 3), c.colour) << c.what;
  }
}

TEST(SkinMap, BranchFollowsTheSidesOfTheFace) {
  const synth::Face even = synth::drawFace(240, 300);
  std::string printed;
  const cv::Mat m = skinMapOf(even.rgba, boxOf(even.box), &printed);
  EXPECT_NE(printed.find("One Branch\n"), std::string::npos) << printed;
  for (const char* label : {"Preprocess : Running time is: ", "MergeScale", "MeanDistance1&Greyworld", "meanDistance5", "CALprobility"})
    EXPECT_NE(printed.find(label), std::string::npos) << label;
  // cheeks score as skin, the background does not
  const cv::Point cheek(int(even.points[80].x - 40) / 2, int(even.points[80].y) / 2);
  EXPECT_GT(m.at<uint8_t>(cheek), 150);
  EXPECT_LT(m.at<uint8_t>(5, 5), 40);

  // one side in shade with a cooler cast: the strips differ, two branches
  synth::Face lit = synth::drawFace(240, 300);
  for (int y = 0; y < lit.rgba.rows; ++y)
    for (int x = 0; x < lit.rgba.cols / 2; ++x) {
      cv::Vec4b& p = lit.rgba.at<cv::Vec4b>(y, x);
      p[0] = uint8_t(p[0] * 0.55), p[1] = uint8_t(p[1] * 0.6), p[2] = uint8_t(std::min(255, int(p[2] * 0.75)));
    }
  const cv::Mat m2 = skinMapOf(lit.rgba, boxOf(lit.box), &printed);
  EXPECT_NE(printed.find("Two Branch\n"), std::string::npos) << printed;
  cv::Mat both, up;
  cv::hconcat(std::vector<cv::Mat>{m, m2}, both);
  cv::resize(both, up, {}, 2, 2, cv::INTER_NEAREST);
  cv::cvtColor(up, up, cv::COLOR_GRAY2RGBA);
  cv::Mat faces;
  cv::hconcat(std::vector<cv::Mat>{even.rgba, lit.rgba}, faces);
  cv::vconcat(std::vector<cv::Mat>{faces, up}, faces);
  testout::writeRgba("skinmap_branches.png", faces);
}

namespace {

// A half-size 80 x 40 image with face box x 10 .. 70, y 2 .. 38 whose strips
// (A 10 .. 20, B 20 .. 38, C 42 .. 60, D 60 .. 70) are each of one colour.
// One luma everywhere leaves no skin candidates, so every colour estimate is
// the plain mean of its strip and "found" is false.
struct HalfFace {
  static constexpr int W = 80, H = 40;
  struct Colour {
    int cb, cr, cg;
  };
  std::vector<uint8_t> ycbcr = std::vector<uint8_t>(3 * W * H), ycc = std::vector<uint8_t>(4 * W * H),
                       bgr = std::vector<uint8_t>(3 * W * H, 0), out = std::vector<uint8_t>(W * H, 7);
  MRect_tag box{10, 70, 2, 38};

  explicit HalfFace(Colour base) { paint(0, W, 0, H, base); }

  void paint(int x0, int x1, int y0, int y1, Colour c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const size_t i = size_t(y) * W + x;
        ycbcr[3 * i] = ycc[4 * i] = 120;
        ycbcr[3 * i + 1] = ycc[4 * i + 1] = uint8_t(c.cb);
        ycbcr[3 * i + 2] = ycc[4 * i + 2] = uint8_t(c.cr);
        ycc[4 * i + 3] = uint8_t(c.cg);
      }
  }
  void rgb(int x0, int x1, int y0, int y1, int r, int g, int b) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        uint8_t* p = &bgr[3 * (size_t(y) * W + x)];
        p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
      }
  }
  // strips A, B of colour ab, C of c, D of d
  void strips(Colour ab, Colour c, Colour d) {
    paint(10, 38, 2, 38, ab);
    paint(42, 60, 2, 38, c);
    paint(60, 70, 2, 38, d);
  }
  bool score(std::string* printed = nullptr, const float* texture = nullptr) {
    testing::internal::CaptureStdout();
    const bool two = texture ? SMLibCalMask3Dim_Texture(ycbcr.data(), ycc.data(), bgr.data(), texture, &box,
                                                        out.data(), StaticLogTable, YCbTable(), W, H)
                             : SMLibCalMask3Dim(ycbcr.data(), ycc.data(), bgr.data(), &box, out.data(),
                                                StaticLogTable, YCbTable(), W, H);
    const std::string s = testing::internal::GetCapturedStdout();
    if (printed) *printed = s;
    return two;
  }
};

}  // namespace

TEST(SkinMap, GreyWorldMovesChromaMeansTo118And144) {
  // means Cb 120, Cr 150: Cb x 118 / 120, Cr x 144 / 150, truncated
  uint8_t px[6] = {0, 100, 130, 128, 140, 170};
  SMLibGreyWorldYCbCr(px, StaticLogTable, nullptr, 2, 1);
  EXPECT_EQ(std::vector<int>(px, px + 6), (std::vector<int>{0, 98, 124, 127, 137, 163}));
  // with a box the means come from the box grown by half its size: columns
  // 2 .. 5 of 3 .. 5; the outer pixels would pull them off
  uint8_t row[8 * 3];
  const int cb[8] = {10, 10, 100, 140, 100, 140, 250, 250};
  for (int x = 0; x < 8; ++x) row[3 * x] = 50, row[3 * x + 1] = uint8_t(cb[x]), row[3 * x + 2] = 144;
  const MRect_tag box{3, 5, 0, 1};
  SMLibGreyWorldYCbCr(row, StaticLogTable, &box, 8, 1);
  EXPECT_EQ(row[3 * 2 + 1], 98);
  EXPECT_EQ(row[3 * 3 + 1], 137);
  EXPECT_EQ(row[3 * 6 + 1], 245);  // 250 x 118 / 120 = 245.8
  EXPECT_EQ(row[3 * 2 + 2], 144);
  EXPECT_EQ(row[3 * 2], uint8_t(StaticLogTable[50]));
  // the same along a column: rows 2 .. 5 of a box on rows 3 .. 4
  uint8_t column[8 * 3];
  for (int y = 0; y < 8; ++y) column[3 * y] = 50, column[3 * y + 1] = uint8_t(cb[y]), column[3 * y + 2] = 144;
  const MRect_tag tall{0, 1, 3, 5};
  SMLibGreyWorldYCbCr(column, StaticLogTable, &tall, 1, 8);
  EXPECT_EQ(std::vector<int>({column[3 * 2 + 1], column[3 * 3 + 1], column[3 * 6 + 1]}), (std::vector<int>{98, 137, 245}));
}

TEST(SkinMap, OneBranchGaussianAroundTheFaceColour) {
  // the face colour is (110, 150, 100) and not found, so the score is
  // exp(-d M d / 2) alone; probes above the box, d = probe - face colour
  HalfFace f({110, 150, 100});
  struct Probe {
    int dcb, dcr, dcg, want;
  };
  const Probe probes[] = {
      {10, 0, 0, 190},   // M Cb Cb 0.0058: q = 0.58
      {0, 10, 0, 226},   // Cr Cr 0.0024
      {0, 0, 10, 184},   // Cg Cg 0.0065
      {10, -10, 0, 165}, // Cb Cr -0.0002: q = 0.58 + 0.24 + 0.04
      {10, 0, -10, 135}, // Cb Cg -0.0002
      {0, 10, -10, 158}, // Cr Cg -0.0003: q = 0.24 + 0.65 + 0.06
      {10, 10, 10, 131}, // q = 1.33
      {-20, 15, 5, 53},  // q = 3.1375
      {0, 0, 0, 255},
  };
  for (int i = 0; i < 9; ++i) f.paint(i, i + 1, 0, 1, {110 + probes[i].dcb, 150 + probes[i].dcr, 100 + probes[i].dcg});
  std::string printed;
  EXPECT_FALSE(f.score(&printed));
  EXPECT_NE(printed.find("One Branch\n"), std::string::npos);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(f.out[size_t(i)], probes[i].want) << probes[i].dcb << ", " << probes[i].dcr << ", " << probes[i].dcg;
}

TEST(SkinMap, BranchThresholdOnWeightedStripDistance) {
  // U = |A - D|^2, V = |B - C|^2; two branches when trunc(0.8 max + 0.2 min) > 149
  struct Case {
    const char* what;
    HalfFace::Colour c, d;
    bool two;
  };
  const Case cases[] = {
      {"U = V = 149", {120, 157, 100}, {120, 157, 100}, false},
      {"U = V = 150", {117, 160, 101}, {117, 160, 101}, true},
      {"U 180, V 25: 149", {115, 150, 100}, {122, 156, 100}, false},
      {"U 180, V 30: 150", {115, 152, 101}, {122, 156, 100}, true},
      {"U 30, V 180: 150", {122, 156, 100}, {115, 152, 101}, true},
  };
  for (const Case& c : cases) {
    HalfFace f({110, 150, 100});
    f.strips({110, 150, 100}, c.c, c.d);
    std::string printed;
    EXPECT_EQ(f.score(&printed), c.two) << c.what;
    EXPECT_NE(printed.find(c.two ? "Two Branch\n" : "One Branch\n"), std::string::npos) << c.what;
  }
}

TEST(SkinMap, TwoBranchRgbDistanceScale) {
  // left of the box P(A), right of it P(D), P(m) = exp(-|p - m|^2 / 20000)
  HalfFace f({110, 150, 100});
  f.strips({110, 150, 100}, {117, 160, 101}, {117, 160, 101});
  f.rgb(10, 38, 2, 38, 200, 150, 120);
  f.rgb(42, 70, 2, 38, 150, 100, 80);
  f.rgb(0, 1, 0, 1, 100, 150, 120);  // 10000 from A
  f.rgb(1, 2, 0, 1, 200, 200, 120);  // 2500 from A
  f.rgb(2, 3, 0, 1, 200, 150, 120);  // A itself
  f.rgb(75, 76, 0, 1, 30, 40, 80);   // 18000 from D
  f.rgb(76, 77, 0, 1, 150, 100, 80); // D itself
  f.rgb(77, 78, 0, 1, 200, 150, 120); // A: 6600 from D
  ASSERT_TRUE(f.score());
  EXPECT_EQ(std::vector<int>({f.out[0], f.out[1], f.out[2], f.out[75], f.out[76], f.out[77]}),
            (std::vector<int>{154, 225, 255, 103, 255, 183}));
}

TEST(SkinMap, TextureWeightedScoring) {
  std::vector<float> texture(HalfFace::W * HalfFace::H, 1.0f);
  texture[0] = 0.5f, texture[1] = 0.25f;
  HalfFace one({110, 150, 100});
  one.paint(0, 1, 0, 1, {120, 150, 100});  // 190.8 at weight 1
  std::string printed;
  EXPECT_FALSE(one.score(&printed, texture.data()));
  EXPECT_EQ(one.out[0], 95);  // 0.748 x 0.5 x 255
  EXPECT_EQ(one.out[1], 63);  // the face colour itself at 0.25
  EXPECT_EQ(one.out[2], 255);
  for (const char* line : {"mean0: 110, 150, 100\n", "mean1: 110, 150, 100\n", "mean4: 110, 150, 100\n", "MeanDist: 0\n", "One Branch\n"})
    EXPECT_NE(printed.find(line), std::string::npos) << line << printed;
  EXPECT_EQ(printed.find("mean5"), std::string::npos);

  HalfFace two({110, 150, 100});
  two.strips({110, 150, 100}, {117, 160, 101}, {117, 160, 101});
  two.rgb(10, 38, 2, 38, 200, 150, 120);
  two.rgb(0, 1, 0, 1, 100, 150, 120);  // 154.7 at weight 1
  EXPECT_TRUE(two.score(&printed, texture.data()));
  EXPECT_EQ(two.out[0], 77);
  for (const char* line : {"mean1: 110, 150, 100\n", "mean3: 117, 160, 101\n", "mean4: 117, 160, 101\n", "MeanDist: 150\n"})
    EXPECT_NE(printed.find(line), std::string::npos) << line << printed;
  // without weights nothing of this is printed
  two.score(&printed);
  EXPECT_EQ(printed.find("MeanDist: "), std::string::npos);
}

TEST(SkinMap, TexturedPixelsAreNoFaceColourCandidates) {
  // luma varies, chroma is skin-like: candidates are found in the second pass
  std::vector<uint8_t> ycc(40 * 40 * 4), bgr(40 * 40 * 3, 0);
  for (size_t i = 0; i < 40 * 40; ++i) ycc[4 * i] = uint8_t(60 + i % 50), ycc[4 * i + 1] = 110, ycc[4 * i + 2] = 150, ycc[4 * i + 3] = 100;
  const MRect_tag box{0, 40, 0, 40};
  MyPoint3_tag plain, ones, none;
  bool fPlain = false, fOnes = false, fNone = true;
  SMLibGetMeanFaceColorDistance3Dim(ycc.data(), bgr.data(), &box, &plain, 40, 40, &fPlain, 3);
  const std::vector<float> one(40 * 40, 1.0f), zero(40 * 40, 0.0f);
  SMLibGetMeanFaceColorDistance3Dim2(ycc.data(), bgr.data(), one.data(), &box, &ones, 40, 40, &fOnes, 3);
  SMLibGetMeanFaceColorDistance3Dim2(ycc.data(), bgr.data(), zero.data(), &box, &none, 40, 40, &fNone, 3);
  EXPECT_TRUE(fPlain);
  EXPECT_TRUE(fOnes);
  EXPECT_EQ(std::vector<int>(ones.c, ones.c + 3), std::vector<int>(plain.c, plain.c + 3));
  EXPECT_FALSE(fNone) << "no candidate is left";
  EXPECT_EQ(std::vector<int>(none.c, none.c + 3), (std::vector<int>{110, 150, 100})) << "the plain mean";
}

// ---- feature masks -------------------------------------------------------------------------------

TEST(FeatureMask, FrontalFaceMasksItsFeatures) {
  const synth::Face f = synth::drawFace(400, 500);
  const keyPts_t k = keyPointsOf(f);
  cv::Mat mask(250, 200, CV_8U, cv::Scalar(255));
  facialFeaturesMask(mask, k);
  auto half = [&](int i, float dx = 0, float dy = 0) {
    return mask.at<uint8_t>(int((f.points[i].y + dy) / 2), int((f.points[i].x + dx) / 2));
  };
  for (int i : {72, 73, 74, 75, 77, 35, 40, 87, 93, 98, 49, 47, 51}) EXPECT_EQ(half(i), 0) << "landmark " << i;
  const float hw = f.box.width / 2.0f, hh = f.box.height / 2.0f;
  EXPECT_EQ(half(80, -0.3f * hw), 255) << "left cheek";
  EXPECT_EQ(half(81, 0.3f * hw), 255) << "right cheek";
  EXPECT_EQ(half(44, 0, -0.45f * hh), 255) << "forehead";
  EXPECT_EQ(half(16, 0, -0.1f * hh), 255) << "chin";
  cv::Mat shown;
  cv::resize(mask, shown, f.rgba.size(), 0, 0, cv::INTER_NEAREST);
  cv::Mat over = f.rgba.clone();
  over.setTo(cv::Scalar(0, 255, 0, 255), shown == 0);
  cv::Mat pair;
  cv::hconcat(std::vector<cv::Mat>{f.rgba, over}, pair);
  testout::writeRgba("feature_mask.png", pair);
}

TEST(FeatureMask, CornerCirclesGrowWithTheEye) {
  struct Case {
    int span, radius;
  } cases[] = {{16, 2}, {8, 1}, {100, 8}};
  for (const auto& c : cases) {
    keyPts_eye e;
    e.startPt = {60, 60};
    e.endPt = {60 + c.span, 60};
    cv::Mat m(120, 200, CV_8U, cv::Scalar(255));
    contourMask(m, e, 0);
    EXPECT_EQ(m.at<uint8_t>(60, 60 - c.radius), 0) << c.span;
    EXPECT_EQ(m.at<uint8_t>(60, 60 - c.radius - 1), 255) << c.span;
    EXPECT_EQ(m.at<uint8_t>(60 + c.radius + 1, 60), 255) << c.span;
  }
  keyPts_eye e;
  e.startPt = {20, 20};
  e.endPt = {40, 20};
  e.upperPts = {{25, 15}, {30, 14}, {35, 15}};
  e.lowerPts = {{25, 25}, {30, 26}, {35, 25}};
  cv::Mat m(60, 60, CV_8U, cv::Scalar(255)), smooth = m.clone(), none = m.clone();
  contourMask(m, e, 0);
  contourMask(smooth, e, 3);
  contourMask(none, e, 17);
  EXPECT_EQ(m.at<uint8_t>(20, 30), 0);
  EXPECT_EQ(smooth.at<uint8_t>(20, 30), 0);
  EXPECT_EQ(smooth.at<uint8_t>(15, 30), 0);
  EXPECT_EQ(cv::countNonZero(none != 255), 0);
}

TEST(FeatureMask, NostrilsAndBorders) {
  keyPts_nose nose;
  nose.leftSide = {{40, 20}, {38, 30}, {36, 40}};
  nose.rightSide = {{60, 20}, {62, 30}, {64, 40}};
  nose.base = {{42, 44}, {46, 46}, {50, 47}, {54, 46}, {58, 44}};
  cv::Mat five(80, 100, CV_8U, cv::Scalar(255));
  noseOutlineMask(five, nose, 0);
  // nostril of (42, 44)-(46, 46): the midpoint (44, 45) moved a quarter of
  // the pair's length up, to (44, 44); radius 1 from the short sides
  EXPECT_EQ(five.at<uint8_t>(44, 44), 0);
  EXPECT_EQ(five.at<uint8_t>(42, 44), 255);
  nose.base.pop_back();
  cv::Mat four(80, 100, CV_8U, cv::Scalar(255));
  noseOutlineMask(four, nose, 0);
  EXPECT_EQ(four.at<uint8_t>(44, 42), 0) << "the line is still drawn";
  EXPECT_EQ(four.at<uint8_t>(44, 44), 255) << "no nostril circles for four base points";
  cv::Mat none(80, 100, CV_8U, cv::Scalar(255));
  noseOutlineMask(none, nose, 17);
  EXPECT_EQ(cv::countNonZero(none != 255), 0);

  // a face at the right border: its expanded right eye reaches the last column
  synth::Face f = synth::drawFace(300, 360);
  for (auto& p : f.points) p.x += 110;
  cv::Mat mask(180, 150, CV_8U, cv::Scalar(255));
  facialFeaturesMask(mask, keyPointsOf(f));
  EXPECT_EQ(mask.at<uint8_t>(int(f.points[61].y / 2), 149), 0);
}
