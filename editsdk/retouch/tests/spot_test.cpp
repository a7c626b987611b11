#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <functional>
#include <vector>

#include "editsdk/retouch/FacialMask.h"
#include "editsdk/retouch/MKXSkinProMgr.h"
#include "editsdk/retouch/orvixSpotDetect.h"
#include "editsdk/retouch/tests/SyntheticFace.h"
#include "editsdk/retouch/tests/TestOutput.h"

namespace {

struct Spot {
  cv::Point at;
  int radius;
  double shade;  // the disc's colour is the skin's times this
  bool crisp = false;  // no soft rim, so the ring around it stays flat
};

void paintSpots(cv::Mat& rgba, const std::vector<Spot>& spots) {
  for (const auto& s : spots) {
    const cv::Vec4b skin = rgba.at<cv::Vec4b>(s.at);
    cv::circle(rgba, s.at, s.radius,
               cv::Scalar(skin[0] * s.shade, skin[1] * s.shade, skin[2] * s.shade, 255), cv::FILLED,
               s.crisp ? cv::LINE_8 : cv::LINE_AA);
  }
}

// Detector inputs for a drawn face: the face itself, a skin map that is 255
// on the face oval, and the feature mask.
struct Detection {
  cv::Mat rgba, mask, skin, feature;
  keyPts_t keyPoints;
  int32_t result = 0;

  Detection(const synth::Face& f, const std::vector<Spot>& spots) : rgba(f.rgba.clone()) {
    paintSpots(rgba, spots);
    MKX::MKXSkinProMgr::fFacialPoints2keyPts106(keyPoints, f.points);
    const cv::Size half((rgba.cols + 1) / 2, (rgba.rows + 1) / 2);
    skin = cv::Mat::zeros(half, CV_8U);
    cv::ellipse(skin, cv::Point(f.box.x + f.box.width / 2, f.box.y + f.box.height / 2) / 2,
                cv::Size(f.box.width / 4, f.box.height / 4), 0, 0, 360, cv::Scalar(230), cv::FILLED);
    feature = cv::Mat(half, CV_8U, cv::Scalar(255));
    facialFeaturesMask(feature, keyPoints);
    mask = cv::Mat(rgba.size(), CV_8U, cv::Scalar(9));
  }

  int32_t run(int32_t maxSpots, float darkness = 6, float saliency = 1.0f, bool mark = false, uint32_t format = VIX_FMT_RGBA) {
    VixImg img(format, uint32_t(rgba.cols), uint32_t(rgba.rows), rgba.data);
    VixImg m(VIX_FMT_GRAY, uint32_t(mask.cols), uint32_t(mask.rows), mask.data);
    VixImg s(VIX_FMT_GRAY, uint32_t(skin.cols), uint32_t(skin.rows), skin.data);
    VixImg fm(VIX_FMT_GRAY, uint32_t(feature.cols), uint32_t(feature.rows), feature.data);
    return result = orvixSpotDetect(&img, &m, &s, &fm, keyPoints, maxSpots, 4.0f, darkness, saliency, mark);
  }

  bool found(const Spot& s) const { return mask.at<uint8_t>(s.at) == 1; }
};

const synth::Face& face() {
  static const synth::Face f = synth::drawFace(480, 600);
  return f;
}

// Spots on both cheeks and the forehead, away from the features.
std::vector<Spot> cheekSpots(const synth::Face& f, double shade = 0.6) {
  const float hw = f.box.width / 2.0f, hh = f.box.height / 2.0f, cx = f.box.x + hw, cy = f.box.y + hh;
  auto at = [&](float u, float v) { return cv::Point(int(cx + u * hw), int(cy + v * hh)); };
  return {{at(-0.5f, 0.1f), 3, shade}, {at(-0.62f, 0.25f), 4, shade}, {at(0.5f, 0.1f), 3, shade},
          {at(0.6f, 0.28f), 4, shade}, {at(0.1f, -0.65f), 3, shade}, {at(-0.4f, 0.7f), 3, shade}};
}

}  // namespace

TEST(SpotDetect, OtherFormatsAreRefused) {
  Detection d(face(), cheekSpots(face()));
  const cv::Mat before = d.mask.clone();
  EXPECT_EQ(d.run(10, 6, 1, false, VIX_FMT_GRAY), -1);
  EXPECT_EQ(cv::countNonZero(d.mask != before), 0);
}

// The masks' sizes are the caller's word; one that disagrees with the image
// would be read or written past its rows, so the run is refused untouched.
TEST(SpotDetect, MasksOfAnotherSizeAreRefused) {
  Detection d(face(), cheekSpots(face()));
  const int W = d.rgba.cols, H = d.rgba.rows, hw = d.skin.cols, hh = d.skin.rows;
  // every buffer holds a full-size plane, so only the sizes given differ
  std::vector<uint8_t> spots(size_t(W) * H, 9), skin(spots.size(), 7), feature(spots.size(), 255);
  struct Case {
    const char* what;
    cv::Size spot, skin, feature;
  } cases[] = {
      {"spot mask at half size", {hw, hh}, {hw, hh}, {hw, hh}},
      {"spot mask a row short", {W, H - 1}, {hw, hh}, {hw, hh}},
      {"skin map at full size", {W, H}, {W, H}, {hw, hh}},
      {"feature mask a column short", {W, H}, {hw, hh}, {hw - 1, hh}},
  };
  for (const auto& c : cases) {
    VixImg img(VIX_FMT_RGBA, uint32_t(W), uint32_t(H), d.rgba.data);
    VixImg m(VIX_FMT_GRAY, uint32_t(c.spot.width), uint32_t(c.spot.height), spots.data());
    VixImg s(VIX_FMT_GRAY, uint32_t(c.skin.width), uint32_t(c.skin.height), skin.data());
    VixImg fm(VIX_FMT_GRAY, uint32_t(c.feature.width), uint32_t(c.feature.height), feature.data());
    EXPECT_EQ(orvixSpotDetect(&img, &m, &s, &fm, d.keyPoints, 50, 4.0f, 6, 1, true), -1) << c.what;
    EXPECT_EQ(std::count(spots.begin(), spots.end(), 9), long(spots.size())) << c.what;
    EXPECT_EQ(std::count(skin.begin(), skin.end(), 7), long(skin.size())) << c.what;
  }
  VixImg img(VIX_FMT_RGBA, uint32_t(W), uint32_t(H), d.rgba.data);
  VixImg s(VIX_FMT_GRAY, uint32_t(hw), uint32_t(hh), skin.data());
  EXPECT_EQ(orvixSpotDetect(&img, nullptr, &s, &s, d.keyPoints, 50, 4.0f, 6, 1, false), -1) << "no spot mask";
}

// Rows longer than the pixels they hold (a view into a wider buffer) are read
// and written at their stride: the same spots, the same marked skin map.
TEST(SpotDetect, PaddedRowsGiveThePackedResult) {
  Detection packed(face(), cheekSpots(face()));
  const cv::Mat skinBefore = packed.skin.clone();
  ASSERT_GT(packed.run(50, 6, 1, true), 0);
  Detection d(face(), cheekSpots(face()));
  // each plane sits in a wider buffer filled with a byte it never holds
  auto padded = [](const cv::Mat& m, int extra) {
    cv::Mat wide(m.rows, m.cols + extra, m.type(), cv::Scalar::all(77));
    m.copyTo(wide(cv::Rect(0, 0, m.cols, m.rows)));
    return wide;
  };
  cv::Mat rgba = padded(d.rgba, 3), mask = padded(d.mask, 5), skin = padded(skinBefore, 3), feature = padded(d.feature, 7);
  auto view = [](uint32_t format, const cv::Mat& m, int cols) {
    VIXIMAGE_T desc{format, cols, m.rows, {m.data, nullptr, nullptr, nullptr}, {int32_t(m.step[0]), 0, 0, 0}};
    return VixImg(desc);
  };
  VixImg img = view(VIX_FMT_RGBA, rgba, d.rgba.cols), m = view(VIX_FMT_GRAY, mask, d.mask.cols);
  VixImg s = view(VIX_FMT_GRAY, skin, d.skin.cols), fm = view(VIX_FMT_GRAY, feature, d.feature.cols);
  EXPECT_EQ(orvixSpotDetect(&img, &m, &s, &fm, d.keyPoints, 50, 4.0f, 6, 1, true), packed.result);
  const cv::Rect inMask(0, 0, d.mask.cols, d.mask.rows), inSkin(0, 0, d.skin.cols, d.skin.rows);
  EXPECT_EQ(cv::countNonZero(mask(inMask) != packed.mask), 0);
  EXPECT_EQ(cv::countNonZero(skin(inSkin) != packed.skin), 0);
  EXPECT_EQ(cv::countNonZero(mask(cv::Rect(d.mask.cols, 0, 5, d.mask.rows)) != 77), 0) << "padding kept";
  EXPECT_EQ(cv::countNonZero(skin(cv::Rect(d.skin.cols, 0, 3, d.skin.rows)) != 77), 0) << "padding kept";
  m.strides[0] = d.mask.cols - 1;
  EXPECT_EQ(orvixSpotDetect(&img, &m, &s, &fm, d.keyPoints, 50, 4.0f, 6, 1, true), -1) << "rows shorter than the mask";
}

TEST(SpotDetect, FindsPaintedSpotsAndNothingElse) {
  const auto spots = cheekSpots(face());
  Detection d(face(), spots);
  const int32_t n = d.run(50);
  for (const auto& s : spots) EXPECT_TRUE(d.found(s)) << s.at;
  // nested stable regions of one disc count as candidates of their own
  EXPECT_GE(n, int32_t(spots.size()));
  // the mask holds 1, not 255, and each spot grew by one half pixel
  double lo, hi;
  cv::minMaxLoc(d.mask, &lo, &hi);
  EXPECT_EQ(hi, 1);
  const Spot& s = spots[0];
  EXPECT_EQ(d.mask.at<uint8_t>(s.at + cv::Point(s.radius + 1, 0)), 1);
  EXPECT_EQ(d.mask.at<uint8_t>(s.at + cv::Point(s.radius + 5, 0)), 0);
  // little else: the marked area stays near the painted discs
  int marked = cv::countNonZero(d.mask);
  int painted = 0;
  for (const auto& p : spots) painted += int(CV_PI * (p.radius + 2) * (p.radius + 2));
  EXPECT_LT(marked, 2 * painted);

  cv::Mat shown = d.rgba.clone();
  shown.setTo(cv::Scalar(0, 255, 0, 255), d.mask);
  cv::Mat pair;
  cv::hconcat(std::vector<cv::Mat>{d.rgba, shown}, pair);
  testout::writeRgba("spot_detect.png", pair);
}

TEST(SpotDetect, CountLimitRanksTheStrongest) {
  // With flat rings the score grows with darkness and saliency alike; two
  // much darker spots outrank the faint ones.
  auto spots = cheekSpots(face(), 0.85);
  for (auto& s : spots) s.crisp = true;
  spots[1].shade = spots[3].shade = 0.1;
  {
    // the two best candidates lie on the dark spots, none on a faint one
    Detection d(face(), spots);
    EXPECT_EQ(d.run(2), 2);
    EXPECT_TRUE(d.found(spots[1]) || d.found(spots[3]));
    for (size_t i : {0u, 2u, 4u, 5u}) EXPECT_FALSE(d.found(spots[i])) << i;
    Detection all(face(), spots);
    const int32_t n = all.run(1000);
    for (const auto& s : spots) EXPECT_TRUE(all.found(s));
    EXPECT_LT(n, 1000);
  }
  {
    Detection d(face(), spots);
    EXPECT_EQ(d.run(0), 0);
    EXPECT_EQ(cv::countNonZero(d.mask), 0);
  }
  {
    Detection d(face(), spots);
    EXPECT_EQ(d.run(-3), -3);
    EXPECT_EQ(cv::countNonZero(d.mask), 0);
  }
}

TEST(SpotDetect, ThresholdsAreStrict) {
  const auto spots = cheekSpots(face());
  Detection d(face(), spots);
  EXPECT_EQ(d.run(50, 250), 0) << "nothing is darker than 250";
  EXPECT_EQ(cv::countNonZero(d.mask), 0);
  EXPECT_EQ(d.run(50, 6, 1e6f), 0) << "nor that salient";
}

TEST(SpotDetect, MarksTheSkinMap) {
  const auto spots = cheekSpots(face());
  Detection d(face(), spots);
  d.run(50, 6, 1, true);
  EXPECT_EQ(d.skin.at<uint8_t>(spots[0].at / 2), 255);
  EXPECT_EQ(d.skin.at<uint8_t>(d.skin.rows / 2, d.skin.cols / 2), 230);
}

TEST(SpotDetect, BelowTheJawOnlyWithAFullOutline) {
  // a skin-coloured neck with a spot under the chin, and a skin map that
  // covers it
  synth::Face f = synth::drawFace(480, 600);
  const cv::Point chin(int(f.points[16].x), int(f.points[16].y));
  cv::rectangle(f.rgba, cv::Rect(chin.x - 60, chin.y + 2, 120, 600 - chin.y), cv::Scalar(222, 170, 140, 255), cv::FILLED);
  const Spot neck{chin + cv::Point(25, 20), 3, 0.6};
  Detection full(f, {neck});
  cv::rectangle(full.skin, cv::Rect((chin.x - 60) / 2, chin.y / 2 - 10, 60, 300), cv::Scalar(230), cv::FILLED);
  full.run(50);
  EXPECT_FALSE(full.found(neck)) << "33 outline points clear everything below the jaw";

  Detection shorter(f, {neck});
  shorter.skin = full.skin.clone();
  shorter.keyPoints.faceOutline.outlinePts.pop_back();
  shorter.run(50);
  EXPECT_TRUE(shorter.found(neck));
}

TEST(SpotDetect, OddWidthComesBackToItsSize) {
  const synth::Face f = synth::drawFace(481, 600);
  Detection d(f, cheekSpots(f));
  EXPECT_EQ(d.skin.cols, 241);
  EXPECT_GT(d.run(50), 0);
  EXPECT_EQ(d.mask.cols, 481);
}

TEST(SpotDetect, DegenerateKeyPointsGiveAnEmptyMask) {
  Detection d(face(), cheekSpots(face()));
  d.keyPoints.nose.base.clear();
  EXPECT_EQ(d.run(50), 0);
  EXPECT_EQ(cv::countNonZero(d.mask), 0);
  Detection tiny(face(), {});
  for (auto* e : {&tiny.keyPoints.leftEye, &tiny.keyPoints.rightEye}) e->startPt = e->endPt = {0, 0};
  for (auto& p : tiny.keyPoints.faceOutline.outlinePts) p = {0, 0};
  EXPECT_EQ(tiny.run(50), 0) << "a face region under 3 x 3";
}

TEST(SpotDetect, RankingWeighsSaliencyDarknessAndEdge) {
  // thresholds: darkness 6, saliency 1, eigenvalue ratio 4 (edge limit 25 / 4);
  // each candidate leads on one score, and any wrong weight reorders them
  const float L = 6.25f;
  struct Case {
    const char* what;
    float saliency, darkness, edge;
    double salScore, darkScore, edgeScore;
  };
  const Case cases[] = {
      {"salient", 17, 6, L, 2 * 2.0 * 2.0, 0, 1.5},                      // (16 / 8)^2
      {"dark", 1, 62, L, 0, 3 * 1.75 * 1.75, 1.5},                       // (56 / 32)^2
      {"round", 1, 6, L - 0.4f, 0, 0, 1.5 * 7.38905609893065},           // exp(5 * 0.4)
  };
  std::vector<spotParam> spots;
  for (const Case& c : cases) spots.push_back({c.edge, c.darkness, c.saliency, 0, {{0, 0}}});
  std::vector<spotParam*> order{&spots[0], &spots[1], &spots[2]};
  rankSpots(order, 6, 1, L);
  for (size_t i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    EXPECT_NEAR(spots[i].saliency, c.salScore, 1e-5) << c.what;
    EXPECT_NEAR(spots[i].darkness, c.darkScore, 1e-5) << c.what;
    EXPECT_NEAR(spots[i].edge, c.edgeScore, 1e-4) << c.what;
    EXPECT_NEAR(spots[i].score, c.salScore + c.darkScore + c.edgeScore, 1e-4) << c.what;
  }
  // 11.08, 10.69, 9.5
  EXPECT_EQ(order, (std::vector<spotParam*>{&spots[2], &spots[1], &spots[0]}));
}

namespace {

// A flat grey 200 x 200 face with hand-placed key points, so that the face
// region and the spot size limit can be worked out by hand. In half-size
// pixels: eyes (10, 40)-(42, 40) and (58, 40)-(90, 40), e = 32; outline
// (10, 50), (50, 70), (90, 50), so the chin is (50, 70) and the forehead
// (50, 40 - 24); B = (10, 16) 81 x 55, margins 1 and 2, ROI (9, 14) to (92, 73).
// With a scale every key point and the image side are that many times as
// far out. Spots are dark blocks given in half-size pixels.
struct FlatFace {
  int side;  // half-size pixels
  cv::Mat rgba, mask, skin, feature;
  keyPts_t k;

  explicit FlatFace(int noseHalfSide, int scale = 1)
      : side(100 * scale),
        rgba(2 * side, 2 * side, CV_8UC4, cv::Scalar(160, 160, 160, 255)),
        mask(2 * side, 2 * side, CV_8U, cv::Scalar(9)),
        skin(side, side, CV_8U, cv::Scalar(0)),
        feature(side, side, CV_8U, cv::Scalar(255)) {
    auto full = [scale](int x, int y) { return cv::Point(2 * scale * x, 2 * scale * y); };
    k.leftEye.startPt = full(10, 40), k.leftEye.endPt = full(42, 40);
    k.rightEye.startPt = full(58, 40), k.rightEye.endPt = full(90, 40);
    k.faceOutline.outlinePts = {full(10, 50), full(50, 70), full(90, 50)};
    k.nose.base = {full(50, 50)};
    k.nose.leftSide = {full(50 - noseHalfSide, 50)};
    k.nose.rightSide = {full(50 + noseHalfSide, 50)};
    // skin up to column 85 and row 70: the ROI sees both values
    skin(cv::Rect(0, 0, 86 * scale, 71 * scale)).setTo(255);
  }
  void spot(cv::Rect half, int grey = 60) { cv::rectangle(rgba, cv::Rect(2 * half.x, 2 * half.y, 2 * half.width, 2 * half.height), cv::Scalar(grey, grey, grey, 255), cv::FILLED); }
  int32_t run(float eigenRatio = 1e6f, float darkness = 6, float saliency = 1) {
    VixImg img(VIX_FMT_RGBA, uint32_t(rgba.cols), uint32_t(rgba.rows), rgba.data);
    VixImg m(VIX_FMT_GRAY, uint32_t(mask.cols), uint32_t(mask.rows), mask.data);
    VixImg s(VIX_FMT_GRAY, uint32_t(skin.cols), uint32_t(skin.rows), skin.data);
    VixImg fm(VIX_FMT_GRAY, uint32_t(feature.cols), uint32_t(feature.rows), feature.data);
    return orvixSpotDetect(&img, &m, &s, &fm, k, 50, eigenRatio, darkness, saliency, false);
  }
  // bounding box of the marked pixels, in full-size pixels
  cv::Rect marked() const {
    std::vector<cv::Point> on;
    cv::findNonZero(mask, on);
    return on.empty() ? cv::Rect() : cv::boundingRect(on);
  }
};

}  // namespace

TEST(SpotDetect, SizeLimitIsTheSmallerOfNoseAndEyeMeasures) {
  struct Case {
    const char* what;
    int noseHalfSide;  // q = noseHalfSide
    int limit;
  } cases[] = {
      {"eyes: 32 * 0.2 = 6.4 under 40 / 3", 40, 6},
      {"nose: 15 / 3 = 5 under 6.4", 15, 5},
  };
  for (const Case& c : cases)
    for (int side : {c.limit, c.limit + 1}) {
      FlatFace f(c.noseHalfSide);
      f.spot({30, 30, side, side});
      EXPECT_EQ(f.run(), side <= c.limit ? 1 : 0) << c.what << ", side " << side;
    }
}

TEST(SpotDetect, AspectLimitsAreFourAndAQuarter) {
  // with a huge eigenvalue ratio only the aspect test can refuse a bar
  struct Case {
    int w, h;
    int32_t found;
  } cases[] = {{4, 1, 1}, {5, 1, 0}, {1, 4, 1}, {1, 5, 0}};
  for (const Case& c : cases) {
    FlatFace f(40);
    f.spot({30, 30, c.w, c.h});
    EXPECT_EQ(f.run(), c.found) << c.w << " x " << c.h;
  }
}

TEST(SpotDetect, FaceRegionMargins) {
  // a 5 x 5 spot across the ROI's left edge (column 9) is seen from that
  // column on, three columns of it; one across its top edge (row 14) from
  // that row on; the one-pixel growth stays inside the ROI
  FlatFace left(40);
  left.spot({7, 30, 5, 5});
  ASSERT_EQ(left.run(), 1);
  EXPECT_EQ(left.marked(), cv::Rect(18, 58, 2 * (12 - 9 + 1), 2 * 7));
  FlatFace top(40);
  top.spot({30, 12, 5, 5});
  ASSERT_EQ(top.run(), 1);
  EXPECT_EQ(top.marked(), cv::Rect(58, 28, 2 * 7, 2 * (17 - 14 + 1)));
}

TEST(SpotDetect, FaceRegionFollowsTheForeheadAndTheOutline) {
  // Narrower eyes, (20, 40)-(45, 40) and (55, 40)-(80, 40): e = 25, S = 5,
  // m = (50, 40). Each case has a 5 x 5 spot across one edge of the ROI and
  // the half-size columns or rows of it that the ROI sees.
  auto narrowEyes = [](keyPts_t& k) {
    k.leftEye.startPt = {40, 80}, k.leftEye.endPt = {90, 80};
    k.rightEye.startPt = {110, 80}, k.rightEye.endPt = {160, 80};
  };
  struct Case {
    const char* what;
    int scale;
    std::function<void(keyPts_t&)> keyPoints;
    cv::Rect spot, marked;
  } cases[] = {
      // chin (10, 70): forehead (50 + 32, 40 - 24) = (82, 16), right of the
      // eyes; B = (10, 16) 73 x 55, ROI columns 9 .. 83; seen 81 .. 83
      {"forehead 0.8 past the eyes in x",
       1,
       [&](keyPts_t& k) {
         narrowEyes(k);
         k.faceOutline.outlinePts = {{40, 100}, {20, 140}, {160, 100}};
       },
       {81, 30, 5, 5},
       {160, 58, 2 * (83 - 80 + 1), 14}},
      // one outline point (50, 70): B = (20, 16) 61 wide, mx = 9.15 -> 9,
      // ROI columns 11 .. 89; seen 11 .. 13
      {"one outline point: 0.15 of the width",
       1,
       [&](keyPts_t& k) {
         narrowEyes(k);
         k.faceOutline.outlinePts = {{100, 140}};
       },
       {9, 30, 5, 5},
       {22, 58, 2 * (14 - 11 + 1), 14}},
      // three times as large: B = (30, 48) 241 x 163, mx = 2.41 -> 2 and
      // my = 8.15 -> 8, ROI from column 28 and row 40
      {"0.01 of the width at the left", 3, [](keyPts_t&) {}, {26, 100, 5, 5}, {56, 198, 2 * (31 - 28 + 1), 14}},
      {"0.05 of the height at the top", 3, [](keyPts_t&) {}, {100, 38, 5, 5}, {198, 80, 14, 2 * (43 - 40 + 1)}},
  };
  for (const Case& c : cases) {
    FlatFace f(40, c.scale);
    c.keyPoints(f.k);
    f.spot(c.spot);
    EXPECT_EQ(f.run(), 1) << c.what;
    EXPECT_EQ(f.marked(), c.marked) << c.what;
  }
}

TEST(SpotDetect, RingReachesFortyFivePercentOfTheSpot) {
  // A square spot of grey 60 on 160 and two one-pixel bars of grey 100 beside
  // it, left and right or above and below. With a darkness threshold of 95
  // the spot passes only while its patch (the spot grown by trunc(0.45 side)
  // on each axis) leaves the bars out: a ring all 160 gives 100; bars inside
  // the patch pull the ring's mean down (side 7, bars 3 off: 26 of the 120
  // ring pixels at 100, darkness 87).
  struct Case {
    int side, margin, scale;
  } cases[] = {{4, 1, 1}, {7, 3, 2}};
  for (const Case& c : cases)
    for (bool across : {true, false})
      for (int off : {c.margin, c.margin + 1}) {
        FlatFace f(40, c.scale);
        const cv::Rect spot(60, 50, c.side, c.side);
        const int far = c.side - 1 + off, len = c.side + 2 * off;
        for (int at : {-off, far})
          f.spot(across ? cv::Rect(spot.x + at, spot.y - off, 1, len) : cv::Rect(spot.x - off, spot.y + at, len, 1), 100);
        f.spot(spot);
        EXPECT_EQ(f.run(1e6f, 95), off > c.margin ? 1 : 0)
            << "side " << c.side << ", bars " << (across ? "left and right " : "above and below ") << off << " off";
      }
}

TEST(SpotDetect, RegionSettingsOfTheDetector) {
  // Step 1, areas 3 .. 64 and variation at most 0.5. Flat spots show the area
  // limits; a region no larger than the smallest area is not kept on when it
  // joins its surroundings, so 3 pixels are too few and 4 are enough. A 7 x 7 spot whose rim is 60 and whose middle is
  // one grey step lighter has the variation (middle pixels) / 49 as a whole:
  // 25 / 49 is above 0.5, 24 / 49 is not. With the middle two steps lighter a
  // step of one sees no growth: variation 0.
  struct Case {
    const char* what;
    int scale;
    std::function<void(FlatFace&)> paint;
    bool found;
  } cases[] = {
      {"3 pixels are the smallest area", 1, [](FlatFace& f) { f.spot({40, 50, 3, 1}); }, false},
      {"4 pixels", 1, [](FlatFace& f) { f.spot({40, 50, 4, 1}); }, true},
      {"64 pixels are the largest area", 2, [](FlatFace& f) { f.spot({60, 50, 8, 8}); }, true},
      {"65 pixels", 2, [](FlatFace& f) { f.spot({60, 50, 8, 8}), f.spot({68, 50, 1, 1}); }, false},
      {"variation 25 / 49", 2, [](FlatFace& f) { f.spot({60, 50, 7, 7}), f.spot({61, 51, 5, 5}, 61); }, false},
      {"variation 24 / 49", 2,
       [](FlatFace& f) { f.spot({60, 50, 7, 7}), f.spot({61, 51, 5, 5}, 61), f.spot({61, 51, 1, 1}); }, true},
      {"middle two steps lighter", 2, [](FlatFace& f) { f.spot({60, 50, 7, 7}), f.spot({61, 51, 5, 5}, 62); }, true},
  };
  for (const Case& c : cases) {
    FlatFace f(40, c.scale);
    c.paint(f);
    EXPECT_EQ(f.run() > 0, c.found) << c.what;
  }
}

TEST(SpotDetect, SkinMaskClosesSmallHolesAndTakesTheFeatureMask) {
  // A 3 x 3 spot in a square hole of the skin map: the 7 x 7 closing fills a
  // hole 6 wide, not one 7 wide; off the feature mask it is never skin.
  struct Case {
    const char* what;
    int hole;
    bool offFeature, found;
  } cases[] = {
      {"hole 6 wide is closed", 6, false, true},
      {"hole 7 wide stays", 7, false, false},
      {"off the feature mask", 0, true, false},
  };
  for (const Case& c : cases) {
    FlatFace f(40);
    f.skin(cv::Rect(40, 40, c.hole, c.hole)).setTo(0);
    if (c.offFeature) f.feature(cv::Rect(40, 40, 7, 7)).setTo(0);
    f.spot({42, 42, 3, 3});
    EXPECT_EQ(f.run() > 0, c.found) << c.what;
  }
}

TEST(SpotDetect, DarknessAndShapeLimitsAtTheirEnds) {
  // A 4 x 4 spot of grey 60 on 160: its ring is all 160, so its darkness is
  // exactly 100, and as a square its gradients are round (Sxx = Syy, Sxy = 0),
  // an edge measure of 4, the least there is. The eigenvalue ratio r allows
  // (r + 1)^2 / r, the same for r and 1 / r; a 4 x 1 bar needs a far larger
  // ratio either way. A column of 170 down the left of the spot's 6 x 6
  // patch makes its ring 6 x 170 and 14 x 160: mean 163, deviation sqrt(21),
  // darkness 103 and saliency 103 / sqrt(21) = 22.48.
  struct Case {
    const char* what;
    cv::Rect spot;
    float eigenRatio, darkness, saliency;
    bool lightColumn;
    int32_t found;
  } cases[] = {
      {"darkness 100 is not above 100", {40, 50, 4, 4}, 1e6f, 100, 1, false, 0},
      {"darkness 100 is above 99.9", {40, 50, 4, 4}, 1e6f, 99.9f, 1, false, 1},
      {"square, ratio 4", {40, 50, 4, 4}, 4, 6, 1, false, 1},
      {"square, ratio 1 / 4", {40, 50, 4, 4}, 0.25f, 6, 1, false, 1},
      {"square, ratio 1 / 1.1", {40, 50, 4, 4}, 1 / 1.1f, 6, 1, false, 1},
      {"bar, ratio 4", {40, 50, 4, 1}, 4, 6, 1, false, 0},
      {"bar, ratio 1 / 4", {40, 50, 4, 1}, 0.25f, 6, 1, false, 0},
      {"bar, ratio 1000", {40, 50, 4, 1}, 1000, 6, 1, false, 1},
      {"bar, ratio 1 / 1000", {40, 50, 4, 1}, 0.001f, 6, 1, false, 1},
      {"saliency 22.48 is above 22.4", {40, 50, 4, 4}, 1e6f, 6, 22.4f, true, 1},
      {"saliency 22.48 is not above 22.5", {40, 50, 4, 4}, 1e6f, 6, 22.5f, true, 0},
      {"darkness 103 is above 102.9", {40, 50, 4, 4}, 1e6f, 102.9f, 1, true, 1},
      {"darkness 103 is not above 103", {40, 50, 4, 4}, 1e6f, 103, 1, true, 0},
  };
  for (const Case& c : cases) {
    FlatFace f(40);
    f.spot(c.spot);
    if (c.lightColumn) f.spot({c.spot.x - 1, c.spot.y - 1, 1, c.spot.height + 2}, 170);
    EXPECT_EQ(f.run(c.eigenRatio, c.darkness, c.saliency), c.found) << c.what;
  }
}

TEST(SpotDetect, SpotsAreSeenInTheLumaOfTheRgbaPixels) {
  // The face is grey 160; a 4 x 4 spot of one colour is as dark as its luma
  // 0.299 R + 0.587 G + 0.114 B: yellow (160, 160, 0) is 142, darkness 18;
  // cyan (0, 160, 160) is 112, darkness 48. A darkness threshold of 30 keeps
  // only the cyan spot.
  struct Case {
    const char* what;
    cv::Scalar rgba;
    int32_t found;
  } cases[] = {
      {"yellow", {160, 160, 0, 255}, 0},
      {"cyan", {0, 160, 160, 255}, 1},
  };
  for (const Case& c : cases) {
    FlatFace f(40);
    cv::rectangle(f.rgba, cv::Rect(80, 100, 8, 8), c.rgba, cv::FILLED);
    EXPECT_EQ(f.run(1e6f, 30), c.found) << c.what;
  }
}
