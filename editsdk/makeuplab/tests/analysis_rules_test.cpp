// Small hand-computed cases of the face analysis rules: which landmarks feed
// each measurement, and the constants that turn them into boxes and sizes.
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/EyeIrisRadiusDetect.h"
#include "editsdk/makeuplab/FaceFeatureAdapter.h"
#include "editsdk/makeuplab/GLTexture.h"
#include "editsdk/makeuplab/InterFacePoint.h"
#include "editsdk/makeuplab/MakeUpTemplate.h"
#include "editsdk/makeuplab/PortraitUtility.h"
#include "editsdk/makeuplab/vertex-buffer.h"
#include "editsdk/testing/MakeUpGL.h"

using namespace QVMakeUpLab;

namespace {

using Pt = cv::Point_<float>;

std::vector<cv::Rect> g_crops;

int recordCrop(unsigned char*, int, int, ::MyPoint_tag left, ::MyPoint_tag right, ::MyPoint_tag top,
               ::MyPoint_tag bottom, int, int, int, int, ::MyPoint_tag*, int*, unsigned char*, cv::Mat&) {
  g_crops.emplace_back(left.x, top.y, right.x - left.x, bottom.y - top.y);
  return 258;  // no iris: the caller falls back to the landmarks
}

// Two level eyes on a 400 × 400 image; every rim point has its own height so
// a wrong landmark moves the crop.
std::vector<Pt> levelEyes() {
  std::vector<Pt> pts(106, Pt(0, 0));
  // Left eye: corners 52 and 55, lid middles 72 and 73, centre 104.
  pts[52] = {100, 200}, pts[55] = {140, 200}, pts[72] = {120, 190}, pts[73] = {120, 210};
  pts[53] = {110, 192}, pts[54] = {130, 193}, pts[56] = {130, 207}, pts[57] = {110, 206};
  pts[104] = {120, 200};
  // Right eye: corners 58 and 61, lid middles 75 and 76, centre 105.
  pts[58] = {240, 200}, pts[61] = {280, 200}, pts[75] = {260, 186}, pts[76] = {260, 214};
  pts[59] = {250, 189}, pts[60] = {270, 188}, pts[62] = {270, 208}, pts[63] = {250, 209};
  pts[105] = {260, 200};
  return pts;
}

}  // namespace

// Level eyes (tilt class 0), both under 50 px tall and 60 px wide: the crop
// is widened by a third of the width each side and by the height above and
// below the lid middles.
TEST(PupilCrop, CornersAndLidMiddlesOfEachEye) {
  struct Case {
    bool left;
    cv::Rect crop;
  } cases[] = {
      // 52..55 is 40 wide (margin 13), 72..73 is 20 tall.
      {true, {100 - 13, 190 - 20, 40 + 26, 20 + 40}},
      // 58..61 is 40 wide, 75..76 is 28 tall.
      {false, {240 - 13, 186 - 28, 40 + 26, 28 + 56}},
  };
  PortraitUtility_setDetectionForTests(&recordCrop);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left ? "left" : "right");
    std::vector<Pt> pts = levelEyes();
    FaceFeatureAdapter face;
    face.FacePP106Insert(pts.data());
    std::vector<unsigned char> image(400 * 400 * 4, 0);
    PupsEstLocation loc;
    g_crops.clear();
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(PortraitUtility().PupRelocation(&face, image.data(), 400, 400, loc, c.left));
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_crops.size(), 1u);
    EXPECT_EQ(g_crops[0], c.crop);
    // The fallback: the eye's centre and a quarter of its width.
    EXPECT_EQ(c.left ? loc.left_center : loc.right_center, c.left ? cv::Point(120, 200) : cv::Point(260, 200));
    EXPECT_FLOAT_EQ(c.left ? loc.left_radius : loc.right_radius, 10.0f);
  }
  PortraitUtility_setDetectionForTests(nullptr);
}

// An eye 40 times the template's gets the finest step, 1 texel. 16-bit
// indices name 65536 vertices: a 255 × 255 material (256 × 256 vertices)
// keeps that step, one texel more takes step 2.
TEST(EyeMaterialGrid, SixteenBitIndexLimit) {
  struct Case {
    int side;
    size_t vertices;
  } cases[] = {{255, 256u * 256u}, {256, 129u * 129u}};
  const int eyeL[9] = {104, 55, 54, 72, 53, 52, 57, 73, 56}, eyeR[9] = {105, 58, 59, 75, 60, 61, 62, 76, 63};
  std::vector<Pt> pts(106, Pt(600, 900));
  for (int i = 0; i < 9; ++i) {
    pts[eyeL[i]] = Pt(400, 600) + (std_eye_left_features[i] - Pt(431, 618)) * 40.0f;
    pts[eyeR[i]] = std_eye_right_features[i];
  }
  FaceFeatureAdapter face;
  face.FacePP106Insert(pts.data());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    InterFacePoint ifp;
    ifp.SetFaceInfo(&face, 1200, 1400);
    GLTexture material, other;
    material.setTextureValue(c.side, c.side, 1, false);
    other.setTextureValue(60, 40, 1, false);
    vertex_buffer_t* left = vertex_buffer_new("vVertex:3f,vTexCoord0:2f,vTexCoord1:2f");
    vertex_buffer_t* right = vertex_buffer_new("vVertex:3f,vTexCoord0:2f,vTexCoord1:2f");
    MeshParam l, r;
    l.vertex_buffer = left, l.texture = &material, l.left_top = Pt(330, 560);
    r.vertex_buffer = right, r.texture = &other, r.left_top = Pt(600, 560);
    EXPECT_TRUE(ifp.GetTriangleMeshEye(&l, &r, false).first);
    EXPECT_EQ(kalmora::mutest::meshVertices(left).size(), c.vertices);
    vertex_buffer_delete(left);
    vertex_buffer_delete(right);
  }
}

// The smoothing before the iris search keeps the integer part of the
// weighted mean: on a 3 × 3 crop the centre's taps are itself and its four
// neighbours (weights about 1 each), so one neighbour above that differs by
// d moves the centre by 0.2 d, truncated.
TEST(IrisSmoothing, WeightedMeanIsTruncated) {
  struct Case {
    unsigned char rest, above;
    unsigned char expected;
  } cases[] = {
      {0, 3, 0},   // 0.6
      {0, 4, 0},   // 0.8
      {0, 8, 1},   // 1.6
      {10, 8, 9},  // 9.6
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> src(9, c.rest), out(9, 0);
    src[1] = c.above;
    bilaterFiterlib(src.data(), out.data(), 3, 3, 3, 200, 200);
    EXPECT_EQ(out[4], c.expected) << int(c.rest) << " under " << int(c.above);
  }
}
