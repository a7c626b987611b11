#include "platform/services/SKStoreReviewController.h"
#include "platform/services/UIFeedbackGenerator.h"

#include <gtest/gtest.h>

TEST(FeedbackGenerator, EachFeedbackIsRecordedInOrder) {
  UIFeedbackGenerator_resetForTests();
  UIImpactFeedbackGenerator light(UIImpactFeedbackStyleLight), rigid(UIImpactFeedbackStyleRigid);
  light.prepare();
  light.impactOccurred();
  rigid.impactOccurred();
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

TEST(StoreReview, RequestsAreCounted) {
  SKStoreReviewController::resetForTests();
  SKStoreReviewController::requestReview();
  SKStoreReviewController::requestReview();
  EXPECT_EQ(SKStoreReviewController::requestCountForTests(), 2);
  SKStoreReviewController::resetForTests();
  EXPECT_EQ(SKStoreReviewController::requestCountForTests(), 0);
}
