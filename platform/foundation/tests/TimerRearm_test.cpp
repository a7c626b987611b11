#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/tests/FoundationTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using TimerRearm = FoundationTest;

dispatch_time_t in(double s) { return dispatch_time(DISPATCH_TIME_NOW, int64_t(s * NSEC_PER_SEC)); }

// A timer set again to start now fires once, at once, whatever it did
// before, and not again.
TEST_F(TimerRearm, ATimerSetToNowFiresOnceAtOnce) {
  struct Case {
    const char* what;
    dispatch_time_t firstStart;
    uint64_t firstInterval;
    bool resumeFirst;
    dispatch_time_t (*start)();
  } cases[] = {
      {"fired one-shot, re-armed at DISPATCH_TIME_NOW", in(1), DISPATCH_TIME_FOREVER, true, [] { return DISPATCH_TIME_NOW; }},
      {"fired one-shot, re-armed at now + 0", in(1), DISPATCH_TIME_FOREVER, true, [] { return in(0); }},
      {"pending one-shot, re-armed at now", in(9), DISPATCH_TIME_FOREVER, true, [] { return DISPATCH_TIME_NOW; }},
      {"repeating, re-armed at now as a one-shot", in(1), NSEC_PER_SEC, true, [] { return DISPATCH_TIME_NOW; }},
      {"suspended from the start, armed at now", in(1), DISPATCH_TIME_FOREVER, false, [] { return DISPATCH_TIME_NOW; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dispatch_resetForTests();
    std::vector<double> times;
    auto t = timerNotingTimes(&times);
    dispatch_source_set_timer(t, c.firstStart, c.firstInterval, 0);
    if (c.resumeFirst) dispatch_resume(t);
    Clock::advance(2.5);
    const size_t before = times.size();
    dispatch_source_set_timer(t, c.start(), DISPATCH_TIME_FOREVER, 0);
    if (!c.resumeFirst) dispatch_resume(t);
    Clock::runUntilIdle();
    ASSERT_EQ(times.size(), before + 1);
    EXPECT_DOUBLE_EQ(times.back(), 2.5);
    Clock::advance(10);
    EXPECT_EQ(times.size(), before + 1) << "no second firing";
    dispatch_source_cancel(t);
  }
}

// A firing already queued on the main queue when the timer is cancelled
// (as a banner cancels its timer for a new one) does not run: another timer
// due at the same moment, queued first, cancels it.
TEST_F(TimerRearm, AFiringQueuedBeforeACancelDoesNotRun) {
  for (uint64_t interval : {uint64_t(DISPATCH_TIME_FOREVER), uint64_t(NSEC_PER_SEC)}) {
    SCOPED_TRACE(interval);
    Dispatch_resetForTests();
    std::vector<double> times;
    auto late = timerNotingTimes(&times);
    auto first = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, dispatch_get_main_queue());
    dispatch_source_set_event_handler(first, [late] { dispatch_source_cancel(late); });
    dispatch_source_set_timer(first, in(1), DISPATCH_TIME_FOREVER, 0);
    dispatch_source_set_timer(late, in(1), interval, 0);
    dispatch_resume(first);
    dispatch_resume(late);
    Clock::advance(5);
    EXPECT_TRUE(times.empty());
    EXPECT_EQ(dispatch_source_testcancel(late), 1);
    dispatch_source_cancel(first);
  }
}

}  // namespace
