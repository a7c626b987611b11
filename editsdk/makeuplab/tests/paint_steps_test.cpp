// The blush painter of the still road and the face painters' pipeline
// steps: what they hand the painters and what they do without materials.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/MakeUpBlush.h"
#include "editsdk/makeuplab/MakeUpPipelineParts.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"

using namespace QVMakeUpLab;
using namespace makeuptest;
namespace mt = kalmora::mutest;

namespace {

TEST(BlushPainter, RightCheekAndBlendCodes) {
  // Left-top x 200 of a 300-wide material: the right cheek's is 607.
  EXPECT_EQ(MirroredLeftTopX(200, 300), 607);
  EXPECT_EQ(MirroredLeftTopX(100, 300), 707);
  EXPECT_EQ(MirroredLeftTopX(200.7f, 300), 606);
  const std::pair<MakeUpBlendType, float> modes[] = {{MU_BLEND_NORMAL, 0},     {MU_BLEND_SOFT_LIGHT, 0},
                                                     {MU_BLEND_MULTIPLY, 1},   {MU_BLEND_LIGHTEN, 0},
                                                     {MU_BLEND_HARD_LIGHT, 0}, {MU_BLEND_OVERLAY, 2},
                                                     {MU_BLEND_UNMAPPED, 0}};
  for (auto [type, mode] : modes) EXPECT_EQ(BlushAffineMode(type), mode) << type;
  EXPECT_EQ(left_side_face_mesh_data.size(), 6896u);
  EXPECT_EQ(right_side_face_mesh_data.size(), 6896u);
}

class StepsGL : public EngineGLTest {
 protected:
  void SetUp() override {
    EngineGLTest::SetUp();
    image = photo();
    pts = astronautFace();
    if (image.width == 0 || pts.size() != 106) GTEST_SKIP() << "needs the test photo and its landmarks";
    face.FacePP106Insert(pts.data());
  }
  RGBAImage image;
  std::vector<cv::Point_<float>> pts;
  FaceFeatureAdapter face;
};

TEST_F(StepsGL, BlushWithTheEmptyFittingLeavesTheImageAndNeedsAMaterial) {
  const RGBAImage blushM = material("blush_mask_tuoyuan.pnga");
  auto blushTex = texture(blushM);
  GLTexture mask;
  mask.setSize(image.width / 2, image.height / 2);
  FaceMorphing morphing;
  FittedFace fitted;
  MakeUpBlush blush;
  blush.SetFaceMorphing(&morphing, &fitted);
  blush.SetFaceMask(&mask);
  MakeUpActionParam p;
  p.strength = 80;
  _MakeUpAction action;
  action.param = &p;
  action.asset_unit0 = {{144, 164}, blushTex.get()};
  auto in = texture(image);
  GLTexture out;
  out.setSize(image.width, image.height);
  // The hook fits nothing, so no cheek mesh: the image comes through whole.
  EXPECT_TRUE(blush.Run(&face, &action, in.get(), &out, render.get()));
  EXPECT_TRUE(mt::nearImage(mt::readBack(out), image, 0));
  action.asset_unit0.texture = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(blush.Run(&face, &action, in.get(), &out, render.get()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "QVMakeUpLab::WMakeUpBlush - Run - blush material config failed\n");
}

TEST_F(StepsGL, StillBlushStepWithTheEmptyFittingKeepsTheImage) {
  _MaterialUnits materials;
  const RGBAImage blushM = material("blush_mask_fang.pnga");
  mt::upload(materials.materials[STATIC_MATERIAL_BLUSH_3D][0].texture, blushM);
  materials.materials[STATIC_MATERIAL_BLUSH_3D][0].left_top = {144, 164};
  MakeUpStaticPart part;
  part.SetGPURender(render.get());
  part.SetMaterails(&materials);
  part.SetFeatures(&face);
  MakeUpActionParam p;
  p.strength = 60;
  FaceMorphing morphing;
  FittedFace fitted;
  GLTexture mask;
  mask.setSize(image.width / 2, image.height / 2);
  auto in = texture(image);
  GLTexture out;
  out.setSize(image.width, image.height);
  EXPECT_TRUE(part.Blush3DMapping(in.get(), &out, &mask, &p, &morphing, &fitted));
  EXPECT_TRUE(mt::nearImage(mt::readBack(out), image, 0));
  // Without the 3D material the step fails (the pipeline then copies).
  materials.materials[STATIC_MATERIAL_BLUSH_3D][0].texture.deleteTexture();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(part.Blush3DMapping(in.get(), &out, &mask, &p, &morphing, &fitted));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "m_pMaterials->materials[STATIC_MATERIAL_BLUSH_3D][0].texture.getWidth() > 0"),
            std::string::npos);
}

TEST_F(StepsGL, LipsStepSetsTheColourOpaqueAndPaintsWithoutMaterials) {
  _MaterialUnits materials;
  MakeUpRealTimePart part;
  part.SetGPURender(render.get());
  part.SetMaterails(&materials);
  part.SetFeatures(&face);
  MakeUpActionParam lips;
  lips.strength = 60;
  lips.color[0] = 200;
  lips.color[3] = 7;
  auto in = texture(image);
  GLTexture out;
  out.setSize(image.width, image.height);
  EXPECT_TRUE(part.LipsColor(in.get(), &out, &lips, nullptr, nullptr, true));
  EXPECT_EQ(lips.color[3], 255);
  EXPECT_FALSE(mt::nearImage(mt::readBack(out), image, 3));
}

TEST_F(StepsGL, BadFacesGetThePipelinesCopyNotACrash) {
  // Landmarks far off the image, and a face squeezed onto one point.
  std::vector<cv::Point_<float>> off = pts, point(106, cv::Point_<float>(5, 5));
  for (auto& p : off) p += cv::Point_<float>(4000, -3000);
  _MaterialUnits materials;
  const char* files[] = {"defect_remove_mask.png", "blush_mask_tuoyuan.pnga", "shadow_b.pnga", "tooth_test.pnga"};
  const MakeUpMaterialType types[] = {MATERIAL_DEFECT_REGION_MASK, MATERIAL_FACE_BLUSH, MATERIAL_FACE_SHADOW,
                                      MATERIAL_MOUTH_TOOTH_WHITEN_LUT};
  for (int i = 0; i < 4; ++i) mt::upload(materials.materials[types[i]][0].texture, material(files[i]));
  MakeUpActionParam s;
  s.strength = 80;
  for (auto* facePts : {&off, &point}) {
    FaceFeatureAdapter bad;
    bad.FacePP106Insert(facePts->data());
    MakeUpRealTimePart part;
    part.SetGPURender(render.get());
    part.SetMaterails(&materials);
    part.SetFeatures(&bad);
    _ActionModulePair defect, blush, lipsM, teeth;
    defect.module = MODULE_DEFECT;
    defect.params = {{ACTION_DEFECT_FLW, &s}, {ACTION_DEFECT_YWW, &s}, {ACTION_DEFECT_HYQ, &s},
                     {ACTION_ENHANCE_BRIGHT_EYE, &s}};
    blush.module = MODULE_BLUSH_SHADOW;
    blush.params = {{ACTION_FACE_BLUSH, &s}, {ACTION_FACE_SHADOW, &s}};
    lipsM.module = MODULE_LIPS;
    lipsM.params = {{ACTION_MOUTH_LIPS_PAINT, &s}, {ACTION_MOUTH_LIPS_HIGHLIGHT, &s}};
    teeth.module = MODULE_TOOTH;
    teeth.params = {{ACTION_MOUTH_TOOTH_WHITEN, &s}};
    std::vector<_ActionModulePair*> modules{&defect, &blush, &lipsM, &teeth};
    modules.front()->is_first = true;
    modules.back()->is_last = true;
    auto in = texture(image);
    GLTexture out;
    out.setSize(image.width, image.height);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(part.RunPipeline(in.get(), &out, modules, nullptr));
    testing::internal::GetCapturedStderr();
    // Nothing of the face lies on the image: it comes through unchanged.
    EXPECT_TRUE(mt::nearImage(mt::readBack(out), image, 2));
  }
}

}  // namespace
