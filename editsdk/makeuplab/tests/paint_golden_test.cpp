// Pictures of the face painters on the astronaut and its one-inch crop,
// drawn through the engine's real-time and still renders, kept as goldens
// and compared in tiles.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/MakeUpBlush.h"
#include "editsdk/makeuplab/MakeUpDefect.h"
#include "editsdk/makeuplab/MakeUpPipelineParts.h"
#include "editsdk/makeuplab/MakeUpRender.h"
#include "editsdk/makeuplab/QuvanaMakeUpAPI.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"

using namespace QVMakeUpLab;
using namespace makeuptest;
namespace mt = kalmora::mutest;

namespace {

// The face's surroundings (landmark box grown by a half), a little taller
// than wide, so every painter's area shows.
cv::Rect faceBox(const std::vector<cv::Point_<float>>& pts, int W, int H) {
  // Both shifts use the box as measured, so they must come before the growth. A box 100 wide at x
  // = 200 moves to 175 and becomes 150 wide, a quarter more on either side.
  cv::Rect box = cv::boundingRect(pts);
  box.x -= box.width / 4;
  box.y -= box.height / 4;
  box.width = box.width * 3 / 2;
  box.height = box.height * 3 / 2;
  // Clipped to the image, because sheet() cuts this box out of its panels and OpenCV throws on a
  // region that reaches outside.
  return box & cv::Rect(0, 0, W, H);
}

// Panels side by side, each the box of its image scaled to height rows.
RGBAImage sheet(std::vector<RGBAImage>& panels, const cv::Rect& box, int rows) {
  // One scale for both directions keeps the proportions: a box of 150 × 200 at 360 rows gives k =
  // 1.8 and 270 columns, so four panels make a sheet 1080 wide. The box must not be empty, as its
  // height is the divisor.
  const double k = static_cast<double>(rows) / box.height;
  const int cols = static_cast<int>(box.width * k);
  cv::Mat out(rows, cols * static_cast<int>(panels.size()), CV_8UC4, cv::Scalar(0, 0, 0, 255));
  for (size_t i = 0; i < panels.size(); ++i) {
    cv::Mat scaled;
    // The same box is cut from every panel, so the panels must all have the size of the image the
    // box was measured on.
    cv::resize(asMat(panels[i])(box), scaled, cv::Size(cols, rows), 0, 0, cv::INTER_AREA);
    // out(...) is a view into the sheet, and scaled already has its size and type, so the copy
    // lands in the sheet itself. Panel i starts at column i · cols.
    scaled.copyTo(out(cv::Rect(static_cast<int>(i) * cols, 0, cols, rows)));
  }
  return fromMat(out);
}

void expectGolden(const RGBAImage& picture, const std::string& name) {
  // Saved before the comparison, so the picture is there to look at when the golden does not
  // match.
  mt::saveImage(picture, kalmora::gltest::outputPath("makeup_paint/" + name));
  EXPECT_TRUE(mt::matchesGolden(picture, golden(name)));
}

// One engine with the test face and the bundle's materials.
class PaintGolden : public kalmora::gltest::GLTest {
 protected:
  // A skip raised here keeps the test body from running, so the tests can rely on at least one
  // shot.
  void SetUp() override {
    GLTest::SetUp();
    all = astronautShots();
    if (all.empty()) GTEST_SKIP() << "needs the test photo and testdata/faces/astronaut_106.json";
  }

  // Replaces the engine with a new one, so materials and strengths set before do not carry over.
  // It has to come before load() and strength(), which use api.
  void start(Shot& s) {
    api = std::make_unique<QuvanaMakeUpAPI>();
    ASSERT_TRUE(api->Initialize(nullptr, nullptr));
    std::vector<std::vector<cv::Point_<float>>> faces{s.points};
    api->SetFeatures(faces);
  }

  // Hands one material file to the engine. unit tells apart the pieces of a type that has several,
  // such as lower and upper lip, and leftTop is the piece's anchor in template coordinates.
  void load(MakeUpMaterialType type, const std::string& file, int unit = 0, cv::Point_<float> leftTop = {-1, -1}) {
    RGBAImage m = material(file);
    ASSERT_GT(m.width, 0) << file << " in " << KALMORA_MATERIALS_OUT;
    api->SetMaterial(type, m.pixels.data(), m.width, m.height, unit, &leftTop);
  }

  // Builds a whole new parameter block on each call, so a blend type, colour or style from an
  // earlier call must be given again or it falls back to the default. colour needs at least four
  // entries, since four are read.
  void strength(MakeUpActionType type, float s, MakeUpBlendType blend = MU_BLEND_NORMAL,
                std::vector<unsigned char> colour = {0, 0, 0, 0}, int style = 0) {
    MakeUpActionParam p;
    p.strength = s;
    p.blend_type = blend;
    for (int k = 0; k < 4; ++k) p.color[k] = colour[k];
    p.perform_style = style;
    api->SetActionParam(type, &p);
  }

  RGBAImage realTime(const RGBAImage& image) {
    GLTexture in, out;
    mt::upload(in, image);
    // The engine is given only the texture's value and the size, so out takes the image's size
    // before the run.
    out.setSize(image.width, image.height);
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function
    // returning an image cannot do.
    EXPECT_TRUE(api->RunRealTimeMakeUp(in.getValue(), out.getValue(), image.width, image.height, true));
    return mt::readBack(out);
  }

  // Works on the same engine state as realTime(), so one round of load() and strength() serves
  // both renders.
  RGBAImage still(const RGBAImage& image) {
    GLTexture in, out;
    mt::upload(in, image);
    out.setSize(image.width, image.height);
    EXPECT_TRUE(api->RunStaticMakeUp(in.getValue(), out.getValue(), image.width, image.height, true));
    return mt::readBack(out);
  }

  std::vector<Shot> all;
  // Null until start() is called.
  std::unique_ptr<QuvanaMakeUpAPI> api;
};

// The sheet has six panels: the photo, the region mask, then one output for each of the four
// actions.
TEST_F(PaintGolden, RegionMaskAndEachDefectActionAlone) {
  const MakeUpActionType actions[] = {ACTION_DEFECT_FLW, ACTION_DEFECT_HYQ, ACTION_DEFECT_YWW,
                                      ACTION_ENHANCE_BRIGHT_EYE};
  for (Shot& s : all) {
    SCOPED_TRACE(s.name);
    start(s);
    load(MATERIAL_DEFECT_REGION_MASK, "defect_remove_mask.png");
    const int W = s.image.width, H = s.image.height;
    std::vector<RGBAImage> panels{s.image};
    RGBAImage mask;
    for (MakeUpActionType a : actions) {
      // The engine keeps its strengths between rounds, so the others are set back to 0 each time.
      // In the second round ACTION_DEFECT_FLW drops from 100 to 0 while ACTION_DEFECT_HYQ rises to
      // 100.
      for (MakeUpActionType b : actions) strength(b, a == b ? 100 : 0);
      RGBAImage out = realTime(s.image);
      EXPECT_FALSE(mt::nearImage(out, s.image, 3)) << a;
      panels.push_back(out);
      // Read after a run, and only in the first round: from then on mask has a width.
      if (mask.width == 0) mask = mt::readBack(*api->GetRender()->GetRealTimePart()->FaceRegionMask());
    }
    // The mask at half size, its colours over black, enlarged to the image.
    ASSERT_EQ(mask.width, W / 2);
    for (size_t p = 0; p < mask.pixels.size(); p += 4) mask.pixels[p + 3] = 255;
    // Enlarged because sheet() cuts the box in full-image coordinates, which could fall outside a
    // half-size panel. It goes in second, between the photo and the outputs.
    panels.insert(panels.begin() + 1, mt::resizeImage(mask, W, H));
    expectGolden(sheet(panels, faceBox(s.points, W, H), 360), "makeup_paint_defect_" + s.name + ".png");
  }
}

TEST_F(PaintGolden, BlushWithFaceShadowAtThreeBlendTypes) {
  const MakeUpBlendType types[] = {MU_BLEND_NORMAL, MU_BLEND_MULTIPLY, MU_BLEND_OVERLAY};
  for (Shot& s : all) {
    SCOPED_TRACE(s.name);
    start(s);
    load(MATERIAL_DEFECT_REGION_MASK, "defect_remove_mask.png");
    load(MATERIAL_FACE_BLUSH, "blush_mask_tuoyuan.pnga");
    load(MATERIAL_FACE_SHADOW, "shadow_c.pnga");
    std::vector<RGBAImage> panels{s.image};
    // The engine stays the same through the loop, and only the blush's blend type changes. The
    // shadow keeps strength 80 and the normal blend.
    for (MakeUpBlendType t : types) {
      strength(ACTION_FACE_BLUSH, 60, t, {230, 70, 100, 255});
      strength(ACTION_FACE_SHADOW, 80);
      RGBAImage out = realTime(s.image);
      EXPECT_FALSE(mt::nearImage(out, s.image, 3)) << t;
      panels.push_back(out);
    }
    expectGolden(sheet(panels, faceBox(s.points, s.image.width, s.image.height), 360),
                 "makeup_paint_blush_" + s.name + ".png");
  }
}

// The mouth's surroundings.
cv::Rect mouthBox(const std::vector<cv::Point_<float>>& pts, int W, int H) {
  // Landmarks 84 to 103, twenty points, as the end is exclusive; pts must hold at least 104.
  std::vector<cv::Point_<float>> mouth(pts.begin() + 84, pts.begin() + 104);
  cv::Rect box = cv::boundingRect(mouth);
  const int grow = box.width / 3;
  box.x -= grow;
  box.width += 2 * grow;
  // The shift needs the height before it is tripled. A mouth of 90 × 30 at (300, 400) gives a box
  // of 150 × 90 at (270, 370).
  box.y -= box.height;
  box.height *= 3;
  return box & cv::Rect(0, 0, W, H);
}

TEST_F(PaintGolden, LipsInStylesZeroToFourWithHighlight) {
  for (Shot& s : all) {
    SCOPED_TRACE(s.name);
    start(s);
    load(MATERIAL_MOUTH_LIPS_PAINT, "lips_color_lut.pnga");
    // Units 0 and 1 are the lower and upper lip's highlight, 2 and 3 their edge materials, which
    // style 4 needs for its colour. The anchor is subtracted from template points: (459, 870) lies
    // 29 across and 54 down, which in a 250 × 160 material is (0.116, 0.3375).
    load(MATERIAL_MOUTH_LIPS_HIGHLIGHT, "lip_hl_f_wm_2_d.png", 0, {430, 816});
    load(MATERIAL_MOUTH_LIPS_HIGHLIGHT, "lip_hl_f_wm_2_up.png", 1, {430, 816});
    load(MATERIAL_MOUTH_LIPS_HIGHLIGHT, "lip_edge_d.pnga", 2, {430, 816});
    load(MATERIAL_MOUTH_LIPS_HIGHLIGHT, "lip_edge_up.pnga", 3, {430, 816});
    std::vector<RGBAImage> panels{s.image};
    for (int style = 0; style <= 4; ++style) {
      strength(ACTION_MOUTH_LIPS_PAINT, 70, MU_BLEND_NORMAL, {205, 40, 70, 255}, style);
      strength(ACTION_MOUTH_LIPS_HIGHLIGHT, 60);
      RGBAImage out = realTime(s.image);
      EXPECT_FALSE(mt::nearImage(out, s.image, 3)) << style;
      panels.push_back(out);
    }
    expectGolden(sheet(panels, mouthBox(s.points, s.image.width, s.image.height), 200),
                 "makeup_paint_lips_" + s.name + ".png");
  }
}

TEST_F(PaintGolden, TeethThroughTheRealTimeAndStillRenders) {
  for (Shot& s : all) {
    SCOPED_TRACE(s.name);
    start(s);
    load(MATERIAL_MOUTH_TOOTH_WHITEN_LUT, "tooth_test.pnga");
    strength(ACTION_MOUTH_TOOTH_WHITEN, 100);
    // A braced list is evaluated from left to right, so panel 1 is the real-time render and panel
    // 2 the still one. Both start from the photo, not from each other's output.
    std::vector<RGBAImage> panels{s.image, realTime(s.image), still(s.image)};
    EXPECT_FALSE(mt::nearImage(panels[1], s.image, 3));
    EXPECT_FALSE(mt::nearImage(panels[2], s.image, 3));
    expectGolden(sheet(panels, mouthBox(s.points, s.image.width, s.image.height), 200),
                 "makeup_paint_teeth_" + s.name + ".png");
  }
}

// The affine blush: one map from 23 landmarks to the material, kept inside
// the face of the defect-region mask, at blend types 0, 2 and 5.
TEST_F(PaintGolden, BlushThroughOneAffineMap) {
  for (Shot& s : all) {
    SCOPED_TRACE(s.name);
    GPURender render;
    const int W = s.image.width, H = s.image.height;
    FaceFeatureAdapter face;
    face.FacePP106Insert(s.points.data());
    MakeUpDefect defect;
    // defect gets face and render by address; both are declared before it and so are destroyed
    // after it.
    defect.SetFeatuers(&face);
    defect.SetRender(&render);
    GLTexture region, mask, blushTex;
    mt::upload(region, material("defect_remove_mask.png"));
    mt::upload(blushTex, material("blush_mask_tuoyuan.pnga"));
    // Half the image's size, as the real-time render's own region mask has, and set before the
    // pass that draws into it.
    mask.setSize(W / 2, H / 2);
    defect.RunRegionMask(W, H, &mask, &region, {241, 474});
    MakeUpBlush blush;
    std::vector<RGBAImage> panels{s.image};
    for (MakeUpBlendType t : {MU_BLEND_NORMAL, MU_BLEND_MULTIPLY, MU_BLEND_OVERLAY}) {
      MakeUpActionParam p;
      p.strength = 70;
      p.blend_type = t;
      p.color[0] = 225;
      p.color[1] = 60;
      p.color[2] = 110;
      p.color[3] = 255;
      _MakeUpAction action;
      // The action only points at p and blushTex, so both must live until the run returns.
      action.param = &p;
      action.asset_unit0 = {{144, 164}, &blushTex};
      // Fresh textures in each round, so every blend type paints on the photo and not on the last
      // result.
      GLTexture in, out;
      mt::upload(in, s.image);
      out.setSize(W, H);
      ASSERT_TRUE(blush.RunOptUnion2D(&face, &action, &in, &out, &render, &mask));
      panels.push_back(mt::readBack(out));
      EXPECT_FALSE(mt::nearImage(panels.back(), s.image, 3)) << t;
    }
    expectGolden(sheet(panels, faceBox(s.points, W, H), 360), "makeup_paint_blush_affine_" + s.name + ".png");
  }
}

// The app's three suit looks at the slider's default 75, as the makeup
// bridge sends them (strengths, blend types, colours and the catalogue's
// files and anchors), through the real-time and the still render.
TEST_F(PaintGolden, TheThreeSuitLooks) {
  // No lips, no brows or a null blushFile leaves that step out altogether, while the other
  // strengths are sent even at 0. blushFile and contourFile are whole file names; line and shadow
  // are stems that get _r.pnga and _l.pnga.
  struct Suit {
    float skin, darkCircles, bigEyes, brightEyes;
    float lips;  // with the default highlight, perform style 1
    const char* blushFile;
    std::vector<unsigned char> blushColour;
    float blush;
    const char* contourFile;
    float contour;
    const char* line;
    float lineStrength;
    const char* shadow;
    float shadowStrength;
    float brows;
  };
  const Suit suits[] = {
      {60, 45, 15, 45, 15, "blush_mask_tuoyuan.pnga", {255, 78, 0, 255}, 30, "shadow_b.pnga", 37.5f, "line_deer", 30,
       "yanying_07", 37.5f, 0},
      {60, 45, 0, 60, 0, "blush_mask_fang.pnga", {245, 81, 151, 255}, 30, "shadow_c.pnga", 75, "line_10", 33.75f,
       "yanying_02", 45, 37.5f},
      {30, 0, 0, 45, 0, nullptr, {0, 0, 0, 0}, 0, "shadow_e.pnga", 45, "line_08", 30, "yanying_13", 45, 0},
  };
  for (Shot& s : all) {
    SCOPED_TRACE(s.name);
    std::vector<RGBAImage> panels{s.image};
    for (const Suit& suit : suits) {
      // A new engine for each suit, because skipped steps set nothing: on a shared one the third
      // suit would keep the second's blush at 30 and brows at 37.5.
      start(s);
      load(MATERIAL_DEFECT_REGION_MASK, "defect_remove_mask.png");
      strength(ACTION_BASIC_SKIN_COLOR, suit.skin);
      strength(ACTION_DEFECT_HYQ, suit.darkCircles);
      strength(ACTION_WARP_BIG_EYE, suit.bigEyes);
      strength(ACTION_ENHANCE_BRIGHT_EYE, suit.brightEyes);
      if (suit.lips > 0) {
        load(MATERIAL_MOUTH_LIPS_HIGHLIGHT, "lip_hl_f_wm_2_d.png", 0, {430, 816});
        load(MATERIAL_MOUTH_LIPS_HIGHLIGHT, "lip_hl_f_wm_2_up.png", 1, {430, 816});
        // The highlight's strength follows from the lip colour's: 15 / 0.4 · 0.7 = 26.25 for the
        // first suit, the only one with lips.
        strength(ACTION_MOUTH_LIPS_HIGHLIGHT, suit.lips / 0.4f * 0.7f, MU_BLEND_SOFT_LIGHT);
        strength(ACTION_MOUTH_LIPS_PAINT, suit.lips, MU_BLEND_NORMAL, {236, 36, 36, 255}, 1);
      }
      if (suit.blushFile) {
        load(MATERIAL_FACE_BLUSH, suit.blushFile);
        strength(ACTION_FACE_BLUSH, suit.blush, MU_BLEND_NORMAL, suit.blushColour);
      }
      load(MATERIAL_FACE_SHADOW, suit.contourFile);
      strength(ACTION_FACE_SHADOW, suit.contour);
      // Unit 0 takes the _r file and unit 1 the _l file, each with its own anchor. The eye shadow
      // below uses the same two anchors, so swapping units in one place would part line and
      // shadow.
      load(MATERIAL_EYE_LINE, std::string(suit.line) + "_r.pnga", 0, {551, 539});
      load(MATERIAL_EYE_LINE, std::string(suit.line) + "_l.pnga", 1, {274, 538});
      strength(ACTION_EYES_LINE, suit.lineStrength);
      load(MATERIAL_EYE_SHADOW, std::string(suit.shadow) + "_r.pnga", 0, {551, 539});
      load(MATERIAL_EYE_SHADOW, std::string(suit.shadow) + "_l.pnga", 1, {274, 538});
      strength(ACTION_EYES_SHADOW, suit.shadowStrength, MU_BLEND_MULTIPLY);
      if (suit.brows > 0) {
        load(MATERIAL_BROW_REGION_MASK, "eyebrow_mask.pnga", 0, {550, 468});
        strength(ACTION_BROWS_BROW_COLOR_PAINT, suit.brows, MU_BLEND_MULTIPLY, {188, 169, 163, 255});
      }
      // Two panels a suit, real-time then still, which with the photo makes seven. The order is
      // part of the golden, and back() below is the still render.
      panels.push_back(realTime(s.image));
      panels.push_back(still(s.image));
      EXPECT_FALSE(mt::nearImage(panels.back(), s.image, 3));
    }
    expectGolden(sheet(panels, faceBox(s.points, s.image.width, s.image.height), 300),
                 "makeup_paint_suits_" + s.name + ".png");
  }
}

}  // namespace
