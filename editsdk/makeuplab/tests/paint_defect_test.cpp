// The head mesh, the defect-region mask, defect removal and the real-time
// blush with face shadow, against hand-worked cases and the CPU references
// of the store programs.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/MakeUpDefect.h"
#include "editsdk/makeuplab/MakeUpPipelineParts.h"
#include "editsdk/makeuplab/MakeUpTemplate.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"
#include "editsdk/testing/ShaderReference.h"

using namespace QVMakeUpLab;
using namespace makeuptest;
namespace mt = kalmora::mutest;

namespace {

// Owns one vertex buffer for the length of a test. The format must suit the last argument of
// BuildFaceMeshHead: with true the mesh carries image coordinates in tex0 and material coordinates
// in tex1, with false the material coordinates go to tex0, so those callers pass a format without
// tex1. The destructor frees vb, so keep a Mesh as a local and hand out the pointer instead of
// copying the struct.
struct Mesh {
  vertex_buffer_t* vb;
  explicit Mesh(const char* format = "vVertex:3f,vTexCoord0:2f,vTexCoord1:2f") : vb(vertex_buffer_new(format)) {}
  ~Mesh() { vertex_buffer_delete(vb); }
};

// Vertex i's image pixel, back from its clip position.
cv::Point2f pixelOf(const mt::MeshVertex& v, float W, float H) {
  // Clip -1..1 maps to 0..W and 0..H with no flip: clip y -1 is the image's top row. With W = 600,
  // clip x 0 gives pixel 300.
  return {(v.position.x + 1) / 2 * W, (v.position.y + 1) / 2 * H};
}

// Landmarks whose head outline (jaw every fourth point, four brow points)
// lies on the box 250..350 × 320..480 (centre (300, 400), where the rest
// lie), with the pupils given.
std::vector<cv::Point_<float>> boxLandmarks(cv::Point2f pupilLeft, cv::Point2f pupilRight) {
  // Starting every landmark at the centre means a point not listed below can never widen the box.
  std::vector<cv::Point_<float>> p(106, cv::Point_<float>(300, 400));
  const std::pair<int, cv::Point2f> outline[] = {{0, {250, 320}},  {4, {250, 400}},  {8, {250, 480}},
                                                  {12, {300, 480}}, {16, {350, 480}}, {20, {350, 400}},
                                                  {24, {350, 320}}, {28, {340, 320}}, {32, {330, 320}},
                                                  {42, {320, 320}}, {40, {290, 320}}, {35, {270, 320}},
                                                  {33, {260, 320}}};
  for (auto [i, q] : outline) p[i] = q;
  // Entries 104 and 105 are the pupils. They set the tilt of the head border and take no part in
  // the size of its box.
  p[104] = pupilLeft;
  p[105] = pupilRight;
  return p;
}

// A face of those landmarks.
FaceFeatureAdapter boxFace(cv::Point2f pupilLeft, cv::Point2f pupilRight) {
  // The face is returned after this vector is gone, so the helper depends on the adapter holding
  // the points itself.
  std::vector<cv::Point_<float>> p = boxLandmarks(pupilLeft, pupilRight);
  FaceFeatureAdapter face;
  face.FacePP106Insert(p.data());
  return face;
}

// Builds the head mesh for known landmarks and checks single border vertices. The half sizes are
// 127.7 / 2 = 63.85 and 313.6 / 2 = 156.8, so the top-left corner is (300 - 63.85, 400 - 156.8) =
// (236.15, 243.2). A quarter down the side adds 313.6 / 4 = 78.4, which gives 321.6. In the tilted
// case the pupils differ by 60 across and -34.641 down, an angle of -30 degrees with y down.
TEST(HeadMesh, BorderIsTheOutlineBoxWidenedAndTurnedWithThePupils) {
  // Box 100 × 160 about (300, 400): border 127.7 × 313.6 (1.277, 1.96).
  struct Case {
    const char* name;
    cv::Point2f pupilLeft, pupilRight;
    int vertex;
    cv::Point2f expected;
  } cases[] = {
      {"level: corner p1", {270, 380}, {330, 380}, 106, {236.15f, 243.2f}},
      {"level: right side, a quarter down", {270, 380}, {330, 380}, 109, {363.85f, 321.6f}},
      {"level: p3", {270, 380}, {330, 380}, 112, {363.85f, 556.8f}},
      {"level: left side, three quarters up", {270, 380}, {330, 380}, 117, {236.15f, 321.6f}},
      // The image-left pupil lower: angle -30 degrees; p1 turns about the centre.
      {"tilted: corner p1", {270, 397.3205f}, {330, 362.6795f}, 106, {166.3063f, 296.1314f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaceFeatureAdapter face = boxFace(c.pupilLeft, c.pupilRight);
    MakeUpDefect defect;
    defect.SetFeatuers(&face);
    Mesh mesh;
    ASSERT_TRUE(defect.BuildFaceMeshHead(mesh.vb, 600, 800, 800, 1000, {144, 164}, true));
    const auto v = mt::meshVertices(mesh.vb);
    // 106 landmarks come first, then 12 border points, so border vertices are numbered 106 to 117,
    // clockwise from the top-left corner.
    ASSERT_EQ(v.size(), 118u);
    // 654 indices make 218 triangles.
    ASSERT_EQ(mt::meshIndices(mesh.vb).size(), 654u);
    const cv::Point2f got = pixelOf(v[c.vertex], 600, 800);
    EXPECT_NEAR(got.x, c.expected.x, 0.01);
    EXPECT_NEAR(got.y, c.expected.y, 0.01);
    // Image coordinate beside the clip position; landmarks are vertices 0..105.
    EXPECT_NEAR(v[c.vertex].tex0.x * 600, c.expected.x, 0.01);
    // Landmark 16 keeps its place at y = 480 in the tilted case too: the turn applies to the
    // border points, not to the landmarks.
    EXPECT_NEAR(pixelOf(v[16], 600, 800).y, 480, 1e-3);
  }
}

// Guards the choice of landmarks that are measured. With (590, 10) included, the box would reach
// from x 250 to 590 and from y 10 to 480, and the corners checked below would land far from their
// places.
TEST(HeadMesh, OnlyTheOutlineLandmarksSizeTheBorder) {
  // Every landmark off the outline far away: were any of them read, the
  // box would grow past 250..350 × 320..480.
  std::vector<cv::Point_<float>> p(106, cv::Point_<float>(590, 10));
  const FaceFeatureAdapter box = boxFace({270, 380}, {330, 380});
  // The thirteen outline points and both pupils come from the plain box face; the other 91
  // landmarks stay at (590, 10).
  for (int i : {0, 4, 8, 12, 16, 20, 24, 28, 32, 42, 40, 35, 33, 104, 105}) p[i] = box.features[i];
  FaceFeatureAdapter face;
  face.FacePP106Insert(p.data());
  MakeUpDefect defect;
  defect.SetFeatuers(&face);
  Mesh mesh;
  ASSERT_TRUE(defect.BuildFaceMeshHead(mesh.vb, 600, 800, 800, 1000, {144, 164}, true));
  const auto v = mt::meshVertices(mesh.vb);
  ASSERT_EQ(v.size(), 118u);
  // Two opposite corners are enough on a level face: they fix both the centre and the size of the
  // border.
  EXPECT_NEAR(pixelOf(v[106], 600, 800).x, 236.15f, 0.01);
  EXPECT_NEAR(pixelOf(v[106], 600, 800).y, 243.2f, 0.01);
  EXPECT_NEAR(pixelOf(v[112], 600, 800).x, 363.85f, 0.01);
  EXPECT_NEAR(pixelOf(v[112], 600, 800).y, 556.8f, 0.01);
}

// A material coordinate is the template position less the material's canvas origin, divided by the
// material's size. It does not depend on where the landmark lies in the photo, which is why
// landmark 52 can sit at the box centre here.
TEST(HeadMesh, MaterialCoordinatesComeFromTheTemplateCanvas) {
  FaceFeatureAdapter face = boxFace({270, 380}, {330, 380});
  MakeUpDefect defect;
  defect.SetFeatuers(&face);
  // Region material 400 × 300 at (241, 474): template landmark 52 (373, 620).
  Mesh one("vVertex:3f,vTexCoord0:2f");
  ASSERT_TRUE(defect.BuildFaceMeshHead(one.vb, 600, 800, 400, 300, {241, 474}, false));
  const auto v = mt::meshVertices(one.vb);
  // Worked through: (373 - 241) / 400 = 0.33 and (620 - 474) / 300 = 0.4867.
  EXPECT_NEAR(v[52].tex0.x, 0.33, 1e-4);
  EXPECT_NEAR(v[52].tex0.y, 0.4867, 1e-4);
  // The blush canvas (800 × 1000 at (144, 164)) spans exactly the border.
  Mesh two;
  ASSERT_TRUE(defect.BuildFaceMeshHead(two.vb, 600, 800, 800, 1000, {144, 164}, true));
  const auto w = mt::meshVertices(two.vb);
  const std::pair<int, glm::vec2> corners[] = {{106, {0, 0}}, {108, {1, 0}}, {112, {1, 1}}, {114, {0, 1}},
                                                {110, {1, 0.5f}}};
  // Vertices 106, 108, 112 and 114 are the corners in clockwise order, and 110 is the middle of
  // the right side, hence v = 0.5.
  for (auto [i, uv] : corners) {
    EXPECT_NEAR(w[i].tex1.x, uv.x, 1e-5) << i;
    EXPECT_NEAR(w[i].tex1.y, uv.y, 1e-5) << i;
  }
  // Appending to a filled mesh offsets the new indices.
  ASSERT_TRUE(defect.BuildFaceMeshHead(two.vb, 600, 800, 800, 1000, {144, 164}, true));
  const auto ix = mt::meshIndices(two.vb);
  ASSERT_EQ(ix.size(), 2u * 654);
  // The second copy's vertices start at 118, so its first index must be the table's first entry
  // plus 118. Without the offset both copies would draw the first one's vertices.
  EXPECT_EQ(ix[654], face_mesh_triangles_head[0] + 118);
}

// Two pupils on the same spot give no direction to measure the tilt from, and a NaN pupil gives no
// angle at all. Both must be refused before anything is written to the buffer.
TEST(HeadMesh, FacesWithoutUsablePupilsGiveNoMesh) {
  FaceFeatureAdapter same = boxFace({300, 380}, {300, 380});
  FaceFeatureAdapter nan = boxFace({NAN, 380}, {330, 380});
  for (FaceFeatureAdapter* face : {&same, &nan}) {
    MakeUpDefect defect;
    defect.SetFeatuers(face);
    Mesh mesh;
    EXPECT_FALSE(defect.BuildFaceMeshHead(mesh.vb, 600, 800, 800, 1000, {144, 164}, true));
    // A refused build leaves the buffer empty, so a caller that draws it anyway draws nothing
    // rather than half a head.
    EXPECT_EQ(mesh.vb->vertices->size, 0u);
  }
}

// Fixes the sign convention the border relies on. With y down the turn is x' = cx + dx cos - dy
// sin and y' = cy + dx sin + dy cos, so the offset (10, 0) becomes (0, 10) and (0, -10) becomes
// (10, 0).
TEST(HeadMesh, PointTurnsAboutTheCentreWithYDown) {
  // A positive quarter turn takes the point right of the centre below it,
  // the point above the centre to its right.
  const cv::Point2f q = PointTransformReverse({110, 50}, {100, 50}, static_cast<float>(M_PI / 2));
  EXPECT_NEAR(q.x, 100, 1e-4);
  EXPECT_NEAR(q.y, 60, 1e-4);
  const cv::Point2f r = PointTransformReverse({100, 40}, {100, 50}, static_cast<float>(M_PI / 2));
  EXPECT_NEAR(r.x, 110, 1e-4);
  EXPECT_NEAR(r.y, 50, 1e-4);
}

// Samples the table on both sides of its turning points: the lift is 0 at 8, 1 at 9, 10 from 126
// to 133, 9 at 134, and back to 0 at 247.
TEST(DarkCircleCurve, LiftsTheMidTonesByUpToTen) {
  const std::pair<int, int> entries[] = {{0, 0},     {8, 8},     {9, 10},    {17, 18},   {126, 136},
                                         {128, 138}, {133, 143}, {134, 143}, {246, 247}, {247, 247},
                                         {255, 255}};
  for (auto [in, out] : entries) EXPECT_EQ(hyq_curve[in], out) << in;
  // The curve never falls, so a brighter input cannot come out darker than a dimmer one.
  for (int i = 1; i < 256; ++i) EXPECT_LE(hyq_curve[i - 1], hyq_curve[i]) << i;
}

// Together with the entry 0 to 0 this pins the whole table. The ten double steps and ten holds
// cancel, so 255 steps still end at 255. For example, entry 9 jumps from 8 to 10, and entry 134
// repeats the 143 of entry 133.
TEST(DarkCircleCurve, EveryStepIsOneBarTheListedLiftsAndHolds) {
  const std::vector<int> lifts = {9, 18, 27, 36, 45, 55, 66, 79, 95, 126};
  const std::vector<int> holds = {134, 164, 179, 191, 202, 212, 221, 230, 239, 247};
  for (int i = 1; i < 256; ++i) {
    int step = 1;
    if (std::count(lifts.begin(), lifts.end(), i)) step = 2;
    if (std::count(holds.begin(), holds.end(), i)) step = 0;
    EXPECT_EQ(hyq_curve[i] - hyq_curve[i - 1], step) << i;
  }
}

// Adds a MakeUpDefect, already given the face and the renderer, to the GL fixture, so each test
// below can run the passes at once.
class DefectGL : public AstronautGLTest {
 protected:
  void SetUp() override {
    // The base set-up goes first because the lines after it hand over the fixture's face and
    // renderer.
    AstronautGLTest::SetUp();
    defect.SetFeatuers(&face);
    defect.SetRender(render.get());
  }

  MakeUpDefect defect;
};

// Draws the mask with GL and again on the CPU with the same mesh, then compares the two. The mask
// has half the photo's size in each direction.
TEST_F(DefectGL, RegionMaskIsTheMaterialThroughTheHeadMeshAndClearElsewhere) {
  const RGBAImage region = material("defect_remove_mask.png");
  ASSERT_GT(region.width, 0);
  auto regionTex = texture(region);
  GLTexture mask;
  mask.setSize(W / 2, H / 2);
  // W and H are the photo's size, not the mask's: they scale the landmarks to clip space, which
  // then fits a target of any size.
  defect.RunRegionMask(W, H, &mask, regionTex.get(), {241, 474});
  const RGBAImage got = mt::readBack(mask);

  Mesh ref("vVertex:3f,vTexCoord0:2f");
  // The reference mesh takes the same canvas origin and the material's own size, with the material
  // coordinates in tex0 as program 0 reads them here.
  ASSERT_TRUE(defect.BuildFaceMeshHead(ref.vb, W, H, region.width, region.height, {241, 474}, false));
  FImage expected(W / 2, H / 2);
  const FImage regionF = FImage::fromRGBA(region);
  mt::ProgramInputs in;
  in.unit[0] = &regionF;
  std::vector<uint8_t> edge;
  // The target begins blank, so what the mesh does not cover must be clear in the GL result as
  // well. The pass also fills edge, which goes to the comparison beside the tolerance of 2.
  mt::meshPass(expected, mt::meshVertices(ref.vb), mt::meshIndices(ref.vb),
               [&](const mt::Varyings& v) { return mt::referenceFragment(0, in, v.tex0, v.tex0); }, &edge);
  EXPECT_TRUE(mt::nearImage(got, expected.toRGBA(), 2, &edge));
  // The corners lie outside the head: no defect there.
  for (cv::Point q : {cv::Point(0, 0), cv::Point(W / 2 - 1, 0), cv::Point(0, H / 2 - 1)})
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got.at(q.x, q.y)[k], 0) << q;
  // Each region reaches the face: folds, crow's feet, dark circles, eyes.
  auto at = [&](int landmark, float dx, float dy) {
    // Landmarks are in photo pixels, so they are halved to index the mask.
    return got.at(static_cast<int>((pts[landmark].x + dx) / 2), static_cast<int>((pts[landmark].y + dy) / 2));
  };
  // Red and blue together mark the eye; program 12 picks its eye brightening by that pair.
  EXPECT_GT(at(104, 0, 0)[0], 128);  // eye: red and blue
  EXPECT_GT(at(104, 0, 0)[2], 128);
  EXPECT_GT(at(104, 0, 0)[3], 128);
}

// Compares the removal step with the CPU version of program 12 over several strengths, then checks
// that a missing record is refused.
TEST_F(DefectGL, RemovalIsProgramTwelveWithTheMaskAndCurve) {
  GLTexture mask;
  regionMask(mask);
  // The reference samples the mask that GL drew, read back, so small differences in drawing the
  // mask do not count against this step.
  const FImage maskF = FImage::fromRGBA(mt::readBack(mask)), photoF = FImage::fromRGBA(image);
  // The curve enters the reference as a 256 × 1 grey, opaque image, one texel for each input
  // level.
  FImage curveF(256, 1);
  for (int i = 0; i < 256; ++i) curveF.at(i, 0) = glm::vec4(glm::vec3(hyq_curve[i] / 255.0f), 1);

  // The program switches on exact zeros of the mask's red and blue: where
  // the sampled mask is barely above zero GL and the reference may choose
  // apart.
  // The bright eye sharpens with taps between texels by a gain of up to 5,
  // so at steep edges GL's coarser filter weights show: those too.
  std::vector<uint8_t> nearZero(static_cast<size_t>(W) * H, 0);
  // The sharpening taps lie one texel away or 0.0011 of the image, whichever is nearer. At a width
  // of 600 a texel is 0.00167, so 0.0011 wins and the tap falls about two thirds of a texel out,
  // where the filter weights matter.
  const float dx = std::min(1.0f / W, 0.0011f), dy = std::min(1.0f / H, 0.0011f);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const glm::vec2 uv((x + 0.5f) / W, (y + 0.5f) / H);
      const glm::vec4 m = mt::sampleLinear(maskF, uv);
      bool unsure = false;
      // An exact zero is certain and stays compared. Below 0.02 means under about 5 of 255, where
      // rounding can tip the sample to either side of zero.
      for (float v : {m.r, m.b}) unsure = unsure || (v > 0 && v < 0.02f);
      if (m.r > 0 && m.b > 0) {
        const glm::vec4 c = mt::sampleLinear(photoF, uv);
        for (glm::vec2 o : {glm::vec2(dx, 0), glm::vec2(-dx, 0), glm::vec2(0, dy), glm::vec2(0, -dy)}) {
          const glm::vec4 d = glm::abs(mt::sampleLinear(photoF, uv + o) - c);
          // A step of 0.05 between the centre and a tap is about 13 levels of 255; beyond that the
          // sharpening gain makes small filter differences visible.
          unsure = unsure || std::max({d.r, d.g, d.b}) > 0.05f;
        }
      }
      nearZero[static_cast<size_t>(y) * W + x] = unsure;
    }

  MakeUpActionParam folds, circles, crows, bright;
  // The map holds pointers to the four records, so strengths changed in the loop reach the step
  // without rebuilding the map.
  ActionParamMap params{{ACTION_DEFECT_FLW, &folds},
                        {ACTION_DEFECT_HYQ, &circles},
                        {ACTION_DEFECT_YWW, &crows},
                        {ACTION_ENHANCE_BRIGHT_EYE, &bright}};
  // Strengths run from 0 to 100. The cases are all off, all four mixed, and the eye brightening
  // alone at full strength.
  struct Case {
    float folds, circles, crows, bright;
  } cases[] = {{0, 0, 0, 0}, {80, 60, 70, 50}, {0, 0, 0, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.folds << " " << c.circles << " " << c.crows << " " << c.bright);
    folds.strength = c.folds;
    circles.strength = c.circles;
    crows.strength = c.crows;
    bright.strength = c.bright;
    auto in = texture(image);
    GLTexture out;
    out.setSize(W, H);
    ASSERT_TRUE(defect.RunDefectRemove(in.get(), &out, &mask, params));
    const RGBAImage got = mt::readBack(out);
    mt::ProgramInputs pin;
    pin.unit[0] = &photoF;
    pin.unit[1] = &maskF;
    pin.unit[2] = &curveF;
    // The program takes fractions in the order folds, circles, crow's feet, bright eye: 80, 60,
    // 70, 50 become 0.8, 0.6, 0.7, 0.5.
    pin.params = {c.folds / 100, c.circles / 100, c.crows / 100, c.bright / 100};
    pin.imgSize = {W, H};
    const FImage ref = mt::fullScreenPass(W, H, [&](glm::vec2 uv) { return mt::referenceFragment(12, pin, uv, uv); });
    EXPECT_TRUE(mt::nearImage(got, ref.toRGBA(), 2, &nearZero));
    // With all strengths at zero the step must hand back the photo itself, to within one level.
    if (c.folds + c.circles + c.crows + c.bright == 0) {
      EXPECT_TRUE(mt::nearImage(got, image, 1));
    }
  }
  // A map without one of the four records fails the step; nothing stops.
  params.erase(ACTION_DEFECT_YWW);
  auto in = texture(image);
  GLTexture out;
  out.setSize(W, H);
  EXPECT_FALSE(defect.RunDefectRemove(in.get(), &out, &mask, params));
}

// Draws blush and face shadow in one pass over the head mesh and compares it with program 16 for
// each blend code and for the second style.
TEST_F(DefectGL, BlushWithFaceShadowIsProgramSixteenOnTheHeadMesh) {
  const RGBAImage blushM = material("blush_mask_tuoyuan.pnga"), shadowM = material("shadow_c.pnga");
  ASSERT_GT(blushM.width, 0);
  ASSERT_GT(shadowM.width, 0);
  auto blushTex = texture(blushM), shadowTex = texture(shadowM);
  GLTexture mask;
  regionMask(mask);
  const FImage photoF = FImage::fromRGBA(image), blushF = FImage::fromRGBA(blushM),
               shadowF = FImage::fromRGBA(shadowM), maskF = FImage::fromRGBA(mt::readBack(mask));

  MakeUpActionParam blush, shadow;
  blush.strength = 70;
  blush.color[0] = 230;
  blush.color[1] = 60;
  blush.color[2] = 90;
  shadow.strength = 80;
  _MakeUpAction blushAction, shadowAction;
  blushAction.param = &blush;
  // Both materials sit at canvas origin (144, 164), and the program reads both through the same
  // tex1 coordinates, so one mesh serves the two.
  blushAction.asset_unit0 = {{144, 164}, blushTex.get()};
  shadowAction.param = &shadow;
  shadowAction.asset_unit0 = {{144, 164}, shadowTex.get()};
  // Blend type to the program's code: multiply 1, overlay 2, the rest 0.
  struct Case {
    MakeUpBlendType type;
    float code;
    int style;
  } cases[] = {{MU_BLEND_NORMAL, 0, 0}, {MU_BLEND_SOFT_LIGHT, 0, 0}, {MU_BLEND_MULTIPLY, 1, 0},
               {MU_BLEND_OVERLAY, 2, 0}, {MU_BLEND_NORMAL, 0, 1}};
  Mesh head;
  // Built once before the loop: blend type and style change the colours, not the geometry.
  ASSERT_TRUE(defect.BuildFaceMeshHead(head.vb, W, H, blushM.width, blushM.height, {144, 164}, true));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "blend " << c.type << " style " << c.style);
    blush.blend_type = c.type;
    blush.perform_style = c.style;
    auto in = texture(image);
    GLTexture out;
    out.setSize(W, H);
    ASSERT_TRUE(defect.RunBlushFaceShadow(in.get(), &out, &shadowAction, &blushAction, &mask));
    const RGBAImage got = mt::readBack(out);
    mt::ProgramInputs pin;
    pin.unit[0] = &photoF;
    pin.unit[1] = &blushF;
    pin.unit[2] = &shadowF;
    pin.unit[3] = &maskF;
    // Blush 70 and shadow 80 become 0.7 and 0.8; the fourth parameter carries the blend code.
    pin.params = {0.7f, 0.8f, 0, c.code};
    // The colour goes from 0..255 to 0..1, and its fourth component carries the style rather than
    // an opacity.
    pin.color = {230 / 255.0f, 60 / 255.0f, 90 / 255.0f, static_cast<float>(c.style)};
    // The reference starts as the photo, since pixels outside the head mesh must come through
    // unchanged.
    FImage ref = photoF;
    std::vector<uint8_t> edge;
    mt::meshPass(ref, mt::meshVertices(head.vb), mt::meshIndices(head.vb),
                 [&](const mt::Varyings& v) { return mt::referenceFragment(16, pin, v.tex0, v.tex1); }, &edge);
    EXPECT_TRUE(mt::nearImage(got, ref.toRGBA(), 2, &edge));
    // The result must also differ from the photo; otherwise a pass that draws nothing visible
    // could agree with an equally idle reference.
    EXPECT_FALSE(mt::nearImage(got, image, 2));
  }
}

// Two ways to fail: both records present but neither action given a material, and the shadow
// action missing altogether. One missing material alone is accepted, as
// ASideWithoutItsMaterialDrawsNothing shows.
TEST_F(DefectGL, BlushWithoutAnyMaterialOrRecordFailsTheStep) {
  MakeUpActionParam blush, shadow;
  _MakeUpAction blushAction, shadowAction;
  blushAction.param = &blush;
  shadowAction.param = &shadow;
  auto in = texture(image);
  GLTexture out;
  out.setSize(image.width, image.height);
  EXPECT_FALSE(defect.RunBlushFaceShadow(in.get(), &out, &shadowAction, &blushAction, nullptr));
  EXPECT_FALSE(defect.RunBlushFaceShadow(in.get(), &out, nullptr, &blushAction, nullptr));
}

TEST(HeadMeshBorder, EveryBorderPointOnLevelAndTiltedFaces) {
  // The 100 × 160 box grows to 127.7 × 313.6 about (300, 400): corners
  // x 236.15 / 363.85, y 243.2 / 556.8; the sides split in quarters, top
  // and bottom in halves, clockwise from the top-left. Tilted by ±30
  // degrees (pupils 60 apart, 34.64 apart in height) each point turns
  // about the centre: x' = 300 + dx cos − dyUp sin, y' = 400 − (dyUp cos +
  // dx sin), with the angle's sign following the lower pupil.
  const cv::Point2f level[2] = {{270, 380}, {330, 380}};
  // 34.641 / 60 is the tangent of 30 degrees. With the left pupil low the right middle rises by
  // 63.85 × sin 30 = 31.925, to y = 368.075; the mirrored pair below drops it to 431.925.
  const cv::Point2f leftLow[2] = {{270, 397.3205f}, {330, 362.6795f}};
  const cv::Point2f rightLow[2] = {{270, 362.6795f}, {330, 397.3205f}};
  const struct {
    const cv::Point2f* pupils;
    int vertex;
    cv::Point2f expected;
    const char* what;
  } cases[] = {
      {level, 107, {300, 243.2f}, "top middle"},
      {level, 108, {363.85f, 243.2f}, "top right"},
      {level, 110, {363.85f, 400}, "right middle"},
      {level, 111, {363.85f, 478.4f}, "right, three quarters down"},
      {level, 113, {300, 556.8f}, "bottom middle"},
      {level, 114, {236.15f, 556.8f}, "bottom left"},
      {level, 115, {236.15f, 478.4f}, "left, a quarter up"},
      {level, 116, {236.15f, 400}, "left middle"},
      {leftLow, 110, {355.2957f, 368.075f}, "left pupil low: right middle rises"},
      {leftLow, 112, {433.6957f, 503.8678f}, "left pupil low: bottom right"},
      {rightLow, 110, {355.2957f, 431.925f}, "right pupil low: right middle drops"},
      {rightLow, 106, {323.1043f, 232.2822f}, "right pupil low: top left"},
  };
  // Each case builds its own face and mesh, so a vertex is not read from an earlier case's buffer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<cv::Point_<float>> p = boxLandmarks(c.pupils[0], c.pupils[1]);
    FaceFeatureAdapter face;
    face.FacePP106Insert(p.data());
    MakeUpDefect defect;
    defect.SetFeatuers(&face);
    Mesh mesh;
    ASSERT_TRUE(defect.BuildFaceMeshHead(mesh.vb, 600, 800, 800, 1000, {144, 164}, true));
    const auto v = mt::meshVertices(mesh.vb);
    ASSERT_EQ(v.size(), 118u);
    const cv::Point2f got = pixelOf(v[c.vertex], 600, 800);
    EXPECT_NEAR(got.x, c.expected.x, 0.01);
    EXPECT_NEAR(got.y, c.expected.y, 0.01);
  }
}

TEST(HeadMeshBorder, BorderPointsMapToTheTemplateRectangle) {
  // Template border (144, 164)-(944, 1164), split as the image border is:
  // on the 800 × 1000 canvas at (144, 164) it spans exactly 0..1.
  std::vector<cv::Point_<float>> p = boxLandmarks({270, 380}, {330, 380});
  FaceFeatureAdapter face;
  face.FacePP106Insert(p.data());
  MakeUpDefect defect;
  defect.SetFeatuers(&face);
  Mesh mesh;
  ASSERT_TRUE(defect.BuildFaceMeshHead(mesh.vb, 600, 800, 800, 1000, {144, 164}, true));
  const auto v = mt::meshVertices(mesh.vb);
  ASSERT_EQ(v.size(), 118u);
  // Listed in vertex order from 106. The sides have three inner points and the top and bottom one,
  // so k = 3 is a quarter down the right side: canvas y 164 + 250 = 414, giving v = 0.25.
  const glm::vec2 uv[12] = {{0, 0}, {0.5f, 0}, {1, 0},    {1, 0.25f}, {1, 0.5f},  {1, 0.75f},
                            {1, 1}, {0.5f, 1}, {0, 1},    {0, 0.75f}, {0, 0.5f},  {0, 0.25f}};
  for (int k = 0; k < 12; ++k) {
    EXPECT_NEAR(v[106 + k].tex1.x, uv[k].x, 1e-5) << 106 + k;
    EXPECT_NEAR(v[106 + k].tex1.y, uv[k].y, 1e-5) << 106 + k;
  }
}

// The counterpart of OnlyTheOutlineLandmarksSizeTheBorder: that test shows the other landmarks are
// left out, this one that none of the thirteen is forgotten.
TEST(HeadMeshBorder, EachOutlineLandmarkSizesTheBorder) {
  // Pushed 40 pixels out from the centre, any one of the thirteen outline
  // landmarks (jaw every fourth point, the brows' ends and tops) widens or
  // lengthens the border.
  auto border = [](const std::vector<cv::Point_<float>>& p) {
    FaceFeatureAdapter face;
    // The points come in as const, so a copy provides the writable data passed to the adapter.
    std::vector<cv::Point_<float>> q = p;
    face.FacePP106Insert(q.data());
    MakeUpDefect defect;
    defect.SetFeatuers(&face);
    Mesh mesh;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns one. A
    // failed build then shows up as an empty list in the size checks of the caller.
    EXPECT_TRUE(defect.BuildFaceMeshHead(mesh.vb, 600, 800, 800, 1000, {144, 164}, true));
    const auto v = mt::meshVertices(mesh.vb);
    std::vector<cv::Point2f> out;
    for (size_t i = 106; i < v.size(); ++i) out.push_back(pixelOf(v[i], 600, 800));
    return out;
  };
  const std::vector<cv::Point_<float>> base = boxLandmarks({270, 380}, {330, 380});
  const std::vector<cv::Point2f> before = border(base);
  ASSERT_EQ(before.size(), 12u);
  for (int i : {0, 4, 8, 12, 16, 20, 24, 28, 32, 42, 40, 35, 33}) {
    SCOPED_TRACE(i);
    std::vector<cv::Point_<float>> p = base;
    const cv::Point2f d = p[i] - cv::Point_<float>(300, 400);
    // Scales the offset from the centre to a 40 pixel push. Landmark 4 goes from (250, 400) to
    // (210, 400); landmark 0, at offset (-50, -80) and length 94.3, moves by about (-21.2, -33.9).
    p[i] += d * (40.0f / std::hypot(d.x, d.y));
    const std::vector<cv::Point2f> after = border(p);
    ASSERT_EQ(after.size(), 12u);
    float moved = 0;
    // Takes the largest shift among the twelve border points, as one landmark may move one side
    // and leave others almost in place.
    for (size_t k = 0; k < 12; ++k) moved = std::max(moved, std::hypot(after[k].x - before[k].x, after[k].y - before[k].y));
    EXPECT_GT(moved, 5.0f);
  }
}

// Sizes that are zero or negative, and unknown landmarks, must be refused with the buffer
// untouched, since the coordinates are divided by these sizes.
TEST(HeadMeshBorder, RefusesEmptySizesAndUnmeasurableLandmarks) {
  const struct {
    float W, H, mw, mh;
    int nanLandmark;  // -1: none
    const char* what;
  } cases[] = {
      {0, 800, 800, 1000, -1, "no image width"},      {600, 0, 800, 1000, -1, "no image height"},
      {600, 800, 0, 1000, -1, "no material width"},   {600, 800, 800, 0, -1, "no material height"},
      {-600, 800, 800, 1000, -1, "negative width"},   {600, 800, 800, 1000, 0, "a jaw point unknown"},
      {600, 800, 800, 1000, 60, "an eye point unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<cv::Point_<float>> p = boxLandmarks({270, 380}, {330, 380});
    // Landmark 60 neither sizes the border nor sets the tilt, yet it is a mesh vertex, so a NaN
    // there must be refused just like one on the jaw.
    if (c.nanLandmark >= 0) p[c.nanLandmark] = {NAN, NAN};
    FaceFeatureAdapter face;
    face.FacePP106Insert(p.data());
    MakeUpDefect defect;
    defect.SetFeatuers(&face);
    Mesh mesh;
    EXPECT_FALSE(defect.BuildFaceMeshHead(mesh.vb, c.W, c.H, c.mw, c.mh, {144, 164}, true));
    EXPECT_EQ(mesh.vb->vertices->size, 0u);
  }
  // No face set at all.
  MakeUpDefect none;
  Mesh mesh;
  // A MakeUpDefect that never received a face must refuse as well.
  EXPECT_FALSE(none.BuildFaceMeshHead(mesh.vb, 600, 800, 800, 1000, {144, 164}, true));
}

// Starts from a texture that is 255 throughout, so any pixel the pass fails to clear stands out.
TEST_F(DefectGL, RegionMaskClearsWhatTheTextureHeldBefore) {
  // The pipelines draw each photo's mask into the texture of the last one:
  // outside the new head nothing of the old may remain.
  const RGBAImage region = material("defect_remove_mask.png");
  ASSERT_GT(region.width, 0);
  auto regionTex = texture(region);
  RGBAImage old(W / 2, H / 2);
  std::fill(old.pixels.begin(), old.pixels.end(), 255);
  auto mask = texture(old);
  defect.RunRegionMask(W, H, mask.get(), regionTex.get(), {241, 474});
  const RGBAImage got = mt::readBack(*mask);
  for (cv::Point q : {cv::Point(0, 0), cv::Point(W / 2 - 1, 0), cv::Point(0, H / 2 - 1), cv::Point(W / 2 - 1, H / 2 - 1)})
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got.at(q.x, q.y)[k], 0) << q;
  // A face without usable pupils leaves it clear throughout.
  std::vector<cv::Point_<float>> flat = pts;
  // Moving one pupil onto the other makes the mesh build fail, which leaves the clearing as the
  // one visible effect of the pass.
  flat[105] = flat[104];
  FaceFeatureAdapter noPupils;
  noPupils.FacePP106Insert(flat.data());
  defect.SetFeatuers(&noPupils);
  // A fresh full texture is needed, as the first one has already been cleared and would hide a
  // pass that returns early.
  auto again = texture(old);
  defect.RunRegionMask(W, H, again.get(), regionTex.get(), {241, 474});
  const RGBAImage clear = mt::readBack(*again);
  // The largest byte over all pixels and channels is zero, so the whole mask is clear, not just
  // its corners.
  EXPECT_EQ(*std::max_element(clear.pixels.begin(), clear.pixels.end()), 0);
}

// With one material missing, its side must add nothing even though its record still asks for a
// strength, and the other side must draw as usual.
TEST_F(DefectGL, ASideWithoutItsMaterialDrawsNothing) {
  const RGBAImage blushM = material("blush_mask_tuoyuan.pnga"), shadowM = material("shadow_c.pnga");
  ASSERT_GT(blushM.width, 0);
  ASSERT_GT(shadowM.width, 0);
  auto blushTex = texture(blushM), shadowTex = texture(shadowM);
  GLTexture mask;
  regionMask(mask);
  const FImage photoF = FImage::fromRGBA(image), blushF = FImage::fromRGBA(blushM),
               shadowF = FImage::fromRGBA(shadowM), maskF = FImage::fromRGBA(mt::readBack(mask));
  // The reference samples this blank image wherever a case has no material.
  const FImage none(blushM.width, blushM.height);

  MakeUpActionParam blush, shadow;
  blush.strength = 70;
  blush.color[0] = 230;
  blush.color[1] = 60;
  blush.color[2] = 90;
  shadow.strength = 80;
  _MakeUpAction blushAction, shadowAction;
  blushAction.param = &blush;
  shadowAction.param = &shadow;
  Mesh head;
  ASSERT_TRUE(defect.BuildFaceMeshHead(head.vb, W, H, blushM.width, blushM.height, {144, 164}, true));

  // The strengths here are what the program should see: the side without a material counts as 0,
  // although its record still says 70 or 80.
  const struct {
    bool blushMaterial, shadowMaterial;
    float blushStrength, shadowStrength;
  } cases[] = {{false, true, 0, 0.8f}, {true, false, 0.7f, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blushMaterial ? "blush alone" : "shadow alone");
    // A run with both first leaves both materials bound in their units.
    blushAction.asset_unit0 = {{144, 164}, blushTex.get()};
    shadowAction.asset_unit0 = {{144, 164}, shadowTex.get()};
    {
      // The block releases the textures of this first run before the checked run starts; what it
      // leaves behind is the renderer's state.
      auto in = texture(image);
      GLTexture out;
      out.setSize(W, H);
      ASSERT_TRUE(defect.RunBlushFaceShadow(in.get(), &out, &shadowAction, &blushAction, &mask));
    }
    // Only the texture goes away; the canvas origin stays, so the mesh is placed the same in both
    // cases.
    blushAction.asset_unit0 = {{144, 164}, c.blushMaterial ? blushTex.get() : nullptr};
    shadowAction.asset_unit0 = {{144, 164}, c.shadowMaterial ? shadowTex.get() : nullptr};
    auto in = texture(image);
    GLTexture out;
    out.setSize(W, H);
    ASSERT_TRUE(defect.RunBlushFaceShadow(in.get(), &out, &shadowAction, &blushAction, &mask));
    const RGBAImage got = mt::readBack(out);

    mt::ProgramInputs pin;
    pin.unit[0] = &photoF;
    pin.unit[1] = c.blushMaterial ? &blushF : &none;
    pin.unit[2] = c.shadowMaterial ? &shadowF : &none;
    pin.unit[3] = &maskF;
    // Blend code and style are 0, matching records whose blend type and style were left at their
    // defaults.
    pin.params = {c.blushStrength, c.shadowStrength, 0, 0};
    pin.color = {230 / 255.0f, 60 / 255.0f, 90 / 255.0f, 0};
    FImage ref = photoF;
    std::vector<uint8_t> edge;
    mt::meshPass(ref, mt::meshVertices(head.vb), mt::meshIndices(head.vb),
                 [&](const mt::Varyings& v) { return mt::referenceFragment(16, pin, v.tex0, v.tex1); }, &edge);
    EXPECT_TRUE(mt::nearImage(got, ref.toRGBA(), 2, &edge));
  }
}

}  // namespace
