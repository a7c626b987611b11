// The core's hub: owns the store, the frame buffer, the skin render manager,
// the makeup engine, both render controllers and the CPU skin retouch, and
// builds and tears them down in a fixed order.
#pragma once

namespace zq_realtime_skin {
class MKXRenderMgr;
}

namespace QVMakeUpLab {
class QuvanaMakeUpAPI;
}

namespace MKX {

class MKXMakeupRealTimerCtr;
class MKXMakeupStaticCtr;
class MKXMakeupParamsCtr;
class MKXFrameBuffers;
class MKXSkinProMgr;

class MKXMakeupSession {
 public:
  // Needs the library's context current. When selecting the skin algorithm
  // fails or a GL error is pending after the skin set-up the hub stops
  // half-way: fIsComplete() is false and only the first members exist.
  MKXMakeupSession();
  ~MKXMakeupSession();
  MKXMakeupSession(const MKXMakeupSession&) = delete;
  MKXMakeupSession& operator=(const MKXMakeupSession&) = delete;

  bool fIsComplete() const { return mSkinProMgr != nullptr; }

  MKXMakeupRealTimerCtr* mRealTimerCtr = nullptr;
  MKXMakeupStaticCtr* mStaticCtr = nullptr;
  MKXMakeupParamsCtr* mParamsCtr = nullptr;
  zq_realtime_skin::MKXRenderMgr* mRenderMgr = nullptr;
  QVMakeUpLab::QuvanaMakeUpAPI* mMakeUpAPI = nullptr;
  MKXFrameBuffers* mFrameBuffers = nullptr;
  bool mDebug = false;
  int mFacePointType = 0;  // 0 none, 1 circles, 2 index numbers
  MKXSkinProMgr* mSkinProMgr = nullptr;
};

}  // namespace MKX
