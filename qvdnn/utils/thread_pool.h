#ifndef QVDNN_UTILS_THREAD_POOL_H_
#define QVDNN_UTILS_THREAD_POOL_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "qvdnn/library/status.h"

namespace qvd {

enum CpuBindPolicy : int32_t {
  CPU_BIND_NONE = 0,
  CPU_BIND_FAST_SET = 1,
  CPU_BIND_SLOW_SET = 2,
  CPU_BIND_FAST_FIRST = 3,
  CPU_BIND_SLOW_FIRST = 4,
};

namespace utils {
Status select_cpus(const std::vector<float>& cpus_frequency, CpuBindPolicy policy,
                   size_t thread_hint, std::vector<size_t>* cores_to_use);
}  // namespace utils

Status get_cpus_frequency(std::vector<float>* cpus_frequency);

// T threads: the caller of run() is thread 0, plus T - 1 workers. Work items
// are split evenly; idle threads steal from the back of the others' ranges.
// run() returns when every item is done: a worker that the system has not
// scheduled yet finds its range taken by the others and is not waited for.
// An item that throws (memory refused on a worker) does not end the process:
// the other items still run, and run() throws the first exception once they
// are done, on the caller's thread.
class ThreadPool {
 public:
  ThreadPool(int64_t thread_hint, CpuBindPolicy policy);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void init();
  void run(const std::function<void(size_t)>& work, size_t iterations);

  void compute_1d(const std::function<void(int64_t, int64_t, int64_t)>& func, int64_t start,
                  int64_t end, int64_t step, int64_t tile_size = 0, int32_t cost_per_item = -1);
  void compute_2d(const std::function<void(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t)>& func,
                  int64_t start0, int64_t end0, int64_t step0, int64_t start1, int64_t end1,
                  int64_t step1, int64_t tile_size0 = 0, int64_t tile_size1 = 0,
                  int32_t cost_per_item = -1);
  void compute_3d(const std::function<void(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t,
                                           int64_t, int64_t, int64_t)>& func,
                  int64_t start0, int64_t end0, int64_t step0, int64_t start1, int64_t end1,
                  int64_t step1, int64_t start2, int64_t end2, int64_t step2,
                  int64_t tile_size0 = 0, int64_t tile_size1 = 0, int64_t tile_size2 = 0,
                  int32_t cost_per_item = -1);

  size_t thread_count() const { return thread_infos_.size(); }

  // func(row_begin, row_end, plane_begin, plane_end) over `planes` planes of
  // `rows` rows. Planes of at least `min_rows_per_thread` rows per thread
  // split over rows first: thread t takes rows t * rows / T to
  // (t + 1) * rows / T of every plane, in a few pieces to steal, the share of
  // the image that a 1x1 product and the element-wise operators give it too,
  // so it reads the rows it wrote in the operator before from its own cache
  // (another core's lines arrive several times slower on many machines).
  // Smaller planes go whole to a task, in bands when there are few: short
  // bands cost most kernels more than the cache saves (the first layer's,
  // which read three planes, split from 8 rows per thread).
  static constexpr int64_t kMinRowsPerThread = 32;
  void compute_rows(const std::function<void(int64_t, int64_t, int64_t, int64_t)>& func, int64_t rows,
                    int64_t planes, int64_t min_rows_per_thread = kMinRowsPerThread);

  size_t default_tile_count() const { return default_tile_count_; }

 private:
  enum Event : int32_t { kNone = 0, kInit = 1, kRun = 2, kShutdown = 4 };

  // One cache line each: a thread claiming from its own range must not
  // pull its neighbour's range away from the neighbour.
  struct alignas(64) ThreadInfo {
    std::atomic<int64_t> range_start{0};
    std::atomic<int64_t> range_end{0};
    std::atomic<int64_t> range_len{0};
    const std::function<void(size_t)>* func = nullptr;
    std::vector<size_t> cpu_cores;
  };

  void destroy();
  void thread_loop(size_t tid);
  void thread_run(size_t tid);
  void run_item(const std::function<void(size_t)>& func, size_t item);
  template <typename T>
  void count_down(std::atomic<T>* counter, T by = 1);
  template <typename T>
  void wait_zero(const std::atomic<T>* counter);

  std::atomic<int32_t> event_{kNone};
  int64_t spin_timeout_ns_ = 2000000;
  std::atomic<int32_t> pending_{0};
  // Runs: `generation_` counts the runs opened, which wakes the workers;
  // `remaining_` counts the items of the open run not yet done. A run
  // waits for its items, never for a worker that took none.
  alignas(64) std::atomic<int64_t> generation_{0};
  alignas(64) std::atomic<int64_t> remaining_{0};
  alignas(64) std::mutex latch_mutex_;
  std::condition_variable latch_cond_;
  std::mutex event_mutex_;
  std::condition_variable event_cond_;
  std::mutex run_mutex_;
  // The first exception of the open run, read by run() once its count is 0.
  std::mutex failure_mutex_;
  std::exception_ptr failure_;
  std::vector<ThreadInfo> thread_infos_;
  std::vector<std::thread> threads_;
  size_t default_tile_count_ = 1;
  bool started_ = false;
  bool destroyed_ = false;
};

}  // namespace qvd

#endif  // QVDNN_UTILS_THREAD_POOL_H_
