/*
 * Checks that haptic feedback and review requests leave a trace tests can read back. The
 * generators, whatever their type, write text entries into one shared log, and review requests
 * raise a static count. Both outlive the objects that fed them, so each test resets what it uses
 * before and after.
 */
#include "platform/services/SKStoreReviewController.h"
#include "platform/services/UIFeedbackGenerator.h"

#include <gtest/gtest.h>

TEST(FeedbackGenerator, EachFeedbackIsRecordedInOrder) {
  UIFeedbackGenerator_resetForTests();
  UIImpactFeedbackGenerator light(UIImpactFeedbackStyleLight), rigid(UIImpactFeedbackStyleRigid);
  light.prepare();
  light.impactOccurred();
  rigid.impactOccurred();
  // A plain impact logs only its style, while one with an intensity adds the number: 0.5 gives
  // "impact rigid 0.5", and 7 is cut to 1.
  rigid.impactOccurredWithIntensity(0.5);
  rigid.impactOccurredWithIntensity(7);  // clamped
  UISelectionFeedbackGenerator().selectionChanged();
  UINotificationFeedbackGenerator n;
  n.notificationOccurred(UINotificationFeedbackTypeSuccess);
  n.notificationOccurred(UINotificationFeedbackTypeError);
  EXPECT_EQ(UIFeedbackGenerator_recorded(),
            (std::vector<std::string>{"prepare", "impact light", "impact rigid", "impact rigid 0.5", "impact rigid 1",
                                      "selection", "notification success", "notification error"}));
  UIFeedbackGenerator_resetForTests();
  EXPECT_TRUE(UIFeedbackGenerator_recorded().empty());
}

// A long session's feedback does not pile up: the latest stays, in order.
TEST(FeedbackGenerator, ALongSessionKeepsTheLatestFeedbackOnly) {
  UIFeedbackGenerator_resetForTests();
  UISelectionFeedbackGenerator selection;
  UIImpactFeedbackGenerator light(UIImpactFeedbackStyleLight);
  for (int i = 0; i < 5000; ++i) selection.selectionChanged();
  light.impactOccurred();
  const auto& r = UIFeedbackGenerator_recorded();
  // 5001 entries went in. The bounds leave room for dropping old entries in blocks rather than one
  // at a time, as long as at least 512 remain.
  EXPECT_LE(r.size(), 1024u);
  EXPECT_GE(r.size(), 512u);
  EXPECT_EQ(r.back(), "impact light");
  EXPECT_EQ(r[r.size() - 2], "selection");
  UIFeedbackGenerator_resetForTests();
}

TEST(StoreReview, RequestsAreCounted) {
  SKStoreReviewController::resetForTests();
  SKStoreReviewController::requestReview();
  SKStoreReviewController::requestReview();
  EXPECT_EQ(SKStoreReviewController::requestCountForTests(), 2);
  SKStoreReviewController::resetForTests();
  EXPECT_EQ(SKStoreReviewController::requestCountForTests(), 0);
}
