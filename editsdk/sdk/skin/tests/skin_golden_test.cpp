// The photo as the edit screen hands it over (the one-inch crop, 1100 ×
// 1500) through the skin chain with the session's settings: Gaussian
// strengths 0, 50 and 100, algorithm 0 with a smooth level, dark adjust,
// auto level with auto luminance, and the saturation table. Kept at half
// size as goldens and compared in tiles.
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "editsdk/sdk/skin/MKXRenderMgr.h"
#include "editsdk/sdk/skin/tests/SkinTestSupport.h"

namespace skintest {
namespace {

using namespace zq_realtime_skin;
namespace mt = kalmora::mutest;

std::string golden(const std::string& name) { return std::string(KALMORA_TESTDATA) + "/golden/" + name; }

RGBAImage material(const char* file) { return mt::loadImage(std::string(KALMORA_MATERIALS_OUT) + "/" + file); }

// The face box of the crop as the camera path takes it: the upright box of
// the rotated rectangle around 13 contour and brow points.
_rect_type faceBox() {
  const std::vector<cv::Point_<float>> pts = makeuptest::astronautFace();
  if (pts.size() != 106) return {};
  std::vector<cv::Point2f> ring;
  for (int i : {0, 4, 8, 12, 16, 20, 24, 28, 32, 42, 40, 35, 33}) ring.push_back(makeuptest::oneInchPoint(pts[i]));
  const cv::Rect r = cv::minAreaRect(ring).boundingRect();
  return _rect_type(static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                    static_cast<float>(r.height));
}

// How deep dark spots sit below their neighbourhood (green, inside the box):
// the smoothing lifts pores and freckles.
double spotDepth(const RGBAImage& image, const _rect_type& box) {
  cv::Mat rgba(image.height, image.width, CV_8UC4, const_cast<uint8_t*>(image.pixels.data())), g, blur;
  cv::extractChannel(rgba, g, 1);
  g.convertTo(g, CV_32F);
  cv::GaussianBlur(g, blur, cv::Size(0, 0), 4);
  cv::Mat depth = cv::max(blur - g, 0);
  const cv::Rect r(static_cast<int>(box.origin.x), static_cast<int>(box.origin.y), static_cast<int>(box.size.x),
                   static_cast<int>(box.size.y));
  return cv::mean(depth(r & cv::Rect(0, 0, image.width, image.height)))[0];
}

class SkinGolden : public RenderMgrTest {
 protected:
  // One frame through the texture path; the output texture is prefilled
  // with the input, as the caller shows its input when nothing is drawn.
  RGBAImage render(bool* drawn = nullptr) {
    const RGBAImage& in = photoCrop();
    const GLuint input = texture(in), output = texture(in);
    const bool d = mgr->ProcessSkinTxt(static_cast<int>(input), in.width, in.height, static_cast<int>(output));
    if (drawn) *drawn = d;
    return readTexture(output, in.width, in.height);
  }
  void check(const RGBAImage& full, const std::string& name) {
    const RGBAImage kept = mt::resizeImage(full, full.width / 2, full.height / 2);
    mt::saveImage(kept, kalmora::gltest::outputPath("makeup_skin/" + name));
    EXPECT_TRUE(mt::matchesGolden(kept, golden(name)));
  }
};

TEST_F(SkinGolden, GaussianStrengths) {
  ASSERT_EQ(photoCrop().width, 1100);
  const _rect_type face = faceBox();
  ASSERT_GT(face.size.x, 100) << "testdata/faces/astronaut_106.json";
  double last = spotDepth(photoCrop(), face);
  for (int s : {0, 50, 100}) {
    SCOPED_TRACE(s);
    mgr->SetSkinStrength(static_cast<float>(s));
    bool drawn = false;
    const RGBAImage out = render(&drawn);
    EXPECT_EQ(drawn, s > 0);
    const double d = spotDepth(out, face);
    if (s > 0) {
      EXPECT_LT(d, last * 0.97);
    }
    last = d;
    check(out, "makeup_skin_gauss_" + std::to_string(s) + ".png");
  }
}

TEST_F(SkinGolden, AlgorithmZeroWithSmoothLevel) {
  mgr->SetUseAlgorithm(0);
  mgr->SetSkinStrength(50);
  mgr->SetHPSkinTypeSmoothLevel(50);
  const RGBAImage out = render();
  EXPECT_LT(spotDepth(out, faceBox()), spotDepth(photoCrop(), faceBox()));
  check(out, "makeup_skin_fu_smooth_50.png");
}

TEST_F(SkinGolden, ToneSteps) {
  const RGBAImage& in = photoCrop();
  RGBAImage dark = material("lut_dark_adjust.pnga"), saturation = material("lut_saturation.pnga");
  ASSERT_EQ(dark.width, 64);
  ASSERT_EQ(saturation.width, 64);
  mgr->SetSkinStrength(50);
  {
    SCOPED_TRACE("dark adjust");
    mgr->EnableDarkAdjust(true);
    ASSERT_TRUE(mgr->SetDarkAdjustLut(dark.pixels.data(), 64, 64, 0));
    check(render(), "makeup_skin_dark_adjust.png");
    mgr->EnableDarkAdjust(false);
  }
  {
    SCOPED_TRACE("auto level and auto luminance");
    mgr->EnableAutoLeve(true);
    mgr->EnableAutoLum(true);
    _rect_type face = faceBox();
    RGBAImage pixels = in;
    int mean = 0, max = 0, min = 0;
    float gamma = 0;
    ASSERT_TRUE(mgr->ExecAutoCalc(pixels.pixels.data(), in.width, in.height, in.width * 4, face, 0, mean, max, min,
                                  gamma, 0));
    EXPECT_TRUE(mgr->LevelReady());
    EXPECT_TRUE(mgr->LumReady());
    EXPECT_GT(mean, 0);
    EXPECT_GT(gamma, 0.5f);
    check(render(), "makeup_skin_auto_level_lum.png");
    mgr->EnableAutoLeve(false);
    mgr->EnableAutoLum(false);
  }
  {
    SCOPED_TRACE("saturation table");
    mgr->EnableAutoSaturation(true);
    ASSERT_TRUE(mgr->SetSaturationLutData(saturation.pixels.data(), 64, 64, 0));
    check(render(), "makeup_skin_saturation.png");
  }
}

}  // namespace
}  // namespace skintest
