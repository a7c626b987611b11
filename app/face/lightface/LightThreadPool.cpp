/*
 * Starts the workers, feeds them from one queue guarded by mutex_, and joins them once stop_ is
 * set and the queue is empty.
 */
#include "app/face/lightface/LightThreadPool.h"

namespace qvlf {

LightThreadPool::LightThreadPool(uint64_t workers) {
  workers_.reserve(workers);
  for (uint64_t i = 0; i < workers; ++i) workers_.emplace_back([this] { worker_loop(); });
}

LightThreadPool::~LightThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  condition_.notify_all();
  for (std::thread& t : workers_) t.join();
}

bool LightThreadPool::stopping() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stop_;
}

void LightThreadPool::worker_loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      condition_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
      if (stop_ && tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop();
    }
    // The lock is released by now, so a long task holds up neither commit nor the other workers.
    task();
  }
}

}  // namespace qvlf
