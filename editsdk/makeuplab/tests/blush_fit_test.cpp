// The blush's derived point pairs and its least-squares affine fit.
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "editsdk/makeuplab/BlushAffineFit.h"
#include "editsdk/makeuplab/MakeUpTemplate.h"

using namespace QVMakeUpLab;

namespace {

MyPoint_tag pt(const cv::Point_<float>& p) { return {static_cast<int>(p.x), static_cast<int>(p.y)}; }
MyPoint_tag pt(const cv::Point_<int>& p) { return {p.x, p.y}; }

// The blush painter's 23 template points, with room for the derived ones.
std::vector<MyPoint_tag> templatePoints() {
  std::vector<MyPoint_tag> t;
  for (int i = 0; i < 5; ++i) t.push_back(pt(std_face_left_sparse_features[i]));
  t.push_back(pt(std_eye_left_features[1]));
  t.push_back(pt(std_eye_left_features[5]));
  t.push_back(pt(std_nose_left_features[2]));
  t.push_back(pt(std_lips_down_features[0]));
  for (int i = 0; i < 5; ++i) t.push_back(pt(std_face_right_sparse_features[i]));
  t.push_back(pt(std_eye_right_features[1]));
  t.push_back(pt(std_eye_right_features[5]));
  t.push_back(pt(std_nose_right_features[2]));
  t.push_back(pt(std_lips_down_features[6]));
  for (int i = 0; i < 4; ++i) t.push_back(pt(std_nose_middle_features[i]));
  t.push_back(pt(std_nose_down_features[2]));
  t.resize(23 + 44, {-1, -1});
  return t;
}

}  // namespace

TEST(BlushFit, IntegerDistanceTruncates) {
  struct Case {
    MyPoint_tag a, b;
    int d;
  } cases[] = {{{0, 0}, {3, 4}, 5}, {{0, 0}, {1, 1}, 1}, {{2, 3}, {0, 0}, 3}, {{-5, 0}, {5, 0}, 10}};
  for (const Case& c : cases) EXPECT_EQ(Distiance(c.a, c.b), c.d) << c.b.x << "," << c.b.y;
}

TEST(BlushFit, PerpendicularPointsAboutTheMidpoint) {
  struct Case {
    const char* what;
    MyPoint_tag a, b, first, second;
  } cases[] = {
      {"equal x: left and right", {10, 0}, {10, 60}, {0, 30}, {20, 30}},
      {"equal y: above and below", {0, 5}, {60, 5}, {30, -5}, {30, 15}},
      {"identical: the midpoint twice", {7, 7}, {7, 7}, {7, 7}, {7, 7}},
      {"midpoint truncates toward zero", {-3, 0}, {0, 0}, {-1, 0}, {-1, 0}},
  };
  for (const Case& c : cases) {
    MyPoint_tag f{99, 99}, s{99, 99};
    ConstructPerpendicularPt(c.a, c.b, &f, &s);
    EXPECT_EQ(f.x, c.first.x) << c.what;
    EXPECT_EQ(f.y, c.first.y) << c.what;
    EXPECT_EQ(s.x, c.second.x) << c.what;
    EXPECT_EQ(s.y, c.second.y) << c.what;
  }
  // Slanted: |ab| = 60, so the points lie 10 from (18, 24) across the line,
  // the upper one first (truncation may take a pixel).
  MyPoint_tag f, s;
  ConstructPerpendicularPt({0, 0}, {36, 48}, &f, &s);
  EXPECT_NEAR(f.x, 26, 1);
  EXPECT_NEAR(f.y, 18, 1);
  EXPECT_NEAR(s.x, 10, 1);
  EXPECT_NEAR(s.y, 30, 1);
  ConstructPerpendicularPt({36, 48}, {0, 0}, &f, &s);
  EXPECT_LT(f.y, s.y);
}

// 40 pairs, or 44 when one side's contour is short (more than 5/3 of the
// other: the 5·A / 3 division truncates).
TEST(BlushFit, DerivedPairsFollowTheContourLengths) {
  struct Case {
    int leftX, rightX;  // face points 0 and 9 on the line of point 18 at x = 100
    int count;
    int firstPair[2];
  } cases[] = {
      {70, 150, 40, {0, 5}},   // A = 30, B = 50: 50 > 150 / 3 fails
      {70, 151, 44, {0, 2}},   // B = 51: the left contour gets (0, 2), (2, 4) first
      {49, 130, 44, {0, 5}},   // A = 51, B = 30: (9, 11), (11, 13) join later
  };
  for (const Case& c : cases) {
    std::vector<MyPoint_tag> tmpl = templatePoints(), face(23 + 44, {-1, -1});
    for (int i = 0; i < 23; ++i) face[i] = {200 + 7 * i, 300 + 3 * (i % 5)};
    face[18] = {100, 100};
    face[0] = {c.leftX, 100};
    face[9] = {c.rightX, 100};
    int count = -1;
    SetBlushAffMathcPts(tmpl.data(), face.data(), 23, &count);
    EXPECT_EQ(count, c.count) << c.leftX << " " << c.rightX;
    MyPoint_tag f, s;
    ConstructPerpendicularPt(tmpl[c.firstPair[0]], tmpl[c.firstPair[1]], &f, &s);
    EXPECT_EQ(tmpl[23].x, f.x);
    EXPECT_EQ(tmpl[24].y, s.y);
    ConstructPerpendicularPt(face[c.firstPair[0]], face[c.firstPair[1]], &f, &s);
    EXPECT_EQ(face[23].x, f.x);
    EXPECT_EQ(face[24].y, s.y);
    EXPECT_NE(face[23 + count - 1].x, -1);
    if (count < 44) {
      EXPECT_EQ(face[23 + count].x, -1);
    }
    if (c.leftX == 49) {
      // (9, 11) follows the ten pairs of the left side.
      ConstructPerpendicularPt(face[9], face[11], &f, &s);
      EXPECT_EQ(face[23 + 20].x, f.x);
      EXPECT_EQ(face[23 + 20].y, f.y);
    }
  }
}

// Every derived pair in its place: the pairs of the optional short side
// first on the left and after the left ten on the right, each pair's two
// points (first, then second) from the template's and the face's own points.
TEST(BlushFit, DerivedPairsComeInTheirOrder) {
  using Pair = std::pair<int, int>;
  const std::vector<Pair> leftShort = {{0, 2}, {2, 4}}, rightShort = {{9, 11}, {11, 13}};
  const std::vector<Pair> left = {{0, 5}, {0, 6}, {0, 7}, {3, 5}, {3, 6}, {3, 7}, {5, 8}, {6, 7}, {5, 16}, {6, 16}};
  const std::vector<Pair> right = {{9, 14}, {9, 15}, {9, 16}, {12, 14}, {12, 15},
                                   {12, 16}, {14, 17}, {15, 16}, {14, 7},  {15, 7}};
  struct Case {
    const char* what;
    int leftX, rightX;  // face points 0 and 9 beside point 18 at (100, 100)
    bool shortLeft, shortRight;
  } cases[] = {
      {"both sides alike", 70, 140, false, false},
      {"left contour short", 70, 160, true, false},
      {"right contour short", 40, 130, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<MyPoint_tag> tmpl = templatePoints(), face(23 + 44, {-1, -1});
    // Scattered points, so that no two pairs give the same perpendicular.
    for (int i = 0; i < 23; ++i) face[i] = {50 + (i * 53) % 211, 40 + (i * 71) % 173};
    face[18] = {100, 100};
    face[0] = {c.leftX, 100};
    face[9] = {c.rightX, 100};
    std::vector<Pair> pairs;
    if (c.shortLeft) pairs.insert(pairs.end(), leftShort.begin(), leftShort.end());
    pairs.insert(pairs.end(), left.begin(), left.end());
    if (c.shortRight) pairs.insert(pairs.end(), rightShort.begin(), rightShort.end());
    pairs.insert(pairs.end(), right.begin(), right.end());
    int count = -1;
    SetBlushAffMathcPts(tmpl.data(), face.data(), 23, &count);
    ASSERT_EQ(count, static_cast<int>(2 * pairs.size()));
    for (size_t k = 0; k < pairs.size(); ++k) {
      const auto [i, j] = pairs[k];
      SCOPED_TRACE(testing::Message() << "pair (" << i << ", " << j << ")");
      for (const std::vector<MyPoint_tag>* set : {&tmpl, &face}) {
        MyPoint_tag f, s;
        ConstructPerpendicularPt((*set)[i], (*set)[j], &f, &s);
        const MyPoint_tag& gotF = (*set)[23 + 2 * k];
        const MyPoint_tag& gotS = (*set)[23 + 2 * k + 1];
        EXPECT_EQ(std::make_pair(gotF.x, gotF.y), std::make_pair(f.x, f.y));
        EXPECT_EQ(std::make_pair(gotS.x, gotS.y), std::make_pair(s.x, s.y));
      }
    }
  }
}

TEST(BlushFit, TooFewGivenPointsAppendNothing) {
  std::vector<MyPoint_tag> tmpl = templatePoints(), face = templatePoints();
  const std::vector<MyPoint_tag> before = face;
  int count = -1;
  SetBlushAffMathcPts(tmpl.data(), face.data(), 18, &count);
  EXPECT_EQ(count, 0);
  for (size_t i = 0; i < face.size(); ++i) EXPECT_EQ(face[i].x, before[i].x);
}

// The painter's road on a frontal face: 40 derived pairs, 63 in the fit,
// which finds the map from face pixels to template pixels.
TEST(BlushFit, FrontalFaceFitsTheTemplateMap) {
  std::vector<MyPoint_tag> tmpl = templatePoints(), face(23 + 44);
  for (int i = 0; i < 23; ++i) face[i] = {tmpl[i].x / 2 + 100, tmpl[i].y / 2 + 50};
  int count = 0;
  SetBlushAffMathcPts(tmpl.data(), face.data(), 23, &count);
  ASSERT_EQ(count, 40);
  MyMatrix2x3_tag forward{}, inverse{};
  ASSERT_TRUE(AffineMatrix2D(&forward, &inverse, face.data(), tmpl.data(), 23 + count));
  EXPECT_NEAR(forward.a, 2, 0.02);
  EXPECT_NEAR(forward.b, 0, 0.02);
  EXPECT_NEAR(forward.c, -200, 4);
  EXPECT_NEAR(forward.d, 0, 0.02);
  EXPECT_NEAR(forward.e, 2, 0.02);
  EXPECT_NEAR(forward.f, -100, 4);
}

TEST(BlushFit, AffineFitMatchesOpenCVLeastSquares) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> coord(0, 800), noise(-3, 3);
  const double m[6] = {1.3, -0.2, 15, 0.25, 0.9, -40};
  std::vector<MyPoint_tag> src, exact, noisy;
  for (int i = 0; i < 63; ++i) {
    const MyPoint_tag p{coord(rng), coord(rng)};
    src.push_back(p);
    // Integer images of an integer-friendly map for the exact case.
    exact.push_back({2 * p.x - p.y + 7, p.x + 3 * p.y - 11});
    noisy.push_back({static_cast<int>(std::lround(m[0] * p.x + m[1] * p.y + m[2])) + noise(rng),
                     static_cast<int>(std::lround(m[3] * p.x + m[4] * p.y + m[5])) + noise(rng)});
  }
  {
    MyMatrix2x3_tag f{}, inv{};
    ASSERT_TRUE(AffineMatrix2D(&f, &inv, src.data(), exact.data(), 63));
    const double want[6] = {2, -1, 7, 1, 3, -11};
    const double got[6] = {f.a, f.b, f.c, f.d, f.e, f.f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
    // The inverse undoes it.
    const double x = 123, y = 456, u = f.a * x + f.b * y + f.c, v = f.d * x + f.e * y + f.f;
    EXPECT_NEAR(inv.a * u + inv.b * v + inv.c, x, 1e-9);
    EXPECT_NEAR(inv.d * u + inv.e * v + inv.f, y, 1e-9);
  }
  MyMatrix2x3_tag f{}, inv{};
  ASSERT_TRUE(AffineMatrix2D(&f, &inv, src.data(), noisy.data(), 63));
  cv::Mat A = cv::Mat::zeros(126, 6, CV_64F), t(126, 1, CV_64F), p;
  for (int i = 0; i < 63; ++i) {
    A.at<double>(2 * i, 0) = src[i].x, A.at<double>(2 * i, 1) = src[i].y, A.at<double>(2 * i, 2) = 1;
    A.at<double>(2 * i + 1, 3) = src[i].x, A.at<double>(2 * i + 1, 4) = src[i].y, A.at<double>(2 * i + 1, 5) = 1;
    t.at<double>(2 * i) = noisy[i].x, t.at<double>(2 * i + 1) = noisy[i].y;
  }
  ASSERT_TRUE(cv::solve(A, t, p, cv::DECOMP_SVD));
  const double got[6] = {f.a, f.b, f.c, f.d, f.e, f.f};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], p.at<double>(i), 1e-8 * (1 + std::fabs(p.at<double>(i)))) << i;
}

TEST(BlushFit, CollinearSourcesFailAndLeaveTheMatrices) {
  const MyPoint_tag src[3] = {{0, 0}, {1, 1}, {2, 2}}, dst[3] = {{5, 1}, {7, 4}, {9, 2}};
  MyMatrix2x3_tag f{1, 2, 3, 4, 5, 6}, inv{6, 5, 4, 3, 2, 1};
  EXPECT_FALSE(AffineMatrix2D(&f, &inv, src, dst, 3));
  EXPECT_EQ(f.a, 1);
  EXPECT_EQ(f.f, 6);
  EXPECT_EQ(inv.a, 6);
  EXPECT_EQ(inv.f, 1);
}

// Off-integer points truncate toward zero, not round or floor: for (0, 0) and
// (10, 20) the midpoint is (5, 10), h = √500 / 6 and the bisector's unit
// vector (2, −1) / √5, so the points are (8.33, 8.33) above and
// (1.67, 11.67) below; shifted by (−10, −20) they are (−1.67, −11.67) and
// (−8.33, −8.33). A long pair shows the one sixth.
TEST(BlushFit, PerpendicularPointsTruncateTowardZero) {
  struct Case {
    MyPoint_tag a, b, first, second;
  } cases[] = {
      {{0, 0}, {10, 20}, {8, 8}, {1, 11}},
      {{10, 20}, {0, 0}, {8, 8}, {1, 11}},
      {{-10, -20}, {0, 0}, {-1, -11}, {-8, -8}},
      {{0, 0}, {0, 600}, {-100, 300}, {100, 300}},  // h = 600 / 6 exactly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.x << "," << c.a.y << " to " << c.b.x << "," << c.b.y);
    MyPoint_tag f{99, 99}, s{99, 99};
    ConstructPerpendicularPt(c.a, c.b, &f, &s);
    EXPECT_EQ(std::make_pair(f.x, f.y), std::make_pair(c.first.x, c.first.y));
    EXPECT_EQ(std::make_pair(s.x, s.y), std::make_pair(c.second.x, c.second.y));
  }
}
