// What the four sub-controllers share: a plain pointer to the core (owned by
// the facade) and a weak session, and the call wrapper that holds the
// session lock and makes the library's context current.
#pragma once

#include <memory>
#include <mutex>

#include "editsdk/sdk/MKXMakeupSDKSession.h"
#include "platform/foundation/NSObject.h"

namespace MKX {
class MKXMakeupSDKCtr;
}

class MKXMakeupSubController : public NSObject {
 public:
  std::shared_ptr<MKXMakeupSDKSession> mSession() const { return mSession_.lock(); }
  void setMSession(const std::shared_ptr<MKXMakeupSDKSession>& session) { mSession_ = session; }

 protected:
  void setUp(MKX::MKXMakeupSDKCtr* ctr, const std::shared_ptr<MKXMakeupSDKSession>& session) {
    mSession_ = session;
    if (session) session->fCheckContext();
    mMKXMakeupSDKCtr = ctr;
  }
  // Runs body(core) under the session lock (context current first when
  // asked); `gone` when the session or the core is gone.
  template <class R, class Body>
  R locked(bool checkContext, R gone, Body&& body) const {
    std::shared_ptr<MKXMakeupSDKSession> session = mSession_.lock();
    if (!session || !mMKXMakeupSDKCtr) return gone;
    std::lock_guard<MKXMakeupSDKSession> hold(*session);
    if (checkContext) session->fCheckContext();
    return body(*mMKXMakeupSDKCtr);
  }

  MKX::MKXMakeupSDKCtr* mMKXMakeupSDKCtr = nullptr;

 private:
  friend class MKXMakeupSDKController;
  // The facade drops the core before it goes; later calls answer `gone`.
  void detach() { mMKXMakeupSDKCtr = nullptr; }

  std::weak_ptr<MKXMakeupSDKSession> mSession_;
};
