// Pictures of the face painters on the astronaut and its one-inch crop,
// drawn through the engine's real-time and still renders, kept as goldens
// and compared in tiles.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/MakeUpPipelineParts.h"
#include "editsdk/makeuplab/MakeUpRender.h"
#include "editsdk/makeuplab/QuvanaMakeUpAPI.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"

using namespace QVMakeUpLab;
using namespace makeuptest;
namespace mt = kalmora::mutest;

namespace {

std::string golden(const std::string& name) { return std::string(KALMORA_TESTDATA) + "/golden/" + name; }

cv::Mat asMat(RGBAImage& image) { return cv::Mat(image.height, image.width, CV_8UC4, image.pixels.data()); }

RGBAImage fromMat(const cv::Mat& m) {
  RGBAImage out(m.cols, m.rows);
  for (int y = 0; y < m.rows; ++y) std::copy(m.ptr<uchar>(y), m.ptr<uchar>(y) + m.cols * 4, out.at(0, y));
  return out;
}

// The astronaut and its one-inch crop, each with its landmarks.
struct Subject {
  std::string name;
  RGBAImage image;
  std::vector<cv::Point_<float>> face;
};

std::vector<Subject> subjects() {
  const RGBAImage full = photo();
  const std::vector<cv::Point_<float>> pts = astronautFace();
  if (full.width == 0 || pts.size() != 106) return {};
  std::vector<cv::Point_<float>> crop;
  for (const auto& p : pts) crop.push_back(oneInchPoint(p));
  return {{"photo", full, pts}, {"crop", oneInchCrop(full), crop}};
}

// The face's surroundings (landmark box grown by a half), a little taller
// than wide, so every painter's area shows.
cv::Rect faceBox(const std::vector<cv::Point_<float>>& pts, int W, int H) {
  cv::Rect box = cv::boundingRect(pts);
  box.x -= box.width / 4;
  box.y -= box.height / 4;
  box.width = box.width * 3 / 2;
  box.height = box.height * 3 / 2;
  return box & cv::Rect(0, 0, W, H);
}

// Panels side by side, each the box of its image scaled to height rows.
RGBAImage sheet(std::vector<RGBAImage>& panels, const cv::Rect& box, int rows) {
  const double k = static_cast<double>(rows) / box.height;
  const int cols = static_cast<int>(box.width * k);
  cv::Mat out(rows, cols * static_cast<int>(panels.size()), CV_8UC4, cv::Scalar(0, 0, 0, 255));
  for (size_t i = 0; i < panels.size(); ++i) {
    cv::Mat scaled;
    cv::resize(asMat(panels[i])(box), scaled, cv::Size(cols, rows), 0, 0, cv::INTER_AREA);
    scaled.copyTo(out(cv::Rect(static_cast<int>(i) * cols, 0, cols, rows)));
  }
  return fromMat(out);
}

void expectGolden(const RGBAImage& picture, const std::string& name) {
  mt::saveImage(picture, kalmora::gltest::outputPath("makeup_paint/" + name));
  EXPECT_TRUE(mt::matchesGolden(picture, golden(name)));
}

// One engine with the test face and the bundle's materials.
class PaintGolden : public kalmora::gltest::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    all = subjects();
    if (all.empty()) GTEST_SKIP() << "needs the test photo and testdata/faces/astronaut_106.json";
  }

  void start(Subject& s) {
    api = std::make_unique<QuvanaMakeUpAPI>();
    ASSERT_TRUE(api->Initialize(nullptr, nullptr));
    std::vector<std::vector<cv::Point_<float>>> faces{s.face};
    api->SetFeatures(faces);
  }

  void load(MakeUpMaterialType type, const std::string& file, int unit = 0, cv::Point_<float> leftTop = {-1, -1}) {
    RGBAImage m = material(file);
    ASSERT_GT(m.width, 0) << file << " in " << KALMORA_MATERIALS_OUT;
    api->SetMaterial(type, m.pixels.data(), m.width, m.height, unit, &leftTop);
  }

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
    out.setSize(image.width, image.height);
    EXPECT_TRUE(api->RunRealTimeMakeUp(in.getValue(), out.getValue(), image.width, image.height, true));
    return mt::readBack(out);
  }

  RGBAImage still(const RGBAImage& image) {
    GLTexture in, out;
    mt::upload(in, image);
    out.setSize(image.width, image.height);
    EXPECT_TRUE(api->RunStaticMakeUp(in.getValue(), out.getValue(), image.width, image.height, true));
    return mt::readBack(out);
  }

  std::vector<Subject> all;
  std::unique_ptr<QuvanaMakeUpAPI> api;
};

TEST_F(PaintGolden, RegionMaskAndEachDefectActionAlone) {
  const MakeUpActionType actions[] = {ACTION_DEFECT_FLW, ACTION_DEFECT_HYQ, ACTION_DEFECT_YWW,
                                      ACTION_ENHANCE_BRIGHT_EYE};
  for (Subject& s : all) {
    SCOPED_TRACE(s.name);
    start(s);
    load(MATERIAL_DEFECT_REGION_MASK, "defect_remove_mask.png");
    const int W = s.image.width, H = s.image.height;
    std::vector<RGBAImage> panels{s.image};
    RGBAImage mask;
    for (MakeUpActionType a : actions) {
      for (MakeUpActionType b : actions) strength(b, a == b ? 100 : 0);
      RGBAImage out = realTime(s.image);
      EXPECT_FALSE(mt::nearImage(out, s.image, 3)) << a;
      panels.push_back(out);
      if (mask.width == 0) mask = mt::readBack(*api->GetRender()->GetRealTimePart()->FaceRegionMask());
    }
    // The mask at half size, its colours over black, enlarged to the image.
    ASSERT_EQ(mask.width, W / 2);
    for (size_t p = 0; p < mask.pixels.size(); p += 4) mask.pixels[p + 3] = 255;
    panels.insert(panels.begin() + 1, mt::resizeImage(mask, W, H));
    expectGolden(sheet(panels, faceBox(s.face, W, H), 360), "makeup_paint_defect_" + s.name + ".png");
  }
}

TEST_F(PaintGolden, BlushWithFaceShadowAtThreeBlendTypes) {
  const MakeUpBlendType types[] = {MU_BLEND_NORMAL, MU_BLEND_MULTIPLY, MU_BLEND_OVERLAY};
  for (Subject& s : all) {
    SCOPED_TRACE(s.name);
    start(s);
    load(MATERIAL_DEFECT_REGION_MASK, "defect_remove_mask.png");
    load(MATERIAL_FACE_BLUSH, "blush_mask_tuoyuan.pnga");
    load(MATERIAL_FACE_SHADOW, "shadow_c.pnga");
    std::vector<RGBAImage> panels{s.image};
    for (MakeUpBlendType t : types) {
      strength(ACTION_FACE_BLUSH, 60, t, {230, 70, 100, 255});
      strength(ACTION_FACE_SHADOW, 80);
      RGBAImage out = realTime(s.image);
      EXPECT_FALSE(mt::nearImage(out, s.image, 3)) << t;
      panels.push_back(out);
    }
    expectGolden(sheet(panels, faceBox(s.face, s.image.width, s.image.height), 360),
                 "makeup_paint_blush_" + s.name + ".png");
  }
}

}  // namespace
