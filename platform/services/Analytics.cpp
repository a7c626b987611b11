#include "platform/services/Analytics.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSPathUtilities.h"

#include <nlohmann/json.hpp>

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
FILE*& fileSlot() {
  static FILE* f = nullptr;
  return f;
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
}  // namespace

std::string Analytics::eventsFilePath() {
  const std::string library = NSSearchPathForDirectoriesInDomains(NSLibraryDirectory, NSUserDomainMask, true)[0];
  return (fs::path(library) / "Analytics" / "events.jsonl").string();
}

bool Analytics::configure() {
  std::lock_guard<std::mutex> g(lock());
  if (configuredSlot()) return fileSlot() != nullptr;
  configuredSlot() = true;
  const fs::path p = eventsFilePath();
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  fileSlot() = std::fopen(p.c_str(), "ae");
  if (!fileSlot()) logAnalytics("cannot open " + p.string() + "; events are dropped");
  return fileSlot() != nullptr;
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
  FILE* f = fileSlot();
  if (!f) return false;
  const bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size() && std::fflush(f) == 0;
  if (!ok) {
    logAnalytics("cannot write the event \"" + name + "\"");
    std::clearerr(f);
  }
  return ok;
}

void Analytics::resetForTests() {
  std::lock_guard<std::mutex> g(lock());
  if (fileSlot()) std::fclose(fileSlot());
  fileSlot() = nullptr;
  configuredSlot() = false;
}
