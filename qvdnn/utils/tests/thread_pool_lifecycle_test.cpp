#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "qvdnn/utils/tests/hang_guard.h"
#include "qvdnn/utils/thread_pool.h"

// The pool's calls out of their order (twice, before init) and its end
// while its workers wait. Work is never lost and no worker is left running.

namespace qvd {
namespace {

// Runs `items` items and tells whether each ran exactly once.
bool every_item_once(ThreadPool* pool, size_t items) {
  std::vector<std::atomic<int>> seen(items);
  pool->run([&](size_t i) { seen[i].fetch_add(1); }, items);
  for (const auto& s : seen)
    if (s.load() != 1) return false;
  return true;
}

TEST(ThreadPoolLifecycleTest, CallsOutOfOrderStillDoEveryItem) {
  testing::HangGuard guard;
  const struct {
    const char* what;
    int inits;
  } cases[] = {{"never initialised", 0}, {"initialised", 1}, {"initialised twice", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ThreadPool pool(4, CPU_BIND_NONE);
    ASSERT_EQ(pool.thread_count(), 4u);
    for (int i = 0; i < c.inits; ++i) pool.init();
    EXPECT_TRUE(every_item_once(&pool, 1000));
    EXPECT_TRUE(every_item_once(&pool, 3));
    EXPECT_TRUE(every_item_once(&pool, 0));
  }
}

// A pool goes at once after its last run, while its workers may still be
// spinning on it, or with its workers asleep.
TEST(ThreadPoolLifecycleTest, DestroyedRightAfterARunOrAsleep) {
  testing::HangGuard guard;
  for (int round = 0; round < 50; ++round) {
    ThreadPool pool(4, CPU_BIND_NONE);
    pool.init();
    ASSERT_TRUE(every_item_once(&pool, 64)) << round;
  }
  ThreadPool asleep(3, CPU_BIND_NONE);
  asleep.init();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));  // past the spin timeout
  EXPECT_TRUE(every_item_once(&asleep, 64));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Waits past the pool's spin timeout (2 ms), where the waiting side sleeps:
// workers asleep between runs must wake for the next one, and a caller
// asleep on its run must wake when a worker ends the run's last items,
// several counted at once. Thread 0 takes items 0 and 1 (10 ms each), the
// worker items 2 and 3 (15 and 30 ms): the worker claims both before thread
// 0 could steal one, and ends the run 25 ms after thread 0 began to wait.
TEST(ThreadPoolLifecycleTest, SleepersWakeForARunAndForItsEnd) {
  testing::HangGuard guard(std::chrono::seconds(5));
  ThreadPool pool(2, CPU_BIND_NONE);
  pool.init();
  const std::thread::id caller = std::this_thread::get_id();
  const int pause_ms[] = {10, 10, 15, 30};
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the worker falls asleep
    std::vector<std::atomic<int>> seen(4);
    std::atomic<bool> worker_ran{false};
    pool.run(
        [&](size_t i) {
          if (std::this_thread::get_id() != caller) worker_ran = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms[i]));
          seen[i].fetch_add(1);
        },
        4);
    for (const auto& s : seen) EXPECT_EQ(s.load(), 1) << round;
    EXPECT_TRUE(worker_ran) << "the sleeping worker took no item: " << round;
  }
}

}  // namespace
}  // namespace qvd
