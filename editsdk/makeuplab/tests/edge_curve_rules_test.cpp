#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/EyeEdgeHelper.h"
#include "editsdk/makeuplab/PSCurve.h"

using namespace QVMakeUpLab;
using P = cv::Point_<float>;
using IP = cv::Point_<int>;

namespace {

// The brow outline runs through this: every sample between the corners
// depends on the mid-edge points, the 0.6 pull of the control points and
// which control point goes with which end.
TEST(EyeEdgeCurve, SamplesBetweenTheCorners) {
  // Triangle (0,0) (40,0) (0,20), two steps a segment. Control points worked
  // out by hand: (6,-3) (40,-3) | (40,3) (6,20) | (-6,20) (-6,3); the middle
  // samples are (p0 + 3 c1 + 3 c2 + p3) / 8, truncated towards zero.
  const std::vector<IP> triangle{{0, 0}, {40, 0}, {0, 20}};
  std::vector<IP> out;
  eye_create_curve(triangle, out, 0.5f);
  const std::vector<IP> expect{{0, 0},  {22, -2}, {40, 0}, {40, 0}, {22, 11},
                               {0, 20}, {0, 20},  {-4, 11}, {0, 0}};
  EXPECT_EQ(out, expect);

  // Points already in `out` stay; an empty outline adds nothing.
  std::vector<IP> kept{{7, 7}};
  eye_create_curve({}, kept);
  ASSERT_EQ(kept.size(), 1u);
}

// The probe 0.2 of the edge length off (10, 0) lands at (10, 4) below the
// edge (image y down): on the polygon's boundary it counts as inside, so the
// other side is taken; with no polygon it counts as outside.
TEST(EyeEdgeCurve, WidthCheckOnTheBoundaryAndWithoutAPolygon) {
  struct Case {
    const char* what;
    std::vector<IP> polygon;
    bool upper;
    float expectY;
  } cases[] = {
      {"probe on the far edge", {{0, 0}, {20, 0}, {20, 4}, {0, 4}}, false, -10},
      {"probe just outside", {{0, 0}, {20, 0}, {20, 3}, {0, 3}}, false, 10},
      {"no polygon, lower", {}, false, 10},
      {"no polygon, upper", {}, true, -10},
      {"two points only", {{0, 0}, {20, 0}}, false, 10},
  };
  for (const Case& c : cases) {
    const P q = GetMiddlePointWidthCheck(P(0, 0), P(20, 0), c.upper, 0.2f, 100, c.polygon, 0.5f);
    EXPECT_NEAR(q.x, 10, 0.01f) << c.what;
    EXPECT_NEAR(q.y, c.expectY, 0.01f) << c.what;
  }
}

// Ends closer than 0.005 px in x have the first moved 0.01 px left of the
// second, so the line stays steep but finite: 1 px up per 0.01 px here.
TEST(EyeEdgeCurve, NearVerticalLinesAreNudged) {
  struct Case {
    P p1, p2;
    float x, expect;
  } cases[] = {
      {{10, 0}, {10, 1}, 10.01f, 2},        // vertical
      {{10, 0}, {10.001f, 1}, 10.011f, 2},  // 0.001 apart: nudged too
      {{0, 0}, {10, 5}, 4, 2},              // ordinary line, as it is
  };
  for (const Case& c : cases)
    EXPECT_NEAR(LineInteropNudged(c.p1, c.p2, c.x, 500), c.expect, 0.01f) << c.p2.x << " at " << c.x;
}

TEST(EyeEdgeCurve, BezierWeightsAndRotation) {
  // t = 1 is p0, t = 0 is p3; t = 1/4 weighs p0..p3 by 1, 9, 27, 27 (/ 64).
  struct Case {
    float t, p0, p1, p2, p3, expect;
  } cases[] = {
      {0.25f, 64, 0, 0, 0, 1},  {0.25f, 0, 64, 0, 0, 9}, {0.25f, 0, 0, 64, 0, 27},
      {0.25f, 0, 0, 0, 64, 27}, {0.5f, 0, 8, 16, 32, 13},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(eye_bezier3func(c.t, c.p0, c.p1, c.p2, c.p3), c.expect) << c.t << " " << c.p1 << " " << c.p2;

  // (3, 4) turned by 30 degrees, y flipped: (3 cos - 4 sin, -(3 sin + 4 cos)).
  const P r = PolarTransform(P(3, 4), static_cast<float>(M_PI / 6));
  EXPECT_NEAR(r.x, 0.598076f, 1e-5);
  EXPECT_NEAR(r.y, -4.964102f, 1e-5);
}

// A curve used again after Reset starts from no points: the old ones must
// not bend the next table.
TEST(PSCurveReuse, ResetForgetsThePoints) {
  PSCurve curve;
  curve.AppendPS(0, 255);
  curve.AppendPS(255, 0);
  EXPECT_EQ(curve.MakeCurvePS()[0], 255);
  curve.Reset();
  const unsigned char* table = curve.MakeCurvePS();
  for (int v : {0, 100, 255}) EXPECT_EQ(table[v], v);
  curve.AppendPS(0, 128);
  curve.AppendPS(255, 230);
  table = curve.MakeCurvePS();
  EXPECT_EQ(table[0], 128);
  EXPECT_EQ(table[128], 179);
  EXPECT_EQ(table[255], 230);
}

}  // namespace
