// The public controller on a real GL context: creation and contexts, input
// ownership, faces, the real-time render contract, clears, the camera input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <regex>

#include "editsdk/makeuplab/MakeUpRender.h"
#include "editsdk/makeuplab/QuvanaMakeUpAPI.h"
#include "editsdk/sdk/MKXMakeupParamsCtr.h"
#include "editsdk/sdk/MKXMakeupRealTimerCtr.h"
#include "editsdk/sdk/MKXMakeupSDKController.h"
#include "editsdk/sdk/MKXMakeupSDKCtr.h"
#include "editsdk/sdk/MKXMakeupSDKImage.h"
#include "editsdk/sdk/MKXMakeupSession.h"
#include "platform/gl/testing/GLTestHarness.h"

namespace {

using kalmora::gltest::GLCallCounter;
using kalmora::gltest::RGBAImage;

// Lays 106 distinct points on a grid, ten to a row and 3 apart. The integer i / 10 picks the row
// before the multiplication, so point 0 is (x0, y0), point 40 is (x0, y0 + 12) and point 105 is
// (x0 + 15, y0 + 30). Tests tell faces apart by x0, which comes back as the x of point 0.
std::vector<CGPoint> flatFace(double x0 = 20, double y0 = 20) {
  std::vector<CGPoint> f;
  for (int i = 0; i < 106; ++i) f.push_back(CGPoint{x0 + i % 10 * 3.0, y0 + i / 10 * 3.0});
  return f;
}

// Gives each test a controller of its own, built on the harness context, with shortcuts past the
// public facade to the session, the parameter store and the engine, so a test can compare what a
// setter answered with what arrived behind it.
class SDKController : public kalmora::gltest::GLTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the controller is built on the context it provides. If
    // the assertion below fails, googletest skips the test body but still runs TearDown.
    GLTest::SetUp();
    sdk = MKXMakeupSDKController::initWithContext(context, std::nullopt);
    ASSERT_NE(sdk, nullptr);
  }
  void TearDown() override {
    // The controller goes before the harness, since its release deletes GL textures and needs the
    // context for that. Tests that already reset it are fine, because resetting an empty pointer
    // does nothing.
    sdk.reset();
    GLTest::TearDown();
  }
  // These three return references into objects reached through sdk, so neither the calls nor the
  // references may be used after sdk.reset().
  MKX::MKXMakeupSession& hub() { return *sdk->fGetCore()->fGetSession(); }
  MKX::MKXMakeupParams& record() { return *hub().mParamsCtr->fGetMakeupParams(); }
  QVMakeUpLab::MakeUpRender& engine() { return *hub().mMakeUpAPI->GetRender(); }
  // The answer is the render's own success flag. The tests preset id, w and h so that they can see
  // whether a refused render wrote to them.
  bool render(int& id, int& w, int& h) { return sdk->mRealTimerController()->fRealTimerMakeForTextureID(&id, &w, &h); }
  // The texture belongs to the test unless its name is passed to fSetupTextureID with true as the
  // last argument.
  GLuint photoTexture(int w, int h) { return kalmora::gltest::createTexture(RGBAImage::noise(w, h, 7)); }

  std::shared_ptr<MKXMakeupSDKController> sdk;
};

TEST(SDKControllerCreation, NilContextMakesItsOwnCurrentContextAndAnswersItsIdentity) {
  // With no context current beforehand, the one found current below can only come from the
  // creation.
  EAGLContext::setCurrentContext(nullptr);
  auto sdk = MKXMakeupSDKController::initWithContext(nullptr, std::nullopt);
  ASSERT_NE(sdk, nullptr);
  auto ctx = sdk->mSession()->mEAGLContext();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->API(), kEAGLRenderingAPIOpenGLES2);
  EXPECT_EQ(EAGLContext::currentContext(), ctx);
  EXPECT_EQ(sdk->fGetVersion(), "1.0.0");
  const auto sha = sdk->fGetSHA_1();
  ASSERT_TRUE(sha.has_value());
  // regex_match has to cover the whole string, so this demands exactly 40 lower-case hex digits,
  // without fixing which ones.
  EXPECT_TRUE(std::regex_match(*sha, std::regex("[0-9a-f]{40}")));
  EXPECT_EQ(sdk->fGetSHA_1(), sha);
  // All four sub-controllers share the one session.
  EXPECT_EQ(sdk->mRealTimerController()->mSession(), sdk->mSession());
  EXPECT_EQ(sdk->mStaticController()->mSession(), sdk->mSession());
  EXPECT_EQ(sdk->mParamsController()->mSession(), sdk->mSession());
  EXPECT_EQ(sdk->mHelperController()->mSession(), sdk->mSession());
  // There is no fixture here to restore the thread's current context, so the test releases the
  // controller and then clears the context for whichever test runs next.
  sdk.reset();
  EAGLContext::setCurrentContext(nullptr);
}

TEST(SDKControllerCreation, AnErrorTheCallerLeftPendingDoesNotStopTheLibrary) {
  auto ctx = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  EAGLContext::setCurrentContext(ctx);
  glEnable(0xFFFF);  // GL_INVALID_ENUM, left for anyone to find
  auto sdk = MKXMakeupSDKController::initWithContext(ctx, std::nullopt);
  EXPECT_NE(sdk, nullptr);
  // glGetError hands back a recorded error and clears it. Finding none here means the error raised
  // above was consumed during creation, and that creation left none of its own.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  sdk.reset();
  EAGLContext::setCurrentContext(nullptr);
}

TEST(SDKControllerCreation, CheckContextCases) {
  // Two contexts make the switch visible: b is current while the session holds a, so the first
  // check has to change the current context and the second finds it already right.
  auto a = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  auto b = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  MKXMakeupSDKSession session;
  session.setMEAGLContext(a);
  EAGLContext::setCurrentContext(b);
  EXPECT_TRUE(session.fCheckContext());
  EXPECT_EQ(EAGLContext::currentContext(), a);
  EXPECT_TRUE(session.fCheckContext());

  session.setMEAGLContext(nullptr);
  EAGLContext::setCurrentContext(nullptr);
  EXPECT_TRUE(session.fCheckContext()) << "nil is already current";
  EAGLContext::setCurrentContext(b);
  // The session holds no context while b is current. The check answers false, yet it still leaves
  // the thread without a current context, as the next line shows.
  EXPECT_FALSE(session.fCheckContext());
  EXPECT_EQ(EAGLContext::currentContext(), nullptr);
}

TEST_F(SDKController, OwnershipOfTheInputTextureFollowsWithFree) {
  // NO: replacing, clearing and releasing leave the caller's texture alive.
  GLuint mine = photoTexture(8, 8);
  EXPECT_TRUE(sdk->fSetupTextureID(static_cast<int>(mine), 8, 8, false));
  EXPECT_EQ(sdk->fGetCore()->fGetSetupImageTextureId(), static_cast<int>(mine));
  EXPECT_TRUE(sdk->fClearAllTextures());
  // -1 is the answer for "no input", which keeps it distinct from 0, GL's name for no texture.
  EXPECT_EQ(sdk->fGetCore()->fGetSetupImageTextureId(), -1);
  EXPECT_TRUE(glIsTexture(mine));
  sdk->fSetupTextureID(static_cast<int>(mine), 8, 8, false);
  sdk->fSetupTextureID(static_cast<int>(photoTexture(8, 8)), 8, 8, false);
  EXPECT_TRUE(glIsTexture(mine));

  // YES: deleted at the next input, at either clear and at release.
  GLuint owned[4];
  // All four are made before any is deleted. GL may hand a freed name out again, and a later
  // texture under a reused name would make glIsTexture answer true for one that had been deleted.
  for (GLuint& t : owned) t = photoTexture(8, 8);
  sdk->fSetupTextureID(static_cast<int>(owned[0]), 8, 8, true);
  sdk->fSetupTextureID(static_cast<int>(owned[1]), 8, 8, true);
  EXPECT_FALSE(glIsTexture(owned[0]));
  // This clear keeps some materials that fClearAllTextures drops, but for an owned input the two
  // act alike.
  sdk->fClearMakedTextures();
  EXPECT_FALSE(glIsTexture(owned[1]));
  sdk->fSetupTextureID(static_cast<int>(owned[2]), 8, 8, true);
  sdk->fClearAllTextures();
  EXPECT_FALSE(glIsTexture(owned[2]));
  sdk->fSetupTextureID(static_cast<int>(owned[3]), 8, 8, true);
  // The fixture's context outlives the controller and stays current, so glIsTexture can still be
  // asked about names the release should have deleted.
  sdk.reset();
  EXPECT_FALSE(glIsTexture(owned[3]));
  EXPECT_TRUE(glIsTexture(mine));
}

TEST_F(SDKController, DeletionsHappenInTheLibrarysContextAndGiveTheCallersBack) {
  // Texture names in contexts that share nothing are independent. A delete issued while this one
  // is current would leave the library's texture alive and might hit an unrelated one here.
  auto other = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);  // shares nothing with ours
  GLuint owned = photoTexture(8, 8);
  sdk->fSetupTextureID(static_cast<int>(owned), 8, 8, true);
  EAGLContext::setCurrentContext(other);
  // The new input has no texture of its own; it is there to push out the owned one while the wrong
  // context is current.
  sdk->fSetupTextureID(0, 4, 4, false);
  EXPECT_EQ(EAGLContext::currentContext(), other);
  // glIsTexture answers for the current context, so the library's must be put back before asking.
  EAGLContext::setCurrentContext(context);
  EXPECT_FALSE(glIsTexture(owned)) << "deleted in the library's context, not in the other one";

  GLuint second = photoTexture(8, 8);
  sdk->fSetupTextureID(static_cast<int>(second), 8, 8, true);
  EAGLContext::setCurrentContext(other);
  sdk->fClearAllTextures();
  EXPECT_EQ(EAGLContext::currentContext(), other);
  EAGLContext::setCurrentContext(context);
  EXPECT_FALSE(glIsTexture(second));

  GLuint third = photoTexture(8, 8);
  sdk->fSetupTextureID(static_cast<int>(third), 8, 8, true);
  // The hardest case for the release: with nothing current it has to make its own context current,
  // delete, and then put back "none".
  EAGLContext::setCurrentContext(nullptr);
  sdk.reset();
  EXPECT_EQ(EAGLContext::currentContext(), nullptr);
  EAGLContext::setCurrentContext(context);
  EXPECT_FALSE(glIsTexture(third));
}

TEST_F(SDKController, FacesReachEngineAndStoreTogetherOrNeither) {
  EXPECT_TRUE(sdk->fGetWarpedFacePoints().empty());
  // Four faces with different origins, so the two counts below can differ and face 1 can be
  // recognised in the store by its x of 50.
  EXPECT_TRUE(sdk->fSetupFacesPoints({flatFace(), flatFace(50), flatFace(80), flatFace(110)}));
  EXPECT_EQ(record().mFaces.size(), 4u);
  EXPECT_EQ(engine().GetFaces().size(), 3u) << "the engine keeps the first three";
  EXPECT_FLOAT_EQ(record().mFaces[1][0].x, 50);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto withNaN = flatFace();
  withNaN[40].y = nan;
  testing::internal::CaptureStderr();
  // The first face of the list is good and the second bad. Storing faces one by one while checking
  // them would leave the good one behind, so the whole list has to be checked before anything
  // changes.
  EXPECT_FALSE(sdk->fSetupFacesPoints({flatFace(), withNaN}));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("fSetupFacesPoints"), std::string::npos);
  // One point short of the 106 a face needs. It starts at x 200, as do the other refused faces
  // that follow, so a partial store would show up against the 20 expected below.
  auto short105 = flatFace(200);
  short105.pop_back();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(sdk->fSetupFacesPoints({flatFace(200), short105}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "没有106个点位");
  // A point with no float value (infinite, or too large to narrow) is refused too.
  for (double bad : {std::numeric_limits<double>::infinity(), -1e300}) {
    // -1e300 is finite as a double but far outside float's range of about 3.4e38, so a check for
    // infinity made before narrowing would let it through.
    auto far = flatFace(200);
    far[7].x = bad;
    EXPECT_FALSE(sdk->fSetupFacesPoints({far})) << bad;
  }
  EXPECT_EQ(record().mFaces.size(), 4u);
  ASSERT_EQ(engine().GetFaces().size(), 3u);
  EXPECT_FLOAT_EQ(record().mFaces[0][0].x, 20) << "a refused list changes nothing";

  // An empty list empties the library's faces; the engine keeps its own.
  EXPECT_TRUE(sdk->fSetupFacesPoints({}));
  EXPECT_TRUE(record().mFaces.empty());
  EXPECT_EQ(engine().GetFaces().size(), 3u);
  // The warped points still number three although the store is empty: they follow the engine's
  // faces and not the library's list.
  EXPECT_EQ(sdk->fGetWarpedFacePoints().size(), 3u);
  EXPECT_EQ(sdk->fGetWarpedFacePoints()[0].size(), 106u);
}

TEST_F(SDKController, RefusedStrengthReachesNeitherEngineNorStore) {
  auto params = sdk->mParamsController();
  EXPECT_TRUE(params->fSetupParam_BigEye(50));
  // A reference to the engine's live record, not a copy, so the later expectations see what each
  // following call did to it.
  const auto& bigEye = engine().GetActionParam(QVMakeUpLab::ACTION_WARP_BIG_EYE);
  EXPECT_EQ(bigEye.strength, 50);
  EXPECT_EQ(bigEye.lighting_pos[2], 120);
  EXPECT_TRUE(params->fSetupParam_BigEye(-50));
  // 150 is over the limit. Both the engine and the store must still show the -50 accepted just
  // before, which proves the refusal came ahead of either write.
  EXPECT_FALSE(params->fSetupParam_BigEye(150));
  EXPECT_EQ(bigEye.strength, -50);
  EXPECT_EQ(record().mBeautyFaceEntity->mBigEye, -50);
  // Thin face takes no negative strengths. It has not been set in this test, so the engine's value
  // must still be its initial 0.
  EXPECT_FALSE(params->fSetupParam_ThinFace(-50));
  EXPECT_EQ(engine().GetActionParam(QVMakeUpLab::ACTION_WARP_THIN_FACE).strength, 0);

  // The record the engine gets: only what the setter has, the rest cleared.
  EXPECT_TRUE(params->fSetupParam_Blush(40, 2, {10, 20, 30, 255, 99}, 1));
  const auto& blush = engine().GetActionParam(QVMakeUpLab::ACTION_FACE_BLUSH);
  EXPECT_EQ(blush.strength, 40);
  EXPECT_EQ(blush.blend_type, 2);
  EXPECT_EQ(std::vector<int>(blush.color, blush.color + 4), (std::vector<int>{10, 20, 30, 255}));
  EXPECT_EQ(blush.perform_style, 1);
  // 100 is not among the arguments above: the setter fills this field itself, as the big eye
  // setter does with its 120.
  EXPECT_EQ(blush.lighting_pos[0], 100);
  EXPECT_TRUE(params->fSetupParam_EnhanceRelighting(80, {1, 2, 3}));
  const auto& light = engine().GetActionParam(QVMakeUpLab::ACTION_ENHANCE_RELIGHTING);
  EXPECT_EQ(light.strength, 80);
  EXPECT_EQ(std::vector<float>(light.lighting_pos, light.lighting_pos + 3), (std::vector<float>{1, 2, 3}))
      << "the light's depth arrives too";
  // Colour bytes are the low byte of each number; a blend type above 6 becomes 0.
  testing::internal::CaptureStderr();
  // Keeping the low byte gives 256 → 0, 257 → 1 and -1 → 255. The blend type 9 is over the limit
  // of 6, and the report about it goes to the captured stderr.
  EXPECT_TRUE(params->fSetupParam_BrowColorPaint(10, 9, {256, 257, -1, 255}));
  testing::internal::GetCapturedStderr();
  const auto& brow = engine().GetActionParam(QVMakeUpLab::ACTION_BROWS_BROW_COLOR_PAINT);
  EXPECT_EQ(std::vector<int>(brow.color, brow.color + 4), (std::vector<int>{0, 1, 255, 255}));
  EXPECT_EQ(brow.blend_type, 0);
}

// Each setter with its own strength, so a setter wired to a neighbour's action
// shows up as the wrong strength under that action's number. The range is the
// one the controller checks before the engine sees the value.
enum SetterRange { kOne, kTwo, kAny };
// Ties an engine action number to the setter that must reach it. The range says what the setter
// takes: kOne refuses -100 and 100.5, kTwo takes -100 but refuses 100.5, and kAny takes both.
struct SetterCase {
  int action;
  SetterRange range;
  std::function<bool(MKXMakeupParamsController&, float)> set;
};

// One row for each action number from 0 to 32, none twice. A repeated action would break the test
// that gives rows different strengths, since the later row would overwrite the earlier one.
// Setters that need more than a strength get fixed extra arguments here.
std::vector<SetterCase> setterCases() {
  using P = MKXMakeupParamsController;
  return {
      {18, kOne, [](P& p, float s) { return p.fSetupParam_FaLingWen(s); }},
      {19, kOne, [](P& p, float s) { return p.fSetupParam_YuWeiWen(s); }},
      {20, kOne, [](P& p, float s) { return p.fSetupParam_HeiYanQuan(s); }},
      {21, kOne, [](P& p, float s) { return p.fSetupParam_LiangYan(s); }},
      {6, kTwo, [](P& p, float s) { return p.fSetupParam_BigEye(s); }},
      {9, kTwo, [](P& p, float s) { return p.fSetupParam_EyeStrechLR(s); }},
      {10, kTwo, [](P& p, float s) { return p.fSetupParam_EyeStrechUD(s); }},
      {8, kTwo, [](P& p, float s) { return p.fSetupParam_EyeRoate(s); }},
      {7, kTwo, [](P& p, float s) { return p.fSetupParam_EyeMoveLR(s); }},
      {11, kOne, [](P& p, float s) { return p.fSetupParam_ThinFace(s); }},
      {13, kOne, [](P& p, float s) { return p.fSetupParam_SmallFace(s); }},
      {12, kOne, [](P& p, float s) { return p.fSetupParam_VFace(s); }},
      {14, kTwo, [](P& p, float s) { return p.fSetupParam_HeadStretch(s); }},
      {17, kTwo, [](P& p, float s) { return p.fSetupParam_ChinStretch(s); }},
      {16, kOne, [](P& p, float s) { return p.fSetupParam_ThinNose(s); }},
      {15, kTwo, [](P& p, float s) { return p.fSetupParam_MouthStretch(s); }},
      {1, kTwo, [](P& p, float s) { return p.fSetupParam_Saturation(s); }},
      {2, kTwo, [](P& p, float s) { return p.fSetupParam_Contrast(s); }},
      {3, kTwo, [](P& p, float s) { return p.fSetupParam_Lightness(s); }},
      {4, kOne, [](P& p, float s) { return p.fSetupParam_Temperature(s); }},
      {5, kTwo, [](P& p, float s) { return p.fSetupParam_Sharpen(s); }},
      {0, kOne, [](P& p, float s) { return p.fSetupParam_SkinColor(s); }},
      {27, kOne, [](P& p, float s) { return p.fSetupParam_MouthToothWhiten(s); }},
      {31, kOne, [](P& p, float s) { return p.fSetupParam_FaceShadow(s, 1); }},
      {30, kOne, [](P& p, float s) { return p.fSetupParam_Blush(s, 1, {1, 2, 3, 4}, 0); }},
      {26, kOne, [](P& p, float s) { return p.fSetupParam_MouthLipsPaint(s, 1, {1, 2, 3, 4}, 0); }},
      {24, kOne, [](P& p, float s) { return p.fSetupParam_EyesShadow(s, 1); }},
      {25, kOne, [](P& p, float s) { return p.fSetupParam_EyesPup(s, 1); }},
      {23, kOne, [](P& p, float s) { return p.fSetupParam_EyesLine(s, 1); }},
      {22, kOne, [](P& p, float s) { return p.fSetupParam_EyesLash(s, 1); }},
      {29, kOne, [](P& p, float s) { return p.fSetupParam_BrowColorPaint(s, 1, {1, 2, 3, 4}); }},
      {28, kOne, [](P& p, float s) { return p.fSetupParam_MouthLipsHL(s, 1); }},
      {32, kAny, [](P& p, float s) { return p.fSetupParam_EnhanceRelighting(s, {1, 2, 3}); }},
  };
}

TEST_F(SDKController, EverySetterReachesItsOwnEngineAction) {
  auto params = sdk->mParamsController();
  const std::vector<SetterCase> cases = setterCases();
  // Strengths run from 1 to 33 in table order, low enough for each range. A new row must keep them
  // within 100, or the setters with an upper limit will refuse.
  float s = 1;
  for (const auto& c : cases) ASSERT_TRUE(c.set(*params, s++)) << "action " << c.action;
  s = 1;
  // A second pass, after every setter has run. Checking inside the first loop would miss a setter
  // that overwrites an action checked earlier.
  for (const auto& c : cases)
    EXPECT_EQ(engine().GetActionParam(static_cast<QVMakeUpLab::MakeUpActionType>(c.action)).strength, s++)
        << "action " << c.action;
}

// A value below a one-sided range is refused before the engine: the engine
// keeps what it had, as the store does. Relighting has no range.
TEST_F(SDKController, EverySetterChecksItsRangeBeforeTheEngine) {
  auto params = sdk->mParamsController();
  for (const SetterCase& c : setterCases()) {
    SCOPED_TRACE(c.action);
    const auto& held = engine().GetActionParam(static_cast<QVMakeUpLab::MakeUpActionType>(c.action));
    // 7 is valid in each range and differs from the values tried next, so a refused value that
    // still got through would be seen.
    ASSERT_TRUE(c.set(*params, 7));
    // Expected to succeed for kTwo and kAny, where -100 replaces the 7; for kOne it is refused and
    // the 7 stays.
    EXPECT_EQ(c.set(*params, -100), c.range != kOne);
    EXPECT_EQ(held.strength, c.range == kOne ? 7 : -100);
    // Half a step over the limit: a check made after cutting the value down to a whole number
    // would see 100 and accept it.
    EXPECT_EQ(c.set(*params, 100.5f), c.range == kAny);
    // What remains after three calls: kOne still holds 7, kTwo holds the -100 from the second
    // call, and kAny has moved on to 100.5.
    EXPECT_EQ(held.strength, c.range == kAny ? 100.5f : (c.range == kOne ? 7 : -100));
  }
}

TEST_F(SDKController, BlendTypesUpToSixPassAndLargerOnesBecomeNormal) {
  // 6 and 7 sit on either side of the limit. The value 0 is given as well as produced, so the
  // reported flag is what tells an accepted 0 from a replaced one.
  const struct {
    unsigned long given;
    int passed;
    bool reported;
  } cases[] = {{0, 0, false}, {3, 3, false}, {6, 6, false}, {7, 0, true}, {9, 0, true}};
  for (const auto& c : cases) {
    // Captured anew for each case, so a report from one blend type is not counted for the next.
    // The setter answers true even when it replaces the type.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(sdk->mParamsController()->fSetupParam_FaceShadow(10, c.given));
    EXPECT_EQ(!testing::internal::GetCapturedStderr().empty(), c.reported) << c.given;
    EXPECT_EQ(engine().GetActionParam(QVMakeUpLab::ACTION_FACE_SHADOW).blend_type, c.passed) << c.given;
  }
}

// Each material file its own width, so a setter wired to another type or slot
// leaves a unit empty or of the wrong width.
TEST_F(SDKController, EveryMaterialSetterFillsItsOwnTypeAndSlot) {
  using P = MKXMakeupParamsController;
  const std::string dir = testing::TempDir();
  auto params = sdk->mParamsController();
  const struct {
    int type, slot;
    std::function<bool(P&, const std::string&)> set;
  } cases[] = {
      {8, 0, [](P& p, const std::string& f) { return p.fSetupMaterials_Defect(f); }},
      {0, 0, [](P& p, const std::string& f) { return p.fSetupMaterials_SkinColorLUT(f); }},
      {6, 0, [](P& p, const std::string& f) { return p.fSetupMaterials_FaceShadow(f); }},
      {5, 0, [](P& p, const std::string& f) { return p.fSetupMaterials_Blush(f); }},
      {12, 0, [](P& p, const std::string& f) { return p.fSetupMaterials_MouthLipsPaint(f); }},
      {7, 0, [](P& p, const std::string& f) { return p.fSetupMaterials_MouthToothWhiten(f); }},
      {2, 1, [](P& p, const std::string& f) { return p.fSetupMaterials_EyesShadow(f, 1, CGPoint{0, 0}); }},
      {4, 2, [](P& p, const std::string& f) { return p.fSetupMaterials_EyesPup(f, 2, CGPoint{0, 0}); }},
      {1, 3, [](P& p, const std::string& f) { return p.fSetupMaterials_EyesLine(f, 3, CGPoint{0, 0}); }},
      {3, 1, [](P& p, const std::string& f) { return p.fSetupMaterials_EyesLash(f, 1, CGPoint{0, 0}); }},
      {9, 2, [](P& p, const std::string& f) { return p.fSetupMaterials_BrowColorPaint(f, 2, CGPoint{0, 0}); }},
      {13, 3, [](P& p, const std::string& f) { return p.fSetupMaterials_MouthLipsHL(f, 3, CGPoint{0, 0}); }},
  };
  // The twelve files get widths 2 to 13 in table order; the width is the mark by which a material
  // is recognised later.
  int width = 2;
  for (const auto& c : cases) {
    const std::string file = dir + "/material_" + std::to_string(c.type) + ".png";
    ASSERT_TRUE(kalmora::gltest::writePNG(RGBAImage::noise(width++, 3, 9), file));
    ASSERT_TRUE(c.set(*params, file)) << "type " << c.type;
    // The file goes as soon as the setter returns, so a setter that put off reading it would leave
    // its unit without the right width.
    std::remove(file.c_str());
  }
  // Starts the same count again, so row n is compared with the width its own file had. Reading
  // after all the loads also catches a setter that overwrote another's unit.
  width = 2;
  auto& units = engine().GetMaterials().materials;
  for (const auto& c : cases) EXPECT_EQ(units[c.type][c.slot].texture.getWidth(), width++) << "type " << c.type;
}

// A material one pixel wider than GL holds is below the decoder's own
// limit; it must be refused, not kept as a texture without storage that draws
// black, and the material loaded before stays.
TEST_F(SDKController, AMaterialWiderThanGLHoldsIsRefusedAndTheHeldOneStays) {
  // The limit differs from one GL implementation to the next, so the test asks for it and builds
  // its file one pixel over.
  GLint most = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
  ASSERT_GT(most, 0);
  ASSERT_LT(most, 20000) << "the decoder would refuse it first";
  const std::string small = testing::TempDir() + "/blush_small.png";
  const std::string wide = testing::TempDir() + "/blush_wide.png";
  ASSERT_TRUE(kalmora::gltest::writePNG(RGBAImage::noise(4, 3, 9), small));
  ASSERT_TRUE(kalmora::gltest::writePNG(RGBAImage::noise(most + 1, 1, 9), wide));
  auto params = sdk->mParamsController();
  ASSERT_TRUE(params->fSetupMaterials_Blush(small));
  // A reference to the engine's own texture object, so the name and size read after the refused
  // load are the current ones.
  const QVMakeUpLab::GLTexture& held = engine().GetMaterials().materials[QVMakeUpLab::MATERIAL_FACE_BLUSH][0].texture;
  const unsigned name = held.getValue();
  const RGBAImage before = kalmora::gltest::readTexture(name, 4, 3);
  // glGetError returns one recorded error per call, so the loop empties them all; an error found
  // after the load must then come from the load.
  while (glGetError() != GL_NO_ERROR) {
  }
  testing::internal::CaptureStderr();
  EXPECT_FALSE(params->fSetupMaterials_Blush(wide));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // Name, size and pixels are each needed: a failed upload into the same texture would keep the
  // name and still lose the picture.
  EXPECT_EQ(held.getValue(), name);
  EXPECT_EQ(held.getWidth(), 4);
  EXPECT_EQ(held.getHeight(), 3);
  EXPECT_EQ(kalmora::gltest::readTexture(name, 4, 3).pixels, before.pixels);
  std::remove(small.c_str());
  std::remove(wide.c_str());
}

// The dark-adjust table from a file wider than GL holds says so.
TEST_F(SDKController, ADarkAdjustTableWiderThanGLHoldsIsRefused) {
  GLint most = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
  ASSERT_GT(most, 0);
  // One row is enough to pass the width limit and keeps the file small.
  const std::string wide = testing::TempDir() + "/dark_wide.png";
  ASSERT_TRUE(kalmora::gltest::writePNG(RGBAImage::noise(most + 1, 1, 9), wide));
  while (glGetError() != GL_NO_ERROR) {
  }
  testing::internal::CaptureStderr();
  EXPECT_FALSE(sdk->mParamsController()->fSetupParam_DarkAdjust_SetLut(wide, 1));
  testing::internal::GetCapturedStderr();
  // The refusal has to come without a GL error left for the caller to find.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  std::remove(wide.c_str());
}

TEST_F(SDKController, EarlyOutHandsBackTheCallersTextureWithoutGLCalls) {
  // No strength is set in this test, so the render has nothing to draw and can answer with the
  // input itself.
  GLuint mine = photoTexture(16, 12);
  sdk->fSetupTextureID(static_cast<int>(mine), 16, 12, false);
  int id = -1, w = -1, h = -1;
  // The counter starts after the input is set, so it counts the render alone; it is read before
  // anything else can call GL.
  GLCallCounter calls;
  ASSERT_TRUE(render(id, w, h));
  EXPECT_EQ(calls.calls(), 0u);
  EXPECT_EQ(id, static_cast<int>(mine));
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 12);
  EXPECT_EQ(record().fGetTextureOutput(), nullptr) << "no texture is made";
}

TEST_F(SDKController, RenderWithoutInputSaysSoAndLeavesTheOutValues) {
  // Three different values that no render would give, so an out value written during a refusal
  // shows, and so does a mix-up between them.
  int id = 5, w = 6, h = 7;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(render(id, w, h));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "参数不正确, 没有正确设置输入 fSetupImage 接口是否调用？");
  EXPECT_EQ(id, 5);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 7);
  // A proper size with texture 0 still counts as no input.
  sdk->fSetupTextureID(0, 10, 10, false);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(render(id, w, h));
  EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
}

TEST_F(SDKController, OnePassAlternatesTheIdAndTheResultIsOnTheBoundFrameBuffer) {
  GLuint mine = photoTexture(32, 24);
  sdk->fSetupTextureID(static_cast<int>(mine), 32, 24, false);
  // One strength is enough to take the render past the early out and make it draw a pass.
  ASSERT_TRUE(sdk->mParamsController()->fSetupParam_Lightness(40));
  int ids[3], w = 0, h = 0;
  // Each render draws into the texture the previous one did not use, so the ids go A, B, A. A
  // caller who keeps an id finds its picture overwritten two renders later.
  for (int& id : ids) ASSERT_TRUE(render(id, w, h));
  EXPECT_NE(ids[0], static_cast<int>(mine));
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(ids[0], ids[2]);
  GLint attached = 0;
  // Asks GL which texture the frame buffer left bound by the last render draws into; callers may
  // rely on it being the returned one.
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                        &attached);
  EXPECT_EQ(attached, ids[2]);
  // The picture is brighter than the input: the engine drew it.
  const RGBAImage in = kalmora::gltest::readTexture(mine, 32, 24);
  const RGBAImage out = kalmora::gltest::readTexture(static_cast<GLuint>(ids[2]), 32, 24);
  long sumIn = 0, sumOut = 0;
  // Sums the green byte alone. It sits at index 1 in RGBA and in BGRA, so the comparison does not
  // depend on the read-back's channel order.
  for (std::size_t i = 0; i < in.pixels.size(); i += 4) sumIn += in.pixels[i + 1], sumOut += out.pixels[i + 1];
  EXPECT_GT(sumOut, sumIn);
}

TEST_F(SDKController, ResizedInputRecreatesBothTextures) {
  sdk->fSetupTextureID(static_cast<int>(photoTexture(1000, 1500)), 1000, 1500, true);
  sdk->mParamsController()->fSetupParam_Contrast(20);
  int id, w, h;
  ASSERT_TRUE(render(id, w, h));
  EXPECT_EQ(w, 1000);
  // Both sizes have the ratio 2 : 3, so comparing shapes would not notice the change; the width
  // and height themselves have to be compared.
  sdk->fSetupTextureID(static_cast<int>(photoTexture(800, 1200)), 800, 1200, true);
  ASSERT_TRUE(render(id, w, h));
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 1200);
  // The output and the middle texture take turns as the target, so one left at 1000 × 1500 would
  // spoil a later pass.
  for (MKX::MKXTexture* t : {record().fGetTextureOutput(), record().fGetTextureMiddle()}) {
    EXPECT_EQ(t->fGetWidth(), 800);
    EXPECT_EQ(t->fGetHeight(), 1200);
  }
}

TEST_F(SDKController, AnInputLargerThanGLCanHoldIsRefusedAtTheRender) {
  GLint most = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
  ASSERT_GT(most, 0);
  GLuint mine = photoTexture(8, 8);
  // The texture is really 8 × 8; just the stated width is too large. The output is sized from the
  // stated width, so the failure shows up when the render creates it.
  sdk->fSetupTextureID(static_cast<int>(mine), most + 1, 8, false);
  sdk->mParamsController()->fSetupParam_Lightness(40);
  int id = 5, w = 6, h = 7;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(render(id, w, h)) << "no output texture of that size can exist";
  EXPECT_NE(testing::internal::GetCapturedStdout().find("创建失败"), std::string::npos);
  EXPECT_EQ(id, 5);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 7);
  EXPECT_TRUE(glIsTexture(mine));
  // The true size renders again.
  sdk->fSetupTextureID(static_cast<int>(mine), 8, 8, false);
  // The refusal must not leave a half-made output behind: with the right size stated, the same
  // texture and strength render normally.
  ASSERT_TRUE(render(id, w, h));
  EXPECT_NE(id, static_cast<int>(mine));
  EXPECT_EQ(w, 8);
}

TEST_F(SDKController, ClearedTwiceStaysClearedAndTheNextRenderAsksForInput) {
  GLuint mine = photoTexture(16, 16);
  sdk->fSetupTextureID(static_cast<int>(mine), 16, 16, false);
  sdk->mParamsController()->fSetupParam_Contrast(20);
  ASSERT_TRUE(sdk->fSetupFacesPoints({flatFace()}));
  int id, w, h;
  ASSERT_TRUE(render(id, w, h));
  EXPECT_TRUE(sdk->fClearAllTextures());
  // The second and third clears find nothing left to free and must still answer true.
  EXPECT_TRUE(sdk->fClearAllTextures());
  EXPECT_TRUE(sdk->fClearMakedTextures());
  EXPECT_EQ(sdk->fGetCore()->fGetSetupImageTextureId(), -1);
  EXPECT_TRUE(record().mFaces.empty());
  EXPECT_EQ(record().fGetTextureOutput(), nullptr);
  // Set again because the successful render above has written to them.
  id = 1, w = 2, h = 3;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(render(id, w, h));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "参数不正确, 没有正确设置输入 fSetupImage 接口是否调用？");
  EXPECT_EQ(id, 1);
  EXPECT_TRUE(glIsTexture(mine));
  // A new input renders with the strengths set before the clears.
  sdk->fSetupTextureID(static_cast<int>(mine), 16, 16, false);
  // No strength is set again, so an id other than the input's shows that the contrast of 20
  // survived the clears.
  ASSERT_TRUE(render(id, w, h));
  EXPECT_NE(id, static_cast<int>(mine));
}

TEST_F(SDKController, DebugFlagAloneHandsBackTheInputAndTheOverlayDrawsOnIt) {
  // On a black input, any colour in the result comes from the overlay.
  GLuint mine = kalmora::gltest::createTexture(RGBAImage::filled(64, 64, 0, 0, 0, 255));
  sdk->fSetupTextureID(static_cast<int>(mine), 64, 64, false);
  // The flag takes the render past the early out, so an output texture is made, but with no faces
  // and no strength nothing is drawn into it.
  sdk->fSetupDebugEnable(true);
  int id, w, h;
  ASSERT_TRUE(render(id, w, h));
  EXPECT_EQ(id, static_cast<int>(mine)) << "nothing drew: the output would hold nothing defined";
  ASSERT_NE(record().fGetTextureOutput(), nullptr);

  sdk->fSetupDebug_FacePointType(1);
  // With all 106 points on one pixel the overlay draws its circles on top of each other, which
  // makes the pixels to look at predictable.
  std::vector<CGPoint> face(106, CGPoint{32, 32});
  ASSERT_TRUE(sdk->fSetupFacesPoints({face}));
  ASSERT_TRUE(render(id, w, h));
  EXPECT_NE(id, static_cast<int>(mine));
  // BGRA readback: the circle of radius 3 is yellow (R, G 255, B 0).
  const RGBAImage out = kalmora::gltest::readTexture(static_cast<GLuint>(id), 64, 64);
  // (35, 32) lies 3 to the right of the centre (32, 32), on the circle itself.
  EXPECT_EQ(out.at(35, 32)[0], 255);
  EXPECT_EQ(out.at(35, 32)[1], 255);
  EXPECT_EQ(out.at(35, 32)[2], 0);
  EXPECT_EQ(out.at(32, 32)[0], 0) << "the centre stays the input's black";
}

TEST_F(SDKController, ClearsKeepOrDropTheDefectMask) {
  // 2 × 2 pixels of 4 bytes each, used for both materials.
  unsigned char px[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  auto* core = sdk->fGetCore();
  core->fSetupMaterials_Defect(px, 2, 2);
  core->fSetupMaterials_Blush(px, 2, 2);
  auto& units = engine().GetMaterials().materials;
  // Asks for a name as well as a width, so a texture object that has a name but no picture does
  // not count as loaded.
  auto loaded = [&](int type) { return units[type][0].texture.getValue() != 0 && units[type][0].texture.getWidth() > 0; };
  ASSERT_TRUE(loaded(QVMakeUpLab::MATERIAL_DEFECT_REGION_MASK));
  ASSERT_TRUE(loaded(QVMakeUpLab::MATERIAL_FACE_BLUSH));
  sdk->mParamsController()->fSetupParam_Lightness(10);
  EXPECT_TRUE(sdk->fClearMakedTextures());
  // The difference between the two clears: this one keeps the defect mask and drops the blush,
  // while fClearAllTextures below drops the mask too.
  EXPECT_TRUE(loaded(QVMakeUpLab::MATERIAL_DEFECT_REGION_MASK));
  EXPECT_FALSE(loaded(QVMakeUpLab::MATERIAL_FACE_BLUSH));
  EXPECT_TRUE(sdk->fClearAllTextures());
  EXPECT_FALSE(loaded(QVMakeUpLab::MATERIAL_DEFECT_REGION_MASK));
  EXPECT_TRUE(record().fIsCanMake()) << "strengths outlive the clears";
}

TEST_F(SDKController, CameraBufferWithoutTheCacheTakesPaddingIntoTheWidth) {
  CVPixelBufferRef buffer = nullptr;
  // Four rows of 3072 bytes. The pixel buffer refers to this memory without copying it, so the
  // vector has to outlive the buffer.
  std::vector<unsigned char> bytes(3072 * 4, 128);
  ASSERT_EQ(CVPixelBufferCreateWithBytes(nullptr, 720, 4, kCVPixelFormatType_32BGRA, bytes.data(), 3072, nullptr,
                                         nullptr, nullptr, &buffer),
            0);
  CMSampleBufferRef sample = nullptr;
  ASSERT_EQ(CMSampleBufferCreateForImageBuffer(nullptr, buffer, &sample), 0);
  EXPECT_TRUE(sdk->fSetSampleBuffer(sample, nullptr, false));
  MKX::MKXTexture* input = record().fGetTextureInput();
  ASSERT_NE(input, nullptr);
  // The width comes from the row length: 3072 / 4 = 768 pixels, of which 720 are picture and 48
  // padding.
  EXPECT_EQ(input->fGetWidth(), 768);
  EXPECT_EQ(input->fGetHeight(), 4);
  // Without the cache the bytes are uploaded to a texture the library made itself, so it is also
  // the one to delete it.
  EXPECT_TRUE(input->fOwns());
  CFRelease(sample);
  CVPixelBufferRelease(buffer);
}

TEST_F(SDKController, CameraBufferThroughTheControllersOwnCache) {
  CVPixelBufferAttributes attrs;
  // The texture cache can only wrap buffers backed by an I/O surface, so the test has to ask for
  // one.
  attrs.kCVPixelBufferIOSurfacePropertiesKey = true;
  CVPixelBufferRef buffer = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(nullptr, 16, 8, kCVPixelFormatType_32BGRA, &attrs, &buffer), 0);
  CMSampleBufferRef sample = nullptr;
  ASSERT_EQ(CMSampleBufferCreateForImageBuffer(nullptr, buffer, &sample), 0);
  // Two calls must give the same cache: it is created once and then kept, not made anew for each
  // caller.
  EXPECT_EQ(sdk->mOpenGLESTextureCacheRef(), sdk->mOpenGLESTextureCacheRef());
  EXPECT_TRUE(sdk->fSetSampleBuffer(sample, nullptr));
  MKX::MKXTexture* input = record().fGetTextureInput();
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->fGetWidth(), 16);
  // The texture belongs to the cache here, so the input must not delete it when it is replaced.
  EXPECT_FALSE(input->fOwns());
  const auto stats = sdk->mRealTimerController()->fRealTimerParamsForDebug();
  // No luminance has been measured on this frame, so the statistics are still zero.
  EXPECT_EQ(stats.iAvg, 0);
  EXPECT_EQ(stats.fGamma, 0.f);
  CFRelease(sample);
  CVPixelBufferRelease(buffer);
}

TEST_F(SDKController, CpuSideOfTheCameraBufferRefusesUnknownModes) {
  auto* realtime = sdk->fGetCore()->fGetRealTimerCtr();
  testing::internal::CaptureStdout();
  // No bytes and no size are given, so the answer has to come from the mode alone. Grey is a known
  // mode without a handler; the number 5 below matches no mode and gets a message of its own.
  EXPECT_FALSE(realtime->fProcessBufferPixelMode(MKX::MKX_PIXEL_MODE_GRAY, nullptr, 0, 0, 0));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "pRenderM 欠缺这种 model");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(realtime->fProcessBufferPixelMode(static_cast<MKX::MKXImagePixelMode>(5), nullptr, 0, 0, 0));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "没有找到对应的 model");
}

// The camera's CPU bytes are BGRA: measured in that order they give the same
// statistics as the same picture handed over as RGBA, and not those of the
// picture with red and blue swapped.
TEST_F(SDKController, CpuSideOfTheCameraBufferReadsItsChannelOrder) {
  const int side = 64;
  std::vector<CGPoint> face(106, CGPoint{32, 32});
  // The first 43 points go round a circle of radius 24 about the centre, from (56, 32) back to
  // just before it; the other 63 stay at the centre. The face so spans x 8 to 56 and takes in both
  // halves of the picture.
  for (int i = 0; i < 43; ++i) {
    const double a = 6.283185307 * i / 43;
    face[i] = CGPoint{32 + 24 * std::cos(a), 32 + 24 * std::sin(a)};
  }
  ASSERT_TRUE(sdk->fSetupFacesPoints({face}));
  ASSERT_TRUE(sdk->mParamsController()->fSetupParam_AutoLum(true));
  // Skin-like left half, a blue-heavy right half: swapping red and blue changes both.
  std::vector<unsigned char> rgba(side * side * 4);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      unsigned char* p = &rgba[(y * side + x) * 4];
      // With the weights 0.299, 0.587 and 0.114 the left colour has luminance 163 and the right
      // 91. With red and blue swapped they become 144 and 126, so reading the wrong order cannot
      // give the same statistics.
      const bool left = x < side / 2;
      p[0] = left ? 210 : 40;
      p[1] = left ? 150 : 90;
      p[2] = left ? 110 : 230;
      p[3] = 255;
    }
  std::vector<unsigned char> bgra = rgba;
  for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  auto* realtime = sdk->fGetCore()->fGetRealTimerCtr();
  // Takes the bytes by value, so nothing done to them during one measurement can reach the next.
  // The four statistics come back as one vector and are compared in a single step.
  auto measure = [&](MKX::MKXImagePixelMode mode, std::vector<unsigned char> bytes) {
    EXPECT_TRUE(realtime->fProcessBufferPixelMode(mode, bytes.data(), side, side, side * 4));
    const auto s = sdk->mRealTimerController()->fRealTimerParamsForDebug();
    return std::vector<double>{double(s.iAvg), double(s.iMax), double(s.iMin), double(s.fGamma)};
  };
  const std::vector<double> asRGBA = measure(MKX::MKX_PIXEL_MODE_RGBA, rgba);
  EXPECT_EQ(measure(MKX::MKX_PIXEL_MODE_BGRA, bgra), asRGBA);
  // The counter-check: without it the equality above would also hold if the measurement ignored
  // the channel order.
  EXPECT_NE(measure(MKX::MKX_PIXEL_MODE_RGBA, bgra), asRGBA) << "the picture's channels matter to the measure";
}

TEST_F(SDKController, CameraBufferTheCacheCannotTakeSetsNoInputAndUnlocksTheBuffer) {
  // An input set beforehand, so that a failed camera frame can be seen to leave it in place.
  GLuint mine = photoTexture(8, 8);
  sdk->fSetupTextureID(static_cast<int>(mine), 8, 8, false);
  // Bytes of the caller's own: no I/O surface, so the cache cannot make a texture of them.
  CVPixelBufferRef buffer = nullptr;
  // 16 pixels × 4 rows × 4 bytes, with a row length of 64 and so no padding.
  std::vector<unsigned char> bytes(16 * 4 * 4, 128);
  ASSERT_EQ(CVPixelBufferCreateWithBytes(nullptr, 16, 4, kCVPixelFormatType_32BGRA, bytes.data(), 64, nullptr,
                                         nullptr, nullptr, &buffer),
            0);
  CMSampleBufferRef sample = nullptr;
  ASSERT_EQ(CMSampleBufferCreateForImageBuffer(nullptr, buffer, &sample), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(sdk->fSetSampleBuffer(sample, nullptr, true));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("CVOpenGLESTextureCacheCreateTextureFromImage error"),
            std::string::npos);
  EXPECT_EQ(sdk->fGetCore()->fGetSetupImageTextureId(), static_cast<int>(mine)) << "the input stays";
  // The failing path has to undo its lock as well; a buffer left locked would stay so for the
  // camera that owns it.
  EXPECT_EQ(buffer->lockCount.load(), 0) << "the buffer is unlocked";
  CFRelease(sample);
  CVPixelBufferRelease(buffer);

  // No sample at all: refused either way, the input stays.
  for (bool useCache : {true, false}) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(sdk->fSetSampleBuffer(nullptr, nullptr, useCache));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no image buffer"), std::string::npos);
    EXPECT_EQ(sdk->fGetCore()->fGetSetupImageTextureId(), static_cast<int>(mine));
  }
}

TEST_F(SDKController, SubControllersKeptPastTheReleaseAnswerNo) {
  // The handles are taken while the controller lives and used after it is gone. They do not keep
  // the session alive, so each call has to notice that it has ended.
  auto params = sdk->mParamsController();
  auto realtime = sdk->mRealTimerController();
  auto still = sdk->mStaticController();
  auto helper = sdk->mHelperController();
  GLuint mine = photoTexture(8, 8);
  sdk->fSetupTextureID(static_cast<int>(mine), 8, 8, false);
  sdk.reset();
  EXPECT_FALSE(params->fSetupParam_Lightness(10));
  EXPECT_FALSE(params->fSetupMaterials_Blush(std::string()));
  EXPECT_EQ(params->mSession(), nullptr);
  int id = 1, w = 2, h = 3;
  EXPECT_FALSE(realtime->fRealTimerMakeForTextureID(&id, &w, &h));
  EXPECT_FALSE(still->fStaticMakeForTextureID(&id, &w, &h));
  EXPECT_EQ(still->fStaticMakeForRAW(), nullptr);
  EXPECT_EQ(id, 1);
  std::vector<unsigned char> grey(16 * 16 * 4, 200);
  // A proper image, face and rectangle, so the null result comes from the ended session and not
  // from bad arguments.
  auto image = MKXMakeupSDKImage::sGetUIImage(grey.data(), 16, 16, true);
  EXPECT_EQ(helper->fMakeSkinPro(image, 50, flatFace(), CGRectMake(0, 0, 16, 16), nullptr, nullptr), nullptr);
  EXPECT_TRUE(glIsTexture(mine));
}

TEST(SDKControllerCreation, AModelArchiveThatDoesNotLoadLeavesAWorkingController) {
  auto ctx = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  EAGLContext::setCurrentContext(ctx);
  const std::string notAZip = testing::TempDir() + "sdk_not_a_model.zip";
  std::FILE* f = std::fopen(notAZip.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("plain text", f);
  std::fclose(f);
  // Two ways to fail: a file that exists but is no archive, and a path with nothing there. Both
  // must give the same report.
  for (const std::string& path : {notAZip, testing::TempDir() + "sdk_missing_model.zip"}) {
    SCOPED_TRACE(path);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    auto sdk = MKXMakeupSDKController::initWithContext(ctx, path);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("unzip makeup model failed"), std::string::npos);
    ASSERT_NE(sdk, nullptr);
    GLuint mine = kalmora::gltest::createTexture(RGBAImage::noise(8, 8, 2));
    // Passed with true, so the controller deletes the texture when it goes out of scope at the end
    // of each round.
    sdk->fSetupTextureID(static_cast<int>(mine), 8, 8, true);
    ASSERT_TRUE(sdk->mParamsController()->fSetupParam_Contrast(30));
    int id = 0, w = 0, h = 0;
    EXPECT_TRUE(sdk->mRealTimerController()->fRealTimerMakeForTextureID(&id, &w, &h));
    // An id other than the input's means that the contrast was really drawn, so the engine works
    // without the models.
    EXPECT_NE(id, static_cast<int>(mine));
  }
  std::remove(notAZip.c_str());
  EAGLContext::setCurrentContext(nullptr);
}

TEST(SDKControllerCreation, PlainInitReportsTheMisuseAndStillWorks) {
  EAGLContext::setCurrentContext(nullptr);
  testing::internal::CaptureStderr();
  // The plain form passes no context. It reports that on stderr and then makes a context of its
  // own, just as the nil case of initWithContext does.
  auto sdk = MKXMakeupSDKController::init();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("MKXMakeupSDKController"), std::string::npos);
  ASSERT_NE(sdk, nullptr);
  EXPECT_NE(EAGLContext::currentContext(), nullptr);
  EXPECT_EQ(EAGLContext::currentContext(), sdk->mSession()->mEAGLContext());
  EXPECT_EQ(sdk->fGetVersion(), "1.0.0");
  sdk.reset();
  EAGLContext::setCurrentContext(nullptr);
}

}  // namespace

namespace {

TEST_F(SDKController, FacesCollapsedOrFarOffRenderEveryActionAndEndWell) {
  // What a tracker hands over when it loses a face: every point on one spot,
  // a face far off the photo, one point at the edge of float's range.
  using P = MKXMakeupParamsController;
  const std::function<bool(P&)> actions[] = {
      [](P& p) { return p.fSetupParam_BigEye(60); },        [](P& p) { return p.fSetupParam_ThinFace(60); },
      [](P& p) { return p.fSetupParam_VFace(60); },         [](P& p) { return p.fSetupParam_SmallFace(60); },
      [](P& p) { return p.fSetupParam_HeadStretch(60); },   [](P& p) { return p.fSetupParam_ThinNose(60); },
      [](P& p) { return p.fSetupParam_MouthStretch(60); },  [](P& p) { return p.fSetupParam_EyeRoate(60); },
      [](P& p) { return p.fSetupParam_LiangYan(60); },      [](P& p) { return p.fSetupParam_HeiYanQuan(60); },
      [](P& p) { return p.fSetupParam_FaLingWen(60); },     [](P& p) { return p.fSetupParam_SkinColor(60); },
      [](P& p) { return p.fSetupParam_MouthToothWhiten(60); },
      [](P& p) { return p.fSetupParam_Blush(60, 1, {200, 50, 50, 255}, 0); },
      [](P& p) { return p.fSetupParam_MouthLipsPaint(60, 1, {200, 50, 50, 255}, 1); },
      [](P& p) { return p.fSetupParam_EnhanceRelighting(60, {1, 2, 3}); },
      [](P& p) { return p.fSetupParam_SkinStrength(60); },
  };
  auto params = sdk->mParamsController();
  // The strengths are all set together, so a single render per face runs the warps, the colour
  // steps and the make-up over the same bad points.
  for (const auto& set : actions) ASSERT_TRUE(set(*params));
  GLuint mine = photoTexture(48, 40);
  sdk->fSetupTextureID(static_cast<int>(mine), 48, 40, false);
  // The trailing () zeroes the bytes, so the still path starts from defined pixels.
  auto* rgba = new unsigned char[48 * 40 * 4]();
  sdk->fSetupRGBA(rgba, 48, 40);
  struct Case {
    const char* what;
    std::vector<CGPoint> face;
  } cases[] = {{"every point on one spot", std::vector<CGPoint>(106, CGPoint{24, 20})},
               {"far off the photo", flatFace(-1e6, 1e6)},
               {"one point near float's top", [] {
                  auto f = flatFace();
                  // 3e38 is just inside float's range of about 3.4e38, so the face is accepted,
                  // but a difference or square taken from it overflows: 3e38 - (-3e38) = 6e38
                  // becomes infinite, and infinity minus infinity gives NaN.
                  f[16] = CGPoint{3e38, -3e38};
                  return f;
                }()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(sdk->fSetupFacesPoints({c.face}));
    int id = 0, w = 0, h = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The results are held in variables and checked after the captures end, because a failure
    // reported during a capture would be swallowed with the captured text.
    const bool rendered = render(id, w, h);
    const bool still = sdk->mStaticController()->fStaticMakeForRAW() != nullptr;
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(rendered);
    EXPECT_TRUE(still);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // NaN alone is a failure here; a coordinate that is huge or infinite passes.
    for (const auto& face : sdk->fGetWarpedFacePoints())
      for (const CGPoint& p : face) EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y));
  }
}

}  // namespace
