// The longest stretch the main thread spends in one go while a screen's work
// runs: each call the test makes on the main thread and each turn of the main
// queue (as the event loop gives it) is timed on the wall clock. The clock
// is not advanced meanwhile (advancing waits for the worker queues, which
// would count their time as the main thread's).
#pragma once

#include "platform/foundation/Dispatch.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/testing/NoisePhoto.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class MainTurns {
 public:
  // Times one call made on the main thread.
  void run(const std::function<void()>& f) { longest_ = std::max(longest_, secondsOf(f)); }
  // Turns the main queue until `done` holds (false after `timeout` seconds).
  bool until(const std::function<bool()>& done, double timeout = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      size_t ran = 0;
      run([&] { ran = dispatch_main_queue_drain(); });
      if (!ran) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  double longest() const { return longest_; }

  static double secondsOf(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }

 private:
  double longest_ = 0;
};
