/*
 * Keeps one process-wide tracking status behind a mutex and answers requests from it. The first
 * request turns the undetermined status into the preset answer and counts a prompt; later ones
 * only read what was stored. The test hooks change the same state, so they affect the next request
 * directly.
 */
#include "platform/services/ATTrackingManager.h"

#include "platform/foundation/Dispatch.h"

#include <mutex>

namespace {
struct State {
  std::mutex m;
  ATTrackingManagerAuthorizationStatus status = ATTrackingManagerAuthorizationStatusNotDetermined;
  ATTrackingManagerAuthorizationStatus answer = ATTrackingManagerAuthorizationStatusDenied;
  int prompts = 0;
};
State& state() {
  static State s;
  return s;
}
}  // namespace

ATTrackingManagerAuthorizationStatus ATTrackingManager::trackingAuthorizationStatus() {
  std::lock_guard<std::mutex> g(state().m);
  return state().status;
}

void ATTrackingManager::requestTrackingAuthorizationWithCompletionHandler(
    const std::function<void(ATTrackingManagerAuthorizationStatus)>& completion) {
  ATTrackingManagerAuthorizationStatus s;
  {
    auto& st = state();
    std::lock_guard<std::mutex> g(st.m);
    if (st.status == ATTrackingManagerAuthorizationStatusNotDetermined) {
      ++st.prompts;
      // An answer of not determined is stored as denied, so one request always settles the status
      // and the next cannot prompt again.
      st.status = st.answer == ATTrackingManagerAuthorizationStatusNotDetermined ? ATTrackingManagerAuthorizationStatusDenied
                                                                                : st.answer;
    }
    s = st.status;
  }
  // Posted after the lock is released, with copies of the callback and status: a later status
  // change does not alter what this caller is told.
  if (completion) dispatch_async(dispatch_get_main_queue(), [completion, s] { completion(s); });
}

// Leaves the prompt count alone; setting not determined makes the next request prompt again.
void ATTrackingManager::setTrackingAuthorizationStatusForTests(ATTrackingManagerAuthorizationStatus s) {
  std::lock_guard<std::mutex> g(state().m);
  state().status = s;
}

void ATTrackingManager::setPromptAnswerForTests(ATTrackingManagerAuthorizationStatus answer) {
  std::lock_guard<std::mutex> g(state().m);
  state().answer = answer;
}

int ATTrackingManager::promptCountForTests() {
  std::lock_guard<std::mutex> g(state().m);
  return state().prompts;
}

void ATTrackingManager::resetForTests() {
  std::lock_guard<std::mutex> g(state().m);
  state().status = ATTrackingManagerAuthorizationStatusNotDetermined;
  state().answer = ATTrackingManagerAuthorizationStatusDenied;
  state().prompts = 0;
}
