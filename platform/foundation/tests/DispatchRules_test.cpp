#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/tests/FoundationTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using DispatchRules = FoundationTest;

dispatch_time_t at(double s) { return dispatch_time_t(s * NSEC_PER_SEC); }

// A timer with no repeat interval fires once per setting: a pause neither
// loses a firing that came due in it nor brings back one already made.
TEST_F(DispatchRules, OneShotTimerFiresOncePerSettingAcrossAPause) {
  struct Case {
    const char* what;
    double suspendAt, resumeAt;
    double setAgainTo;  // < 0: not set again while paused
    std::vector<double> want;
  } cases[] = {
      {"paused after it fired", 2, 3, -1, {1}},
      {"paused over its time", 0.5, 3, -1, {3}},
      {"paused and resumed before its time", 0.5, 0.7, -1, {1}},
      {"paused after it fired, set again", 2, 3, 5, {1, 5}},
      {"paused after it fired, set again to a past time", 2, 3, 1.5, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dispatch_resetForTests();
    std::vector<double> times;
    auto t = timerNotingTimes(&times);
    dispatch_source_set_timer(t, at(1), DISPATCH_TIME_FOREVER, 0);
    dispatch_resume(t);
    Clock::advance(c.suspendAt);
    dispatch_suspend(t);
    if (c.setAgainTo >= 0) dispatch_source_set_timer(t, at(c.setAgainTo), DISPATCH_TIME_FOREVER, 0);
    Clock::advance(c.resumeAt - c.suspendAt);
    dispatch_resume(t);
    Clock::advance(10);
    EXPECT_EQ(times, c.want);
    // a second pause after everything fired brings nothing back
    dispatch_suspend(t);
    dispatch_resume(t);
    Clock::advance(1);
    EXPECT_EQ(times, c.want);
    dispatch_source_cancel(t);
  }
}

// Repeating timers: the beat, the floor under a zero interval, a start of
// "now" and pauses around a beat.
TEST_F(DispatchRules, RepeatingTimerBeats) {
  struct Case {
    const char* what;
    bool startNow;           // else at 1 s
    uint64_t interval;
    double suspendAt, resumeAt;  // < 0: never paused
    double until;
    std::vector<double> want;
  } cases[] = {
      {"every second from 1 s", false, NSEC_PER_SEC, -1, -1, 3.5, {1, 2, 3}},
      {"a zero interval beats every millisecond", false, 0, -1, -1, 1.0035, {1, 1.001, 1.002, 1.003}},
      {"a start of now counts from the setting", true, NSEC_PER_SEC, -1, -1, 4.6, {2.5, 3.5, 4.5}},
      {"resumed on a missed beat: once, then on the beat", false, NSEC_PER_SEC, 1.5, 2, 4, {1, 2, 3, 4}},
      {"paused between beats: nothing owed at resume", false, NSEC_PER_SEC, 1.5, 1.7, 3.5, {1, 2, 3}},
      {"paused over beats: once at resume, then on the beat", false, NSEC_PER_SEC, 1.5, 3.7, 4.5, {1, 3.7, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dispatch_resetForTests();
    std::vector<double> times;
    auto t = timerNotingTimes(&times);
    if (c.startNow) Clock::advance(2.5);
    dispatch_source_set_timer(t, c.startNow ? DISPATCH_TIME_NOW : at(1), c.interval, 0);
    dispatch_resume(t);
    if (c.suspendAt >= 0) {
      Clock::advance(c.suspendAt - Clock::now());
      dispatch_suspend(t);
      Clock::advance(c.resumeAt - Clock::now());
      dispatch_resume(t);
    }
    Clock::advance(c.until - Clock::now());
    ASSERT_EQ(times.size(), c.want.size());
    for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], c.want[i], 1e-9) << i;
    dispatch_source_cancel(t);
  }
}

// A resume more than the suspends is ignored: one suspend then stops it.
TEST_F(DispatchRules, ExtraResumesDoNotOutweighASuspend) {
  auto t = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, dispatch_get_main_queue());
  int n = 0;
  dispatch_source_set_event_handler(t, [&] { ++n; });
  dispatch_source_set_timer(t, at(1), NSEC_PER_SEC, 0);
  dispatch_resume(t);
  dispatch_resume(t);
  Clock::advance(1.5);
  EXPECT_EQ(n, 1);
  dispatch_suspend(t);
  Clock::advance(5);
  EXPECT_EQ(n, 1);
  dispatch_resume(t);  // the resume that balances it starts it again
  Clock::advance(0.1);
  EXPECT_EQ(n, 2);
  dispatch_source_cancel(t);
}

// A firing already queued when its timer is suspended runs no handler:
// it is owed to the resume. The clock moves on another thread, so the
// firing waits in the main queue until this thread drains it.
TEST_F(DispatchRules, FiringQueuedBeforeASuspendWaitsForTheResume) {
  struct Case {
    const char* what;
    uint64_t interval;
  } cases[] = {
      {"one-shot", DISPATCH_TIME_FOREVER},
      {"repeating", 10 * NSEC_PER_SEC},  // the next beat (11 s) lies past the test
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dispatch_resetForTests();
    std::vector<double> times;
    auto t = timerNotingTimes(&times);
    dispatch_source_set_timer(t, at(1), c.interval, 0);
    dispatch_resume(t);
    std::thread([] { Clock::advance(2); }).join();  // fires at 1 s, queued on the main queue
    dispatch_suspend(t);
    Clock::runUntilIdle();
    Clock::advance(1);
    EXPECT_TRUE(times.empty()) << "a handler ran while suspended";
    dispatch_resume(t);
    Clock::advance(2);
    EXPECT_EQ(times, (std::vector<double>{3}));
    dispatch_source_cancel(t);
  }
}

// The clock moves by the whole nanoseconds nearest to the step asked for.
TEST_F(DispatchRules, AdvanceRoundsToTheNearestNanosecond) {
  // 1.001 s is 1000999999.9999999 ns as a double
  bool fired = false;
  dispatch_after(1001000000u, dispatch_get_main_queue(), [&] { fired = true; });
  Clock::advance(1.001);
  EXPECT_TRUE(fired);
  EXPECT_EQ(Clock::nowNanos(), 1001000000u);
}

TEST_F(DispatchRules, GlobalQueuesByPriorityAndQualityOfService) {
  struct Case {
    long identifier;
    const char* label;
  } cases[] = {
      {QOS_CLASS_USER_INTERACTIVE, "com.apple.root.user-interactive-qos"},
      {QOS_CLASS_USER_INITIATED, "com.apple.root.user-initiated-qos"},
      {DISPATCH_QUEUE_PRIORITY_HIGH, "com.apple.root.user-initiated-qos"},
      {DISPATCH_QUEUE_PRIORITY_DEFAULT, "com.apple.root.default-qos"},
      {QOS_CLASS_UTILITY, "com.apple.root.utility-qos"},
      {DISPATCH_QUEUE_PRIORITY_LOW, "com.apple.root.utility-qos"},
      {QOS_CLASS_BACKGROUND, "com.apple.root.background-qos"},
      {DISPATCH_QUEUE_PRIORITY_BACKGROUND, "com.apple.root.background-qos"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dispatch_queue_get_label(dispatch_get_global_queue(c.identifier, 0)), c.label) << c.identifier;
}

// Two blocks that each wait for the other finish only on a queue that runs
// them side by side.
TEST_F(DispatchRules, ACreatedConcurrentQueueRunsBlocksSideBySide) {
  auto q = dispatch_queue_create("org.kalmora.both", DISPATCH_QUEUE_CONCURRENT);
  auto a = dispatch_semaphore_create(0), b = dispatch_semaphore_create(0);
  std::atomic<int> finished{0};
  const dispatch_time_t patience = dispatch_time(DISPATCH_TIME_NOW, int64_t(5 * NSEC_PER_SEC));
  dispatch_async(q, [&] {
    dispatch_semaphore_signal(a);
    if (dispatch_semaphore_wait(b, patience) == 0) ++finished;
  });
  dispatch_async(q, [&] {
    dispatch_semaphore_signal(b);
    if (dispatch_semaphore_wait(a, patience) == 0) ++finished;
  });
  Clock::runUntilIdle();
  EXPECT_EQ(finished, 2);
}

}  // namespace
