#include "editsdk/vix/VixThread.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

constexpr uint32_t kRing = 32;
constexpr uint32_t kMaxWorkers = 8;
constexpr uint32_t kIdLimit = 0x7FFFFFFF;
std::atomic<int> g_processorOverride{0};

uint32_t configuredCores() {
  long n = g_processorOverride.load();
  if (n == 0) n = sysconf(_SC_NPROCESSORS_CONF);
  if (n <= 0) return 1;
  return n > static_cast<long>(kMaxWorkers) ? kMaxWorkers : static_cast<uint32_t>(n);
}

struct Task {
  int32_t id;
  void* arg;
  VixMTTaskFunc fn;
};

}  // namespace

struct VixMTEngine {
  std::mutex queueMutex;
  std::mutex doneMutex;
  std::condition_variable queueCond;
  std::condition_variable doneCond;
  Task ring[kRing];
  uint32_t head = 0, pending = 0;
  // Finished ids not yet waited for, at most kRing + workerCount: a caller
  // that never waits must not make the pool grow for as long as it lives,
  // while a full ring plus the tasks already running, queued and then waited
  // for, still has every id recorded.
  std::deque<int32_t> done;
  // Ids issued and not yet consumed by a wait (or dropped from a full done
  // list), so a wait can answer -3 instead of blocking forever.
  std::unordered_set<int32_t> outstanding;
  bool stop = false;
  std::vector<std::thread> threads;
  uint32_t workerCount = 0;
  uint32_t nextId = 0;
};

namespace {

void VixCommonThreadFunc(VixMTEngine* e) {
  for (;;) {
    Task t;
    {
      std::unique_lock<std::mutex> lk(e->queueMutex);
      while (e->pending == 0 && !e->stop) e->queueCond.wait(lk);
      if (e->stop) {
        // Pending tasks are dropped on stop; pass the wake-up on.
        lk.unlock();
        e->queueCond.notify_one();
        return;
      }
      t = e->ring[e->head];
      e->head = (e->head + 1) % kRing;
      --e->pending;
      const bool more = e->pending > 0;
      lk.unlock();
      if (more) e->queueCond.notify_one();
    }
    t.fn(t.arg);
    {
      std::lock_guard<std::mutex> lk(e->doneMutex);
      if (e->done.size() < kRing + e->workerCount)
        e->done.push_back(t.id);
      else
        e->outstanding.erase(t.id);  // not recorded: its wait reports -3
    }
    e->doneCond.notify_all();
  }
}

VixMTEngine* VixMTEngineInitNative(uint32_t count) {
  if (count == 0) return nullptr;  // tasks would never run
  if (count > kMaxWorkers) count = kMaxWorkers;
  auto e = std::make_unique<VixMTEngine>();
  e->workerCount = count;
  try {
    for (uint32_t i = 0; i < count; ++i) e->threads.emplace_back(VixCommonThreadFunc, e.get());
  } catch (...) {
    {
      std::lock_guard<std::mutex> lk(e->queueMutex);
      e->stop = true;
    }
    e->queueCond.notify_all();
    for (auto& t : e->threads) t.join();
    return nullptr;
  }
  return e.release();
}

}  // namespace

VixMTEngine* VixMTEngineInit(uint32_t n) {
  const uint32_t cores = configuredCores();
  return VixMTEngineInitNative(n == 0 ? cores : (n < cores ? n : cores));
}

VixMTEngine* VixMTEngineInit2(uint32_t n, uint32_t lo, uint32_t hi) {
  if (n == 0) {
    n = configuredCores();
    if (n > hi) n = hi;
    if (n < lo) n = lo;
  }
  return VixMTEngineInitNative(n);
}

int32_t VixMTEnqueueTask(VixMTEngine* e, VixMTTaskFunc fn, void* arg) {
  if (!e) return -1;
  int32_t id;
  {
    std::lock_guard<std::mutex> lk(e->queueMutex);
    if (e->pending >= kRing) return -2;
    if (e->nextId >= kIdLimit) e->nextId = 0;
    id = static_cast<int32_t>(e->nextId++);
    {
      // Before a worker can take the task, so that dropping its finished id
      // from a full done list always finds it. Workers never take the queue
      // mutex while holding this one.
      std::lock_guard<std::mutex> dk(e->doneMutex);
      e->outstanding.insert(id);
    }
    e->ring[(e->head + e->pending) % kRing] = Task{id, arg, fn};
    ++e->pending;
  }
  e->queueCond.notify_all();
  return id;
}

int32_t VixMTWaitTask(VixMTEngine* e, int32_t id) {
  if (!e) return -1;
  std::unique_lock<std::mutex> lk(e->doneMutex);
  for (;;) {
    // One pass over the finished ids, keeping the order of those passed over.
    for (size_t n = e->done.size(); n > 0; --n) {
      const int32_t v = e->done.front();
      e->done.pop_front();
      if (v == id) {
        e->outstanding.erase(id);
        return 0;
      }
      e->done.push_back(v);
    }
    if (!e->outstanding.count(id)) return -3;
    e->doneCond.wait(lk);
  }
}

int32_t VixMTEngineUninit(VixMTEngine* e) {
  if (!e) return -1;
  {
    std::lock_guard<std::mutex> lk(e->queueMutex);
    if (e->stop) return -2;
    e->stop = true;
  }
  e->queueCond.notify_all();
  for (auto& t : e->threads) t.join();
  delete e;
  return 0;
}

int32_t VixMTThreadNum(VixMTEngine* e) { return e ? static_cast<int32_t>(e->workerCount) : -1; }

int32_t VixMTTaskQueueSize(VixMTEngine* e) { return e ? static_cast<int32_t>(kRing) : -1; }

namespace VixMTTesting {
void setConfiguredProcessors(int n) { g_processorOverride = n; }
void setNextTaskId(VixMTEngine* e, uint32_t id) {
  std::lock_guard<std::mutex> lk(e->queueMutex);
  e->nextId = id;
}
uint32_t unsettledTasks(VixMTEngine* e) {
  std::lock_guard<std::mutex> lk(e->doneMutex);
  return static_cast<uint32_t>(e->outstanding.size() - e->done.size());
}
}  // namespace VixMTTesting
