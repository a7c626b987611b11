// Pupil relocation: the eye rectangle, what is kept of the crop-level
// detections, and the whole chain on the test photos' eyes beside iris
// circles marked by hand.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/persistence.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/EyeEdgeHelper.h"
#include "editsdk/makeuplab/EyeIrisRadiusDetect.h"
#include "editsdk/makeuplab/PortraitUtility.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"
#include "platform/gl/testing/GLTestHarness.h"

using namespace QVMakeUpLab;
using namespace makeuptest;

namespace {

// What the last crop-level detections saw and answered.
struct Seen {
  cv::Rect rect;
  cv::Mat eyeMask, irisMask;
  int code = -1, radius = 0;
  ::MyPoint_tag centre{0, 0};
  int calls = 0;
};
Seen g_seen;

int recordingDetection(unsigned char* rgba, int rowLength, int imageHeight, ::MyPoint_tag left, ::MyPoint_tag right,
                       ::MyPoint_tag top, ::MyPoint_tag bottom, int w, int h, int tilt, int cropMode,
                       ::MyPoint_tag* centre, int* radius, unsigned char* irisMask, cv::Mat& eyeMask) {
  g_seen.rect = cv::Rect(left.x, top.y, w, h);
  g_seen.eyeMask = eyeMask.clone();
  g_seen.code = ELDDetection(rgba, rowLength, imageHeight, left, right, top, bottom, w, h, tilt, cropMode, centre,
                             radius, irisMask, eyeMask);
  g_seen.irisMask = cv::Mat(h, w, CV_8UC1, irisMask).clone();
  g_seen.radius = *radius;
  g_seen.centre = *centre;
  ++g_seen.calls;
  return g_seen.code;
}

struct Marked {
  cv::Point2d centre;
  double radius;
};

// testdata/faces/<name>_iris.json: the image-left eye, then the right one.
std::vector<Marked> markedIrises(const std::string& name) {
  std::vector<Marked> out;
  cv::FileStorage fs(std::string(KALMORA_TESTDATA) + "/faces/" + name + "_iris.json",
                     cv::FileStorage::READ | cv::FileStorage::FORMAT_JSON);
  for (const char* eye : {"left", "right"}) {
    const cv::FileNode n = fs[eye];
    out.push_back({{n["centre"][0].real(), n["centre"][1].real()}, n["radius"].real()});
  }
  return out;
}

FaceFeatureAdapter adapterOf(std::vector<cv::Point_<float>> points) {
  FaceFeatureAdapter face;
  face.FacePP106Insert(points.data());
  return face;
}

// The eye rectangle (white) with some surroundings, enlarged twice over:
// above as photographed with the found circle (green) and the marked one
// (cyan), below with the eroded eye mask shading the outside blue and the
// iris mask red.
cv::Mat eyeOverlay(const RGBAImage& photo, const Seen& seen, cv::Point found, float radius, const Marked& marked) {
  const int pad = std::max(6, seen.rect.width / 4);
  const cv::Rect view =
      cv::Rect(seen.rect.x - pad, seen.rect.y - pad, seen.rect.width + 2 * pad, seen.rect.height + 2 * pad) &
      cv::Rect(0, 0, photo.width, photo.height);
  const int zoom = std::max(4, 400 / view.width);
  cv::Mat rgba(photo.height, photo.width, CV_8UC4, const_cast<uint8_t*>(photo.pixels.data())), plain;
  cv::cvtColor(rgba(view), plain, cv::COLOR_RGBA2BGR);
  cv::Mat masks = plain.clone();
  for (int y = 0; y < seen.rect.height; ++y)
    for (int x = 0; x < seen.rect.width; ++x) {
      cv::Vec3b& p = masks.at<cv::Vec3b>(y + seen.rect.y - view.y, x + seen.rect.x - view.x);
      const bool iris = !seen.irisMask.empty() && seen.irisMask.at<uint8_t>(y, x);
      const cv::Vec3d tint = iris ? cv::Vec3d(0, 0, 255) : cv::Vec3d(200, 60, 0);
      const double share = iris ? 0.45 : 0.6 * seen.eyeMask.at<uint8_t>(y, x) / 255.0;
      for (int c = 0; c < 3; ++c) p[c] = cv::saturate_cast<uint8_t>(p[c] * (1 - share) + tint[c] * share);
    }
  cv::Mat top, bottom;
  cv::resize(plain, top, cv::Size(), zoom, zoom, cv::INTER_NEAREST);
  cv::resize(masks, bottom, cv::Size(), zoom, zoom, cv::INTER_NEAREST);
  auto at = [&](double x, double y) {
    return cv::Point(static_cast<int>((x - view.x + 0.5) * zoom), static_cast<int>((y - view.y + 0.5) * zoom));
  };
  for (cv::Mat* m : {&top, &bottom}) {
    cv::rectangle(*m, cv::Rect((seen.rect.x - view.x) * zoom, (seen.rect.y - view.y) * zoom, seen.rect.width * zoom,
                               seen.rect.height * zoom),
                  cv::Scalar(255, 255, 255), 1);
    cv::circle(*m, at(marked.centre.x, marked.centre.y), static_cast<int>(marked.radius * zoom),
               cv::Scalar(255, 255, 0), 2, cv::LINE_AA);
    cv::circle(*m, at(found.x, found.y), static_cast<int>(radius * zoom), cv::Scalar(0, 220, 0), 2, cv::LINE_AA);
    cv::drawMarker(*m, at(found.x, found.y), cv::Scalar(0, 220, 0), cv::MARKER_CROSS, zoom * 2, 2);
  }
  cv::Mat both;
  cv::vconcat(top, bottom, both);
  cv::copyMakeBorder(both, both, 2, 2, 2, 2, cv::BORDER_CONSTANT, cv::Scalar(40, 40, 40));
  return both;
}

class PupRelocationTest : public ::testing::Test {
 protected:
  void TearDown() override { PortraitUtility_setDetectionForTests(nullptr); }
};

}  // namespace

// The three photos: the eyes of the 512-pixel astronaut, the same face in the
// edit screen's 1100 × 1500 crop, and messi5's few-pixel eyes, whose crops
// are too small to search (≤ 10 px) so the landmark fallback stands.
TEST_F(PupRelocationTest, RealEyesBesideHandMarkedIrises) {
  const RGBAImage astronaut = photo();
  const RGBAImage messi = kalmora::mutest::loadImage(photoPath("messi5.jpg"));
  const std::vector<cv::Point_<float>> astronautPts = testFaceLandmarks("astronaut");
  const std::vector<cv::Point_<float>> messiPts = testFaceLandmarks("messi5");
  if (!astronaut.width || !messi.width) GTEST_SKIP() << "test photos come with scripts/setup";
  ASSERT_EQ(astronautPts.size(), 106u);
  ASSERT_EQ(messiPts.size(), 106u);

  // The crop's pixel (x, y) shows the photo's ((x + 0.5) / s − 0.5 + 100, …).
  const double sx = 1100.0 / 246, sy = 1500.0 / 335;
  auto toCrop = [&](double x, double y) { return cv::Point2d((x - 100 + 0.5) * sx - 0.5, (y + 0.5) * sy - 0.5); };
  std::vector<cv::Point_<float>> cropPts;
  for (const auto& p : astronautPts) {
    const cv::Point2d q = toCrop(p.x, p.y);
    cropPts.emplace_back(static_cast<float>(q.x), static_cast<float>(q.y));
  }
  std::vector<Marked> cropMarks = markedIrises("astronaut");
  for (Marked& m : cropMarks) m = {toCrop(m.centre.x, m.centre.y), m.radius * (sx + sy) / 2};

  struct Photo {
    const char* name;
    RGBAImage image;
    std::vector<cv::Point_<float>> points;
    std::vector<Marked> marks;
    bool small;
  } photos[] = {
      {"astronaut", astronaut, astronautPts, markedIrises("astronaut"), false},
      {"astronaut_1100x1500", oneInchCrop(astronaut), cropPts, cropMarks, false},
      {"messi5", messi, messiPts, markedIrises("messi5"), true},
  };
  PortraitUtility_setDetectionForTests(&recordingDetection);
  for (Photo& p : photos) {
    SCOPED_TRACE(p.name);
    FaceFeatureAdapter face = adapterOf(p.points);
    PortraitUtility utility;
    PupsEstLocation loc;
    std::vector<cv::Mat> panels;
    for (bool left : {true, false}) {
      g_seen = Seen();
      ASSERT_TRUE(utility.PupRelocation(&face, p.image.pixels.data(), p.image.width, p.image.height, loc, left));
      const cv::Point found = left ? loc.left_center : loc.right_center;
      const float radius = left ? loc.left_radius : loc.right_radius;
      const Marked& mark = p.marks[left ? 0 : 1];
      const float E = left ? Distance(face.eye_left[1], face.eye_left[5]) : Distance(face.eye_right[1], face.eye_right[5]);
      const double off = std::hypot(found.x - mark.centre.x, found.y - mark.centre.y);
      std::printf("%s %s eye: crop %dx%d, detection %d (radius %d, %d calls); found (%d, %d) r %.2f; marked (%.1f, %.1f) "
                  "r %.2f; centre off by %.2f px; eye width %.1f\n",
                  p.name, left ? "left" : "right", g_seen.rect.width, g_seen.rect.height, g_seen.code, g_seen.radius,
                  g_seen.calls, found.x, found.y, radius, mark.centre.x, mark.centre.y, mark.radius, off, E);
      if (p.small) {
        // ELDDetection answers 0 with radius 0 for a crop this small; the
        // landmark and a quarter of the eye's width stand in.
        EXPECT_LE(std::min(g_seen.rect.width, g_seen.rect.height), 10);
        const cv::Point_<float> pupil = left ? face.eye_left[0] : face.eye_right[0];
        EXPECT_EQ(found.x, static_cast<int>(std::lrint(pupil.x)));
        EXPECT_EQ(found.y, static_cast<int>(std::lrint(pupil.y)));
        EXPECT_FLOAT_EQ(radius, static_cast<float>(0.25 * E));
      } else if (p.image.width == 512) {
        // At 512 pixels the iris (r ≈ 3.6) is below the search's smallest
        // radius (4 + 3 = 7): 7 × 1.15 exceeds 0.4 E, so the repeats change
        // nothing and the caller takes the landmark fallback. The centre
        // still lies inside the marked iris.
        EXPECT_EQ(g_seen.calls, 3);
        EXPECT_FLOAT_EQ(radius, static_cast<float>(7 * 1.15));
        EXPECT_GT(radius, 0.4 * E);
        EXPECT_LT(off, mark.radius);
      } else {
        // The edit screen's crop: centre within a quarter of the marked
        // radius of the mark (0.22 left, 0.12 right), radius within a
        // quarter of the marked one (+11 %, +22 %).
        EXPECT_NEAR(radius, mark.radius, 0.25 * mark.radius);
        EXPECT_LT(off, 0.25 * mark.radius);
        EXPECT_LE(radius, 0.4 * E);
      }
      panels.push_back(eyeOverlay(p.image, g_seen, found, radius, mark));
    }
    cv::Mat row;
    cv::resize(panels[1], panels[1], cv::Size(panels[1].cols * panels[0].rows / panels[1].rows, panels[0].rows));
    cv::hconcat(panels, row);
    cv::imwrite(kalmora::gltest::outputPath("makeup_analysis/pupil_" + std::string(p.name) + ".png"), row);
  }
}

// Margins and new top and bottom per tilt class and eye size; corners at
// (100, 200) and (100 + dx, 200 + tiltRise), lids at 200 ∓ dy / 2.
TEST(PupilRectangle, MarginsFollowTheTiltAndTheEyeSize) {
  struct Case {
    const char* what;
    ::MyPoint_tag c1, c2;  // the pupil landmarks that give the tilt class
    int dx, dy, rise;
    int tilt, left, right, top, bottom;
  } cases[] = {
      // A level 40 × 12 eye: margin 40 / 3 = 13, 12 above and below.
      {"level, small", {110, 200}, {300, 200}, 40, 12, 0, 0, 87, 153, 182, 218},
      {"level, dx 60", {110, 200}, {300, 200}, 60, 12, 0, 0, 88, 172, 182, 218},
      // 50 tall is already the middle band: a fifth aside, half above.
      {"level, dy 50", {110, 200}, {300, 200}, 40, 50, 0, 0, 92, 148, 150, 275},
      {"level, dy 60", {110, 200}, {300, 200}, 40, 60, 0, 0, 92, 148, 140, 290},
      {"level, dy 150", {110, 200}, {300, 200}, 40, 150, 0, 0, 92, 148, 95, 350},
      // Class 4 (45° one way): the corners' rise is the height.
      {"tilt 4, small", {100, 100}, {200, 0}, 40, 12, -20, 4, 90, 150, 160, 220},
      {"tilt 4, rise 60", {100, 100}, {200, 0}, 100, 12, -60, 4, 80, 220, 120, 220},
      {"tilt 4, rise 150", {100, 100}, {200, 0}, 100, 12, -150, 4, 80, 220, 20, 230},
      // Class 3 (57°) rises as class 4 does.
      {"tilt 3, small", {100, 100}, {164, 0}, 40, 12, -20, 3, 90, 150, 160, 220},
      // Class 1 (135°, the other way).
      {"tilt 1, small", {100, 0}, {200, 100}, 40, 12, 20, 1, 90, 150, 180, 240},
      {"tilt 1, rise 60", {100, 0}, {200, 100}, 100, 12, 60, 1, 80, 220, 180, 280},
      // Class 2 (110°) rises as class 1 does.
      {"tilt 2, small", {100, 0}, {136, 100}, 40, 12, 20, 2, 90, 150, 180, 240},
  };
  for (const Case& c : cases) {
    ::MyPoint_tag p1{100, 200}, p3{100 + c.dx, 200 + c.rise}, p2{100 + c.dx / 2, 200 - c.dy / 2},
        p4{100 + c.dx / 2, 200 + c.dy / 2};
    ::MyPoint_tag c1 = c.c1, c2 = c.c2;
    int tilt = -1, w = 0, h = 0;
    float angle = 0;
    EXPECT_EQ(PupilBeautyEyeRectCalc(tilt, w, h, p1, p2, p3, p4, c1, c2, 1000, 1000, angle), 1);
    EXPECT_EQ(tilt, c.tilt) << c.what;
    EXPECT_EQ(p1.x, c.left) << c.what;
    EXPECT_EQ(p3.x, c.right) << c.what;
    EXPECT_EQ(p2.y, c.top) << c.what;
    EXPECT_EQ(p4.y, c.bottom) << c.what;
    EXPECT_EQ(w, c.right - c.left) << c.what;
    EXPECT_EQ(h, c.bottom - c.top) << c.what;
  }
  // Kept inside the image: column 0 and width − 1, row 0 and height − 1.
  ::MyPoint_tag p1{5, 10}, p2{25, 4}, p3{45, 10}, p4{25, 16}, c1{20, 10}, c2{200, 10};
  int tilt, w, h;
  float angle;
  PupilBeautyEyeRectCalc(tilt, w, h, p1, p2, p3, p4, c1, c2, 50, 20, angle);
  EXPECT_EQ(p1.x, 0);
  EXPECT_EQ(p3.x, 49);
  EXPECT_EQ(p2.y, 0);
  EXPECT_EQ(p4.y, 19);
}

namespace {

// A scripted crop-level detection: one answer per call, with what it was
// handed.
struct Answer {
  int code, radius;
  ::MyPoint_tag centre;
};
std::vector<Answer> g_script;
struct Call {
  cv::Rect rect;
  int radiusIn, cropMode;
  cv::Mat eyeMask;
};
std::vector<Call> g_calls;

int scriptedDetection(unsigned char*, int, int, ::MyPoint_tag left, ::MyPoint_tag right, ::MyPoint_tag top,
                      ::MyPoint_tag bottom, int w, int h, int, int cropMode, ::MyPoint_tag* centre, int* radius,
                      unsigned char*, cv::Mat& eyeMask) {
  g_calls.push_back({cv::Rect(left.x, top.y, right.x - left.x, bottom.y - top.y), *radius, cropMode, eyeMask.clone()});
  EXPECT_EQ(right.x - left.x, w);
  EXPECT_EQ(bottom.y - top.y, h);
  const Answer a = g_script.at(g_calls.size() - 1);
  *centre = a.centre;
  *radius = a.radius;
  return a.code;
}

// The template face with a right eye 16 px wide (a fifth is 3.2, so a
// radius of 3 × 1.15 is kept as it is), on a 400 × 400 image.
class PupScriptTest : public PupRelocationTest {
 protected:
  void SetUp() override {
    g_script.clear();
    g_calls.clear();
    PortraitUtility_setDetectionForTests(&scriptedDetection);
    face = adapterOf(templateFace(1.0f));
    face = adapterOf(templateFace(16.0f / eyeWidth(false), 20, 20));
    image.assign(400 * 400 * 4, 0);
  }
  float eyeWidth(bool left) const {
    return left ? Distance(face.eye_left[1], face.eye_left[5]) : Distance(face.eye_right[1], face.eye_right[5]);
  }
  bool run(bool left, std::string* printed = nullptr) {
    ::testing::internal::CaptureStdout();
    const bool ok = PortraitUtility().PupRelocation(&face, image.data(), 400, 400, loc, left);
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (printed) *printed = out;
    return ok;
  }
  FaceFeatureAdapter face;
  std::vector<unsigned char> image;
  PupsEstLocation loc;
};

}  // namespace

TEST_F(PupScriptTest, WhatIsKeptOfTheDetections) {
  const float E = eyeWidth(false);
  ASSERT_GT(0.2 * E, 2.9);
  ASSERT_LT(0.2 * E, 3.45);
  const cv::Point fallback(static_cast<int>(std::lrint(face.eye_right[0].x)), static_cast<int>(std::lrint(face.eye_right[0].y)));
  struct Case {
    const char* what;
    std::vector<Answer> script;
    int calls;
    std::string printed;
    bool fromFallback;
    cv::Point offset;  // of the kept answer, in the crop
    float radius;
  } cases[] = {
      {"radius 3 is kept × 1.15", {{0, 3, {5, 6}}}, 1, "", false, {5, 6}, static_cast<float>(3 * 1.15)},
      {"radius 2 is refused", {{0, 2, {5, 6}}}, 1, "", true, {}, static_cast<float>(0.25 * E)},
      {"no dark region", {{257, 9, {5, 6}}}, 1, "", true, {}, static_cast<float>(0.25 * E)},
      {"no iris", {{258, 9, {5, 6}}}, 1, "", true, {}, static_cast<float>(0.25 * E)},
      // Too wide for the eye: asked twice more; the same answer stands.
      {"too wide, three times",
       {{0, 10, {5, 6}}, {0, 10, {5, 6}}, {0, 10, {5, 6}}},
       3,
       "PUP detect again 1.\nPUP detect again 2.\n",
       false,
       {5, 6},
       static_cast<float>(10 * 1.15)},
      {"too wide, then narrower", {{0, 10, {5, 6}}, {0, 4, {7, 2}}}, 2, "PUP detect again 1.\n", false, {7, 2},
       static_cast<float>(4 * 1.15)},
      {"too wide, then failed: the fallback", {{0, 10, {5, 6}}, {258, 0, {}}}, 2, "PUP detect again 1.\n", true, {},
       static_cast<float>(0.25 * E)},
      {"too wide twice, then failed: the second stands",
       {{0, 10, {5, 6}}, {0, 9, {8, 1}}, {257, 0, {}}},
       3,
       "PUP detect again 1.\nPUP detect again 2.\n",
       false,
       {8, 1},
       static_cast<float>(9 * 1.15)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_script = c.script;
    g_calls.clear();
    loc = PupsEstLocation();
    std::string printed;
    ASSERT_TRUE(run(false, &printed));
    ASSERT_EQ(static_cast<int>(g_calls.size()), c.calls);
    EXPECT_EQ(printed, c.printed);
    const cv::Rect rect = g_calls[0].rect;
    const cv::Point expected = c.fromFallback ? fallback : cv::Point(rect.x, rect.y) + c.offset;
    EXPECT_EQ(loc.right_center, expected);
    EXPECT_FLOAT_EQ(loc.right_radius, c.radius);
    // The left eye's record is left alone.
    EXPECT_EQ(loc.left_center, cv::Point(0, 0));
    for (const Call& call : g_calls) {
      EXPECT_EQ(call.radiusIn, 10);
      EXPECT_EQ(call.cropMode, 2);
      EXPECT_EQ(call.rect, rect);
    }
  }
}

TEST_F(PupScriptTest, LeftEyeIsQuietAndSmallRadiiAreRaised) {
  const float E = eyeWidth(true);
  g_script = {{0, 10, {5, 6}}, {0, 10, {5, 6}}, {0, 10, {5, 6}}};
  std::string printed;
  ASSERT_TRUE(run(true, &printed));
  EXPECT_EQ(printed, "");
  EXPECT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[0].cropMode, 1);
  EXPECT_FLOAT_EQ(loc.left_radius, static_cast<float>(10 * 1.15));

  // On a larger face 3 × 1.15 is below a fifth of the eye's width.
  face = adapterOf(templateFace(0.3f, 20, 20));
  g_script = {{0, 3, {5, 6}}};
  g_calls.clear();
  ASSERT_TRUE(run(true));
  EXPECT_FLOAT_EQ(loc.left_radius, static_cast<float>(0.2 * eyeWidth(true)));
  (void)E;
}

// The eye mask handed on: the rectangle's size, 255 outside the eye contour
// (widened by about E / 30), 0 inside.
TEST_F(PupScriptTest, EyeMaskCoversTheRectangle) {
  face = adapterOf(templateFace(0.3f, 20, 20));
  g_script = {{258, 0, {}}};
  ASSERT_TRUE(run(true));
  const Call& call = g_calls.at(0);
  ASSERT_EQ(call.eyeMask.rows, call.rect.height);
  ASSERT_EQ(call.eyeMask.cols, call.rect.width);
  EXPECT_EQ(call.eyeMask.at<uint8_t>(0, 0), 255);
  EXPECT_EQ(call.eyeMask.at<uint8_t>(call.rect.height - 1, call.rect.width - 1), 255);
  const cv::Point centre = cv::Point(face.eye_left[0]) - call.rect.tl();
  EXPECT_EQ(call.eyeMask.at<uint8_t>(centre), 0);
  // Widened: the inner corner's own pixel is inside.
  const cv::Point corner = cv::Point(face.eye_left[1]) - call.rect.tl();
  EXPECT_EQ(call.eyeMask.at<uint8_t>(corner), 0);
}

// The mask handed on is the contour (0 inside, 255 outside) eroded by a
// square of side int(2 · 4E/120 + 1): for an eye 70 px wide a radius of 2.33
// and a side of 5, widening the inside by 2 px each way.
TEST_F(PupScriptTest, EyeMaskIsWidenedByAThirtiethOfTheEye) {
  face = adapterOf(templateFace(1.0f));
  face = adapterOf(templateFace(70.0f / eyeWidth(true), 20, 20));
  const float E = eyeWidth(true);
  const int side = static_cast<int>(2 * (4 * E / 120) + 1);
  ASSERT_EQ(side, 5);
  g_script = {{258, 0, {}}};
  ASSERT_TRUE(run(true));
  const Call& call = g_calls.at(0);
  cv::Mat contour(call.rect.size(), CV_8UC1, cv::Scalar(255));
  std::vector<std::vector<cv::Point>> polygon(1);
  for (int i = 1; i < 9; ++i)
    polygon[0].push_back(cv::Point(static_cast<int>(face.eye_left[i].x) - call.rect.x,
                                   static_cast<int>(face.eye_left[i].y) - call.rect.y));
  cv::drawContours(contour, polygon, -1, cv::Scalar(0), -1, cv::LINE_AA);
  cv::Mat expected;
  cv::erode(contour, expected, cv::Mat::ones(side, side, CV_8UC1), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
            cv::morphologyDefaultBorderValue());
  ASSERT_EQ(call.eyeMask.size(), expected.size());
  EXPECT_EQ(cv::countNonZero(call.eyeMask != expected), 0);
}

// Both eyes' rectangles are made for either eye; an empty left one fails
// the right eye too, with the error line and the record untouched.
TEST_F(PupScriptTest, EmptyRectangleFailsWithTheErrorLine) {
  std::vector<cv::Point_<float>> pts = templateFace(16.0f / eyeWidth(false), 20, 20);
  for (int k : {52, 53, 54, 55, 56, 57, 72, 73, 74, 104}) pts[k] = {-80.0f, pts[k].y};
  face = adapterOf(pts);
  loc.right_center = {7, 7};
  loc.right_radius = 7;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(run(false));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "QVMakeUpLab::ERROR - PupRelocation - features may invalid.\n");
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(loc.right_center, cv::Point(7, 7));
  EXPECT_EQ(loc.right_radius, 7);
}
