// Boxes, priors, suppression, smoothing, merging, ids and chips on small
// hand-computed cases.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "app/face/lightface/FaceBoxes.h"

namespace qvlf {
namespace {

FaceBox box(float x1, float y1, float x2, float y2, float score = 1, uint32_t id = 0) {
  FaceBox b;
  b.x1 = x1, b.y1 = y1, b.x2 = x2, b.y2 = y2, b.score = score, b.id = id;
  // Key points spread over the box, so that smoothing has a scale.
  const float xs[5] = {0.2f, 0.8f, 0.5f, 0.5f, 0.5f}, ys[5] = {0.3f, 0.3f, 0.35f, 0.55f, 0.85f};
  for (int k = 0; k < 5; ++k) b.key_points[k] = {x1 + xs[k] * (x2 - x1), y1 + ys[k] * (y2 - y1)};
  return b;
}

TEST(FaceBoxes, RotationCodesAndInputRounding) {
  const std::pair<uint32_t, int> codes[] = {{0, 0}, {1, 270}, {2, 180}, {3, 90}, {4, 0}, {99, 0}};
  for (auto [code, degrees] : codes) EXPECT_EQ(RotationToDegrees(code), degrees) << code;
  EXPECT_EQ(AlignDown32(255.9f), 224);
  EXPECT_EQ(AlignDown32(256.f), 256);
  EXPECT_EQ(AlignDown32(31.9f), 0);
}

TEST(FaceBoxes, PriorCounts) {
  std::vector<Prior> p;
  GeneratePriors(p, 256, 256);
  ASSERT_EQ(p.size(), 3760u);
  EXPECT_FLOAT_EQ(p[0].cx, 0.015625f);
  EXPECT_FLOAT_EQ(p[0].cy, 0.015625f);
  EXPECT_FLOAT_EQ(p[0].w, 0.0390625f);
  EXPECT_FLOAT_EQ(p[0].h, 0.0390625f);
  // Sizes 10, 16, 24 share a cell; the next cell follows.
  EXPECT_FLOAT_EQ(p[2].w, 24.f / 256);
  EXPECT_FLOAT_EQ(p[3].cx, 1.5f * 8 / 256);
  // The last prior is stride 64's largest in its last cell.
  EXPECT_FLOAT_EQ(p.back().cx, 3.5f * 64 / 256);
  EXPECT_FLOAT_EQ(p.back().w, 1.f);
  GeneratePriors(p, 256, 192);
  EXPECT_EQ(p.size(), 2820u);
  GeneratePriors(p, 64, 64);
  EXPECT_EQ(p.size(), 8u * 8 * 3 + 4 * 4 * 2 + 2 * 2 * 2 + 1 * 1 * 3);
}

TEST(FaceBoxes, OverlapUsesThePlusOneConvention) {
  // 10 × 10 boxes (x2 − x1 = 9) sharing 5 columns: 50 / (100 + 100 − 50).
  EXPECT_FLOAT_EQ(BoxIoU(box(0, 0, 9, 9), box(5, 0, 14, 9)), 50.f / 150);
  EXPECT_FLOAT_EQ(BoxIntersection(box(0, 0, 9, 9), box(20, 20, 29, 29)), 0.f);
  EXPECT_FLOAT_EQ(BoxIoU(box(0, 0, 9, 9), box(20, 20, 29, 29)), 0.f);
}

TEST(FaceBoxes, SoftmaxInPlace) {
  float v[3] = {1, 2, 3};
  SoftmaxInPlace(v, 3);
  const float s = std::exp(1.f) + std::exp(2.f) + std::exp(3.f);
  EXPECT_NEAR(v[0], std::exp(1.f) / s, 1e-6);
  EXPECT_NEAR(v[2], std::exp(3.f) / s, 1e-6);
  float none[1] = {5};
  SoftmaxInPlace(none, 0);
  EXPECT_EQ(none[0], 5);
}

TEST(FaceBoxes, SuppressionClustersAtExactlyTheThreshold) {
  const FaceBox a = box(0, 0, 9, 9, 0.9f), b = box(5, 0, 14, 9, 0.9f);
  const float t = BoxIoU(a, b);
  std::vector<FaceBox> in{a, b}, out;
  NonMaxSuppression(in, out, t);
  ASSERT_EQ(out.size(), 1u);
  // Equal scores: the plain average.
  EXPECT_FLOAT_EQ(out[0].x1, 2.5f);
  EXPECT_FLOAT_EQ(out[0].x2, 11.5f);
  EXPECT_FLOAT_EQ(out[0].key_points[0].x, (a.key_points[0].x + b.key_points[0].x) / 2);
  // Just above the overlap: two clusters.
  in = {a, b};
  out.clear();
  NonMaxSuppression(in, out, std::nextafter(t, 1.f));
  EXPECT_EQ(out.size(), 2u);
}

TEST(FaceBoxes, SuppressionWeightsByExpScoreAgainstTheHeadOnly) {
  // b overlaps the head a; c overlaps b but not a, so c heads a cluster of its own.
  std::vector<FaceBox> in{box(5, 0, 14, 9, 0.5f), box(0, 0, 9, 9, 1.f, 7), box(10, 0, 19, 9, 0.2f)}, out;
  NonMaxSuppression(in, out, 0.3f);
  ASSERT_EQ(out.size(), 2u);
  const float wa = std::exp(1.f) / (std::exp(1.f) + std::exp(0.5f));
  EXPECT_NEAR(out[0].x1, wa * 0 + (1 - wa) * 5, 1e-5);
  EXPECT_NEAR(out[0].score, wa * 1 + (1 - wa) * 0.5f, 1e-6);
  EXPECT_EQ(out[0].id, 0u);
  EXPECT_FLOAT_EQ(out[1].x1, 10.f);
  EXPECT_FLOAT_EQ(out[1].score, 0.2f);
}

TEST(FaceBoxes, MotionWeightKnots) {
  const struct {
    float x, mean, spread;
  } cases[] = {
      {-1, 0, 0}, {0, 0, 0}, {0.01f, 0.15f, 0.3f}, {0.02f, 0.3f, 0.7f}, {0.03f, 0.5f, 0.8f},
      {0.04f, 0.7f, 1}, {0.06f, 0.75f, 1}, {0.08f, 0.8f, 1}, {0.12f, 1, 1}, {5, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(MeanMotionWeight(c.x), c.mean, 1e-5) << c.x;
    EXPECT_NEAR(SpreadMotionWeight(c.x), c.spread, 1e-5) << c.x;
  }
}

TEST(FaceBoxes, SmoothingKeepsThePreviousBoxWhenNearlyStill) {
  const FaceBox prev = box(100, 100, 199, 199, 0.9f, 4);
  FaceBox cur = box(101, 100, 200, 199, 0.7f, 9);  // IoU 99·100 / (2·10000 − 9900) > 0.92
  std::vector<FaceBox> out;
  SmoothFaceBoxes({prev}, {cur}, out, 0.85f);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].x1, 100.f);
  EXPECT_FLOAT_EQ(out[0].score, 0.8f);
  EXPECT_EQ(out[0].id, 0u);

  cur = box(106, 100, 205, 199, 0.7f);  // IoU 94 / 106 ≈ 0.887: between 0.85 and 0.92
  SmoothFaceBoxes({prev}, {cur}, out = {}, 0.85f);
  EXPECT_FLOAT_EQ(out[0].x1, 103.f);
  EXPECT_FLOAT_EQ(out[0].x2, 202.f);

  // No match: the current face as it is, id included.
  cur = box(300, 300, 399, 399, 0.7f, 9);
  SmoothFaceBoxes({prev}, {cur}, out = {}, 0.85f);
  EXPECT_EQ(out[0].id, 9u);
  EXPECT_EQ(out[0].x1, 300.f);
}

TEST(FaceBoxes, SmoothingOfKeyPoints) {
  const FaceBox prev = box(100, 100, 199, 199);
  FaceBox cur = prev;
  // G = |k0 − k2| + |k1 − k2|; a key point moved by exactly 0.0025 G stays.
  const Landmark* k = cur.key_points;
  const float G = std::hypot(k[0].x - k[2].x, k[0].y - k[2].y) + std::hypot(k[1].x - k[2].x, k[1].y - k[2].y);
  cur.key_points[1].x += 0.0024f * G;
  std::vector<FaceBox> out;
  SmoothFaceBoxes({prev}, {cur}, out, 0.85f);
  EXPECT_EQ(out[0].key_points[1].x, prev.key_points[1].x);
  // Just past the limit, at 0.0027 G, it moves (a little).
  cur.key_points[1].x = prev.key_points[1].x + 0.0027f * G;
  SmoothFaceBoxes({prev}, {cur}, out = {}, 0.85f);
  EXPECT_GT(out[0].key_points[1].x, prev.key_points[1].x);
  EXPECT_LT(out[0].key_points[1].x, cur.key_points[1].x);
  // One point of five moved by 0.05 G: d = 0.1 for it, mean 0.02, spread
  // sqrt((0.08² + 4 · 0.02²) / 5) = 0.04, so W = (0.3 + 1) / 2 = 0.65.
  cur = prev;
  cur.key_points[3].x += 0.05f * G;
  SmoothFaceBoxes({prev}, {cur}, out = {}, 0.85f);
  const float W = 0.65f;
  EXPECT_NEAR(out[0].key_points[3].x, W * cur.key_points[3].x + (1 - W) * prev.key_points[3].x, 1e-3);
  EXPECT_EQ(out[0].key_points[0].x, prev.key_points[0].x);
}

TEST(FaceBoxes, Merging) {
  std::vector<FaceBox> faces;
  MergeNewFaces(faces, {box(0, 0, 9, 9)}, 0.4f);
  EXPECT_EQ(faces.size(), 1u);
  MergeNewFaces(faces, {box(0, 0, 9, 9), box(50, 50, 59, 59), box(52, 50, 61, 59)}, 0.4f);
  // The identical face is dropped; the two far ones are both added, since
  // faces added during the call are not compared against.
  EXPECT_EQ(faces.size(), 3u);
  MergeNewFaces(faces, {}, 0.4f);
  EXPECT_EQ(faces.size(), 3u);
}

TEST(FaceBoxes, IdsFollowTheNearestFaces) {
  std::vector<FaceBox> cur{box(200, 0, 299, 99), box(0, 0, 99, 99)};
  AssignFaceIds({box(1, 0, 100, 99, 1, 3), box(201, 0, 300, 99, 1, 7)}, cur);
  EXPECT_EQ(cur[0].id, 7u);
  EXPECT_EQ(cur[1].id, 3u);

  // One previous face, three current: the nearest takes its id, the others
  // the smallest numbers in 1..3 that no current face holds.
  cur = {box(0, 0, 99, 99), box(200, 0, 299, 99), box(400, 0, 499, 99)};
  AssignFaceIds({box(201, 0, 300, 99, 1, 1)}, cur);
  EXPECT_EQ(cur[0].id, 2u);
  EXPECT_EQ(cur[1].id, 1u);
  EXPECT_EQ(cur[2].id, 3u);

  // Fewer current faces: each takes its nearest previous face's id.
  cur = {box(400, 0, 499, 99)};
  AssignFaceIds({box(0, 0, 99, 99, 1, 5), box(401, 0, 500, 99, 1, 6)}, cur);
  EXPECT_EQ(cur[0].id, 6u);
}

TEST(FaceBoxes, AnIdIsFoundWhenStaleIdsFillTheRange) {
  // Two current faces hold the stale ids 1 and 2; the third gets no number
  // in 1..3 only if 3 is held too.
  std::vector<FaceBox> cur{box(0, 0, 99, 99, 1, 1), box(200, 0, 299, 99, 1, 2), box(400, 0, 499, 99, 1, 3)};
  std::vector<FaceBox> prev{box(401, 0, 500, 99, 1, 2)};
  AssignFaceIds(prev, cur);
  // The face near the previous one takes 2; the first face left gets 3, the
  // one free number; then none is free and the last gets one above every id
  // in use, never a shared one.
  EXPECT_EQ(cur[2].id, 2u);
  EXPECT_EQ(cur[0].id, 3u);
  EXPECT_EQ(cur[1].id, 4u);
}

// A size that is no multiple of the strides: cells are counted with ceil, rows
// follow the height and columns the width, and each stride has its own sizes.
TEST(FaceBoxes, PriorsOfAnOddSizedInput) {
  std::vector<Prior> p;
  GeneratePriors(p, 100, 40);
  // Cells 13 × 5, 7 × 3, 4 × 2 and 2 × 1.
  ASSERT_EQ(p.size(), 13u * 5 * 3 + 7 * 3 * 2 + 4 * 2 * 2 + 2 * 1 * 3);
  const struct {
    size_t index;
    float cx, cy, w, h;
  } cases[] = {
      {0, 0.04f, 0.1f, 0.1f, 0.25f},        // stride 8, size 10
      {1, 0.04f, 0.1f, 0.16f, 0.4f},        // size 16
      {3, 0.12f, 0.1f, 0.1f, 0.25f},        // next column
      {39, 0.04f, 0.3f, 0.1f, 0.25f},       // next row, after 13 cells
      {195, 0.08f, 0.2f, 0.32f, 0.8f},      // stride 16, size 32
      {196, 0.08f, 0.2f, 0.48f, 1.2f},      // size 48
      {237, 0.16f, 0.4f, 0.64f, 1.6f},      // stride 32, size 64
      {238, 0.16f, 0.4f, 0.96f, 2.4f},      // size 96
      {253, 0.32f, 0.8f, 1.28f, 3.2f},      // stride 64, size 128
      {254, 0.32f, 0.8f, 1.92f, 4.8f},      // size 192
      {258, 0.96f, 0.8f, 2.56f, 6.4f},      // last cell, size 256, not clipped
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(p[c.index].cx, c.cx) << c.index;
    EXPECT_FLOAT_EQ(p[c.index].cy, c.cy) << c.index;
    EXPECT_FLOAT_EQ(p[c.index].w, c.w) << c.index;
    EXPECT_FLOAT_EQ(p[c.index].h, c.h) << c.index;
  }
}

// 100-wide boxes shifted by d: IoU (100 − d) / (100 + d); 4 gives 0.923, 5 gives 0.905.
TEST(FaceBoxes, SmoothingTakesThePreviousBoxJustAbove092) {
  const FaceBox prev = box(100, 100, 199, 199, 0.9f);
  std::vector<FaceBox> out;
  SmoothFaceBoxes({prev}, {box(104, 100, 203, 199, 0.5f)}, out, 0.85f);
  EXPECT_EQ(out[0].x1, 100.f);
  EXPECT_EQ(out[0].x2, 199.f);
  SmoothFaceBoxes({prev}, {box(105, 100, 204, 199, 0.5f)}, out = {}, 0.85f);
  EXPECT_FLOAT_EQ(out[0].x1, 102.5f);
  EXPECT_FLOAT_EQ(out[0].x2, 201.5f);
}

TEST(FaceBoxes, SmoothingMatchesFromTheThresholdOnAndUsesEachPreviousFaceOnce) {
  const FaceBox cur = box(100, 100, 199, 199, 0.6f, 9);
  const FaceBox p1 = box(101, 100, 200, 199, 0.8f), p2 = box(99, 100, 198, 199, 1.0f);
  std::vector<FaceBox> out;
  // Both previous faces match; the last one decides. The second current face
  // finds both used and stays as it is.
  SmoothFaceBoxes({p1, p2}, {cur, cur}, out, 0.85f);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].x1, 99.f);
  EXPECT_FLOAT_EQ(out[0].score, 0.8f);
  EXPECT_EQ(out[0].id, 0u);
  EXPECT_EQ(out[1].x1, 100.f);
  EXPECT_FLOAT_EQ(out[1].score, 0.6f);
  EXPECT_EQ(out[1].id, 9u);
  // An overlap of exactly the threshold matches; just below it does not.
  const FaceBox far = box(130, 100, 229, 199, 1.0f);
  const float t = BoxIoU(cur, far);
  SmoothFaceBoxes({far}, {cur}, out = {}, t);
  EXPECT_FLOAT_EQ(out[0].score, 0.8f);
  SmoothFaceBoxes({far}, {cur}, out = {}, std::nextafter(t, 1.f));
  EXPECT_FLOAT_EQ(out[0].score, 0.6f);
}

TEST(FaceBoxes, MergingDropsAFaceFromTheThresholdOn) {
  const FaceBox a = box(0, 0, 9, 9), b = box(5, 0, 14, 9);
  const float t = BoxIoU(a, b);
  std::vector<FaceBox> faces{a};
  MergeNewFaces(faces, {b}, t);
  EXPECT_EQ(faces.size(), 1u);
  MergeNewFaces(faces, {b}, std::nextafter(t, 1.f));
  EXPECT_EQ(faces.size(), 2u);
  // The best overlap starts at the smallest normal float: a face that
  // overlaps nothing is dropped at that threshold, kept just above it.
  faces = {a};
  MergeNewFaces(faces, {box(50, 50, 59, 59)}, FLT_MIN);
  EXPECT_EQ(faces.size(), 1u);
  MergeNewFaces(faces, {box(50, 50, 59, 59)}, 2 * FLT_MIN);
  EXPECT_EQ(faces.size(), 2u);
}

// The distance runs over the box and the ten key-point coordinates, not the
// score; the first of equally near faces wins.
TEST(FaceBoxes, IdDistanceCountsKeyPointsAndNotTheScore) {
  const FaceBox prev = box(0, 0, 99, 99, 1, 4);
  FaceBox same_box = box(0, 0, 99, 99, 1);
  for (Landmark& k : same_box.key_points) k.x += 50;     // distance √(5 · 50²) ≈ 112
  const FaceBox same_points = box(10, 0, 109, 99, 500);  // √(7 · 10²) ≈ 26 without the score
  std::vector<FaceBox> cur{same_box, same_points};
  AssignFaceIds({prev}, cur);
  EXPECT_EQ(cur[1].id, 4u);
  EXPECT_EQ(cur[0].id, 1u);

  cur = {box(0, 0, 99, 99), box(0, 0, 99, 99)};
  AssignFaceIds({prev}, cur);
  EXPECT_EQ(cur[0].id, 4u);
  EXPECT_EQ(cur[1].id, 1u);
  cur = {box(0, 0, 99, 99)};
  AssignFaceIds({box(0, 0, 99, 99, 1, 5), box(0, 0, 99, 99, 1, 8)}, cur);
  EXPECT_EQ(cur[0].id, 5u);
}

// As many faces as before: the previous faces choose, in order. Along x the
// previous faces sit at 0 and 10, the current ones at 6 and 100; the first
// previous face takes the face at 6, though that face is nearer the second.
TEST(FaceBoxes, EqualCountsLetThePreviousFacesChoose) {
  std::vector<FaceBox> cur{box(6, 0, 105, 99), box(100, 0, 199, 99)};
  AssignFaceIds({box(0, 0, 99, 99, 1, 1), box(10, 0, 109, 99, 1, 2)}, cur);
  EXPECT_EQ(cur[0].id, 1u);
  EXPECT_EQ(cur[1].id, 2u);
}

// Face points that are the reference points scaled by s and moved give the
// chip rectangle of side 96 s − 1 around the image of the chip centre (48, 48);
// chip pixel 0 and 95 lie on its edges, so a chip pixel spans (96 s − 1) / 95.
TEST(FaceBoxes, ChipAffineOfAnExactSimilarity) {
  const ChipPoint ref[5] = {{4.8, 14.4}, {91.2, 14.4}, {48, 21.12}, {48, 45.12}, {48, 89.28}};
  ChipPoint face[5];
  // s = 2, offset (10, 20): centre (106, 116), side 191.
  for (int i = 0; i < 5; ++i) face[i] = {2 * ref[i].x + 10, 2 * ref[i].y + 20};
  FaceChipTransform t = MakeFaceChipTransform(400, 300, 0, 96, 96, ref, face);
  const double want[6] = {191.0 / 95, 0, 10.5, 0, 191.0 / 95, 20.5};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(t.affine[i], want[i], 1e-6) << i;
  // Turned by 90° (x, y) → (−y, x), s = 1.5, offset (200, 50): centre (128, 122),
  // half side 71.5; chip x runs down the image and chip y to the left.
  for (int i = 0; i < 5; ++i) face[i] = {-1.5 * ref[i].y + 200, 1.5 * ref[i].x + 50};
  t = MakeFaceChipTransform(400, 300, 0, 96, 96, ref, face);
  const double turned[6] = {0, -143.0 / 95, 199.5, 143.0 / 95, 0, 50.5};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(t.affine[i], turned[i], 1e-6) << i;
}

struct ChipCase {
  int rotation;
  uint32_t w, h;
};

class Chips : public ::testing::TestWithParam<ChipCase> {};

// The chip's matrix reaches the same stored pixel as turning the upright
// position back by the rotation.
TEST_P(Chips, MatrixAgreesWithTheAffineMapAndTheRotation) {
  const ChipCase c = GetParam();
  const ChipPoint ref[5] = {{4.8, 14.4}, {91.2, 14.4}, {48, 21.12}, {48, 45.12}, {48, 89.28}};
  const ChipPoint face[5] = {{120, 90}, {200, 100}, {160, 100}, {158, 130}, {155, 175}};
  const FaceChipTransform t = MakeFaceChipTransform(c.w, c.h, c.rotation, 96, 96, ref, face);
  for (const ChipPoint p : {ChipPoint{0, 0}, ChipPoint{95, 0}, ChipPoint{48, 70}}) {
    const double X = t.affine[0] * p.x + t.affine[1] * p.y + t.affine[2];
    const double Y = t.affine[3] * p.x + t.affine[4] * p.y + t.affine[5];
    float sx, sy;
    t.matrix.mapXY(static_cast<float>(p.x), static_cast<float>(p.y), &sx, &sy);
    double ex = X, ey = Y;  // the stored pixel of upright (X, Y)
    if (c.rotation == 180) ex = c.w - X, ey = c.h - Y;
    if (c.rotation == 90) ex = Y, ey = c.h - X;
    if (c.rotation == 270) ex = c.w - Y, ey = X;
    EXPECT_NEAR(sx, ex, 1e-3) << p.x << "," << p.y;
    EXPECT_NEAR(sy, ey, 1e-3) << p.x << "," << p.y;
  }
  // The reference points land near the face points (a similarity fit).
  const double X = t.affine[0] * 48 + t.affine[1] * 45.12 + t.affine[2];
  EXPECT_NEAR(X, 158, 4);
}

// Every coordinate of a cluster is the exp-score weighted mean of its
// members', the y sides and key-point ys as well as the xs.
TEST(FaceBoxes, SuppressionBlendsEveryCoordinate) {
  const FaceBox a = box(0, 0, 9, 9, 1.f), b = box(2, 3, 11, 12, 0.5f);  // IoU 56 / 144
  std::vector<FaceBox> in{a, b}, out;
  NonMaxSuppression(in, out, 0.3f);
  ASSERT_EQ(out.size(), 1u);
  const float wa = std::exp(1.f) / (std::exp(1.f) + std::exp(0.5f));
  const auto mean = [wa](float u, float v) { return wa * u + (1 - wa) * v; };
  EXPECT_NEAR(out[0].x1, mean(a.x1, b.x1), 1e-5);
  EXPECT_NEAR(out[0].y1, mean(a.y1, b.y1), 1e-5);
  EXPECT_NEAR(out[0].x2, mean(a.x2, b.x2), 1e-5);
  EXPECT_NEAR(out[0].y2, mean(a.y2, b.y2), 1e-5);
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(out[0].key_points[k].x, mean(a.key_points[k].x, b.key_points[k].x), 1e-5) << k;
    EXPECT_NEAR(out[0].key_points[k].y, mean(a.key_points[k].y, b.key_points[k].y), 1e-5) << k;
  }
}

// Boxes of no area overlap by nothing, never by 0 / 0.
TEST(FaceBoxes, EmptyBoxesDoNotOverlap) {
  const FaceBox empty = box(5, 5, 4, 4);
  EXPECT_EQ(BoxIoU(empty, empty), 0.f);
}

// Between the match threshold and 0.92 each side is the mean of the two.
TEST(FaceBoxes, SmoothingAveragesEverySide) {
  const FaceBox prev = box(100, 100, 199, 199, 0.9f);
  std::vector<FaceBox> out;
  SmoothFaceBoxes({prev}, {box(103, 103, 202, 202, 0.5f)}, out, 0.85f);  // IoU 9409 / 10591 ≈ 0.888
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(out[0].x1, 101.5f);
  EXPECT_FLOAT_EQ(out[0].y1, 101.5f);
  EXPECT_FLOAT_EQ(out[0].x2, 200.5f);
  EXPECT_FLOAT_EQ(out[0].y2, 200.5f);
}

// Key points moved by m · G (G as above, d = 2 m per moved point): the moved
// points follow by W, the mean of the mean and spread weights over the five.
TEST(FaceBoxes, KeyPointsFollowByTheMeanOfBothMotionWeights) {
  const struct {
    const char* what;
    bool all;  // every point moves, else point 3 alone
    float m, W;
  } rows[] = {
      // d 0.05 for one point: mean 0.01 (0.15), spread √((0.04² + 4 · 0.01²) / 5) = 0.02 (0.7).
      {"one point, small", false, 0.025f, (0.15f + 0.7f) / 2},
      // d 0.1: mean 0.02 (0.3), spread 0.04 (1).
      {"one point, larger", false, 0.05f, (0.3f + 1) / 2},
      // d 0.06 for all: mean 0.06 (0.75), no spread (0).
      {"all points", true, 0.03f, 0.75f / 2},
  };
  const FaceBox prev = box(100, 100, 199, 199);
  const Landmark* k = prev.key_points;
  const float G = std::hypot(k[0].x - k[2].x, k[0].y - k[2].y) + std::hypot(k[1].x - k[2].x, k[1].y - k[2].y);
  for (const auto& r : rows) {
    FaceBox cur = prev;
    for (int i = 0; i < 5; ++i)
      if (r.all || i == 3) cur.key_points[i].y += r.m * G;
    std::vector<FaceBox> out;
    SmoothFaceBoxes({prev}, {cur}, out, 0.85f);
    ASSERT_EQ(out.size(), 1u);
    for (int i = 0; i < 5; ++i) {
      const float want = r.all || i == 3 ? r.W * cur.key_points[i].y + (1 - r.W) * prev.key_points[i].y
                                         : prev.key_points[i].y;
      EXPECT_NEAR(out[0].key_points[i].y, want, 1e-3) << r.what << " point " << i;
      EXPECT_EQ(out[0].key_points[i].x, prev.key_points[i].x) << r.what << " point " << i;
    }
  }
}

// The key points' ys count in the distance as much as their xs.
TEST(FaceBoxes, IdDistanceCountsKeyPointYs) {
  FaceBox moved_points = box(0, 0, 99, 99);
  for (Landmark& p : moved_points.key_points) p.y += 50;  // √(5 · 50²) ≈ 112
  std::vector<FaceBox> cur{moved_points, box(10, 0, 109, 99)};  // √(7 · 10²) ≈ 26
  AssignFaceIds({box(0, 0, 99, 99, 1, 4)}, cur);
  EXPECT_EQ(cur[1].id, 4u);
  EXPECT_EQ(cur[0].id, 1u);
}

// A stale id as large as the count of current faces counts as held too: the
// face left over gets one above it, not the same number.
TEST(FaceBoxes, AStaleIdAtTheFaceCountIsHeld) {
  std::vector<FaceBox> cur{box(0, 0, 99, 99, 1, 2), box(200, 0, 299, 99)};
  AssignFaceIds({box(201, 0, 300, 99, 1, 1)}, cur);
  EXPECT_EQ(cur[1].id, 1u);
  EXPECT_EQ(cur[0].id, 3u);
}

INSTANTIATE_TEST_SUITE_P(Rotations, Chips,
                         ::testing::Values(ChipCase{0, 400, 300}, ChipCase{180, 400, 300}, ChipCase{90, 300, 400},
                                           ChipCase{270, 300, 400}));

}  // namespace
}  // namespace qvlf
