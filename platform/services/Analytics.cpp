#include "platform/services/Analytics.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace {
std::mutex& lock() {
  static std::mutex m;
  return m;
}
// The events file, open for appending; -1 when none.
int& fileSlot() {
  static int fd = -1;
  return fd;
}
bool& configuredSlot() {
  static bool c = false;
  return c;
}

void logAnalytics(const std::string& message) { std::fprintf(stderr, "Analytics: %s\n", message.c_str()); }

std::string isoTime(double seconds) {
  const double whole = std::floor(seconds);
  const std::time_t t = std::time_t(whole);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, int((seconds - whole) * 1000) % 1000);
  return buf;
}
// Keeps the newest events of a file grown past its bound: whole lines
// filling half of it go to a file of their own, which then takes the
// file's name, so that a failure or a kill part way leaves the old file
// whole. The events file is opened again for the next event.
void trimEvents(const fs::path& path) {
  const auto stored = NSData_dataWithContentsOfFile(path.string());
  if (!stored) return;
  const size_t keep = std::min(stored->size(), Analytics::kMaxEventsFileBytes / 2);
  NSData tail(stored->end() - std::ptrdiff_t(keep), stored->end());
  // The first line is most likely cut at its start: it goes.
  const auto end = std::find(tail.begin(), tail.end(), uint8_t('\n'));
  tail.erase(tail.begin(), end == tail.end() ? end : end + 1);
  if (!NSData_writeToFile(tail, path.string(), true)) {
    logAnalytics("cannot trim " + path.string());
    return;
  }
  const int appender = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (appender < 0) return;  // the next event opens it again
  ::close(fileSlot());
  fileSlot() = appender;
}
// The open events file, or one opened anew where the file at its name is
// no longer it: removed (the home folder or the file deleted while the app
// runs) or replaced (another copy of the app trimmed it). Writing on would
// put every later event into a file no one can read, and call it written.
// -1 when it cannot be opened again; the next event tries once more.
int namedEventsFile() {
  const int fd = fileSlot();
  const fs::path p = Analytics::eventsFilePath();
  struct stat open {}, named {};
  if (::fstat(fd, &open) == 0 && ::stat(p.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
      open.st_ino == named.st_ino)
    return fd;
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  const int again = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (again < 0) {
    logAnalytics("the events file " + p.string() + " is gone and cannot be made again");
    return -1;
  }
  ::close(fd);
  fileSlot() = again;
  return again;
}
}  // namespace

std::string Analytics::eventsFilePath() {
  const std::string library = NSSearchPathForDirectoriesInDomains(NSLibraryDirectory, NSUserDomainMask, true)[0];
  return (fs::path(library) / "Analytics" / "events.jsonl").string();
}

bool Analytics::configure() {
  std::lock_guard<std::mutex> g(lock());
  if (configuredSlot()) return fileSlot() >= 0;
  configuredSlot() = true;
  const fs::path p = eventsFilePath();
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  fileSlot() = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fileSlot() < 0) {
    logAnalytics("cannot open " + p.string() + "; events are dropped");
    return false;
  }
  // An earlier run cut off part way through a line (power lost while
  // writing): the line is ended, so that this run's first event is not
  // glued to it and lost with it.
  struct stat st {};
  char last = '\n';
  if (::fstat(fileSlot(), &st) == 0 && st.st_size > 0) {
    const int reader = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (reader >= 0) {
      if (::pread(reader, &last, 1, st.st_size - 1) != 1) last = '\n';
      ::close(reader);
    }
  }
  if (last != '\n' && ::write(fileSlot(), "\n", 1) != 1)
    logAnalytics("cannot end the cut-off last line of " + p.string());
  return true;
}

bool Analytics::isConfigured() {
  std::lock_guard<std::mutex> g(lock());
  return configuredSlot();
}

bool Analytics::logEvent(const std::string& name, const Parameters& params) {
  nlohmann::json j;
  j["time"] = isoTime(Clock::wallNow());
  j["event"] = name;
  j["params"] = nlohmann::json::object();
  for (auto& [k, v] : params) j["params"][k] = v;
  // Text that is not UTF-8 is written with replacement characters rather than refused.
  const std::string line = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

  std::lock_guard<std::mutex> g(lock());
  if (!configuredSlot()) {
    logAnalytics("event \"" + name + "\" logged before configure(); dropped");
    return false;
  }
  if (fileSlot() < 0) return false;
  int fd = namedEventsFile();
  if (fd < 0) {
    logAnalytics("cannot write the event \"" + name + "\"");
    return false;
  }
  struct stat st {};
  off_t before = ::fstat(fd, &st) == 0 ? st.st_size : -1;
  if (before >= 0 && uintmax_t(before) + line.size() > kMaxEventsFileBytes) {
    trimEvents(eventsFilePath());
    fd = namedEventsFile();
    if (fd < 0) return false;
    before = ::fstat(fd, &st) == 0 ? st.st_size : -1;
  }
  size_t done = 0;
  bool ok = true;
  while (ok && done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n > 0) done += size_t(n);
    else if (n < 0 && errno == EINTR) continue;
    else ok = false;
  }
  if (!ok) {
    logAnalytics("cannot write the event \"" + name + "\"");
    // A line cut off (a full disk) would run into the next event: it goes.
    if (done > 0 && before >= 0 && ::ftruncate(fd, before) != 0)
      logAnalytics("cannot remove a cut-off event from " + eventsFilePath());
  }
  return ok;
}

void Analytics::resetForTests() {
  std::lock_guard<std::mutex> g(lock());
  if (fileSlot() >= 0) ::close(fileSlot());
  fileSlot() = -1;
  configuredSlot() = false;
}
