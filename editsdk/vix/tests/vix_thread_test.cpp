/*
 * Checks a pool of worker threads: how many workers it starts, which codes its calls return, and
 * its limits on queued tasks and finished ids. The tests queue tasks, keep the returned ids and
 * wait on them; a wait gives 0 the first time and -3 for an id that is consumed or was never
 * issued. Where the result depends on what is still queued, a gate task keeps the single worker
 * busy until the test releases it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "editsdk/vix/VixThread.h"
#include "editsdk/vix/tests/vix_gate.h"

namespace {

using vixtest::countTask;
using vixtest::Gate;
using vixtest::gateTask;

// Polls about once a millisecond and has no timeout, so the condition must be one that another
// thread is sure to bring about.
void waitUntil(const std::function<bool()>& cond) {
  while (!cond()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Overrides the processor count for one scope. The destructor sets it back to 0, so the override
// does not carry over into the next case or test.
struct ProcessorCount {
  explicit ProcessorCount(int n) { VixMTTesting::setConfiguredProcessors(n); }
  ~ProcessorCount() { VixMTTesting::setConfiguredProcessors(0); }
};

}  // namespace

TEST(VixMT, WorkerCounts) {
  struct Case { int cores; uint32_t n, lo, hi; bool two; int expect; };
  // VixMTEngineInit limits the count to the processors, so 9 on 4 cores gives 4, and to 8 slots; a
  // count of -1 still gives one worker. With VixMTEngineInit2, n = 0 takes the processor count
  // held between lo and hi (2 becomes 3, 6 becomes 2), while an explicit 5 passes the upper bound
  // of 2.
  const Case cases[] = {
      {4, 0, 0, 0, false, 4}, {4, 2, 0, 0, false, 2}, {4, 9, 0, 0, false, 4},
      {12, 0, 0, 0, false, 8}, {-1, 0, 0, 0, false, 1},
      {2, 0, 3, 8, true, 3},  {6, 0, 1, 2, true, 2},  {6, 5, 1, 2, true, 5},
      {6, 12, 1, 2, true, 8},  // explicit counts beyond the 8 worker slots are capped
  };
  for (const auto& c : cases) {
    ProcessorCount pc(c.cores);
    VixMTEngine* e = c.two ? VixMTEngineInit2(c.n, c.lo, c.hi) : VixMTEngineInit(c.n);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(VixMTThreadNum(e), c.expect) << c.cores << " " << c.n;
    EXPECT_EQ(VixMTTaskQueueSize(e), 32);
    EXPECT_EQ(VixMTEngineUninit(e), 0);
  }
  ProcessorCount pc(4);
  EXPECT_EQ(VixMTEngineInit2(0, 0, 0), nullptr);  // no workers would ever run a task
}

TEST(VixMT, NullEngine) {
  EXPECT_EQ(VixMTEnqueueTask(nullptr, countTask, nullptr), -1);
  EXPECT_EQ(VixMTWaitTask(nullptr, 0), -1);
  EXPECT_EQ(VixMTEngineUninit(nullptr), -1);
  EXPECT_EQ(VixMTThreadNum(nullptr), -1);
  EXPECT_EQ(VixMTTaskQueueSize(nullptr), -1);
}

TEST(VixMT, RunsTasksAndWaitsInAnyOrder) {
  VixMTEngine* e = VixMTEngineInit(2);
  std::atomic<int> n{0};
  std::vector<int> ids;
  for (int i = 0; i < 20; ++i) ids.push_back(VixMTEnqueueTask(e, countTask, &n));
  EXPECT_EQ(ids.front(), 0);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ids[i], i);
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) EXPECT_EQ(VixMTWaitTask(e, *it), 0);
  EXPECT_EQ(n.load(), 20);
  // waiting again for a consumed id, or for one never issued, returns instead of hanging
  EXPECT_EQ(VixMTWaitTask(e, ids[3]), -3);
  EXPECT_EQ(VixMTWaitTask(e, 12345), -3);
  EXPECT_EQ(VixMTEngineUninit(e), 0);
}

TEST(VixMT, FullRingRefusesThe33rdTask) {
  ProcessorCount pc(1);
  VixMTEngine* e = VixMTEngineInit(1);
  Gate gate;
  const int busy = VixMTEnqueueTask(e, gateTask, &gate);
  // The worker must have taken the gate task first. While still queued it would fill one of the 32
  // slots, and the last count task below would be refused.
  waitUntil([&] { return gate.started == 1; });
  std::atomic<int> n{0};
  std::vector<int> ids;
  for (int i = 0; i < 32; ++i) ids.push_back(VixMTEnqueueTask(e, countTask, &n));
  for (int id : ids) EXPECT_GE(id, 0);
  EXPECT_EQ(VixMTEnqueueTask(e, countTask, &n), -2);
  gate.release();
  EXPECT_EQ(VixMTWaitTask(e, busy), 0);
  for (int id : ids) EXPECT_EQ(VixMTWaitTask(e, id), 0);
  EXPECT_EQ(n.load(), 32);
  EXPECT_GE(VixMTEnqueueTask(e, countTask, &n), 0);
  EXPECT_EQ(VixMTEngineUninit(e), 0);
}

// Only 32 finished ids plus one per worker wait; the others are reported, not
// waited for forever.
TEST(VixMT, MoreThan32FinishedIdsNeverBlockAWait) {
  VixMTEngine* e = VixMTEngineInit(2);
  std::atomic<int> n{0};
  std::vector<int> ids;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 20; ++i) ids.push_back(VixMTEnqueueTask(e, countTask, &n));
    // Not the count: a task counts before its worker records its id.
    waitUntil([&] { return VixMTTesting::unsettledTasks(e) == 0; });
  }
  // All 60 ids are settled before the first wait, so the split is exact: 32 plus one for each of
  // the 2 workers makes 34 kept, and 60 - 34 = 26 dropped.
  int kept = 0, dropped = 0;
  for (int id : ids) {
    const int r = VixMTWaitTask(e, id);
    EXPECT_TRUE(r == 0 || r == -3) << r;
    kept += r == 0;
    dropped += r == -3;
  }
  EXPECT_EQ(kept, 34);
  EXPECT_EQ(dropped, 26);
  EXPECT_EQ(VixMTEngineUninit(e), 0);
}

// The id after 2147483646 is 0, so ids stay non-negative and cannot be mistaken for the negative
// error codes.
TEST(VixMT, IdsWrapBeforeTheLargestInteger) {
  VixMTEngine* e = VixMTEngineInit(1);
  VixMTTesting::setNextTaskId(e, 2147483646u);
  std::atomic<int> n{0};
  const int a = VixMTEnqueueTask(e, countTask, &n);
  const int b = VixMTEnqueueTask(e, countTask, &n);
  EXPECT_EQ(a, 2147483646);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(VixMTWaitTask(e, a), 0);
  EXPECT_EQ(VixMTWaitTask(e, b), 0);
  EXPECT_EQ(VixMTEngineUninit(e), 0);
}

TEST(VixMT, StopDropsPendingTasks) {
  ProcessorCount pc(1);
  VixMTEngine* e = VixMTEngineInit(1);
  Gate gate;
  VixMTEnqueueTask(e, gateTask, &gate);
  waitUntil([&] { return gate.started == 1; });
  std::atomic<int> n{0};
  for (int i = 0; i < 5; ++i) VixMTEnqueueTask(e, countTask, &n);
  // The release needs its own thread because this one goes on into VixMTEngineUninit. The 20 ms
  // give that call time to begin the stop while the worker is still held; a worker freed earlier
  // could start on the five count tasks.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.release();
  });
  EXPECT_EQ(VixMTEngineUninit(e), 0);
  releaser.join();
  EXPECT_EQ(n.load(), 0);
}
