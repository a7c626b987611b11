/*
 * Adapts gemmlowp's worker interface to the engine's thread pool. gemmlowp reaches the pool
 * through the context's workers_pool() and passes it a list of tasks, which Execute runs and then
 * deletes.
 */
#ifndef QVDNN_CORE_RUNTIME_CPU_GEMMLOWP_CONTEXT_H_
#define QVDNN_CORE_RUNTIME_CPU_GEMMLOWP_CONTEXT_H_

#include <memory>
#include <vector>

#include "gemmlowp/public/gemmlowp.h"
#include "qvdnn/utils/thread_pool.h"

namespace qvd {

// Hands gemmlowp's tasks to the engine's thread pool, one task per item, each
// with an allocator of its own.
class GemmlowpWorkersPool {
 public:
  explicit GemmlowpWorkersPool(ThreadPool* pool) : pool_(pool) {}

  // Takes ownership of the tasks, so callers must not touch them afterwards. Calls must not
  // overlap, because they share allocators_.
  void Execute(const std::vector<gemmlowp::Task*>& tasks) {
    while (allocators_.size() < tasks.size()) allocators_.push_back(std::make_unique<gemmlowp::Allocator>());
    // Tasks run at the same time, so no two may share an allocator. The allocators stay for later
    // calls, and their number only grows.
    for (size_t i = 0; i < tasks.size(); ++i) tasks[i]->local_allocator = allocators_[i].get();
    pool_->compute_1d(
        [&](int64_t start, int64_t end, int64_t step) {
          for (int64_t i = start; i < end; i += step) tasks[static_cast<size_t>(i)]->Run();
        },
        0, static_cast<int64_t>(tasks.size()), 1, 1, -1);
    for (gemmlowp::Task* task : tasks) delete task;
  }

  // Execute already deletes the tasks, so forwarding is enough.
  void LegacyExecuteAndDestroyTasks(const std::vector<gemmlowp::Task*>& tasks) { Execute(tasks); }

 private:
  ThreadPool* pool_;
  std::vector<std::unique_ptr<gemmlowp::Allocator>> allocators_;
};

class GemmlowpContext : public gemmlowp::MultiThreadGemmContextBase {
 public:
  explicit GemmlowpContext(ThreadPool* pool) : workers_pool_(pool) {}
  GemmlowpWorkersPool* workers_pool() { return &workers_pool_; }

 private:
  GemmlowpWorkersPool workers_pool_;
};

}  // namespace qvd

#endif  // QVDNN_CORE_RUNTIME_CPU_GEMMLOWP_CONTEXT_H_
