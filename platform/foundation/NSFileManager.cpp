/*
 * Does the file work of the foundation layer: folders, moves, copies, listings, attributes,
 * whole-file reads and writes, and a mark that keeps a path out of backups. The manager's methods
 * hold no state; they call the file system, and those that take an NSError turn a failure into a
 * Cocoa code and message. Atomic writes go through a temporary file that is renamed over the
 * target, and a separate sweep removes such files left by processes that are gone. Backup marks
 * live in an extended attribute, with a set in memory behind a mutex where that fails.
 */
#include "platform/foundation/NSFileManager.h"

#include "platform/foundation/NSPathUtilities.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The same system error has different Cocoa codes for reading and writing, so the caller says
// which it was doing: ENOENT gives NSFileNoSuchFileError for a write and NSFileReadNoSuchFileError
// for a read.
long cocoaCode(const std::error_code& ec, bool writing) {
  switch (ec.value()) {
    case ENOENT: return writing ? NSFileNoSuchFileError : NSFileReadNoSuchFileError;
    case EACCES:
    case EPERM: return NSFileWriteNoPermissionError;
    case EEXIST: return NSFileWriteFileExistsError;
    default: return writing ? NSFileWriteUnknownError : NSFileReadUnknownError;
  }
}

void fail(NSError* error, const std::error_code& ec, bool writing, const std::string& path) {
  NSError::set(error, NSCocoaErrorDomain, cocoaCode(ec, writing), "\"" + path + "\": " + ec.message());
}

// Looks at the entry itself without following a link, so a dangling link counts as existing.
// Removing, moving and copying depend on that to act on the link.
bool exists(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

std::shared_ptr<NSFileManager> NSFileManager::defaultManager() {
  // Never destroyed: jobs still running at exit may use it.
  static const auto* fm = new std::shared_ptr<NSFileManager>(std::make_shared<NSFileManager>());
  return *fm;
}

bool NSFileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) const {
  std::error_code ec;
  // Unlike the helper exists(), this follows links: a link whose target is gone is reported as
  // missing.
  auto st = fs::status(path, ec);
  bool ok = !path.empty() && !ec && st.type() != fs::file_type::not_found;
  if (isDirectory) *isDirectory = ok && st.type() == fs::file_type::directory;
  return ok;
}

bool NSFileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                                          const Value* attributes, NSError* error) const {
  std::error_code ec;
  if (path.empty()) {
    NSError::set(error, NSCocoaErrorDomain, NSFileNoSuchFileError, "empty path");
    return false;
  }
  // With intermediates an existing folder is a success; without them it is an error.
  // create_directory reports an existing folder by answering false with no error set, so the error
  // is supplied here.
  if (withIntermediateDirectories) {
    fs::create_directories(path, ec);
    if (!ec && !fs::is_directory(path, ec)) ec = std::make_error_code(std::errc::file_exists);
  } else if (!fs::create_directory(path, ec) && !ec) {
    ec = std::make_error_code(std::errc::file_exists);
  }
  if (ec) {
    fail(error, ec, true, path);
    return false;
  }
  // The mask keeps the permission, set-id and sticky bits and drops the file type, so 0100644
  // becomes 0644.
  if (attributes)
    if (const Value* perm = attributes->objectForKey(NSFilePosixPermissions))
      fs::permissions(path, fs::perms(perm->integerValue() & 07777), ec);
  return true;
}

bool NSFileManager::createFileAtPath(const std::string& path, const NSData& contents, const Value* attributes) const {
  if (!NSData_writeToFile(contents, path, true)) return false;
  // The mode is applied once the file has its final name, replacing the one that came from 0666
  // and the umask.
  if (attributes)
    if (const Value* perm = attributes->objectForKey(NSFilePosixPermissions)) {
      std::error_code ec;
      fs::permissions(path, fs::perms(perm->integerValue() & 07777), ec);
    }
  return true;
}

bool NSFileManager::removeItemAtPath(const std::string& path, NSError* error) const {
  // remove_all treats a missing path as nothing to do, so the missing case is reported before it
  // is called.
  if (path.empty() || !exists(path)) {
    fail(error, std::make_error_code(std::errc::no_such_file_or_directory), true, path);
    return false;
  }
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) {
    fail(error, ec, true, path);
    return false;
  }
  return true;
}

// Moves and copies need a source and no destination.
static bool checkTransfer(const std::string& src, const std::string& dst, NSError* error) {
  if (!exists(src)) {
    fail(error, std::make_error_code(std::errc::no_such_file_or_directory), true, src);
    return false;
  }
  // Without this check the rename in moveItemAtPath would silently replace an existing file.
  if (exists(dst)) {
    fail(error, std::make_error_code(std::errc::file_exists), true, dst);
    return false;
  }
  return true;
}

bool NSFileManager::moveItemAtPath(const std::string& src, const std::string& dst, NSError* error) const {
  if (!checkTransfer(src, dst, error)) return false;
  std::error_code ec;
  fs::rename(src, dst, ec);
  if (ec == std::errc::cross_device_link) {
    // Another file system: copy, then remove the source.
    ec.clear();
    fs::copy(src, dst, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    // The source goes only after the whole copy has succeeded, so a failed copy does not lose it.
    if (!ec) fs::remove_all(src, ec);
  }
  if (ec) {
    fail(error, ec, true, dst);
    return false;
  }
  return true;
}

bool NSFileManager::copyItemAtPath(const std::string& src, const std::string& dst, NSError* error) const {
  if (!checkTransfer(src, dst, error)) return false;
  std::error_code ec;
  fs::copy(src, dst, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    fail(error, ec, true, dst);
    return false;
  }
  return true;
}

std::vector<std::string> NSFileManager::contentsOfDirectoryAtPath(const std::string& path, NSError* error) const {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(path, ec), end;
  for (; !ec && it != end; it.increment(ec)) out.push_back(it->path().filename().string());
  // An error part way through discards the names gathered so far, so a caller does not take a
  // partial list for the whole.
  if (ec) {
    fail(error, ec, false, path);
    return {};
  }
  // The file system gives names in no set order; sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> NSFileManager::subpathsOfDirectoryAtPath(const std::string& path) const {
  std::vector<std::string> out;
  for (const auto& name : contentsOfDirectoryAtPath(path)) {
    out.push_back(name);
    std::error_code ec;
    // The link's own status is asked for, so a link to a folder is listed but not entered, and a
    // link back to a parent cannot cause endless recursion. Each folder comes before its contents:
    // "a", "a/b", "a/b/c", "d".
    if (fs::is_directory(fs::symlink_status(path + "/" + name, ec)))
      for (auto& inner : subpathsOfDirectoryAtPath(path + "/" + name)) out.push_back(name + "/" + inner);
  }
  return out;
}

std::optional<Value> NSFileManager::attributesOfItemAtPath(const std::string& path, NSError* error) const {
  struct stat st{};
  // lstat describes a link itself, which is what lets the type below be NSFileTypeSymbolicLink.
  // errno is read straight after the call, before anything else can change it.
  if (::lstat(path.c_str(), &st) != 0) {
    fail(error, std::error_code(errno, std::generic_category()), false, path);
    return std::nullopt;
  }
  Value a = Value::Dictionary{};
  const char* type = S_ISDIR(st.st_mode) ? NSFileTypeDirectory
                     : S_ISREG(st.st_mode) ? NSFileTypeRegular
                     : S_ISLNK(st.st_mode) ? NSFileTypeSymbolicLink
                                           : NSFileTypeUnknown;
  a[NSFileType] = type;
  a[NSFileSize] = int64_t(st.st_size);
  a[NSFilePosixPermissions] = int64_t(st.st_mode & 07777);
  a[NSFileModificationDate] = NSDate::dateWithTimeIntervalSince1970(double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9);
  return a;
}

std::optional<NSData> NSFileManager::contentsAtPath(const std::string& path) const {
  return NSData_dataWithContentsOfFile(path);
}

std::string NSFileManager::temporaryDirectory() const { return NSTemporaryDirectory(); }

std::optional<NSData> NSData_dataWithContentsOfFile(const std::string& path) {
  std::error_code ec;
  // On Linux a folder can be opened for reading and fails only at the read, so folders are turned
  // away first.
  if (path.empty() || fs::is_directory(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  NSData d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return d;
}

bool NSData_writeToFile(const NSData& data, const std::string& path, bool atomically) {
  if (path.empty()) return false;
  // Atomically: a temporary file of its own beside the target, flushed to
  // the disk before it takes the target's name, so a process killed (or a
  // machine stopped) at any moment leaves the old file or the new one,
  // never a part of either.
  static std::atomic<unsigned> serial{0};
  // For /d/a.json in process 42 the first name is /d/a.json.tmp-42-0. The process id keeps running
  // processes apart and the serial keeps threads apart; the same folder keeps the rename within
  // one file system. NSData_removeStaleTemporaryFiles parses this form, so the two must change
  // together.
  const std::string target =
      atomically ? path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) : path;
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  // write may take less than it is given: of 10 bytes it may take 4, and the next turn offers the
  // other 6. A call interrupted by a signal is repeated from the same offset.
  for (size_t off = 0; ok && off < data.size();) {
    const ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else off += size_t(n);
  }
  if (atomically) ok = ok && ::fsync(fd) == 0;
  // close stands first so that it runs after a failed write too. Its own failure counts, since
  // some write errors show up only there.
  ok = (::close(fd) == 0) && ok;
  if (ok && atomically) {
    ok = std::rename(target.c_str(), path.c_str()) == 0;
    if (ok) {
      // The new name itself lasts once the folder is on the disk.
      std::string folder = fs::path(path).parent_path().string();
      const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
      }
    }
  }
  // A failed atomic write leaves the target as it was and clears its temporary file away. A failed
  // plain write has already truncated the target.
  if (!ok && atomically) std::remove(target.c_str());
  return ok;
}

size_t NSData_removeStaleTemporaryFiles(const std::string& folder, const std::string& ofName) {
  size_t removed = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder.empty() ? "." : folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    // "<name>.tmp-<pid>-<serial>", as NSData_writeToFile names them.
    const std::string name = it->path().filename().string();
    // The last tag is used, as the target's own name may contain ".tmp-". In "a.json.tmp-42-7" tag
    // is 6 and dash is 13, which gives pid "42" and serial "7".
    const size_t tag = name.rfind(".tmp-");
    if (tag == std::string::npos || tag == 0 || (!ofName.empty() && name.compare(0, tag, ofName) != 0)) continue;
    const size_t dash = name.find('-', tag + 5);
    const std::string pid = name.substr(tag + 5, dash == std::string::npos ? 0 : dash - tag - 5);
    const std::string serial = dash == std::string::npos ? "" : name.substr(dash + 1);
    // At most 11 digits pass, which a 64-bit long holds, so std::stol below does not throw.
    auto digits = [](const std::string& t) {
      return !t.empty() && t.size() < 12 && t.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(pid) || !digits(serial)) continue;
    // Signal 0 sends nothing and just tests for the process. ESRCH alone means that it is gone; a
    // refusal for lack of permission means it runs under another user, and its file is kept. Ids
    // of 0 or less are excluded because kill would take them as process groups.
    const long id = std::stol(pid);
    // A process that still runs (this one, or another instance of the app)
    // may be about to rename its file.
    if (id <= 0 || id == long(::getpid()) || ::kill(pid_t(id), 0) == 0 || errno != ESRCH) continue;
    std::error_code fileEc;
    // A link or folder that happens to have such a name is left alone.
    if (!fs::is_regular_file(fs::symlink_status(it->path(), fileEc))) continue;
    if (fs::remove(it->path(), fileEc)) ++removed;
  }
  return removed;
}

std::optional<std::string> NSString_stringWithContentsOfFile(const std::string& path, NSError* error) {
  // The bytes are taken as they are, with no check of their encoding.
  auto d = NSData_dataWithContentsOfFile(path);
  if (!d) {
    NSError::set(error, NSCocoaErrorDomain, NSFileReadNoSuchFileError, "cannot read \"" + path + "\"");
    return std::nullopt;
  }
  return std::string(d->begin(), d->end());
}

bool NSString_writeToFile(const std::string& text, const std::string& path, bool atomically, NSError* error) {
  if (NSData_writeToFile(NSData(text.begin(), text.end()), path, atomically)) return true;
  NSError::set(error, NSCocoaErrorDomain, NSFileWriteUnknownError, "cannot write \"" + path + "\"");
  return false;
}

namespace {
constexpr const char* kBackupAttr = "user.kalmora.exclude-from-backup";
// The paths marked on file systems without user attributes. Never
// destroyed: a job still running as the process exits may mark a file.
struct BackupFallback {
  std::mutex m;
  std::set<std::string> paths;
};
BackupFallback& backupFallback() {
  static auto* fallback = new BackupFallback;
  return *fallback;
}
}  // namespace

bool NSURL_setExcludedFromBackup(const std::string& path, bool excluded, NSError* error) {
  if (!exists(path)) {
    fail(error, std::make_error_code(std::errc::no_such_file_or_directory), true, path);
    return false;
  }
  // Flags of 0 let setxattr create the mark or replace one already there, so marking twice is
  // harmless.
  int rc = excluded ? ::setxattr(path.c_str(), kBackupAttr, "1", 1, 0) : ::removexattr(path.c_str(), kBackupAttr);
  // ENODATA means there was no mark to remove, which is the state asked for.
  if (rc != 0 && !excluded && errno == ENODATA) rc = 0;
  BackupFallback& fallback = backupFallback();
  std::lock_guard<std::mutex> lock(fallback.m);
  // Where the attribute call failed, the mark is kept by exact path text and lasts as long as the
  // process.
  if (rc != 0) {
    if (excluded)
      fallback.paths.insert(path);
    else
      fallback.paths.erase(path);
  }
  return true;
}

bool NSURL_isExcludedFromBackup(const std::string& path) {
  char buf[4];
  // The stored value is one byte, so a positive length means marked. A missing or unsupported
  // attribute gives -1, and the set in memory decides.
  if (::getxattr(path.c_str(), kBackupAttr, buf, sizeof buf) > 0) return true;
  BackupFallback& fallback = backupFallback();
  std::lock_guard<std::mutex> lock(fallback.m);
  return fallback.paths.count(path) > 0;
}
