/*
 * Counts uses under one mutex that also guards closing_, so a use is either counted before close()
 * starts waiting or refused, and the last leave() wakes the waiter.
 */
#include "platform/foundation/ExitGate.h"

bool ExitGate::enter() {
  std::lock_guard<std::mutex> lock(m_);
  if (closing_) return false;
  ++inside_;
  return true;
}

void ExitGate::leave() {
  std::lock_guard<std::mutex> lock(m_);
  if (--inside_ == 0) idle_.notify_all();
}

void ExitGate::close(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(m_);
  closing_ = true;
  if (limit == std::chrono::milliseconds::max())
    idle_.wait(lock, [&] { return inside_ == 0; });
  else
    idle_.wait_for(lock, limit, [&] { return inside_ == 0; });
}
