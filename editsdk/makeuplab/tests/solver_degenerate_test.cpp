// Degenerate point sets handed to the solvers: collinear or repeated points,
// every control point in one place, a point on its only control point.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "editsdk/makeuplab/BlushAffineFit.h"
#include "editsdk/makeuplab/Homography.h"
#include "editsdk/makeuplab/MLS.h"

using namespace QVMakeUpLab;

namespace {

using Pt = cv::Point_<float>;

const MyMatrix3x3_tag kUnset{9, 9, 9, 9, 9, 9, 9, 9, 9};

bool sameMatrix(const MyMatrix3x3_tag& a, const MyMatrix3x3_tag& b) {
  return a.h00 == b.h00 && a.h01 == b.h01 && a.h02 == b.h02 && a.h10 == b.h10 && a.h11 == b.h11 && a.h12 == b.h12 &&
         a.h20 == b.h20 && a.h21 == b.h21 && a.h22 == b.h22;
}

// Pairs that fix no single homography were answered with an arbitrary
// vector of the DLT's null space (h00 of -2e14 for four points on a
// diagonal): they are refused and both outputs keep their contents.
TEST(DegenerateSolvers, HomographyRefusesPairsThatFixNoSingleMap) {
  const std::vector<MyPoint_tag> square = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  const std::vector<MyPoint_tag> diagonal = {{0, 0}, {10, 10}, {20, 20}, {30, 30}};
  const std::vector<MyPoint_tag> repeated = {{0, 0}, {0, 0}, {100, 100}, {100, 0}};
  struct Case {
    const char* what;
    std::vector<MyPoint_tag> src, dst;
  } cases[] = {
      {"source on a diagonal", diagonal, square},
      {"target on a diagonal", square, diagonal},
      {"a source point twice", repeated, square},
      {"the same pair twice", repeated, repeated},
      {"two points twice each", {{0, 0}, {0, 0}, {100, 100}, {100, 100}}, square},
      {"five points on a diagonal onto themselves",
       {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}},
       {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
  };
  for (const Case& c : cases) {
    MyMatrix3x3_tag H = kUnset, Hinv = kUnset;
    testing::internal::CaptureStdout();
    const bool ok = HomoMatrix2D_Normal(&H, &Hinv, c.src.data(), c.dst.data(), static_cast<int>(c.src.size()));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok) << c.what;
    EXPECT_TRUE(sameMatrix(H, kUnset)) << c.what;
    EXPECT_TRUE(sameMatrix(Hinv, kUnset)) << c.what;
  }
  // Four points in general position, one of them a repeat of a fifth's
  // place, still fix the map.
  const std::vector<MyPoint_tag> src = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
  std::vector<MyPoint_tag> dst;
  for (const MyPoint_tag& p : src) dst.push_back({p.x + 10, p.y + 20});
  MyMatrix3x3_tag H = kUnset, Hinv = kUnset;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(HomoMatrix2D_Normal(&H, &Hinv, src.data(), dst.data(), 5));
  testing::internal::GetCapturedStdout();
  EXPECT_NEAR(H.h02, 10, 1e-6);
  EXPECT_NEAR(H.h12, 20, 1e-6);
  EXPECT_NEAR(H.h00, 1, 1e-9);
}

// The weight of a control point is 0 on it; with nothing else to carry the
// point every quotient is 0 and the point lands on the origin. Points
// elsewhere follow the centroid of the targets. No variant gives NaN.
TEST(DegenerateSolvers, MovingLeastSquaresWithControlPointsInOnePlace) {
  using Fn = cv::Mat (*)(const std::vector<Pt>&, const std::vector<Pt>&, const std::vector<Pt>&);
  const struct {
    const char* name;
    Fn fn;
  } variants[] = {{"affine", MLS::MLSD2DpointsDefAffine},
                  {"similarity", MLS::MLSD2DpointsDefXXX},
                  {"rigid", MLS::MLSD2DpointsDefRigid}};
  struct Case {
    const char* what;
    std::vector<Pt> p, q;
    Pt far;  // where (5, 5) goes
  } cases[] = {
      {"one control point", {{1, 1}}, {{3, 3}}, {3, 3}},
      {"one control point twice", {{1, 1}, {1, 1}}, {{3, 3}, {4, 4}}, {3.5f, 3.5f}},
      {"three at one place", {{1, 1}, {1, 1}, {1, 1}}, {{0, 0}, {1, 1}, {9, 9}}, {10 / 3.0f, 10 / 3.0f}},
  };
  for (const auto& variant : variants)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(variant.name) + ", " + c.what);
      const cv::Mat r = variant.fn(c.p, c.q, {{1, 1}, {5, 5}});
      ASSERT_EQ(r.cols, 2);
      EXPECT_EQ(r.at<float>(0, 0), 0);
      EXPECT_EQ(r.at<float>(1, 0), 0);
      EXPECT_NEAR(r.at<float>(0, 1), c.far.x, 1e-5);
      EXPECT_NEAR(r.at<float>(1, 1), c.far.y, 1e-5);
    }
}

// Collinear control points: the similarity and rigid variants still carry a
// line moved by (1, 0) exactly, on and off the line; the affine one has no
// unique fit and keeps every point finite.
TEST(DegenerateSolvers, MovingLeastSquaresWithCollinearControlPoints) {
  const std::vector<Pt> p = {{0, 0}, {1, 1}, {2, 2}}, q = {{1, 0}, {2, 1}, {3, 2}};
  const std::vector<Pt> v = {{1, 1}, {0.5f, 0.5f}, {5, 0}};
  for (auto fn : {MLS::MLSD2DpointsDefXXX, MLS::MLSD2DpointsDefRigid}) {
    const cv::Mat r = fn(p, q, v);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(r.at<float>(0, i), v[i].x + 1, 1e-5) << i;
      EXPECT_NEAR(r.at<float>(1, i), v[i].y, 1e-5) << i;
    }
  }
  const cv::Mat a = MLS::MLSD2DpointsDefAffine(p, q, v);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::isfinite(a.at<float>(0, i))) << i;
    EXPECT_TRUE(std::isfinite(a.at<float>(1, i))) << i;
  }
}

// Landmarks all in one place: the derived points pile up there too and the
// fit refuses, leaving both matrices. A template squashed to one point
// still fits (the forward map is constant); only the inverse, which the
// painter never reads, is not finite.
TEST(DegenerateSolvers, BlushFitFromLandmarksInOnePlace) {
  std::vector<MyPoint_tag> tmpl(23 + 44, MyPoint_tag{7, 7}), face(23 + 44, MyPoint_tag{7, 7});
  for (int i = 0; i < 23; ++i) tmpl[i] = {3 * i, 40 - 2 * i * (i % 3)};
  int count = -1;
  SetBlushAffMathcPts(tmpl.data(), face.data(), 23, &count);
  EXPECT_EQ(count, 40);
  for (int i = 23; i < 23 + count; ++i) {
    EXPECT_EQ(face[i].x, 7) << i;
    EXPECT_EQ(face[i].y, 7) << i;
  }
  MyMatrix2x3_tag forward{1, 2, 3, 4, 5, 6}, inverse = forward;
  EXPECT_FALSE(AffineMatrix2D(&forward, &inverse, face.data(), tmpl.data(), 23 + count));
  EXPECT_EQ(forward.a, 1);
  EXPECT_EQ(forward.f, 6);
  EXPECT_EQ(inverse.c, 3);

  for (int i = 0; i < 23; ++i) face[i] = {10 + 3 * i, 200 - (5 * i) % 17 * 4};
  std::vector<MyPoint_tag> point(23 + 44, MyPoint_tag{7, 7});
  SetBlushAffMathcPts(point.data(), face.data(), 23, &count);
  ASSERT_TRUE(AffineMatrix2D(&forward, &inverse, face.data(), point.data(), 23 + count));
  EXPECT_NEAR(forward.a, 0, 1e-9);
  EXPECT_NEAR(forward.e, 0, 1e-9);
  EXPECT_NEAR(forward.c, 7, 1e-6);
  EXPECT_NEAR(forward.f, 7, 1e-6);
}

}  // namespace
