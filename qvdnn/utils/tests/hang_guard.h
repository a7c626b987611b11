// Ends the test program with a failure when a test outlives its limit: a
// pool whose run or end never finishes would otherwise hold ctest until its
// own timeout, with no word of which test hung.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace qvd {
namespace testing {

class HangGuard {
 public:
  explicit HangGuard(std::chrono::seconds limit = std::chrono::seconds(20))
      : watcher_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (cond_.wait_for(lock, limit, [this] { return done_; })) return;
          const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
          std::fprintf(stderr, "[  FAILED  ] %s.%s hung: still running after %lld s\n",
                       info ? info->test_suite_name() : "?", info ? info->name() : "?",
                       static_cast<long long>(limit.count()));
          std::fflush(stderr);
          std::_Exit(1);  // the hung threads cannot be joined
        }) {}
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cond_.notify_all();
    watcher_.join();
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool done_ = false;
  std::thread watcher_;  // last: starts once the members it waits on exist
};

}  // namespace testing
}  // namespace qvd
