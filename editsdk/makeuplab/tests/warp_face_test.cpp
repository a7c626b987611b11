// The face lift's geometry, its warps, the order of its steps and the
// landmark re-mapping, on the CPU (the warps never draw).
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/FaceLiftRender.h"
#include "editsdk/makeuplab/MeshCode.h"
#include "editsdk/makeuplab/TriangleInterp.h"
#include "editsdk/makeuplab/tests/WarpTestSupport.h"

using namespace QVMakeUpLab;
using Pt = cv::Point_<float>;

namespace {

// The image is 600 pixels square with 60 cells a side, so a cell covers 10 × 10 pixels and the
// mesh has 61 × 61 vertices, the one at a given column and row having index row × 61 + column. The
// pixel values in the re-mapping test rest on these numbers.
constexpr int kW = 600, kH = 600, kGrid = 60;
const glm::vec2 kSize(kW, kH);

FaceFeatureAdapter makeFace(std::vector<Pt> pts) { return warptest::adapter(std::move(pts)); }

// The template face at half size, well inside the 600 × 600 image.
FaceFeatureAdapter testFace() { return makeFace(makeuptest::templateFace(0.5f, 20, 20)); }

glm::vec2 gv(Pt p) { return glm::vec2(p.x, p.y); }
Pt mid(Pt a, Pt b) { return Pt((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f); }

std::unique_ptr<FaceLiftRender> renderer() { return warptest::liftRenderer(kGrid); }

::testing::AssertionResult sameMesh(const MeshTransform& a, const MeshTransform& b, float tolerance = 1e-6f) {
  if (a._vertices.size() != b._vertices.size()) return ::testing::AssertionFailure() << "vertex counts differ";
  for (size_t k = 0; k < a._vertices.size(); ++k) {
    const glm::vec3 d = a._vertices[k].texCoord - b._vertices[k].texCoord;
    // Written as "not within tolerance" so that a NaN difference, for which a comparison is false,
    // counts as a mismatch. The third texture component is not compared.
    if (!(std::fabs(d.x) <= tolerance && std::fabs(d.y) <= tolerance))
      return ::testing::AssertionFailure() << "vertex " << k << " differs by (" << d.x << ", " << d.y << ")";
  }
  return ::testing::AssertionSuccess();
}

// Compares with the positions the mesh started from, kept in _vertices_org. There is no tolerance,
// and a NaN counts as a change.
bool unchanged(const MeshTransform& m) {
  for (size_t k = 0; k < m._vertices.size(); ++k)
    if (m._vertices[k].texCoord != m._vertices_org[k].texCoord) return false;
  return true;
}

TEST(WarpGeometry, AngleAndTurns) {
  EXPECT_EQ(Angle({0, 0}, {10, 0}), 0);
  // The expected values spell out the formula: minus the arctangent of the y difference over the x
  // difference plus 0.011, first point minus second. The small addend keeps a vertical line from
  // dividing by zero; here 10 / 0.011 gives about -1.57 in place of an exact quarter turn.
  EXPECT_FLOAT_EQ(Angle({0, 10}, {0, 0}), -std::atan(static_cast<float>(10 / 0.011)));
  EXPECT_FLOAT_EQ(Angle({0, 0}, {-10, 10}), -std::atan(static_cast<float>(-10 / (10 + 0.011))));
  const Pt q = FaceLiftRender::PointTransformReverse({1, 0}, {0, 0}, static_cast<float>(M_PI / 2));
  EXPECT_NEAR(q.x, 0, 1e-6);
  EXPECT_NEAR(q.y, 1, 1e-6);  // a quarter turn clockwise on the screen
  // The opposite angle about the same centre must undo the turn.
  const Pt back = FaceLiftRender::PointTransformReverse(q, {0, 0}, static_cast<float>(-M_PI / 2));
  EXPECT_NEAR(back.x, 1, 1e-6);
  EXPECT_FLOAT_EQ(HeadLength({0, 0}, {10, 0}, {5, 12}), 12);
  // The arguments are slope and intercept of two lines: y = x and y = 10 - x meet at (5, 5).
  const Pt x = GetMCross(1, 0, -1, 10);
  EXPECT_FLOAT_EQ(x.x, 5);
  EXPECT_FLOAT_EQ(x.y, 5);

  struct Roll {
    Pt p104, p105;
    float theta;
  } rolls[] = {{{100, 100}, {200, 100}, 0},
               {{100, 100}, {200, 200}, static_cast<float>(M_PI / 4)},
               {{100, 200}, {200, 100}, static_cast<float>(-M_PI / 4)},
               {{200, 100}, {100, 100}, static_cast<float>(M_PI)}};
  // The angle covers the full circle, not just a half: the line from 104 to 105 has the same slope
  // in the first and last rows, but pointing left gives pi and not 0.
  for (const Roll& r : rolls) {
    FaceFeatureAdapter f;
    f.features[104] = r.p104;
    f.features[105] = r.p105;
    EXPECT_NEAR(FaceRollAngle(&f), r.theta, 1e-6);
  }
  FaceFeatureAdapter same;
  // Two equal points have no direction, and the answer is NaN rather than 0. Callers have to test
  // for it; the degenerate faces further down check that the warps which use the roll then leave
  // the mesh alone.
  same.features[104] = same.features[105] = Pt(5, 5);
  EXPECT_TRUE(std::isnan(FaceRollAngle(&same)));
}

TEST(WarpGeometry, MiddlePointOnTheBisector) {
  // Slope 0 + 0.001 through (0, 0) and (10, 0); points 10 from the line.
  const Pt below = GetMMiddlePoint({0, 0}, {10, 0}, 10, true, nullptr);
  // The middle of the chord lies on the sloped line at (5, 0.005). Going 10 along the normal,
  // whose x changes by 0.001 for each unit of y, gives 4.99 and 10.005; the other side gives 5.01
  // and -9.995.
  EXPECT_NEAR(below.x, 4.99, 1e-3);
  EXPECT_NEAR(below.y, 10.005, 1e-3);
  const Pt above = GetMMiddlePoint({0, 0}, {10, 0}, 10, false, nullptr);
  EXPECT_NEAR(above.x, 5.01, 1e-3);
  EXPECT_NEAR(above.y, -9.995, 1e-3);
  // The optional offset slides the result along x: 4.99 + 3 = 7.99.
  float offset = 3;
  const Pt moved = GetMMiddlePoint({0, 0}, {10, 0}, 10, true, &offset);
  EXPECT_NEAR(moved.x, 7.99, 1e-3);
  // The candidate away from the reference.
  const Pt away = FaceLiftRender::GetMMiddlePointWithCheck({0, 0}, {10, 0}, 10, true, nullptr, {5, 20});
  // The flag is true as before, which without a reference gave the point below. Here the reference
  // lies below too, so the point above is returned.
  EXPECT_NEAR(away.y, -9.995, 1e-3);
  const Pt away2 = FaceLiftRender::GetMMiddlePointWithCheck({0, 0}, {10, 0}, 10, true, nullptr, {5, -20});
  EXPECT_NEAR(away2.y, 10.005, 1e-3);
}

// Head outline of a level face: brows' inner ends 67 (400, 300) and 68
// (600, 300), nose 49 at (500, 500), chin 16 at (500, 700): L = 1.1 × 200.
std::vector<Pt> levelHead() {
  // Landmarks not set below stay at (500, 400). The brow ends are level and their middle is (500,
  // 300), straight above nose and chin, so the expected outline can be worked out by hand.
  std::vector<Pt> p(106, Pt(500, 400));
  p[67] = {400, 300};
  p[68] = {600, 300};
  p[49] = {500, 500};
  p[16] = {500, 700};
  p[65] = {340, 290};  // 160 from the middle of 67 and 68
  p[70] = {690, 290};  // 190
  p[64] = {320, 300};  // 180
  p[71] = {700, 300};  // 200
  p[37] = {300, 320};
  p[38] = {720, 320};
  p[104] = {420, 400};
  p[105] = {580, 400};
  return p;
}

TEST(WarpGeometry, HeadOutline) {
  // Points come in pairs, start then target, which the head warp pushes along. With L = 220,
  // raising uses heights above the brow line at 300 of 0.9 L (102), 1.3 L (14) and 1.9 L (-118).
  // Lowering starts the sides at 1 L (80) and aims halfway to 37 and 38: (320, 80) and (300, 320)
  // give (310, 200). Its middle goes from 1.3 L to 0.5 L (190).
  struct Case {
    bool raise;
    std::vector<Pt> expected;
  } cases[] = {
      {true, {{340, 102}, {340, 14}, {500, 14}, {500, -118}, {690, 102}, {690, 14}}},
      {false, {{320, 80}, {310, 200}, {500, 14}, {500, 190}, {700, 80}, {710, 200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raise);
    FaceFeatureAdapter level;
    std::vector<Pt> pts = levelHead();
    std::copy(pts.begin(), pts.end(), level.features);
    const std::vector<Pt> out = FaceLiftRender::HeadCurveFit(&level, c.raise, glm::vec2(1000, 1000));
    ASSERT_EQ(out.size(), 6u);
    for (int i = 0; i < 6; ++i) {
      EXPECT_NEAR(out[i].x, c.expected[i].x, 0.6) << i;
      EXPECT_NEAR(out[i].y, c.expected[i].y, 0.6) << i;
    }
    // The same face rolled by 0.3 about the image centre gives the same
    // outline rolled with it.
    const float a = 0.3f;
    FaceFeatureAdapter rolled;
    // Turns all 106 landmarks, so the fit cannot lean on the face being level. The results are
    // then compared with the level outline turned in the same way, which avoids a second table of
    // expected points.
    for (int i = 0; i < 106; ++i) {
      const glm::vec2 q = pointTransform(gv(pts[i]), {500, 500}, a);
      rolled.features[i] = Pt(q.x, q.y);
    }
    const std::vector<Pt> turned = FaceLiftRender::HeadCurveFit(&rolled, c.raise, glm::vec2(1000, 1000));
    for (int i = 0; i < 6; ++i) {
      const glm::vec2 q = pointTransform(gv(out[i]), {500, 500}, a);
      EXPECT_NEAR(turned[i].x, q.x, 0.05) << i;
      EXPECT_NEAR(turned[i].y, q.y, 0.05) << i;
    }
  }
}

TEST(WarpGeometry, PolyCurveFit) {
  cv::Mat c;
  // Four points of y = x³ fix a cubic exactly. The coefficients come back as doubles with the
  // constant first, so only the last one is 1.
  ASSERT_TRUE(FaceLiftRender::PolyCurveFit({{1, 1}, {2, 8}, {3, 27}, {4, 64}}, 3, c));
  ASSERT_EQ(c.rows, 4);
  EXPECT_EQ(c.type(), CV_64F);
  const double cubic[4] = {0, 0, 0, 1};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(c.at<double>(i), cubic[i], 1e-9) << i;
  // Least squares: a line through noisy points.
  ASSERT_TRUE(FaceLiftRender::PolyCurveFit({{0, 1.1f}, {1, 2.9f}, {2, 5.1f}, {3, 6.9f}}, 1, c));
  // By hand: the means are 1.5 and 4, the slope is 9.8 / 5 = 1.96 and the constant is 4 - 1.96 ×
  // 1.5 = 1.06.
  EXPECT_NEAR(c.at<double>(0), 1.06, 1e-6);
  EXPECT_NEAR(c.at<double>(1), 1.96, 1e-6);
  // Fewer distinct x than coefficients: refused, zeros back.
  EXPECT_FALSE(FaceLiftRender::PolyCurveFit({{1, 1}, {1, 5}, {2, 8}, {2, 9}, {3, 1}}, 3, c));
  EXPECT_EQ(cv::countNonZero(c), 0);
  // Abscissae whose powers do not cancel exactly: rounding alone would let
  // the singular system through.
  EXPECT_FALSE(FaceLiftRender::PolyCurveFit({{0.1f, 1}, {0.1f, 2}, {0.3f, 5}, {0.7f, 2}, {0.7f, 3}}, 3, c));
  EXPECT_EQ(cv::countNonZero(c), 0);
  // Also three distinct abscissae, this time at the size of pixel coordinates and with just four
  // points.
  EXPECT_FALSE(FaceLiftRender::PolyCurveFit({{113.7f, 1}, {201.3f, 2}, {201.3f, 5}, {57.9f, 2}}, 3, c));
  EXPECT_EQ(cv::countNonZero(c), 0);
  EXPECT_FALSE(FaceLiftRender::PolyCurveFit({}, 3, c));
}

TEST(WarpGeometry, MoreFaceEdgePoints) {
  // The result starts with the contour's first point and adds four more, spaced by the distance
  // between the first two. A steep contour is extended upwards, so the vertical one listed from
  // below runs back over its own points. A flat one is extended away from its second point, to the
  // left or to the right.
  struct Case {
    const char* what;
    std::vector<Pt> in;
    std::vector<Pt> expected;
  } cases[] = {
      {"vertical", {{50, 100}, {50, 110}, {50, 120}, {50, 130}, {50, 140}},
       {{50, 100}, {50, 90}, {50, 80}, {50, 70}, {50, 60}}},
      {"vertical, from below", {{50, 140}, {50, 130}, {50, 120}, {50, 110}, {50, 100}},
       {{50, 140}, {50, 130}, {50, 120}, {50, 110}, {50, 100}}},
      {"horizontal to the right", {{100, 40}, {110, 40}, {120, 40}, {130, 40}, {140, 40}},
       {{100, 40}, {90, 40}, {80, 40}, {70, 40}, {60, 40}}},
      {"horizontal to the left", {{100, 40}, {90, 40}, {80, 40}, {70, 40}},
       {{100, 40}, {110, 40}, {120, 40}, {130, 40}, {140, 40}}},
      // x = y³ / 100000 continued upwards in steps of |p0 - p1| = 10.0803.
      {"steep cubic", {{2.16f, 60}, {3.43f, 70}, {5.12f, 80}, {7.29f, 90}},
       {{2.16f, 60}, {1.24399f, 49.9197f}, {0.632314f, 39.8394f}, {0.263543f, 29.7591f}, {0.0762081f, 19.6788f}}},
      // The first step at exactly 45°: y = x² / 10 continued in x, in steps of
      // 10·√2 away from the second point.
      {"45 degrees counts as flat", {{0, 0}, {10, 10}, {20, 40}, {30, 90}},
       {{0, 0}, {-14.1421f, 20}, {-28.2843f, 80}, {-42.4264f, 180}, {-56.5685f, 320}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The step runs along the leading axis, and the fitted curve gives the other coordinate. In
    // the 45 degree case x goes to -14.1421 and y = x² / 10 gives 20; in the steep case y goes to
    // 49.9197 and x = y³ / 100000 gives 1.244.
    const std::vector<Pt> out = FaceLiftRender::GetMoreFaceEdgePoints(c.in);
    ASSERT_EQ(out.size(), 5u);
    for (int i = 0; i < 5; ++i) {
      EXPECT_NEAR(out[i].x, c.expected[i].x, 1e-3) << i;
      EXPECT_NEAR(out[i].y, c.expected[i].y, 1e-3) << i;
    }
  }
  // A contour whose points after the first coincide determines no curve:
  // nothing, rather than points pulled to row 0.
  EXPECT_TRUE(FaceLiftRender::GetMoreFaceEdgePoints({{100, 40}, {120, 45}, {120, 45}, {120, 45}}).empty());
  // A single point gives neither a direction nor a step length.
  EXPECT_TRUE(FaceLiftRender::GetMoreFaceEdgePoints({{100, 40}}).empty());
}

// Each warp moves the mesh as the kernels named here do.
TEST(FaceLiftWarps, CallTheirKernels) {
  // The warp runs on the renderer's own mesh, and expected replays the kernel calls on a fresh
  // identity mesh. The two meshes must then agree, which pins down radii, strengths, directions
  // and the order of calls without storing any mesh.
  struct Case {
    const char* what;
    float bigEye, smallFace;  // stored strengths the small-face warp reads
    std::function<void(FaceLiftRender&, FaceFeatureAdapter*)> warp;
    std::function<void(MeshTransform*, const Pt*)> expected;
  };
  auto D = [](const Pt* l, int a, int b) { return Distance(l[a], l[b]); };
  // Only landmarks 104 and 105 are filled in, as the roll angle depends on these two.
  auto theta = [](const Pt* l) {
    FaceFeatureAdapter f;
    f.features[104] = l[104];
    f.features[105] = l[105];
    return FaceRollAngle(&f);
  };
  auto pushes = [](MeshTransform* m, const std::vector<std::pair<Pt, Pt>>& list, float r, float s) {
    for (const auto& [p, q] : list) MeshCode::PushLeft(m, kSize, gv(p), gv(q), r, s);
  };
  // The head warp's three pushes with 0.06: the sides with r0·d, the middle
  // with r1·d (d the brows' width).
  auto head = [&](MeshTransform* m, const Pt* l, bool raise, float r0, float r1) {
    // The outline is fitted to the same landmarks as the warp's. Its six points are used as pairs:
    // 0 to 1 and 4 to 5 for the sides, then 2 to 3 for the middle, which comes last.
    FaceFeatureAdapter f;
    std::copy(l, l + 106, f.features);
    const auto c = FaceLiftRender::HeadCurveFit(&f, raise, kSize);
    const float d = D(l, 35, 40);
    MeshCode::PushForward(m, kSize, gv(c[0]), gv(c[1]), r0 * d, 0.06f);
    MeshCode::PushForward(m, kSize, gv(c[4]), gv(c[5]), r0 * d, 0.06f);
    MeshCode::PushForward(m, kSize, gv(c[2]), gv(c[3]), r1 * d, 0.06f);
  };
  // The thin face's pushes with 0.052, each from -> to or, exchanged, to -> from.
  auto thinFace = [&](MeshTransform* m, const Pt* l, bool exchanged) {
    // Both lists begin at an end of the contour, 0 on one side and 32 on the other, so each
    // extension starts there and leads away from the face outline. Index 0 is the contour's own
    // end and index 4 the furthest point.
    auto E1 = FaceLiftRender::GetMoreFaceEdgePoints(std::vector<Pt>(l, l + 10));
    auto E2 = FaceLiftRender::GetMoreFaceEdgePoints({l[32], l[31], l[30], l[29], l[28], l[27], l[26], l[25]});
    auto push = [&](Pt from, Pt to, float r) {
      if (exchanged) std::swap(from, to);
      pushes(m, {{from, to}}, r, 0.052f);
    };
    const float r = 0.66f * D(l, 0, 43), r2 = 0.66f * D(l, 32, 43);
    // All pushes follow the contour's numbering: in along the first extension from 4 to 0, along
    // the contour, and out along the second from 0 to 4. The extensions on both sides use the
    // radius measured from point 0; r2 serves only the contour's second half.
    push(E1[4], E1[2], r);
    push(E2[0], E2[2], r);
    push(E1[2], E1[0], r);
    push(E2[2], E2[4], r);
    // Steps of two landmarks: 0 to 2 and so on up to 12 to 14, then 18 to 20 up to 30 to 32. The
    // stretch between 14 and 18, around the chin point 16, gets no push.
    for (int j = 1; j <= 13; j += 2) push(l[j - 1], l[j + 1], r);
    for (int j = 19; j <= 31; j += 2) push(l[j - 1], l[j + 1], r2);
  };
  const Case cases[] = {
      {"eye move: the other eye the other way", 0, 0, [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.EyeWarp(f, kW, kH, 2, 0.3f); },
       [&](MeshTransform* m, const Pt* l) {
         // The last argument selects the distortion: 0 stretches left-right, 1 up-down, 2 moves, 3
         // rotates, and 4 is the one used for the mouth. The pair before it holds the two radii,
         // taken from the eye's own landmarks, so the warp scales with the face.
         MeshCode::EyeDisort(m, gv(l[105]), Angle(l[58], l[61]), kSize, 0.3f,
                             {0.8f * D(l, 58, 61), 1.5f * D(l, 75, 76)}, 2);
         MeshCode::EyeDisort(m, gv(l[104]), Angle(l[52], l[55]), kSize, -0.3f,
                             {0.8f * D(l, 55, 52), 1.5f * D(l, 72, 73)}, 2);
       }},
      {"eye stretch: both eyes alike", 0, 0, [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.EyeWarp(f, kW, kH, 0, 0.3f); },
       [&](MeshTransform* m, const Pt* l) {
         MeshCode::EyeDisort(m, gv(l[105]), Angle(l[58], l[61]), kSize, 0.3f,
                             {0.8f * D(l, 58, 61), 1.5f * D(l, 75, 76)}, 0);
         MeshCode::EyeDisort(m, gv(l[104]), Angle(l[52], l[55]), kSize, 0.3f,
                             {0.8f * D(l, 55, 52), 1.5f * D(l, 72, 73)}, 0);
       }},
      {"eye rotate: the other eye turns the other way", 0, 0,
       [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.EyeWarp(f, kW, kH, 3, 0.3f); },
       [&](MeshTransform* m, const Pt* l) {
         MeshCode::EyeDisort(m, gv(l[105]), Angle(l[58], l[61]), kSize, 0.3f,
                             {0.8f * D(l, 58, 61), 1.5f * D(l, 75, 76)}, 3);
         MeshCode::EyeDisort(m, gv(l[104]), Angle(l[52], l[55]), kSize, -0.3f,
                             {0.8f * D(l, 55, 52), 1.5f * D(l, 72, 73)}, 3);
       }},
      {"eye stretch up-down: both eyes alike", 0, 0,
       [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.EyeWarp(f, kW, kH, 1, 0.3f); },
       [&](MeshTransform* m, const Pt* l) {
         MeshCode::EyeDisort(m, gv(l[105]), Angle(l[58], l[61]), kSize, 0.3f,
                             {0.8f * D(l, 58, 61), 1.5f * D(l, 75, 76)}, 1);
         MeshCode::EyeDisort(m, gv(l[104]), Angle(l[52], l[55]), kSize, 0.3f,
                             {0.8f * D(l, 55, 52), 1.5f * D(l, 72, 73)}, 1);
       }},
      {"mouth: always type 4, half the strength", 0, 0,
       [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.MouthWarp(f, kW, kH, 1, 0.5f); },
       [&](MeshTransform* m, const Pt* l) {
         // The warp was called with type 1, yet the kernel gets 4, and 0.5 arrives as 0.25. The
         // centre is the middle of 84 and 90, and the tilt comes from 104 and 62, not from the
         // mouth itself.
         MeshCode::EyeDisort(m, gv(mid(l[84], l[90])), Angle(l[104], l[62]), kSize, 0.25f,
                             {0.6f * D(l, 84, 90), 0.8f * D(l, 87, 93)}, 4);
       }},
      {"thin nose 0.3: ten pushes of 0.036 and 0.042", 0, 0,
       [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.NoseWarp(f, kW, kH, 0, 0.3f); },
       [&](MeshTransform* m, const Pt* l) {
         const float r = 1.2f * D(l, 46, 82);
         const std::pair<Pt, Pt> six[4] = {{l[82], mid(l[46], l[49])}, {l[83], mid(l[46], l[49])}, {l[82], l[46]}, {l[83], l[46]}};
         // Four pushes at 0.12 of the strength, 0.12 × 0.3 = 0.036, followed by six at 0.14 of it,
         // 0.042. All ten share the radius drawn from 46 and 82.
         for (const auto& [p, q] : six) MeshCode::PushForward01(m, kSize, gv(p), gv(q), r, 0.036f);
         const std::pair<Pt, Pt> seven[6] = {{l[80], mid(l[46], l[45])}, {l[81], mid(l[46], l[45])},
                                             {mid(l[78], l[80]), l[44]},  {mid(l[79], l[81]), l[44]},
                                             {l[78], mid(l[44], l[43])},  {l[79], mid(l[44], l[43])}};
         for (const auto& [p, q] : seven) MeshCode::PushForward01(m, kSize, gv(p), gv(q), r, 0.042f);
       }},
      {"chin: the band's centre at 0.52", 0, 0, [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.ChinWarp(f, kW, kH, 0, -0.1f); },
       [&](MeshTransform* m, const Pt* l) {
         // The 0.52 multiplies the sum of the two rows, not their distance: rows 400 and 600 give
         // 520, while plain halving would give 500. The column is the true middle.
         const glm::vec2 c((l[16].x + l[87].x) * 0.5f, (l[16].y + l[87].y) * 0.52f);
         // Width and height are cut to whole pixels before they are halved, and the corner is cut
         // again. The order of these casts matters, because a rectangle one pixel off would change
         // which vertices move.
         const int w = static_cast<int>(1.1f * D(l, 3, 29)), h = static_cast<int>(D(l, 87, 16));
         const glm::vec4 rect(static_cast<int>(c.x - w / 2.0f), static_cast<int>(c.y - h / 2.0f), w, h);
         MeshCode::ChinStrech(m, c, -theta(l), rect, -0.1f, kSize, 0);
       }},
      {"head raised", 0, 0, [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.HeadWarp(f, kW, kH, 0, 0.3f); },
       [&](MeshTransform* m, const Pt* l) { head(m, l, true, 0.6f, 1.2f); }},
      {"head lowered pushes with 0.2·|s|", 0, 0, [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.HeadWarp(f, kW, kH, 0, -0.3f); },
       [&](MeshTransform* m, const Pt* l) { head(m, l, false, 0.8f, 1.4f); }},
      {"thin face 0.4 pushes with 0.052", 0, 0, [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.ThinFaceWarp(f, kW, kH, 0, 0.4f); },
       [&](MeshTransform* m, const Pt* l) { thinFace(m, l, false); }},
      {"thin face -0.4: the same pushes the other way", 0, 0,
       [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.ThinFaceWarp(f, kW, kH, 0, -0.4f); },
       [&](MeshTransform* m, const Pt* l) { thinFace(m, l, true); }},
      {"V face 0.4 pushes with 0.06", 0, 0, [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.VFaceWarp(f, kW, kH, 0, 0.4f); },
       [&](MeshTransform* m, const Pt* l) {
         const float d = 0.25f * D(l, 0, 32);
         // Neighbour to neighbour, 3 to 4 up to 13 to 14, then 18 to 19 up to 27 to 28. The
         // strength is 0.15 × 0.4 = 0.06.
         for (int i = 4; i <= 14; ++i) pushes(m, {{l[i - 1], l[i]}}, d, 0.06f);
         for (int i = 19; i <= 28; ++i) pushes(m, {{l[i - 1], l[i]}}, d, 0.06f);
       }},
      {"big eye 0.5 alone: small face 0, big eye 0.65", 0.5f, 0,
       [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.SmallFaceWarp(f, kW, kH, 0, 0); },
       [&](MeshTransform* m, const Pt* l) {
         std::vector<glm::vec2> p;
         // The kernel takes these twelve landmarks by position in the list, so their order is part
         // of the call, and it takes them as fractions of the image size. Big eye reaches it as
         // 1.3 × 0.5 = 0.65.
         for (int id : {5, 16, 27, 46, 74, 77, 84, 90, 10, 22, 13, 19}) p.push_back(gv(l[id]) / kSize);
         MeshCode::SmallFaceFU(m, 0, 0.65f, kSize, p);
       }},
      {"small face 0.5: the stored 0.5, not 0.45", 0, 0.5f,
       [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.SmallFaceWarp(f, kW, kH, 0, 0.45f); },
       [&](MeshTransform* m, const Pt* l) {
         std::vector<glm::vec2> p;
         for (int id : {5, 16, 27, 46, 74, 77, 84, 90, 10, 22, 13, 19}) p.push_back(gv(l[id]) / kSize);
         MeshCode::SmallFaceFU(m, 0.5f, 0, kSize, p);
       }},
      {"small face -0.5 widens and ignores big eye", 0.8f, -0.5f,
       [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.SmallFaceWarp(f, kW, kH, 0, -0.45f); },
       [&](MeshTransform* m, const Pt* l) {
         std::vector<Pt> mouth;
         for (int id : {84, 95, 94, 93, 92, 91, 90, 83, 45, 82}) mouth.push_back(l[id]);
         // The ellipse is fitted to mouth and lower nose points; the fit needs at least five and
         // gets ten.
         const cv::RotatedRect e = cv::fitEllipse(mouth);
         const float a = e.size.width * 0.55f, b = e.size.height * 0.75f;
         // The fitted rectangle's width may be either axis, so the scaled sides are sorted before
         // they go in as smaller and larger radius. Unlike the shrinking case, the strengths here
         // follow the argument -0.45: 0.4 of it is -0.18, 0.5 of it -0.225, and 0.13 of its size
         // 0.0585.
         MeshCode::EyeDisort(m, gv(e.center), Angle(l[84], l[90]), kSize, -0.18f,
                             {static_cast<int>(std::min(a, b)), static_cast<int>(std::max(a, b))}, 4);
         const glm::vec2 c((l[16].x + l[43].x) * 0.5f, (l[16].y + l[43].y) * 0.52f);
         const int w = static_cast<int>(1.1f * D(l, 3, 29)), h = static_cast<int>(D(l, 43, 16));
         const glm::vec4 rect(static_cast<int>(c.x - w / 2.0f), static_cast<int>(c.y - h / 2.0f), w, h);
         MeshCode::FaceStrech(m, c, -theta(l), rect, -0.225f, kSize, 0);
         // Each push goes from the higher landmark to the lower, 3 to 2 up to 30 to 29, against
         // the direction of the V face.
         for (int i = 2; i <= 29; ++i) pushes(m, {{l[i + 1], l[i]}}, 0.4f * D(l, 0, 43), 0.0585f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The setters take percentages, so a stored 0.5 is set as 50. They must run before the warp,
    // since the small-face warp reads the stored values.
    auto r = renderer();
    r->SetBigEye(c.bigEye * 100);
    r->SetSmallFace(c.smallFace * 100);
    FaceFeatureAdapter face = testFace();
    c.warp(*r, &face);
    std::unique_ptr<MeshTransform> expected(MeshCode::IdentityMesh(kGrid, kGrid));
    c.expected(expected.get(), face.features);
    // Without this a warp that did nothing would pass whenever the expected calls did nothing
    // either.
    EXPECT_FALSE(unchanged(*r->mesh()));
    EXPECT_TRUE(sameMesh(*r->mesh(), *expected, 2e-6f));
  }
}

// The steps of a run per setter value, on the mesh (a run's GL half is
// tested with the GL).
TEST(FaceLiftRun, StepsPerSetterValue) {
  using Setter = void (FaceLiftRender::*)(float);
  // Setter values are percentages, and the run scales them per step. From 50, which is 0.5, the
  // head gets 0.6 of it (0.3), the chin -0.2 (-0.1), the nose 0.6 (0.3), the thin face 0.8 (0.4)
  // and the small face 0.9 (0.45). The V face runs twice, with 0.8 and 0.2 (0.4 and 0.1). The eye
  // and mouth steps get the value unscaled, the rotation with its sign turned.
  struct Case {
    const char* what;
    std::vector<std::pair<Setter, float>> set;
    bool warps;
    std::function<void(FaceLiftRender&, FaceFeatureAdapter*)> expected;  // on a reset mesh
  };
  const Case cases[] = {
      {"nothing set", {}, false, nullptr},
      {"1 gives 0.01, which does not pass", {{&FaceLiftRender::SetThinFace, 1}, {&FaceLiftRender::SetBigEye, -1}}, false, nullptr},
      {"thin nose -50 does nothing", {{&FaceLiftRender::SetThinNose, -50}}, false, nullptr},
      {"1.5 passes", {{&FaceLiftRender::SetBigEye, 1.5f}}, true,
       [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.SmallFaceWarp(f, kW, kH, 0, 0); }},
      {"big eye -50 runs and changes nothing", {{&FaceLiftRender::SetBigEye, -50}}, true, [](FaceLiftRender&, FaceFeatureAdapter*) {}},
      {"eye up-down", {{&FaceLiftRender::SetEyeVStrech, 30}}, true,
       [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.EyeWarp(f, kW, kH, 1, 0.3f); }},
      {"eye left-right", {{&FaceLiftRender::SetEyeHStrech, 30}}, true,
       [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.EyeWarp(f, kW, kH, 0, 0.3f); }},
      {"eye rotate 30 passes -0.3", {{&FaceLiftRender::SetEyeRotate, 30}}, true,
       [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.EyeWarp(f, kW, kH, 3, -0.3f); }},
      {"eye move", {{&FaceLiftRender::SetEyeMoveLR, -40}}, true,
       [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.EyeWarp(f, kW, kH, 2, -0.4f); }},
      {"head stretch 50 passes 0.3", {{&FaceLiftRender::SetHeadStrech, 50}}, true,
       [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.HeadWarp(f, kW, kH, 0, 0.3f); }},
      {"head stretch -50 passes -0.3", {{&FaceLiftRender::SetHeadStrech, -50}}, true,
       [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.HeadWarp(f, kW, kH, 0, -0.3f); }},
      {"chin stretch 50 passes -0.1", {{&FaceLiftRender::SetChinStrech, 50}}, true,
       [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.ChinWarp(f, kW, kH, 0, -0.1f); }},
      {"mouth", {{&FaceLiftRender::SetMouth, 40}}, true,
       [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.MouthWarp(f, kW, kH, 4, 0.4f); }},
      {"thin nose 50 passes 0.3", {{&FaceLiftRender::SetThinNose, 50}}, true,
       [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.NoseWarp(f, kW, kH, 4, 0.3f); }},
      {"thin face 50 passes 0.4, then re-maps", {{&FaceLiftRender::SetThinFace, 50}}, true,
       [](FaceLiftRender& r, FaceFeatureAdapter* f) {
         r.ThinFaceWarp(f, kW, kH, 0, 0.4f);
         // The re-map moves the working landmarks to where the warp put them, so later steps
         // measure the face as already changed. It starts from the original landmarks, because the
         // mesh holds the sum of all warps so far.
         r.UpdateFeatures(f, f->origin_features);
       }},
      {"V face 50 runs with 0.4 and 0.1", {{&FaceLiftRender::SetVFace, 50}}, true,
       [](FaceLiftRender& r, FaceFeatureAdapter* f) {
         r.VFaceWarp(f, kW, kH, 0, 0.4f);
         r.UpdateFeatures(f, f->origin_features);
         r.VFaceWarp(f, kW, kH, 0, 0.1f);
         r.UpdateFeatures(f, f->origin_features);
       }},
      {"small face 50 passes 0.45", {{&FaceLiftRender::SetSmallFace, 50}}, true,
       [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.SmallFaceWarp(f, kW, kH, 0, 0.45f); }},
      {"small face -50 passes -0.45 to the widening", {{&FaceLiftRender::SetSmallFace, -50}}, true,
       [](FaceLiftRender& r, FaceFeatureAdapter* f) { r.SmallFaceWarp(f, kW, kH, 0, -0.45f); }},
      {"all twelve in the table's order",
       {{&FaceLiftRender::SetBigEye, 30}, {&FaceLiftRender::SetEyeMoveLR, 20}, {&FaceLiftRender::SetEyeRotate, 20},
        {&FaceLiftRender::SetEyeHStrech, 20}, {&FaceLiftRender::SetEyeVStrech, 20}, {&FaceLiftRender::SetThinFace, 30},
        {&FaceLiftRender::SetVFace, 30}, {&FaceLiftRender::SetSmallFace, 30}, {&FaceLiftRender::SetHeadStrech, 30},
        {&FaceLiftRender::SetMouth, 20}, {&FaceLiftRender::SetThinNose, 30}, {&FaceLiftRender::SetChinStrech, 30}},
       true,
       [](FaceLiftRender& r, FaceFeatureAdapter* f) {
         // The order of the steps is fixed and owes nothing to the order of the setters, which the
         // list above deliberately mixes. The small-face warp comes last and carries the big eye
         // with it, so that setter has no step of its own. Only the contour warps, thin face and V
         // face, are followed by a re-map.
         r.EyeWarp(f, kW, kH, 1, 0.2f);
         r.EyeWarp(f, kW, kH, 0, 0.2f);
         r.EyeWarp(f, kW, kH, 3, -0.2f);
         r.EyeWarp(f, kW, kH, 2, 0.2f);
         r.HeadWarp(f, kW, kH, 0, 0.18f);
         r.ChinWarp(f, kW, kH, 0, -0.06f);
         r.MouthWarp(f, kW, kH, 4, 0.2f);
         r.NoseWarp(f, kW, kH, 4, 0.18f);
         r.ThinFaceWarp(f, kW, kH, 0, 0.24f);
         r.UpdateFeatures(f, f->origin_features);
         r.VFaceWarp(f, kW, kH, 0, 0.24f);
         r.UpdateFeatures(f, f->origin_features);
         r.VFaceWarp(f, kW, kH, 0, 0.06f);
         r.UpdateFeatures(f, f->origin_features);
         r.SmallFaceWarp(f, kW, kH, 0, 0.27f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = renderer(), direct = renderer();
    // With nothing set this only gives the renderer its image size.
    FaceFeatureAdapter face = testFace(), face2 = testFace();
    EXPECT_FALSE(direct->WarpMesh(&face2, kW, kH));
    for (const auto& [set, v] : c.set) {
      ((*run).*set)(v);
      ((*direct).*set)(v);  // the small-face warp reads the stored strengths
    }
    EXPECT_EQ(run->WarpMesh(&face, kW, kH), c.warps);
    // A case without expected steps must leave the mesh exactly as it was, on top of returning
    // false.
    if (!c.expected) {
      EXPECT_TRUE(unchanged(*run->mesh()));
      continue;
    }
    c.expected(*direct, &face2);
    EXPECT_TRUE(sameMesh(*run->mesh(), *direct->mesh(), 2e-6f));
    // The landmarks have to agree as well: a re-map left out or run too early would show here.
    for (int i = 0; i < 106; ++i) EXPECT_NEAR(face.features[i].x, face2.features[i].x, 1e-3) << i;
  }
}

// Faces a failed landmark fit can give: the warp concerned leaves the mesh
// as it was, and no coordinate ever loses its value.
TEST(FaceLiftWarps, DegenerateFacesLeaveTheMeshAlone) {
  using Warp = void (FaceLiftRender::*)(FaceFeatureAdapter*, int, int, int, float);
  struct Named {
    const char* name;
    Warp warp;
    float strength;
  };
  // Chin and widening get negative strengths, and head and small face appear with both signs,
  // because the sign selects a different path.
  const Named warps[] = {
      {"eye", &FaceLiftRender::EyeWarp, 0.5f},        {"mouth", &FaceLiftRender::MouthWarp, 0.5f},
      {"nose", &FaceLiftRender::NoseWarp, 0.5f},      {"chin", &FaceLiftRender::ChinWarp, -0.1f},
      {"head up", &FaceLiftRender::HeadWarp, 0.3f},   {"head down", &FaceLiftRender::HeadWarp, -0.3f},
      {"thin face", &FaceLiftRender::ThinFaceWarp, 0.4f}, {"V face", &FaceLiftRender::VFaceWarp, 0.4f},
      {"small face", &FaceLiftRender::SmallFaceWarp, 0.45f}, {"widening", &FaceLiftRender::SmallFaceWarp, -0.45f},
  };
  // Every warp is run on every face and must keep the mesh finite. Only those named in untouched
  // must also leave it unmoved; the rest may still warp. The face with a NaN in landmark 50 names
  // all ten, even the chin, whose kernel call does not use that landmark: one missing value stops
  // them all.
  struct Face {
    const char* what;
    std::function<void(std::vector<Pt>&)> make;
    std::vector<std::string> untouched;  // warps that must leave the mesh as it was
  } faces[] = {
      {"every landmark on one point", [](std::vector<Pt>& p) { p.assign(106, Pt(300, 300)); },
       {"eye", "mouth", "nose", "chin", "head up", "head down", "thin face", "V face", "small face", "widening"}},
      {"coincident pupils", [](std::vector<Pt>& p) { p[105] = p[104]; }, {"chin", "head up", "head down", "widening"}},
      {"inner brow ends on one vertical line",
       [](std::vector<Pt>& p) {
         p[105].y = p[104].y;  // level eyes: the brows are not turned
         p[68].x = p[67].x;
       },
       {"head up", "head down"}},
      {"contour after its first point on one spot",
       [](std::vector<Pt>& p) {
         // Points 1 to 9 now coincide, so no curve can be fitted for the extension upwards, and
         // the thin face has nothing to push along.
         for (int i = 2; i <= 9; ++i) p[i] = p[1];
       },
       {"thin face"}},
      {"a landmark without a value",
       [](std::vector<Pt>& p) { p[50].x = std::numeric_limits<float>::quiet_NaN(); },
       {"eye", "mouth", "nose", "chin", "head up", "head down", "thin face", "V face", "small face", "widening"}},
  };
  for (const Face& f : faces) {
    for (const Named& w : warps) {
      SCOPED_TRACE(std::string(f.what) + ", " + w.name);
      std::vector<Pt> pts = makeuptest::templateFace(0.5f, 20, 20);
      f.make(pts);
      FaceFeatureAdapter face = makeFace(pts);
      auto r = renderer();
      // The small-face warp picks shrinking or widening by the stored value, so its sign has to
      // match the strength passed in. Big eye is set too, so that its half of the kernel also
      // meets the bad faces.
      r->SetSmallFace(w.strength < 0 ? -50 : 50);
      r->SetBigEye(50);
      ((*r).*(w.warp))(&face, kW, kH, 0, w.strength);
      EXPECT_TRUE(warptest::finiteMesh(*r->mesh()));
      if (std::find(f.untouched.begin(), f.untouched.end(), w.name) != f.untouched.end()) {
        EXPECT_TRUE(unchanged(*r->mesh()));
      }
    }
  }
}

TEST(FaceLiftRemap, TriangleInterpolation) {
  EXPECT_FLOAT_EQ(TriangleInterp::TriangleArea({0, 0}, {4, 0}, {0, 3}), 6);
  EXPECT_FLOAT_EQ(TriangleInterp::TriangleArea({0, 0}, {0, 3}, {4, 0}), 6);  // unsigned
  MeshVertex a, b, c;
  a.position = {0, 0};
  b.position = {1, 0};
  c.position = {0, 1};
  a.texCoord = {0.1f, 0.2f, 0};
  b.texCoord = {0.9f, 0.2f, 0};
  c.texCoord = {0.1f, 0.6f, 0};
  // At (0.25, 0.5) the corners weigh 0.25, 0.25 and 0.5, so u is 0.1 + 0.25 × 0.8 = 0.3 and v is
  // 0.2 + 0.5 × 0.4 = 0.4.
  const glm::vec2 q = TriangleInterp::TriangleInterpolation({0.25f, 0.5f}, &a, &b, &c);
  EXPECT_FLOAT_EQ(q.x, 0.1f + 0.25f * 0.8f);
  EXPECT_FLOAT_EQ(q.y, 0.2f + 0.5f * 0.4f);
  // The affine form agrees inside and carries on outside.
  const glm::vec2 q01 = TriangleInterp::TriangleInterpolation01({0.25f, 0.5f}, &a, &b, &c, 100, 200);
  EXPECT_NEAR(q01.x, q.x, 1e-6);
  EXPECT_NEAR(q01.y, q.y, 1e-6);
  // Outside the triangle the weights go negative: at (2, 0) they are -1, 2 and 0, and u runs on to
  // 1.7 instead of being clamped.
  const glm::vec2 out = TriangleInterp::TriangleInterpolation01({2, 0}, &a, &b, &c, 100, 200);
  EXPECT_NEAR(out.x, 0.1f + 2 * 0.8f, 1e-5);
  // A flat triangle has no areas to weigh by: its first corner answers, not
  // the 0 / 0 of the weights.
  MeshVertex flat = c;
  // With the third corner at (2, 0) all three lie on one line. The second call below puts b first
  // to show that the answer follows the argument order and not the nearest corner.
  flat.position = {2, 0};
  EXPECT_EQ(TriangleInterp::TriangleInterpolation({0.5f, 0}, &a, &b, &flat), glm::vec2(0.1f, 0.2f));
  EXPECT_EQ(TriangleInterp::TriangleInterpolation({0.5f, 0}, &b, &flat, &a), glm::vec2(0.9f, 0.2f));
}

TEST(FaceLiftRemap, UpdateFeatures) {
  std::vector<Pt> given(106);
  // Spreads the landmarks over many cells while staying inside the image: the last one is at
  // (570.2, 54.5). The first eight are then replaced by the edge cases.
  for (int i = 0; i < 106; ++i) given[i] = Pt(13.7f + 5.3f * i, 590 - 5.1f * i);
  given[0] = {600, 300};     // on the right edge: outside the grid
  given[1] = {300, 600};     // on the bottom edge
  // In cells, -4 pixels is -0.4, which counts as column 0 as truncation towards zero gives it,
  // while the -11 below is -1.1 and so column -1, outside the grid.
  given[2] = {-4, 300};      // slightly left: cell column 0
  given[3] = {-11, 300};     // a whole cell left
  given[4] = {105, 207};     // in the cell whose corners the case shifts
  given[5] = {595, 300};     // in the last cell column, whose right corners sample u = 1
  given[6] = {300, 595};     // in the last cell row: v = 1
  given[7] = {300, -4};      // slightly above: cell row 0
  struct Case {
    const char* what;
    std::function<void(MeshTransform&)> warp;
    std::function<void(const Pt* working)> check;
  } cases[] = {
      {"the identity maps every point inside to itself", nullptr,
       [&](const Pt* w) {
         for (int i = 0; i < 106; ++i) {
           if (i == 0 || i == 1 || i == 3) {
             EXPECT_EQ(w[i], Pt(-1, -1)) << i;  // kept its working value
           } else {
             EXPECT_NEAR(w[i].x, given[i].x, 5e-3) << i;
             EXPECT_NEAR(w[i].y, given[i].y, 5e-3) << i;
           }
         }
       }},
      {"corners shifted by +0.01 in u move the point by -0.01·W",
       [](MeshTransform& m) {
         // Cell (column 10, row 20) of the 60 grid holds (105, 207).
         for (int k : {20 * 61 + 10, 20 * 61 + 11, 21 * 61 + 10, 21 * 61 + 11}) m._vertices[k].texCoord.x += 0.01f;
       },
       [&](const Pt* w) {
         // A vertex says where the output takes its colour from. Sampling 0.01 × 600 = 6 pixels
         // further right shows the picture shifted left, so the landmark moves by -6, against the
         // change in the mesh.
         EXPECT_NEAR(w[4].x, 105 - 6, 2e-3);
         EXPECT_NEAR(w[4].y, 207, 2e-3);
       }},
      {"points just outside extend the triangle on the image's edge",
       [](MeshTransform& m) {
         // (-4, 300) lies 0.4 of a cell left of column 0, row 30: in the
         // lower triangle's map the bottom-left corner weighs 0.4 and the
         // bottom-right -0.4. (300, -4) above row 0, column 30: the top-right
         // corner of the upper triangle weighs 0.4.
         m._vertices[31 * 61 + 0].texCoord.x += 0.01f;
         m._vertices[0 * 61 + 31].texCoord.x += 0.01f;
       },
       [&](const Pt* w) {
         // A single corner moved by 6 pixels counts with its weight of 0.4, which shifts the point
         // by 2.4: -4 becomes -6.4 here, and 300 becomes 297.6 for the point above the image.
         EXPECT_NEAR(w[2].x, -4 - 0.4f * 6, 2e-3);
         EXPECT_NEAR(w[2].y, 300, 2e-3);
         EXPECT_NEAR(w[7].x, 300 - 0.4f * 6, 2e-3);
         EXPECT_NEAR(w[7].y, -4, 2e-3);
       }},
      {"a corner pushed out of the image skips the point",
       [](MeshTransform& m) { m._vertices[20 * 61 + 10].texCoord.x = -0.001f; },
       [&](const Pt* w) { EXPECT_EQ(w[4], Pt(-1, -1)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = renderer();
    FaceFeatureAdapter face;
    std::copy(given.begin(), given.end(), face.origin_features);
    // The marker (-1, -1) differs from all the given points, so a landmark that the re-map skips
    // can be told from one mapped to itself.
    std::fill(std::begin(face.features), std::end(face.features), Pt(-1, -1));
    r->UpdateFeatures(&face, face.origin_features);  // before any run: nothing happens
    for (const Pt& p : face.features) ASSERT_EQ(p, Pt(-1, -1));
    // With no strength set this returns without warping, but it gives the renderer its image size
    // and leaves an identity mesh for the case to edit. It must come before the edit.
    r->WarpMesh(&face, kW, kH);
    if (c.warp) c.warp(*r->mesh());
    r->UpdateFeatures(&face, face.origin_features);
    c.check(face.features);
    // The groups follow the working points.
    EXPECT_EQ(face.face_contour[5], face.features[5]);
    // Again gives the same: it starts from the given points each time.
    std::vector<FaceFeatureAdapter> faces{face};
    // Run twice in a row: had it started from the working points, the second call would shift them
    // again.
    r->UpdateWarpedFeatures(&faces);
    r->UpdateWarpedFeatures(&faces);
    for (int i = 0; i < 106; ++i) EXPECT_EQ(faces[0].features[i], face.features[i]) << i;
  }
}

}  // namespace
