// The library's namespace class: app facts, the library lock and the sandbox
// JSON cache.
//
//   Veloxa::setCache(Value::Dictionary{{"a", 1}}, "https://x.org/list", "home/v2");
//   Veloxa::asyncSetCache(json, url, std::nullopt, [](bool ok) { ... on the main queue ... });
//   std::optional<Value> cached = Veloxa::getCacheJsonWithURL(url, "home/v2");
//
// Cache entries are "<Caches>/VXCache[/<subPath>]/<md5 of "URL:<url> AppVersion:<version>">",
// compact JSON of one dictionary. A sub-path with a ".." level would leave the
// cache folder and is refused (no write, no read).
#pragma once

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class Veloxa : public NSObject {
 public:
  // A counting semaphore of count 1 around every cache read and write.
  static dispatch_semaphore_t lock();
  // "CFBundleShortVersionString" of the main bundle when it is text, else "".
  static std::string versionS();

  static std::string cachePath();
  // Writes the entry now; true when a dictionary was written as JSON.
  static bool setCache(const Value& value, const std::string& URL, const std::optional<std::string>& subPath);
  // setCache on the default global queue; `completed` runs on the main queue.
  static void asyncSetCache(Value jsonResponse, std::string URL, std::optional<std::string> subPath,
                            std::function<void(bool)> completed);
  // The parsed entry; nothing when missing, unreadable or not JSON.
  static std::optional<Value> getCacheJsonWithURL(const std::string& URL, const std::optional<std::string>& subPath);
  static void createBaseDirectoryAtPath(const std::string& path);
  static void addDoNotBackupAttribute(const std::string& path);

  // left + a random number from 0 to right − 1; `left` when right < 1.
  static int64_t between(int64_t left, int64_t right);
  // The library's log: writes nothing.
  static void log(const std::vector<std::string>& items, const std::string& separator = " ",
                  const std::string& terminator = "\n", const char* file = __builtin_FILE(),
                  int line = __builtin_LINE(), const char* method = __builtin_FUNCTION());
};
