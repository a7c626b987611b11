/*
 * Passes makeup, face-shape, tone and skin settings on to the workers reached through one session,
 * and keeps the session's store in step with them. Strengths run through action, which fills one
 * shared parameter object for the engine; pictures run through material; skin and tone settings go
 * to the render manager. The first two paths carry on without an engine and still fill the store,
 * while a missing render manager refuses the setting. The two retouch calls at the end work on
 * plain pixel buffers and touch neither the engine nor the store.
 */
#include "editsdk/sdk/MKXMakeupSDKCtr.h"

#include <cmath>
#include <cstring>

#include "editsdk/makeuplab/QuvanaMakeUpAPI.h"
#include "editsdk/retouch/MKXSkinProMgr.h"
#include "editsdk/sdk/MKXMakeupParamsCtr.h"
#include "editsdk/sdk/MKXMakeupRealTimerCtr.h"
#include "editsdk/sdk/MKXMakeupSession.h"
#include "editsdk/sdk/MKXMakeupStaticCtr.h"
#include "editsdk/sdk/skin/MKXRenderMgr.h"

namespace MKX {

using namespace QVMakeUpLab;

// An empty path reaches fInitialize as a null pointer, not as an empty string, so "no model file"
// has a single form there. The constructor returns nothing, so a caller has to ask fIsReady
// afterwards whether the session came up whole.
MKXMakeupSDKCtr::MKXMakeupSDKCtr(const std::string& modelZipPath)
    : mSession(new MKXMakeupSession()), mActionParam(new MakeUpActionParam()) {
  // The c_str pointer lives only as long as the caller's string, so it is good for the length of
  // this call.
  if (MKXMakeupStaticCtr* still = fGetStaticCtr())
    still->fInitialize(modelZipPath.empty() ? nullptr : modelZipPath.c_str(), nullptr);
}

// Both objects are owned here and created once in the constructor. The header only
// forward-declares their types, so these deletes have to stay in this file, where the full
// definitions are included.
MKXMakeupSDKCtr::~MKXMakeupSDKCtr() {
  delete mActionParam;
  mActionParam = nullptr;
  delete mSession;
  mSession = nullptr;
}

bool MKXMakeupSDKCtr::fIsReady() const { return mSession && mSession->fIsComplete(); }
// This and the accessors below cache nothing: they read the session's present pointer on each call
// and give null when there is no session. Callers therefore test the result before using it.
MKXMakeupStaticCtr* MKXMakeupSDKCtr::fGetStaticCtr() const { return mSession ? mSession->mStaticCtr : nullptr; }
MKXMakeupRealTimerCtr* MKXMakeupSDKCtr::fGetRealTimerCtr() const {
  return mSession ? mSession->mRealTimerCtr : nullptr;
}
QuvanaMakeUpAPI* MKXMakeupSDKCtr::engine() const { return mSession ? mSession->mMakeUpAPI : nullptr; }
MKXMakeupParamsCtr* MKXMakeupSDKCtr::store() const { return mSession ? mSession->mParamsCtr : nullptr; }

void MKXMakeupSDKCtr::fSetupDebugEnable(bool on) {
  if (mSession) mSession->mDebug = on;
}
void MKXMakeupSDKCtr::fSetupDebug_FacePointType(int type) {
  if (mSession) mSession->mFacePointType = type;
}

// The tests run left to right, so the store is known to exist before its faces are read. On an
// early false the types list is left exactly as the caller passed it; only the engine may write to
// it.
bool MKXMakeupSDKCtr::fIsExecuteCPUPart(std::vector<MakeUpActionType>& types, bool cameraBuffer) {
  if (!store() || store()->fGetMakeupParams()->mFaces.empty() || !engine()) return false;
  return engine()->IsExecuteCPUPart(types, cameraBuffer);
}

// ---- input, faces, clearing ----

bool MKXMakeupSDKCtr::fSetupTextureID(int textureID, int width, int height, bool free) {
  return store() && store()->fSetupTextureID(textureID, width, height, free);
}

// The caller gives up the texture with this call. With no store to pass it to, it is deleted here,
// so the caller must not delete it after a false.
bool MKXMakeupSDKCtr::fSetupTexture(MKXTexture* texture) {
  if (!store()) {
    delete texture;
    return false;
  }
  return store()->fSetupTexture(texture);
}

bool MKXMakeupSDKCtr::fSetupRGBA(unsigned char* rgba, int width, int height) {
  if (!store()) {
    // The array form of delete matches the new[] that the buffer must come from; a buffer from
    // malloc would break here.
    delete[] rgba;
    return false;
  }
  return store()->fSetupRGBA(rgba, width, height);
}

// Both checks come before the first call that changes anything, so a refused list leaves the
// earlier faces in place in the engine and the store alike.
bool MKXMakeupSDKCtr::fSetupFacesPoints(MKXFaceList& faces) {
  if (!store()) return false;
  // isfinite is false for NaN and for both infinities, so one bad coordinate in one face refuses
  // the whole list. An empty list passes this loop untouched.
  for (const MKXFace& face : faces)
    for (const auto& p : face)
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  // The engine would take a face the store refuses; both see the list or neither.
  if (!MKXMakeupParamsCtr::sFacesValid(faces)) return false;
  // An empty list is passed to the store alone. Once the store holds no faces, fIsExecuteCPUPart
  // answers false without asking the engine.
  if (!faces.empty() && engine()) engine()->SetFeatures(faces);
  return store()->fSetupFacesPoints(faces);
}

// The result is a reference to a list kept elsewhere, not a copy, and the next call may change it.
// Copy it if it has to outlast that.
MKXFaceList& MKXMakeupSDKCtr::fGetWarpedFacePoints() {
  static MKXFaceList none;
  // The fallback list is static so that the reference stays valid after the return. It is emptied
  // each time because a caller could have written into it through the earlier reference.
  if (!store()) return none = {};
  // The engine's present result is written into the store before the store is read, so the answer
  // follows the latest warp. Without an engine the caller gets what the store last held.
  if (engine()) {
    MKXFaceList warped = engine()->GetWarpedFeatures();
    store()->fSetupWarpedFacesPoints(warped);
  }
  return store()->fGetWarpedFacePoints();
}

std::vector<MakeUpActionType>& MKXMakeupSDKCtr::fGetCurrentActionTypes() {
  static std::vector<MakeUpActionType> none;
  if (!store()) return none;
  return store()->fGetCurrentActionTypes();
}

// Clears the engine's materials one type at a time so that one can be spared: the defect region
// mask stays loaded. The engine and both sub-controllers are optional here, but the store is not,
// and its answer is the one returned.
bool MKXMakeupSDKCtr::fClearMakedTextures() {
  if (!store()) return false;
  if (engine())
    for (int t = 0; t < MAKEUP_MATERIAL_TYPE_COUNT; ++t)
      if (t != MATERIAL_DEFECT_REGION_MASK) engine()->ClearMaterial(static_cast<MakeUpMaterialType>(t));
  if (fGetRealTimerCtr()) fGetRealTimerCtr()->fClearMakedTextures();
  if (fGetStaticCtr()) fGetStaticCtr()->fClearMakedTextures();
  return store()->fClearMakedTextures();
}

bool MKXMakeupSDKCtr::fClearAllTextures() {
  if (!store()) return false;
  // Called without a type, unlike the loop in fClearMakedTextures, so no exception is made for the
  // defect mask.
  if (engine()) engine()->ClearMaterial();
  if (fGetRealTimerCtr()) fGetRealTimerCtr()->fClearAllTextures();
  if (fGetStaticCtr()) fGetStaticCtr()->fClearAllTextures();
  return store()->fClearAllTextures();
}

// ---- actions: range first, then engine, then store ----

template <class Store>
bool MKXMakeupSDKCtr::action(MakeUpActionType type, bool inRange, Store&& toStore, float strength,
                             MakeUpBlendType blend, const MKXColor* color, int performStyle, const float* lightPos) {
  // A value the store would refuse must not reach the engine either.
  if (!inRange || !store()) return false;
  // The parameter object is reused by all actions. Colour and light position are copied below only
  // when given, so without this reset a blush colour could travel on into a later action that has
  // none.
  mActionParam->Clear();
  mActionParam->strength = strength;
  mActionParam->blend_type = blend;
  // Copies four bytes, so the colour must hold at least that many; the light position below needs
  // three floats.
  if (color) std::memcpy(mActionParam->color, color->data(), 4);
  mActionParam->perform_style = performStyle;
  if (lightPos) std::memcpy(mActionParam->lighting_pos, lightPos, sizeof(float) * 3);
  // The engine's part is finished before the store is written, and a missing engine does not stop
  // the store. The result of the whole call is the store's.
  if (engine()) engine()->SetActionParam(type, mActionParam);
  return toStore(*store());
}

// The name is used twice, for the method defined here and for the store method it calls, so both
// classes must spell it alike. Blend type, colour, style and light keep their defaults from the
// header.
#define MKX_ACTION(name, type, range)                                                             \
  bool MKXMakeupSDKCtr::name(float s) {                                                           \
    return action(type, range.accepts(s), [&](MKXMakeupParamsCtr& p) { return p.name(s); }, s); \
  }
// For example, fSetupParam_BigEye(s) tests s with kTwoSided, sends ACTION_WARP_BIG_EYE with
// strength s and MU_BLEND_NORMAL to the engine, then calls fSetupParam_BigEye(s) on the store. The
// range in a row must agree with the store's own for that setting, or one side could take a value
// that the other refuses.
MKX_ACTION(fSetupParam_FaLingWen, ACTION_DEFECT_FLW, kOneSided)
MKX_ACTION(fSetupParam_YuWeiWen, ACTION_DEFECT_YWW, kOneSided)
MKX_ACTION(fSetupParam_HeiYanQuan, ACTION_DEFECT_HYQ, kOneSided)
MKX_ACTION(fSetupParam_LiangYan, ACTION_ENHANCE_BRIGHT_EYE, kOneSided)
MKX_ACTION(fSetupParam_BigEye, ACTION_WARP_BIG_EYE, kTwoSided)
MKX_ACTION(fSetupParam_EyeStrechLR, ACTION_WARP_EYE_STRECH_LR, kTwoSided)
MKX_ACTION(fSetupParam_EyeStrechUD, ACTION_WARP_EYE_STRECH_UD, kTwoSided)
MKX_ACTION(fSetupParam_EyeRoate, ACTION_WARP_EYE_ROATE, kTwoSided)
MKX_ACTION(fSetupParam_EyeMoveLR, ACTION_WARP_EYE_MOVE_LR, kTwoSided)
MKX_ACTION(fSetupParam_ThinFace, ACTION_WARP_THIN_FACE, kOneSided)
MKX_ACTION(fSetupParam_SmallFace, ACTION_WARP_SMALL_FACE, kOneSided)
MKX_ACTION(fSetupParam_VFace, ACTION_WARP_V_FACE, kOneSided)
MKX_ACTION(fSetupParam_HeadStretch, ACTION_WARP_HEAD_STRECH, kTwoSided)
MKX_ACTION(fSetupParam_ChinStretch, ACTION_WARP_CHIN_STRECH, kTwoSided)
MKX_ACTION(fSetupParam_ThinNose, ACTION_WARP_THIN_NOSE, kOneSided)
MKX_ACTION(fSetupParam_MouthStretch, ACTION_WARP_MOUTH_STRECH, kTwoSided)
MKX_ACTION(fSetupParam_Saturation, ACTION_BASIC_SATURATION, kTwoSided)
MKX_ACTION(fSetupParam_Contrast, ACTION_BASIC_CONTRAST, kTwoSided)
MKX_ACTION(fSetupParam_Lightness, ACTION_BASIC_LIGHTNESS, kTwoSided)
MKX_ACTION(fSetupParam_Temperature, ACTION_BASIC_TEMPRATURE, kOneSided)
MKX_ACTION(fSetupParam_Sharpen, ACTION_BASIC_SHARPEN, kTwoSided)
MKX_ACTION(fSetupParam_SkinColor, ACTION_BASIC_SKIN_COLOR, kOneSided)
MKX_ACTION(fSetupParam_MouthToothWhiten, ACTION_MOUTH_TOOTH_WHITEN, kOneSided)
#undef MKX_ACTION

#define MKX_TYPED_ACTION(name, type)                                                                          \
  bool MKXMakeupSDKCtr::name(float s, MakeUpBlendType t) {                                                    \
    return action(type, kOneSided.accepts(s), [&](MKXMakeupParamsCtr& p) { return p.name(s, t); }, s, t); \
  }
MKX_TYPED_ACTION(fSetupParam_FaceShadow, ACTION_FACE_SHADOW)
MKX_TYPED_ACTION(fSetupParam_EyesShadow, ACTION_EYES_SHADOW)
MKX_TYPED_ACTION(fSetupParam_EyesPup, ACTION_EYES_PUP)
MKX_TYPED_ACTION(fSetupParam_EyesLine, ACTION_EYES_LINE)
MKX_TYPED_ACTION(fSetupParam_EyesLash, ACTION_EYES_LASH)
MKX_TYPED_ACTION(fSetupParam_MouthLipsHL, ACTION_MOUTH_LIPS_HIGHLIGHT)
#undef MKX_TYPED_ACTION

bool MKXMakeupSDKCtr::fSetupParam_Blush(float s, MakeUpBlendType t, MKXColor c, int style) {
  // The address of c points at this call's own copy. That is enough, because action copies the
  // bytes into the parameter object before it returns.
  return action(ACTION_FACE_BLUSH, kOneSided.accepts(s),
                [&](MKXMakeupParamsCtr& p) { return p.fSetupParam_Blush(s, t, c, style); }, s, t, &c, style);
}

bool MKXMakeupSDKCtr::fSetupParam_MouthLipsPaint(float s, MakeUpBlendType t, MKXColor c, int style) {
  return action(ACTION_MOUTH_LIPS_PAINT, kOneSided.accepts(s),
                [&](MKXMakeupParamsCtr& p) { return p.fSetupParam_MouthLipsPaint(s, t, c, style); }, s, t, &c,
                style);
}

// Takes no style, so action's default of 0 goes to the engine.
bool MKXMakeupSDKCtr::fSetupParam_BrowColorPaint(float s, MakeUpBlendType t, MKXColor c) {
  return action(ACTION_BROWS_BROW_COLOR_PAINT, kOneSided.accepts(s),
                [&](MKXMakeupParamsCtr& p) { return p.fSetupParam_BrowColorPaint(s, t, c); }, s, t, &c);
}

bool MKXMakeupSDKCtr::fSetupParam_EnhanceRelighting(float s, const float lightPos[3]) {
  // The blend type, null colour and style 0 are written out only because the light position is the
  // last parameter. In the signature, float[3] is just a pointer, so the compiler does not check
  // that three values are there.
  return action(ACTION_ENHANCE_RELIGHTING, true,
                [&](MKXMakeupParamsCtr& p) { return p.fSetupParam_EnhanceRelighting(s, lightPos); }, s,
                MU_BLEND_NORMAL, nullptr, 0, lightPos);
}

// ---- materials: store first, engine only when the store accepted ----

template <class Store>
bool MKXMakeupSDKCtr::material(MakeUpMaterialType type, Store&& toStore, unsigned char* data, int width, int height,
                               int slot, cv::Point_<float>* leftTop) {
  // The engine is given the same data pointer after the store has accepted it, so the pixels must
  // still be alive when the store call returns.
  if (!store() || !toStore(*store())) return false;
  // With no engine, the store's acceptance counts as success. Otherwise the answer is the
  // engine's, unlike in action, where the store decides.
  return !engine() || engine()->SetMaterial(type, data, width, height, slot, leftTop);
}

#define MKX_MATERIAL(name, type)                                                                         \
  bool MKXMakeupSDKCtr::name(unsigned char* d, int w, int h) {                                           \
    return material(type, [&](MKXMakeupParamsCtr& p) { return p.name(d, w, h); }, d, w, h);              \
  }
// These pictures have no slot or position, so the engine receives slot 0 and a null leftTop.
MKX_MATERIAL(fSetupMaterials_Defect, MATERIAL_DEFECT_REGION_MASK)
MKX_MATERIAL(fSetupMaterials_SkinColorLUT, MATERIAL_SKIN_COLOR_LUT)
MKX_MATERIAL(fSetupMaterials_FaceShadow, MATERIAL_FACE_SHADOW)
MKX_MATERIAL(fSetupMaterials_Blush, MATERIAL_FACE_BLUSH)
MKX_MATERIAL(fSetupMaterials_MouthLipsPaint, MATERIAL_MOUTH_LIPS_PAINT)
MKX_MATERIAL(fSetupMaterials_MouthToothWhiten, MATERIAL_MOUTH_TOOTH_WHITEN_LUT)
#undef MKX_MATERIAL

#define MKX_SLOT_MATERIAL(name, type)                                                                        \
  bool MKXMakeupSDKCtr::name(unsigned char* d, int w, int h, int slot, cv::Point_<float> lt) {               \
    return material(type, [&](MKXMakeupParamsCtr& p) { return p.name(d, w, h, slot, lt); }, d, w, h, slot, \
                    &lt);                                                                                    \
  }
MKX_SLOT_MATERIAL(fSetupMaterials_EyesShadow, MATERIAL_EYE_SHADOW)
MKX_SLOT_MATERIAL(fSetupMaterials_EyesPup, MATERIAL_EYE_PUP)
MKX_SLOT_MATERIAL(fSetupMaterials_EyesLine, MATERIAL_EYE_LINE)
MKX_SLOT_MATERIAL(fSetupMaterials_EyesLash, MATERIAL_EYE_LASH)
MKX_SLOT_MATERIAL(fSetupMaterials_BrowColorPaint, MATERIAL_BROW_REGION_MASK)
MKX_SLOT_MATERIAL(fSetupMaterials_MouthLipsHL, MATERIAL_MOUTH_LIPS_HIGHLIGHT)
#undef MKX_SLOT_MATERIAL

// ---- skin and tone: manager first, store only when the manager accepted ----

#define MKX_SKIN_SETTING(name, params, args, call)                                       \
  bool MKXMakeupSDKCtr::name params {                                                    \
    if (!store() || !mSession) return false;                                             \
    if (!mSession->mRenderMgr || !mSession->mRenderMgr->call) return false;              \
    return store()->name args;                                                           \
  }
MKX_SKIN_SETTING(fSetupParam_SkinType, (int a), (a), SetUseAlgorithm(a))
// A strength the store will refuse must not reach the manager first: it would take the curve past
// its top (or convert a NaN), and the refused value would still show.
bool MKXMakeupSDKCtr::fSetupParam_SkinStrength(float s) {
  if (!kOneSided.accepts(s)) return false;
  if (!store() || !mSession) return false;
  // A missing manager and a refusal end the same way: false, with the store still holding the
  // earlier strength.
  if (!mSession->mRenderMgr || !mSession->mRenderMgr->SetSkinStrength(s)) return false;
  return store()->fSetupParam_SkinStrength(s);
}
// In these rows the third part is the argument list for the store and the fourth is the manager's
// call, so the two names may differ, as with fSetupParam_AutoLevel and EnableAutoLeve. No range is
// tested beforehand; the manager's answer decides whether the store is written.
MKX_SKIN_SETTING(fSetupParam_SkinParam, (float step, int maxSide), (step, maxSide), SetSkinParam(step, maxSide))
MKX_SKIN_SETTING(fSetupParam_HPSkinTypeSmoothLevel, (float x), (x), SetHPSkinTypeSmoothLevel(x))
MKX_SKIN_SETTING(fSetupParam_SkinSoftTypeWhiteLevel, (float x), (x), SetSkinSoftTypeWhiteLevel(x))
MKX_SKIN_SETTING(fSetupParam_ExecAutoLevelCalc, (unsigned char* d, int w, int h), (d, w, h),
                 ExecAutoLevelCalc(d, w, h))
MKX_SKIN_SETTING(fSetupParam_ExecAutoLevelCalcYUVForAndroid, (unsigned char* d, int w, int h), (d, w, h),
                 ExecAutoLevelCalcYUVForAndroid(d, w, h))
MKX_SKIN_SETTING(fSetupParam_AutoLum, (bool on), (on), EnableAutoLum(on))
MKX_SKIN_SETTING(fSetupParam_AutoLevel, (bool on), (on), EnableAutoLeve(on))
MKX_SKIN_SETTING(fSetupParam_AutoSaturation, (bool on), (on), EnableAutoSaturation(on))
MKX_SKIN_SETTING(fSetupParam_DarkAdjust, (bool on), (on), EnableDarkAdjust(on))
MKX_SKIN_SETTING(fSetupParam_DarkAdjust_SetParam, (float v, float soft, float alpha), (v, soft, alpha),
                 SetDarkAdjustParam(v, soft, alpha))
MKX_SKIN_SETTING(fSetupParam_DarkAdjust_SetDarkAdjustLut, (unsigned char* d, int w, int h, int format),
                 (d, w, h, format),
                 SetDarkAdjustLut(d, w, h, static_cast<zq_realtime_skin::_intput_data_format_type>(format)))
MKX_SKIN_SETTING(fSetupMaterials_AutoSaturationLut, (unsigned char* d, int w, int h), (d, w, h),
                 SetSaturationLutData(d, w, h, static_cast<zq_realtime_skin::_intput_data_format_type>(0)))
#undef MKX_SKIN_SETTING

// ---- own operations ----

int MKXMakeupSDKCtr::fGetSetupImageTextureId() {
  // The result is -1 for a missing store, missing parameters or no input texture, so test for it
  // before using the number as a texture name.
  if (!store() || !store()->fGetMakeupParams()) return -1;
  MKXTexture* input = store()->fGetMakeupParams()->fGetTextureInput();
  return input ? static_cast<int>(input->fGetTextureID()) : -1;
}

bool MKXMakeupSDKCtr::fMakeSkinPro(unsigned char* src, int width, int height, MKXFaceList& faces,
                                   cv::Rect_<int> rect, int strength, unsigned char* dst) {
  // A refusal here comes before the copy, so dst is then left untouched.
  if (!mSession || !mSession->mSkinProMgr || !src || !dst || width < 1 || height < 1) return false;
  // The cast makes the product std::size_t. With 64-bit sizes, 30000 by 20000 pixels gives
  // 2,400,000,000 bytes, more than a 32-bit int can hold. Both buffers need width * height * 4
  // bytes and must not overlap, as memcpy requires.
  std::memcpy(dst, src, static_cast<std::size_t>(width) * height * 4);
  // The order changes on the way: strength goes ahead of the faces and the rectangle.
  return mSession->mSkinProMgr->PERunSkinPro(src, dst, width, height, strength, faces, rect);
}

bool MKXMakeupSDKCtr::fAutoCleanAcne(unsigned char* src, int width, int height, MKXFaceList& faces,
                                     unsigned char* dst, int maxSpotNum, float alphaBetaRatio, float darknessThres,
                                     float salencyThres) {
  if (!mSession || !mSession->mSkinProMgr || !src || !dst || width < 1 || height < 1) return false;
  // Gives dst the whole picture before the search for spots, under the same size and overlap rules
  // as in fMakeSkinPro.
  std::memcpy(dst, src, static_cast<std::size_t>(width) * height * 4);
  // The spot limit and the three tuning values go through as given, with no check on this side.
  return mSession->mSkinProMgr->PERunAutoCleanAcne(src, dst, width, height, faces, maxSpotNum, alphaBetaRatio,
                                                   darknessThres, salencyThres);
}

}  // namespace MKX
