// Pictures of the SDK's own drawing on the test photo: the debug overlay of
// both point types and the still path's RGBA result.
#include <gtest/gtest.h>

#include "editsdk/makeuplab/tests/EngineTestSupport.h"
#include "editsdk/sdk/MKXMakeupSDKController.h"
#include "editsdk/testing/GLReference.h"
#include "platform/gl/testing/GLTestHarness.h"

namespace {

namespace mt = kalmora::mutest;
using kalmora::gltest::RGBAImage;

// Renders the test photo twice, once as a realtime texture with face points drawn on it and once
// as a still from RGBA bytes, and compares the results with stored pictures. The fixture loads the
// photo and its 106 face points, and skips the tests if either is missing. Each test sets the
// input, then the points, then the settings, and renders last. A result is saved before it is
// compared, so a mismatch leaves a picture to look at.
std::string golden(const std::string& name) { return std::string(KALMORA_TESTDATA) + "/golden/" + name; }

MKXMakeupSDKController::FacePoints facesOf(const std::vector<cv::Point_<float>>& points) {
  std::vector<CGPoint> face;
  for (const auto& p : points) face.push_back(CGPoint{p.x, p.y});
  return {face};
}

class SDKGolden : public kalmora::gltest::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    photo = makeuptest::photo();
    points = makeuptest::astronautFace();
    if (photo.width == 0 || points.size() != 106) GTEST_SKIP() << "the astronaut photo or its face is missing";
    sdk = MKXMakeupSDKController::initWithContext(context, std::nullopt);
    ASSERT_NE(sdk, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a skip in SetUp, when no controller was made yet.
    if (sdk) sdk->fClearAllTextures();
    sdk.reset();
    GLTest::TearDown();
  }

  RGBAImage photo;
  std::vector<cv::Point_<float>> points;
  std::shared_ptr<MKXMakeupSDKController> sdk;
};

TEST_F(SDKGolden, DebugOverlayOfBothPointTypes) {
  GLuint input = kalmora::gltest::createTexture(photo);
  ASSERT_TRUE(sdk->fSetupTextureID(static_cast<int>(input), photo.width, photo.height, true));
  ASSERT_TRUE(sdk->fSetupFacesPoints(facesOf(points)));
  sdk->fSetupDebugEnable(true);
  // Both types use one controller and one input, so marks of type 1 left in the input would spoil
  // the picture of type 2.
  for (int type : {1, 2}) {
    SCOPED_TRACE(type);
    sdk->fSetupDebug_FacePointType(type);
    int id = 0, w = 0, h = 0;
    ASSERT_TRUE(sdk->mRealTimerController()->fRealTimerMakeForTextureID(&id, &w, &h));
    const RGBAImage shown = kalmora::gltest::readTexture(static_cast<GLuint>(id), w, h);
    const std::string name = "makeup_skin_debug_" + std::to_string(type) + ".png";
    mt::saveImage(shown, kalmora::gltest::outputPath(name));
    EXPECT_TRUE(mt::matchesGolden(shown, golden(name)));
  }
}

TEST_F(SDKGolden, StillPathRGBAResult) {
  // The test does not delete this array once fSetupRGBA has it, unlike the one sCreateRGBA returns
  // below, which the caller must free.
  auto* rgba = new unsigned char[photo.pixels.size()];
  std::copy(photo.pixels.begin(), photo.pixels.end(), rgba);
  ASSERT_TRUE(sdk->fSetupRGBA(rgba, photo.width, photo.height));
  ASSERT_TRUE(sdk->fSetupFacesPoints(facesOf(points)));
  auto params = sdk->mParamsController();
  ASSERT_TRUE(params->fSetupParam_SkinStrength(100));
  ASSERT_TRUE(params->fSetupParam_Lightness(25));
  ASSERT_TRUE(params->fSetupParam_Saturation(20));
  auto image = sdk->mStaticController()->fStaticMakeForRAW();
  ASSERT_NE(image, nullptr);
  int w = 0, h = 0;
  unsigned char* px = MKXMakeupSDKImage::sCreateRGBA(image, &w, &h, false);
  RGBAImage result(w, h);
  std::copy(px, px + result.pixels.size(), result.pixels.begin());
  delete[] px;
  long before = 0, after = 0;
  // Green alone, byte i + 1 of each pixel, serves as a rough measure of brightness.
  for (std::size_t i = 0; i < result.pixels.size(); i += 4) before += photo.pixels[i + 1], after += result.pixels[i + 1];
  EXPECT_GT(after, before) << "the engine's lightness is in the picture";
  mt::saveImage(result, kalmora::gltest::outputPath("makeup_skin_still_rgba.png"));
  EXPECT_TRUE(mt::matchesGolden(result, golden("makeup_skin_still_rgba.png")));
}

}  // namespace
