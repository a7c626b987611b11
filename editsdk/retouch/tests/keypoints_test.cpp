/*
 * Checks how 106 face landmarks become integer points, contour sets and the point lists for the
 * dump, and how finished contours are halved or pushed outward. The builder and list tests start
 * from a synthetic face whose coordinates encode the landmark index, so a wrong pick shows up as a
 * wrong number. The other tests use small hand-made shapes with exact expected pixels. Two
 * rounding rules are pinned: conversion, midpoints and the outward push truncate, while halving
 * rounds ties to even.
 */
#include <gtest/gtest.h>

#include "editsdk/retouch/KeyPts.h"
#include "editsdk/retouch/MKXSkinProMgr.h"

using MKX::MKXSkinProMgr;

namespace {

// Landmark i sits at (i + 0.9, -(i + 0.2)): truncation gives (i, -i), so every
// built point names the landmark it came from.
MKX::FacePoints indexedFace() {
  MKX::FacePoints f;
  // Landmark 5 is (5.9, -5.2) and must become (5, -5). Rounding to nearest would give x = 6 and
  // floor would give y = -6, so either mistake breaks the match.
  for (int i = 0; i < 106; ++i) f.emplace_back(i + 0.9f, -(i + 0.2f));
  return f;
}

std::vector<int> indices(const std::vector<cv::Point>& pts) {
  std::vector<int> out;
  for (const auto& p : pts) {
    // Since only x is returned, this check ties y to the same landmark. It is non-fatal, so the
    // whole list is still collected for the caller's comparison.
    EXPECT_EQ(p.y, -p.x);
    out.push_back(p.x);
  }
  return out;
}

}  // namespace

namespace MKX {
// Placed in MKX so that argument-dependent lookup finds it from the tests, which sit outside that
// namespace.
bool operator==(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }
}  // namespace MKX

TEST(KeyPoints, LandmarksTruncateTowardZero) {
  const MKX::FacePoints f{{10.9f, -0.7f}};
  EXPECT_EQ(MKXSkinProMgr::fGetcvPoint(f, 0), cv::Point(10, 0));
  EXPECT_TRUE(MKXSkinProMgr::fGetPOINT(f, 0) == (MKX::POINT{10, 0}));
  // The face holds one landmark, so index 1 is the first invalid one and must throw rather than
  // read past the end.
  EXPECT_THROW(MKXSkinProMgr::fGetcvPoint(f, 1), std::out_of_range);
}

TEST(KeyPoints, MiddlePoints) {
  struct Case {
    MKX::POINT a, b, mid;
  } cases[] = {{{3, 4}, {4, 7}, {3, 5}}, {{-3, 0}, {0, 0}, {-1, 0}}, {{-5, -5}, {0, 2}, {-2, -1}}};
  // Odd sums halve toward zero: (3 + 4) / 2 gives 3 and (-3 + 0) / 2 gives -1, where floor would
  // give -2.
  for (const auto& c : cases) EXPECT_TRUE(MKXSkinProMgr::fMiddlePoint(c.a, c.b) == c.mid);

  // The centre goes by list position, not by average: with four points the middle two, (2, 2) and
  // (5, 5), give 7 / 2 = 3, while the mean would be 4. An odd count takes the middle entry itself.
  EXPECT_TRUE(MKXSkinProMgr::fCalculateCenterPointInPoints({{0, 0}, {2, 2}, {5, 5}, {9, 9}}) == (MKX::POINT{3, 3}));
  EXPECT_TRUE(MKXSkinProMgr::fCalculateCenterPointInPoints({{7, -1}}) == (MKX::POINT{7, -1}));
  EXPECT_TRUE(MKXSkinProMgr::fCalculateCenterPointInPoints({{1, 1}, {2, 2}, {3, 3}}) == (MKX::POINT{2, 2}));
  // even count: both coordinates halve toward zero
  EXPECT_TRUE(MKXSkinProMgr::fCalculateCenterPointInPoints({{0, 0}, {-3, 3}, {0, 0}, {0, 0}}) == (MKX::POINT{-1, 1}));
  EXPECT_THROW(MKXSkinProMgr::fCalculateCenterPointInPoints({}), std::out_of_range);
}

TEST(KeyPoints, BuilderTakesTheLandmarksOfEachContour) {
  keyPts_t k;
  k.spareContour.upperPts.push_back({1, 1});  // cleared by the builder
  MKXSkinProMgr::fFacialPoints2keyPts106(k, indexedFace());
  // The vectors are compared element by element, so order counts as well as membership: the
  // mouth's lower list must run from 95 down to 91, from the start corner's side to the end
  // corner's.
  struct Contour {
    const keyPts_eye* e;
    int start, end;
    std::vector<int> upper, lower;
  } contours[] = {
      {&k.leftEye, 52, 55, {53, 72, 54}, {57, 73, 56}},
      {&k.rightEye, 58, 61, {59, 75, 60}, {63, 76, 62}},
      {&k.leftBrow, 33, 67, {34, 35, 36}, {64, 65, 66}},
      {&k.rightBrow, 68, 42, {38, 39, 40}, {69, 70, 71}},
      {&k.mouth, 84, 90, {85, 86, 87, 88, 89}, {95, 94, 93, 92, 91}},
  };
  for (const auto& c : contours) {
    EXPECT_EQ(c.e->startPt.x, c.start);
    EXPECT_EQ(c.e->endPt.x, c.end);
    EXPECT_EQ(indices(c.e->upperPts), c.upper);
    EXPECT_EQ(indices(c.e->lowerPts), c.lower);
    EXPECT_EQ(c.e->auxPt0, cv::Point(0, 0));
    EXPECT_EQ(c.e->auxPt1, cv::Point(0, 0));
  }
  EXPECT_EQ(indices(k.nose.leftSide), (std::vector<int>{78, 80, 82}));
  EXPECT_EQ(indices(k.nose.rightSide), (std::vector<int>{79, 81, 83}));
  EXPECT_EQ(indices(k.nose.bridge), (std::vector<int>{43, 44, 45, 46}));
  EXPECT_EQ(indices(k.nose.base), (std::vector<int>{47, 48, 49, 50, 51}));
  std::vector<int> outline(33);
  for (int i = 0; i < 33; ++i) outline[i] = i;
  EXPECT_EQ(indices(k.faceOutline.outlinePts), outline);
  EXPECT_TRUE(k.spareContour.upperPts.empty());
  // Landmarks 104 and 105 are not expected in the pupils after the build; they appear only in the
  // eye lists for the dump.
  EXPECT_TRUE(k.pupils[0].pupilPts.empty() && k.pupils[1].pupilPts.empty());
  EXPECT_EQ(k.pupils[0].center, cv::Point(0, 0));
}

TEST(KeyPoints, LandmarkListsForThePointDump) {
  const auto f = indexedFace();
  auto P = [](int i) { return MKX::POINT{i, -i}; };
  // mid(i, j) of the indexed face: x = trunc((i + j) / 2), y = trunc(-(i + j) / 2)
  auto mid = [](int i, int j) { return MKX::POINT{(i + j) / 2, -((i + j) / 2)}; };
  std::vector<MKX::POINT> left, right, mouth;
  MKXSkinProMgr::fSetupLeftEyePoints(left, f);
  MKXSkinProMgr::fSetupRightEyePoints(right, f);
  MKXSkinProMgr::fSetupMouthPoints(mouth, f);
  // Order matters because PEFacePointsSet labels the points by position. Here mid(37, 67) is (52,
  // -52) and mid(35, 65) is (50, -50).
  const std::vector<MKX::POINT> wantLeft{P(55), P(52), P(72), P(73), P(104), mid(37, 67), mid(35, 65), P(33)};
  const std::vector<MKX::POINT> wantRight{P(58), P(61), P(75), P(76), P(105), mid(38, 68), mid(40, 70), P(42)};
  const std::vector<MKX::POINT> wantMouth{P(43), P(46), P(49), P(82), P(83), P(87),
                                          P(98), P(102), P(93), P(84), P(90), P(16)};
  // Fatal checks, because the loops below index up to these sizes and would read past the end of a
  // shorter list.
  ASSERT_EQ(left.size(), 8u);
  ASSERT_EQ(right.size(), 8u);
  ASSERT_EQ(mouth.size(), 12u);
  for (size_t i = 0; i < 8; ++i) EXPECT_TRUE(left[i] == wantLeft[i]) << "left " << i;
  for (size_t i = 0; i < 8; ++i) EXPECT_TRUE(right[i] == wantRight[i]) << "right " << i;
  for (size_t i = 0; i < 12; ++i) EXPECT_TRUE(mouth[i] == wantMouth[i]) << "mouth " << i;
}

TEST(KeyPoints, HalvingRoundsTiesToEven) {
  keyPts_t src, dst;
  // Odd coordinates produce the ties: 3 / 2 = 1.5 goes up to 2, 5 / 2 = 2.5 goes down to 2, and -5
  // / 2 = -2.5 goes to -2. Truncation would turn the 3 into 1.
  src.leftEye.startPt = {3, 5};
  src.leftEye.endPt = {7, 1};
  src.leftEye.auxPt1 = {-3, -5};
  src.mouth.lowerPts = {{9, 11}};
  src.nose.base = {{2, 4}, {6, 10}};
  src.pupils[1].center = {13, 15};
  src.faceOutline.outlinePts = {{1, 3}};
  facialFeaturesScaleBy2(src, dst);
  EXPECT_EQ(dst.leftEye.startPt, cv::Point(2, 2));
  EXPECT_EQ(dst.leftEye.endPt, cv::Point(4, 0));
  EXPECT_EQ(dst.leftEye.auxPt1, cv::Point(-2, -2));
  EXPECT_EQ(dst.mouth.lowerPts, (std::vector<cv::Point>{{4, 6}}));
  EXPECT_EQ(dst.nose.base, (std::vector<cv::Point>{{1, 2}, {3, 5}}));
  EXPECT_EQ(dst.pupils[1].center, cv::Point(6, 8));
  EXPECT_EQ(dst.faceOutline.outlinePts, (std::vector<cv::Point>{{0, 2}}));
}

TEST(KeyPoints, ExpandPushesEachRoleByItsFactor) {
  // The factors passed below come in the order ends, upper, lower, upper middle, lower middle,
  // followed by image width and height.
  keyPts_eye e;
  e.startPt = {20, 20};
  e.endPt = {30, 20};
  e.upperPts = {{22, 17}, {25, 16}, {28, 17}};
  e.lowerPts = {{25, 24}};
  // centroid (25, 19) over the six points
  expandRegionPts(e, 2.0f, 2.0f, 1.0f, 1.5f, 3.0f, 100, 100);
  EXPECT_EQ(e.startPt, cv::Point(15, 21));        // 25 + (20 - 25) * 2, 19 + (20 - 19) * 2
  EXPECT_EQ(e.endPt, cv::Point(35, 21));
  EXPECT_EQ(e.upperPts[0], cv::Point(19, 15));    // fUpper 2
  EXPECT_EQ(e.upperPts[1], cv::Point(25, 14));    // fUpperMid 1.5: 19 - 4.5 -> 14
  EXPECT_EQ(e.upperPts[2], cv::Point(31, 15));
  // A single lower point has index 1 / 2 = 0 and is therefore the middle one, so the plain lower
  // factor of 1 applies to no point here.
  EXPECT_EQ(e.lowerPts[0], cv::Point(25, 34));    // fLowerMid 3
  // Unset, it starts at the origin and takes the upper middle factor: 25 - 25 * 1.5 = -12.5 and 19
  // - 19 * 1.5 = -9.5, both clamped to 0.
  EXPECT_EQ(e.auxPt0, cv::Point(0, 0));           // pulled outward and clamped

  // The push works in place, so each further run gets its own copy and e stays as the reference.
  keyPts_eye same = e, moved = e;
  expandRegionPts(same, 1, 1, 1, 1, 1, 100, 100);
  EXPECT_EQ(same.upperPts, e.upperPts);
  EXPECT_EQ(same.startPt, e.startPt);
  // a push past the border ends on the last column and row
  expandRegionPts(moved, 5, 5, 5, 5, 5, 40, 30);
  // The contour in e now has its centroid at (25, 20). Factor 5 sends the end to x = 75, the lower
  // point to y = 90 and the start to x = -25, all outside the 40 x 30 image.
  EXPECT_EQ(moved.endPt.x, 39);
  EXPECT_EQ(moved.lowerPts[0].y, 29);
  EXPECT_EQ(moved.startPt.x, 0);
}

TEST(KeyPoints, ExpandWithEveryRoleApart) {
  // Centroid (20, 18.5) of the eight contour points; every role has its own
  // factor, the middle points are index 4 / 2 and 2 / 2, and the pushed
  // positions truncate.
  keyPts_eye e;
  e.startPt = {10, 20};
  e.endPt = {30, 20};
  // The auxiliary points are pushed but not counted in the centroid; with them its y would be 186
  // / 10 = 18.6.
  e.auxPt0 = {20, 12};
  e.auxPt1 = {20, 26};
  e.upperPts = {{14, 16}, {18, 14}, {22, 14}, {26, 16}};
  e.lowerPts = {{16, 24}, {24, 24}};
  expandRegionPts(e, 1.5f, 1.2f, 1.4f, 1.7f, 2.1f, 100, 100);
  // The pairs copy the points, so the table has to be built after the push. With four upper points
  // only index 2 gets the middle factor, so the mirrored pair (18, 14) and (22, 14) ends unevenly:
  // 18.5 - 4.5 * 1.2 = 13.1 gives 13, and 18.5 - 4.5 * 1.7 = 10.85 gives 10.
  const std::pair<cv::Point, cv::Point> rows[] = {
      {e.startPt, {5, 20}},       // ends 1.5: 18.5 + 1.5 · 1.5 = 20.75
      {e.endPt, {35, 20}},
      {e.auxPt0, {20, 7}},        // upper middle 1.7: 18.5 − 6.5 · 1.7 = 7.45
      {e.auxPt1, {20, 34}},       // lower middle 2.1: 18.5 + 7.5 · 2.1 = 34.25
      {e.upperPts[0], {12, 15}},  // upper 1.2: 20 − 6 · 1.2 = 12.8
      {e.upperPts[1], {17, 13}},
      {e.upperPts[2], {23, 10}},  // the middle one: 20 + 2 · 1.7 = 23.4
      {e.upperPts[3], {27, 15}},
      {e.lowerPts[0], {14, 26}},  // lower 1.4
      {e.lowerPts[1], {28, 30}},  // the middle one: 20 + 4 · 2.1 = 28.4
  };
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(rows[i].first, rows[i].second) << "row " << i;
}
