// The session of one makeup controller: the GL context the library draws
// with, and the recursive lock every public method of the library holds.
#pragma once

#include <memory>
#include <mutex>

#include "platform/foundation/NSObject.h"
#include "platform/gl/EAGLContext.h"

class MKXMakeupSDKSession : public NSObject {
 public:
  static std::shared_ptr<MKXMakeupSDKSession> init() { return std::make_shared<MKXMakeupSDKSession>(); }

  // Makes mEAGLContext current unless it already is; YES when some context is
  // current afterwards. Never gives back a previous context.
  bool fCheckContext();

  std::shared_ptr<EAGLContext> mEAGLContext() const { return mEAGLContext_; }
  void setMEAGLContext(std::shared_ptr<EAGLContext> context) { mEAGLContext_ = std::move(context); }
  std::shared_ptr<EAGLContext> mCurrentEAGLContext() const { return mCurrentEAGLContext_; }
  void setMCurrentEAGLContext(std::shared_ptr<EAGLContext> context) { mCurrentEAGLContext_ = std::move(context); }

  // The monitor (BasicLockable, recursive).
  void lock() { monitor_.lock(); }
  void unlock() { monitor_.unlock(); }

  // For deleting GL names: the library's context is current while the scope
  // lives, and the caller's context is current again afterwards.
  class ContextScope {
   public:
    explicit ContextScope(const MKXMakeupSDKSession& session);
    ~ContextScope();
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

   private:
    std::shared_ptr<EAGLContext> previous_;
    bool switched_ = false;
  };

 private:
  std::shared_ptr<EAGLContext> mEAGLContext_;
  std::shared_ptr<EAGLContext> mCurrentEAGLContext_;
  std::recursive_mutex monitor_;
};
