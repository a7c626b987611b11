/*
 * Keeps the tally in a function-local static, created on first use and shared by the methods
 * below.
 */
#include "platform/services/SKStoreReviewController.h"

namespace {
int& count() {
  static int n = 0;
  return n;
}
}  // namespace

void SKStoreReviewController::requestReview() { ++count(); }
int SKStoreReviewController::requestCountForTests() { return count(); }
void SKStoreReviewController::resetForTests() { count() = 0; }
