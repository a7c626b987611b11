/*
 * Exercises queues, delayed blocks, timer sources, once-tokens and semaphores, nearly all under a
 * virtual clock. Work sent to the main queue waits until the test's own thread turns the loop with
 * Clock::runUntilIdle or Clock::advance, while worker queues run on other threads. Blocks capture
 * the test's locals by reference, so a test has to drain or join that work before it reads the
 * results or returns. One test switches to the real clock instead.
 */
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/tests/FoundationTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using DispatchTest = FoundationTest;

// Counts from the clock's reading at the call: with the clock at 4 s, after(1) means 5 s. The cast
// cuts off fractions of a nanosecond.
dispatch_time_t after(double s) { return dispatch_time(DISPATCH_TIME_NOW, int64_t(s * NSEC_PER_SEC)); }

}  // namespace

TEST_F(DispatchTest, MainQueueRunsInOrderOnTheMainThread) {
  ASSERT_TRUE(NSThread::isMainThread());
  std::vector<int> order;
  bool allMain = true;
  for (int i = 0; i < 5; ++i)
    dispatch_async(dispatch_get_main_queue(), [&, i] {
      order.push_back(i);
      allMain = allMain && NSThread::isMainThread() && dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL) == "com.apple.main-thread";
    });
  EXPECT_TRUE(order.empty());  // nothing runs until the main loop turns
  Clock::runUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(allMain);
}

TEST_F(DispatchTest, GlobalWorkHopsBackToMain) {
  std::atomic<bool> workerWasMain{true};
  bool callbackOnMain = false;
  std::string label;
  dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] {
    workerWasMain = NSThread::isMainThread();
    label = dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL);
    dispatch_async(dispatch_get_main_queue(), [&] { callbackOnMain = NSThread::isMainThread(); });
  });
  Clock::runUntilIdle();
  EXPECT_FALSE(workerWasMain);
  EXPECT_EQ(label, "com.apple.root.default-qos");
  EXPECT_TRUE(callbackOnMain);
}

TEST_F(DispatchTest, SerialQueueKeepsOrderAndExclusion) {
  auto q = dispatch_queue_create("org.kalmora.test", DISPATCH_QUEUE_SERIAL);
  EXPECT_EQ(dispatch_queue_get_label(q), "org.kalmora.test");
  std::vector<int> order;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 200; ++i)
    dispatch_async(q, [&, i] {
      // fetch_add returns the count before the step, so anything but 0 means another block is
      // between the two counter lines.
      if (inside.fetch_add(1) != 0) overlapped = true;
      order.push_back(i);
      inside.fetch_sub(1);
    });
  int seen = -1;
  // Queued behind the 200 async blocks, this one runs last, so once it returns this thread can
  // read order without a race.
  dispatch_sync(q, [&] { seen = int(order.size()); });
  EXPECT_EQ(seen, 200);
  EXPECT_FALSE(overlapped);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(order[size_t(i)], i);
}

TEST_F(DispatchTest, SyncOntoOwnQueueOrMainRunsInline) {
  auto q = dispatch_queue_create("org.kalmora.reentrant", DISPATCH_QUEUE_SERIAL);
  int n = 0;
  // The inner sync targets the queue whose block is still running; queued normally, it would wait
  // for its own caller forever.
  dispatch_sync(q, [&] { dispatch_sync(q, [&] { ++n; }); });
  dispatch_sync(dispatch_get_main_queue(), [&] { ++n; });
  EXPECT_EQ(n, 2);
}

TEST_F(DispatchTest, SyncToMainFromWorkerWaitsForTheMainThread) {
  std::atomic<bool> ranOnMain{false};
  dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0), [&] {
    // The worker blocks here until the main thread runs the block, so runUntilIdle must go on
    // serving the main queue while workers are busy.
    dispatch_sync(dispatch_get_main_queue(), [&] { ranOnMain = NSThread::isMainThread(); });
  });
  Clock::runUntilIdle();
  EXPECT_TRUE(ranOnMain);
}

TEST_F(DispatchTest, AfterFiresInTimeOrderUnderTheVirtualClock) {
  std::vector<std::string> fired;
  auto main = dispatch_get_main_queue();
  dispatch_after(after(2.0), main, [&] { fired.push_back("2s"); });
  dispatch_after(after(0.5), main, [&] { fired.push_back("0.5s"); });
  dispatch_after(after(1.0), main, [&] {
    fired.push_back("1s");
    // Scheduled from a firing block: relative to the firing time.
    dispatch_after(after(0.5), main, [&] { fired.push_back("1.5s"); });
  });
  // Shares its deadline with the earlier 0.5 s block; equal deadlines must fire in the order they
  // were scheduled.
  dispatch_after(after(0.5), main, [&] { fired.push_back("0.5s-second"); });
  Clock::runUntilIdle();
  EXPECT_TRUE(fired.empty());
  Clock::advance(0.49);
  EXPECT_TRUE(fired.empty());
  Clock::advance(0.01);
  EXPECT_EQ(fired, (std::vector<std::string>{"0.5s", "0.5s-second"}));
  // Passes 1 s on the way to 5.5 s; the clock has to read 1 s inside that block for its 0.5 s step
  // to land at 1.5 s, ahead of the 2 s one.
  Clock::advance(5);
  EXPECT_EQ(fired, (std::vector<std::string>{"0.5s", "0.5s-second", "1s", "1.5s", "2s"}));
  EXPECT_DOUBLE_EQ(Clock::now(), 5.5);
}

// Times step from now or from a given time; one before the clock's start is
// the earliest time there is, never "now", so that a step from it stays in the past.
TEST_F(DispatchTest, TimesStepFromNowOrAGivenTimeAndStayInThePast) {
  Clock::advance(2);
  const uint64_t s = NSEC_PER_SEC;
  // With the clock at 2 s, a step of -5 s would land at -3 s and becomes 1 ns. A step from 7 by -7
  // gives 1 as well, since 0 is DISPATCH_TIME_NOW. Forever stays forever.
  struct Case {
    dispatch_time_t when;
    int64_t delta;
    dispatch_time_t want;
  } cases[] = {
      {DISPATCH_TIME_NOW, int64_t(s / 2), 2 * s + s / 2}, {DISPATCH_TIME_NOW, -int64_t(s), s},
      {DISPATCH_TIME_NOW, -5 * int64_t(s), 1},            {7, 3, 10},
      {7, -7, 1},                                          {DISPATCH_TIME_FOREVER, -int64_t(s), DISPATCH_TIME_FOREVER},
  };
  for (const auto& c : cases) EXPECT_EQ(dispatch_time(c.when, c.delta), c.want) << c.when << " " << c.delta;
  bool fired = false;
  // The inner call gives 1, the outer 1000000001 ns, which is before 2 s, so the block is due
  // without an advance. Had the inner one given 0, the outer would mean 3 s.
  dispatch_after(dispatch_time(dispatch_time(DISPATCH_TIME_NOW, -5 * int64_t(s)), int64_t(s)), dispatch_get_main_queue(),
                 [&] { fired = true; });
  Clock::runUntilIdle();
  EXPECT_TRUE(fired) << "a second after the earliest time is long past";
}

TEST_F(DispatchTest, AfterOnAWorkerQueueSeesItsFiringTime) {
  double seen = -1;
  dispatch_after(after(3), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] { seen = Clock::now(); });
  // The advance must let the worker finish at 3 s before going on to 10 s, or the block would read
  // a later time.
  Clock::advance(10);
  EXPECT_DOUBLE_EQ(seen, 3.0);
}

TEST_F(DispatchTest, TimerSourceRepeatsSuspendsAndCancels) {
  auto t = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, dispatch_get_main_queue());
  std::vector<double> times;
  int cancelled = 0;
  dispatch_source_set_timer(t, after(3), 3 * NSEC_PER_SEC, 50 * NSEC_PER_MSEC);
  dispatch_source_set_event_handler(t, [&] { times.push_back(Clock::now()); });
  dispatch_source_set_cancel_handler(t, [&] { ++cancelled; });
  Clock::advance(4);
  EXPECT_TRUE(times.empty()) << "sources start suspended";
  dispatch_resume(t);  // the timer's start lies 1 s in the past: it fires at once
  // From 4 s to 10.5 s: the beat missed at 3 s fires late at 4 s, then 6 s and 9 s keep the first
  // schedule.
  Clock::advance(6.5);
  EXPECT_EQ(times, (std::vector<double>{4, 6, 9}));
  dispatch_suspend(t);
  Clock::advance(10);
  EXPECT_EQ(times.size(), 3u);
  // Set at 20.5 s, so the new beats are 21.5 s and 22.5 s. The total of 5 leaves no room for a
  // firing owed from the old beats at 12, 15 and 18 s.
  dispatch_source_set_timer(t, after(1), 1 * NSEC_PER_SEC, 0);
  dispatch_resume(t);
  Clock::advance(2);
  EXPECT_EQ(times.size(), 5u);
  dispatch_source_cancel(t);
  Clock::advance(10);
  EXPECT_EQ(times.size(), 5u);
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(dispatch_source_testcancel(t), 1);
}

TEST_F(DispatchTest, MissedTimerFiringsCoalesceOnResume) {
  auto t = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, dispatch_get_main_queue());
  std::vector<double> times;
  dispatch_source_set_timer(t, after(1), NSEC_PER_SEC, 0);
  dispatch_source_set_event_handler(t, [&] { times.push_back(Clock::now()); });
  dispatch_resume(t);
  Clock::advance(1);
  dispatch_suspend(t);
  Clock::advance(10.5);
  dispatch_resume(t);  // once at once for all that was missed, then on the old beat
  Clock::advance(1);
  EXPECT_EQ(times, (std::vector<double>{1, 11.5, 12}));
  dispatch_source_cancel(t);
}

TEST_F(DispatchTest, TimerStopsWhenTheLastOwnerLetsGo) {
  int n = 0;
  {
    auto t = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, dispatch_get_main_queue());
    dispatch_source_set_timer(t, after(1), NSEC_PER_SEC, 0);
    dispatch_source_set_event_handler(t, [&] { ++n; });
    dispatch_resume(t);
    Clock::advance(2);
  }
  Clock::advance(5);
  EXPECT_EQ(n, 2);
}

// A source cancelled on a worker while another thread asks: the thread
// sanitizer tree shows the race if the flag is read without the lock.
TEST_F(DispatchTest, TestCancelSeesACancelFromAnotherThread) {
  for (int round = 0; round < 50; ++round) {
    auto t = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, dispatch_get_main_queue());
    std::thread canceller([t] { dispatch_source_cancel(t); });
    while (!dispatch_source_testcancel(t)) std::this_thread::yield();
    canceller.join();
    EXPECT_EQ(dispatch_source_testcancel(t), 1);
  }
}

TEST_F(DispatchTest, OnceRunsOnceUnderContention) {
  static dispatch_once_t once;
  once = 0;
  std::atomic<int> runs{0};
  std::atomic<int> sawDone{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&] {
      dispatch_once(&once, [&] {
        // Holds the block open so that other threads arrive while it runs; counting after the
        // sleep makes a caller let through too early read 0.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++runs;
      });
      if (runs == 1) ++sawDone;  // every caller returns only after the block finished
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(sawDone, 16);
}

TEST_F(DispatchTest, SemaphoreCountsAndTimesOut) {
  auto sem = dispatch_semaphore_create(1);
  EXPECT_EQ(dispatch_semaphore_wait(sem, DISPATCH_TIME_FOREVER), 0);
  EXPECT_NE(dispatch_semaphore_wait(sem, DISPATCH_TIME_NOW), 0);
  EXPECT_EQ(dispatch_semaphore_create(-1), nullptr);
  auto done = dispatch_semaphore_create(0);
  std::atomic<int> value{0};
  dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] {
    value = 7;
    dispatch_semaphore_signal(done);
  });
  // This thread blocks without turning the loop, so the worker has to start on its own. The write
  // of 7 comes before the signal and is therefore visible here.
  EXPECT_EQ(dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER), 0);
  EXPECT_EQ(value, 7);
  // The timed-out wait must not leave the count at -1, or this signal would bring it just to 0 and
  // the next wait would fail.
  dispatch_semaphore_signal(sem);
  EXPECT_EQ(dispatch_semaphore_wait(sem, DISPATCH_TIME_NOW), 0);
}

TEST_F(DispatchTest, GlobalQueuesRunConcurrently) {
  // Two blocks that each wait for the other can only finish on two threads.
  auto a = dispatch_semaphore_create(0), b = dispatch_semaphore_create(0);
  std::atomic<int> finished{0};
  auto q = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
  dispatch_async(q, [&] {
    // Signalling before waiting is what lets the pair finish; run one after the other, the first
    // would wait forever and the test would hang.
    dispatch_semaphore_signal(a);
    dispatch_semaphore_wait(b, DISPATCH_TIME_FOREVER);
    ++finished;
  });
  dispatch_async(q, [&] {
    dispatch_semaphore_signal(b);
    dispatch_semaphore_wait(a, DISPATCH_TIME_FOREVER);
    ++finished;
  });
  Clock::runUntilIdle();
  EXPECT_EQ(finished, 2);
}

TEST_F(DispatchTest, ResetDropsPendingWorkAndRestartsTheClock) {
  int n = 0;
  dispatch_async(dispatch_get_main_queue(), [&] { ++n; });
  dispatch_after(after(1), dispatch_get_main_queue(), [&] { ++n; });
  Clock::advance(0.5);
  EXPECT_EQ(n, 1);
  Foundation_resetForTests();
  EXPECT_DOUBLE_EQ(Clock::now(), 0.0);
  Clock::advance(5);
  EXPECT_EQ(n, 1);
}

TEST(DispatchRealClock, AfterAndRunLoopWork) {
  Foundation_resetForTests();
  Clock::useReal();
  bool fired = false;
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(10 * NSEC_PER_MSEC)), dispatch_get_main_queue(), [&] {
    fired = true;
    RunLoop::stop();
  });
  RunLoop::run();
  EXPECT_TRUE(fired);
  Foundation_resetForTests();
}

TEST_F(DispatchTest, PoolGrowsWhenEveryWorkerIsBlocked) {
  // Twenty blocks that all wait for the last one need more threads than the base pool.
  auto release = dispatch_semaphore_create(0);
  std::atomic<int> done{0};
  auto q = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
  for (int i = 0; i < 20; ++i)
    dispatch_async(q, [&] {
      dispatch_semaphore_wait(release, DISPATCH_TIME_FOREVER);
      ++done;
    });
  dispatch_async(q, [&] {
    // Queued behind twenty waiters, this needs a further thread to run on; each signal frees one
    // waiter, hence twenty of them.
    for (int i = 0; i < 20; ++i) dispatch_semaphore_signal(release);
  });
  Clock::runUntilIdle();
  EXPECT_EQ(done, 20);
}
