/*
 * Builds paths in the user's Documents, Caches, Library and temporary folders, copies items, and
 * marks items as excluded from backup. The path functions share one name check and give nothing
 * for a name that could leave the folder; without a name they give the folder itself. An atomic
 * copy is first completed in a temporary item next to the destination and only then renamed or
 * moved into place.
 */
#include "app/foundation/NSFileManager+Kalmora.h"

#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSString.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

bool staysInFolder(const std::string& name) {
  // Refuses "a/b", "." and "..", but takes "..a", which is an ordinary file name.
  return name.find('/') == std::string::npos && name != "." && name != "..";
}

std::optional<std::string> folderPath(NSSearchPathDirectory which, const std::optional<std::string>& name) {
  if (name && !staysInFolder(*name)) return std::nullopt;
  auto paths = NSSearchPathForDirectoriesInDomains(which, NSUserDomainMask, true);
  std::string folder = paths.empty() ? std::string() : paths[0];
  return name ? folder + "/" + *name : folder;
}

// Copies through a temporary item beside the destination, which is removed
// whenever the copy does not end at the destination.
bool copyAtomically(const NSFileManager& fm, const std::string& src, const std::string& dst, const std::string& temp,
                    bool removeDestination, NSError* error) {
  // Clears what an interrupted earlier copy may have left under this name; usually nothing is
  // there, so the result is not looked at.
  fm.removeItemAtPath(temp);
  if (!fm.copyItemAtPath(src, temp, error)) {
    // The clean-up is not given error, so the caller still sees why the copy failed.
    fm.removeItemAtPath(temp);
    return false;
  }
  if (removeDestination) {
    // A file takes the old one's place in one rename, so that no moment
    // (a kill, a failure, a reader) finds neither; a folder in the way
    // cannot be renamed over and goes first.
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder counts as no folder and the
    // rename replaces the link itself. A missing destination also takes this path.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(dst, ec)) &&
        !std::filesystem::is_directory(std::filesystem::symlink_status(temp, ec))) {
      if (std::rename(temp.c_str(), dst.c_str()) == 0) return true;
      // Saved at once, since building the message below may change errno.
      const int e = errno;
      NSError::set(error, NSCocoaErrorDomain,
                   e == EACCES || e == EPERM ? NSFileWriteNoPermissionError : NSFileWriteUnknownError,
                   "\"" + dst + "\": " + std::strerror(e));
      fm.removeItemAtPath(temp);
      return false;
    }
    // Reached only when the old item or the new copy is a folder.
    fm.removeItemAtPath(dst);
  }
  if (!fm.moveItemAtPath(temp, dst, error)) {
    fm.removeItemAtPath(temp);
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> NSFileManager_documentPath(const std::optional<std::string>& name) {
  return folderPath(NSDocumentDirectory, name);
}

std::optional<std::string> NSFileManager_cachePath(const std::optional<std::string>& name) {
  return folderPath(NSCachesDirectory, name);
}

std::optional<std::string> NSFileManager_libPath(const std::optional<std::string>& name) {
  return folderPath(NSLibraryDirectory, name);
}

std::optional<std::string> NSFileManager_tempPath(const std::optional<std::string>& name) {
  if (name && !staysInFolder(*name)) return std::nullopt;
  // The name is appended without a "/", so this relies on NSTemporaryDirectory ending in one.
  return NSTemporaryDirectory() + name.value_or("");
}

std::optional<std::string> NSFileManager_sharePath(const std::optional<std::string>& name, const std::string& appGroup) {
  // App-group containers do not exist on this platform: the lookup finds none.
  (void)appGroup;
  return NSFileManager_libPath(name);
}

bool NSFileManager_copyItemAtPath(const NSFileManager& fm, const std::string& src, const std::string& dst,
                                  bool atomically, bool isOverwrite, NSError* error) {
  // An empty destination's temporary item would be ".temp" in the working folder.
  if (src.empty() || dst.empty()) return false;
  if (!atomically) return fm.copyItemAtPath(src, dst, error);
  // "a/b.txt" is built up as "a/b.txt.temp"; staying in the same folder keeps the final rename
  // within one file system.
  return copyAtomically(fm, src, dst, dst + ".temp", isOverwrite, error);
}

bool NSFileManager_copyItemAtPath(const NSFileManager& fm, const std::string& src, const std::string& dst,
                                  bool atomically, NSError* error) {
  return NSFileManager_copyItemAtPath(fm, src, dst, atomically, false, error);
}

bool NSFileManager_copyItemAtURL(const NSFileManager& fm, const NSURL& src, const NSURL& dst, bool atomically,
                                 NSError* error) {
  if (src.path().empty() || dst.path().empty()) return false;
  if (!atomically) return fm.copyItemAtPath(src.path(), dst.path(), error);
  // Passes false for removeDestination, so the URL form ends with the move and not with the
  // replacing rename.
  return copyAtomically(fm, src.path(), dst.path(), dst.URLByAppendingPathExtension("temp").path(), false, error);
}

bool NSFileManager_skipBackupAttributeToItemAtFilePath(const NSFileManager& fm, const std::string& pathOrURL) {
  if (pathOrURL.empty()) return false;
  std::string path = pathOrURL;
  // A file URL is turned into a plain path first; other text is taken as a path as it stands.
  if (NSString_hasPrefix(pathOrURL, "file://")) {
    auto url = NSURL::URLWithString(pathOrURL);
    if (!url) return false;
    path = url->path();
  }
  if (!fm.fileExistsAtPath(path)) return false;
  return NSURL_setExcludedFromBackup(path, true);
}
