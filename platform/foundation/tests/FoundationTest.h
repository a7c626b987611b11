// Fixture for tests of the layer: each test starts from a fresh state and a
// new, empty app home.
#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FoundationTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class FoundationTest : public ::testing::Test {
 protected:
  void SetUp() override { home_ = Foundation_resetForTests(); }
  void TearDown() override { Foundation_resetForTests(); }
  std::string home_;
};

// A suspended timer on the main queue that notes the test clock's time at
// each firing into `times`.
inline dispatch_source_t timerNotingTimes(std::vector<double>* times) {
  auto t = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, dispatch_get_main_queue());
  dispatch_source_set_event_handler(t, [times] { times->push_back(Clock::now()); });
  return t;
}
