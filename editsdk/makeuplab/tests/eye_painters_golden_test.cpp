// Pictures of the eye painters on the astronaut and its one-inch crop, with
// the catalogue's materials: brows, eye shadow with line and lashes through
// the grid mesh and the edge mesh, pupils from the landmarks and from the
// pre-pass. Kept as goldens and compared in tiles.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/InterFaceMask.h"
#include "editsdk/makeuplab/MakeUpPipelineParts.h"
#include "editsdk/makeuplab/MakeUpRender.h"
#include "editsdk/makeuplab/QuvanaMakeUpAPI.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"

using namespace QVMakeUpLab;
using namespace makeuptest;
namespace mt = kalmora::mutest;

namespace {

using Pt = cv::Point_<float>;

// The brows and eyes of the render, enlarged to 640 pixels across.
RGBAImage eyesView(const RGBAImage& image, const std::vector<Pt>& pts) {
  std::vector<Pt> around;
  for (int i = 33; i <= 42; ++i) around.push_back(pts[i]);
  for (int i = 52; i <= 77; ++i) around.push_back(pts[i]);
  cv::Rect box = cv::boundingRect(around);
  box.x -= box.width / 8;
  box.width += box.width / 4;
  box.y -= box.height / 4;
  box.height += box.height / 2;
  box &= cv::Rect(0, 0, image.width, image.height);
  cv::Mat m(image.height, image.width, CV_8UC4, const_cast<uint8_t*>(image.pixels.data())), big;
  const double k = 640.0 / box.width;
  cv::resize(m(box), big, cv::Size(), k, k, k > 1 ? cv::INTER_CUBIC : cv::INTER_AREA);
  return fromMat(big);
}

void check(const RGBAImage& view, const std::string& name) {
  mt::saveImage(view, kalmora::gltest::outputPath("makeup_paint/" + name));
  EXPECT_TRUE(mt::matchesGolden(view, golden(name)));
}

class EyePaintGolden : public EngineGLTest {
 protected:
  void SetUp() override {
    EngineGLTest::SetUp();
    all = astronautShots();
  }
  void load(QuvanaMakeUpAPI& api, MakeUpMaterialType type, int unit, const std::string& file, Pt leftTop) {
    RGBAImage m = material(file);
    ASSERT_GT(m.width, 0) << file << ": the materials tool writes " << KALMORA_MATERIALS_OUT;
    api.SetMaterial(type, m.pixels.data(), m.width, m.height, unit, &leftTop);
  }
  void setAction(QuvanaMakeUpAPI& api, MakeUpActionType type, float strength, MakeUpBlendType blend,
                 std::vector<unsigned char> colour = {0, 0, 0, 0}) {
    MakeUpActionParam p;
    p.strength = strength;
    p.blend_type = blend;
    for (int k = 0; k < 4; ++k) p.color[k] = colour[static_cast<size_t>(k)];
    api.SetActionParam(type, &p);
  }
  RGBAImage realTime(QuvanaMakeUpAPI& api, const Shot& s) {
    std::vector<std::vector<Pt>> faces{s.points};
    api.SetFeatures(faces);
    GLTexture in, out;
    mt::upload(in, s.image);
    out.setSize(s.image.width, s.image.height);
    EXPECT_TRUE(api.RunRealTimeMakeUp(in.getValue(), out.getValue(), s.image.width, s.image.height, true));
    return mt::readBack(out);
  }

  std::vector<Shot> all;
};

}  // namespace

// Brows in the catalogue's brown ("D": 131, 99, 85) with the multiply blend
// through the app's road: the image-right brow as drawn, the image-left one
// mirrored.
TEST_F(EyePaintGolden, Brows) {
  if (all.empty()) GTEST_SKIP() << "test photo and face come with scripts/setup";
  for (const Shot& s : all) {
    SCOPED_TRACE(s.name);
    QuvanaMakeUpAPI api;
    ASSERT_TRUE(api.Initialize(nullptr, nullptr));
    load(api, MATERIAL_BROW_REGION_MASK, 0, "eyebrow_mask.pnga", {550, 468});
    setAction(api, ACTION_BROWS_BROW_COLOR_PAINT, 70, MU_BLEND_MULTIPLY, {131, 99, 85, 255});
    const RGBAImage dark = realTime(api, s);
    EXPECT_NE(dark.pixels, s.image.pixels);
    check(eyesView(dark, s.points), "makeup_paint_brow_" + s.name + ".png");
  }
}

// Suit 1's eyes (shadow "7", line "C") with lashes: through the grid mesh of
// the app's road, and through the edge mesh of the plain eye step.
TEST_F(EyePaintGolden, EyeShadowLineAndLashes) {
  if (all.empty()) GTEST_SKIP() << "test photo and face come with scripts/setup";
  for (const Shot& s : all) {
    SCOPED_TRACE(s.name);
    QuvanaMakeUpAPI api;
    ASSERT_TRUE(api.Initialize(nullptr, nullptr));
    load(api, MATERIAL_EYE_SHADOW, 0, "yanying_07_r.pnga", {551, 539});
    load(api, MATERIAL_EYE_SHADOW, 1, "yanying_07_l.pnga", {274, 538});
    load(api, MATERIAL_EYE_LINE, 0, "line_deer_r.pnga", {551, 539});
    load(api, MATERIAL_EYE_LINE, 1, "line_deer_l.pnga", {274, 538});
    load(api, MATERIAL_EYE_LASH, 0, "eyelash_0710_01_r.pnga", {551, 539});
    load(api, MATERIAL_EYE_LASH, 1, "eyelash_0710_01_l.pnga", {274, 538});
    setAction(api, ACTION_EYES_SHADOW, 50, MU_BLEND_MULTIPLY);
    setAction(api, ACTION_EYES_LINE, 40, MU_BLEND_NORMAL);
    setAction(api, ACTION_EYES_LASH, 80, MU_BLEND_NORMAL);
    const RGBAImage grid = realTime(api, s);
    check(eyesView(grid, s.points), "makeup_paint_eyes_grid_" + s.name + ".png");

    // The edge mesh: the same three draws through the still part's plain
    // eye step.
    MakeUpStaticPart* part = api.GetRender()->GetStaticPart();
    FaceFeatureAdapter face;
    std::vector<Pt> pts = s.points;
    face.FacePP106Insert(pts.data());
    part->SetFeatures(&face);
    GLTexture a, b;
    mt::upload(a, s.image);
    b.setSize(s.image.width, s.image.height);
    struct Draw {
      Enum_EyeMappingType type;
      float strength;
      MakeUpBlendType blend;
    } draws[] = {{EYE_MAPPING_SHADOW, 50, MU_BLEND_MULTIPLY},
                 {EYE_MAPPING_LINE, 40, MU_BLEND_NORMAL},
                 {EYE_MAPPING_LASH, 80, MU_BLEND_NORMAL}};
    for (const Draw& d : draws) {
      MakeUpActionParam p;
      p.strength = d.strength;
      p.blend_type = d.blend;
      ASSERT_TRUE(part->EyesMapping(d.type, &a, &b, &p, false));
      a.swap(&b);
    }
    const RGBAImage edge = mt::readBack(a);
    check(eyesView(edge, s.points), "makeup_paint_eyes_edge_" + s.name + ".png");
  }
}

// Coloured lenses ("eyepup_17.pnga", margin 12) clipped by a mask of the
// eye openings: squares from the landmarks on the real-time part, and from
// the irises the pre-pass measured on the still part.
TEST_F(EyePaintGolden, Pupils) {
  if (all.empty()) GTEST_SKIP() << "test photo and face come with scripts/setup";
  for (const Shot& s : all) {
    SCOPED_TRACE(s.name);
    const int W = s.image.width, H = s.image.height;
    QuvanaMakeUpAPI api;
    ASSERT_TRUE(api.Initialize(nullptr, nullptr));
    Pt margin(12, 12);
    load(api, MATERIAL_EYE_PUP, 0, "eyepup_17.pnga", margin);
    std::vector<std::vector<Pt>> faces{s.points};
    api.SetFeatures(faces);
    MakeUpActionParam p;
    p.strength = 85;
    api.SetActionParam(ACTION_EYES_PUP, &p);

    // The eye openings at half size, in the mask's red channel.
    cv::Mat eyes = cv::Mat::zeros(H / 2, W / 2, CV_8UC4);
    const int rings[2][8] = {{55, 54, 72, 53, 52, 57, 73, 56}, {58, 59, 75, 60, 61, 62, 76, 63}};
    for (const auto& ring : rings) {
      std::vector<cv::Point> poly;
      for (int l : ring) poly.emplace_back(cvRound(s.points[l].x / 2), cvRound(s.points[l].y / 2));
      cv::fillConvexPoly(eyes, poly, cv::Scalar(255, 0, 0, 255), cv::LINE_AA);
    }
    RGBAImage maskImage(W / 2, H / 2);
    std::copy(eyes.data, eyes.data + maskImage.pixels.size(), maskImage.pixels.data());
    GLTexture mask;
    mt::upload(mask, maskImage);

    FaceFeatureAdapter face;
    std::vector<Pt> pts = s.points;
    face.FacePP106Insert(pts.data());
    Struct_MaterialUnit& lens = api.GetRender()->GetMaterials().materials[MATERIAL_EYE_PUP][0];

    MakeUpRealTimePart* rt = api.GetRender()->GetRealTimePart();
    rt->SetFeatures(&face);
    GLTexture in, out;
    mt::upload(in, s.image);
    out.setSize(W, H);
    ASSERT_TRUE(rt->PupBeauty(&in, &out, &mask, &p, lens.left_top));
    check(eyesView(mt::readBack(out), s.points), "makeup_paint_pupil_landmarks_" + s.name + ".png");

    std::vector<MakeUpActionType> actions{ACTION_EYES_PUP};
    RGBAImage pixels = s.image;
    ASSERT_TRUE(api.RunMakeUpCPUPart(PIXEL_MODE_RGBA, pixels.pixels.data(), W, H, W * 4, actions, false));
    PupsEstLocation pups = api.GetRender()->GetPreProcessor()->GetPreStaticData(0)->pups;
    EXPECT_GT(pups.left_radius, 0);
    MakeUpStaticPart* still = api.GetRender()->GetStaticPart();
    still->SetFeatures(&face);
    GLTexture in2, out2;
    mt::upload(in2, s.image);
    out2.setSize(W, H);
    ASSERT_TRUE(still->PupBeauty(&in2, &out2, &mask, &p, pups, lens.left_top));
    check(eyesView(mt::readBack(out2), s.points), "makeup_paint_pupil_prepass_" + s.name + ".png");
  }
}

// The pre-pass's lip masks (fog and moisture of style 2, gloss of style 3)
// beside the mouth they were measured on, each 200 pixels high.
TEST_F(EyePaintGolden, PrePassLipMasks) {
  if (all.empty()) GTEST_SKIP() << "test photo and face come with scripts/setup";
  for (const Shot& s : all) {
    SCOPED_TRACE(s.name);
    MakeUpPreProcessor pre(render.get());
    FaceFeatureAdapter face;
    std::vector<Pt> pts = s.points;
    face.FacePP106Insert(pts.data());
    std::vector<FaceFeatureAdapter> faces{face};
    MakeUpActionParam params[MAKEUP_ACTION_COUNT];
    MakeUpActionParam& lips = params[ACTION_MOUTH_LIPS_PAINT];
    lips.strength = 60;
    lips.color[0] = 252;
    lips.color[1] = 62;
    lips.color[2] = 95;
    lips.color[3] = 255;
    std::vector<MakeUpActionType> actions{ACTION_MOUTH_LIPS_PAINT};
    RGBAImage pixels = s.image;
    std::vector<cv::Mat> panels;
    const cv::Rect roi = InterFaceMask::GetMouthROI(&face) & cv::Rect(0, 0, s.image.width, s.image.height);
    cv::Mat rgba(s.image.height, s.image.width, CV_8UC4, pixels.pixels.data());
    panels.push_back(rgba(roi).clone());
    for (int style : {2, 3}) {
      lips.perform_style = style;
      ASSERT_TRUE(pre.CPUPartProcess(PIXEL_MODE_RGBA, pixels.pixels.data(), s.image.width, s.image.height,
                                     s.image.width * 4, faces, params, actions, false));
      const MouthMaskInfo& m = pre.GetPreStaticData(0)->mouth;
      EXPECT_FALSE(m.fog_mask.empty());
      // Style 3's fog is style 2's: shown once.
      std::vector<cv::Mat> masks = style == 2 ? std::vector<cv::Mat>{m.fog_mask, m.moisten_mask}
                                              : std::vector<cv::Mat>{m.luster_mask};
      for (const cv::Mat& mask : masks) {
        ASSERT_FALSE(mask.empty());
        cv::Mat grey;
        cv::cvtColor(mask, grey, cv::COLOR_GRAY2RGBA);
        panels.push_back(grey);
      }
    }
    for (cv::Mat& p : panels) {
      const double k = 200.0 / p.rows;
      cv::resize(p, p, cv::Size(), k, k, k > 1 ? cv::INTER_CUBIC : cv::INTER_AREA);
      cv::copyMakeBorder(p, p, 0, 0, 0, 4, cv::BORDER_CONSTANT, cv::Scalar(40, 40, 40, 255));
    }
    cv::Mat sheet;
    cv::hconcat(panels, sheet);
    check(fromMat(sheet), "makeup_paint_prepass_lips_" + s.name + ".png");
  }
}
