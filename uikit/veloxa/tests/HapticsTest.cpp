/*
 * Checks which haptic calls the TapBuzz shortcuts cause and in what order. The shortcuts act on
 * shared generators, so a log depends on what ran before, and every run starts from a reset. Calls
 * are recorded as strings and compared whole.
 */
#include "uikit/veloxa/TapBuzz.h"

#include "platform/services/UIFeedbackGenerator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

class Haptics : public ::testing::Test {
 protected:
  void SetUp() override {
    TapticEngine::resetForTests();
    UIFeedbackGenerator_resetForTests();
  }
  void TearDown() override { TapticEngine::resetForTests(); }
  // What a run of shortcuts plays, from fresh shared generators.
  static Log play(const std::vector<std::function<void()>>& calls) {
    // SetUp runs once per test, but one test plays several cases, so the reset is repeated here.
    // Otherwise a later case would reuse the generator and log of an earlier one.
    TapticEngine::resetForTests();
    UIFeedbackGenerator_resetForTests();
    for (auto& c : calls) c();
    return UIFeedbackGenerator_recorded();
  }
};

// A "prepare" before a feedback that follows no feedback of its own is a new
// generator being made and prepared.
TEST_F(Haptics, ImpactGeneratorsChangeOnlyWithTheStrength) {
  struct Case {
    const char* name;
    std::vector<std::function<void()>> calls;
    Log played;
  };
  const std::vector<Case> cases = {
      {"first medium: made light, replaced by medium",
       {TapBuzz::medium},
       {"prepare", "prepare", "impact medium", "prepare"}},
      {"second medium reuses the generator",
       {TapBuzz::medium, TapBuzz::medium},
       {"prepare", "prepare", "impact medium", "prepare", "impact medium", "prepare"}},
      {"light, heavy, light",
       {TapBuzz::light, TapBuzz::heavy, TapBuzz::light},
       {"prepare", "impact light", "prepare", "prepare", "impact heavy", "prepare", "prepare", "impact light",
        "prepare"}},
      {"selection", {TapBuzz::selection}, {"prepare", "selection", "prepare"}},
      {"notifications share one generator",
       {TapBuzz::success, TapBuzz::warning, TapBuzz::error},
       {"prepare", "notification success", "prepare", "notification warning", "prepare", "notification error",
        "prepare"}},
  };
  // Light, heavy, light gives nine entries: three generators prepared, and three impacts each
  // followed by a prepare for the next.
  for (const Case& c : cases) EXPECT_EQ(play(c.calls), c.played) << c.name;
}

TEST_F(Haptics, TheSharedObjectsAreMadeOnce) {
  // The address is taken before a change of strength, to show that heavy() leaves the shared
  // object itself in place.
  auto* impact = &TapticEngine::impact();
  TapBuzz::heavy();
  EXPECT_EQ(&TapticEngine::impact(), impact);
  EXPECT_EQ(&TapticEngine::selection(), &TapticEngine::selection());
  EXPECT_EQ(&TapticEngine::notification(), &TapticEngine::notification());
}

}  // namespace
