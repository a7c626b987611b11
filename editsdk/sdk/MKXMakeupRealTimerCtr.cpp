#include "editsdk/sdk/MKXMakeupRealTimerCtr.h"

#include <cstdio>
#include <string>

#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/QuvanaMakeUpAPI.h"
#include "editsdk/sdk/MKXMakeupParamsCtr.h"
#include "editsdk/sdk/MKXMakeupSession.h"
#include "editsdk/sdk/MKXTexture.h"

namespace MKX {

using namespace QVMakeUpLab;

bool MKXDrawFacePointsOverlay(MKXTexture* from, MKXTexture* output, const MKXFace& face, int type) {
  unsigned char* bytes = from->fReadPixelsBGRA();
  if (!bytes) return false;
  const int w = from->fGetWidth(), h = from->fGetHeight();
  cv::Mat image(h, w, CV_8UC4, bytes);
  for (std::size_t i = 0; i < face.size() && i < 106; ++i) {
    const cv::Point p(static_cast<int>(face[i].x), static_cast<int>(face[i].y));
    if (type == 1) {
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

namespace {
// Output and middle of the input's size: kept when the size matches.
void ensure(MKXTexture* held, void (MKXMakeupParams::*set)(MKXTexture*), MKXMakeupParams* record, int w, int h) {
  if (held) {
    held->fUpdateSize(w, h);
  } else {
    (record->*set)(MKXTexture::sCreateTexture(nullptr, w, h, GL_BGRA));
  }
}
}  // namespace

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
  if (!makeup && !skin && !mSession->mDebug) return input;

  ensure(record->fGetTextureOutput(), &MKXMakeupParams::fSetupTextureOutput, record, w, h);
  ensure(record->fGetTextureMiddle(), &MKXMakeupParams::fSetupTextureMiddle, record, w, h);
  MKXTexture* output = record->fGetTextureOutput();
  MKXTexture* middle = record->fGetTextureMiddle();
  GLuint source = input->fGetTextureID();
  bool drawn = false;

  if (skin) {
#if MKX_SKIN_CHAIN
    if (mSession->mRenderMgr &&
        mSession->mRenderMgr->ProcessSkinTxt(static_cast<int>(source), w, h,
                                             static_cast<int>(middle->fGetTextureID()))) {
      output->fExchange(middle);
      source = output->fGetTextureID();
      drawn = true;
    }
#endif
  }
  if (makeup && mSession->mMakeUpAPI &&
      mSession->mMakeUpAPI->RunRealTimeMakeUp(source, middle->fGetTextureID(), w, h, !faces.empty())) {
    output->fExchange(middle);
    source = output->fGetTextureID();
    drawn = true;
  }
  if (mSession->mDebug && mSession->mFacePointType != 0 && !faces.empty()) {
    // Without a drawn pass the output holds nothing defined: draw on the input.
    if (MKXDrawFacePointsOverlay(drawn ? output : input, output, faces[0], mSession->mFacePointType)) drawn = true;
  }
  MKXTexture* shown = drawn ? output : input;
  // Readers of the result (the app's read-back) find it on the bound frame buffer.
  mSession->mFrameBuffers->fBindFBO(shown);
  return shown;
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
#if MKX_SKIN_CHAIN
  zq_realtime_skin::_rect_type face;
  const auto format = static_cast<zq_realtime_skin::_intput_data_format_type>(engineMode);
  if (!mSession->mRenderMgr) return false;
  if (data) {
    if (!record->mFaces.empty()) {
      std::vector<cv::Point2f> ring;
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
  mParamsForDebug.fClear();
  return mSession->mRenderMgr->ExecAutoCalc(nullptr, width, height, bytesPerRow, face, format);
#else
  (void)record;
  if (!data) mParamsForDebug.fClear();
  return true;
#endif
}

}  // namespace MKX
