#include "qvdnn/utils/thread_pool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numeric>
#include <system_error>

#include "qvdnn/port/env.h"
#include "qvdnn/utils/logging.h"

namespace qvd {

namespace utils {

Status select_cpus(const std::vector<float>& cpus_frequency, CpuBindPolicy policy,
                   size_t thread_hint, std::vector<size_t>* cores_to_use) {
  if (cpus_frequency.empty()) {
    LOG(ERROR) << "CPU core is empty";
    return Status::RUNTIME_ERROR;
  }
  const size_t cpu_count = cpus_frequency.size();
  size_t count = (thread_hint >= 1 && thread_hint <= cpu_count) ? thread_hint : cpu_count;
  if (policy == CPU_BIND_NONE) return Status::SUCCESS;

  std::vector<std::pair<size_t, float>> cpus(cpu_count);
  for (size_t i = 0; i < cpu_count; ++i) cpus[i] = {i, cpus_frequency[i]};
  if (policy == CPU_BIND_FAST_SET || policy == CPU_BIND_FAST_FIRST) {
    std::stable_sort(cpus.begin(), cpus.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
  } else if (policy == CPU_BIND_SLOW_SET || policy == CPU_BIND_SLOW_FIRST) {
    std::stable_sort(cpus.begin(), cpus.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
  }

  if (policy == CPU_BIND_FAST_SET || policy == CPU_BIND_SLOW_SET) {
    // The sum is kept as the original did: a 32-bit integer that saturates.
    int32_t sum = 0;
    int nonzero = 0;
    for (float f : cpus_frequency) {
      double partial = std::trunc(static_cast<double>(sum) + f);
      sum = partial >= 2147483647.0 ? std::numeric_limits<int32_t>::max()
                                    : static_cast<int32_t>(std::max(partial, -2147483648.0));
      if (f != 0) ++nonzero;
    }
    const float mean = nonzero > 0 ? static_cast<float>(sum) / nonzero : 0.f;
    count = 0;
    for (const auto& c : cpus) {
      if (count < 3 || (c.second > mean && count < 5)) ++count;
    }
    count = std::min(count, cpu_count);
  }
  CHECK(count > 0, "number of cores to use should > 0");
  for (size_t i = 0; i < count; ++i) {
    cores_to_use->push_back(cpus[i].first);
    VLOG(2) << "Bind thread to core: " << cpus[i].first << " with freq " << cpus[i].second;
  }
  return Status::SUCCESS;
}

}  // namespace utils

Status get_cpus_frequency(std::vector<float>* cpus_frequency) {
  return port::env()->get_cpu_max_freq(cpus_frequency);
}

namespace {
int64_t now_nanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
constexpr int32_t kTopBit = std::numeric_limits<int32_t>::min();

// The first stretch of a wait keeps the core: a net's operators follow each
// other within microseconds, and a thread that yields to another process in
// between comes back only after that process's time slice. Past it, waiting
// threads yield and, past the spin timeout, sleep.
constexpr int64_t kBusySpinNs = 50000;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#endif
}

// Spins until done() holds or timeout_ns pass (then false): busy for the
// first kBusySpinNs, yielding after that.
template <typename Done>
bool spin_until(const Done& done, int64_t timeout_ns) {
  const int64_t start = now_nanos();
  int turns = 0;
  bool busy = true;
  while (!done()) {
    if (busy) {
      cpu_relax();
    } else {
      std::this_thread::yield();
    }
    if (++turns == 64) {
      turns = 0;
      const int64_t spent = now_nanos() - start;
      if (spent > timeout_ns) return false;
      busy = spent < kBusySpinNs;
    }
  }
  return true;
}
}  // namespace

ThreadPool::ThreadPool(int64_t thread_hint, CpuBindPolicy policy) {
  std::vector<float> freqs;
  if (port::env()->get_cpu_max_freq(&freqs) != Status::SUCCESS) {
    LOG(ERROR) << "Fail to get cpu max frequencies";
  }
  const size_t hint = static_cast<size_t>(thread_hint);
  size_t count = std::max<size_t>(1, std::min(freqs.size(), hint));
  std::vector<size_t> cores;
  utils::select_cpus(freqs, policy, count, &cores);
  if (!cores.empty()) {
    if (port::env()->sched_set_affinity(cores) != Status::SUCCESS) {
      LOG(ERROR) << "Failed to sched_set_affinity";
    }
    if (cores.size() < count) count = cores.size();
  }
  VLOG(2) << "Use " << count << " threads";
  default_tile_count_ = count;
  if (cores.size() >= 2 && freqs[cores.front()] != freqs[cores.back()]) default_tile_count_ *= 2;
  CHECK(default_tile_count_ > 0, "default tile count should > 0");
  threads_.resize(count);
  thread_infos_ = std::vector<ThreadInfo>(count);
  for (auto& info : thread_infos_) info.cpu_cores = cores;
}

ThreadPool::~ThreadPool() { destroy(); }

void ThreadPool::init() {
  VLOG(2) << "init thread pool";
  const size_t count = thread_infos_.size();
  // Workers start once: a second init would overwrite running threads.
  if (count < 2 || started_) return;
  started_ = true;
  pending_ = static_cast<int32_t>(count - 1);
  event_ = kInit;
  for (size_t t = 1; t < count; ++t) {
    // A thread the system cannot start (no room for its stack) is one that
    // never gets scheduled: the others take its items, and nobody waits for it.
    try {
      threads_[t] = std::thread(&ThreadPool::thread_loop, this, t);
    } catch (const std::system_error& e) {
      count_down(&pending_);
      try {
        LOG(ERROR) << "Thread " << t << " of " << count << " could not start: " << e.what();
      } catch (...) {
      }
    }
  }
  wait_zero(&pending_);
}

// The latch of init() and the item count of a run: the thread that brings
// the count to 0 wakes the waiter, who spins for a while first.
template <typename T>
void ThreadPool::count_down(std::atomic<T>* counter, T by) {
  if (counter->fetch_sub(by) == by) {
    std::lock_guard<std::mutex> lock(latch_mutex_);
    latch_cond_.notify_all();
  }
}

template <typename T>
void ThreadPool::wait_zero(const std::atomic<T>* counter) {
  if (!spin_until([counter] { return counter->load() == 0; }, spin_timeout_ns_)) {
    std::unique_lock<std::mutex> lock(latch_mutex_);
    latch_cond_.wait(lock, [counter] { return counter->load() == 0; });
  }
}

void ThreadPool::thread_loop(size_t tid) {
  ThreadInfo& info = thread_infos_[tid];
  if (!info.cpu_cores.empty() && port::env()->sched_set_affinity(info.cpu_cores) != Status::SUCCESS) {
    LOG(ERROR) << "Failed to sched set affinity for tid: " << tid;
  }
  int32_t last = kNone;
  int64_t seen = generation_.load();
  while (true) {
    // Spin for a while (busy at first, then yielding, so that a busy
    // machine runs its other threads meanwhile), then sleep until the event
    // or the run changes.
    auto changed = [&] { return event_.load() != last || generation_.load() != seen; };
    if (!spin_until(changed, spin_timeout_ns_)) {
      std::unique_lock<std::mutex> lock(event_mutex_);
      event_cond_.wait(lock, changed);
    }
    const int32_t event = event_.load();
    if (event != last) {
      last = event;
      if ((event & ~kTopBit) == kInit) count_down(&pending_);
      if ((event & ~kTopBit) == kShutdown) return;
    }
    const int64_t g = generation_.load();
    if (g == seen) continue;
    seen = g;
    thread_run(tid);
  }
}

// The items a thread did in its own range are taken off the run's count
// at once, as soon as that range is empty: one write to the shared count
// instead of one per item. A stolen item is counted when it is done, so a
// thread descheduled while it looks for more holds nobody up.
void ThreadPool::thread_run(size_t tid) {
  const size_t count = thread_infos_.size();
  ThreadInfo& own = thread_infos_[tid];
  int64_t done = 0;
  int64_t len = own.range_len.load();
  while (len > 0) {
    if (own.range_len.compare_exchange_weak(len, len - 1)) {
      run_item(*own.func, static_cast<size_t>(own.range_start.fetch_add(1)));
      ++done;
      len = own.range_len.load();
    }
  }
  if (done > 0) count_down(&remaining_, done);
  for (size_t i = 1; i < count; ++i) {
    ThreadInfo& other = thread_infos_[(tid + i) % count];
    int64_t other_len = other.range_len.load();
    while (other_len > 0) {
      if (other.range_len.compare_exchange_weak(other_len, other_len - 1)) {
        run_item(*other.func, static_cast<size_t>(other.range_end.fetch_sub(1) - 1));
        count_down(&remaining_);
        other_len = other.range_len.load();
      }
    }
  }
}

// An exception leaving a worker's thread would end the process, and one
// leaving the caller's while others still run its items would free the work
// under them: every item is counted done, and the first failure is kept.
void ThreadPool::run_item(const std::function<void(size_t)>& func, size_t item) {
  try {
    func(item);
  } catch (...) {
    std::lock_guard<std::mutex> lock(failure_mutex_);
    if (!failure_) failure_ = std::current_exception();
  }
}

void ThreadPool::run(const std::function<void(size_t)>& work, size_t iterations) {
  std::lock_guard<std::mutex> run_lock(run_mutex_);
  const size_t count = thread_infos_.size();
  if (count < 2) {
    for (size_t i = 0; i < iterations; ++i) work(i);
    return;
  }
  // The previous run's ranges are all empty, so no thread can claim from
  // them; a worker still looking at them (descheduled in the middle of its
  // search) may claim an item of this run as soon as its range is stored,
  // which is sound as long as the item count and the work come first.
  remaining_.store(static_cast<int64_t>(iterations));
  const size_t base = iterations / count;
  const size_t rem = iterations % count;
  int64_t start = 0;
  for (size_t t = 0; t < count; ++t) {
    const int64_t len = static_cast<int64_t>(base + (t < rem ? 1 : 0));
    ThreadInfo& info = thread_infos_[t];
    info.func = &work;
    info.range_start = start;
    info.range_end = start + len;
    info.range_len = len;
    start += len;
  }
  {
    std::lock_guard<std::mutex> lock(event_mutex_);
    generation_.store(generation_.load() + 1);
    event_cond_.notify_all();
  }
  thread_run(0);
  wait_zero(&remaining_);
  // The count reached 0 after every item's failure was stored.
  if (failure_) {
    std::exception_ptr failure;
    failure.swap(failure_);
    std::rethrow_exception(failure);
  }
}

void ThreadPool::destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  VLOG(2) << "destroy thread pool";
  if (thread_infos_.size() < 2) return;
  std::lock_guard<std::mutex> run_lock(run_mutex_);
  wait_zero(&pending_);  // a pending init
  {
    std::lock_guard<std::mutex> lock(event_mutex_);
    event_ = kShutdown;
    event_cond_.notify_all();
  }
  for (size_t t = 1; t < threads_.size(); ++t) {
    if (threads_[t].joinable()) {
      threads_[t].join();
    } else {
      VLOG(2) << "Thread: " << t << " not joinable";
    }
  }
}

void ThreadPool::compute_1d(const std::function<void(int64_t, int64_t, int64_t)>& func,
                            int64_t start, int64_t end, int64_t step, int64_t tile_size,
                            int32_t cost_per_item) {
  if (end <= start) return;
  const int64_t items = (end - start - 1) / step + 1;
  if (thread_infos_.size() < 2 || (cost_per_item >= 0 && items * cost_per_item <= 99)) {
    func(start, end, step);
    return;
  }
  if (tile_size == 0) {
    tile_size = std::max<int64_t>(1, items / static_cast<int64_t>(default_tile_count_));
  }
  const int64_t step_tile = step * tile_size;
  const int64_t tiles = (items + tile_size - 1) / tile_size;
  run(
      [&](size_t k) {
        const int64_t s = start + static_cast<int64_t>(k) * step_tile;
        func(s, std::min(s + step_tile, end), step);
      },
      static_cast<size_t>(tiles));
}

void ThreadPool::compute_rows(const std::function<void(int64_t, int64_t, int64_t, int64_t)>& func,
                              int64_t rows, int64_t planes, int64_t min_rows_per_thread) {
  if (rows <= 0 || planes <= 0) return;
  const int64_t threads = static_cast<int64_t>(thread_infos_.size());
  if (threads < 2) {
    func(0, rows, 0, planes);
    return;
  }
  if (rows < min_rows_per_thread * threads) {
    // Whole planes per task, in bands when there are few planes.
    const int64_t bands = std::min<int64_t>(rows, std::max<int64_t>(1, (4 * threads + planes - 1) / planes));
    const int64_t band_rows = (rows + bands - 1) / bands;
    run(
        [&](size_t k) {
          const int64_t plane = static_cast<int64_t>(k) / bands, band = static_cast<int64_t>(k) % bands;
          const int64_t r0 = band * band_rows, r1 = std::min(rows, r0 + band_rows);
          if (r0 < r1) func(r0, r1, plane, plane + 1);
        },
        static_cast<size_t>(planes * bands));
    return;
  }
  // About eight pieces per thread: plane groups of one band, then more
  // bands (four were measured slower: a thread that finishes early steals
  // bigger pieces).
  constexpr int64_t kPieces = 8;
  const int64_t groups = std::min<int64_t>(planes, kPieces);
  const int64_t per_thread =
      std::max<int64_t>(1, std::min<int64_t>((kPieces + groups - 1) / groups, rows / threads));
  const int64_t bands = threads * per_thread;
  run(
      [&](size_t k) {
        const int64_t band = static_cast<int64_t>(k) / groups, group = static_cast<int64_t>(k) % groups;
        const int64_t r0 = band * rows / bands, r1 = (band + 1) * rows / bands;
        const int64_t p0 = group * planes / groups, p1 = (group + 1) * planes / groups;
        if (r0 < r1) func(r0, r1, p0, p1);
      },
      static_cast<size_t>(bands * groups));
}

void ThreadPool::compute_2d(
    const std::function<void(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t)>& func,
    int64_t start0, int64_t end0, int64_t step0, int64_t start1, int64_t end1, int64_t step1,
    int64_t tile_size0, int64_t tile_size1, int32_t cost_per_item) {
  if (end0 <= start0 || end1 <= start1) return;
  const int64_t items0 = (end0 - start0 - 1) / step0 + 1;
  const int64_t items1 = (end1 - start1 - 1) / step1 + 1;
  if (thread_infos_.size() < 2 || (cost_per_item >= 0 && items0 * items1 * cost_per_item <= 99)) {
    func(start0, end0, step0, start1, end1, step1);
    return;
  }
  const int64_t tile_count = static_cast<int64_t>(default_tile_count_);
  if (tile_size0 == 0 || tile_size1 == 0) {
    if (items0 >= tile_count) {
      tile_size0 = items0 / tile_count;
      tile_size1 = items1;
    } else {
      tile_size0 = 1;
      tile_size1 = std::max<int64_t>(1, items0 * items1 / tile_count);
    }
  }
  const int64_t step_tile0 = step0 * tile_size0;
  const int64_t step_tile1 = step1 * tile_size1;
  const int64_t tiles0 = (items0 + tile_size0 - 1) / tile_size0;
  const int64_t tiles1 = (items1 + tile_size1 - 1) / tile_size1;
  run(
      [&](size_t k) {
        const int64_t i0 = static_cast<int64_t>(k) / tiles1;
        const int64_t i1 = static_cast<int64_t>(k) % tiles1;
        const int64_t s0 = start0 + i0 * step_tile0;
        const int64_t s1 = start1 + i1 * step_tile1;
        func(s0, std::min(s0 + step_tile0, end0), step0, s1, std::min(s1 + step_tile1, end1), step1);
      },
      static_cast<size_t>(tiles0 * tiles1));
}

void ThreadPool::compute_3d(const std::function<void(int64_t, int64_t, int64_t, int64_t, int64_t,
                                                     int64_t, int64_t, int64_t, int64_t)>& func,
                            int64_t start0, int64_t end0, int64_t step0, int64_t start1,
                            int64_t end1, int64_t step1, int64_t start2, int64_t end2,
                            int64_t step2, int64_t tile_size0, int64_t tile_size1,
                            int64_t tile_size2, int32_t cost_per_item) {
  if (end0 <= start0 || end1 <= start1 || end2 <= start2) return;
  const int64_t items0 = (end0 - start0 - 1) / step0 + 1;
  const int64_t items1 = (end1 - start1 - 1) / step1 + 1;
  const int64_t items2 = (end2 - start2 - 1) / step2 + 1;
  if (thread_infos_.size() < 2 ||
      (cost_per_item >= 0 && items0 * items1 * items2 * cost_per_item <= 99)) {
    func(start0, end0, step0, start1, end1, step1, start2, end2, step2);
    return;
  }
  const int64_t tile_count = static_cast<int64_t>(default_tile_count_);
  if (tile_size0 == 0 || tile_size1 == 0 || tile_size2 == 0) {
    if (items0 >= tile_count) {
      tile_size0 = items0 / tile_count;
      tile_size1 = items1;
      tile_size2 = items2;
    } else if (items0 * items1 >= tile_count) {
      tile_size0 = 1;
      tile_size1 = items0 * items1 / tile_count;
      tile_size2 = items2;
    } else {
      tile_size0 = 1;
      tile_size1 = 1;
      tile_size2 = std::max<int64_t>(1, items0 * items1 * items2 / tile_count);
    }
  }
  const int64_t step_tile0 = step0 * tile_size0;
  const int64_t step_tile1 = step1 * tile_size1;
  const int64_t step_tile2 = step2 * tile_size2;
  const int64_t tiles0 = (items0 + tile_size0 - 1) / tile_size0;
  const int64_t tiles1 = (items1 + tile_size1 - 1) / tile_size1;
  const int64_t tiles2 = (items2 + tile_size2 - 1) / tile_size2;
  const int64_t tiles12 = tiles1 * tiles2;
  run(
      [&](size_t k) {
        const int64_t kk = static_cast<int64_t>(k);
        const int64_t i0 = kk / tiles12;
        const int64_t i1 = (kk % tiles12) / tiles2;
        const int64_t i2 = kk % tiles2;
        const int64_t s0 = start0 + i0 * step_tile0;
        const int64_t s1 = start1 + i1 * step_tile1;
        const int64_t s2 = start2 + i2 * step_tile2;
        func(s0, std::min(s0 + step_tile0, end0), step0, s1, std::min(s1 + step_tile1, end1), step1,
             s2, std::min(s2 + step_tile2, end2), step2);
      },
      static_cast<size_t>(tiles0 * tiles12));
}

}  // namespace qvd
