// A fixed set of workers running queued tasks in order. A stopped pool still
// runs every task queued before the stop; the destructor waits for them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qvlf {

class LightThreadPool {
 public:
  explicit LightThreadPool(uint64_t workers);
  ~LightThreadPool();
  LightThreadPool(const LightThreadPool&) = delete;
  LightThreadPool& operator=(const LightThreadPool&) = delete;

  // Throws std::runtime_error("commit on stopped LightThreadPool") once the
  // destructor has begun; a failure inside f stays in the future.
  template <class F, class... Args>
  auto commit(F&& f, Args&&... args) -> std::future<decltype(f(args...))> {
    using R = decltype(f(args...));
    auto task = std::make_shared<std::packaged_task<R()>>(
        std::bind(std::forward<F>(f), std::forward<Args>(args)...));
    std::future<R> result = task->get_future();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) throw std::runtime_error("commit on stopped LightThreadPool");
      tasks_.emplace([task] { (*task)(); });
    }
    condition_.notify_one();
    return result;
  }

  // For tests: the destructor has set the stop flag.
  bool stopping() const;

 private:
  void worker_loop();

  bool stop_ = false;
  mutable std::mutex mutex_;
  std::condition_variable condition_;
  std::vector<std::thread> workers_;
  std::queue<std::function<void()>> tasks_;
};

}  // namespace qvlf
