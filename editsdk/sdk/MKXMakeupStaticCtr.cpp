/*
 * Renders a still photo by passing a picture through skin smoothing, retouch and makeup, each pass
 * reading the latest picture and writing to a middle buffer. A pass that succeeds makes its result
 * the new source; one that fails leaves the source as it was, so the next pass carries on from
 * there. The pixel form keeps its buffers in the parameter store, the texture form in this
 * controller's own three slots. When there is nothing to draw, both hand back the input itself,
 * not a copy.
 */
#include "editsdk/sdk/MKXMakeupStaticCtr.h"

#include <cstdio>

#include "editsdk/makeuplab/QuvanaMakeUpAPI.h"
#include "editsdk/retouch/MKXSkinProMgr.h"
#include "editsdk/sdk/MKXMakeupParamsCtr.h"
#include "editsdk/sdk/MKXMakeupRealTimerCtr.h"
#include "editsdk/sdk/MKXMakeupSession.h"
#include "editsdk/sdk/MKXTexture.h"
#include "editsdk/sdk/skin/MKXRenderMgr.h"

namespace MKX {

using namespace QVMakeUpLab;

bool MKXMakeupStaticCtr::fInitialize(const char* modelPath, void* templatePoints) {
  if (!mSession || !mSession->mMakeUpAPI) return false;
  return mSession->mMakeUpAPI->Initialize(modelPath, static_cast<cv::Point_<float>*>(templatePoints));
}

// The controller owns the new wrapper and destroys the one it replaces, so a pointer from
// fStaticGetInput() must not be kept across this call. Middle and output stay, and the next render
// fits them to the new size.
bool MKXMakeupStaticCtr::fStaticSetupTexture(int textureID, int width, int height, bool free) {
  fStaticSetupInput(new MKXTexture(static_cast<GLuint>(textureID), width, height, free));
  return true;
}

bool MKXMakeupStaticCtr::fSetupStaticSkinValue(float strength) {
  if (!kOneSided.accepts(strength)) return false;
  mSession->mParamsCtr->fGetMakeupParams()->mSkinEntity->mSkinStrength = strength;
  return true;
}

bool MKXMakeupStaticCtr::fSetupStaticSkinProValue(float value, int x, int y, int width, int height) {
  SkinParamsEntity* skin = mSession->mParamsCtr->fGetMakeupParams()->mSkinEntity;
  skin->mSkinProValue = value;
  skin->mSkinProRect = cv::Rect_<int>(x, y, width, height);
  return true;
}

// Replacing a slot with null deletes its texture object. This must not touch mSession, because the
// destructor clears that pointer before it calls here.
bool MKXMakeupStaticCtr::fClearMakedTextures() {
  fStaticSetupInput(nullptr);
  fStaticSetupMiddle(nullptr);
  fStaticSetupOutput(nullptr);
  return true;
}

void MKXMakeupStaticCtr::fStaticOutputCopyToInput(MKXTexture* texture) {
  // The input's texture is written in place, so copying it onto itself is skipped, as is a call
  // with either side missing.
  if (!texture || !mInput || texture == mInput || !mSession->mMakeUpAPI) return;
  mSession->mMakeUpAPI->CopyTexture(texture->fGetTextureID(), mInput->fGetTextureID(), mInput->fGetWidth(),
                                    mInput->fGetHeight());
}

namespace {
MKXRAW* sized(MKXRAW* held, int w, int h) {
  if (!held) held = new MKXRAW();
  // A row step of 0 means packed rows, so the block is exactly the w × h × 4 bytes that fExchange
  // swaps. If the allocation fails, the record comes back with null pixels, which the caller has
  // to test.
  held->fUpdateSize(w, h, 0);
  return held;
}
}  // namespace

unsigned char* MKXMakeupStaticCtr::fStaticMakeForRAW(int& width, int& height) {
  MKXMakeupParams* record = mSession->mParamsCtr->fGetMakeupParams();
  MKXRAW* input = record->fGetRGBAInput();
  if (!input || !input->fGetRAW() || input->fGetWidth() <= 0 || input->fGetHeight() <= 0) {
    std::printf("参数不正确, 没有正确设置输入 fSetupImage 接口是否调用？");
    std::fflush(stdout);
    return nullptr;
  }
  const int w = input->fGetWidth(), h = input->fGetHeight();
  width = w;
  height = h;
  const SkinParamsEntity& skin = *record->mSkinEntity;
  const bool makeup = record->fIsCanMake();
  // No buffer is needed here. The result is the input's own memory, so a caller that changes the
  // pixels changes the next render's source.
  if (!makeup && skin.mSkinStrength == 0 && skin.mSkinProValue == 0) return input->fGetRAW();

  MKXRAW* out = sized(record->fGetRGBAOutput(), w, h);
  if (out != record->fGetRGBAOutput()) record->fSetupRGBAOutput(out);
  MKXRAW* mid = sized(record->fGetRGBAMiddle(), w, h);
  if (mid != record->fGetRGBAMiddle()) record->fSetupRGBAMiddle(mid);
  if (!out->fGetRAW() || !mid->fGetRAW()) {
    record->fSetupRGBAMiddle(nullptr);
    return nullptr;
  }
  // Points at the newest picture: the input until a pass succeeds, then the output. Each pass
  // reads it and writes to mid; the exchange then moves the result into out and leaves mid free as
  // scratch for the next pass.
  unsigned char* current = input->fGetRAW();
  bool drawn = false;

  if (skin.mSkinStrength != 0) {
    if (mSession->mRenderMgr && mSession->mRenderMgr->ProcessSkinTxt(current, w, h, mid->fGetRAW(), 1)) {
      out->fExchange(mid);
      current = out->fGetRAW();
      drawn = true;
    }
  }
  if (skin.mSkinProValue != 0 && !record->mFaces.empty() && mSession->mSkinProMgr) {
    // The retouch gets a copy of the list, so nothing it does to its argument reaches the faces in
    // the store.
    MKXFaceList faces = record->mFaces;
    if (mSession->mSkinProMgr->PERunSkinPro(current, mid->fGetRAW(), w, h, static_cast<int>(skin.mSkinProValue),
                                            faces, skin.mSkinProRect)) {
      out->fExchange(mid);
      current = out->fGetRAW();
      drawn = true;
    }
  }
  if (makeup && mSession->mMakeUpAPI) {
    QuvanaMakeUpAPI* engine = mSession->mMakeUpAPI;
    auto& types = mSession->mParamsCtr->fGetCurrentActionTypes();
    // The CPU part analyses the untouched input, not the smoothed picture in current, and must
    // come before the draw. If it fails, the whole render is dropped, including skin passes that
    // already succeeded.
    if (engine->IsExecuteCPUPart(types, false) &&
        !engine->RunMakeUpCPUPart(PIXEL_MODE_RGBA, input->fGetRAW(), w, h, input->fGetRowStep(), types, false)) {
      record->fSetupRGBAMiddle(nullptr);
      return nullptr;
    }
    if (engine->RunStaticMakeUp(current, mid->fGetRAW(), w, h, !record->mFaces.empty())) {
      out->fExchange(mid);
      drawn = true;
    }
  }
  // The scratch buffer goes after each render, while the output stays in the store because the
  // returned pointer may point into it.
  record->fSetupRGBAMiddle(nullptr);
  // Nothing drew: the output holds nothing defined, the input is the picture.
  return drawn ? out->fGetRAW() : input->fGetRAW();
}

MKXTexture* MKXMakeupStaticCtr::fStaticMakeForTexture() {
  MKXMakeupParams* record = mSession->mParamsCtr->fGetMakeupParams();
  if (!mInput) {
    MKXRAW* rgba = record->fGetRGBAInput();
    if (!rgba || !rgba->fGetRAW() || rgba->fGetWidth() < 1 || rgba->fGetHeight() < 1) return nullptr;
    // Uploaded in the bytes' own order: the passes and the caller see the
    // picture's colours, as with any texture handed in.
    fStaticSetupInput(MKXTexture::sCreateTexture(rgba->fGetRAW(), rgba->fGetWidth(), rgba->fGetHeight(), GL_RGBA));
  }
  if (mInput->fGetTextureID() < 1 || mInput->fGetWidth() < 1 || mInput->fGetHeight() < 1) {
    std::printf("static参数不正确, 没有正确设置输入 fStaticSetupTexture 接口是否调用？");
    std::fflush(stdout);
    return nullptr;
  }
  const int w = mInput->fGetWidth(), h = mInput->fGetHeight();
  const MKXFaceList faces = record->mFaces;
  const bool makeup = record->fIsCanMake();
  const bool skin = record->mSkinEntity->fIsCanMake(faces);
  // Debug mode goes on even with no effect set, so that fFinish still runs.
  if (!makeup && !skin && !mSession->mDebug) return mInput;

  mOutput = MKXSizedTexture(mOutput, w, h);
  mMiddle = MKXSizedTexture(mMiddle, w, h);
  if (mOutput->fGetTextureID() == 0 || mMiddle->fGetTextureID() == 0) return nullptr;  // "创建失败" said why

  MKXTexturePasses passes(mSession, mInput, mOutput, mMiddle);
  if (skin) passes.fSkinPass();
  if (makeup && mSession->mMakeUpAPI) {
    QuvanaMakeUpAPI* engine = mSession->mMakeUpAPI;
    auto& types = mSession->mParamsCtr->fGetCurrentActionTypes();
    if (engine->IsExecuteCPUPart(types, false)) {
      // The CPU part reads the untouched input, read back as B G R A.
      MKXRAW pixels(mInput->fReadPixelsBGRA(), w, h, 0, true);
      // The read-back pixels are packed, hence the step of w × 4, and the local record frees them
      // when this block ends. A failed read counts like a failed CPU part: no texture is returned.
      if (!pixels.fGetRAW() ||
          !engine->RunMakeUpCPUPart(PIXEL_MODE_BGRA, pixels.fGetRAW(), w, h, w * 4, types, false))
        return nullptr;
    }
    if (engine->RunStaticMakeUp(passes.fSource(), passes.fMiddleID(), w, h, !faces.empty())) passes.fTook();
  }
  return passes.fFinish(faces);
}

}  // namespace MKX
