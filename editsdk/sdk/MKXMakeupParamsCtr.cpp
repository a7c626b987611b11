/*
 * Stores the settings and inputs that the setters deliver and answers whether they leave anything
 * to do. Values live in five entities owned by MKXMakeupParams, whose fIsCanMake checks look for a
 * strength other than 0 or a switch that is on. MKXMakeupParamsCtr checks incoming values before
 * storing them, so a refused call leaves the earlier state in place. Textures and pixel buffers
 * are taken over by the store, and handing in one it already holds needs special care to avoid a
 * double release.
 */
#include "editsdk/sdk/MKXMakeupParamsCtr.h"

#include <cmath>
#include <cstdio>

namespace MKX {

// Automatic luminance counts only when there is at least one face; the other switches and the
// strength count without any.
bool SkinParamsEntity::fIsCanMake(const MKXFaceList& faces) const {
  return mSkinStrength != 0 || (mAutoLum && !faces.empty()) || mAutoLevel || mAutoSaturation || mDarkAdjust;
}

bool SkinBeautyParamsEntity::fIsCanMake() const {
  return mSkinColor != 0 || mFaLingWen != 0 || mLiangYan != 0 || mHeiYanQuan != 0 || mYuWeiWen != 0;
}

bool BeautyFaceParamsEntity::fIsCanMake() const {
  for (float v : {mThinNose, mBigEye, mHeadStretch, mEyeStrechLR, mEyeRoate, mThinFace, mVFace, mChinStretch,
                  mSmallFace, mEyeStrechUD, mEyeMoveLR, mMouthStretch})
    if (v != 0) return true;
  return false;
}

bool BasicParamsEntity::fIsCanMake() const {
  return mSaturation != 0 || mContrast != 0 || mLightness != 0 || mTemperature != 0 || mSharpen != 0;
}

// Only strengths are looked at, so this can be true for an effect whose material was never set.
bool MakeupParamsEntity::fIsCanMake() const {
  for (float v : {mFaceShadow, mBlush, mLipsPaint, mLipsHL, mToothWhiten, mEyesShadow, mEyesPup, mEyesLine, mEyesLash,
                  mBrowColor, mRelighting})
    if (v != 0) return true;
  return false;
}

MKXMakeupParams::MKXMakeupParams()
    : mSkinEntity(new SkinParamsEntity()),
      mSkinBeautyEntity(new SkinBeautyParamsEntity()),
      mBeautyFaceEntity(new BeautyFaceParamsEntity()),
      mBasicEntity(new BasicParamsEntity()),
      mMakeupEntity(new MakeupParamsEntity()) {}

MKXMakeupParams::~MKXMakeupParams() {
  // The inputs, outputs and faces go first, while the object is still whole; the entities created
  // in the constructor are deleted after that.
  fClear();
  delete mSkinEntity;
  delete mSkinBeautyEntity;
  delete mBeautyFaceEntity;
  delete mBasicEntity;
  delete mMakeupEntity;
}

// The skin entity is left out, since its own check needs the face list; whoever wants the full
// answer must ask it separately.
bool MKXMakeupParams::fIsCanMake() const {
  return mBeautyFaceEntity->fIsCanMake() || mSkinBeautyEntity->fIsCanMake() || mBasicEntity->fIsCanMake() ||
         mMakeupEntity->fIsCanMake();
}

// Drops faces, textures and pixel buffers but leaves the entities alone, so strengths and colours
// survive a clear and apply to the next input.
void MKXMakeupParams::fClear() {
  mFaces.clear();
  mWarpedFaces.clear();
  fSetupTextureInput(nullptr);
  fSetupTextureOutput(nullptr);
  fSetupTextureMiddle(nullptr);
  fSetupRGBAInput(nullptr);
  fSetupRGBAOutput(nullptr);
  fSetupRGBAMiddle(nullptr);
}

bool MKXMakeupParamsCtr::sFacesValid(const MKXFaceList& faces) {
  // An empty list passes, which lets a caller remove all faces.
  for (const MKXFace& face : faces) {
    if (face.size() != 106) {
      std::printf("没有106个点位");
      std::fflush(stdout);
      return false;
    }
  }
  return true;
}

bool MKXMakeupParamsCtr::fSetupTextureID(int textureID, int width, int height, bool free) {
  MKXTexture* held = mParams->fGetTextureInput();
  // Texture 0 names no texture in OpenGL, so it never counts as the same input. If 7 is held and 7
  // comes in again with a new size, this branch updates the wrapper in place.
  if (held && held->fGetTextureID() != 0 && held->fGetTextureID() == static_cast<GLuint>(textureID)) {
    // The input handed in again: deleting the old wrapper would delete the texture the new one
    // names, so the one wrapper takes the new size and ownership instead.
    MKXTexture again(static_cast<GLuint>(textureID), width, height, free);
    held->fExchange(&again);
    // After the exchange the temporary holds the old record of the same texture; without fForget
    // its destructor could delete the texture still in use.
    again.fForget();
    return true;
  }
  return fSetupTexture(new MKXTexture(static_cast<GLuint>(textureID), width, height, free));
}

bool MKXMakeupParamsCtr::fSetupTexture(MKXTexture* texture) {
  mParams->fSetupTextureInput(texture);
  return true;
}

bool MKXMakeupParamsCtr::fSetupRGBA(unsigned char* rgba, int width, int height) {
  // The input handed in again: the record being replaced must not free the
  // pixels the new one takes over.
  MKXRAW* held = mParams->fGetRGBAInput();
  // This also covers the same buffer coming back with a width of 0: the old record lets go, and
  // the delete[] below frees the pixels exactly once.
  if (rgba && held && held->fGetRAW() == rgba) held->fForget();
  MKXRAW* raw = nullptr;
  if (rgba && width > 0 && height > 0) {
    raw = new MKXRAW(rgba, width, height, 0, true);
  } else {
    delete[] rgba;  // taken over like a usable buffer, so it must not leak
  }
  // With a null buffer or an unusable size raw is still null, so the call removes the current
  // input and still answers true.
  mParams->fSetupRGBAInput(raw);
  return true;
}

bool MKXMakeupParamsCtr::fSetupFacesPoints(MKXFaceList& faces) {
  // Checking before the assignment means a bad list leaves the previous faces in force.
  if (!sFacesValid(faces)) return false;
  mParams->mFaces = faces;
  return true;
}

bool MKXMakeupParamsCtr::fSetupWarpedFacesPoints(MKXFaceList& faces) {
  if (!sFacesValid(faces)) return false;
  mParams->mWarpedFaces = faces;
  return true;
}

std::vector<QVMakeUpLab::MakeUpActionType>& MKXMakeupParamsCtr::fGetCurrentActionTypes() {
  auto& types = mParams->mActionTypes;
  if (types.empty())
    for (int t = 0; t < QVMakeUpLab::MAKEUP_ACTION_COUNT; ++t)
      types.push_back(static_cast<QVMakeUpLab::MakeUpActionType>(t));
  return types;
}

bool MKXMakeupParamsCtr::fClearMakedTextures() {
  mParams->fClear();
  return true;
}

// Goes through fInterface() instead of calling its own method, so the clearing is done by
// whichever implementation stands behind that pointer.
bool MKXMakeupParamsCtr::fClearAllTextures() { return fInterface()->fClearMakedTextures(); }

bool MKXMakeupParamsCtr::fSetupParam_FaceShadow(float s, QVMakeUpLab::MakeUpBlendType t) {
  return keepTyped(makeup().mFaceShadow, makeup().mFaceShadowType, s, t);
}

bool MKXMakeupParamsCtr::fSetupParam_Blush(float s, QVMakeUpLab::MakeUpBlendType t, MKXColor c, int style) {
  // Strength and type are tried first; if they are refused, the old colour and style stay, so a
  // call never mixes new colour with old strength.
  if (!keepTyped(makeup().mBlush, makeup().mBlushType, s, t)) return false;
  makeup().mBlushColor = c;
  makeup().mBlushStyle = style;
  return true;
}

bool MKXMakeupParamsCtr::fSetupParam_MouthLipsPaint(float s, QVMakeUpLab::MakeUpBlendType t, MKXColor c,
                                                    int style) {
  if (!keepTyped(makeup().mLipsPaint, makeup().mLipsPaintType, s, t)) return false;
  makeup().mLipsPaintColor = c;
  makeup().mLipsPaintStyle = style;
  return true;
}

bool MKXMakeupParamsCtr::fSetupParam_BrowColorPaint(float s, QVMakeUpLab::MakeUpBlendType t, MKXColor c) {
  if (!keepTyped(makeup().mBrowColor, makeup().mBrowColorType, s, t)) return false;
  makeup().mBrowColorColor = c;
  return true;
}

}  // namespace MKX
