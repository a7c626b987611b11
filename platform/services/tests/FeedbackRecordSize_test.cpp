#include "platform/services/UIFeedbackGenerator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The record holds at most 1024: the next feedback first drops the older
// 512, so it then holds 513.
TEST(FeedbackRecordSize, HoldsAtMost1024AndDropsTheOlderHalf) {
  struct Case {
    int given;
    size_t kept;
  };
  const std::vector<Case> cases = {{1, 1}, {1024, 1024}, {1025, 513}, {1536, 1024}, {1537, 513}};
  UISelectionFeedbackGenerator selection;
  for (const auto& c : cases) {
    UIFeedbackGenerator_resetForTests();
    for (int i = 0; i < c.given; ++i) selection.selectionChanged();
    EXPECT_EQ(UIFeedbackGenerator_recorded().size(), c.kept) << c.given << " given";
  }
  UIFeedbackGenerator_resetForTests();
}

}  // namespace
