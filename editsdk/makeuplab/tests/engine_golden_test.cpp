// Pictures of the engine's renders, kept as goldens and compared in tiles.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/MakeUpRender.h"
#include "editsdk/makeuplab/QuvanaMakeUpAPI.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"
#include "editsdk/testing/ShaderReference.h"

using namespace QVMakeUpLab;
using namespace makeuptest;
namespace mt = kalmora::mutest;

namespace {

std::string golden(const std::string& name) { return std::string(KALMORA_TESTDATA) + "/golden/" + name; }

// A ".pnga" material: PNG data with straight alpha, read by content.
RGBAImage material(const std::string& file) {
  std::ifstream in(std::string(KALMORA_MATERIALS_OUT) + "/" + file, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  RGBAImage out;
  if (bytes.empty()) return out;
  cv::Mat bgra = cv::imdecode(bytes, cv::IMREAD_UNCHANGED), rgba;
  if (bgra.empty() || bgra.channels() != 4) return out;
  cv::cvtColor(bgra, rgba, cv::COLOR_BGRA2RGBA);
  out = RGBAImage(rgba.cols, rgba.rows);
  for (int y = 0; y < rgba.rows; ++y) std::copy(rgba.ptr<uchar>(y), rgba.ptr<uchar>(y) + rgba.cols * 4, out.at(0, y));
  return out;
}

// The one-inch crop of the edit screen: the face's surroundings at 11:15,
// scaled to 1100 × 1500.
RGBAImage oneInchCrop(const RGBAImage& photo512) {
  RGBAImage crop(246, 335);
  for (int y = 0; y < 335; ++y) std::copy(photo512.at(100, y), photo512.at(100, y) + 246 * 4, crop.at(0, y));
  cv::Mat src(crop.height, crop.width, CV_8UC4, crop.pixels.data()), dst;
  cv::resize(src, dst, cv::Size(1100, 1500), 0, 0, cv::INTER_CUBIC);
  RGBAImage out(1100, 1500);
  std::copy(dst.data, dst.data + out.pixels.size(), out.pixels.data());
  return out;
}

RGBAImage halfSize(const RGBAImage& image) { return mt::resizeImage(image, image.width / 2, image.height / 2); }

class EngineGolden : public kalmora::gltest::GLTest {};

TEST_F(EngineGolden, ColourAdjustmentOfThePhotoAndTheCrop) {
  const RGBAImage full = photo();
  ASSERT_GT(full.width, 0) << "run scripts/setup for the test photos";
  RGBAImage table = material("skin_lc.pnga");
  ASSERT_EQ(table.width, 64) << "the materials tool writes " << KALMORA_MATERIALS_OUT;

  QuvanaMakeUpAPI api;
  ASSERT_TRUE(api.Initialize(nullptr, nullptr));
  api.SetMaterial(MATERIAL_SKIN_COLOR_LUT, table.pixels.data(), 64, 64, 0, nullptr);
  const std::pair<MakeUpActionType, float> strengths[] = {{ACTION_BASIC_LIGHTNESS, 25},
                                                          {ACTION_BASIC_CONTRAST, 20},
                                                          {ACTION_BASIC_SATURATION, 25},
                                                          {ACTION_BASIC_SHARPEN, 60},
                                                          {ACTION_BASIC_SKIN_COLOR, 70}};
  for (auto [type, s] : strengths) {
    MakeUpActionParam p;
    p.strength = s;
    api.SetActionParam(type, &p);
  }
  struct Case {
    const char* name;
    RGBAImage image;
  } cases[] = {{"makeup_engine_colour_photo.png", full}, {"makeup_engine_colour_crop.png", oneInchCrop(full)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int W = c.image.width, H = c.image.height;
    GLTexture in, out;
    mt::upload(in, c.image);
    out.setSize(W, H);
    ASSERT_TRUE(api.RunRealTimeMakeUp(in.getValue(), out.getValue(), W, H, false));
    const RGBAImage result = mt::readBack(out);

    mt::ProgramInputs pin;
    const FImage f = FImage::fromRGBA(c.image), t = FImage::fromRGBA(table);
    pin.unit[0] = &f;
    pin.unit[1] = &t;
    pin.params = {25, 20, 25, 70};
    pin.params1 = {0, 60, static_cast<float>(W), static_cast<float>(H)};
    const FImage ref = mt::fullScreenPass(W, H, [&](glm::vec2 uv) { return mt::referenceFragment(14, pin, uv, uv); });
    EXPECT_TRUE(mt::nearImage(result, ref.toRGBA(), 2));

    const RGBAImage kept = W > 600 ? halfSize(result) : result;
    mt::saveImage(kept, kalmora::gltest::outputPath(std::string("makeup_engine/") + c.name));
    EXPECT_TRUE(mt::matchesGolden(kept, golden(c.name)));
  }
}

}  // namespace
