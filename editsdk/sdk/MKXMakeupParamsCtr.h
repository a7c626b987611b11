// The parameter store: what the real-time and still paths look up at render
// time (input and working images, faces, every strength and switch). It
// checks ranges and face sizes and keeps no materials.
#pragma once

#include <vector>

#include <opencv2/core/types.hpp>

#include "editsdk/sdk/IMKXMakeupParamsInterface.h"
#include "editsdk/sdk/MKXRAW.h"
#include "editsdk/sdk/MKXTexture.h"

namespace MKX {

// Settings of the skin pass. The struct checks nothing: mSkinStrength gets its 0 to 100 limit in
// the store's setter, while the type and the two levels are stored as given. The four switches at
// the end also help decide, in fIsUseBuffer2RGBA_IsExecAutoCalc, whether a camera buffer's pixels
// go to the CPU side.
struct SkinParamsEntity {
  int mSkinType = 0;
  float mSkinStrength = 0;
  float mSmoothLevel = 0;
  float mWhiteLevel = 0;
  float mSkinProValue = 0;
  cv::Rect_<int> mSkinProRect;
  bool mAutoLum = false;
  bool mAutoLevel = false;
  bool mAutoSaturation = false;
  bool mDarkAdjust = false;

  // Takes the face list, unlike the checks of the other entities. Its answer alone decides whether
  // the real-time path tries the skin pass.
  bool fIsCanMake(const MKXFaceList& faces) const;
};

// Five strengths, which the store's setters each limit to 0 to 100.
struct SkinBeautyParamsEntity {
  float mSkinColor = 0, mFaLingWen = 0, mLiangYan = 0, mHeiYanQuan = 0, mYuWeiWen = 0;
  bool fIsCanMake() const;
};

// Face shape strengths with mixed ranges: mThinNose, mThinFace, mVFace and mSmallFace take 0 to
// 100, the other eight take -100 to 100. The limits live in the setters, so code that writes a
// field directly must keep them itself.
struct BeautyFaceParamsEntity {
  float mThinNose = 0, mBigEye = 0, mHeadStretch = 0, mEyeStrechLR = 0, mEyeRoate = 0, mThinFace = 0, mVFace = 0,
        mChinStretch = 0, mSmallFace = 0, mEyeStrechUD = 0, mEyeMoveLR = 0, mMouthStretch = 0;
  bool fIsCanMake() const;
};

struct BasicParamsEntity {
  float mSaturation = 0, mContrast = 0, mLightness = 0, mTemperature = 0, mSharpen = 0;
  bool fIsCanMake() const;
};

// A strength with a blend type beside it forms a pair. The setters that go through keepTyped
// change both or neither, so a refused strength cannot leave its new type behind. mToothWhiten and
// mRelighting have no type.
struct MakeupParamsEntity {
  using Blend = QVMakeUpLab::MakeUpBlendType;
  float mFaceShadow = 0;
  Blend mFaceShadowType = QVMakeUpLab::MU_BLEND_NORMAL;
  float mBlush = 0;
  Blend mBlushType = QVMakeUpLab::MU_BLEND_NORMAL;
  MKXColor mBlushColor{};
  int mBlushStyle = 0;
  float mLipsPaint = 0;
  Blend mLipsPaintType = QVMakeUpLab::MU_BLEND_NORMAL;
  MKXColor mLipsPaintColor{};
  int mLipsPaintStyle = 0;
  float mLipsHL = 0;
  Blend mLipsHLType = QVMakeUpLab::MU_BLEND_NORMAL;
  float mToothWhiten = 0;
  float mEyesShadow = 0;
  Blend mEyesShadowType = QVMakeUpLab::MU_BLEND_NORMAL;
  float mEyesPup = 0;
  Blend mEyesPupType = QVMakeUpLab::MU_BLEND_NORMAL;
  float mEyesLine = 0;
  Blend mEyesLineType = QVMakeUpLab::MU_BLEND_NORMAL;
  float mEyesLash = 0;
  Blend mEyesLashType = QVMakeUpLab::MU_BLEND_NORMAL;
  float mBrowColor = 0;
  Blend mBrowColorType = QVMakeUpLab::MU_BLEND_NORMAL;
  MKXColor mBrowColorColor{};
  float mRelighting = 0;

  bool fIsCanMake() const;
};

// Owns the six image slots and holds the five settings entities by pointer, so copying is deleted:
// two copies would own the same objects. The setters and the render path dereference the entity
// pointers without a null test, so they must stay set for as long as the record is in use.
class MKXMakeupParams {
 public:
  MKXMakeupParams();
  ~MKXMakeupParams();
  MKXMakeupParams(const MKXMakeupParams&) = delete;
  MKXMakeupParams& operator=(const MKXMakeupParams&) = delete;

  // Face shape, skin beauty, basic or makeup work; the skin entity is apart.
  bool fIsCanMake() const;
  // Empties both face lists and drops the six images.
  void fClear();

  // Each of these setters gives the object to its slot, which owns it from then on.
  // fRealTimerMakeForTexture therefore calls the output and middle setters only when its pointer
  // differs from the one already in the slot.
  void fSetupTextureInput(MKXTexture* t) { MKXReplaceOwned(mTextureInput, t); }
  void fSetupTextureOutput(MKXTexture* t) { MKXReplaceOwned(mTextureOutput, t); }
  void fSetupTextureMiddle(MKXTexture* t) { MKXReplaceOwned(mTextureMiddle, t); }
  void fSetupRGBAInput(MKXRAW* r) { MKXReplaceOwned(mRGBAInput, r); }
  void fSetupRGBAOutput(MKXRAW* r) { MKXReplaceOwned(mRGBAOutput, r); }
  void fSetupRGBAMiddle(MKXRAW* r) { MKXReplaceOwned(mRGBAMiddle, r); }
  // The getters lend: a pointer is good until its slot is set again or fClear runs, and it is null
  // before the first setup.
  MKXTexture* fGetTextureInput() const { return mTextureInput; }
  MKXTexture* fGetTextureOutput() const { return mTextureOutput; }
  MKXTexture* fGetTextureMiddle() const { return mTextureMiddle; }
  MKXRAW* fGetRGBAInput() const { return mRGBAInput; }
  MKXRAW* fGetRGBAOutput() const { return mRGBAOutput; }
  MKXRAW* fGetRGBAMiddle() const { return mRGBAMiddle; }

  // The real-time path indexes points up to 42 of the first face with no bounds test and relies on
  // the 106-point rule of sFacesValid. A list written here directly must meet the same rule.
  MKXFaceList mFaces;
  MKXFaceList mWarpedFaces;
  SkinParamsEntity* mSkinEntity;
  SkinBeautyParamsEntity* mSkinBeautyEntity;
  BeautyFaceParamsEntity* mBeautyFaceEntity;
  BasicParamsEntity* mBasicEntity;
  MakeupParamsEntity* mMakeupEntity;
  std::vector<QVMakeUpLab::MakeUpActionType> mActionTypes;

 private:
  MKXTexture* mTextureInput = nullptr;
  MKXTexture* mTextureOutput = nullptr;
  MKXTexture* mTextureMiddle = nullptr;
  MKXRAW* mRGBAInput = nullptr;
  MKXRAW* mRGBAOutput = nullptr;
  MKXRAW* mRGBAMiddle = nullptr;
};

// Inclusive strength ranges of the store.
struct MKXStrengthRange {
  float low, high;
  bool accepts(float v) const { return v >= low && v <= high; }  // NaN fails both
};
// 0 and 100 pass, -0.5 and 100.5 do not.
inline constexpr MKXStrengthRange kOneSided{0, 100};
// For strengths that go both ways from 0: -100 passes, -101 does not.
inline constexpr MKXStrengthRange kTwoSided{-100, 100};

// A class inherits privately by default, so outside code cannot turn a store pointer into the
// interface and has to ask fInterface, where the conversion is allowed. The setters with a range
// answer false for a refused value.
class MKXMakeupParamsCtr final : IMKXMakeupParamsInterface {
 public:
  MKXMakeupParamsCtr() : mParams(new MKXMakeupParams()) {}
  ~MKXMakeupParamsCtr() { delete mParams; }
  MKXMakeupParamsCtr(const MKXMakeupParamsCtr&) = delete;
  MKXMakeupParamsCtr& operator=(const MKXMakeupParamsCtr&) = delete;

  // Lends the record, which the store's destructor deletes, so the pointer must not outlive the
  // store.
  MKXMakeupParams* fGetMakeupParams() const { return mParams; }
  // The interface, for callers that go through the slots.
  IMKXMakeupParamsInterface* fInterface() { return this; }

  // Every face 106 points; prints "没有106个点位" and keeps the old list otherwise.
  static bool sFacesValid(const MKXFaceList& faces);

  bool fSetupTextureID(int textureID, int width, int height, bool free) override;
  bool fSetupTexture(MKXTexture* texture) override;
  bool fSetupRGBA(unsigned char* rgba, int width, int height) override;
  bool fSetupFacesPoints(MKXFaceList& faces) override;
  // Hands out the live list, not a copy. A caller that needs the points past the next change has
  // to copy them, as the facade does while it holds the session lock.
  MKXFaceList& fGetWarpedFacePoints() override { return mParams->mWarpedFaces; }
  std::vector<QVMakeUpLab::MakeUpActionType>& fGetCurrentActionTypes() override;
  bool fClearMakedTextures() override;
  bool fClearAllTextures() override;
  // The material slots defined inline here answer true without reading, keeping or freeing the
  // pixels, so the store never takes over the block.
  bool fSetupMaterials_Defect(unsigned char*, int, int) override { return true; }
  bool fSetupParam_FaLingWen(float s) override { return keep(mParams->mSkinBeautyEntity->mFaLingWen, s, kOneSided); }
  bool fSetupParam_YuWeiWen(float s) override { return keep(mParams->mSkinBeautyEntity->mYuWeiWen, s, kOneSided); }
  bool fSetupParam_HeiYanQuan(float s) override {
    return keep(mParams->mSkinBeautyEntity->mHeiYanQuan, s, kOneSided);
  }
  bool fSetupParam_LiangYan(float s) override { return keep(mParams->mSkinBeautyEntity->mLiangYan, s, kOneSided); }
  bool fSetupParam_BigEye(float s) override { return keep(face().mBigEye, s, kTwoSided); }
  bool fSetupParam_EyeStrechLR(float s) override { return keep(face().mEyeStrechLR, s, kTwoSided); }
  bool fSetupParam_EyeStrechUD(float s) override { return keep(face().mEyeStrechUD, s, kTwoSided); }
  bool fSetupParam_EyeRoate(float s) override { return keep(face().mEyeRoate, s, kTwoSided); }
  bool fSetupParam_EyeMoveLR(float s) override { return keep(face().mEyeMoveLR, s, kTwoSided); }
  bool fSetupParam_ThinFace(float s) override { return keep(face().mThinFace, s, kOneSided); }
  bool fSetupParam_SmallFace(float s) override { return keep(face().mSmallFace, s, kOneSided); }
  bool fSetupParam_VFace(float s) override { return keep(face().mVFace, s, kOneSided); }
  bool fSetupParam_HeadStretch(float s) override { return keep(face().mHeadStretch, s, kTwoSided); }
  bool fSetupParam_ChinStretch(float s) override { return keep(face().mChinStretch, s, kTwoSided); }
  bool fSetupParam_ThinNose(float s) override { return keep(face().mThinNose, s, kOneSided); }
  bool fSetupParam_MouthStretch(float s) override { return keep(face().mMouthStretch, s, kTwoSided); }
  bool fSetupParam_Saturation(float s) override { return keep(mParams->mBasicEntity->mSaturation, s, kTwoSided); }
  bool fSetupParam_Contrast(float s) override { return keep(mParams->mBasicEntity->mContrast, s, kTwoSided); }
  bool fSetupParam_Lightness(float s) override { return keep(mParams->mBasicEntity->mLightness, s, kTwoSided); }
  bool fSetupParam_Temperature(float s) override {
    return keep(mParams->mBasicEntity->mTemperature, s, kOneSided);
  }
  bool fSetupParam_Sharpen(float s) override { return keep(mParams->mBasicEntity->mSharpen, s, kTwoSided); }
  bool fSetupMaterials_SkinColorLUT(unsigned char*, int, int) override { return true; }
  bool fSetupParam_SkinColor(float s) override { return keep(mParams->mSkinBeautyEntity->mSkinColor, s, kOneSided); }
  bool fSetupMaterials_FaceShadow(unsigned char*, int, int) override { return true; }
  bool fSetupParam_FaceShadow(float s, QVMakeUpLab::MakeUpBlendType t) override;
  bool fSetupMaterials_Blush(unsigned char*, int, int) override { return true; }
  bool fSetupParam_Blush(float s, QVMakeUpLab::MakeUpBlendType t, MKXColor c, int style) override;
  bool fSetupMaterials_MouthLipsPaint(unsigned char*, int, int) override { return true; }
  bool fSetupParam_MouthLipsPaint(float s, QVMakeUpLab::MakeUpBlendType t, MKXColor c, int style) override;
  bool fSetupMaterials_MouthToothWhiten(unsigned char*, int, int) override { return true; }
  bool fSetupParam_MouthToothWhiten(float s) override { return keep(makeup().mToothWhiten, s, kOneSided); }
  bool fSetupMaterials_EyesShadow(unsigned char*, int, int, int, cv::Point_<float>) override { return true; }
  bool fSetupParam_EyesShadow(float s, QVMakeUpLab::MakeUpBlendType t) override {
    return keepTyped(makeup().mEyesShadow, makeup().mEyesShadowType, s, t);
  }
  bool fSetupMaterials_EyesPup(unsigned char*, int, int, int, cv::Point_<float>) override { return true; }
  bool fSetupParam_EyesPup(float s, QVMakeUpLab::MakeUpBlendType t) override {
    return keepTyped(makeup().mEyesPup, makeup().mEyesPupType, s, t);
  }
  bool fSetupMaterials_EyesLine(unsigned char*, int, int, int, cv::Point_<float>) override { return true; }
  bool fSetupParam_EyesLine(float s, QVMakeUpLab::MakeUpBlendType t) override {
    return keepTyped(makeup().mEyesLine, makeup().mEyesLineType, s, t);
  }
  bool fSetupMaterials_EyesLash(unsigned char*, int, int, int, cv::Point_<float>) override { return true; }
  bool fSetupParam_EyesLash(float s, QVMakeUpLab::MakeUpBlendType t) override {
    return keepTyped(makeup().mEyesLash, makeup().mEyesLashType, s, t);
  }
  bool fSetupMaterials_BrowColorPaint(unsigned char*, int, int, int, cv::Point_<float>) override { return true; }
  bool fSetupParam_BrowColorPaint(float s, QVMakeUpLab::MakeUpBlendType t, MKXColor c) override;
  bool fSetupMaterials_MouthLipsHL(unsigned char*, int, int, int, cv::Point_<float>) override { return true; }
  bool fSetupParam_MouthLipsHL(float s, QVMakeUpLab::MakeUpBlendType t) override {
    return keepTyped(makeup().mLipsHL, makeup().mLipsHLType, s, t);
  }
  bool fSetupParam_SkinType(int algorithm) override {
    skin().mSkinType = algorithm;
    return true;
  }
  bool fSetupParam_SkinStrength(float s) override { return keep(skin().mSkinStrength, s, kOneSided); }
  bool fSetupParam_SkinParam(float, int) override { return true; }
  // Stored without a range test, unlike fSetupParam_SkinStrength, so a reader of mSmoothLevel can
  // meet any float. The same goes for mWhiteLevel below.
  bool fSetupParam_HPSkinTypeSmoothLevel(float level) override {
    skin().mSmoothLevel = level;
    return true;
  }
  bool fSetupParam_SkinSoftTypeWhiteLevel(float level) override {
    skin().mWhiteLevel = level;
    return true;
  }
  // The store measures nothing from pixels. For a camera buffer that work is started by
  // fProcessBufferPixelMode of the real-time class, through ExecAutoCalc.
  bool fSetupParam_ExecAutoLevelCalc(unsigned char*, int, int) override { return true; }
  bool fSetupParam_ExecAutoLevelCalcYUVForAndroid(unsigned char*, int, int) override { return true; }
  // In fIsUseBuffer2RGBA_IsExecAutoCalc this switch counts only while a face is present; the other
  // three count without one.
  bool fSetupParam_AutoLum(bool on) override { return flag(skin().mAutoLum, on); }
  bool fSetupParam_AutoLevel(bool on) override { return flag(skin().mAutoLevel, on); }
  bool fSetupParam_AutoSaturation(bool on) override { return flag(skin().mAutoSaturation, on); }
  bool fSetupParam_DarkAdjust(bool on) override { return flag(skin().mDarkAdjust, on); }
  bool fSetupParam_DarkAdjust_SetParam(float, float, float) override { return true; }
  bool fSetupParam_DarkAdjust_SetDarkAdjustLut(unsigned char*, int, int, int) override { return true; }
  bool fSetupMaterials_AutoSaturationLut(unsigned char*, int, int) override { return true; }
  // Only the strength is kept, with no range test; the three floats are ignored.
  bool fSetupParam_EnhanceRelighting(float s, const float[3]) override {
    makeup().mRelighting = s;
    return true;
  }
  // Slot 67.
  virtual bool fSetupWarpedFacesPoints(MKXFaceList& faces);

 private:
  // The field is a reference into the record and is written only after the test. With kOneSided,
  // 40 is stored and gives true, while 150 gives false and the earlier strength stays in force.
  static bool keep(float& field, float value, MKXStrengthRange range) {
    if (!range.accepts(value)) return false;
    field = value;
    return true;
  }
  // The strength is tested before either field is written, which keeps the pair together: 120 with
  // a new type gives false, and both the old strength and the old type stay. The type itself is
  // not checked.
  static bool keepTyped(float& field, QVMakeUpLab::MakeUpBlendType& type, float value,
                        QVMakeUpLab::MakeUpBlendType t) {
    if (!kOneSided.accepts(value)) return false;
    field = value;
    type = t;
    return true;
  }
  static bool flag(bool& field, bool on) {
    field = on;
    return true;
  }
  SkinParamsEntity& skin() { return *mParams->mSkinEntity; }
  BeautyFaceParamsEntity& face() { return *mParams->mBeautyFaceEntity; }
  MakeupParamsEntity& makeup() { return *mParams->mMakeupEntity; }

  MKXMakeupParams* mParams;
};

}  // namespace MKX
