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

// The last home of a test program would otherwise outlive it: one folder
// per test process left in the temp folder. A forked death-test child exits
// through here too, and must leave its parent's home alone.
void removeTestHomeAtExit() { Foundation_removeTestHome(); }
}  // namespace

void Foundation_removeTestHome() {
  std::lock_guard<std::mutex> lock(gTestHomeMutex);
  if (gTestHome.empty() || gTestHomeOwner != ::getpid()) return;
  std::error_code ec;
  std::filesystem::remove_all(gTestHome, ec);
  gTestHome.clear();
}

std::string Foundation_resetForTests() {
  DDLog::resetForTests();
  Dispatch_resetForTests();
  NSBundle::resetForTests();
  NSNotificationCenter::resetForTests();
  NSUserDefaults::resetForTests();
  std::lock_guard<std::mutex> lock(gTestHomeMutex);
  std::error_code ec;
  if (!gTestHome.empty()) std::filesystem::remove_all(gTestHome, ec);
  std::string tmpl = (std::filesystem::temp_directory_path(ec) / "kalmora-home-XXXXXX").string();
  gTestHome.clear();
  if (char* made = ::mkdtemp(tmpl.data())) gTestHome = made;
  gTestHomeOwner = ::getpid();
  static const bool registered = (std::atexit(removeTestHomeAtExit), true);
  (void)registered;
  Sandbox_setHomeForTests(gTestHome);
  return gTestHome;
}
