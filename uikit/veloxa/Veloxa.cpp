#include "uikit/veloxa/Veloxa.h"

#include "platform/foundation/NSBundle.h"

dispatch_semaphore_t Veloxa::lock() {
  static const dispatch_semaphore_t sem = dispatch_semaphore_create(1);
  return sem;
}

std::string Veloxa::versionS() {
  const Value& v = NSBundle::mainBundle()->objectForInfoDictionaryKey("CFBundleShortVersionString");
  return v.isString() ? v.string() : std::string();
}

void Veloxa::log(const std::vector<std::string>& items, const std::string& separator, const std::string& terminator,
                 const char* file, int line, const char* method) {
  (void)items, (void)separator, (void)terminator, (void)file, (void)line, (void)method;
}
