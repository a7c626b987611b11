/*
 * Looks an address up at the moment it is asked for and keeps nothing between calls. A key that is
 * absent or holds something other than a string gives an empty string, so callers have to test for
 * that. The feedback-off page is a bundled file instead, turned into a file URL, and is empty when
 * the bundle lacks it.
 */
#include "app/screens/KVRAppLinks.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSURL.h"

#include <cstdlib>

namespace {
std::string setting(const char* env, const char* key) {
  if (const char* v = std::getenv(env)) return v;
  const Value& value = NSBundle::mainBundle()->objectForInfoDictionaryKey(key);
  return value.isString() ? value.stringValue() : std::string();
}
}  // namespace

namespace KVRAppLinks {
std::string feedbackURL() { return setting("KALMORA_FEEDBACK_URL", "KalmoraFeedbackURL"); }
std::string storePageURL() { return setting("KALMORA_STORE_URL", "KalmoraStoreURL"); }
std::string writeReviewURL() { return setting("KALMORA_REVIEW_URL", "KalmoraReviewURL"); }
std::string aboutURL() { return setting("KALMORA_ABOUT_URL", "KalmoraAboutURL"); }
std::string feedbackOffPageURL() {
  const std::string path = NSBundle::mainBundle()->pathForResource("feedback-off", "html", "Pages");
  return path.empty() ? std::string() : NSURL::fileURLWithPath(path).absoluteString();
}
}  // namespace KVRAppLinks
