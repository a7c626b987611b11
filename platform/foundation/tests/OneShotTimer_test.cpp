#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/tests/FoundationTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using OneShotTimer = FoundationTest;

// an absolute time on the test's clock, which starts at 0
dispatch_time_t at(double s) { return dispatch_time_t(s * NSEC_PER_SEC); }

// A timer with no repeat interval fires once per setting: a pause neither
// loses a firing that came due in it nor brings back one already made.
TEST_F(OneShotTimer, FiresOncePerSettingAcrossAPause) {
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
    auto t = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, dispatch_get_main_queue());
    std::vector<double> times;
    dispatch_source_set_event_handler(t, [&] { times.push_back(Clock::now()); });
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

}  // namespace
