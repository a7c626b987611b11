// The app's three suit looks at the edit screen's default strength (75):
// what the suits send the engine for each feature, with the catalogue's
// materials, through the real-time render and the still render, on the
// astronaut and its one-inch crop.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/QuvanaMakeUpAPI.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"

using namespace QVMakeUpLab;
using namespace makeuptest;
namespace mt = kalmora::mutest;

namespace {

using Pt = cv::Point_<float>;

// One call to SetActionParam. The blend stays a plain int here and is cast to MakeUpBlendType when
// sent, and entries that leave out the style get 0.
struct Feature {
  MakeUpActionType action;
  float strength;
  int blend;
  std::vector<unsigned char> colour;  // empty: none
  int style = 0;
};
// One picture for SetMaterial. The unit tells apart pictures of the same type: in the tables below
// unit 0 of the eye line and eye shadow goes with kRight and unit 1 with kLeft.
struct Material {
  MakeUpMaterialType type;
  int unit;
  const char* file;
  Pt leftTop;
};
struct Suit {
  const char* name;
  std::vector<Feature> features;
  std::vector<Material> materials;
};

// At x = 0.75 each feature's strength is min + (max - min) × x of its range,
// blush always x × 40, the lip highlight g / 0.4 × 0.7 of the lip strength g.
const Pt kRight(551, 539), kLeft(274, 538), kFace(144, 164), kDefect(241, 474), kLips(430, 816);
std::vector<Suit> suits() {
  // All three suits start from this mask, including suit3, which has no ACTION_DEFECT_HYQ of its
  // own.
  const std::vector<Material> defect{{MATERIAL_DEFECT_REGION_MASK, 0, "defect_remove_mask.png", kDefect}};
  // The first list is taken by value, so appending to it leaves the shared defect list as it was
  // for the next suit.
  auto with = [](std::vector<Material> a, const std::vector<Material>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The strengths are worked out for x = 0.75. Blush is 0.75 × 40 = 30 in suit1 and suit2, and the
  // lip highlight of suit1 follows from its lip strength of 15: 15 / 0.4 × 0.7 = 26.25.
  return {
      {"suit1",
       {{ACTION_BASIC_SKIN_COLOR, 60, 0, {}},
        {ACTION_DEFECT_HYQ, 45, 0, {}},
        {ACTION_WARP_BIG_EYE, 15, 0, {}},
        {ACTION_ENHANCE_BRIGHT_EYE, 45, 0, {}},
        {ACTION_MOUTH_LIPS_HIGHLIGHT, static_cast<float>(15 / 0.4 * 0.7f), 1, {}},
        {ACTION_MOUTH_LIPS_PAINT, 15, 0, {236, 36, 36, 255}, 1},
        {ACTION_FACE_BLUSH, 30, 0, {255, 78, 0, 255}},
        {ACTION_FACE_SHADOW, 37.5f, 0, {}},
        {ACTION_EYES_LINE, 30, 0, {}},
        {ACTION_EYES_SHADOW, 37.5f, 2, {}}},
       with(defect, {{MATERIAL_MOUTH_LIPS_HIGHLIGHT, 0, "lip_hl_f_wm_2_d.png", kLips},
                     {MATERIAL_MOUTH_LIPS_HIGHLIGHT, 1, "lip_hl_f_wm_2_up.png", kLips},
                     {MATERIAL_FACE_BLUSH, 0, "blush_mask_tuoyuan.pnga", kFace},
                     {MATERIAL_FACE_SHADOW, 0, "shadow_b.pnga", kFace},
                     {MATERIAL_EYE_LINE, 0, "line_deer_r.pnga", kRight},
                     {MATERIAL_EYE_LINE, 1, "line_deer_l.pnga", kLeft},
                     {MATERIAL_EYE_SHADOW, 0, "yanying_07_r.pnga", kRight},
                     {MATERIAL_EYE_SHADOW, 1, "yanying_07_l.pnga", kLeft}})},
      {"suit2",
       {{ACTION_BASIC_SKIN_COLOR, 60, 0, {}},
        {ACTION_FACE_BLUSH, 30, 0, {245, 81, 151, 255}},
        {ACTION_EYES_LINE, 33.75f, 0, {}},
        {ACTION_EYES_SHADOW, 45, 2, {}},
        {ACTION_ENHANCE_BRIGHT_EYE, 60, 0, {}},
        {ACTION_DEFECT_HYQ, 45, 0, {}},
        {ACTION_FACE_SHADOW, 75, 0, {}},
        {ACTION_BROWS_BROW_COLOR_PAINT, 37.5f, 2, {188, 169, 163, 255}}},
       with(defect, {{MATERIAL_FACE_BLUSH, 0, "blush_mask_fang.pnga", kFace},
                     {MATERIAL_EYE_LINE, 0, "line_10_r.pnga", kRight},
                     {MATERIAL_EYE_LINE, 1, "line_10_l.pnga", kLeft},
                     {MATERIAL_EYE_SHADOW, 0, "yanying_02_r.pnga", kRight},
                     {MATERIAL_EYE_SHADOW, 1, "yanying_02_l.pnga", kLeft},
                     {MATERIAL_FACE_SHADOW, 0, "shadow_c.pnga", kFace},
                     {MATERIAL_BROW_REGION_MASK, 0, "eyebrow_mask.pnga", {550, 468}}})},
      {"suit3",
       {{ACTION_BASIC_SKIN_COLOR, 30, 0, {}},
        {ACTION_FACE_SHADOW, 45, 0, {}},
        {ACTION_EYES_LINE, 30, 0, {}},
        {ACTION_EYES_SHADOW, 45, 2, {}},
        {ACTION_ENHANCE_BRIGHT_EYE, 45, 0, {}}},
       with(defect, {{MATERIAL_FACE_SHADOW, 0, "shadow_e.pnga", kFace},
                     {MATERIAL_EYE_LINE, 0, "line_08_r.pnga", kRight},
                     {MATERIAL_EYE_LINE, 1, "line_08_l.pnga", kLeft},
                     {MATERIAL_EYE_SHADOW, 0, "yanying_13_r.pnga", kRight},
                     {MATERIAL_EYE_SHADOW, 1, "yanying_13_l.pnga", kLeft}})},
  };
}

// The face and its surroundings, 420 pixels across.
cv::Mat faceView(const RGBAImage& image, const std::vector<Pt>& pts) {
  // Only the first 43 landmarks set the box, so the caller must pass at least that many.
  cv::Rect box = cv::boundingRect(std::vector<Pt>(pts.begin(), pts.begin() + 43));
  // The position moves before the size grows, so both steps use the original size. A box 400 wide
  // gains 50 on the left and 50 on the right; one 400 high gains 80 above and, of the 100 added in
  // all, only 20 below.
  box.x -= box.width / 8;
  box.width += box.width / 4;
  box.y -= box.height / 5;
  box.height += box.height / 4;
  // The margins may reach past the picture, and taking a sub-matrix outside it would throw.
  box &= cv::Rect(0, 0, image.width, image.height);
  // The matrix only borrows the image's pixels, and its constructor wants a non-const pointer.
  // Nothing writes through it: the resize fills its own buffer, so the returned view does not
  // depend on the image's lifetime.
  cv::Mat m(image.height, image.width, CV_8UC4, const_cast<uint8_t*>(image.pixels.data())), out;
  // One factor serves both axes and keeps the proportions. It comes from the clipped width: a box
  // 840 wide is halved with area averaging, one 140 wide is enlarged three times with cubic
  // interpolation.
  const double k = 420.0 / box.width;
  cv::resize(m(box), out, cv::Size(), k, k, k > 1 ? cv::INTER_CUBIC : cv::INTER_AREA);
  return out;
}

class SuitLooks : public EngineGLTest {};

}  // namespace

// Each suit's look, real-time render left, still render right.
TEST_F(SuitLooks, TheThreeSuitsOfTheEditScreen) {
  const std::vector<Shot> shots = astronautShots();
  if (shots.empty()) GTEST_SKIP() << "test photo and face come with scripts/setup";
  for (const Suit& suit : suits()) {
    for (const Shot& s : shots) {
      SCOPED_TRACE(std::string(suit.name) + " " + s.name);
      const int W = s.image.width, H = s.image.height;
      // A fresh engine for each suit and shot, so that materials and strengths of one look cannot
      // carry over into the next.
      QuvanaMakeUpAPI api;
      ASSERT_TRUE(api.Initialize(nullptr, nullptr));
      for (const Material& m : suit.materials) {
        RGBAImage image = material(m.file);
        ASSERT_GT(image.width, 0) << m.file << ": the materials tool writes " << KALMORA_MATERIALS_OUT;
        Pt leftTop = m.leftTop;
        api.SetMaterial(m.type, image.pixels.data(), image.width, image.height, m.unit, &leftTop);
      }
      for (const Feature& f : suit.features) {
        MakeUpActionParam p;
        p.strength = f.strength;
        p.blend_type = static_cast<MakeUpBlendType>(f.blend);
        // Copies at most four channels. A feature without a colour leaves the parameter's colour
        // as MakeUpActionParam set it up.
        for (size_t k = 0; k < f.colour.size() && k < 4; ++k) p.color[k] = f.colour[k];
        p.perform_style = f.style;
        api.SetActionParam(f.action, &p);
      }
      std::vector<cv::Mat> panels;
      // The order fixes the sheet: the real-time panel is pushed first and so ends up on the left.
      // Both renders use the same engine with the same materials and parameters.
      for (bool realTime : {true, false}) {
        // The warp moves the caller's landmarks; every render starts from
        // the face as found.
        std::vector<std::vector<Pt>> faces{s.points};
        api.SetFeatures(faces);
        GLTexture in, out;
        mt::upload(in, s.image);
        out.setSize(W, H);
        // Capturing starts after the upload and the texture set-up, so that only what the render
        // itself prints is held against it.
        testing::internal::CaptureStderr();
        if (realTime) {
          ASSERT_TRUE(api.RunRealTimeMakeUp(in.getValue(), out.getValue(), W, H, true));
        } else {
          ASSERT_TRUE(api.RunStaticMakeUp(in.getValue(), out.getValue(), W, H, true));
        }
        // Every module of the look ran.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        const RGBAImage result = mt::readBack(out);
        // A render that merely copied its input would return true and print nothing; this catches
        // it.
        EXPECT_NE(result.pixels, s.image.pixels);
        panels.push_back(faceView(result, s.points));
      }
      cv::Mat sheet;
      // Joining side by side needs panels of equal height, which holds because both views are cut
      // with the same landmarks from results of the same size.
      cv::hconcat(panels, sheet);
      const RGBAImage picture = fromMat(sheet);
      const std::string name = std::string("makeup_paint_") + suit.name + "_" + s.name + ".png";
      // Saved before the comparison, so the picture is there to look at when the golden does not
      // match.
      mt::saveImage(picture, kalmora::gltest::outputPath("makeup_paint/" + name));
      EXPECT_TRUE(mt::matchesGolden(picture, golden(name)));
    }
  }
}
