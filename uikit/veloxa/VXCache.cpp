// The sandbox JSON cache and its folder helpers (members of Veloxa).
#include "uikit/veloxa/Veloxa.h"

#include "uikit/veloxa/Foundation+Veloxa.h"
#include "uikit/veloxa/String+Veloxa.h"
#include "uikit/veloxa/VXSandbox.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSString.h"

#include <cstdlib>
#include <limits>

namespace {

// Holds the library lock for one whole read or write.
class LockScope {
 public:
  // Waits without a time limit, and a semaphore knows no owner: code inside a scope must not call
  // setCache or getCacheJsonWithURL.
  LockScope() { dispatch_semaphore_wait(Veloxa::lock(), DISPATCH_TIME_FOREVER); }
  ~LockScope() { dispatch_semaphore_signal(Veloxa::lock()); }
  // A copy would signal the semaphore a second time for one wait.
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;
};

// Only a whole level of ".." is refused: "a/../b" fails, while "a..b" passes.
bool subPathStaysInside(const std::string& subPath) {
  for (const std::string& level : NSString_componentsSeparatedByString(subPath, "/"))
    if (level == "..") return false;
  return true;
}

// A missing folder is made, a plain file in its place is removed first, and an existing folder is
// left alone. Failures are only logged, so callers notice them when the read or write itself
// fails.
void checkDirectory(const std::string& path) {
  auto fm = NSFileManager::defaultManager();
  bool isDirectory = false;
  if (!fm->fileExistsAtPath(path, &isDirectory)) {
    Veloxa::createBaseDirectoryAtPath(path);
  } else if (!isDirectory) {
    NSError err;
    if (!fm->removeItemAtPath(path, &err)) {
      Veloxa::log({"创建缓存文件夹失败，error - [", err.description(), "]"});
      return;
    }
    Veloxa::createBaseDirectoryAtPath(path);
  }
}

// The entry file, with its folder made; nothing for a sub-path that leaves the cache.
std::optional<std::string> getCacheFilePath(const std::string& url, const std::optional<std::string>& subPath) {
  std::string folder = Veloxa::cachePath();
  if (subPath && !subPath->empty()) {
    if (!subPathStaysInside(*subPath)) return std::nullopt;
    folder += "/" + *subPath;
  }
  checkDirectory(folder);
  // The app version is part of the hashed text, so an entry written by one version is not found by
  // another.
  return folder + "/" + String_md5("URL:" + url + " AppVersion:" + Veloxa::versionS());
}

}  // namespace

std::string Veloxa::cachePath() { return VXSandbox::shared()->cachesDirectory() + "/VXCache"; }

bool Veloxa::setCache(const Value& value, const std::string& URL, const std::optional<std::string>& subPath) {
  // Taken before the folder is touched, so the clean-up of temporary files below cannot remove one
  // that another setCache is still writing.
  LockScope scope;
  // Only a dictionary that is valid JSON is written; anything else reports
  // failure and leaves an earlier entry as it was.
  if (!value.isDictionary()) return false;
  auto data = Dictionary_toData(value.dictionary(), false);
  if (!data) return false;
  auto file = getCacheFilePath(URL, subPath);
  if (!file) return false;
  // The folder is the cache's own: what a write killed before its rename
  // left there is never read, and would stay for ever.
  NSData_removeStaleTemporaryFiles(NSString_stringByDeletingLastPathComponent(*file));
  return NSFileManager::defaultManager()->createFileAtPath(*file, *data);
}

void Veloxa::asyncSetCache(Value jsonResponse, std::string URL, std::optional<std::string> subPath,
                           std::function<void(bool)> completed) {
  // The global queue is concurrent, so two calls for the same URL may write in either order. The
  // completion runs on the main queue, for failure as well as success.
  dispatch_async(dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0),
                 [value = std::move(jsonResponse), url = std::move(URL), sub = std::move(subPath),
                  done = std::move(completed)]() mutable {
                   bool ok = Veloxa::setCache(value, url, sub);
                   dispatch_async(dispatch_get_main_queue(), [ok, done = std::move(done)] {
                     if (done) done(ok);
                   });
                 });
}

std::optional<Value> Veloxa::getCacheJsonWithURL(const std::string& URL, const std::optional<std::string>& subPath) {
  LockScope scope;
  // This also makes the folder, so even a read that finds no entry can leave an empty one behind.
  auto file = getCacheFilePath(URL, subPath);
  if (!file) return std::nullopt;
  auto fm = NSFileManager::defaultManager();
  if (!fm->fileExistsAtPath(*file)) return std::nullopt;
  auto data = fm->contentsAtPath(*file);
  if (!data) return std::nullopt;
  return NSJSONSerialization::JSONObjectWithData(*data, 0);
}

void Veloxa::createBaseDirectoryAtPath(const std::string& path) {
  NSError err;
  // Parent folders are made too. The backup attribute belongs to an existing item, so it is set
  // only after success.
  if (NSFileManager::defaultManager()->createDirectoryAtPath(path, true, nullptr, &err)) {
    addDoNotBackupAttribute(path);
  } else {
    log({"创建文件夹失败！error[", err.description(), "]"});
  }
}

void Veloxa::addDoNotBackupAttribute(const std::string& path) {
  NSError err;
  if (!NSURL_setExcludedFromBackup(path, true, &err)) log({"设置不备份失败,error[", err.description(), "]"});
}

// The second argument is a count, not an upper end: between(5, 3) gives 5, 6 or 7, and a count
// below 1 gives left.
int64_t Veloxa::between(int64_t left, int64_t right) {
  if (right < 1) return left;
  // arc4random yields 32 bits, so the range is capped to fit and the offset stays below
  // UINT32_MAX.
  const uint64_t range = right > int64_t(UINT32_MAX) ? uint64_t(UINT32_MAX) : uint64_t(right);
  const int64_t offset = int64_t(uint64_t(arc4random()) % range);
  // Tested before adding, because signed overflow is undefined; a sum that would pass the maximum
  // becomes the maximum.
  if (left > std::numeric_limits<int64_t>::max() - offset) return std::numeric_limits<int64_t>::max();
  return left + offset;
}
