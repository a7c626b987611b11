/*
 * Renders one live frame from the stored input texture and runs the CPU side of a camera buffer.
 * The render path brings the output and middle textures to the input's size, then lets the skin
 * pass and the makeup pass draw into the middle, which swaps with the output after each success so
 * that the next pass reads the latest result. With nothing to do it hands back the input itself.
 * The camera path runs the engine's CPU part and then the skin manager's automatic calculation,
 * keeping its figures in mParamsForDebug. Both read their settings from the record reached through
 * the session.
 */
#include "editsdk/sdk/MKXMakeupRealTimerCtr.h"

#include <cstdio>
#include <string>

#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/QuvanaMakeUpAPI.h"
#include "editsdk/sdk/MKXMakeupParamsCtr.h"
#include "editsdk/sdk/MKXMakeupSession.h"
#include "editsdk/sdk/MKXTexture.h"
#include "editsdk/sdk/skin/MKXRenderMgr.h"

namespace MKX {

using namespace QVMakeUpLab;

// The Mat only wraps the block that was read back, so the drawing lands in bytes, which is
// uploaded and then freed here. The two textures may be the same one, as the upload comes after
// the read.
bool MKXDrawFacePointsOverlay(MKXTexture* from, MKXTexture* output, const MKXFace& face, int type) {
  unsigned char* bytes = from->fReadPixelsBGRA();
  if (!bytes) return false;
  const int w = from->fGetWidth(), h = from->fGetHeight();
  cv::Mat image(h, w, CV_8UC4, bytes);
  for (std::size_t i = 0; i < face.size() && i < 106; ++i) {
    const cv::Point p(static_cast<int>(face[i].x), static_cast<int>(face[i].y));
    if (type == 1) {
      // The channels are in BGRA order, so this is opaque yellow.
      cv::circle(image, p, 3, cv::Scalar(0, 255, 255, 255), 1, cv::LINE_8);
    } else if (type == 2) {
      cv::putText(image, std::to_string(i), p, cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(255, 255, 255, 255), 1,
                  cv::LINE_8);
    }
  }
  output->fSetTextureFromImageData(bytes, w, h, GL_BGRA);
  delete[] bytes;
  return true;
}

// The result differs from held only when held was null; the caller then has to store the new
// texture, or nobody owns it.
MKXTexture* MKXSizedTexture(MKXTexture* held, int width, int height) {
  if (!held) return MKXTexture::sCreateTexture(nullptr, width, height, GL_BGRA);
  held->fUpdateSize(width, height);
  return held;
}

MKXTexturePasses::MKXTexturePasses(MKXMakeupSession* hub, MKXTexture* input, MKXTexture* output,
                                   MKXTexture* middle)
    : mHub(hub), mInput(input), mOutput(output), mMiddle(middle), mSource(input->fGetTextureID()) {}

unsigned MKXTexturePasses::fMiddleID() const { return mMiddle->fGetTextureID(); }

// After the exchange the output holds the fresh result and becomes the next source, and the middle
// is free to be drawn over. Without this call a second pass would read the old source and
// overwrite the first pass's result.
void MKXTexturePasses::fTook() {
  mOutput->fExchange(mMiddle);
  mSource = mOutput->fGetTextureID();
  mDrawn = true;
}

// When the manager is absent or draws nothing, mSource stays as it was, so the makeup pass then
// starts from the input.
bool MKXTexturePasses::fSkinPass() {
  if (mHub->mRenderMgr &&
      mHub->mRenderMgr->ProcessSkinTxt(static_cast<int>(mSource), mInput->fGetWidth(), mInput->fGetHeight(),
                                       static_cast<int>(fMiddleID()))) {
    fTook();
    return true;
  }
  return false;
}

MKXTexture* MKXTexturePasses::fFinish(const MKXFaceList& faces) {
  if (mHub->mDebug && mHub->mFacePointType != 0 && !faces.empty()) {
    // Without a drawn pass the output holds nothing defined: draw on the input.
    if (MKXDrawFacePointsOverlay(mDrawn ? mOutput : mInput, mOutput, faces[0], mHub->mFacePointType)) mDrawn = true;
  }
  MKXTexture* shown = mDrawn ? mOutput : mInput;
  // Readers of the result (the app's read-back) find it on the bound frame buffer.
  mHub->mFrameBuffers->fBindFBO(shown);
  return shown;
}

MKXTexture* MKXMakeupRealTimerCtr::fRealTimerMakeForTexture() {
  MKXMakeupParams* record = mSession->mParamsCtr->fGetMakeupParams();
  MKXTexture* input = record->fGetTextureInput();
  if (!input || input->fGetTextureID() == 0 || input->fGetWidth() <= 0 || input->fGetHeight() <= 0) {
    std::printf("参数不正确, 没有正确设置输入 fSetupImage 接口是否调用？");
    std::fflush(stdout);
    return nullptr;
  }
  const int w = input->fGetWidth(), h = input->fGetHeight();
  const MKXFaceList faces = record->mFaces;
  const bool makeup = record->fIsCanMake();
  const bool skin = record->mSkinEntity->fIsCanMake(faces);
  // With debug on the frame goes on even without work, so that fFinish can draw the face points
  // over the input.
  if (!makeup && !skin && !mSession->mDebug) return input;

  MKXTexture* output = MKXSizedTexture(record->fGetTextureOutput(), w, h);
  if (output != record->fGetTextureOutput()) record->fSetupTextureOutput(output);
  MKXTexture* middle = MKXSizedTexture(record->fGetTextureMiddle(), w, h);
  if (middle != record->fGetTextureMiddle()) record->fSetupTextureMiddle(middle);
  if (output->fGetTextureID() == 0 || middle->fGetTextureID() == 0) return nullptr;  // "创建失败" said why

  MKXTexturePasses passes(mSession, input, output, middle);
  if (skin) passes.fSkinPass();
  // The source is the skin result if that pass drew, else the input. fTook runs only on success,
  // so a failed makeup pass leaves the skin result as the one to show.
  if (makeup && mSession->mMakeUpAPI &&
      mSession->mMakeUpAPI->RunRealTimeMakeUp(passes.fSource(), passes.fMiddleID(), w, h, !faces.empty()))
    passes.fTook();
  return passes.fFinish(faces);
}

void MKXMakeupRealTimerCtr::fRealTimerOutputCopyToInput() {
  MKXMakeupParams* record = mSession->mParamsCtr->fGetMakeupParams();
  MKXTexture* output = record->fGetTextureOutput();
  MKXTexture* input = record->fGetTextureInput();
  if (!output || !input || !mSession->mMakeUpAPI) return;
  mSession->mMakeUpAPI->CopyTexture(output->fGetTextureID(), input->fGetTextureID(), input->fGetWidth(),
                                    input->fGetHeight());
}

bool MKXMakeupRealTimerCtr::fIsUseBuffer2RGBA_IsExecuteCPUPart() {
  MKXMakeupParams* record = mSession->mParamsCtr->fGetMakeupParams();
  if (record->mFaces.empty() || !mSession->mMakeUpAPI) return false;
  return mSession->mMakeUpAPI->IsExecuteCPUPart(mSession->mParamsCtr->fGetCurrentActionTypes(), true);
}

bool MKXMakeupRealTimerCtr::fIsUseBuffer2RGBA_IsExecAutoCalc() {
  MKXMakeupParams* record = mSession->mParamsCtr->fGetMakeupParams();
  const SkinParamsEntity& skin = *record->mSkinEntity;
  return (skin.mAutoLum && !record->mFaces.empty()) || skin.mAutoLevel || skin.mAutoSaturation || skin.mDarkAdjust;
}

bool MKXMakeupRealTimerCtr::fProcessBufferPixelMode(MKXImagePixelMode mode, unsigned char* data, int width,
                                                    int height, int bytesPerRow) {
  MakeUpImagePixelMode engineMode;
  if (mode == MKX_PIXEL_MODE_BGRA) {
    engineMode = PIXEL_MODE_BGRA;
  } else if (mode == MKX_PIXEL_MODE_RGBA) {
    engineMode = PIXEL_MODE_RGBA;
  } else {
    std::printf(mode == MKX_PIXEL_MODE_GRAY ? "pRenderM 欠缺这种 model" : "没有找到对应的 model");
    std::fflush(stdout);
    return false;
  }
  MKXMakeupParams* record = mSession->mParamsCtr->fGetMakeupParams();
  if (!mSession->mMakeUpAPI ||
      !mSession->mMakeUpAPI->RunMakeUpCPUPart(engineMode, data, width, height, bytesPerRow,
                                              mSession->mParamsCtr->fGetCurrentActionTypes(), true))
    return false;
  zq_realtime_skin::_rect_type face;
  const auto format = static_cast<zq_realtime_skin::_intput_data_format_type>(engineMode);
  if (!mSession->mRenderMgr) return false;
  if (data) {
    if (!record->mFaces.empty()) {
      std::vector<cv::Point2f> ring;
      // These indices reach 42, so a face needs at least 43 points; the store's 106-point rule
      // covers that. The upright box is taken around the rotated minimum rectangle, so it can be
      // larger than the tight bounds of the points.
      for (int i : {0, 4, 8, 12, 16, 20, 24, 28, 32, 42, 40, 35, 33}) ring.push_back(record->mFaces[0][i]);
      const cv::Rect box = cv::minAreaRect(ring).boundingRect();
      face.origin.x = static_cast<float>(box.x);
      face.origin.y = static_cast<float>(box.y);
      face.size.x = static_cast<float>(box.width);
      face.size.y = static_cast<float>(box.height);
    }
    return mSession->mRenderMgr->ExecAutoCalc(data, width, height, bytesPerRow, face, 0, mParamsForDebug.iAvg,
                                              mParamsForDebug.iMax, mParamsForDebug.iMin, mParamsForDebug.fGamma,
                                              format);
  }
  // Without pixels there is nothing to measure, so the figures of an earlier frame are cleared
  // before the manager is called with a null buffer.
  mParamsForDebug.fClear();
  return mSession->mRenderMgr->ExecAutoCalc(nullptr, width, height, bytesPerRow, face, format);
}

}  // namespace MKX
