#include "platform/foundation/FoundationTesting.h"

#include "platform/foundation/DDLog.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSUserDefaults.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

namespace {
std::mutex gTestHomeMutex;
std::string gTestHome;
pid_t gTestHomeOwner = 0;

// Only the process that made the home removes it: a forked death-test child
// holds its parent's home, and ends through the same exit handler.
void removeOwnHomeLocked() {
  if (gTestHome.empty() || gTestHomeOwner != ::getpid()) return;
  std::error_code ec;
  std::filesystem::remove_all(gTestHome, ec);
  gTestHome.clear();
}
}  // namespace

void Foundation_removeTestHome() {
  std::lock_guard<std::mutex> lock(gTestHomeMutex);
  removeOwnHomeLocked();
}

std::string Foundation_resetForTests() {
  DDLog::resetForTests();
  Dispatch_resetForTests();
  NSBundle::resetForTests();
  NSNotificationCenter::resetForTests();
  NSUserDefaults::resetForTests();
  std::lock_guard<std::mutex> lock(gTestHomeMutex);
  removeOwnHomeLocked();
  gTestHome.clear();  // a parent's home is forgotten, not removed
  std::error_code ec;
  std::string tmpl = (std::filesystem::temp_directory_path(ec) / "kalmora-home-XXXXXX").string();
  if (char* made = ::mkdtemp(tmpl.data())) gTestHome = made;
  gTestHomeOwner = ::getpid();
  // The last home would otherwise outlive the program: one folder per test
  // process left in the temp folder.
  static const bool registered = (std::atexit(Foundation_removeTestHome), true);
  (void)registered;
  Sandbox_setHomeForTests(gTestHome);
  return gTestHome;
}
