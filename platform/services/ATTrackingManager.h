// App tracking permission. Nothing tracks here, but the flow is the
// platform's: the first request while the status is not determined shows
// the prompt (counted, answered by what tests set; denied by default) and
// stores the answer; later requests answer the stored status without
// asking. The completion runs on the main queue.
//
//   ATTrackingManager::requestTrackingAuthorizationWithCompletionHandler(
//       [](ATTrackingManagerAuthorizationStatus s) { ... });
//   ATTrackingManager::trackingAuthorizationStatus();
#pragma once

#include <functional>

enum ATTrackingManagerAuthorizationStatus {
  ATTrackingManagerAuthorizationStatusNotDetermined = 0,
  ATTrackingManagerAuthorizationStatusRestricted = 1,
  ATTrackingManagerAuthorizationStatusDenied = 2,
  ATTrackingManagerAuthorizationStatusAuthorized = 3,
};

class ATTrackingManager {
 public:
  static ATTrackingManagerAuthorizationStatus trackingAuthorizationStatus();
  static void requestTrackingAuthorizationWithCompletionHandler(
      const std::function<void(ATTrackingManagerAuthorizationStatus)>& completion);

  static void setTrackingAuthorizationStatusForTests(ATTrackingManagerAuthorizationStatus s);
  // What the user answers when the prompt shows (not determined counts as denied).
  static void setPromptAnswerForTests(ATTrackingManagerAuthorizationStatus answer);
  static int promptCountForTests();
  static void resetForTests();
};
