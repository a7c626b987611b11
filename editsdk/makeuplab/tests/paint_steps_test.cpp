// The blush painter of the still road and the face painters' pipeline
// steps: what they hand the painters and what they do without materials.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/MakeUpBlush.h"
#include "editsdk/makeuplab/MakeUpDefect.h"
#include "editsdk/makeuplab/MakeUpTemplate.h"
#include "editsdk/makeuplab/MakeUpPipelineParts.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"
#include "editsdk/testing/ShaderReference.h"

using namespace QVMakeUpLab;
using namespace makeuptest;
namespace mt = kalmora::mutest;

namespace {

// The mirrored x comes out as 1107 minus the left x minus the material's width, while y is kept:
// 1107 - 200 - 300 = 607, and 1107 - 100 - 300 = 707. A wider material therefore starts further
// left on the right cheek.
TEST(BlushPainter, RightCheekAndBlendCodes) {
  // Left-top x 200 of a 300-wide material: the right cheek's is 607.
  EXPECT_EQ(MirrorSideLeftTop({200, 164}, 300), cv::Point_<int>(607, 164));
  EXPECT_EQ(MirrorSideLeftTop({100, 164}, 300), cv::Point_<int>(707, 164));
  const std::pair<MakeUpBlendType, float> modes[] = {{MU_BLEND_NORMAL, 0},     {MU_BLEND_SOFT_LIGHT, 0},
                                                     {MU_BLEND_MULTIPLY, 1},   {MU_BLEND_LIGHTEN, 0},
                                                     {MU_BLEND_HARD_LIGHT, 0}, {MU_BLEND_OVERLAY, 2},
                                                     {MU_BLEND_UNMAPPED, 0}};
  // Only multiply (1) and overlay (2) have codes of their own; the other listed types, the
  // unmapped one included, fall back to 0. The same codes reach the shader as a float in the
  // affine blush test below.
  for (auto [type, mode] : modes) EXPECT_EQ(BlushAffineMode(type), mode) << type;
}

using StepsGL = AstronautGLTest;

TEST_F(StepsGL, BlushWithTheEmptyFittingLeavesTheImageAndNeedsAMaterial) {
  const RGBAImage blushM = material("blush_mask_tuoyuan.pnga");
  auto blushTex = texture(blushM);
  GLTexture mask;
  mask.setSize(image.width / 2, image.height / 2);
  FaceMorphing morphing;
  FittedFace fitted;
  MakeUpBlush blush;
  // The painter is given raw pointers to the morphing, the fitting and, on the next line, the
  // mask. They are locals of this test and stay alive through both runs.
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
  // Tolerance 0 asks for the exact input pixels. With no mesh to draw, the run must still fill the
  // output and return true, so a caller can go on with the output texture.
  EXPECT_TRUE(mt::nearImage(mt::readBack(out), image, 0));
  // Only the texture pointer is cleared; the strength, the face and the mask stay as in the run
  // that passed. The failure and its exact log line can then come only from the absent material.
  action.asset_unit0.texture = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(blush.Run(&face, &action, in.get(), &out, render.get()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "QVMakeUpLab::WMakeUpBlush - Run - blush material config failed\n");
}

TEST_F(StepsGL, StillBlushStepWithTheEmptyFittingKeepsTheImage) {
  _MaterialUnits materials;
  const RGBAImage blushM = material("blush_mask_fang.pnga");
  // The step looks its blush up in the shared material table, where the texture is held by value,
  // so the mask is uploaded into that slot. The action in the test above carries a texture pointer
  // instead.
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
  // The log is searched for the text of the failed condition, not compared whole. Renaming the
  // member or rewording the check in the step breaks this expectation even if the behaviour stays
  // the same.
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "m_pMaterials->materials[STATIC_MATERIAL_BLUSH_3D][0].texture.getWidth() > 0"),
            std::string::npos);
}

// The table of materials is left empty and the two pointers after the lip parameters are null, yet
// the step must return true and change the picture by more than the tolerance of 3.
TEST_F(StepsGL, LipsStepSetsTheColourOpaqueAndPaintsWithoutMaterials) {
  _MaterialUnits materials;
  MakeUpRealTimePart part;
  part.SetGPURender(render.get());
  part.SetMaterails(&materials);
  part.SetFeatures(&face);
  MakeUpActionParam lips;
  lips.strength = 60;
  lips.color[0] = 200;
  // An alpha of 7 goes in and 255 is read back from the same struct: the step writes through the
  // caller's pointer. Code that reuses these parameters afterwards sees the opaque colour, not the
  // one it set.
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
  // Shifting each landmark by the same (4000, -3000) keeps the face's shape, so only its position
  // is bad. The other set has a sound position but no extent, so widths and distances taken from
  // it are zero.
  for (auto& p : off) p += cv::Point_<float>(4000, -3000);
  _MaterialUnits materials;
  const char* files[] = {"defect_remove_mask.png", "blush_mask_tuoyuan.pnga", "shadow_b.pnga", "tooth_test.pnga"};
  const MakeUpMaterialType types[] = {MATERIAL_DEFECT_REGION_MASK, MATERIAL_FACE_BLUSH, MATERIAL_FACE_SHADOW,
                                      MATERIAL_MOUTH_TOOTH_WHITEN_LUT};
  // The two arrays are paired by index, so a file and its material type must stay at the same
  // place in both, and the bound 4 must grow with them.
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
    // The modules and the parameters they point to must outlive RunPipeline, since the list below
    // holds plain pointers. All the actions share the single strength of 80 in s.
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
    // The first and last flags are set by hand on the ends of the list. If a module is added or
    // the order changes, front() and back() keep the flags on the right entries.
    modules.front()->is_first = true;
    modules.back()->is_last = true;
    auto in = texture(image);
    GLTexture out;
    out.setSize(image.width, image.height);
    // The log is captured only to keep it out of the test output; its text is dropped unchecked.
    // What counts is that the pipeline reports success and the image survives within 2 levels.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(part.RunPipeline(in.get(), &out, modules, nullptr));
    testing::internal::GetCapturedStderr();
    // Nothing of the face lies on the image: it comes through unchanged.
    EXPECT_TRUE(mt::nearImage(mt::readBack(out), image, 2));
  }
}

TEST(BlushPainter, AffineMatchOfAScaledTemplateFace) {
  // The landmarks the fit reads, each at its template point (the pairs of
  // the fit), at half size and moved by (20, 30); the other landmarks from
  // the head template. Image to material (at (144, 164)) is then x 2 minus
  // (184, 224), up to the integer truncation of the points.
  const std::pair<int, cv::Point2f> pairs[] = {
      {1, {287, 635}},  {4, {305, 725}},  {7, {332, 823}},  {9, {360, 885}},  {10, {380, 914}}, {55, {483, 635}},
      {52, {373, 621}}, {82, {483, 778}}, {84, {459, 870}}, {31, {802, 618}}, {28, {794, 718}}, {25, {769, 815}},
      {21, {741, 875}}, {22, {727, 904}}, {58, {617, 635}}, {61, {719, 619}}, {83, {720, 774}}, {90, {644, 865}},
      {43, {549, 619}}, {44, {550, 669}}, {45, {552, 717}}, {46, {555, 762}}, {49, {555, 803}}};
  std::vector<cv::Point_<float>> pts(106);
  for (int i = 0; i < 106; ++i)
    pts[i] = cv::Point_<float>(stand_face_all_features_head[i].x * MAKEUP_TEMPLATE_WIDTH * 0.5f + 20,
                               stand_face_all_features_head[i].y * MAKEUP_TEMPLATE_HEIGHT * 0.5f + 30);
  // This must follow the loop above, because it overwrites the landmarks used by the fit. Landmark
  // 1 goes from (287, 635) to (163.5, 347.5); mapping x back gives 2 * 163.5 - 184 = 143, which is
  // 287 - 144, its place in the material.
  for (auto [i, t] : pairs) pts[i] = cv::Point_<float>(t.x * 0.5f + 20, t.y * 0.5f + 30);
  FaceFeatureAdapter face;
  face.FacePP106Insert(pts.data());
  MyMatrix2x3_tag M{};
  ASSERT_TRUE(MakeUpBlush::MatchAffine(&face, {144, 164}, &M));
  EXPECT_NEAR(M.a, 2, 0.02);
  EXPECT_NEAR(M.b, 0, 0.02);
  // The offsets get a wider tolerance than the scales: cutting off a fraction loses up to one
  // image pixel per point, which is up to two material pixels at scale 2.
  EXPECT_NEAR(M.c, -184, 4);
  EXPECT_NEAR(M.d, 0, 0.02);
  EXPECT_NEAR(M.e, 2, 0.02);
  EXPECT_NEAR(M.f, -224, 4);
  // All landmarks on one point: no fit.
  std::vector<cv::Point_<float>> one(106, cv::Point_<float>(50, 50));
  FaceFeatureAdapter flat;
  flat.FacePP106Insert(one.data());
  EXPECT_FALSE(MakeUpBlush::MatchAffine(&flat, {144, 164}, &M));
}

TEST_F(StepsGL, AffineBlushIsProgramTwentyThroughTheFittedMap) {
  const RGBAImage blushM = material("blush_mask_tuoyuan.pnga");
  auto blushTex = texture(blushM);
  GLTexture mask;
  regionMask(mask);
  MyMatrix2x3_tag M{};
  // The map is fitted here with the same face and left top that the action below carries. If the
  // two differ, the reference samples the blush elsewhere than the painter does.
  ASSERT_TRUE(MakeUpBlush::MatchAffine(&face, {144, 164}, &M));
  const FImage photoF = FImage::fromRGBA(image), blushF = FImage::fromRGBA(blushM),
               maskF = FImage::fromRGBA(mt::readBack(mask));
  MakeUpBlush blush;
  for (auto [type, mode] : {std::pair{MU_BLEND_NORMAL, 0.0f}, {MU_BLEND_MULTIPLY, 1.0f}, {MU_BLEND_OVERLAY, 2.0f}}) {
    SCOPED_TRACE(type);
    MakeUpActionParam p;
    p.strength = 70;
    p.blend_type = type;
    p.color[0] = 225;
    p.color[1] = 60;
    p.color[2] = 110;
    p.color[3] = 255;
    _MakeUpAction action;
    action.param = &p;
    action.asset_unit0 = {{144, 164}, blushTex.get()};
    auto in = texture(image);
    GLTexture out;
    out.setSize(W, H);
    ASSERT_TRUE(blush.RunOptUnion2D(&face, &action, in.get(), &out, render.get(), &mask));
    mt::ProgramInputs pin;
    pin.unit[0] = &photoF;
    pin.unit[1] = &blushF;
    pin.unit[2] = &maskF;
    pin.blushColor = {225 / 255.0f, 60 / 255.0f, 110 / 255.0f, 1};
    // glm::mat3 takes columns, so each row of the 2x3 map is stored as a column. The third column
    // is no part of the map: it carries the material's width and height and the blend code.
    pin.affineMat = glm::mat3(glm::vec3(M.a, M.b, M.c), glm::vec3(M.d, M.e, M.f),
                              glm::vec3(blushM.width, blushM.height, mode));
    pin.ImageSize = {W, H};
    pin.opacity = 0.7f;
    // The reference runs program 20 on the CPU for each pixel, with strength 70 given as opacity
    // 0.7. The tolerance of 2 below leaves room for rounding differences between the GPU and this
    // calculation.
    const FImage ref = mt::fullScreenPass(W, H, [&](glm::vec2 uv) { return mt::referenceFragment(20, pin, uv, uv); });
    EXPECT_TRUE(mt::nearImage(mt::readBack(out), ref.toRGBA(), 2));
  }
}

}  // namespace
