// Tasks for the worker-engine tests: one that holds its worker until the
// test lets it go, one that only counts that it ran.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace vixtest {

struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> started{0};
  void wait() {
    ++started;
    std::unique_lock<std::mutex> lk(m);
    cv.wait(lk, [&] { return open; });
  }
  void release() {
    { std::lock_guard<std::mutex> lk(m); open = true; }
    cv.notify_all();
  }
};

inline void gateTask(void* p) { static_cast<Gate*>(p)->wait(); }
inline void countTask(void* p) { ++*static_cast<std::atomic<int>*>(p); }

}  // namespace vixtest
