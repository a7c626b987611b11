// The SDK's paths with the GPU skin chain: settings reach the skin render
// manager before the store, and the skin pass takes part in both renders.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "editsdk/makeuplab/tests/EngineTestSupport.h"
#include "editsdk/sdk/MKXMakeupParamsCtr.h"
#include "editsdk/sdk/MKXMakeupRealTimerCtr.h"
#include "editsdk/sdk/MKXMakeupSDKController.h"
#include "editsdk/sdk/MKXMakeupSDKCtr.h"
#include "editsdk/sdk/MKXMakeupSession.h"
#include "editsdk/sdk/skin/MKXRenderMgr.h"
#include "editsdk/testing/GLReference.h"
#include "platform/gl/testing/GLTestHarness.h"

namespace {

using kalmora::gltest::RGBAImage;
namespace mt = kalmora::mutest;

// Renders the test photo with skin settings and checks what the settings stored, which texture
// comes back and how far the pixels moved. Tests that render a texture give the photo as input,
// set values through the parameter controller and then render in real time; one takes the still
// path instead. Pixels are judged by two tolerances: 0 asks for equality, so expecting it to fail
// proves that a pass ran, and 80 allows smoothing but not a ruined picture. A refused value must
// leave the record, and with it the next render, as they were.
class SDKSkin : public kalmora::gltest::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    photo = makeuptest::photo();
    if (photo.width == 0) GTEST_SKIP() << "the astronaut photo is missing";
    sdk = MKXMakeupSDKController::initWithContext(context, std::nullopt);
    ASSERT_NE(sdk, nullptr);
  }
  void TearDown() override {
    sdk.reset();
    GLTest::TearDown();
  }
  // The stored values, read directly because a setter's answer alone does not show what was kept.
  MKX::MKXMakeupParams& record() { return *sdk->fGetCore()->fGetSession()->mParamsCtr->fGetMakeupParams(); }
  bool render(int& id, int& w, int& h) { return sdk->mRealTimerController()->fRealTimerMakeForTextureID(&id, &w, &h); }

  // The photo as the library's own input texture.
  GLuint givePhoto() {
    GLuint input = kalmora::gltest::createTexture(photo);
    // The last argument hands the texture to the library, so tests use the returned id for
    // comparison and do not delete it.
    sdk->fSetupTextureID(static_cast<int>(input), photo.width, photo.height, true);
    return input;
  }
  RGBAImage shown(int id, int w, int h) { return kalmora::gltest::readTexture(static_cast<GLuint>(id), w, h); }

  RGBAImage photo;
  std::shared_ptr<MKXMakeupSDKController> sdk;
};

TEST_F(SDKSkin, SkinStrengthAloneRunsTheSkinPassWithoutAFace) {
  GLuint input = givePhoto();
  ASSERT_TRUE(sdk->mParamsController()->fSetupParam_SkinStrength(100));
  int id = 0, w = 0, h = 0;
  ASSERT_TRUE(render(id, w, h));
  // A different id means that the pass drew into a texture of the library's own and left the input
  // alone.
  EXPECT_NE(id, static_cast<int>(input));
  EXPECT_EQ(static_cast<GLuint>(id), record().fGetTextureOutput()->fGetTextureID());
  const RGBAImage after = shown(id, w, h);
  EXPECT_FALSE(mt::nearImage(after, photo, 0)) << "the skin pass changed the picture";
  EXPECT_TRUE(mt::nearImage(after, photo, 80)) << "and kept it the same photo";
}

TEST_F(SDKSkin, TwoPassesInARenderHandBackTheSameIdEachTime) {
  GLuint input = givePhoto();
  sdk->mParamsController()->fSetupParam_SkinStrength(60);
  // With the skin strength this gives the render two things to do. A result that changed places
  // between two textures would return a different id on the second render.
  sdk->mParamsController()->fSetupParam_Lightness(20);
  int a = 0, b = 0, w = 0, h = 0;
  ASSERT_TRUE(render(a, w, h));
  ASSERT_TRUE(render(b, w, h));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, static_cast<int>(input));
}

// A caller handing its input in again, the library owning it, keeps one live texture.
TEST_F(SDKSkin, TheSameOwnedInputTwiceStaysAlive) {
  GLuint input = givePhoto();
  // Replacing an owned input releases the old one. Here old and new are the same id, so a plain
  // release would delete the texture just handed in.
  sdk->fSetupTextureID(static_cast<int>(input), photo.width, photo.height, true);  // again
  EXPECT_TRUE(glIsTexture(input));
  EXPECT_EQ(record().fGetTextureInput()->fGetTextureID(), input);
  ASSERT_TRUE(sdk->mParamsController()->fSetupParam_SkinStrength(60));
  int id = 0, w = 0, h = 0;
  ASSERT_TRUE(render(id, w, h));
  // A live id is not enough, as a texture can exist without its picture, so the pixels are
  // compared too.
  EXPECT_TRUE(mt::nearImage(shown(id, w, h), photo, 80)) << "the photo, not an empty texture";
}

TEST_F(SDKSkin, ARefusedSkinStrengthChangesNothing) {
  givePhoto();
  ASSERT_TRUE(sdk->mParamsController()->fSetupParam_SkinStrength(60));
  int id = 0, w = 0, h = 0;
  ASSERT_TRUE(render(id, w, h));
  // The picture at strength 60 is the reference; each refused value is followed by a new render
  // that must match it exactly.
  const RGBAImage before = shown(id, w, h);
  // Above the range, below it, and NaN, which passes any check built only on being smaller or
  // larger than a limit.
  for (float bad : {150.f, -1.f, std::nanf("")}) {
    EXPECT_FALSE(sdk->mParamsController()->fSetupParam_SkinStrength(bad)) << bad;
    EXPECT_EQ(record().mSkinEntity->mSkinStrength, 60) << bad;
    ASSERT_TRUE(render(id, w, h));
    EXPECT_TRUE(mt::nearImage(shown(id, w, h), before, 0)) << bad;
  }
}

TEST_F(SDKSkin, CameraBufferWithAutoLevelMeasuresOnTheCPU) {
  CVPixelBufferAttributes attrs;
  attrs.kCVPixelBufferIOSurfacePropertiesKey = true;
  CVPixelBufferRef buffer = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(nullptr, 64, 48, kCVPixelFormatType_32BGRA, &attrs, &buffer), 0);
  // The memory may be touched by the CPU only between lock and unlock, and has to be unlocked
  // before the buffer goes on to the GPU side.
  CVPixelBufferLockBaseAddress(buffer, 0);
  auto* base = static_cast<unsigned char*>(CVPixelBufferGetBaseAddress(buffer));
  // Fills whole rows by their real length, which may be more than 64 * 4 = 256 bytes because of
  // padding. The values wrap at 256 and give a varied picture for the measurement.
  for (std::size_t i = 0; i < CVPixelBufferGetBytesPerRow(buffer) * 48; ++i) base[i] = static_cast<unsigned char>(i * 7);
  CVPixelBufferUnlockBaseAddress(buffer, 0);
  CMSampleBufferRef sample = nullptr;
  ASSERT_EQ(CMSampleBufferCreateForImageBuffer(nullptr, buffer, &sample), 0);
  // Set before the buffer is handed in, because auto level is what turns on the buffer-to-RGBA
  // route checked next.
  ASSERT_TRUE(sdk->mParamsController()->fSetupParam_AutoLevel(true));
  EXPECT_TRUE(sdk->fGetCore()->fGetRealTimerCtr()->fIsUseBuffer2RGBA());
  EXPECT_TRUE(sdk->fSetSampleBuffer(sample, nullptr));
  int id = 0, w = 0, h = 0;
  ASSERT_TRUE(render(id, w, h));
  EXPECT_EQ(w, 64);
  // The test created both the sample and the buffer and owes a release for each; they stay alive
  // until the render is done.
  CFRelease(sample);
  CVPixelBufferRelease(buffer);
}

TEST_F(SDKSkin, ManagerRefusalsKeepTheStoreAsItWas) {
  auto params = sdk->mParamsController();
  EXPECT_TRUE(params->fSetupParam_SkinSoftTypeWhiteLevel(40));
  EXPECT_FALSE(params->fSetupParam_SkinSoftTypeWhiteLevel(0)) << "the manager answers false for 0";
  // The setter asks the manager first and stores only what it accepts, so the refused 0 leaves 40
  // in the record.
  EXPECT_EQ(record().mSkinEntity->mWhiteLevel, 40);
  EXPECT_TRUE(params->fSetupParam_SkinType(7));
  EXPECT_EQ(record().mSkinEntity->mSkinType, 7);

  // Algorithm 7 draws no skin pass: the render hands back the input.
  GLuint input = givePhoto();
  params->fSetupParam_SkinStrength(100);
  int id = 0, w = 0, h = 0;
  ASSERT_TRUE(render(id, w, h));
  // Strength is at 100, so a skin pass would have returned another id. A type can be accepted and
  // stored and still draw nothing.
  EXPECT_EQ(id, static_cast<int>(input));
}

TEST_F(SDKSkin, StillPathSmoothsTheRGBAInput) {
  auto* rgba = new unsigned char[photo.pixels.size()];
  std::copy(photo.pixels.begin(), photo.pixels.end(), rgba);
  sdk->fSetupRGBA(rgba, photo.width, photo.height);
  sdk->mParamsController()->fSetupParam_SkinStrength(100);
  auto image = sdk->mStaticController()->fStaticMakeForRAW();
  ASSERT_NE(image, nullptr);
  int w = 0, h = 0;
  unsigned char* px = MKXMakeupSDKImage::sCreateRGBA(image, &w, &h, false);
  RGBAImage result(w, h);
  std::copy(px, px + result.pixels.size(), result.pixels.begin());
  delete[] px;
  // The same two bounds as on the realtime path: the still picture must differ from the photo yet
  // stay close to it.
  EXPECT_FALSE(mt::nearImage(result, photo, 0));
  EXPECT_TRUE(mt::nearImage(result, photo, 80));
}

TEST_F(SDKSkin, SkinSettingsThatAreNoNumberAreRefusedAndThePhotoStillShows) {
  // A smoothing level, white level or dark-adjust weight that is not a number
  // made the pixels of its pass black or green; it is refused and the value
  // held before stays.
  using P = MKXMakeupParamsController;
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  // The algorithm and the dark-adjust switch are set for each case to suit the value under test.
  // The last field is the answer expected from the setter: three blur cases are accepted, and for
  // them the render has to show that the odd value does no harm.
  struct Case {
    const char* what;
    int algorithm;
    bool darkAdjust;
    std::function<bool(P&)> set;
    bool taken;
  } cases[] = {
      {"smoothing level NaN", 0, false, [&](P& p) { return p.fSetupParam_HPSkinTypeSmoothLevel(nan); }, false},
      {"smoothing level infinite", 0, false, [&](P& p) { return p.fSetupParam_HPSkinTypeSmoothLevel(inf); }, false},
      {"white level NaN", 1, false, [&](P& p) { return p.fSetupParam_SkinSoftTypeWhiteLevel(nan); }, false},
      {"white level infinite", 1, false, [&](P& p) { return p.fSetupParam_SkinSoftTypeWhiteLevel(inf); }, false},
      {"blur step NaN", 0, false, [&](P& p) { return p.fSetupParam_SkinParam(nan, 500); }, true},
      {"blur side below 1", 1, false, [&](P& p) { return p.fSetupParam_SkinParam(0.5f, -3); }, true},
      {"blur step infinite", 0, false, [&](P& p) { return p.fSetupParam_SkinParam(inf, 500); }, true},
      {"blur side past GL's", 1, false, [&](P& p) { return p.fSetupParam_SkinParam(1.0f, 1 << 20); }, false},
      {"dark-adjust weight NaN", 1, true, [&](P& p) { return p.fSetupParam_DarkAdjust_SetParam(0.5f, 0.5f, nan); }, false},
      {"dark-adjust screen NaN", 1, true, [&](P& p) { return p.fSetupParam_DarkAdjust_SetParam(nan, 0.5f, 0.5f); }, false},
      {"dark-adjust soft light infinite", 1, true,
       [&](P& p) { return p.fSetupParam_DarkAdjust_SetParam(0.5f, inf, 0.5f); }, false}};
  givePhoto();
  auto params = sdk->mParamsController();
  ASSERT_TRUE(params->fSetupParam_SkinStrength(100));
  auto* dark = sdk->fGetCore()->fGetSession()->mRenderMgr->DarkAdjust();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All values are set back to good ones before each case, so that neither a blur setting
    // accepted earlier nor a failed case affects the next.
    ASSERT_TRUE(params->fSetupParam_HPSkinTypeSmoothLevel(30));
    ASSERT_TRUE(params->fSetupParam_SkinSoftTypeWhiteLevel(40));
    ASSERT_TRUE(params->fSetupParam_SkinParam(1.0f, 500));
    ASSERT_TRUE(params->fSetupParam_SkinType(c.algorithm));
    ASSERT_TRUE(params->fSetupParam_DarkAdjust(c.darkAdjust));
    // Three different weights, so a mix-up between them shows, and all exact in float, so they can
    // be compared for equality.
    ASSERT_TRUE(params->fSetupParam_DarkAdjust_SetParam(0.25f, 0.5f, 0.75f));
    // The checks after this hold for every row: the blur cases do not touch these five values, and
    // the refused cases must not change them.
    EXPECT_EQ(c.set(*params), c.taken);
    EXPECT_EQ(record().mSkinEntity->mSmoothLevel, 30);
    EXPECT_EQ(record().mSkinEntity->mWhiteLevel, 40);
    EXPECT_EQ(dark->ScreenAlpha(), 0.25f);
    EXPECT_EQ(dark->SoftAlpha(), 0.5f);
    EXPECT_EQ(dark->Alpha(), 0.75f);
    int id = 0, w = 0, h = 0;
    ASSERT_TRUE(render(id, w, h));
    EXPECT_TRUE(mt::nearImage(shown(id, w, h), photo, 80));
  }
}

// What the session sets on its skin manager before any caller does: the
// first smoothing algorithm, a blur of half steps on at most 500 pixels.
using SDKSessionSetUp = kalmora::gltest::GLTest;

// Uses the plain GL fixture, so it still runs when the photo is missing. No setter is called
// before the checks, so the values can come only from the set-up itself.
TEST_F(SDKSessionSetUp, TheSkinManagerStartsWithTheSessionsSettings) {
  auto sdk = MKXMakeupSDKController::initWithContext(context, std::nullopt);
  ASSERT_NE(sdk, nullptr);
  zq_realtime_skin::MKXRenderMgr* skin = sdk->fGetCore()->fGetSession()->mRenderMgr;
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->UseAlgorithm(), 1);
  EXPECT_EQ(skin->MaxSide(), 500);
  EXPECT_FLOAT_EQ(skin->BlurStep()->Step(), 0.5f);
}

}  // namespace
