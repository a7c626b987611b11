// The store review prompt. There is no store here: each request is counted,
// and tests read the count.
//
//   SKStoreReviewController::requestReview();
#pragma once

class SKStoreReviewController {
 public:
  static void requestReview();
  static int requestCountForTests();
  static void resetForTests();
};
