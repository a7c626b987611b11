// A count of the uses of something that the process's exit takes away (a
// library's statics): each use enters the gate first, and an exit handler
// closes it, refusing uses that come later and waiting for those inside.
//
//   static ExitGate* gate = [] { warmUp(); auto* g = new ExitGate; std::atexit(...close...); return g; }();
//   ExitGate::Use use(*gate);
//   if (!use) return failure;  // the process is exiting
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class ExitGate {
 public:
  // Held for the length of one use; false once the gate is closed.
  class Use {
   public:
    explicit Use(ExitGate& gate) : gate_(gate), ok_(gate.enter()) {}
    ~Use() {
      if (ok_) gate_.leave();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    explicit operator bool() const { return ok_; }

   private:
    ExitGate& gate_;
    bool ok_;
  };

  bool enter();
  void leave();
  // Whether the gate is closed: a long use can end early.
  bool closing() const { return closing_; }
  // Refuses later uses and waits for those inside, at most `limit`.
  void close(std::chrono::milliseconds limit = std::chrono::milliseconds::max());

 private:
  std::mutex m_;
  std::condition_variable idle_;
  int inside_ = 0;
  std::atomic<bool> closing_{false};
};
