/*
 * Builds the hub's parts in a fixed order and deletes them so that both controllers, which are
 * handed the hub itself, go before the engine and the render manager. A failed set-up leaves by
 * return, not by exception, so the destructor still runs and meets null for the parts not reached.
 */
#include "editsdk/sdk/MKXMakeupSession.h"

#include <cstdio>

#include "editsdk/makeuplab/QuvanaMakeUpAPI.h"
#include "editsdk/retouch/MKXSkinProMgr.h"
#include "editsdk/sdk/MKXMakeupParamsCtr.h"
#include "editsdk/sdk/MKXMakeupRealTimerCtr.h"
#include "editsdk/sdk/MKXMakeupStaticCtr.h"
#include "editsdk/sdk/MKXTexture.h"
#include "editsdk/sdk/skin/MKXRenderMgr.h"

namespace MKX {

MKXMakeupSession::MKXMakeupSession() {
  // Only an error of the set-up below may stop the hub, not one the caller left.
  while (glGetError() != GL_NO_ERROR) {
  }
  mParamsCtr = new MKXMakeupParamsCtr();
  mFrameBuffers = new MKXFrameBuffers();
  mRenderMgr = new zq_realtime_skin::MKXRenderMgr();
  if (!mRenderMgr->SetUseAlgorithm(1)) {
    std::printf("SetSkinAlgorithm 失败");
    std::fflush(stdout);
    return;
  }
  mRenderMgr->SetSkinParam(0.5f, 500);
  if (glGetError() != GL_NO_ERROR) return;
  mMakeUpAPI = new QVMakeUpLab::QuvanaMakeUpAPI();
  mRealTimerCtr = new MKXMakeupRealTimerCtr(this);
  mStaticCtr = new MKXMakeupStaticCtr(this);
  // Made last on purpose: fIsComplete() tests this pointer, so a part added after it would not be
  // covered by that test.
  mSkinProMgr = new MKXSkinProMgr();
}

MKXMakeupSession::~MKXMakeupSession() {
  delete mSkinProMgr;
  mSkinProMgr = nullptr;
  delete mStaticCtr;
  mStaticCtr = nullptr;
  delete mRealTimerCtr;
  mRealTimerCtr = nullptr;
  delete mMakeUpAPI;
  mMakeUpAPI = nullptr;
  delete mRenderMgr;
  mRenderMgr = nullptr;
  delete mParamsCtr;
  mParamsCtr = nullptr;
  delete mFrameBuffers;
  mFrameBuffers = nullptr;
}

}  // namespace MKX
