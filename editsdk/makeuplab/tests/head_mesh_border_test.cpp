// The head mesh's twelve border points on level and tilted faces, the
// sizes and landmarks it refuses, and a blush or shadow drawn alone.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/MakeUpDefect.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"
#include "editsdk/testing/ShaderReference.h"

using namespace QVMakeUpLab;
using namespace makeuptest;
namespace mt = kalmora::mutest;

namespace {

struct Mesh {
  vertex_buffer_t* vb;
  Mesh() : vb(vertex_buffer_new("vVertex:3f,vTexCoord0:2f,vTexCoord1:2f")) {}
  ~Mesh() { vertex_buffer_delete(vb); }
};

// Outline on the box 250..350 × 320..480 (centre (300, 400)), the rest of
// the landmarks at the centre, the pupils given.
std::vector<cv::Point_<float>> boxLandmarks(cv::Point2f pupilLeft, cv::Point2f pupilRight) {
  std::vector<cv::Point_<float>> p(106, cv::Point_<float>(300, 400));
  const std::pair<int, cv::Point2f> outline[] = {{0, {250, 320}},  {4, {250, 400}},  {8, {250, 480}},
                                                  {12, {300, 480}}, {16, {350, 480}}, {20, {350, 400}},
                                                  {24, {350, 320}}, {28, {340, 320}}, {32, {330, 320}},
                                                  {42, {320, 320}}, {40, {290, 320}}, {35, {270, 320}},
                                                  {33, {260, 320}}};
  for (auto [i, q] : outline) p[i] = q;
  p[104] = pupilLeft;
  p[105] = pupilRight;
  return p;
}

cv::Point2f pixelOf(const mt::MeshVertex& v, float W, float H) {
  return {(v.position.x + 1) / 2 * W, (v.position.y + 1) / 2 * H};
}

}  // namespace

TEST(HeadMeshBorder, EveryBorderPointOnLevelAndTiltedFaces) {
  // The 100 × 160 box grows to 127.7 × 313.6 about (300, 400): corners
  // x 236.15 / 363.85, y 243.2 / 556.8; the sides split in quarters, top
  // and bottom in halves, clockwise from the top-left. Tilted by ±30
  // degrees (pupils 60 apart, 34.64 apart in height) each point turns
  // about the centre: x' = 300 + dx cos − dyUp sin, y' = 400 − (dyUp cos +
  // dx sin), with the angle's sign following the lower pupil.
  const cv::Point2f level[2] = {{270, 380}, {330, 380}};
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
  EXPECT_FALSE(none.BuildFaceMeshHead(mesh.vb, 600, 800, 800, 1000, {144, 164}, true));
}

class HeadMeshGL : public AstronautGLTest {
 protected:
  void SetUp() override {
    AstronautGLTest::SetUp();
    defect.SetFeatuers(&face);
    defect.SetRender(render.get());
  }

  MakeUpDefect defect;
};

TEST_F(HeadMeshGL, ASideWithoutItsMaterialDrawsNothing) {
  const RGBAImage blushM = material("blush_mask_tuoyuan.pnga"), shadowM = material("shadow_c.pnga");
  ASSERT_GT(blushM.width, 0);
  ASSERT_GT(shadowM.width, 0);
  auto blushTex = texture(blushM), shadowTex = texture(shadowM);
  GLTexture mask;
  regionMask(mask);
  const FImage photoF = FImage::fromRGBA(image), blushF = FImage::fromRGBA(blushM),
               shadowF = FImage::fromRGBA(shadowM), maskF = FImage::fromRGBA(mt::readBack(mask));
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
      auto in = texture(image);
      GLTexture out;
      out.setSize(W, H);
      ASSERT_TRUE(defect.RunBlushFaceShadow(in.get(), &out, &shadowAction, &blushAction, &mask));
    }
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
    pin.params = {c.blushStrength, c.shadowStrength, 0, 0};
    pin.color = {230 / 255.0f, 60 / 255.0f, 90 / 255.0f, 0};
    FImage ref = photoF;
    std::vector<uint8_t> edge;
    mt::meshPass(ref, mt::meshVertices(head.vb), mt::meshIndices(head.vb),
                 [&](const mt::Varyings& v) { return mt::referenceFragment(16, pin, v.tex0, v.tex1); }, &edge);
    EXPECT_TRUE(mt::nearImage(got, ref.toRGBA(), 2, &edge));
  }
}
