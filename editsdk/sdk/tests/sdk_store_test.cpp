// The parameter store and the RGBA record: ranges, work tests, faces,
// action types, clearing; MKXRAW's sizes, resizing, exchange and copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "editsdk/sdk/MKXMakeupParamsCtr.h"
#include "editsdk/sdk/MKXRAW.h"

namespace {

using namespace MKX;
using QVMakeUpLab::MakeUpBlendType;

// Builds a face whose points all sit at the same spot, (x, 20). The count lets a test break the
// 106-point rule, and a distinct x marks which face a store has kept.
MKXFace face(int points, float x = 10) { return MKXFace(static_cast<std::size_t>(points), {x, 20}); }

// Ties one strength's setter to the field it must end up in, so a single loop can run the same
// checks over all the rows. The setter's bool is its verdict on the value; the getter reads the
// record directly. twoSided picks the lower bound: -100 when true, 0 when false.
struct RangeCase {
  const char* name;
  bool twoSided;
  std::function<bool(MKXMakeupParamsCtr&, float)> set;
  std::function<float(const MKXMakeupParams&)> get;
};

// Setters that take more than a strength get the same blend type, colour and style on every call,
// so the strength is the only thing that varies. Those lambdas copy blend instead of referring to
// it, since they are called after this function has returned.
std::vector<RangeCase> rangeCases() {
  using P = MKXMakeupParamsCtr;
  using R = const MKXMakeupParams&;
  const auto blend = static_cast<MakeUpBlendType>(3);
  return {
      {"FaLingWen", false, [](P& p, float v) { return p.fSetupParam_FaLingWen(v); }, [](R r) { return r.mSkinBeautyEntity->mFaLingWen; }},
      {"YuWeiWen", false, [](P& p, float v) { return p.fSetupParam_YuWeiWen(v); }, [](R r) { return r.mSkinBeautyEntity->mYuWeiWen; }},
      {"HeiYanQuan", false, [](P& p, float v) { return p.fSetupParam_HeiYanQuan(v); }, [](R r) { return r.mSkinBeautyEntity->mHeiYanQuan; }},
      {"LiangYan", false, [](P& p, float v) { return p.fSetupParam_LiangYan(v); }, [](R r) { return r.mSkinBeautyEntity->mLiangYan; }},
      {"BigEye", true, [](P& p, float v) { return p.fSetupParam_BigEye(v); }, [](R r) { return r.mBeautyFaceEntity->mBigEye; }},
      {"EyeStrechLR", true, [](P& p, float v) { return p.fSetupParam_EyeStrechLR(v); }, [](R r) { return r.mBeautyFaceEntity->mEyeStrechLR; }},
      {"EyeStrechUD", true, [](P& p, float v) { return p.fSetupParam_EyeStrechUD(v); }, [](R r) { return r.mBeautyFaceEntity->mEyeStrechUD; }},
      {"EyeRoate", true, [](P& p, float v) { return p.fSetupParam_EyeRoate(v); }, [](R r) { return r.mBeautyFaceEntity->mEyeRoate; }},
      {"EyeMoveLR", true, [](P& p, float v) { return p.fSetupParam_EyeMoveLR(v); }, [](R r) { return r.mBeautyFaceEntity->mEyeMoveLR; }},
      {"ThinFace", false, [](P& p, float v) { return p.fSetupParam_ThinFace(v); }, [](R r) { return r.mBeautyFaceEntity->mThinFace; }},
      {"SmallFace", false, [](P& p, float v) { return p.fSetupParam_SmallFace(v); }, [](R r) { return r.mBeautyFaceEntity->mSmallFace; }},
      {"VFace", false, [](P& p, float v) { return p.fSetupParam_VFace(v); }, [](R r) { return r.mBeautyFaceEntity->mVFace; }},
      {"HeadStretch", true, [](P& p, float v) { return p.fSetupParam_HeadStretch(v); }, [](R r) { return r.mBeautyFaceEntity->mHeadStretch; }},
      {"ChinStretch", true, [](P& p, float v) { return p.fSetupParam_ChinStretch(v); }, [](R r) { return r.mBeautyFaceEntity->mChinStretch; }},
      {"ThinNose", false, [](P& p, float v) { return p.fSetupParam_ThinNose(v); }, [](R r) { return r.mBeautyFaceEntity->mThinNose; }},
      {"MouthStretch", true, [](P& p, float v) { return p.fSetupParam_MouthStretch(v); }, [](R r) { return r.mBeautyFaceEntity->mMouthStretch; }},
      {"Saturation", true, [](P& p, float v) { return p.fSetupParam_Saturation(v); }, [](R r) { return r.mBasicEntity->mSaturation; }},
      {"Contrast", true, [](P& p, float v) { return p.fSetupParam_Contrast(v); }, [](R r) { return r.mBasicEntity->mContrast; }},
      {"Lightness", true, [](P& p, float v) { return p.fSetupParam_Lightness(v); }, [](R r) { return r.mBasicEntity->mLightness; }},
      {"Temperature", false, [](P& p, float v) { return p.fSetupParam_Temperature(v); }, [](R r) { return r.mBasicEntity->mTemperature; }},
      {"Sharpen", true, [](P& p, float v) { return p.fSetupParam_Sharpen(v); }, [](R r) { return r.mBasicEntity->mSharpen; }},
      {"SkinColor", false, [](P& p, float v) { return p.fSetupParam_SkinColor(v); }, [](R r) { return r.mSkinBeautyEntity->mSkinColor; }},
      {"FaceShadow", false, [=](P& p, float v) { return p.fSetupParam_FaceShadow(v, blend); }, [](R r) { return r.mMakeupEntity->mFaceShadow; }},
      {"Blush", false, [=](P& p, float v) { return p.fSetupParam_Blush(v, blend, {1, 2, 3, 4}, 1); }, [](R r) { return r.mMakeupEntity->mBlush; }},
      {"LipsPaint", false, [=](P& p, float v) { return p.fSetupParam_MouthLipsPaint(v, blend, {1, 2, 3, 4}, 1); }, [](R r) { return r.mMakeupEntity->mLipsPaint; }},
      {"ToothWhiten", false, [](P& p, float v) { return p.fSetupParam_MouthToothWhiten(v); }, [](R r) { return r.mMakeupEntity->mToothWhiten; }},
      {"EyesShadow", false, [=](P& p, float v) { return p.fSetupParam_EyesShadow(v, blend); }, [](R r) { return r.mMakeupEntity->mEyesShadow; }},
      {"EyesPup", false, [=](P& p, float v) { return p.fSetupParam_EyesPup(v, blend); }, [](R r) { return r.mMakeupEntity->mEyesPup; }},
      {"EyesLine", false, [=](P& p, float v) { return p.fSetupParam_EyesLine(v, blend); }, [](R r) { return r.mMakeupEntity->mEyesLine; }},
      {"EyesLash", false, [=](P& p, float v) { return p.fSetupParam_EyesLash(v, blend); }, [](R r) { return r.mMakeupEntity->mEyesLash; }},
      {"BrowColor", false, [=](P& p, float v) { return p.fSetupParam_BrowColorPaint(v, blend, {1, 2, 3, 4}); }, [](R r) { return r.mMakeupEntity->mBrowColor; }},
      {"LipsHL", false, [=](P& p, float v) { return p.fSetupParam_MouthLipsHL(v, blend); }, [](R r) { return r.mMakeupEntity->mLipsHL; }},
      {"SkinStrength", false, [](P& p, float v) { return p.fSetupParam_SkinStrength(v); }, [](R r) { return r.mSkinEntity->mSkinStrength; }},
  };
}

// Each row gets a store of its own, and r refers to that store's live record, so the getter sees a
// write as soon as the setter returns.
TEST(ParamsStore, EveryStrengthSlotKeepsItsRangeAndRefusesOutside) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const RangeCase& c : rangeCases()) {
    SCOPED_TRACE(c.name);
    MKXMakeupParamsCtr store;
    const MKXMakeupParams& r = *store.fGetMakeupParams();
    const float low = c.twoSided ? -100.f : 0.f;
    // Both ends of the range are legal. The order matters: 37.5 comes last, so it is the value
    // that the refusals below must leave in place.
    for (float v : {low, 100.f, 37.5f}) {
      EXPECT_TRUE(c.set(store, v)) << v;
      EXPECT_EQ(c.get(r), v);
    }
    // Just outside each end, well below the range, and NaN. A one-sided slot is tried with -50,
    // which a two-sided one would accept. NaN compares false with everything, so a check written
    // as v < low || v > high would let it in.
    for (float v : {low - 0.01f, 100.01f, c.twoSided ? -150.f : -50.f, nan}) {
      EXPECT_FALSE(c.set(store, v)) << v;
      EXPECT_EQ(c.get(r), 37.5f) << "a refused value is not kept";
    }
  }
}

// A setter with several arguments treats them as one unit: all of them are stored or, when the
// strength is out of range, none.
TEST(ParamsStore, BlendTypesColoursAndStylesTravelWithTheirStrength) {
  MKXMakeupParamsCtr store;
  const MakeupParamsEntity& m = *store.fGetMakeupParams()->mMakeupEntity;
  ASSERT_TRUE(store.fSetupParam_Blush(40, static_cast<MakeUpBlendType>(2), {10, 20, 30, 255}, 1));
  EXPECT_EQ(m.mBlushType, 2);
  EXPECT_EQ(m.mBlushColor, (MKXColor{10, 20, 30, 255}));
  EXPECT_EQ(m.mBlushStyle, 1);
  // 140 is above 100, so the call is refused although its other arguments are new; type and colour
  // must still read as the first call left them.
  EXPECT_FALSE(store.fSetupParam_Blush(140, static_cast<MakeUpBlendType>(4), {1, 1, 1, 1}, 7));
  EXPECT_EQ(m.mBlushType, 2);
  EXPECT_EQ(m.mBlushColor, (MKXColor{10, 20, 30, 255}));
  const float light[3] = {1, 2, 3};
  EXPECT_TRUE(store.fSetupParam_EnhanceRelighting(80, light));
  EXPECT_EQ(m.mRelighting, 80);
}

// fIsCanMake tells whether the record has something to do. r is the store's own record, not a
// copy, so the calls between the checks change its answer.
TEST(ParamsStore, WorkTestsCountStrengthsOnly) {
  MKXMakeupParamsCtr store;
  MKXMakeupParams& r = *store.fGetMakeupParams();
  EXPECT_FALSE(r.fIsCanMake());
  store.fSetupParam_FaceShadow(0, static_cast<MakeUpBlendType>(5));
  store.fSetupParam_BrowColorPaint(0, static_cast<MakeUpBlendType>(1), {255, 0, 0, 255});
  EXPECT_FALSE(r.fIsCanMake()) << "a blend type or colour alone asks for no work";
  // 80 goes into the skin entity, which has a work test of its own that takes the faces. A caller
  // has to ask both tests to know whether there is work.
  store.fSetupParam_SkinStrength(80);
  store.fSetupParam_SkinType(0);
  EXPECT_FALSE(r.fIsCanMake()) << "the skin entity is not part of the record's test";

  // Each group on its own makes the record ask for work.
  for (auto set : std::vector<std::function<void(MKXMakeupParamsCtr&)>>{
           [](MKXMakeupParamsCtr& p) { p.fSetupParam_MouthStretch(-5); },
           [](MKXMakeupParamsCtr& p) { p.fSetupParam_YuWeiWen(1); },
           [](MKXMakeupParamsCtr& p) { p.fSetupParam_Sharpen(-1); },
           [](MKXMakeupParamsCtr& p) { p.fSetupParam_MouthLipsHL(3, static_cast<MakeUpBlendType>(0)); },
           [](MKXMakeupParamsCtr& p) {
             // Negative strengths count as well: -4 here, like -5 and -1 above, must ask for work,
             // so a test for "above 0" would not do.
             const float l[3] = {0, 0, 0};
             p.fSetupParam_EnhanceRelighting(-4, l);
           }}) {
    // A fresh store each time, so a strength left by an earlier setter cannot make the check pass
    // for a later one.
    MKXMakeupParamsCtr one;
    set(one);
    EXPECT_TRUE(one.fGetMakeupParams()->fIsCanMake());
  }
}

// Complements the group check above: the rows are strengths it does not set, each at 1 in a fresh
// store. A strength that fIsCanMake leaves out shows up here by name, provided it has a row.
TEST(ParamsStore, EveryStrengthOnItsOwnAsksForWork) {
  using Set = std::function<void(MKXMakeupParamsCtr&)>;
  const auto t = static_cast<MakeUpBlendType>(0);
  const MKXColor c{1, 2, 3, 255};
  const std::pair<const char*, Set> rows[] = {
      {"ThinNose", [](MKXMakeupParamsCtr& p) { p.fSetupParam_ThinNose(1); }},
      {"BigEye", [](MKXMakeupParamsCtr& p) { p.fSetupParam_BigEye(1); }},
      {"HeadStretch", [](MKXMakeupParamsCtr& p) { p.fSetupParam_HeadStretch(1); }},
      {"EyeStrechLR", [](MKXMakeupParamsCtr& p) { p.fSetupParam_EyeStrechLR(1); }},
      {"EyeRoate", [](MKXMakeupParamsCtr& p) { p.fSetupParam_EyeRoate(1); }},
      {"ThinFace", [](MKXMakeupParamsCtr& p) { p.fSetupParam_ThinFace(1); }},
      {"VFace", [](MKXMakeupParamsCtr& p) { p.fSetupParam_VFace(1); }},
      {"ChinStretch", [](MKXMakeupParamsCtr& p) { p.fSetupParam_ChinStretch(1); }},
      {"SmallFace", [](MKXMakeupParamsCtr& p) { p.fSetupParam_SmallFace(1); }},
      {"EyeStrechUD", [](MKXMakeupParamsCtr& p) { p.fSetupParam_EyeStrechUD(1); }},
      {"EyeMoveLR", [](MKXMakeupParamsCtr& p) { p.fSetupParam_EyeMoveLR(1); }},
      {"SkinColor", [](MKXMakeupParamsCtr& p) { p.fSetupParam_SkinColor(1); }},
      {"FaLingWen", [](MKXMakeupParamsCtr& p) { p.fSetupParam_FaLingWen(1); }},
      {"LiangYan", [](MKXMakeupParamsCtr& p) { p.fSetupParam_LiangYan(1); }},
      {"HeiYanQuan", [](MKXMakeupParamsCtr& p) { p.fSetupParam_HeiYanQuan(1); }},
      {"Saturation", [](MKXMakeupParamsCtr& p) { p.fSetupParam_Saturation(1); }},
      {"Contrast", [](MKXMakeupParamsCtr& p) { p.fSetupParam_Contrast(1); }},
      {"Lightness", [](MKXMakeupParamsCtr& p) { p.fSetupParam_Lightness(1); }},
      {"Temperature", [](MKXMakeupParamsCtr& p) { p.fSetupParam_Temperature(1); }},
      {"FaceShadow", [t](MKXMakeupParamsCtr& p) { p.fSetupParam_FaceShadow(1, t); }},
      {"Blush", [t, c](MKXMakeupParamsCtr& p) { p.fSetupParam_Blush(1, t, c, 0); }},
      {"LipsPaint", [t, c](MKXMakeupParamsCtr& p) { p.fSetupParam_MouthLipsPaint(1, t, c, 0); }},
      {"ToothWhiten", [](MKXMakeupParamsCtr& p) { p.fSetupParam_MouthToothWhiten(1); }},
      {"EyesShadow", [t](MKXMakeupParamsCtr& p) { p.fSetupParam_EyesShadow(1, t); }},
      {"EyesPup", [t](MKXMakeupParamsCtr& p) { p.fSetupParam_EyesPup(1, t); }},
      {"EyesLine", [t](MKXMakeupParamsCtr& p) { p.fSetupParam_EyesLine(1, t); }},
      {"EyesLash", [t](MKXMakeupParamsCtr& p) { p.fSetupParam_EyesLash(1, t); }},
      {"BrowColor", [t, c](MKXMakeupParamsCtr& p) { p.fSetupParam_BrowColorPaint(1, t, c); }},
  };
  for (const auto& [name, set] : rows) {
    // The setter's result is not looked at: one that refused 1 would leave the store without work
    // and fail the check below.
    MKXMakeupParamsCtr one;
    set(one);
    EXPECT_TRUE(one.fGetMakeupParams()->fIsCanMake()) << name;
  }
}

// The two expected columns differ in a single row, the one with only auto luminance on: false
// without a face, true with one. The first row has strength 0 and every switch off, and expects no
// work either way.
TEST(ParamsStore, SkinWorkTestNeedsAFaceOnlyForAutoLuminance) {
  struct Case {
    float strength;
    bool lum, level, sat, dark;
    bool noFace, oneFace;
  } cases[] = {
      {0, false, false, false, false, false, false}, {1, false, false, false, false, true, true},
      {0, true, false, false, false, false, true},   {0, false, true, false, false, true, true},
      {0, false, false, true, false, true, true},    {0, false, false, false, true, true, true},
  };
  for (const Case& c : cases) {
    SkinParamsEntity skin;
    skin.mSkinStrength = c.strength;
    skin.mAutoLum = c.lum;
    skin.mAutoLevel = c.level;
    skin.mAutoSaturation = c.sat;
    skin.mDarkAdjust = c.dark;
    // Set in every case, also in the one that expects false both times: a skin type and these
    // three levels do not count as work by themselves.
    skin.mSkinType = 7;
    skin.mSmoothLevel = skin.mWhiteLevel = skin.mSkinProValue = 50;
    EXPECT_EQ(skin.fIsCanMake({}), c.noFace);
    EXPECT_EQ(skin.fIsCanMake({face(106)}), c.oneFace);
  }
}

// A list is accepted only if each face in it has exactly 106 points; 105 and 107 are both refused.
TEST(ParamsStore, FaceListsAreTakenWholeOrNotAtAll) {
  MKXMakeupParamsCtr store;
  MKXMakeupParams& r = *store.fGetMakeupParams();
  MKXFaceList four = {face(106, 1), face(106, 2), face(106, 3), face(106, 4)};
  EXPECT_TRUE(store.fSetupFacesPoints(four));
  EXPECT_EQ(r.mFaces.size(), 4u);

  // The first face is valid and only the second is short. Storing face by face would let x = 9
  // into the list; the checks expect the four old faces, the first still at x = 1.
  MKXFaceList bad = {face(106, 9), face(105, 9)};
  // The refusal prints to standard output. Capturing has to start before the call and lasts until
  // GetCapturedStdout; gtest allows one capture at a time, so each start needs its matching get.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(store.fSetupFacesPoints(bad));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "没有106个点位");
  ASSERT_EQ(r.mFaces.size(), 4u);
  EXPECT_EQ(r.mFaces[0][0].x, 1);

  MKXFaceList warpedBad = {face(107)};
  testing::internal::CaptureStdout();
  EXPECT_FALSE(store.fSetupWarpedFacesPoints(warpedBad));
  // The text is not compared this time, but the call is still needed to end the capture.
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(r.mWarpedFaces.empty());

  // An empty list is valid and replaces the four faces kept so far, so it serves to drop the
  // faces.
  MKXFaceList none;
  EXPECT_TRUE(store.fSetupFacesPoints(none));
  EXPECT_TRUE(r.mFaces.empty());
}

// The getter returns a reference to a list that holds 0 to 34 in order. The second call must give
// the same object, still with 35 entries; a getter that appended its values on each call would
// give 70.
TEST(ParamsStore, ActionTypesAreTheSame35EveryTime) {
  MKXMakeupParamsCtr store;
  auto& first = store.fGetCurrentActionTypes();
  ASSERT_EQ(first.size(), 35u);
  for (int i = 0; i < 35; ++i) EXPECT_EQ(first[i], i);
  auto& second = store.fGetCurrentActionTypes();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(second.size(), 35u);
}

TEST(ParamsStore, ClearingDropsImagesAndFacesButKeepsStrengths) {
  MKXMakeupParamsCtr store;
  MKXMakeupParams& r = *store.fGetMakeupParams();
  store.fSetupParam_Lightness(30);
  store.fSetupParam_AutoLevel(true);
  MKXFaceList one = {face(106)};
  store.fSetupFacesPoints(one);
  // 2 × 2 pixels of 4 bytes fill the 16 allocated. The store takes the buffer over, so the test
  // does not delete it.
  store.fSetupRGBA(new unsigned char[16], 2, 2);
  store.fSetupTextureID(0, 4, 4, false);  // not owned: nothing to delete in GL
  // Both rounds use the same store: 0 calls fClearMakedTextures on the filled store, 1 calls
  // fClearAllTextures on the one just cleared. Both must return true, so clearing with nothing
  // left to drop is a success.
  for (int clearAll = 0; clearAll < 2; ++clearAll) {
    EXPECT_TRUE(clearAll ? store.fClearAllTextures() : store.fClearMakedTextures());
    EXPECT_TRUE(r.mFaces.empty());
    EXPECT_EQ(r.fGetRGBAInput(), nullptr);
    EXPECT_EQ(r.fGetTextureInput(), nullptr);
    // Lightness 30 alone keeps this true. Clearing must touch neither it nor the auto level switch
    // in the skin entity.
    EXPECT_TRUE(r.fIsCanMake());
    EXPECT_TRUE(r.mSkinEntity->mAutoLevel);
  }
}

TEST(ParamsStore, RGBAInputIsTakenOverAndAnUnusableOneClearsIt) {
  MKXMakeupParamsCtr store;
  MKXMakeupParams& r = *store.fGetMakeupParams();
  store.fSetupRGBA(new unsigned char[2 * 3 * 4], 2, 3);
  ASSERT_NE(r.fGetRGBAInput(), nullptr);
  // The row step follows from the width: 2 pixels × 4 bytes.
  EXPECT_EQ(r.fGetRGBAInput()->fGetRowStep(), 8);
  // A buffer with a width of 0 is freed too (the sanitizer run would see a leak).
  EXPECT_TRUE(store.fSetupRGBA(new unsigned char[4], 0, 1));
  EXPECT_EQ(r.fGetRGBAInput(), nullptr);
  // A good buffer goes in first on each round, so the null afterwards proves that the bad size
  // cleared it.
  for (const auto& [w, h] : {std::pair{1, 0}, std::pair{3, -2}}) {
    store.fSetupRGBA(new unsigned char[2 * 3 * 4], 2, 3);
    // True means the call was carried out, not that there is an input now; fGetRGBAInput tells
    // that.
    EXPECT_TRUE(store.fSetupRGBA(new unsigned char[4], w, h));
    EXPECT_EQ(r.fGetRGBAInput(), nullptr) << w << "x" << h;
  }
  EXPECT_TRUE(store.fSetupRGBA(nullptr, 4, 4));
  EXPECT_EQ(r.fGetRGBAInput(), nullptr);
}

// The store already owns the buffer it is handed here, so freeing the old input before taking the
// new one would leave it with a dead pointer.
TEST(ParamsStore, TheSameRGBABufferHandedInAgainStaysAlive) {
  // Held by pointer so that the test can end the store at a chosen moment and have its destructor
  // run inside the test body.
  auto store = std::make_unique<MKXMakeupParamsCtr>();
  MKXMakeupParams& r = *store->fGetMakeupParams();
  auto* pixels = new unsigned char[4 * 2 * 4];
  std::fill(pixels, pixels + 32, 77);
  store->fSetupRGBA(pixels, 4, 2);
  // Again, as a caller that changed the pixels in place would, then at another size.
  EXPECT_TRUE(store->fSetupRGBA(pixels, 4, 2));
  ASSERT_NE(r.fGetRGBAInput(), nullptr);
  // The same address shows that the buffer is kept, not copied. It holds 4 × 2 × 4 = 32 bytes, so
  // [31] is the last one.
  EXPECT_EQ(r.fGetRGBAInput()->fGetRAW(), pixels);
  EXPECT_EQ(r.fGetRGBAInput()->fGetRAW()[31], 77);
  EXPECT_TRUE(store->fSetupRGBA(pixels, 2, 2));
  EXPECT_EQ(r.fGetRGBAInput()->fGetWidth(), 2);
  // At 2 × 2 only 16 bytes are in use, so [15] is the last. The old 77 must still be there after
  // the size change.
  EXPECT_EQ(r.fGetRGBAInput()->fGetRAW()[15], 77);
  // And again with a size the store refuses: freed once, the input empty.
  EXPECT_TRUE(store->fSetupRGBA(pixels, 0, 2));
  // From here on pixels points to freed memory and must not be read.
  EXPECT_EQ(r.fGetRGBAInput(), nullptr);
  store.reset();  // a second free of the buffer would abort here
}

// Null pixels let the arithmetic be tested without a buffer. The size is the row step × the
// height: 10 pixels give a step of 40 and, over 3 rows, 120 bytes; a given step of 64 makes it
// 192.
TEST(RawRecord, SizesRowStepsAndResizing) {
  MKXRAW ten(nullptr, 10, 3, 0, false);
  EXPECT_EQ(ten.fGetRowStep(), 40);
  EXPECT_EQ(ten.fGetSize(), 120);
  MKXRAW padded(nullptr, 10, 3, 64, false);
  EXPECT_EQ(padded.fGetRowStep(), 64);
  EXPECT_EQ(padded.fGetSize(), 192);
  // Any step above 0 counts, however short; one below 0 means width × 4.
  MKXRAW tight(nullptr, 10, 3, 1, false);
  EXPECT_EQ(tight.fGetRowStep(), 1);
  EXPECT_EQ(tight.fGetSize(), 3);
  MKXRAW negative(nullptr, 10, 3, -5, false);
  EXPECT_EQ(negative.fGetRowStep(), 40);
  EXPECT_EQ(negative.fGetSize(), 120);

  // A default record has no pixels of its own yet; fUpdateSize allocates a block that the record
  // then owns.
  MKXRAW r;
  ASSERT_TRUE(r.fUpdateSize(4, 2, 0));
  unsigned char* block = r.fGetRAW();
  EXPECT_TRUE(r.fOwns());
  block[0] = 77;
  EXPECT_TRUE(r.fUpdateSize(4, 2, 0));
  EXPECT_EQ(r.fGetRAW(), block) << "the same size keeps the pixels";
  EXPECT_EQ(r.fGetRAW()[0], 77);
  // Same width and height, but a step of 32 instead of 4 × 4 = 16, so two rows now take 64 bytes.
  EXPECT_TRUE(r.fUpdateSize(4, 2, 32));
  EXPECT_EQ(r.fGetSize(), 64);
  // The failed call does more than return false: the old block is gone too, so a pointer fetched
  // earlier, like block, is no longer usable.
  EXPECT_FALSE(r.fUpdateSize(-3, 2, 0)) << "a negative size fails the allocation";
  EXPECT_EQ(r.fGetRAW(), nullptr);
  // Twice in a row, because releasing a record that is already empty must do no harm.
  r.fRelease();
  r.fRelease();
  EXPECT_FALSE(r.fOwns());

  // A record over the caller's pixels leaves them to the caller on a resize and at its end.
  unsigned char callers[32];
  std::fill(callers, callers + 32, 9);
  {
    MKXRAW borrowed(callers, 4, 2, 0, false);
    EXPECT_FALSE(borrowed.fOwns());
    // Another size makes the record allocate a block of its own and switch from borrowing to
    // owning. The caller's array lives on the stack, so it must never be freed.
    ASSERT_TRUE(borrowed.fUpdateSize(2, 2, 0));
    EXPECT_NE(borrowed.fGetRAW(), callers);
    EXPECT_TRUE(borrowed.fOwns());
  }
  {
    MKXRAW borrowed(callers, 4, 2, 0, false);
  }
  // Both records over the array have ended by now, one after a resize and one without; its last
  // byte is unchanged.
  EXPECT_EQ(callers[31], 9);
}

// a is 2 × 1 with rows of 8 bytes, b is 2 × 1 with rows of 16, c is 1 × 2 with rows of 4. So a and
// c have equal byte sizes in different shapes, while a and b share the shape but not the size.
TEST(RawRecord, ExchangeAndCopyNeedMatchingSizes) {
  MKXRAW a, b, c;
  a.fUpdateSize(2, 1, 0);
  b.fUpdateSize(2, 1, 16);  // exchange looks at width and height only
  c.fUpdateSize(1, 2, 0);
  // The first 8 bytes of b are its two pixels; the other 8 are row padding and stay unset.
  for (int i = 0; i < 8; ++i) a.fGetRAW()[i] = static_cast<unsigned char>(i), b.fGetRAW()[i] = 100;
  unsigned char* aBlock = a.fGetRAW();
  ASSERT_TRUE(a.fExchange(&b));
  EXPECT_EQ(a.fGetRAW(), aBlock) << "bytes move, the records keep their blocks";
  EXPECT_EQ(a.fGetRAW()[3], 100);
  EXPECT_EQ(b.fGetRAW()[3], 3);
  // Both hold 8 bytes, but 2 × 1 against 1 × 2 is refused.
  EXPECT_FALSE(a.fExchange(&c));
  EXPECT_EQ(c.fGetSize(), a.fGetSize());
  // Copying goes by byte size instead, so c takes a's 8 bytes despite its other shape. They are
  // the 100s that a got from b in the exchange.
  EXPECT_TRUE(c.fCopyData(&a));
  EXPECT_EQ(c.fGetRAW()[5], 100);
  EXPECT_FALSE(a.fCopyData(&b)) << "16-byte rows make b larger";
}

}  // namespace
