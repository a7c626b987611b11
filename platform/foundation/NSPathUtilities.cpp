/*
 * Picks the app's home folder, caches it and builds the standard folder paths from it; the other
 * helpers edit path text without touching the disk. The home is resolved on first use and kept
 * under a mutex until a test override clears it, so a changed environment variable goes unseen
 * until then. The text helpers trim trailing slashes from the path before they work on it.
 */
#include "platform/foundation/NSPathUtilities.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Never destroyed: a job still running as the process exits (a save) asks
// for the home, and a destroyed one answered a wrong folder.
struct HomeState {
  std::mutex m;
  std::string home, override;
};
HomeState& homeState() {
  static auto* state = new HomeState;
  return *state;
}

// The caller must hold the mutex, because the override is read here without locking. A variable
// that is set but empty counts as unset.
std::string resolveHome() {
  if (!homeState().override.empty()) return homeState().override;
  if (const char* env = std::getenv("KALMORA_HOME"); env && *env) return env;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/Kalmora";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/share/Kalmora";
}

std::string trimSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

std::string Sandbox_accountHome() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
    return found->pw_dir;
  return "/tmp";
}

std::string NSHomeDirectory() {
  HomeState& h = homeState();
  std::lock_guard<std::mutex> lock(h.m);
  // Empty means not resolved yet; resolveHome always answers some text, so this block runs once
  // per reset.
  if (h.home.empty()) {
    h.home = trimSlashes(resolveHome());
    // Taking the error code keeps a failed creation from throwing under the lock; the path is
    // returned either way.
    std::error_code ec;
    for (const char* sub : {"Documents", "Library/Caches", "tmp"}) fs::create_directories(fs::path(h.home) / sub, ec);
  }
  return h.home;
}

std::string NSTemporaryDirectory() { return NSHomeDirectory() + "/tmp/"; }

std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory, NSSearchPathDomainMask,
                                                             bool) {
  const std::string home = NSHomeDirectory();
  switch (directory) {
    case NSDocumentDirectory: return {home + "/Documents"};
    case NSLibraryDirectory: return {home + "/Library"};
    case NSCachesDirectory: return {home + "/Library/Caches"};
    case NSApplicationSupportDirectory: return {home + "/Library/Application Support"};
  }
  return {};
}

void Sandbox_setHomeForTests(const std::string& home) {
  HomeState& h = homeState();
  std::lock_guard<std::mutex> lock(h.m);
  // An empty override hands the choice back to the environment, and clearing the cached home makes
  // the next NSHomeDirectory call resolve it and create its folders.
  h.override = home;
  h.home.clear();
}

void Sandbox_resetForTests() { Sandbox_setHomeForTests(""); }

std::string NSString_stringByAppendingPathComponent(const std::string& path, const std::string& component) {
  std::string c = component;
  while (!c.empty() && c.front() == '/') c.erase(0, 1);
  if (path.empty()) return trimSlashes(c);
  std::string p = trimSlashes(path);
  if (c.empty()) return p;
  // "/a/" with "/b/" gives "/a/b"; the root is handled apart so that "/" with "b" gives "/b" and
  // not "//b".
  return trimSlashes(p == "/" ? "/" + c : p + "/" + c);
}

std::string NSString_lastPathComponent(const std::string& path) {
  std::string p = trimSlashes(path);
  if (p == "/") return "/";
  size_t s = p.rfind('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

std::string NSString_stringByDeletingLastPathComponent(const std::string& path) {
  std::string p = trimSlashes(path);
  if (p == "/") return "/";
  size_t s = p.rfind('/');
  if (s == std::string::npos) return "";
  // For "/a" the parent is the root, which cutting at position 0 would turn into an empty text.
  if (s == 0) return "/";
  return p.substr(0, s);
}

std::string NSString_pathExtension(const std::string& path) {
  std::string last = NSString_lastPathComponent(path);
  size_t d = last.rfind('.');
  // A leading dot marks a hidden name, not an extension: ".profile" has none, while "a.tar.gz"
  // answers "gz".
  if (d == std::string::npos || d == 0) return "";
  return last.substr(d + 1);
}

std::string NSString_stringByDeletingPathExtension(const std::string& path) {
  std::string p = trimSlashes(path);
  std::string ext = NSString_pathExtension(p);
  if (ext.empty()) return p;
  // The extra 1 is the dot: "/x/a.txt" keeps 8 - 3 - 1 = 4 characters, "/x/a".
  return p.substr(0, p.size() - ext.size() - 1);
}

std::string NSString_stringByAppendingPathExtension(const std::string& path, const std::string& ext) {
  if (ext.empty()) return trimSlashes(path);
  return trimSlashes(path) + "." + ext;
}
