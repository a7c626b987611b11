// The app's four outside addresses, settings of the main bundle's Info
// dictionary, each overridable by an environment variable:
//
//   feedback page   "KalmoraFeedbackURL"   KALMORA_FEEDBACK_URL   (empty: feedback is off)
//   store page      "KalmoraStoreURL"      KALMORA_STORE_URL
//   write a review  "KalmoraReviewURL"     KALMORA_REVIEW_URL
//   about page      "KalmoraAboutURL"      KALMORA_ABOUT_URL
//
// An environment variable that is set wins, even when empty.
#pragma once
#include <string>

namespace KVRAppLinks {
std::string feedbackURL();
std::string storePageURL();
std::string writeReviewURL();
std::string aboutURL();
// The bundled page shown instead of the feedback page while feedback is off.
std::string feedbackOffPageURL();
}  // namespace KVRAppLinks
