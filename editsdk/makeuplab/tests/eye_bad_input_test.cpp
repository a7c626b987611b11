// Pupil relocation and the crop-level iris detection on faces a caller gets
// wrong: eyes at and past the image's edges, collapsed or huge eyes, images
// of a pixel, and crops of no size. Failure leaves the record alone; success
// gives a finite circle of at least a fifth of the eye.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/EyeEdgeHelper.h"
#include "editsdk/makeuplab/PortraitUtility.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"

using namespace QVMakeUpLab;
using namespace makeuptest;

namespace {

using Pts = std::vector<cv::Point_<float>>;

FaceFeatureAdapter adapterOf(Pts points) {
  FaceFeatureAdapter face;
  face.FacePP106Insert(points.data());
  return face;
}

// A light image with a dark iris under each eye's centre landmark.
std::vector<unsigned char> eyesImage(const Pts& pts, int w, int h) {
  cv::Mat m(h, w, CV_8UC4, cv::Scalar(200, 190, 180, 255));
  const FaceFeatureAdapter face = adapterOf(pts);
  for (const cv::Point_<float>* eye : {face.eye_left, face.eye_right}) {
    const float E = Distance(eye[1], eye[5]);
    cv::circle(m, cv::Point(cvRound(eye[0].x), cvRound(eye[0].y)), std::max(1, cvRound(0.22 * E)),
               cv::Scalar(40, 40, 40, 255), cv::FILLED);
  }
  return std::vector<unsigned char>(m.datastart, m.dataend);
}

struct Placement {
  const char* what;
  Pts points;
  int width, height;
  int succeeds;  // 1 both eyes, 0 neither, -1 as the clamped rectangle allows
};

std::vector<Placement> placements() {
  const Pts level = templateFace(0.5f);
  auto moved = [&](float dx, float dy) {
    Pts p = level;
    for (auto& q : p) q += cv::Point_<float>(dx, dy);
    return p;
  };
  Pts collapsed = level;
  for (auto& q : collapsed) q = {200, 200};
  Pts flat = level;  // every eye point on one row
  for (int k : {52, 53, 54, 55, 56, 57, 72, 73, 74, 104, 58, 59, 60, 61, 62, 63, 75, 76, 77, 105}) flat[k].y = 200;
  return {
      {"inside", level, 520, 520, 1},
      {"eyes past the left edge", moved(-200, 0), 520, 520, -1},
      {"eyes past the right edge", moved(260, 0), 520, 520, -1},
      {"eyes past the top edge", moved(0, -200), 520, 520, -1},
      {"eyes at the bottom edge", moved(0, -60), 520, 240, -1},
      {"wholly outside", moved(2000, 2000), 520, 520, 0},
      {"wholly outside, negative", moved(-3000, -3000), 520, 520, 0},
      {"collapsed to a point", collapsed, 520, 520, 0},
      {"flat eyes", flat, 520, 520, 0},
      {"tiny eyes", templateFace(0.06f, 20, 20), 80, 80, 1},
      {"eyes larger than the image", templateFace(4.0f, -1200, -1000), 300, 300, -1},
      {"1 x 1 image", level, 1, 1, 0},
      {"2 x 2 image", templateFace(0.001f), 2, 2, 0},
  };
}

class EyeBadInput : public ::testing::Test {
 protected:
  void TearDown() override { PortraitUtility_setDetectionForTests(nullptr); }
};

TEST_F(EyeBadInput, RelocationFailsCleanlyOrGivesAPlausibleCircle) {
  PortraitUtility_setDetectionForTests(nullptr);
  for (const Placement& p : placements()) {
    SCOPED_TRACE(p.what);
    std::vector<unsigned char> image = eyesImage(p.points, p.width, p.height);
    FaceFeatureAdapter face = adapterOf(p.points);
    for (bool left : {true, false}) {
      SCOPED_TRACE(left ? "left" : "right");
      PupsEstLocation loc;
      loc.left_center = loc.right_center = {-7, -7};
      loc.left_radius = loc.right_radius = -7;
      ::testing::internal::CaptureStdout();
      ::testing::internal::CaptureStderr();
      const bool ok = PortraitUtility().PupRelocation(&face, image.data(), p.width, p.height, loc, left);
      ::testing::internal::GetCapturedStdout();
      const std::string err = ::testing::internal::GetCapturedStderr();
      // The other eye's entries are never touched.
      EXPECT_EQ(left ? loc.right_center : loc.left_center, cv::Point(-7, -7));
      EXPECT_EQ(left ? loc.right_radius : loc.left_radius, -7);
      if (p.succeeds >= 0) {
        EXPECT_EQ(ok, p.succeeds == 1);
      }
      const cv::Point centre = left ? loc.left_center : loc.right_center;
      const float radius = left ? loc.left_radius : loc.right_radius;
      if (!ok) {
        EXPECT_EQ(err, "QVMakeUpLab::ERROR - PupRelocation - features may invalid.\n");
        EXPECT_EQ(centre, cv::Point(-7, -7));
        EXPECT_EQ(radius, -7);
        continue;
      }
      const cv::Point_<float>* eye = left ? face.eye_left : face.eye_right;
      const float E = Distance(eye[1], eye[5]);
      EXPECT_TRUE(std::isfinite(radius));
      EXPECT_GE(radius, static_cast<float>(0.2 * E) - 1e-4f);
      EXPECT_NE(centre, cv::Point(-7, -7));
      // Stateless: the same call again gives the same circle.
      PupsEstLocation again = loc;
      ::testing::internal::CaptureStdout();
      EXPECT_TRUE(PortraitUtility().PupRelocation(&face, image.data(), p.width, p.height, again, left));
      ::testing::internal::GetCapturedStdout();
      EXPECT_EQ(left ? again.left_center : again.right_center, centre);
      EXPECT_EQ(left ? again.left_radius : again.right_radius, radius);
    }
  }
}

// Where the eye lies wholly inside, the drawn iris is found near its centre;
// an eye too small to search takes the landmark and a quarter of the eye.
TEST_F(EyeBadInput, InsideTheIrisIsFoundAndTinyEyesFallBack) {
  PortraitUtility_setDetectionForTests(nullptr);
  for (const Placement& p : placements()) {
    const std::string what = p.what;
    if (what != "inside" && what != "tiny eyes") continue;
    SCOPED_TRACE(what);
    std::vector<unsigned char> image = eyesImage(p.points, p.width, p.height);
    FaceFeatureAdapter face = adapterOf(p.points);
    PupsEstLocation loc;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(PortraitUtility().PupRelocation(&face, image.data(), p.width, p.height, loc, true));
    ::testing::internal::GetCapturedStdout();
    const float E = Distance(face.eye_left[1], face.eye_left[5]);
    const cv::Point2f c(static_cast<float>(loc.left_center.x), static_cast<float>(loc.left_center.y));
    if (what == "inside") {
      EXPECT_LT(cv::norm(c - face.eye_left[0]), 0.15 * E);
    } else {
      EXPECT_EQ(loc.left_center, cv::Point(static_cast<int>(std::lrint(face.eye_left[0].x)),
                                           static_cast<int>(std::lrint(face.eye_left[0].y))));
      EXPECT_FLOAT_EQ(loc.left_radius, static_cast<float>(0.25 * E));
    }
  }
}

// The crop-level detection on crops of no size, of at most 10 pixels, and
// of rectangles reaching past the image (which the relocation never passes,
// as it clamps them): never read outside, radius 0 for the small ones.
TEST_F(EyeBadInput, CropsOfNoSizeAndPastTheImage) {
  const int W = 60, H = 40;
  std::vector<unsigned char> rgba(W * H * 4, 180);
  const struct {
    const char* what;
    int x, y, w, h;
    bool searched;
  } cases[] = {
      {"empty", 10, 10, 0, 0, false},
      {"negative", 10, 10, -5, -3, false},
      {"one pixel", 10, 10, 1, 1, false},
      {"ten wide", 10, 10, 10, 20, false},
      {"ten high", 10, 10, 20, 10, false},
      {"eleven square", 10, 10, 11, 11, true},
      {"past the bottom right", 45, 30, 30, 25, true},
      {"past the top left", -15, -12, 30, 25, true},
      {"wholly outside", 200, 200, 30, 25, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t n = static_cast<size_t>(std::max(c.w, 0)) * static_cast<size_t>(std::max(c.h, 0));
    std::vector<unsigned char> iris(std::max<size_t>(n, 1), 9);
    cv::Mat eyeMask(std::max(c.h, 1), std::max(c.w, 1), CV_8UC1, cv::Scalar(0));
    ::MyPoint_tag centre{5, 5};
    int radius = 10;
    const int code = ELDDetection(rgba.data(), W, H, {c.x, c.y}, {c.x + c.w, c.y}, {c.x, c.y}, {c.x, c.y + c.h},
                                  c.w, c.h, 0, 1, &centre, &radius, iris.data(), eyeMask);
    if (!c.searched) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(radius, 0);
      EXPECT_EQ(iris[0], 9) << "the iris mask is not written";
    } else if (c.x >= 0 && c.y >= 0 && c.x + c.w <= W && c.y + c.h <= H) {
      // A uniform crop holds no dark region.
      EXPECT_EQ(code, 257);
    } else {
      // The part outside reads as black, which may pass for an iris; a found
      // one lies in the crop.
      EXPECT_TRUE(code == 0 || code == 257 || code == 258) << code;
      if (code == 0) {
        EXPECT_GE(radius, 2);
        EXPECT_TRUE(centre.x >= 0 && centre.x < c.w && centre.y >= 0 && centre.y < c.h);
      }
    }
  }
}

}  // namespace
