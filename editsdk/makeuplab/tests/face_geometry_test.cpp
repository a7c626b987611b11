#include <cmath>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/EyeEdgeHelper.h"
#include "editsdk/makeuplab/FaceFeatureAdapter.h"
#include "editsdk/makeuplab/MakeUpTemplate.h"
#include "editsdk/makeuplab/vertex-buffer.h"

using namespace QVMakeUpLab;
using P = cv::Point_<float>;

namespace {

std::vector<P> diagonalFace() {
  std::vector<P> pts(106);
  for (int i = 0; i < 106; ++i) pts[i] = P(static_cast<float>(i), static_cast<float>(2 * i));
  return pts;
}

TEST(FaceFeatureAdapter, GroupsFollowTheLandmarkTable) {
  std::vector<P> pts = diagonalFace();
  const std::vector<P> given = pts;
  FaceFeatureAdapter f;
  f.FacePP106Insert(pts.data());
  EXPECT_EQ(f.eye_left[0], P(104, 208));
  EXPECT_EQ(f.eye_right[5], P(61, 122));
  EXPECT_EQ(f.brows_right[8], P(68, 136));
  EXPECT_EQ(f.nose_down[4], P(51, 102));
  EXPECT_EQ(f.lips_up[7], pts[99]);
  EXPECT_EQ(f.lips_down[8], pts[102]);
  EXPECT_EQ(f.face_contour[32], P(32, 64));
  EXPECT_EQ(f.features[50], f.origin_features[50]);
  for (int i = 9; i <= 17; ++i) EXPECT_EQ(f.point(i), P(0, 0));
  for (int i = 27; i <= 34; ++i) EXPECT_EQ(f.point(i), P(0, 0));
  // Counted over the whole array: the image-right eye is 18..26.
  EXPECT_EQ(f.point(18), f.eye_right[0]);
  EXPECT_EQ(f.point(121 + 52), f.features[52]);
  EXPECT_EQ(&f.point(332), &f.origin_features[105]);

  // Landmarks on a line: the inner gap (98 -> 102) is open, so the inner
  // points moved and no other did.
  for (int i = 0; i < 106; ++i) {
    const bool inner = (i >= 97 && i <= 99) || (i >= 101 && i <= 103);
    EXPECT_EQ(pts[i] != given[i], inner) << i;
  }

  f.features[52] = P(-5, -6);
  f.UpdateInner();
  EXPECT_EQ(f.eye_left[5], P(-5, -6));
  EXPECT_EQ(f.origin_features[52], given[52]);
  f.features[52] = P(1, 1);
  f.Reset();
  EXPECT_EQ(f.features[52], given[52]);
  EXPECT_EQ(f.eye_left[5], P(-5, -6));  // groups wait for UpdateInner
}

TEST(FaceFeatureAdapter, LipsInnerShrinkMovesByTenAndTwoPercent) {
  // Mouths lean a little either way; 98 is the upper and 102 the lower
  // middle of the inner lip lines.
  struct Case {
    P upper, lower;
  } cases[] = {{{100, 100}, {100.5f, 120}}, {{100, 100}, {99.5f, 120}}, {{200, 300}, {204, 330}}};
  for (const Case& c : cases) {
    std::vector<P> pts(106, P(0, 0));
    pts[98] = c.upper;
    pts[102] = c.lower;
    pts[97] = pts[99] = c.upper + P(3, 1);
    pts[101] = pts[103] = c.lower + P(-2, 4);
    const float gap = Distance(c.upper, c.lower);
    FaceFeatureAdapter::LipsInnerShrink(pts.data());
    const P towardLower = (c.lower - c.upper) * (1 / gap);
    auto along = [&](P moved, P from) { return (moved - from).dot(towardLower); };
    EXPECT_NEAR(along(pts[98], c.upper), 0.02f * gap, 0.01f);
    EXPECT_NEAR(along(pts[102], c.lower), -0.02f * gap, 0.01f);
    EXPECT_NEAR(along(pts[97], c.upper + P(3, 1)), 0.1f * gap, 0.01f);
    EXPECT_NEAR(along(pts[99], c.upper + P(3, 1)), 0.1f * gap, 0.01f);
    EXPECT_NEAR(along(pts[101], c.lower + P(-2, 4)), -0.1f * gap, 0.01f);
    EXPECT_NEAR(along(pts[103], c.lower + P(-2, 4)), -0.1f * gap, 0.01f);
  }
  // Exactly vertical: the slope is huge but finite and the points still
  // move by 2 % and 10 % of the gap along the line.
  std::vector<P> pts(106, P(0, 0));
  pts[98] = P(50, 40);
  pts[102] = P(50, 60);
  pts[97] = pts[99] = pts[98];
  pts[101] = pts[103] = pts[102];
  FaceFeatureAdapter::LipsInnerShrink(pts.data());
  for (int i : {97, 98, 99, 101, 102, 103}) {
    EXPECT_TRUE(std::isfinite(pts[i].x) && std::isfinite(pts[i].y));
    EXPECT_NEAR(pts[i].x, 50, 0.01f);
  }
  EXPECT_NEAR(std::fabs(pts[98].y - 40), 0.4f, 0.01f);
  EXPECT_NEAR(std::fabs(pts[103].y - 60), 2.0f, 0.01f);

  std::vector<P> closed(106, P(7, 7));
  FaceFeatureAdapter::LipsInnerShrink(closed.data());
  for (const P& p : closed) EXPECT_EQ(p, P(7, 7));
}

TEST(TemplateTables, CornersOfTheTemplateEyes) {
  EXPECT_EQ(std_eye_right_features[1], P(617, 635));
  EXPECT_EQ(std_eye_right_features[5], P(719, 619));
  EXPECT_EQ(std_eye_left_features[1], P(483, 635));
  EXPECT_EQ(std_eye_left_features[5], P(373, 621));
  EXPECT_EQ(std::size(std_lips_down_features), 10u);
  EXPECT_EQ(std::size(std_nose_down_features), 5u);
  EXPECT_EQ(std::size(std_face_right_sparse_features), 5u);
  EXPECT_EQ(std_lips_up_features[0], std_lips_down_features[0]);
  EXPECT_EQ(std_lips_up_features[6], std_lips_down_features[6]);
  EXPECT_EQ(std_nose_right_features[2], cv::Point_<int>(720, 774));
}

TEST(EyeEdge, MiddlePointOffsetsAlongThePerpendicular) {
  struct Case {
    float f;
    bool upper, absolute;
    P expect;
  } cases[] = {
      {0.5f, true, false, {5, -5}},  {0.5f, false, false, {5, 5}}, {-0.5f, true, false, {5, -5}},
      {-0.5f, false, false, {5, 5}}, {3.0f, true, true, {5, -3}},  {3.0f, false, true, {5, 3}},
  };
  for (const Case& c : cases) {
    const P q = GetMiddlePoint(P(0, 0), P(10, 0), c.f, 100, c.upper, c.absolute);
    EXPECT_NEAR(q.x, c.expect.x, 0.01f);
    EXPECT_NEAR(q.y, c.expect.y, 0.01f);
  }
  // A tilted edge: still |d| from the midpoint, perpendicular to it.
  const P q = GetMiddlePoint(P(0, 0), P(30, 40), 0.2f, 300, true, false);
  EXPECT_NEAR(Distance(q, P(15, 20)), 10, 0.01f);
  EXPECT_NEAR((q - P(15, 20)).dot(P(30, 40)) / 500, 0, 0.001f);  // cosine of the angle
  EXPECT_LT(q.y, 20);
  EXPECT_NEAR(getK(P(0, 0), P(10, 5), 100), -0.5f + 0.001f, 1e-6);
  EXPECT_EQ(ToGLCoord(0.75f), 0.5f);
  const P cross = GetCross(1, 0, -1, 4);
  EXPECT_EQ(cross, P(2, 2));
}

TEST(EyeEdge, WidthCheckPicksTheOutsideSide) {
  // Edge (0,0)-(20,0) at the top of a 20 × 20 square (image y down).
  const std::vector<cv::Point_<int>> square{{0, 0}, {20, 0}, {20, 20}, {0, 20}};
  // Asked for the lower side: its probe lands inside, so the upper one wins.
  P q = GetMiddlePointWidthCheck(P(0, 0), P(20, 0), false, 0.2f, 100, square, 0.5f);
  EXPECT_NEAR(q.y, -10, 0.01f);
  q = GetMiddlePointWidthCheck(P(0, 0), P(20, 0), true, 0.2f, 100, square, 0.5f);
  EXPECT_NEAR(q.y, -10, 0.01f);
  // A polygon thinner than the probe: the probe passes beyond its far side,
  // counts as outside, and the asked side stays.
  const std::vector<cv::Point_<int>> thin{{0, 0}, {20, 0}, {20, 2}, {0, 2}};
  q = GetMiddlePointWidthCheck(P(0, 0), P(20, 0), false, 0.2f, 100, thin, 0.5f);
  EXPECT_NEAR(q.y, 10, 0.01f);
}

std::vector<P> faceEye() {
  // Image-right eye shaped like the template one, scaled and moved.
  std::vector<P> e;
  for (const P& t : std_eye_right_features) e.push_back((t - P(600, 600)) * 0.5f + P(300, 200));
  return e;
}

TEST(EyeEdge, TwentyOneVertexEyeMesh) {
  std::vector<P> F = faceEye(), T(std_eye_right_features, std_eye_right_features + 9);
  vertex_buffer_t* mesh = vertex_buffer_new("vVertex:3f,vTexCoord0:2f,vTexCoord1:2f");
  ASSERT_TRUE(EyeTwiceEdgeVertex(F, T, 1476, 600, 400, 200, 100, P(590, 560), mesh, true, false));
  ASSERT_EQ(mesh->vertices->size, 21u);
  ASSERT_EQ(mesh->indices->size, 84u);
  const auto* ix = static_cast<const unsigned short*>(mesh->indices->items);
  std::set<int> used(ix, ix + 84);
  EXPECT_EQ(used.count(0), 0u);
  EXPECT_EQ(used.size(), 20u);
  const float* v = static_cast<const float*>(mesh->vertices->items);
  // Vertex 1 is the inner corner: clip position, image and material coordinates.
  EXPECT_NEAR(v[7 + 3], F[1].x / 600, 1e-6);
  EXPECT_NEAR(v[7 + 0], F[1].x / 600 * 2 - 1, 1e-6);
  EXPECT_NEAR(v[7 + 4], F[1].y / 400, 1e-6);
  EXPECT_NEAR(v[7 + 5], (617 - 590) / 200.0f, 1e-6);
  EXPECT_NEAR(v[7 + 6], (635 - 560) / 100.0f, 1e-6);
  // Vertex 19 is the middle of inner corner and first upper-lid point.
  EXPECT_NEAR(v[19 * 7 + 3], (F[1].x + F[2].x) / 2 / 600, 1e-6);
  for (size_t i = 0; i < 21 * 7; ++i) EXPECT_TRUE(std::isfinite(v[i]));

  // Mirrored: the material u runs backwards.
  vertex_buffer_clear(mesh);
  std::vector<P> F2 = faceEye(), T2(std_eye_right_features, std_eye_right_features + 9);
  EyeTwiceEdgeVertex(F2, T2, 1476, 600, 400, 200, 100, P(590, 560), mesh, true, true);
  EXPECT_NEAR(static_cast<const float*>(mesh->vertices->items)[7 + 5], 1 - (617 - 590) / 200.0f, 1e-6);
  vertex_buffer_delete(mesh);
}

TEST(EyeEdge, EnlargeFactorPushesOnlyTheOuterRing) {
  const std::vector<P> base = faceEye();
  auto ring = [&](float e) {
    const float saved = s_enlarge_factor_1;
    s_enlarge_factor_1 = e;
    std::vector<P> F(base.begin(), base.begin() + 6), T(std_eye_right_features, std_eye_right_features + 6);
    std::vector<cv::Point_<int>> poly;
    for (int i = 1; i <= 8; ++i) poly.emplace_back(cvRound(base[i].x), cvRound(base[i].y));
    EyeEdgePointsInsert(F, T, 1476, 400, true, true, poly);
    s_enlarge_factor_1 = saved;
    return std::make_pair(F, T);
  };
  const auto [f1, t1] = ring(1.0f);
  const auto [f15, t15] = ring(1.5f);
  ASSERT_EQ(f1.size(), 12u);
  auto offset = [](const std::vector<P>& pts, int a, int b, int m) { return Distance(pts[m], (pts[a] + pts[b]) * 0.5f); };
  const float inner = offset(f1, 1, 2, 6) / Distance(f1[1], f1[2]);
  const float outer = offset(f1, 4, 5, 9) / Distance(f1[4], f1[5]);
  EXPECT_NEAR(inner, s_mid_factor_1, 1e-3);
  EXPECT_NEAR(outer, inner, 1e-3);
  EXPECT_NEAR(offset(f15, 4, 5, 9) / Distance(f15[4], f15[5]), 1.5f * inner, 1e-3);
  EXPECT_EQ(f15[6], f1[6]);
  EXPECT_EQ(f15[10], f1[10]);  // nor the face's inner extension
  // The template's outer extension grows by 1.5, the face's does not.
  EXPECT_NEAR(std::fabs(t15[11].x - t15[5].x), 1.5f * std::fabs(t1[11].x - t1[5].x), 1e-3);
  EXPECT_EQ(f15[11], f1[11]);
}

TEST(EyeEdge, AngleClasses) {
  struct Cls {
    MyPoint_tag a, b;
    int cls;
  } classes[] = {
      {{0, 0}, {10, 0}, 0},    // dx −10, dy 0: π
      {{10, 20}, {0, 0}, 3},   // 63.4°
      {{10, 10}, {0, 0}, 4},   // 45°
      {{10, 0}, {0, 0}, 0},    // 0°
      {{-10, 10}, {0, 0}, 4},  // dx < 0, dy > 0: dx flipped, 45°
      {{0, 0}, {10, 10}, 1},   // both negative: dy flipped, 135°
      {{0, 10}, {0, 0}, 2},    // exactly 90°: class 2
      {{-17, 10}, {0, 0}, 4},  // flipped to 17, 10: 30.5°
  };
  for (const Cls& c : classes) {
    MyPoint_tag a = c.a, b = c.b;
    float angle = 0;
    EXPECT_EQ(IrisBeautyEyeAngleCalc(&a, &b, &angle), c.cls) << a.x << "," << a.y;
  }
  MyPoint_tag a{10, 20}, b{0, 0};
  float angle = 0;
  IrisBeautyEyeAngleCalc(&a, &b, &angle);
  EXPECT_FLOAT_EQ(angle, static_cast<float>(std::atan2(20.0, 10.0)));
  float untouched = 5;
  MyPoint_tag p{1, 1};
  EXPECT_EQ(IrisBeautyEyeAngleCalc(nullptr, &p, &untouched), 0);
  EXPECT_EQ(untouched, 5);
}

TEST(EyeEdge, EyeBoxesOfTenOrLessAreNotSearched) {
  std::vector<unsigned char> image(40 * 40 * 4, 9), mask(100, 7);
  cv::Mat eye;
  MyPoint_tag centre{3, 4};
  int radius = 5;
  EXPECT_EQ(ELDDetection(image.data(), 40, 40, {0, 5}, {10, 5}, {5, 0}, {5, 30}, 10, 30, 0, 1, &centre, &radius,
                         mask.data(), eye),
            0);
  EXPECT_EQ(radius, 0);
  EXPECT_EQ(centre.x, 0);
  EXPECT_EQ(centre.y, 0);
  EXPECT_EQ(mask[0], 7);  // the buffer is not touched either
}

TEST(EyeEdge, ClosedCurveThroughAPolygon) {
  std::vector<cv::Point_<int>> square{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, out;
  eye_create_curve(square, out);
  ASSERT_EQ(out.size(), 20u);
  EXPECT_EQ(out[0], square[0]);  // t = 1 gives the segment's start
  EXPECT_EQ(out[4], square[1]);
  EXPECT_EQ(eye_bezier3func(1, 3, 4, 5, 6), 3);
  EXPECT_EQ(eye_bezier3func(0, 3, 4, 5, 6), 6);
  const P r = PolarTransform(P(1, 0), static_cast<float>(M_PI / 2));
  EXPECT_NEAR(r.x, 0, 1e-6);
  EXPECT_NEAR(r.y, -1, 1e-6);
}

}  // namespace
